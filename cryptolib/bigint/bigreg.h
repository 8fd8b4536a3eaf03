#pragma once
// Fixed-size number registers of the integer rings and the multiplication policies.
//
// TBigReg<N> holds 2N/32 + 1 words, least significant first. An N-bit value uses the
// single width W = N/32 + 1 words (the last one a spare word for carries); a product, a
// dividend or the Barrett constant uses the double width D = 2N/32 + 1. Registers have
// no constructor: their contents are whatever their owner last wrote.
//
// The kernels are static routines over registers the caller owns, output first (shifts:
// output, count, input; divisions: dividend, divisor, result). They keep no state and
// allocate nothing; FromBytes alone reports a status.
#include "bigint/inverse.h"
#include "bigint/words.h"
#include "common/status.h"

#include <cstdint>
#include <type_traits>

// The ring sizes: the RSA modulus sizes and their halves.
#define BIGINT_RING_SIZES(X)                                                                           \
    X(256) X(512) X(768) X(1024) X(1536) X(2048) X(3072) X(3584) X(3840) X(4096) X(7168) X(7680)        \
        X(8192) X(15360) X(16384)

template <unsigned N>
struct alignas(16) TBigReg {
    static_assert(N % 32 == 0 && N >= 64);
    static constexpr unsigned V = N / 32;     // value words of an N-bit number
    static constexpr unsigned W = V + 1;      // single width
    static constexpr unsigned D = 2 * V + 1;  // double width

    uint32_t w[D];

    // Single width unless the name says Double.
    static int HighestBit(const TBigReg* a);
    static int HighestBitDouble(const TBigReg* a);
    static void Add(TBigReg* out, const TBigReg* a, const TBigReg* b);
    static void AddInPlace(TBigReg* a, const TBigReg* b);
    static void SubInPlace(TBigReg* a, const TBigReg* b);
    static void Sub(TBigReg* out, const TBigReg* a, const TBigReg* b);
    static void Truncate(TBigReg* a, uint32_t k);
    static int Compare(const TBigReg* a, const TBigReg* b);
    // True when the single-width value is exactly 1.
    static bool IsOne(const TBigReg* a) { return a->w[0] == 1 && mpw::isZero<W - 1>(a->w + 1); }
    static uint32_t Decrement(TBigReg* a);
    static int FromBytes(TBigReg* out, const uint8_t* src, uint32_t count);
    // Little-endian export: mode 1 at the fixed N/8 bytes, any other mode at the value's
    // minimal length (a zero value is SC_BAD_ENCODING there). len is the buffer's
    // capacity in and the length written or needed out.
    static int ToBytes(const TBigReg* reg, uint8_t* buf, uint32_t* len, uint8_t mode);
    static void ShiftLeft(TBigReg* out, uint32_t k, const TBigReg* in);
    static void ShiftRight(TBigReg* out, uint32_t k, const TBigReg* in);
    static void ShiftLeft1(TBigReg* out, const TBigReg* in);
    static void ShiftRight1(TBigReg* out, const TBigReg* in);
    static void ShiftLeftDouble(TBigReg* out, uint32_t k, const TBigReg* in);

    // Double-width dividend, single-width divisor. A zero divisor gives a zero result.
    // Division, gcd and lcm take time that depends on N alone: their operands are RSA
    // primes, lambda and private exponents.
    static void Divide(const TBigReg* x, const TBigReg* d, TBigReg* q);
    static void Mod(const TBigReg* x, const TBigReg* d, TBigReg* r);

    static void Gcd(TBigReg* out, const TBigReg* a, const TBigReg* b);
    // Double-width output; lcm(0, 0) is 0.
    static void Lcm(TBigReg* out, const TBigReg* a, const TBigReg* b);
};

// Serial multiplication policy: product scanning on the calling thread.
template <unsigned N>
struct TLargeNum {
    using Reg = TBigReg<N>;
    static void Mul(Reg* out, const Reg* a, const Reg* b);
    static void MulWord(Reg* out, const Reg* a, uint32_t w);
    static void Sqr(Reg* out, const Reg* a);
};

