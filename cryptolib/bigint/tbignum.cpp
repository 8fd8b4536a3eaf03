#include "bigint/tbignum.h"

#include <cstring>

#include "common/status.h"

int loadLittleEndian(void* dst, const uint8_t* bytes, uint32_t len, uint32_t maxLen,
                     uint32_t clearBytes)
{
    if (bytes == nullptr)
        return SC_NULL_ARG;
    if (len > maxLen)
        return SC_BAD_LENGTH;
    auto* out = static_cast<uint8_t*>(dst);
    if (len != 0)
        std::memcpy(out, bytes, len);
    if (clearBytes > len)
        std::memset(out + len, 0, clearBytes - len);
    return SC_OK;
}
