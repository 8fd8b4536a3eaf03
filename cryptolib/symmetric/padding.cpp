#include "symmetric/padding.h"

#include "symmetric/isymcipher.h"

#include <cstring>

namespace {

enum class PadKind { None, Count, Bits, Zeros, Spaces, CountMinusOne, Unknown };

PadKind kindOf(uint32_t type)
{
    switch (type) {
    case 0: return PadKind::None;
    case 1: case 7: case 9: case 15: case 3: case 11: return PadKind::Count;
    case 2: case 6: case 10: case 14: return PadKind::Bits;
    case 4: case 12: return PadKind::Zeros;
    case 5: case 13: return PadKind::Spaces;
    case 8: return PadKind::CountMinusOne;
    default: return PadKind::Unknown;
    }
}

bool isX923(uint32_t type) { return type == 3 || type == 11; }

// The padding bytes of the non-bit types, p of them, in left-aligned order.
void fillPad(uint8_t* pad, uint32_t p, uint32_t type)
{
    switch (kindOf(type)) {
    case PadKind::Count:
        if (isX923(type)) {
            std::memset(pad, 0, p - 1);
            pad[p - 1] = uint8_t(p);
        } else {
            std::memset(pad, int(p), p);
        }
        break;
    case PadKind::Spaces: std::memset(pad, 0x20, p); break;
    case PadKind::CountMinusOne: std::memset(pad, int(p - 1), p); break;
    default: std::memset(pad, 0, p); break;
    }
}

// Bit padding: the 1 bit follows the lastBits valid bits of the last data byte.
void bitPad(uint8_t* out, uint32_t B, const uint8_t* in, uint32_t n, uint32_t lastBits)
{
    std::memset(out, 0, B);
    if (n == 0) {
        out[0] = 0x80;
        return;
    }
    std::memcpy(out, in, n);
    const uint32_t k = lastBits % 8;
    if (k == 0)
        out[n] = 0x80;
    else
        out[n - 1] = uint8_t((out[n - 1] & lastByteMask[k]) | (0x80u >> k));
}

int bitUnpad(uint32_t* dataLen, uint32_t* lastBits, uint8_t* block, uint32_t len, uint32_t type)
{
    uint32_t i = len;
    while (i > 0 && block[i - 1] == 0)
        --i;
    *lastBits = 8;
    if (i == 0) {
        if (type == 10) {
            *dataLen = len;
            return SC_OK;
        }
        *dataLen = 0;
        return SC_BAD_ENCODING;
    }
    const uint8_t v = block[i - 1];
    if (v == 0x80) {
        *dataLen = i - 1;
        return SC_OK;
    }
    uint32_t j = 0;
    while (((v >> j) & 1) == 0)
        ++j;
    *dataLen = i;
    *lastBits = 7 - j;
    block[i - 1] = uint8_t(v & lastByteMask[7 - j]);
    return SC_OK;
}

// Masks without branches: all ones when the condition holds, else zero.
inline uint32_t ctLess(uint32_t a, uint32_t b) { return uint32_t(0) - uint32_t((uint64_t(a) - uint64_t(b)) >> 63); }
inline uint32_t ctEqual(uint32_t a, uint32_t b) { return uint32_t(0) - uint32_t((uint64_t(a ^ b) - 1) >> 63); }

// The count types: a count byte c says how many bytes to strip (c + 1 for type 8), and
// every padding byte must be what AddPadding wrote: c for PKCS #7, c (type 8: c, the
// count minus one) for all of them, zeros before the count for X9.23. A count of zero
// (types other than 8) or one reaching past the block or the data is malformed: decrypting
// with a wrong key or tampered data gives an error, never a length below zero. The bytes
// that may be padding (the last block) are all read, and the verdict is built from masks,
// so the time does not depend on the count or on which byte is wrong.
// `rightAligned`: the padding leads the block and the count is its first byte.
int countUnpad(uint32_t* dataLen, const uint8_t* block, uint32_t len, uint32_t B, uint32_t type, bool rightAligned)
{
    const uint32_t m = len < B ? len : B;
    const uint32_t c = rightAligned ? block[0] : block[len - 1];
    const uint32_t strip = kindOf(type) == PadKind::CountMinusOne ? c + 1 : c;
    const bool x923 = isX923(type);
    uint32_t good = ~ctEqual(strip, 0) & ~ctLess(m, strip);
    for (uint32_t i = 0; i < m; ++i) {
        // i counts from the count byte into the padding.
        const uint32_t b = rightAligned ? block[i] : block[len - 1 - i];
        const uint32_t expected = x923 ? (c & ctEqual(i, 0)) : c;
        good &= ~ctLess(i, strip) | ctEqual(b, expected);
    }
    *dataLen = (len - strip) & good;
    return good != 0 ? SC_OK : SC_BAD_ENCODING;
}

} // namespace

