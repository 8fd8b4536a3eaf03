// Prime-field multiplication and inversion: the library's fields (FIPS 186-3 fast
// reduction, Barrett, the 2^255 - 19 fold, the DSTU 9041 fold by c) beside OpenSSL's
// BN_mod_mul / BN_mod_inverse and GMP on the same moduli.
#include "field/fpfield.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <memory>
#include <random>
#include <string>

#ifdef ORVANE_HAVE_GMP
#include <gmp.h>
#endif

namespace {

struct Modulus {
    const char* name;
    const char* hex;  // big-endian
};

const Modulus kModuli[] = {
    {"P-256", "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff"},
    {"brainpoolP256r1", "a9fb57dba1eea9bc3e660a909d838d726e3bf623d52620282013481d1f6e5377"},
    {"2^255-19", "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed"},
    {"DSTU9041-256", "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe4d"},
};

template <unsigned N>
TBigNum<N> fromHex(const char* hex)
{
    TBigNum<N> r{};
    const std::string h(hex);
    for (size_t d = 0; d < h.size(); ++d) {
        const char ch = h[h.size() - 1 - d];
        const uint32_t v = ch <= '9' ? uint32_t(ch - '0') : uint32_t((ch | 0x20) - 'a' + 10);
        r.words[d / 8] |= v << (4 * (d % 8));
    }
    return r;
}

template <unsigned N>
TBigNum<N> randomElement(uint64_t seed)
{
    TBigNum<N> r{};
    std::mt19937_64 mt(seed);
    for (unsigned i = 0; i < TBigNum<N>::kValueWords; ++i)
        r.words[i] = uint32_t(mt());
    // One bit short of the modulus keeps the value reduced.
    r.words[TBigNum<N>::kValueWords - 1] &= 0x3FFFFFFFu;
    return r;
}

std::unique_ptr<IField<256>> field256(int which)
{
    const TBigNum<256> p = fromHex<256>(kModuli[which].hex);
    std::unique_ptr<IField<256>> f;
    if (which == 0)
        (void)createFpField<256, TMersenneReducer<256, 0>>(p.words, f);
    else if (which == 1)
        (void)createFpField<256, TBarrettReducer<256, TBigNum<256>>>(p.words, f);
    else
        (void)createFpField<256, TGMersenneReducer<256, 1, 435>>(p.words, f);
    return f;
}

// The 2^255 - 19 field has its own element size; index 2 is served by field25519.
std::unique_ptr<IField<255>> field25519()
{
    const TBigNum<255> p = fromHex<255>(kModuli[2].hex);
    std::unique_ptr<IField<255>> f;
    (void)createFpField<255, TGMersenneReducer<255, 0, 19>>(p.words, f);
    return f;
}

template <unsigned N>
void fieldMul(benchmark::State& state, const IField<N>& f)
{
    TBigNum<N> a = randomElement<N>(1), b = randomElement<N>(2), out{};
    for (auto _ : state) {
        f.Mul(a.words, b.words, out.words);
        benchmark::DoNotOptimize(out);
        f.Mul(out.words, b.words, a.words);
    }
}

template <unsigned N>
void fieldInverse(benchmark::State& state, const IField<N>& f)
{
    TBigNum<N> a = randomElement<N>(3), out{};
    for (auto _ : state) {
        f.Inverse(a.words, out.words);
        benchmark::DoNotOptimize(out);
        a.words[0] ^= 1;
    }
}

// Runs op on the library field of the modulus that the benchmark argument selects.
template <class Op>
void onField(benchmark::State& state, Op op)
{
    const int which = int(state.range(0));
    state.SetLabel(kModuli[which].name);
    if (which == 2)
        op(*field25519());
    else
        op(*field256(which));
}

void BM_FieldMul(benchmark::State& state)
{
    onField(state, [&](const auto& f) { fieldMul(state, f); });
}
BENCHMARK(BM_FieldMul)->DenseRange(0, 3);

void BM_FieldInverse(benchmark::State& state)
{
    onField(state, [&](const auto& f) { fieldInverse(state, f); });
}
BENCHMARK(BM_FieldInverse)->DenseRange(0, 3);

struct OpenSslOperands {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* p = nullptr;
    BIGNUM* a = BN_new();
    BIGNUM* b = BN_new();
    BIGNUM* r = BN_new();
    explicit OpenSslOperands(int which)
    {
        BN_hex2bn(&p, kModuli[which].hex);
        BN_rand_range(a, p);
        BN_rand_range(b, p);
    }
    ~OpenSslOperands()
    {
        BN_free(p);
        BN_free(a);
        BN_free(b);
        BN_free(r);
        BN_CTX_free(ctx);
    }
};

void BM_OpenSslModMul(benchmark::State& state)
{
    const int which = int(state.range(0));
    state.SetLabel(kModuli[which].name);
    OpenSslOperands o(which);
    for (auto _ : state)
        benchmark::DoNotOptimize(BN_mod_mul(o.r, o.a, o.b, o.p, o.ctx));
}
BENCHMARK(BM_OpenSslModMul)->DenseRange(0, 3);

void BM_OpenSslModInverse(benchmark::State& state)
{
    const int which = int(state.range(0));
    state.SetLabel(kModuli[which].name);
    OpenSslOperands o(which);
    for (auto _ : state)
        benchmark::DoNotOptimize(BN_mod_inverse(o.r, o.a, o.p, o.ctx));
}
BENCHMARK(BM_OpenSslModInverse)->DenseRange(0, 3);

#ifdef ORVANE_HAVE_GMP
struct GmpOperands {
    mpz_t p, a, b, r;
    explicit GmpOperands(int which)
    {
        mpz_inits(p, a, b, r, nullptr);
        mpz_set_str(p, kModuli[which].hex, 16);
        mpz_set_str(a, "123456789abcdef0fedcba9876543210123456789abcdef0fedcba987654321", 16);
        mpz_set_str(b, "fedcba9876543210123456789abcdef0fedcba9876543210123456789abcdef", 16);
        mpz_mod(a, a, p);
        mpz_mod(b, b, p);
    }
    ~GmpOperands() { mpz_clears(p, a, b, r, nullptr); }
};

void BM_GmpModMul(benchmark::State& state)
{
    const int which = int(state.range(0));
    state.SetLabel(kModuli[which].name);
    GmpOperands g(which);
    for (auto _ : state) {
        mpz_mul(g.r, g.a, g.b);
        mpz_mod(g.r, g.r, g.p);
        benchmark::DoNotOptimize(g.r);
    }
}
BENCHMARK(BM_GmpModMul)->DenseRange(0, 3);

void BM_GmpInvert(benchmark::State& state)
{
    const int which = int(state.range(0));
    state.SetLabel(kModuli[which].name);
    GmpOperands g(which);
    for (auto _ : state)
        benchmark::DoNotOptimize(mpz_invert(g.r, g.a, g.p));
}
BENCHMARK(BM_GmpInvert)->DenseRange(0, 3);
#endif

} // namespace
