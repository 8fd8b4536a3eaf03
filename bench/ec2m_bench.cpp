// Scalar multiplication k*P on binary curves (the 257- and 431-bit DSTU 4145 curves, B-283,
// B-571): our serial and two-thread ladders beside OpenSSL's EC_POINT_mul on the same
// explicit groups (and on OpenSSL's named groups for the B-curves), with the same P and k.
#include "bigint/barrett.h"
#include "bn_words.h"
#include "ec/ec2m_curve.h"
#include "field/binfield.h"
#include "field/fpfield.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// One description feeds both libraries: dstu picks the field kind and curve rule on our side, and
// nid the named group on OpenSSL's.
struct CurveText {
    const char* polyExps; // descending, space-separated
    int a;
    const char *b, *n, *gx, *gy;
    unsigned cofactor;
    bool dstu;
    int nid; // named group of the same curve, 0 for none
};

// Published parameters (tests/vectors/dstu4145.txt, tests/vectors/curves.txt), big-endian.
const CurveText kDstu257 = {"257 12 0", 0, "01CEF494720115657E18F938D7A7942394FF9425C1458C57861F9EEA6ADBE3BE10",
                            "00800000000000000000000000000000006759213AF182E987D3E17714907D470D",
                            "002A29EF207D0E9B6C55CD260B306C7E007AC491CA1B10C62334A9E8DCD8D20FB7",
                            "010686D41FF744D4449FCCF6D8EEA03102E6812C93A9D60B978B702CF156D814EF", 4, true, 0};
const CurveText kDstu431 = {
    "431 5 3 1 0", 1,
    "03CE10490F6A708FC26DFE8C3D27C4F94E690134D5BFF988D8D28AAEAEDE975936C66BAC536B18AE2DC312CA493117DAA469C640CAF3",
    "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFBA3175458009A8C0A724F02F81AA8A1FCBAF80D90C7A95110504CF",
    "1A62BA79D98133A16BBAE7ED9A8E03C32E0824D57AEF72F88986874E5AAE49C27BED49A2A95058068426C2171E99FD3B43C5947C857D",
    "70B5E1E14031C1F70BBEFE96BDDE66F451754B4CA5F48DA241F331AA396B8D1839A855C1769B1EA14BA53308B5E2723724E090E02DB9",
    2, true, 0};
const CurveText kB283 = {"283 12 7 5 0", 1, "027B680AC8B8596DA5A4AF8A19A0303FCA97FD7645309FA2A581485AF6263E313B79A2F5",
                         "03FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEF90399660FC938A90165B042A7CEFADB307",
                         "05F939258DB7DD90E1934F8C70B0DFEC2EED25B8557EAC9C80E2E198F8CDBECD86B12053",
                         "03676854FE24141CB98FE6D4B20D02B4516FF702350EDDB0826779C813F0DF45BE8112F4", 2, false,
                         NID_sect283r1};
const CurveText kB571 = {
    "571 10 5 2 0", 1,
    "02F40E7E2221F295DE297117B7F3D62F5C6A97FFCB8CEFF1CD6BA8CE4A9A18AD84FFABBD8EFA59332BE7AD6756A66E294AFD185A78FF12AA5"
    "20E4DE739BACA0C7FFEFF7F2955727A",
    "03FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE661CE18FF55987308059B186823851EC7DD9CA11"
    "61DE93D5174D66E8382E9BB2FE84E47",
    "0303001D34B856296C16C0D40D3CD7750A93D1D2955FA80AA5F40FC8DB7B2ABDBDE53950F4C0D293CDD711A35B67FB1499AE60038614F13"
    "94ABFA3B4C850D927E1E7769C8EEC2D19",
    "037BF27342DA639B6DCCFFFEB73D69D78C6C27A6009CBBCA1980F8533921E8A684423E43BAB08A576291AF8F461BB2A8B3531D2F0485C19B1"
    "6E2F1516E23DD3C1A4827AF1B8AC15B",
    2, false, NID_sect571r1};

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// BN_hex2bn allocates the number itself when it is given a null pointer; the returned Bn then owns
// it.
Bn bnHex(const char* hex)
{
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex);
    return Bn(b);
}

