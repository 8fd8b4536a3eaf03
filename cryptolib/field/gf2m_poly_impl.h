#pragma once
// Kernel bodies of TBigPoly; included only by the per-size instantiation files.
#include "field/gf2m_poly.h"
#include "rng/crt_rand.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVANE_GF2M_CLMUL 1
#endif

namespace gf2m_detail {

inline uint64_t loadLimb(const uint32_t* x, unsigned i)
{
    return uint64_t(x[2 * i]) | (uint64_t(x[2 * i + 1]) << 32);
}

inline void storeLimb(uint32_t* x, unsigned i, uint64_t v)
{
    x[2 * i] = uint32_t(v);
    x[2 * i + 1] = uint32_t(v >> 32);
}

// Window table of a limb with its top three bits cleared, so no entry overflows 64 bits.
inline void limbTable(uint64_t a, uint64_t tab[16])
{
    const uint64_t a1 = a & 0x1FFFFFFFFFFFFFFFull;
    tab[0] = 0;
    tab[1] = a1;
    tab[2] = a1 << 1;
    tab[3] = tab[2] ^ a1;
    tab[4] = a1 << 2;
    tab[5] = tab[4] ^ a1;
    tab[6] = tab[4] ^ tab[2];
    tab[7] = tab[4] ^ tab[3];
    tab[8] = a1 << 3;
    for (unsigned n = 9; n < 16; ++n)
        tab[n] = tab[8] ^ tab[n - 8];
}

// 128-bit carry-less product (hi, lo) of the limb a (whose table is tab) and b.
inline void limbProduct(const uint64_t tab[16], uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo)
{
    uint64_t l = tab[b & 15], h = 0;
#pragma GCC unroll 16
    for (unsigned s = 4; s < 64; s += 4) {
        const uint64_t e = tab[(b >> s) & 15];
        l ^= e << s;
        h ^= e >> (64 - s);
    }
    // The three cleared top bits of a, added back as masks rather than branches.
    const uint64_t m61 = 0 - ((a >> 61) & 1), m62 = 0 - ((a >> 62) & 1), m63 = 0 - (a >> 63);
    l ^= ((b << 61) & m61) ^ ((b << 62) & m62) ^ ((b << 63) & m63);
    h ^= ((b >> 3) & m61) ^ ((b >> 2) & m62) ^ ((b >> 1) & m63);
    hi = h;
    lo = l;
}

#ifdef ORVANE_GF2M_CLMUL
// Whether the processor multiplies carry-less in hardware (PCLMULQDQ); decided once.
inline const bool g_hasClmul = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0;
}();

// out (2L limbs, as words) = x * y by schoolbook PCLMULQDQ products: column k gathers the
// 128-bit products x_i * y_j with i + j = k; limb k is the low half of column k and the
// high half of column k - 1. No table, no data-dependent access.
template <unsigned L>
__attribute__((target("pclmul,sse2"))) void mulClmul(uint32_t* out, const uint32_t* x, const uint32_t* y)
{
    __m128i xs[L], ys[L], col[2 * L - 1];
    for (unsigned i = 0; i < L; ++i) {
        xs[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + 2 * i));
        ys[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + 2 * i));
    }
    for (unsigned k = 0; k < 2 * L - 1; ++k)
        col[k] = _mm_setzero_si128();
#pragma GCC unroll 20
    for (unsigned i = 0; i < L; ++i)
#pragma GCC unroll 20
        for (unsigned j = 0; j < L; ++j)
            col[i + j] = _mm_xor_si128(col[i + j], _mm_clmulepi64_si128(xs[i], ys[j], 0x00));
    __m128i carry = _mm_setzero_si128();
    for (unsigned k = 0; k < 2 * L - 1; ++k) {
        const __m128i limb = _mm_xor_si128(col[k], carry);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * k), limb);
        carry = _mm_unpackhi_epi64(col[k], _mm_setzero_si128());
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * (2 * L - 1)), carry);
}
#endif

} // namespace gf2m_detail

