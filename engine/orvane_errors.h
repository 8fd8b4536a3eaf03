#pragma once
// The engine's own OpenSSL error library, and the one way the engine raises errors: each
// failure names its reason where it happens. Where the RSA and EC key methods answer as
// OpenSSL's own RSA and EC code does, they raise in OpenSSL's library (raise_openssl_error).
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
    ORVANE_R_CONTROL_REFUSED = 114,
    ORVANE_R_RANDOM_FAILED = 115,
};

// The library number, taken from OpenSSL on first use and kept for the process.
int engineErrorLibrary();

// Raises one error of the engine's library: the reason, the source place and the fixed
// function text "ERR_DSTU_error"; `detail`, when given, travels as the error's data (the
// words of the failure's log line).
void raise_engine_error(int reason, const char* file, int line);
void raise_engine_error(int reason, const char* file, int line, const std::string& detail);

// Raises one error of one of OpenSSL's own libraries with the engine's source place and the
// callback's name.
void raise_openssl_error(int lib, int reason, const char* file, int line, const char* func);

// The name a source file goes by in error records: its path below engine/, without the
// extension ("binder", "orvane_cipher", "uadstu/dstu_pmeth").
std::string engineSourceName(const char* path);

// Loads the reason and function-name strings once per process.
void load_engine_error_strings();

} // namespace orvane

// An error of the engine's library raised from the current source place.
#define ORVANE_RAISE(reason) ::orvane::raise_engine_error((reason), ::orvane::engineSourceName(__FILE__).c_str(), __LINE__)
#define ORVANE_RAISE_DETAIL(reason, detail)                                                                         \
    ::orvane::raise_engine_error((reason), ::orvane::engineSourceName(__FILE__).c_str(), __LINE__, (detail))
