#pragma once
// Word-array kernels over a compile-time word count: the bodies behind the TBigNum
// operations at single and double width. Words are unsigned 32-bit, least significant
// first; carries and borrows out of the top word are dropped. Every kernel touches
// exactly the words its count names.
#include <cstddef>
#include <cstdint>

namespace tbignum_words {

__extension__ typedef unsigned __int128 u128;

// out = a + b; out may be a or b.
template <unsigned n>
inline void add(uint32_t* out, const uint32_t* a, const uint32_t* b)
{
    uint64_t c = 0;
#pragma GCC unroll 64
    for (unsigned i = 0; i < n; ++i) {
        c += uint64_t(a[i]) + b[i];
        out[i] = uint32_t(c);
        c >>= 32;
    }
}

// out = a - b; out may be a or b.
template <unsigned n>
inline void sub(uint32_t* out, const uint32_t* a, const uint32_t* b)
{
    uint64_t borrow = 0;
#pragma GCC unroll 64
    for (unsigned i = 0; i < n; ++i) {
        const uint64_t d = uint64_t(a[i]) - b[i] - borrow;
        out[i] = uint32_t(d);
        borrow = (d >> 32) & 1;
    }
}

// x = x + w, the carry taken through every word.
template <unsigned n>
inline void addWord(uint32_t* x, uint32_t w)
{
    uint64_t c = w;
#pragma GCC unroll 64
    for (unsigned i = 0; i < n; ++i) {
        c += x[i];
        x[i] = uint32_t(c);
        c >>= 32;
    }
}

// x = x - w, the borrow taken through every word.
template <unsigned n>
inline void subWord(uint32_t* x, uint32_t w)
{
    uint64_t borrow = w;
#pragma GCC unroll 64
    for (unsigned i = 0; i < n; ++i) {
        const uint64_t d = uint64_t(x[i]) - borrow;
        x[i] = uint32_t(d);
        borrow = (d >> 32) & 1;
    }
}

// dst = 2 * src, produced from the top word down so dst may be src.
template <unsigned n>
inline void shiftLeft1(uint32_t* dst, const uint32_t* src)
{
#pragma GCC unroll 64
    for (unsigned i = n - 1; i > 0; --i)
        dst[i] = (src[i] << 1) | (src[i - 1] >> 31);
    dst[0] = src[0] << 1;
}

// dst = src / 2, produced from word 0 up so dst may be src.
template <unsigned n>
inline void shiftRight1(uint32_t* dst, const uint32_t* src)
{
#pragma GCC unroll 64
    for (unsigned i = 0; i + 1 < n; ++i)
        dst[i] = (src[i] >> 1) | (src[i + 1] << 31);
    dst[n - 1] = src[n - 1] >> 1;
}

// dst = src * 2^k modulo 2^(32n); dst may be src. Counts of 32n or more give 0.
template <unsigned n>
inline void shiftLeft(uint32_t* dst, uint32_t k, const uint32_t* src)
{
    const uint32_t s = k / 32, r = k % 32;
    if (s >= n) {
        for (unsigned i = 0; i < n; ++i)
            dst[i] = 0;
        return;
    }
    if (r != 0) {
        for (unsigned j = n - 1; j > s; --j)
            dst[j] = (src[j - s] << r) | (src[j - s - 1] >> (32 - r));
        dst[s] = src[0] << r;
    } else {
        for (unsigned j = n; j-- > s;)
            dst[j] = src[j - s];
    }
    for (unsigned j = 0; j < s; ++j)
        dst[j] = 0;
}

// dst = src / 2^k; dst may be src. Counts of 32n or more give 0.
template <unsigned n>
inline void shiftRight(uint32_t* dst, uint32_t k, const uint32_t* src)
{
    const uint32_t s = k / 32, r = k % 32;
    if (s >= n) {
        for (unsigned i = 0; i < n; ++i)
            dst[i] = 0;
        return;
    }
    if (r != 0) {
        for (unsigned j = 0; j + 1 < n - s; ++j)
            dst[j] = (src[j + s] >> r) | (src[j + s + 1] << (32 - r));
        dst[n - 1 - s] = src[n - 1] >> r;
    } else {
        for (unsigned j = 0; j < n - s; ++j)
            dst[j] = src[j + s];
    }
    for (unsigned j = n - s; j < n; ++j)
        dst[j] = 0;
}

// Unsigned three-way comparison of words top .. 0; 0 when top < 0.
inline int compare(const uint32_t* a, const uint32_t* b, int top)
{
    for (int i = top; i >= 0; --i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

template <unsigned n>
inline int compare(const uint32_t* a, const uint32_t* b)
{
    return compare(a, b, int(n) - 1);
}

// Index of the highest set bit, -1 for zero.
template <unsigned n>
inline int highestBit(const uint32_t* a)
{
    for (int i = int(n) - 1; i >= 0; --i) {
        if (a[i] != 0)
            return 32 * i + 31 - __builtin_clz(a[i]);
    }
    return -1;
}

template <unsigned n>
inline bool isZero(const uint32_t* a)
{
    uint32_t acc = 0;
    for (unsigned i = 0; i < n; ++i)
        acc |= a[i];
    return acc == 0;
}

template <unsigned n>
inline void copy(uint32_t* dst, const uint32_t* src)
{
    for (unsigned i = 0; i < n; ++i)
        dst[i] = src[i];
}

template <unsigned n>
inline void clear(uint32_t* dst)
{
    for (unsigned i = 0; i < n; ++i)
        dst[i] = 0;
}

// Product scanning over the columns lo .. hi of a (na words) times b (nb words): out[c - lo]
// receives column c with the carries of every lower column included, so the columns
// below lo are formed (for their carries) but not stored. Returns the carry out of
// column hi (the next word of the product).
inline uint32_t mulColumns(uint32_t* out, const uint32_t* a, unsigned na, const uint32_t* b,
                           unsigned nb, unsigned lo, unsigned hi)
{
    u128 acc = 0;
    for (unsigned c = 0; c <= hi; ++c) {
        const unsigned i0 = c < nb ? 0 : c - nb + 1;
        const unsigned i1 = c < na ? c : na - 1;
        for (unsigned i = i0; i <= i1; ++i)
            acc += uint64_t(a[i]) * b[c - i];
        if (c >= lo)
            out[c - lo] = uint32_t(acc);
        acc >>= 32;
    }
    return uint32_t(acc);
}

} // namespace tbignum_words

// Little-endian byte loader shared by the integer and binary-polynomial element types:
// null source -> SC_NULL_ARG, len above maxLen -> SC_BAD_LENGTH (destination untouched);
// otherwise the bytes are copied unchanged and bytes len .. clearBytes-1 are zeroed.
int loadLittleEndian(void* dst, const uint8_t* bytes, uint32_t len, uint32_t maxLen,
                     uint32_t clearBytes);
