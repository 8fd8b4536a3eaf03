#pragma once
// Byte and word helpers shared by the Edwards and Montgomery code: little-endian loads and
// stores of field elements, big-endian hex constants, and masked selects for secret data.
#include "bigint/tbignum.h"
#include "common/status.h"
#include "field/fpfield.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace edw {

// The Barrett field over a built-in row's own order, built without createFpField's primality
// test: the rows are published constants (RFC 8032, RFC 7748, DSTU 9041) that the tests check,
// and no order here comes from outside. The test cost every process milliseconds per curve.
template <unsigned N>
inline int builtInOrderField(const TBigNum<N>& order, std::unique_ptr<IField<N>>& out)
{
    out.reset(new TBarrettField<N>(order.words));
    return out ? SC_OK : SC_ALLOC_FAILED;
}

// Writes a fixed-size private key through the output-size protocol. A missing key is
// reported only once a buffer is given, so callers can still ask for the size first.
inline int saveFixed(const uint8_t* src, uint32_t n, bool ready, uint8_t* out, uint32_t* length)
{
    if (length != nullptr && out != nullptr && !ready)
        return SC_NOT_READY;
    if (const int rc = checkOutputBuffer(out, length, n); rc != SC_OK)
        return rc;
    std::memcpy(out, src, n);
    *length = n;
    return SC_OK;
}

// dst = the len little-endian bytes (the rest of the element cleared).
template <unsigned N>
inline void loadLE(TBigNum<N>& dst, const uint8_t* src, uint32_t len)
{
    std::memset(&dst, 0, sizeof(dst));
    for (uint32_t i = 0; i < len; ++i)
        dst.words[i / 4] |= uint32_t(src[i]) << (8 * (i % 4));
}

template <unsigned N>
inline void storeLE(const TBigNum<N>& v, uint8_t* dst, uint32_t len)
{
    for (uint32_t i = 0; i < len; ++i)
        dst[i] = uint8_t(v.words[i / 4] >> (8 * (i % 4)));
}

// A constant written as big-endian hex digits.
template <unsigned N>
inline TBigNum<N> fromHex(const char* hex)
{
    TBigNum<N> v;
    std::memset(&v, 0, sizeof(v));
    const size_t n = std::strlen(hex);
    for (size_t i = 0; i < n; ++i) {
        const char c = hex[n - 1 - i];
        const uint32_t d = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
        v.words[i / 8] |= d << (4 * (i % 8));
    }
    return v;
}

// All ones when a == b, else zero, without a branch.
inline uint32_t eqMask(uint32_t a, uint32_t b)
{
    const uint32_t x = a ^ b;
    return uint32_t(0) - uint32_t(((x | (0u - x)) >> 31) ^ 1u);
}

// dst = src where mask is all ones (W words).
template <unsigned W>
inline void maskedCopy(uint32_t* dst, const uint32_t* src, uint32_t mask)
{
    for (unsigned i = 0; i < W; ++i)
        dst[i] ^= (dst[i] ^ src[i]) & mask;
}

// Exchanges a and b where mask is all ones (W words).
template <unsigned W>
inline void maskedSwap(uint32_t* a, uint32_t* b, uint32_t mask)
{
    for (unsigned i = 0; i < W; ++i) {
        const uint32_t t = (a[i] ^ b[i]) & mask;
        a[i] ^= t;
        b[i] ^= t;
    }
}

// Constant-time comparison of byte strings.
inline bool equalBytes(const uint8_t* a, const uint8_t* b, uint32_t n)
{
    uint8_t d = 0;
    for (uint32_t i = 0; i < n; ++i)
        d |= uint8_t(a[i] ^ b[i]);
    return d == 0;
}

} // namespace edw