template <uint32_t B>
int AddPadding(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t n, uint32_t lastBits, uint32_t type)
{
    const PadKind kind = kindOf(type);
    if (kind == PadKind::Unknown)
        return SC_OK;
    if (kind == PadKind::Bits) {
        bitPad(out, B, in, n, lastBits);
        *outLen = B;
        return SC_OK;
    }
    if (n > 0)
        std::memcpy(out, in, n);
    fillPad(out + n, B - n, type);
    *outLen = kind == PadKind::None ? n : B;
    return SC_OK;
}

template <uint32_t B>
int RemovePadding(uint32_t* dataLen, uint32_t* lastBits, uint8_t* block, uint32_t len, uint32_t type)
{
    const PadKind kind = kindOf(type);
    if (kind == PadKind::Unknown)
        return SC_OK;
    if (kind == PadKind::Bits)
        return bitUnpad(dataLen, lastBits, block, len, type);
    *lastBits = 8;
    if (len == 0) {
        *dataLen = 0;
        return SC_OK;
    }
    switch (kind) {
    case PadKind::None: *dataLen = len; return SC_OK;
    case PadKind::Count:
    case PadKind::CountMinusOne: return countUnpad(dataLen, block, len, B, type, false);
    case PadKind::Zeros: {
        uint32_t i = len;
        while (i > 0 && block[i - 1] == 0)
            --i;
        *dataLen = i;
        return SC_OK;
    }
    default: { // spaces: strip the trailing run of the last byte's value
        const uint8_t c = block[len - 1];
        uint32_t i = len;
        while (i > 0 && block[i - 1] == c)
            --i;
        *dataLen = i;
        return SC_OK;
    }
    }
}

template <uint32_t B>
int AddPaddingRight(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t n, uint32_t lastBits, uint32_t type)
{
    const PadKind kind = kindOf(type);
    if (kind == PadKind::Unknown)
        return SC_OK;
    if (kind == PadKind::Bits)
        return AddPadding<B>(out, outLen, in, n, lastBits, type);
    const uint32_t p = B - n;
    if (isX923(type)) {
        std::memset(out, 0, p);
        out[0] = uint8_t(p);
    } else {
        fillPad(out, p, type);
    }
    if (n > 0)
        std::memcpy(out + p, in, n);
    *outLen = kind == PadKind::None ? n : B;
    return SC_OK;
}

template <uint32_t B>
int RemovePaddingRight(uint32_t* dataLen, uint32_t* lastBits, uint8_t* block, uint32_t len, uint32_t type)
{
    const PadKind kind = kindOf(type);
    if (kind == PadKind::Unknown)
        return SC_OK;
    if (kind == PadKind::Bits || kind == PadKind::None || len == 0)
        return RemovePadding<B>(dataLen, lastBits, block, len, type);
    *lastBits = 8;
    if (kind == PadKind::Count || kind == PadKind::CountMinusOne)
        return countUnpad(dataLen, block, len, B, type, true);
    const uint8_t lead = kind == PadKind::Zeros ? 0 : block[0];
    uint32_t i = 0;
    while (i < B && block[i] == lead)
        ++i;
    *dataLen = B - i;
    return SC_OK;
}

template int AddPadding<8>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
template int AddPadding<16>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
template int AddPadding<32>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
template int AddPadding<64>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
template int AddPadding<128>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
template int RemovePadding<8>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
template int RemovePadding<16>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
template int RemovePadding<32>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
template int RemovePadding<64>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
template int RemovePadding<128>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
template int AddPaddingRight<16>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
template int AddPaddingRight<32>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
template int AddPaddingRight<64>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
template int RemovePaddingRight<16>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
template int RemovePaddingRight<32>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
template int RemovePaddingRight<64>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
