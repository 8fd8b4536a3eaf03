/*
 * Computes the exact text size up front, then fills the caller's buffer in one pass over the
 * bytes.
 */
#include "ec/ecpoint.h"

bool bytesToHexText(const uint8_t* data, uint32_t len, char* out, uint32_t* textLen, bool reversed,
                    bool lineBreaks, char separator)
{
    if (textLen == nullptr || (data == nullptr && len != 0))
        return false;
    // The cast makes values from 0x80 up negative on every platform, so they mean no separator, as
    // 0 does.
    const bool sep = static_cast<signed char>(separator) > 0;
    // 16 bytes need no break, 17 need one; with a separator, 17 bytes take 51 + 1 + 1 = 53.
    const uint32_t breaks = (lineBreaks && len > 0) ? (len - 1) / 16 : 0;
    const uint32_t need = len * (sep ? 3 : 2) + breaks + 1;
    if (out == nullptr) {
        *textLen = need;
        return true;
    }
    // *textLen stays unchanged here; only a null out reports the size.
    if (*textLen < need)
        return false;
    static const char digits[] = "0123456789ABCDEF";
    char* p = out;
    for (uint32_t pos = 0; pos < len; ++pos) {
        if (lineBreaks && pos != 0 && pos % 16 == 0)
            *p++ = '\n';
        const uint8_t b = data[reversed ? len - 1 - pos : pos];
        *p++ = digits[b >> 4];
        *p++ = digits[b & 15];
        if (sep)
            *p++ = separator;
    }
    *p = 0;
    *textLen = need;
    return true;
}
