#pragma once
// The checks every fixed-length private-key Save makes before writing: a null buffer or a
// short one tells the caller the length, and an object without a key writes nothing.
#include "common/status.h"

#include <cstdint>

inline int checkKeySave(bool keySet, const uint8_t* out, uint32_t* length, uint32_t need)
{
    if (length == nullptr)
        return SC_NULL_ARG;
    if (out == nullptr) {
        *length = need;
        return SC_NULL_ARG;
    }
    if (!keySet)
        return SC_NOT_READY;
    if (*length < need) {
        *length = need;
        return SC_BAD_LENGTH;
    }
    return SC_OK;
}
