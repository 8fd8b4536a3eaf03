// Modular exponentiation at 2048 and 4096 bits, with a private-size exponent and with
// 65537: the Montgomery ring (binary powers), the precomputed-exponent ring (signed
// window, the RSA private path) and the word power (the RSA public path), beside
// OpenSSL's BN_mod_exp_mont / BN_mod_exp_mont_consttime and GMP's mpz_powm on the same
// operands.
#include "bigint/mont.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#if defined(ORVANE_HAVE_GMP)
#include <gmp.h>
#endif

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

template <unsigned N>
struct PowOperands {
    using Reg = TBigReg<N>;
    Reg m, x, e, out;
    PowOperands()
    {
        std::mt19937 rng(N + 65537);
        std::memset(this, 0, sizeof *this);
        for (unsigned i = 0; i < Reg::V; ++i) {
            m.w[i] = rng();
            x.w[i] = rng();
            e.w[i] = rng();
        }
        m.w[Reg::V - 1] |= 0x80000000u;
        m.w[0] |= 1;
        x.w[Reg::V - 1] &= 0x7FFFFFFFu; // below m
        e.w[Reg::V - 1] &= 0x7FFFFFFFu;
    }
    std::vector<unsigned char> be(const Reg& r) const
    {
        std::vector<unsigned char> out(N / 8);
        for (unsigned i = 0; i < N / 8; ++i)
            out[N / 8 - 1 - i] = (unsigned char)(r.w[i / 4] >> (8 * (i % 4)));
        return out;
    }
};

template <unsigned N>
void BM_MontPow(benchmark::State& state)
{
    PowOperands<N> o;
    IRing<N, TLargeNum<N>>* raw = nullptr;
    createMontRing<N>(&o.m, nullptr, RING_REDUCER_SERIAL, &raw);
    std::unique_ptr<IRing<N, TLargeNum<N>>> ring(raw);
    for (auto _ : state) {
        ring->Pow(&o.x, &o.e, &o.out);
        benchmark::DoNotOptimize(o.out);
    }
}

template <unsigned N>
void BM_MontPowPre(benchmark::State& state)
{
    PowOperands<N> o;
    IRing<N, TLargeNum<N>>* raw = nullptr;
    createMontRingPre<N>(&o.m, &o.e, &raw);
    std::unique_ptr<IRing<N, TLargeNum<N>>> ring(raw);
    for (auto _ : state) {
        ring->PowStored(&o.x, &o.out);
        benchmark::DoNotOptimize(o.out);
    }
}

template <unsigned N>
void BM_MontPowWord65537(benchmark::State& state)
{
    PowOperands<N> o;
    IRing<N, TLargeNum<N>>* raw = nullptr;
    createMontRing<N>(&o.m, nullptr, RING_REDUCER_SERIAL, &raw);
    std::unique_ptr<IRing<N, TLargeNum<N>>> ring(raw);
    for (auto _ : state) {
        ring->PowWord(&o.x, 65537u, &o.out);
        benchmark::DoNotOptimize(o.out);
    }
}

// OpenSSL: 0 plain Montgomery, 1 constant time; the exponent is 65537 when small.
template <unsigned N>
void BM_OpenSSLPow(benchmark::State& state)
{
    PowOperands<N> o;
    const bool consttime = state.range(0) == 1, small = state.range(1) == 1;
    const auto mb = o.be(o.m), xb = o.be(o.x), eb = o.be(o.e);
    BIGNUM* m = BN_bin2bn(mb.data(), int(mb.size()), nullptr);
    BIGNUM* x = BN_bin2bn(xb.data(), int(xb.size()), nullptr);
    BIGNUM* e = small ? BN_new() : BN_bin2bn(eb.data(), int(eb.size()), nullptr);
    if (small)
        BN_set_word(e, 65537);
    BIGNUM* r = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_MONT_CTX* mont = BN_MONT_CTX_new();
    BN_MONT_CTX_set(mont, m, ctx);
    for (auto _ : state) {
        if (consttime)
            BN_mod_exp_mont_consttime(r, x, e, m, ctx, mont);
        else
            BN_mod_exp_mont(r, x, e, m, ctx, mont);
        benchmark::DoNotOptimize(r);
    }
    BN_MONT_CTX_free(mont);
    BN_CTX_free(ctx);
    BN_free(r);
    BN_free(e);
    BN_free(x);
    BN_free(m);
}

#if defined(ORVANE_HAVE_GMP)
template <unsigned N>
void BM_GmpPowm(benchmark::State& state)
{
    PowOperands<N> o;
    const bool small = state.range(0) == 1;
    mpz_t m, x, e, r;
    mpz_inits(m, x, e, r, nullptr);
    mpz_import(m, TBigReg<N>::V, -1, 4, 0, 0, o.m.w);
    mpz_import(x, TBigReg<N>::V, -1, 4, 0, 0, o.x.w);
    if (small)
        mpz_set_ui(e, 65537);
    else
        mpz_import(e, TBigReg<N>::V, -1, 4, 0, 0, o.e.w);
    for (auto _ : state) {
        mpz_powm(r, x, e, m);
        benchmark::DoNotOptimize(r);
    }
    mpz_clears(m, x, e, r, nullptr);
}
#endif

#define RING_POW_BENCH(n)                                                                              \
    BENCHMARK(BM_MontPow<n>)->Unit(benchmark::kMillisecond);                                           \
    BENCHMARK(BM_MontPowPre<n>)->Unit(benchmark::kMillisecond);                                        \
    BENCHMARK(BM_MontPowWord65537<n>)->Unit(benchmark::kMicrosecond);                                  \
    BENCHMARK(BM_OpenSSLPow<n>)->ArgNames({"consttime", "e65537"})->ArgsProduct({{0, 1}, {0, 1}});    \
    GMP_POW_BENCH(n)

#if defined(ORVANE_HAVE_GMP)
#define GMP_POW_BENCH(n) BENCHMARK(BM_GmpPowm<n>)->ArgName("e65537")->Arg(0)->Arg(1);
#else
#define GMP_POW_BENCH(n)
#endif

RING_POW_BENCH(2048)
RING_POW_BENCH(4096)

} // namespace
