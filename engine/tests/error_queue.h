#pragma once
// What the engine left on OpenSSL's error queue.
#include "engine/orvane_errors.h"

#include <openssl/err.h>

namespace enginetest {

// Drains the error queue; true when the engine's library raised the reason.
inline bool engineRaised(int reason)
{
    bool seen = false;
    for (unsigned long e; (e = ERR_get_error()) != 0;)
        seen = seen || (ERR_GET_LIB(e) == orvane::engineErrorLibrary() && ERR_GET_REASON(e) == reason);
    return seen;
}

} // namespace enginetest
