#pragma once
// The engine's own OpenSSL error library.
#include <string>

namespace orvane {

enum EngineReason {
    DSTU_R_AMETH_INIT_FAILED = 100,
    DSTU_R_PMETH_INIT_FAILED = 101,
    DSTU_R_INVALID_ASN1_PARAMETERS = 102,
    DSTU_R_ASN1_PARAMETER_ENCODE_FAILED = 103,
    DSTU_R_NOT_DSTU_KEY = 104,
    DSTU_R_POINT_COMPRESS_FAILED = 105,
    DSTU_R_POINT_UNCOMPRESS_FAILED = 106,
    DSTU_R_INCORRECT_FIELD_TYPE = 107,
    DSTU_R_INVALID_DIGEST_TYPE = 108,
    ORVANE_R_CIPHER_FAILED = 109,
    ORVANE_R_DIGEST_FAILED = 110,
    ORVANE_R_KEY_OPERATION_FAILED = 111,
    ORVANE_R_IV_LENGTH_NOT_DECLARED = 112,
    ORVANE_R_BAD_IV_LENGTH = 113,
};

// The library number, taken from OpenSSL on first use and kept for the process.
int engineErrorLibrary();

// Raises one error of the engine's library with the fixed function text "ERR_DSTU_error".
void raise_engine_error(int reason, const char* file, int line);

// Raises one error of the engine's library with the given source place and a text of its
// own (the log line's words), for an application that reads the queue.
void raise_engine_error_text(int reason, const char* file, int line, const char* func, const std::string& text);

// The reason a failure logged from a source file carries on the queue: the cipher, digest and
// key-operation files have one each; 0 for the others (binding, self-test report).
int failureReasonOfSource(const std::string& baseName);

// Loads the reason and function-name strings once per process.
void load_engine_error_strings();

} // namespace orvane

#define ORVANE_RAISE(reason) ::orvane::raise_engine_error((reason), "binder", __LINE__)
