// Fixed-base k*G through the group classes (curve ladder, comb, threaded comb) on the 257-bit
// DSTU 4145 curve and P-256, beside OpenSSL's generator multiplication; and the cost of
// building a comb table (what a parameter set pays on first use).
#include "bigint/barrett.h"
#include "ec/ec2m_curve.h"
#include "ec/ecgroup.h"
#include "ec/ecp_curve.h"
#include "field/binfield.h"
#include "field/fpfield.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Times fixed-base multiplication and comb-table construction on two curves, each described once
// for the library and once for OpenSSL. dstu257() and p256() build a Setup on first use: they fill
// in the fields, curve, generator, order and OpenSSL group, then call finish(), which derives one
// scalar in both number formats. mulBase and tableBuild get a group object from Setup::make, the
// first before its timed loop and the second inside it. opensslGenerator uses only the OpenSSL
// half of the Setup. Benchmarks on the same curve share one Setup and so the same scalar.
struct NoRecord {
    const uint8_t* combTable;
};

// Goes through a zero-padded little-endian buffer and joins the bytes with shifts, so the result
// does not depend on the host's byte order. For 0x0102030405 the bytes are 05 04 03 02 01 00 and
// so on, giving words[0] = 0x02030405 and words[1] = 0x01. The value must fit in words, as
// BN_bn2lebinpad refuses a longer one.
template <class T>
void toWords(const BIGNUM* b, T* out)
{
    std::vector<uint8_t> le(sizeof(out->words));
    BN_bn2lebinpad(b, le.data(), int(le.size()));
    for (size_t i = 0; i < sizeof(out->words) / 4; ++i)
        out->words[i] = uint32_t(le[4 * i]) | uint32_t(le[4 * i + 1]) << 8 | uint32_t(le[4 * i + 2]) << 16 |
                        uint32_t(le[4 * i + 3]) << 24;
}

BIGNUM* hexBn(const char* hex)
{
    // BN_hex2bn allocates the number only when it finds a null pointer here. The caller frees the
    // result.
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex);
    return b;
}

// One curve: our serial curve and its G, n as group inputs, OpenSSL's group of the same curve.
template <unsigned N, class Num, class Curve>
struct Setup {
    using Affine = TAffineECPoint<N, Num>;
    using Prj = TPrjECPoint<N, Num>;
    // The curve is built on raw pointers to these two fields. Members are destroyed in reverse
    // order, so declaring the fields first makes them outlast this object's hold on the curve.
    std::unique_ptr<IField<N>> field, order;
    std::shared_ptr<Curve> curve;
    Affine G;
    TBigNum<N> n {}, k {};
    EC_GROUP* group = nullptr;
    BIGNUM* osslK = nullptr;
    BN_CTX* ctx = BN_CTX_new();

    void finish()
    {
        // Seeding with N gives the same scalar on each run. The loop leaves the top word at its
        // initial zero, and Mod then brings k below n, so n must be filled in before finish() is
        // called.
        std::mt19937_64 rng(N);
        for (unsigned i = 0; i + 1 < TBigNum<N>::kWords; ++i)
            k.words[i] = uint32_t(rng());
        TBigNum<N>::Mod(&k, &n, &k);
        // Gives OpenSSL the same scalar by reading the words as one little-endian byte string,
        // which equals k on a little-endian host.
        osslK = BN_lebin2bn(reinterpret_cast<const uint8_t*>(k.words), 4 * TBigNum<N>::kWords, nullptr);
    }
    std::unique_ptr<IAdditiveGroup<N, Affine>> make(uint8_t pre, int par) const
    {
        // A null result from the factory becomes an empty pointer, which mulBase and tableBuild
        // test for.
        return std::unique_ptr<IAdditiveGroup<N, Affine>>(
            createAdditiveGroup<N, Affine, Prj, Curve, NoRecord>(G, n, curve, 1, pre, nullptr, par));
    }
    ~Setup()
    {
        EC_GROUP_free(group);
        BN_free(osslK);
        BN_CTX_free(ctx);
    }
};

