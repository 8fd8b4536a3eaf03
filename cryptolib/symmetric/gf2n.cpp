/*
 * Does arithmetic in binary fields, where an element is a bit vector and adding is XOR.
 * Multiplying and squaring both build a double-length product without carries and hand it to
 * Reduce; powers, inverse, square root and trace are loops built on these. Products, shifts and
 * powers are finished in local buffers before out is written, so out may be the same array as an
 * input, which the loops rely on.
 */
#include "symmetric/gf2n.h"

#include "common/wipe.h"

#include <cstring>

namespace {

// Carry-less 64 x 64 -> 128-bit product with a 4-bit window over a' = a without its top three
// bits (so every table entry fits in 67 bits); the three top bits are applied separately.
unsigned __int128 clmul64(uint64_t a, uint64_t b)
{
    const uint64_t a1 = a & 0x1FFFFFFFFFFFFFFFull;
    unsigned __int128 t[16];
    t[0] = 0;
    t[1] = a1;
    // Entry u is the carry-less product u * a1: an even entry is half of it shifted, an odd one
    // adds a1. With a1 = 3, t[2] = 6 and t[3] = 6 ^ 3 = 5.
    for (unsigned u = 2; u < 16; u += 2) {
        t[u] = t[u / 2] << 1;
        t[u + 1] = t[u] ^ a1;
    }
    unsigned __int128 acc = 0;
    // Takes b from its highest nibble down; each step moves the sum up four bits before the next
    // table entry is added.
    for (int shift = 60; shift >= 0; shift -= 4)
        acc = (acc << 4) ^ t[(b >> shift) & 0xF];
    const unsigned __int128 bb = b;
    for (unsigned k = 61; k < 64; ++k) {
        // The mask is all ones or zero, so a top bit of a adds b << k without a branch.
        const unsigned __int128 mask = -(unsigned __int128)((a >> k) & 1);
        acc ^= (bb << k) & mask;
    }
    return acc;
}

} // namespace

template <unsigned M>
void TGaloisField<M>::Reduce(const uint32_t* dbl, uint32_t* out)
{
    constexpr unsigned n = M / 32;
    // fold is the part of v * r(x) that stays in the word, carry the bits pushed into the next
    // one. For m = 128, fold(1) = 1 ^ 2 ^ 4 ^ 0x80 = 0x87.
    auto fold = [](uint32_t v) { return v ^ (v << S1) ^ (v << S2) ^ (v << S3); };
    auto carry = [](uint32_t v) { return (v >> (32 - S1)) ^ (v >> (32 - S2)) ^ (v >> (32 - S3)); };
    uint32_t w[2 * n];
    std::memcpy(w, dbl, sizeof(w));
    // The top word's carry lands at x^m again, so it has to join w[n] before w[n] itself is
    // folded. For m = 128, w[7] = 0x80000000 puts 0x43 into w[4].
    w[n] ^= carry(w[2 * n - 1]);
    uint32_t r[Words];
    for (unsigned j = n - 1; j >= 1; --j)
        r[j] = w[j] ^ fold(w[n + j]) ^ carry(w[n + j - 1]);
    r[0] = w[0] ^ fold(w[n]);
    r[n] = 0;
    std::memcpy(out, r, sizeof(r));
    secureWipe(w, sizeof(w));
}

template <unsigned M>
void TGaloisField<M>::Mul(const uint32_t* a, const uint32_t* b, uint32_t* out)
{
    constexpr unsigned L = M / 64;
    uint64_t al[L], bl[L];
    for (unsigned i = 0; i < L; ++i) {
        al[i] = uint64_t(a[2 * i]) | uint64_t(a[2 * i + 1]) << 32;
        bl[i] = uint64_t(b[2 * i]) | uint64_t(b[2 * i + 1]) << 32;
    }
    uint64_t prod[2 * L] = {};
    // Schoolbook product of 64-bit limbs; XOR has no carries, so partial products can be added in
    // any order.
    for (unsigned i = 0; i < L; ++i)
        for (unsigned j = 0; j < L; ++j) {
            const unsigned __int128 p = clmul64(al[i], bl[j]);
            prod[i + j] ^= uint64_t(p);
            prod[i + j + 1] ^= uint64_t(p >> 64);
        }
    uint32_t dbl[DoubleWords];
    for (unsigned i = 0; i < 2 * L; ++i) {
        dbl[2 * i] = uint32_t(prod[i]);
        dbl[2 * i + 1] = uint32_t(prod[i] >> 32);
    }
    dbl[DoubleWords - 1] = 0;
    Reduce(dbl, out);
    secureWipe(prod, sizeof(prod));
    secureWipe(dbl, sizeof(dbl));
}

template <unsigned M>
void TGaloisField<M>::MulWord(const uint32_t* a, uint32_t w, uint32_t* out)
{
    uint32_t b[Words] = {w};
    Mul(a, b, out);
}