template <unsigned M>
void TBigPoly<M>::Mul(uint32_t* out, const uint32_t* x, const uint32_t* y)
{
    using namespace gf2m_detail;
    constexpr unsigned L = kLimbs;
#ifdef ORVANE_GF2M_CLMUL
    if (g_hasClmul) {
        mulClmul<L>(out, x, y);
        out[4 * L] = 0;
        out[4 * L + 1] = 0;
        return;
    }
#endif
    MulWindow(out, x, y);
}

template <unsigned M>
void TBigPoly<M>::MulWindow(uint32_t* out, const uint32_t* x, const uint32_t* y)
{
    using namespace gf2m_detail;
    constexpr unsigned L = kLimbs;
    uint64_t xs[L], ys[L], tab[L][16];
    for (unsigned i = 0; i < L; ++i) {
        xs[i] = loadLimb(x, i);
        ys[i] = loadLimb(y, i);
        limbTable(xs[i], tab[i]);
    }
    // Product scanning: column c collects every limb product x_i * y_(c-i).
    uint64_t low = 0, high = 0;
    for (unsigned c = 0; c + 1 < 2 * L; ++c) {
        const unsigned first = c + 1 > L ? c + 1 - L : 0;
        const unsigned last = c < L - 1 ? c : L - 1;
        for (unsigned i = first; i <= last; ++i) {
            uint64_t hi, lo;
            limbProduct(tab[i], xs[i], ys[c - i], hi, lo);
            low ^= lo;
            high ^= hi;
        }
        storeLimb(out, c, low);
        low = high;
        high = 0;
    }
    storeLimb(out, 2 * L - 1, low);
    out[4 * L] = 0;
    out[4 * L + 1] = 0;
}

template <unsigned M>
void TBigPoly<M>::MulWord(uint32_t* out, const uint32_t* x, uint32_t w)
{
    using namespace gf2m_detail;
    uint64_t carry = 0;
    for (unsigned i = 0; i < kLimbs; ++i) {
        const uint64_t xi = loadLimb(x, i);
        uint64_t tab[16], hi, lo;
        limbTable(xi, tab);
        limbProduct(tab, xi, w, hi, lo);
        storeLimb(out, i, lo ^ carry);
        carry = hi;
    }
    storeLimb(out, kLimbs, carry);
    storeLimb(out, kLimbs + 1, 0);
}

template <unsigned M>
void TBigPoly<M>::Sqr(uint32_t* out, const uint32_t* x)
{
    const auto spread16 = [](uint32_t h) {
        return (SqrTable[h & 15] >> 24) | (SqrTable[(h >> 4) & 15] >> 16) | (SqrTable[(h >> 8) & 15] >> 8) |
               SqrTable[(h >> 12) & 15];
    };
    for (unsigned i = 0; i < 2 * kLimbs; ++i) {
        const uint32_t v = x[i];
        out[2 * i] = spread16(v & 0xFFFF);
        out[2 * i + 1] = spread16(v >> 16);
    }
}

template <unsigned M>
void TBigPoly<M>::Add(uint32_t* out, const uint32_t* a, const uint32_t* b)
{
    for (unsigned i = 0; i < kWords; ++i)
        out[i] = a[i] ^ b[i];
}

template <unsigned M>
void TBigPoly<M>::AddInPlace(uint32_t* a, const uint32_t* b)
{
    for (unsigned i = 0; i < kWords; ++i)
        a[i] ^= b[i];
}

template <unsigned M>
void TBigPoly<M>::ShiftLeft1(uint32_t* out, const uint32_t* x)
{
    for (unsigned i = kWords - 1; i > 0; --i)
        out[i] = (x[i] << 1) | (x[i - 1] >> 31);
    out[0] = x[0] << 1;
}