using Dstu257 = Setup<257, TBigPoly<257>, IEllipticCurveEquation<257, TBigPoly<257>>>;
using P256 = Setup<256, TBigNum<256>, IEllipticCurveEquation<256, TBigNum<256>>>;

Dstu257& dstu257()
{
    // Never freed: benchmarks share it for the whole run.
    static Dstu257* s = [] {
        auto* r = new Dstu257;
        TBigPoly<257> f {}, b {};
        // The field polynomial x^257 + x^12 + 1, lowest bits in word 0, which becomes 0x1001. Bit
        // 257 falls in word 257 / 32 = 8 at position 257 % 32 = 1, so word 8 becomes 2.
        f.words[0] = 1u | (1u << 12);
        f.words[257 / 32] |= 1u << (257 % 32);
        BIGNUM* bb = hexBn("01CEF494720115657E18F938D7A7942394FF9425C1458C57861F9EEA6ADBE3BE10");
        BIGNUM* nb = hexBn("00800000000000000000000000000000006759213AF182E987D3E17714907D470D");
        BIGNUM* gx = hexBn("002A29EF207D0E9B6C55CD260B306C7E007AC491CA1B10C62334A9E8DCD8D20FB7");
        BIGNUM* gy = hexBn("010686D41FF744D4449FCCF6D8EEA03102E6812C93A9D60B978B702CF156D814EF");
        toWords(bb, &b);
        toWords(nb, &r->n);
        toWords(gx, &r->G.X);
        toWords(gy, &r->G.Y);
        (void)createF2mField<257>(F2M_KIND_DSTU4145, f.words, r->field);
        (void)createFpField<257, TBarrettReducer<257, TBigNum<257>>>(r->n.words, r->order);
        r->curve.reset(newF2mCurve<257>(F2mCurveRule::Dstu4145, false, 0, &b, r->field.get(), r->order.get()));
        // The same polynomial again for OpenSSL, set bit by bit. BN_new starts at zero and a is
        // not changed, so the curve equation has a = 0.
        BIGNUM *poly = BN_new(), *a = BN_new(), *h = BN_new();
        BN_set_bit(poly, 257);
        BN_set_bit(poly, 12);
        BN_set_bit(poly, 0);
        BN_set_word(h, 4);
        r->group = EC_GROUP_new_curve_GF2m(poly, a, bb, r->ctx);
        EC_POINT* g = EC_POINT_new(r->group);
        EC_POINT_set_affine_coordinates(r->group, g, gx, gy, r->ctx);
        // The group takes copies of the point, the order and the cofactor 4, so g, nb and h can be
        // freed below.
        EC_GROUP_set_generator(r->group, g, nb, h);
        EC_POINT_free(g);
        for (BIGNUM* x : {bb, nb, gx, gy, poly, a, h})
            BN_free(x);
        r->finish();
        return r;
    }();
    return *s;
}

P256& p256()
{
    // Never freed: benchmarks share it for the whole run.
    static P256* s = [] {
        auto* r = new P256;
        r->group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
        BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
        // The parameters are read from OpenSSL's named group, so both sides work on the same curve
        // without constants being typed in here.
        EC_GROUP_get_curve(r->group, p, a, b, r->ctx);
        EC_POINT_get_affine_coordinates(r->group, EC_GROUP_get0_generator(r->group), x, y, r->ctx);
        TBigNum<256> pw {}, bw {};
        toWords(p, &pw);
        toWords(b, &bw);
        // The order is borrowed from the group, so it is absent from the numbers freed below.
        toWords(EC_GROUP_get0_order(r->group), &r->n);
        toWords(x, &r->G.X);
        toWords(y, &r->G.Y);
        (void)createFpField<256, TMersenneReducer<256, 0>>(pw.words, r->field);
        (void)createFpField<256, TBarrettReducer<256, TBigNum<256>>>(r->n.words, r->order);
        // P-256 has a = -3, passed as a small integer, so the a read from OpenSSL is not converted
        // to words.
        r->curve = std::make_shared<TFpEllipticCurveEquationW<256>>(-3, bw, r->field.get(), r->order.get());
        for (BIGNUM* v : {p, a, b, x, y})
            BN_free(v);
        r->finish();
        return r;
    }();
    return *s;
}