template <unsigned M>
void TGaloisField<M>::Sqr(const uint32_t* a, uint32_t* out)
{
    // Squaring moves bit i to bit 2i because the cross terms cancel in pairs, so each nibble
    // spreads to a byte: 3 (0011) becomes 0x05 (00000101).
    static constexpr uint8_t spread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
        0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};
    constexpr unsigned n = M / 32;
    uint32_t dbl[DoubleWords] = {};
    for (unsigned i = 0; i < n; ++i) {
        uint32_t lo = 0, hi = 0;
        for (unsigned k = 0; k < 4; ++k) {
            lo |= uint32_t(spread[(a[i] >> (4 * k)) & 0xF]) << (8 * k);
            hi |= uint32_t(spread[(a[i] >> (16 + 4 * k)) & 0xF]) << (8 * k);
        }
        dbl[2 * i] = lo;
        dbl[2 * i + 1] = hi;
    }
    Reduce(dbl, out);
}

template <unsigned M>
void TGaloisField<M>::ShiftLeft1(const uint32_t* a, uint32_t* out)
{
    constexpr unsigned n = M / 32;
    const uint32_t top = a[n - 1] >> 31;
    uint32_t r[Words];
    for (unsigned i = n - 1; i >= 1; --i)
        r[i] = (a[i] << 1) | (a[i - 1] >> 31);
    // The bit shifted out stands for x^m and is replaced by r(x), using a mask of zero or all
    // ones.
    r[0] = (a[0] << 1) ^ (PolyLow & (0u - top));
    r[n] = 0;
    std::memcpy(out, r, sizeof(r));
}

template <unsigned M>
void TGaloisField<M>::Add(const uint32_t* a, const uint32_t* b, uint32_t* out)
{
    for (unsigned i = 0; i < Words; ++i)
        out[i] = a[i] ^ b[i];
}

template <unsigned M>
void TGaloisField<M>::Inverse(const uint32_t* a, uint32_t* out)
{
    // a^(2^m - 2) = product over i = 1 .. m-1 of a^(2^i)
    uint32_t r[Words] = {1};
    // Each pass turns the exponent e into 2(e + 1): 0, 2, 6, 14 and so on, reaching 2^m - 2 after
    // m - 1 passes.
    for (unsigned i = 1; i < M; ++i) {
        Mul(r, a, r);
        Sqr(r, r);
    }
    std::memcpy(out, r, sizeof(r));
}

template <unsigned M>
void TGaloisField<M>::PowWord(const uint32_t* a, uint32_t e, uint32_t* out)
{
    uint32_t ew[Words] = {e};
    Pow(a, ew, out);
}

template <unsigned M>
void TGaloisField<M>::Pow(const uint32_t* a, const uint32_t* e, uint32_t* out)
{
    uint32_t base[Words], r[Words] = {1};
    std::memcpy(base, a, sizeof(base));
    // Left-to-right square and multiply over the top word of e too. For e = 5 (101), r goes 1, a,
    // a^2, a^5; e = 0 gives 1 for any a.
    for (int i = int(Words * 32) - 1; i >= 0; --i) {
        Sqr(r, r);
        if ((e[i / 32] >> (i % 32)) & 1)
            Mul(r, base, r);
    }
    std::memcpy(out, r, sizeof(r));
}

template <unsigned M>
bool TGaloisField<M>::Sqrt(const uint32_t* a, uint32_t* out)
{
    uint32_t r[Words];
    std::memcpy(r, a, sizeof(r));
    // After m - 1 squarings r is a^(2^(m-1)), and one more would give a back. Every element
    // therefore has a root, hence the constant true.
    for (unsigned i = 1; i < M; ++i)
        Sqr(r, r);
    std::memcpy(out, r, sizeof(r));
    return true;
}

template <unsigned M>
bool TGaloisField<M>::Trace(const uint32_t* a)
{
    uint32_t t[Words];
    std::memcpy(t, a, sizeof(t));
    // t = t^2 + a builds a + a^2 + a^4 + ... with m terms. That sum is 0 or 1 in the field, so bit
    // 0 holds all of it.
    for (unsigned i = 1; i < M; ++i) {
        Sqr(t, t);
        Add(t, a, t);
    }
    return (t[0] & 1) != 0;
}

template <unsigned M>
void TGaloisField<M>::FromBytes(const uint8_t* block, uint32_t* out)
{
    for (unsigned i = 0; i < M / 32; ++i)
        out[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16
            | uint32_t(block[4 * i + 3]) << 24;
    out[M / 32] = 0;
}

template <unsigned M>
void TGaloisField<M>::ToBytes(const uint32_t* a, uint8_t* block)
{
    for (unsigned i = 0; i < M / 32; ++i)
        for (unsigned b = 0; b < 4; ++b)
            block[4 * i + b] = uint8_t(a[i] >> (8 * b));
}

// The bodies are visible only here, so another m needs a line here as well as constants and an
// extern line in the header.
template class TGaloisField<128>;
template class TGaloisField<256>;
template class TGaloisField<512>;
