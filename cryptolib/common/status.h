#pragma once
// Status codes shared by every operation of the library: 0 on success, a negative
// code on failure. Nothing is thrown across the library's interface.
#include <cstdint>

enum StatusCode : int {
    SC_OK = 0,
    SC_NOT_PROVIDED = -1,
    SC_ALLOC_FAILED = -2,
    SC_UNKNOWN_FAMILY = -4,
    SC_BAD_PARAM_TYPE = -5,
    SC_BAD_LENGTH = -6,
    SC_BAD_FORMAT = -7,
    SC_BAD_PARAM_LENGTH = -8,
    SC_BAD_SIZE = -9,
    SC_MISSING_INPUT = -10,
    SC_NOT_READY = -11,
    SC_REJECTED = -12,
    SC_UNSUPPORTED = -13,
    SC_NULL_ARG = -14,
    SC_MISMATCH = -15,
    SC_BAD_SEQUENCE = -16,
    SC_BAD_PARITY = -17,
    SC_WEAK_KEY = -18,
    SC_NO_PRESIGNATURE = -19,
    SC_OUT_OF_RANGE = -20,
    SC_BAD_POINT = -22,
    SC_NO_ROOT = -23,
    SC_BAD_ENCODING = -24,
    SC_BAD_KEY_SIZE = -25,
    SC_BAD_KEY = -26,
    SC_INFINITY = -27,
    SC_SELFTEST_FAILED = -31,
    SC_GROUP_CHECK_FAILED = -32,
    SC_NOT_SUPPORTED = -33,
};

// Output-size protocol for operations that write a variable number of bytes:
// null buffer -> required length written back and SC_NULL_ARG; buffer too small ->
// required length written back and SC_BAD_LENGTH. On SC_OK the caller writes the bytes
// and sets *len to the number written.
inline int checkOutputBuffer(const void* buf, uint32_t* len, uint32_t required)
{
    if (len == nullptr)
        return SC_NULL_ARG;
    if (buf == nullptr) {
        *len = required;
        return SC_NULL_ARG;
    }
    if (*len < required) {
        *len = required;
        return SC_BAD_LENGTH;
    }
    return SC_OK;
}