template <class S>
void mulBase(benchmark::State& state, S& s, uint8_t pre, int par)
{
    // Built before the loop, so whatever the group prepares during construction stays out of the
    // multiplication time.
    auto g = s.make(pre, par);
    if (!g) {
        state.SkipWithError("group not built");
        return;
    }
    typename S::Affine r;
    for (auto _ : state) {
        g->MulBase(s.k, r);
        benchmark::DoNotOptimize(r);
    }
}

template <class S>
void opensslGenerator(benchmark::State& state, S& s)
{
    EC_POINT* r = EC_POINT_new(s.group);
    for (auto _ : state) {
        // The scalar is in the generator's position and the other point and scalar are null, so
        // this computes k*G and lets OpenSSL use any generator tables it has.
        EC_POINT_mul(s.group, r, s.osslK, nullptr, nullptr, s.ctx);
        benchmark::DoNotOptimize(r);
    }
    EC_POINT_free(r);
}

template <class S>
void tableBuild(benchmark::State& state, S& s, int par)
{
    for (auto _ : state) {
        // The group is destroyed at the end of each iteration, so the time covers teardown as well
        // as construction.
        auto g = s.make(1, par);
        if (!g) {
            state.SkipWithError("group not built");
            return;
        }
        benchmark::DoNotOptimize(g.get());
    }
}

// The last two arguments are pre and par: 0, 0 for the plain curve, 1, 0 for the serial comb and
// 1, 4 for the threaded one.
void BM_GroupMulBase_Dstu257_Curve(benchmark::State& st) { mulBase(st, dstu257(), 0, 0); }
void BM_GroupMulBase_Dstu257_Comb(benchmark::State& st) { mulBase(st, dstu257(), 1, 0); }
void BM_GroupMulBase_Dstu257_CombThreads(benchmark::State& st) { mulBase(st, dstu257(), 1, 4); }
void BM_GroupMulBase_Dstu257_OpenSSL(benchmark::State& st) { opensslGenerator(st, dstu257()); }
void BM_GroupMulBase_P256_Curve(benchmark::State& st) { mulBase(st, p256(), 0, 0); }
void BM_GroupMulBase_P256_Comb(benchmark::State& st) { mulBase(st, p256(), 1, 0); }
void BM_GroupMulBase_P256_CombThreads(benchmark::State& st) { mulBase(st, p256(), 1, 4); }
void BM_GroupMulBase_P256_OpenSSL(benchmark::State& st) { opensslGenerator(st, p256()); }
void BM_GroupCombTable_Dstu257(benchmark::State& st) { tableBuild(st, dstu257(), 0); }
void BM_GroupCombTable_Dstu257_Threads(benchmark::State& st) { tableBuild(st, dstu257(), 4); }
void BM_GroupCombTable_P256(benchmark::State& st) { tableBuild(st, p256(), 0); }

BENCHMARK(BM_GroupMulBase_Dstu257_Curve)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupMulBase_Dstu257_Comb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupMulBase_Dstu257_CombThreads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupMulBase_Dstu257_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupMulBase_P256_Curve)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupMulBase_P256_Comb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupMulBase_P256_CombThreads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupMulBase_P256_OpenSSL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupCombTable_Dstu257)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupCombTable_Dstu257_Threads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupCombTable_P256)->Unit(benchmark::kMillisecond);

} // namespace