// Two-thread policy: the lower and upper product columns in two OpenMP sections.
template <unsigned N>
struct TLargeNum2x {
    using Reg = TBigReg<N>;
    static void Mul(Reg* out, const Reg* a, const Reg* b);
    static void Sqr(Reg* out, const Reg* a);
};

// Multi-thread policy: columns shared out over the runtime's default team.
template <unsigned N>
struct TLargeNumMx {
    using Reg = TBigReg<N>;
    static void Mul(Reg* out, const Reg* a, const Reg* b);
    static void Sqr(Reg* out, const Reg* a);
};

// Ring widths from which the parallel policies hand a product to threads; below them their
// products, reductions and Montgomery steps run the serial code, since starting and joining a
// team costs more than the product. Measured on 8 shared cores (wall clock per product,
// serial / two threads / default team): 2048 bits 6 / 18 / 103 us, 4096 bits 19 / 30 / 85 us,
// 8192 bits 57 / 69 / 114 us, 16384 bits 229 / 226 / 1069 us. A whole 16384-bit modular
// power, whose reductions split too, ran 4.6 times slower on two threads and 16 to 120
// times slower on the default team than serially: no ring size served here gains from
// splitting a product, so both thresholds lie above the largest.
inline constexpr unsigned kTwoThreadFromBits = 32768;
inline constexpr unsigned kMultiThreadFromBits = 32768;

template <unsigned N, class LN>
inline constexpr bool kSerialProducts = std::is_same_v<LN, TLargeNum<N>>
    || (std::is_same_v<LN, TLargeNum2x<N>> && N < kTwoThreadFromBits)
    || (std::is_same_v<LN, TLargeNumMx<N>> && N < kMultiThreadFromBits);

// ---------------------------------------------------------------------------------------
// Definitions. Every ring size is instantiated once in bigint/inst_<N>.cpp.

template <unsigned N>
int TBigReg<N>::HighestBit(const TBigReg* a)
{
    return mpw::highestBit<W>(a->w);
}

template <unsigned N>
int TBigReg<N>::HighestBitDouble(const TBigReg* a)
{
    return mpw::highestBit<D>(a->w);
}

template <unsigned N>
void TBigReg<N>::Add(TBigReg* out, const TBigReg* a, const TBigReg* b)
{
    mpw::add<W>(out->w, a->w, b->w);
}

template <unsigned N>
void TBigReg<N>::AddInPlace(TBigReg* a, const TBigReg* b)
{
    mpw::add<W>(a->w, a->w, b->w);
}

template <unsigned N>
void TBigReg<N>::SubInPlace(TBigReg* a, const TBigReg* b)
{
    mpw::sub<W>(a->w, a->w, b->w);
}

template <unsigned N>
void TBigReg<N>::Sub(TBigReg* out, const TBigReg* a, const TBigReg* b)
{
    mpw::sub<W>(out->w, a->w, b->w);
}

template <unsigned N>
void TBigReg<N>::Truncate(TBigReg* a, uint32_t k)
{
    mpw::truncate<W>(a->w, k);
}

template <unsigned N>
int TBigReg<N>::Compare(const TBigReg* a, const TBigReg* b)
{
    return mpw::compare<W>(a->w, b->w);
}

template <unsigned N>
uint32_t TBigReg<N>::Decrement(TBigReg* a)
{
    return mpw::decrement<W>(a->w);
}

template <unsigned N>
int TBigReg<N>::FromBytes(TBigReg* out, const uint8_t* src, uint32_t count)
{
    if (src == nullptr)
        return SC_NULL_ARG;
    if (count > N / 4)
        return SC_BAD_LENGTH;
    mpw::zero<D>(out->w);
    for (uint32_t j = 0; j < count; ++j)
        out->w[j / 4] |= uint32_t(src[j]) << (8 * (j % 4));
    return SC_OK;
}