// One curve in both libraries, with P = 3G and a random k < n.
template <unsigned M>
struct Setup {
    using Poly = TBigPoly<M>;
    // Declared before the curves, which are built on raw pointers to these two objects. Members
    // are destroyed in reverse order, so the curves go first.
    std::unique_ptr<IField<M>> field, order;
    std::unique_ptr<IEllipticCurveEquation<M, Poly>> serial, threaded;
    TAffineECPoint<M, Poly> P;
    TBigNum<M> k {};
    // The raw pointers start as null, so the destructor works even when the constructor returns
    // early; OpenSSL's free functions accept null.
    EC_GROUP* explicitGroup = nullptr;
    EC_GROUP* namedGroup = nullptr;
    EC_POINT* osslP = nullptr;
    Bn osslK;
    BN_CTX* ctx = BN_CTX_new();

    explicit Setup(const CurveText& t)
    {
        Poly f {}, b {};
        Bn poly(BN_new());
        // strtoul skips the leading space and leaves end after the digits, so the loop stops at
        // the end of the string. For "257 12 0" it sets bit 1 of word 8, then bits 12 and 0 of
        // word 0, and the same bits in the BIGNUM for OpenSSL.
        for (const char* s = t.polyExps; *s;) {
            char* end;
            const unsigned e = unsigned(strtoul(s, &end, 10));
            f.words[e / 32] |= uint32_t(1) << (e % 32);
            BN_set_bit(poly.get(), int(e));
            s = end;
        }
        Bn bb = bnHex(t.b), nb = bnHex(t.n), gx = bnHex(t.gx), gy = bnHex(t.gy), a(BN_new()), h(BN_new());
        // a is 0 or 1 on all four curves, so the cast to an unsigned word changes nothing.
        BN_set_word(a.get(), static_cast<BN_ULONG>(t.a));
        BN_set_word(h.get(), t.cofactor);
        toWords(bb.get(), &b);
        TBigNum<M> n {};
        toWords(nb.get(), &n);
        // If a field can't be built, both curves and all OpenSSL objects stay null. BM_Mul tests
        // for that before it uses a curve.
        if (createF2mField<M>(t.dstu ? F2M_KIND_DSTU4145 : F2M_KIND_FIPS186, f.words, field) != 0 ||
            createFpField<M, TBarrettReducer<M, TBigNum<M>>>(n.words, order) != 0)
            return;
        const auto rule = t.dstu ? F2mCurveRule::Dstu4145 : F2mCurveRule::Generic;
        // The two curves differ only in the second argument, which selects the two-thread ladder.
        serial.reset(newF2mCurve<M>(rule, false, t.a, &b, field.get(), order.get()));
        threaded.reset(newF2mCurve<M>(rule, true, t.a, &b, field.get(), order.get()));

        explicitGroup = EC_GROUP_new_curve_GF2m(poly.get(), a.get(), bb.get(), ctx);
        EC_POINT* g = EC_POINT_new(explicitGroup);
        EC_POINT_set_affine_coordinates(explicitGroup, g, gx.get(), gy.get(), ctx);
        // The group needs its generator, order and cofactor before the multiplication by 3 below.
        // OpenSSL copies the point, so g can be freed at once.
        EC_GROUP_set_generator(explicitGroup, g, nb.get(), h.get());
        EC_POINT_free(g);
        if (t.nid != 0)
            namedGroup = EC_GROUP_new_by_curve_name(t.nid);

        Bn three(BN_new()), px(BN_new()), py(BN_new());
        BN_set_word(three.get(), 3);
        osslP = EC_POINT_new(explicitGroup);
        // With a null point argument, EC_POINT_mul computes 3 times the generator. Its affine
        // coordinates are then copied to P, so both libraries start from the same point.
        EC_POINT_mul(explicitGroup, osslP, three.get(), nullptr, nullptr, ctx);
        EC_POINT_get_affine_coordinates(explicitGroup, osslP, px.get(), py.get(), ctx);
        toWords(px.get(), &P.X);
        toWords(py.get(), &P.Y);
        // Seeded with the degree, so k is random in form but the same in every run.
        std::mt19937_64 rng(M);
        // Leaves the top word at zero; the reduction modulo n then brings k into the range of the
        // order.
        for (unsigned i = 0; i + 1 < TBigNum<M>::kWords; ++i)
            k.words[i] = uint32_t(rng());
        TBigNum<M>::Mod(&k, &n, &k);
        // Built from the reduced words and not from a new draw, so both libraries multiply by the
        // same scalar. The words are read as little-endian bytes.
        osslK = Bn(BN_lebin2bn(reinterpret_cast<const uint8_t*>(k.words), 4 * TBigNum<M>::kWords, nullptr));
    }
    ~Setup()
    {
        EC_POINT_free(osslP);
        EC_GROUP_free(explicitGroup);
        EC_GROUP_free(namedGroup);
        BN_CTX_free(ctx);
    }
};

