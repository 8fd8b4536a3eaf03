// Multiprecision arithmetic: products, squares, Barrett reduction and long division at 256,
// 2048 and 4096 bits in the serial, two-thread and multi-thread forms, beside GMP's mpn
// layer and OpenSSL's BIGNUM on the same operands.
#include "bigint/barrett.h"
#include "bigint/bigreg.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#if defined(ORVANE_HAVE_GMP)
#include <gmp.h>
#endif

#include <cstring>
#include <random>
#include <vector>

namespace {

// Each benchmark body prepares its operands before the timed loop and then repeats one operation
// on unchanged inputs, so the loop holds arithmetic and no set-up. Operands feeds the library's
// policies and reducers directly and reaches OpenSSL as big-endian bytes; seeding by N gives these
// benchmarks the same numbers at one size. The GMP benchmarks draw their own limbs in Limbs. The
// macros at the end register the bodies width by width during static initialisation.
template <unsigned N>
struct Operands {
    using Reg = TBigReg<N>;
    // a, b and m fill the low Reg::V words, while x is a double-width dividend, so Reg needs room
    // for at least 2 * Reg::V words.
    Reg a, b, m, x, out;
    Operands()
    {
        std::mt19937 rng(N);
        // The clearing must come before the fill: the loops below write just the low words, and
        // the rest of each register has to read as zero.
        std::memset(this, 0, sizeof *this);
        for (unsigned i = 0; i < Reg::V; ++i) {
            a.w[i] = rng();
            b.w[i] = rng();
            m.w[i] = rng();
        }
        // The set top bit keeps m at full width whatever the generator gave, so reduction and
        // division are not timed on a shorter modulus.
        m.w[Reg::V - 1] |= 0x80000000u;
        for (unsigned i = 0; i < 2 * Reg::V; ++i)
            x.w[i] = rng();
    }
    // Produces the big-endian string that BN_bin2bn reads. Byte j of word i lands 4 * i + j places
    // before the end: with words = 8, byte 0 of word 0 goes to be[31] and byte 3 of word 7 to
    // be[0].
    std::vector<unsigned char> bytes(const Reg& r, unsigned words) const
    {
        std::vector<unsigned char> be(4 * words);
        for (unsigned i = 0; i < words; ++i)
            for (unsigned j = 0; j < 4; ++j)
                be[be.size() - 1 - (4 * i + j)] = (unsigned char)(r.w[i] >> (8 * j));
        return be;
    }
};

template <unsigned N, class Policy>
void BM_Mul(benchmark::State& state)
{
    Operands<N> o;
    for (auto _ : state) {
        Policy::Mul(&o.out, &o.a, &o.b);
        benchmark::DoNotOptimize(o.out);
    }
}

template <unsigned N, class Policy>
void BM_Sqr(benchmark::State& state)
{
    Operands<N> o;
    for (auto _ : state) {
        Policy::Sqr(&o.out, &o.a);
        benchmark::DoNotOptimize(o.out);
    }
}

template <unsigned N, class Reducer>
void BM_BarrettReduce(benchmark::State& state)
{
    Operands<N> o;
    // Built once from m outside the loop, so the reducer's set-up is not part of the measured
    // time.
    const Reducer red(&o.m);
    for (auto _ : state) {
        red.Reduce(&o.x, &o.out);
        benchmark::DoNotOptimize(o.out);
    }
}

template <unsigned N>
void BM_Divide(benchmark::State& state)
{
    Operands<N> o;
    for (auto _ : state) {
        TBigReg<N>::Divide(&o.x, &o.m, &o.out);
        benchmark::DoNotOptimize(o.out);
    }
}

template <unsigned N>
void BM_OpenSslMul(benchmark::State& state)
{
    Operands<N> o;
    const auto ab = o.bytes(o.a, N / 32), bb = o.bytes(o.b, N / 32);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *a = BN_bin2bn(ab.data(), int(ab.size()), nullptr), *b = BN_bin2bn(bb.data(), int(bb.size()), nullptr);
    BIGNUM* r = BN_new();
    for (auto _ : state)
        benchmark::DoNotOptimize(BN_mul(r, a, b, ctx));
    BN_free(a);
    BN_free(b);
    BN_free(r);
    BN_CTX_free(ctx);
}

template <unsigned N>
void BM_OpenSslMod(benchmark::State& state)
{
    Operands<N> o;
    // x takes 2 * N / 32 words, 16 for N = 256, against 8 for m; N / 32 here would drop its upper
    // half.
    const auto xb = o.bytes(o.x, 2 * N / 32), mb = o.bytes(o.m, N / 32);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *x = BN_bin2bn(xb.data(), int(xb.size()), nullptr), *m = BN_bin2bn(mb.data(), int(mb.size()), nullptr);
    BIGNUM* r = BN_new();
    for (auto _ : state)
        benchmark::DoNotOptimize(BN_mod(r, x, m, ctx));
    BN_free(x);
    BN_free(m);
    BN_free(r);
    BN_CTX_free(ctx);
}

#if defined(ORVANE_HAVE_GMP)
template <unsigned N>
struct Limbs {
    // N must be a multiple of the limb width. With 64-bit limbs N = 256 gives n = 4, x and out 8
    // limbs, and q 5, because mpn_tdiv_qr writes 2n - n + 1 quotient limbs.
    static constexpr mp_size_t n = N / GMP_NUMB_BITS;
    std::vector<mp_limb_t> a, b, m, x, q, r, out;
    Limbs() : a(n), b(n), m(n), x(2 * n), q(n + 1), r(n), out(2 * n)
    {
        std::mt19937_64 rng(N);
        for (auto* v : {&a, &b, &m, &x})
            for (auto& l : *v)
                l = mp_limb_t(rng());
        // mpn_tdiv_qr requires a nonzero top limb in the divisor, which this bit ensures.
        m[n - 1] |= mp_limb_t(1) << (GMP_NUMB_BITS - 1);
    }
};

template <unsigned N>
void BM_GmpMul(benchmark::State& state)
{
    Limbs<N> l;
    for (auto _ : state) {
        mpn_mul_n(l.out.data(), l.a.data(), l.b.data(), l.n);
        benchmark::DoNotOptimize(l.out.data());
    }
}

template <unsigned N>
void BM_GmpSqr(benchmark::State& state)
{
    Limbs<N> l;
    for (auto _ : state) {
        mpn_sqr(l.out.data(), l.a.data(), l.n);
        benchmark::DoNotOptimize(l.out.data());
    }
}

template <unsigned N>
void BM_GmpDivRem(benchmark::State& state)
{
    Limbs<N> l;
    for (auto _ : state) {
        mpn_tdiv_qr(l.q.data(), l.r.data(), 0, l.x.data(), 2 * l.n, l.m.data(), l.n);
        benchmark::DoNotOptimize(l.r.data());
    }
}
#endif

#if defined(ORVANE_HAVE_GMP)
#define BIGINT_BENCH_GMP(n)                                                                            \
    BENCHMARK(BM_GmpMul<n>);                                                                           \
    BENCHMARK(BM_GmpSqr<n>);                                                                           \
    BENCHMARK(BM_GmpDivRem<n>);
#else
#define BIGINT_BENCH_GMP(n)
#endif

// One use registers 12 benchmarks, or 15 with GMP. Each reducer is paired with the multiplier
// policy of its own form, and each registration carries its own semicolon, so the uses below need
// none.
#define BIGINT_BENCH_SIZE(n)                                                                           \
    BIGINT_BENCH_GMP(n)                                                                                \
    BENCHMARK(BM_Mul<n, TLargeNum<n>>);                                                                \
    BENCHMARK(BM_Mul<n, TLargeNum2x<n>>);                                                              \
    BENCHMARK(BM_Mul<n, TLargeNumMx<n>>);                                                              \
    BENCHMARK(BM_OpenSslMul<n>);                                                                       \
    BENCHMARK(BM_Sqr<n, TLargeNum<n>>);                                                                \
    BENCHMARK(BM_Sqr<n, TLargeNum2x<n>>);                                                              \
    BENCHMARK(BM_Sqr<n, TLargeNumMx<n>>);                                                              \
    BENCHMARK(BM_BarrettReduce<n, TBarrettReducer<n, TLargeNum<n>>>);                                  \
    BENCHMARK(BM_BarrettReduce<n, TBarrettReducer2x<n, TLargeNum2x<n>>>);                              \
    BENCHMARK(BM_BarrettReduce<n, TBarrettReducerMx<n, TLargeNumMx<n>>>);                              \
    BENCHMARK(BM_OpenSslMod<n>);                                                                       \
    BENCHMARK(BM_Divide<n>);

BIGINT_BENCH_SIZE(256)
BIGINT_BENCH_SIZE(2048)
BIGINT_BENCH_SIZE(4096)

} // namespace