template <unsigned N>
int TBigReg<N>::ToBytes(const TBigReg* reg, uint8_t* buf, uint32_t* len, uint8_t mode)
{
    if (len == nullptr)
        return SC_NULL_ARG;
    if (buf == nullptr) {
        *len = N / 8;
        return SC_NULL_ARG;
    }
    uint32_t need = N / 8;
    if (mode != 1) {
        const int h = HighestBit(reg);
        if (h < 0) {
            std::memset(buf, 0, *len);
            return SC_BAD_ENCODING;
        }
        need = uint32_t(h + 8) / 8;
    }
    if (*len < need) {
        *len = need;
        return SC_BAD_LENGTH;
    }
    for (uint32_t j = 0; j < need; ++j)
        buf[j] = uint8_t(reg->w[j / 4] >> (8 * (j % 4)));
    *len = need;
    return SC_OK;
}

template <unsigned N>
void TBigReg<N>::ShiftLeft(TBigReg* out, uint32_t k, const TBigReg* in)
{
    mpw::shiftLeft<W>(out->w, k, in->w);
}

template <unsigned N>
void TBigReg<N>::ShiftRight(TBigReg* out, uint32_t k, const TBigReg* in)
{
    mpw::shiftRight<W>(out->w, k, in->w);
}

template <unsigned N>
void TBigReg<N>::ShiftLeft1(TBigReg* out, const TBigReg* in)
{
    mpw::shiftLeft1<W>(out->w, in->w);
}

template <unsigned N>
void TBigReg<N>::ShiftRight1(TBigReg* out, const TBigReg* in)
{
    mpw::shiftRight1<W>(out->w, in->w);
}

template <unsigned N>
void TBigReg<N>::ShiftLeftDouble(TBigReg* out, uint32_t k, const TBigReg* in)
{
    mpw::shiftLeft<D>(out->w, k, in->w);
}

template <unsigned N>
void TBigReg<N>::Divide(const TBigReg* x, const TBigReg* d, TBigReg* q)
{
    mpw::divideFixed<D, W>(x->w, d->w, q->w, nullptr);
}

template <unsigned N>
void TBigReg<N>::Mod(const TBigReg* x, const TBigReg* d, TBigReg* r)
{
    mpw::divideFixed<D, W>(x->w, d->w, nullptr, r->w);
}

template <unsigned N>
void TBigReg<N>::Gcd(TBigReg* out, const TBigReg* a, const TBigReg* b)
{
    mpw::gcdFixed<W>(a->w, b->w, out->w);
}

// a·(b / g): the exact division runs at single width.
template <unsigned N>
void TBigReg<N>::Lcm(TBigReg* out, const TBigReg* a, const TBigReg* b)
{
    TBigReg g, t, p;
    Gcd(&g, a, b);
    mpw::divideFixed<W, W>(b->w, g.w, t.w, nullptr);
    TLargeNum<N>::Mul(&p, a, &t);
    mpw::copy<D>(out->w, p.w);
    secureWipeObject(g);
    secureWipeObject(t);
    secureWipeObject(p);
}

template <unsigned N>
void TLargeNum<N>::Mul(Reg* out, const Reg* a, const Reg* b)
{
    constexpr int v = int(Reg::V);
    const uint64_t carry = mpw::mulColumns(a->w, v, b->w, v, 0, 2 * v - 1, out->w, 0);
    out->w[2 * v - 1] = uint32_t(carry);
    out->w[2 * v] = 0;
}

template <unsigned N>
void TLargeNum<N>::MulWord(Reg* out, const Reg* a, uint32_t w)
{
    uint64_t carry = 0;
    for (unsigned i = 0; i < Reg::V; ++i) {
        carry += uint64_t(a->w[i]) * w;
        out->w[i] = uint32_t(carry);
        carry >>= 32;
    }
    out->w[Reg::V] = uint32_t(carry);
    out->w[Reg::V + 1] = 0;
}