// The static object is built on the first call for a degree and shared by all benchmarks of that
// degree. Later calls ignore t, so each M may stand for one curve only; the four curves registered
// below have different degrees.
template <unsigned M>
Setup<M>& setup(const CurveText& t)
{
    static Setup<M> s(t);
    return s;
}

template <unsigned M>
void BM_Mul(benchmark::State& state, const CurveText* t, bool threads)
{
    auto& s = setup<M>(*t);
    auto* curve = threads ? s.threaded.get() : s.serial.get();
    // Reports the row as an error instead of calling through a null curve, which is what a failed
    // field construction leaves.
    if (curve == nullptr) {
        state.SkipWithError("curve not built");
        return;
    }
    TAffineECPoint<M, TBigPoly<M>> r;
    for (auto _ : state) {
        // P and k are the same on each pass and for both ladders, so the rows differ only in how
        // the product is computed.
        curve->Mul(&s.P, &s.k, &r);
        benchmark::DoNotOptimize(r);
    }
}

template <unsigned M>
void BM_OpenSslMul(benchmark::State& state, const CurveText* t, bool named)
{
    auto& s = setup<M>(*t);
    // The named group exists only for curves with a nid, and registerCurve adds the named row only
    // for those.
    EC_GROUP* g = named ? s.namedGroup : s.explicitGroup;
    EC_POINT* r = EC_POINT_new(g);
    EC_POINT* p = EC_POINT_new(g);
    EC_POINT_copy(p, s.osslP); // the same curve, so the same coordinates serve both groups
    for (auto _ : state) {
        // The scalar for the generator is null, so OpenSSL computes k * P for an ordinary point,
        // the same task as in BM_Mul, and can't use tables kept for the generator.
        EC_POINT_mul(g, r, nullptr, p, s.osslK.get(), s.ctx);
        benchmark::DoNotOptimize(r);
    }
    EC_POINT_free(p);
    EC_POINT_free(r);
}

// Builds names such as BM_Ec2mMul/dstu257/serial. The DSTU curves get three rows and the B-curves
// four, the fourth being OpenSSL's named group.
template <unsigned M>
void registerCurve(const char* name, const CurveText* t)
{
    const std::string n = name;
    benchmark::RegisterBenchmark(("BM_Ec2mMul/" + n + "/serial").c_str(), BM_Mul<M>, t, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_Ec2mMul/" + n + "/two_threads").c_str(), BM_Mul<M>, t, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_Ec2mMul/" + n + "/openssl_explicit").c_str(), BM_OpenSslMul<M>, t, false)
        ->Unit(benchmark::kMicrosecond);
    if (t->nid != 0)
        benchmark::RegisterBenchmark(("BM_Ec2mMul/" + n + "/openssl_named").c_str(), BM_OpenSslMul<M>, t, true)
            ->Unit(benchmark::kMicrosecond);
}

// The lambda runs while the program's static objects are initialized, so the rows are registered
// before main starts the benchmarks. Only the names and arguments are stored here; the curves are
// built when a row first runs.
const bool kRegistered = [] {
    registerCurve<257>("dstu257", &kDstu257);
    registerCurve<431>("dstu431", &kDstu431);
    registerCurve<283>("B283", &kB283);
    registerCurve<571>("B571", &kB571);
    return true;
}();

} // namespace