template <unsigned M>
void TBigPoly<M>::ShiftRight1(uint32_t* out, const uint32_t* x)
{
    for (unsigned i = 0; i + 1 < kWords; ++i)
        out[i] = (x[i] >> 1) | (x[i + 1] << 31);
    out[kWords - 1] = x[kWords - 1] >> 1;
}

template <unsigned M>
void TBigPoly<M>::ShiftRight(uint32_t* out, uint32_t k, const uint32_t* x)
{
    constexpr unsigned W = kWords;
    if (k >= 32 * W) {
        for (unsigned i = 0; i < W; ++i)
            out[i] = 0;
        return;
    }
    const unsigned q = k / 32, s = k % 32;
    if (s == 0) {
        for (unsigned i = 0; i + q < W; ++i)
            out[i] = x[i + q];
    } else {
        for (unsigned i = 0; i + q + 1 < W; ++i)
            out[i] = (x[i + q] >> s) | (x[i + q + 1] << (32 - s));
        out[W - q - 1] = x[W - 1] >> s;
    }
    for (unsigned i = W - q; i < W; ++i)
        out[i] = 0;
}

template <unsigned M>
void TBigPoly<M>::Truncate(uint32_t* x, uint32_t k)
{
    if (k > M)
        return;
    const unsigned j = k / 32, b = k % 32;
    // Smear bit b into every lower position: b = 31 keeps the whole word.
    const uint32_t mask = b == 31 ? 0xFFFFFFFFu : ((uint32_t(1) << (b + 1)) - 1);
    x[j] &= mask;
    for (unsigned i = j + 1; i < kWords; ++i)
        x[i] = 0;
}

template <unsigned M>
int TBigPoly<M>::Compare(const uint32_t* a, const uint32_t* b)
{
    for (unsigned i = 2 * kLimbs; i-- > 0;) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

template <unsigned M>
void TBigPoly<M>::RandomWeak(uint32_t* x)
{
    for (unsigned i = 0; i < 2 * kLimbs; ++i) {
        const uint32_t hi = crtRand();
        const uint32_t lo = crtRand();
        x[i] = (hi << 16) | lo;
    }
    x[2 * kLimbs] = 0;
}

template <unsigned M>
int TBigPoly<M>::Degree(const uint32_t* x)
{
    // x^m of a field polynomial lies in the spare word W-1 only when 32 divides m.
    constexpr unsigned top = M % 32 == 0 ? kWords : kWords - 1;
    for (unsigned i = top; i-- > 0;) {
        if (x[i] != 0)
            return int(32 * i) + 31 - __builtin_clz(x[i]);
    }
    return -1;
}

template <unsigned M>
void TBigPoly<M>::XorShiftedLeft(uint32_t* acc, const uint32_t* x, uint32_t j, unsigned words)
{
    const unsigned q = j / 32, r = j % 32;
    if (q >= words)
        return;
    if (r == 0) {
        for (unsigned i = q; i < words; ++i)
            acc[i] ^= x[i - q];
        return;
    }
    for (unsigned i = words - 1; i > q; --i)
        acc[i] ^= (x[i - q] << r) | (x[i - q - 1] >> (32 - r));
    acc[q] ^= x[0] << r;
}

template <unsigned M>
void TBigPoly<M>::ShiftLeftWide(uint32_t* out, const uint32_t* x, uint32_t n, unsigned words)
{
    const unsigned q = n / 32, r = n % 32;
    if (q >= words) {
        for (unsigned i = 0; i < words; ++i)
            out[i] = 0;
        return;
    }
    // From the top down, so out may be x.
    for (unsigned i = words - 1; i > q; --i)
        out[i] = r == 0 ? x[i - q] : (x[i - q] << r) | (x[i - q - 1] >> (32 - r));
    out[q] = x[0] << r;
    for (unsigned i = 0; i < q; ++i)
        out[i] = 0;
}