template <unsigned N>
void TLargeNum<N>::Sqr(Reg* out, const Reg* a)
{
    constexpr int v = int(Reg::V);
    const uint64_t carry = mpw::sqrColumns(a->w, v, 0, 2 * v - 1, out->w, 0);
    out->w[2 * v - 1] = uint32_t(carry);
    out->w[2 * v] = 0;
}

// The upper section starts its columns from a zero carry; the lower section's carry out
// of column V-1 is folded in on the calling thread after the join.
template <unsigned N>
void TLargeNum2x<N>::Mul(Reg* out, const Reg* a, const Reg* b)
{
    if constexpr (N < kTwoThreadFromBits) {
        TLargeNum<N>::Mul(out, a, b);
        return;
    }
    constexpr int v = int(Reg::V);
    uint64_t seam = 0;
    uint32_t* o = out->w;
    mpw::twoSections([&] { seam = mpw::mulColumns(a->w, v, b->w, v, 0, v, o, 0); },
                     [&] { o[2 * v - 1] = uint32_t(mpw::mulColumns(a->w, v, b->w, v, v, 2 * v - 1, o, 0)); });
    mpw::addCarry(o, v, 2 * v, seam);
    o[2 * v] = 0;
}

template <unsigned N>
void TLargeNum2x<N>::Sqr(Reg* out, const Reg* a)
{
    if constexpr (N < kTwoThreadFromBits) {
        TLargeNum<N>::Sqr(out, a);
        return;
    }
    constexpr int v = int(Reg::V);
    uint64_t seam = 0;
    uint32_t* o = out->w;
    mpw::twoSections([&] { seam = mpw::sqrColumns(a->w, v, 0, v, o, 0); },
                     [&] { o[2 * v - 1] = uint32_t(mpw::sqrColumns(a->w, v, v, 2 * v - 1, o, 0)); });
    mpw::addCarry(o, v, 2 * v, seam);
    o[2 * v] = 0;
}

// Each column is summed by one thread into independent low/high sums, so the parallel
// part carries nothing; one serial pass resolves every carry.
template <unsigned N>
void TLargeNumMx<N>::Mul(Reg* out, const Reg* a, const Reg* b)
{
    if constexpr (N < kMultiThreadFromBits) {
        TLargeNum<N>::Mul(out, a, b);
        return;
    }
    constexpr int v = int(Reg::V);
    uint64_t lo[2 * v], hi[2 * v];
    mpw::columnSumsParallel(lo, hi, v, 2 * v - 1, [a, b](int c, uint64_t& l, uint64_t& h) {
        mpw::mulColumn(a->w, v, b->w, v, c, l, h);
    });
    out->w[2 * v - 1] = uint32_t(mpw::carryPass(lo, hi, 0, 2 * v - 1, out->w, 0));
    out->w[2 * v] = 0;
}

template <unsigned N>
void TLargeNumMx<N>::Sqr(Reg* out, const Reg* a)
{
    if constexpr (N < kMultiThreadFromBits) {
        TLargeNum<N>::Sqr(out, a);
        return;
    }
    constexpr int v = int(Reg::V);
    uint64_t lo[2 * v], hi[2 * v];
    mpw::columnSumsParallel(lo, hi, v, 2 * v - 1,
                            [a](int c, uint64_t& l, uint64_t& h) { mpw::sqrColumn(a->w, v, c, l, h); });
    out->w[2 * v - 1] = uint32_t(mpw::carryPass(lo, hi, 0, 2 * v - 1, out->w, 0));
    out->w[2 * v] = 0;
}

#define BIGINT_EXTERN_REG(n)                                                                           \
    extern template struct TBigReg<n>;                                                                 \
    extern template struct TLargeNum<n>;                                                               \
    extern template struct TLargeNum2x<n>;                                                             \
    extern template struct TLargeNumMx<n>;
BIGINT_RING_SIZES(BIGINT_EXTERN_REG)
#undef BIGINT_EXTERN_REG
