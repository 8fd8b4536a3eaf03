// Field-size products, squares and Barrett reduction beside GMP's mpn layer.
#include "bigint/tbignum_barrett.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#if defined(ORVANE_HAVE_GMP)
#include <gmp.h>
#endif

namespace {

// Clears the whole number first, so words from `words` upward are zero. It fills whole 32-bit
// words, so the value is not cut to a bit length that is no multiple of 32.
template <unsigned N>
void fillValue(TBigNum<N>& x, std::mt19937& rng, unsigned words)
{
    x = TBigNum<N> {};
    for (unsigned i = 0; i < words; ++i)
        x.words[i] = rng();
}

// An N-bit odd modulus with its top bit set.
template <unsigned N>
TBigNum<N> modulus(std::mt19937& rng)
{
    TBigNum<N> m;
    fillValue(m, rng, TBigNum<N>::kValueWords);
    TBigNum<N>::Truncate(&m, N - 1);
    // For N = 521 this is bit 8 of word 16; for N = 256 it is bit 31 of word 7.
    m.words[(N - 1) / 32] |= 1u << ((N - 1) % 32);
    m.words[0] |= 1;
    return m;
}

// The generator is seeded with N, so each run of a given size multiplies the same operands.
template <unsigned N>
void BM_TBigNumMul(benchmark::State& state)
{
    std::mt19937 rng(N);
    TBigNum<N> a, b, out;
    fillValue(a, rng, TBigNum<N>::kValueWords);
    fillValue(b, rng, TBigNum<N>::kValueWords);
    for (auto _ : state) {
        TBigNum<N>::Mul(&out, &a, &b);
        // Makes the compiler treat the result as used, so it can't drop the call.
        benchmark::DoNotOptimize(out);
    }
}

template <unsigned N>
void BM_TBigNumSqr(benchmark::State& state)
{
    std::mt19937 rng(N);
    TBigNum<N> a, out;
    fillValue(a, rng, TBigNum<N>::kValueWords);
    for (auto _ : state) {
        TBigNum<N>::Sqr(&out, &a);
        benchmark::DoNotOptimize(out);
    }
}

template <unsigned N>
void BM_TBigNumBarrett(benchmark::State& state)
{
    std::mt19937 rng(N);
    const TBigNum<N> m = modulus<N>(rng);
    // Built outside the timed loop, so the row shows the cost of Reduce alone.
    const auto r = std::make_unique<TBarrettReducer<N, TBigNum<N>>>(&m);
    TBigNum<N> a, b, x, out;
    fillValue(a, rng, TBigNum<N>::kValueWords);
    fillValue(b, rng, TBigNum<N>::kValueWords);
    // Both factors are brought below m first, so x is less than m squared, as in a modular
    // multiplication. With m = 13, the factors are at most 12 and x at most 144, below 169.
    TBigNum<N>::Mod(&a, &m, &a);
    TBigNum<N>::Mod(&b, &m, &b);
    TBigNum<N>::Mul(&x, &a, &b);
    for (auto _ : state) {
        r->Reduce(&x, &out);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK_TEMPLATE(BM_TBigNumMul, 256);
BENCHMARK_TEMPLATE(BM_TBigNumMul, 521);
BENCHMARK_TEMPLATE(BM_TBigNumSqr, 256);
BENCHMARK_TEMPLATE(BM_TBigNumSqr, 521);
BENCHMARK_TEMPLATE(BM_TBigNumBarrett, 256);
BENCHMARK_TEMPLATE(BM_TBigNumBarrett, 521);

#if defined(ORVANE_HAVE_GMP)
// The same operand sizes in 64-bit limbs.
template <unsigned N>
constexpr mp_size_t kLimbs = (N + 63) / 64;

// Operands are 4 limbs for N = 256 and 9 for N = 521, filled with full random limbs. The product
// needs twice as many, in an array that must not overlap the inputs.
template <unsigned N>
void BM_GmpMulN(benchmark::State& state)
{
    std::mt19937_64 rng(N);
    mp_limb_t a[kLimbs<N>], b[kLimbs<N>], out[2 * kLimbs<N>];
    for (auto& l : a)
        l = rng();
    for (auto& l : b)
        l = rng();
    for (auto _ : state) {
        mpn_mul_n(out, a, b, kLimbs<N>);
        benchmark::DoNotOptimize(out);
    }
}

template <unsigned N>
void BM_GmpSqr(benchmark::State& state)
{
    std::mt19937_64 rng(N);
    mp_limb_t a[kLimbs<N>], out[2 * kLimbs<N>];
    for (auto& l : a)
        l = rng();
    for (auto _ : state) {
        mpn_sqr(out, a, kLimbs<N>);
        benchmark::DoNotOptimize(out);
    }
}

// Remainder of a double-width product by an N-bit modulus (GMP has no Barrett entry).
template <unsigned N>
void BM_GmpTdivQr(benchmark::State& state)
{
    std::mt19937_64 rng(N);
    constexpr mp_size_t n = kLimbs<N>;
    // Dividing 2n limbs by n limbs gives up to n + 1 quotient limbs and n remainder limbs.
    mp_limb_t d[n], x[2 * n], q[n + 1], r[n];
    for (auto& l : d)
        l = rng();
    // For N = 521 this keeps the low 9 bits of limb 8. For N = 256 the mask would come out as zero
    // and wipe the top limb, so the step is left out.
    if constexpr (N % 64 != 0)
        d[n - 1] &= (mp_limb_t(1) << (N % 64)) - 1;
    // Gives the divisor exactly N bits, and with that the nonzero top limb mpn_tdiv_qr requires.
    d[n - 1] |= mp_limb_t(1) << ((N - 1) % 64);
    for (auto& l : x)
        l = rng();
    // For N = 521 a product has at most 1042 bits, which fit in 17 of the 18 limbs.
    x[2 * n - 1] = 0;
    for (auto _ : state) {
        // GMP requires the third argument to be 0. The inputs are only read, so each pass divides
        // the same numbers.
        mpn_tdiv_qr(q, r, 0, x, 2 * n, d, n);
        benchmark::DoNotOptimize(r);
    }
}

BENCHMARK_TEMPLATE(BM_GmpMulN, 256);
BENCHMARK_TEMPLATE(BM_GmpMulN, 521);
BENCHMARK_TEMPLATE(BM_GmpSqr, 256);
BENCHMARK_TEMPLATE(BM_GmpSqr, 521);
BENCHMARK_TEMPLATE(BM_GmpTdivQr, 256);
BENCHMARK_TEMPLATE(BM_GmpTdivQr, 521);
#endif

}  // namespace
