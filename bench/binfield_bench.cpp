// GF(2^m) products, squares and inverses: our fixed and generic reductions beside
// OpenSSL's BN_GF2m_* on the same elements, at the DSTU 4145 sizes 163, 257, 431 and the
// FIPS 186-3 sizes 283, 571.
#include "field/binfield.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Static initialisation registers one benchmark per field size, implementation and operation, and
// Op tells the shared bodies which operation to run. BM_F2m builds a field object from a reduction
// polynomial and drives it through IField; BM_OpenSsl does the same work from an exponent list.
// Both seed their generator with M and draw a before b, so they start from the same random draws.
// Field and number set-up stays outside the timed loops.
enum class Op { Mul, Sqr, Inverse };

// The last word stays zero from the initialiser, and Truncate then gets M - 1 as its limit. The
// generator comes by reference, so successive calls yield different elements.
template <unsigned M>
TBigPoly<M> randomElement(std::mt19937_64& rng)
{
    TBigPoly<M> p{};
    for (unsigned i = 0; i + 1 < TBigPoly<M>::kWords; ++i)
        p.words[i] = uint32_t(rng());
    TBigPoly<M>::Truncate(p.words, M - 1);
    return p;
}

template <unsigned M, unsigned K>
void BM_F2m(benchmark::State& state, Op op, unsigned polyKind)
{
    uint32_t f[TBigPoly<M>::kWords];
    // polyKind is a run-time value, so both branches are compiled for every M; if constexpr keeps
    // out a polynomial that does not exist for that size. The caller must pass a kind that exists
    // for M, since f is filled only then.
    if (polyKind == F2M_KIND_DSTU4145) {
        if constexpr (TF2mFixedPoly<M, F2M_KIND_DSTU4145>::kExists)
            fixedPolynomialWords<M, F2M_KIND_DSTU4145>(f, TBigPoly<M>::kWords);
    } else {
        if constexpr (TF2mFixedPoly<M, F2M_KIND_FIPS186>::kExists)
            fixedPolynomialWords<M, F2M_KIND_FIPS186>(f, TBigPoly<M>::kWords);
    }
    std::unique_ptr<IField<M>> field;
    // K picks the implementation and f the polynomial, which lets the generic code run on the same
    // polynomial as the fixed one.
    if (createF2mField<M>(uint8_t(K), f, field) != 0) {
        state.SkipWithError("field not built");
        return;
    }
    std::mt19937_64 rng(M);
    TBigPoly<M> a = randomElement<M>(rng), b = randomElement<M>(rng), out{};
    for (auto _ : state) {
        switch (op) {
        case Op::Mul: field->Mul(a.words, b.words, out.words); break;
        case Op::Sqr: field->Sqr(a.words, out.words); break;
        case Op::Inverse: field->Inverse(a.words, out.words); break;
        }
        benchmark::DoNotOptimize(out);
        a.words[0] ^= out.words[0] & 1; // keep successive inputs dependent
        a.words[0] |= 1;
    }
}

template <unsigned M>
void BM_OpenSsl(benchmark::State& state, Op op, std::vector<int> poly)
{
    std::mt19937_64 rng(M);
    TBigPoly<M> a = randomElement<M>(rng), b = randomElement<M>(rng);
    // Setting bit 0 keeps the operand nonzero; zero has no inverse, and BN_GF2m_mod_inv would fail
    // on it.
    a.words[0] |= 1;
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *x = BN_new(), *y = BN_new(), *r = BN_new(), *p = BN_new();
    // Reading the 32-bit words as one little-endian byte string relies on a little-endian host.
    BN_lebin2bn(reinterpret_cast<const unsigned char*>(a.words), 4 * TBigPoly<M>::kWords, x);
    BN_lebin2bn(reinterpret_cast<const unsigned char*>(b.words), 4 * TBigPoly<M>::kWords, y);
    // The product and square take the exponent list itself, but BN_GF2m_mod_inv wants the
    // polynomial as a BIGNUM, so both forms are kept.
    BN_GF2m_arr2poly(poly.data(), p);
    for (auto _ : state) {
        switch (op) {
        case Op::Mul: BN_GF2m_mod_mul_arr(r, x, y, poly.data(), ctx); break;
        case Op::Sqr: BN_GF2m_mod_sqr_arr(r, x, poly.data(), ctx); break;
        case Op::Inverse: BN_GF2m_mod_inv(r, x, p, ctx); break;
        }
        benchmark::DoNotOptimize(r);
    }
    BN_free(x);
    BN_free(y);
    BN_free(r);
    BN_free(p);
    BN_CTX_free(ctx);
}

// K and polyKind vary separately: K = F2M_KIND_GENERIC still needs the kind of a concrete
// polynomial. Names come out as "F2m163/fixed/Mul", which a filter can match by size or family.
template <unsigned M, unsigned K>
void registerField(const char* family, unsigned polyKind)
{
    const std::string base = "F2m" + std::to_string(M) + "/" + family + "/";
    benchmark::RegisterBenchmark((base + "Mul").c_str(), BM_F2m<M, K>, Op::Mul, polyKind);
    benchmark::RegisterBenchmark((base + "Sqr").c_str(), BM_F2m<M, K>, Op::Sqr, polyKind);
    benchmark::RegisterBenchmark((base + "Inverse").c_str(), BM_F2m<M, K>, Op::Inverse, polyKind);
}

template <unsigned M>
void registerOpenSsl(std::vector<int> poly)
{
    const std::string base = "F2m" + std::to_string(M) + "/OpenSSL/";
    benchmark::RegisterBenchmark((base + "Mul").c_str(), BM_OpenSsl<M>, Op::Mul, poly);
    benchmark::RegisterBenchmark((base + "Sqr").c_str(), BM_OpenSsl<M>, Op::Sqr, poly);
    benchmark::RegisterBenchmark((base + "Inverse").c_str(), BM_OpenSsl<M>, Op::Inverse, poly);
}

// Each size: the fixed reduction, the generic (run-time polynomial) one, then OpenSSL.
const int registered = [] {
    registerField<163, F2M_KIND_DSTU4145>("fixed", F2M_KIND_DSTU4145);
    registerField<163, F2M_KIND_GENERIC>("generic", F2M_KIND_DSTU4145);
    // Exponents run in falling order and end with -1, as the BN_GF2m array calls expect: this list
    // is x^163 + x^7 + x^6 + x^3 + 1. The first must equal M.
    registerOpenSsl<163>({163, 7, 6, 3, 0, -1});
    registerField<257, F2M_KIND_DSTU4145>("fixed", F2M_KIND_DSTU4145);
    registerField<257, F2M_KIND_GENERIC>("generic", F2M_KIND_DSTU4145);
    registerOpenSsl<257>({257, 12, 0, -1});
    registerField<283, F2M_KIND_FIPS186>("fixed", F2M_KIND_FIPS186);
    registerField<283, F2M_KIND_GENERIC>("generic", F2M_KIND_FIPS186);
    registerOpenSsl<283>({283, 12, 7, 5, 0, -1});
    registerField<431, F2M_KIND_DSTU4145>("fixed", F2M_KIND_DSTU4145);
    registerField<431, F2M_KIND_GENERIC>("generic", F2M_KIND_DSTU4145);
    registerOpenSsl<431>({431, 5, 3, 1, 0, -1});
    registerField<571, F2M_KIND_FIPS186>("fixed", F2M_KIND_FIPS186);
    registerField<571, F2M_KIND_GENERIC>("generic", F2M_KIND_FIPS186);
    registerOpenSsl<571>({571, 10, 5, 2, 0, -1});
    return 0;
}();

} // namespace
