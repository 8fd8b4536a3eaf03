// Parameter sets of every family and size: built from their rows and from caller-described
// common parameters (filled as the engine fills them, big-endian), recognition of a built-in
// row, refusal of malformed descriptions and of undefined shapes, base-point generation and
// the per-process comb tables.
#include "ec/params/ecparams_sets.h"

#include "support/fake_rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

class MtRng final : public testrng::FakeRngBase {
public:
    explicit MtRng(uint32_t seed) : m_gen(seed) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_gen());
        return SC_OK;
    }

private:
    std::mt19937 m_gen;
};

using Bytes = std::vector<uint8_t>;

Bytes be(const uint8_t* le, uint32_t len) { return Bytes(std::make_reverse_iterator(le + len), std::make_reverse_iterator(le)); }

struct CommonDeleter {
    void operator()(ICommonSystemParams* p) const
    {
        if (p != nullptr)
            p->Release();
    }
};
using CommonPtr = std::unique_ptr<ICommonSystemParams, CommonDeleter>;

uint32_t setWord(ICommonSystemParams* cp, uint32_t type, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return uint32_t(cp->SetSpecParam(type, b, 4, EC_CP_FMT_GF_IRR));
}

// The exponents of a trinomial or pentanomial row polynomial, highest first, 0 excluded.
std::vector<uint32_t> exponents(const uint8_t* f, uint32_t len)
{
    std::vector<uint32_t> e;
    for (uint32_t i = len * 8; i-- > 1;)
        if ((f[i / 8] >> (i % 8)) & 1)
            e.push_back(i);
    return e;
}

// A common-parameters object describing `row` the way the engine does: binary fields by
// their exponents, numbers big-endian in their shortest form, x and y apart.
CommonPtr describe(AlgId id, const SECCommonSystemParams& row, bool binary)
{
    ICommonSystemParams* raw = nullptr;
    EXPECT_EQ(createCommonSystemParams(id, int32_t(row.bits), &raw), SC_OK);
    CommonPtr cp(raw);
    if (binary) {
        const auto e = exponents(row.modulus, row.modulusLen);
        uint32_t t = EC_CP_SPEC_PARAM_BASE_MODULE_M;
        for (uint32_t v : e)
            EXPECT_EQ(setWord(cp.get(), t++, v), 0u);
        for (; t <= EC_CP_SPEC_PARAM_BASE_MODULE_K; ++t)
            EXPECT_EQ(setWord(cp.get(), t, 0), 0u);
    } else {
        const Bytes p = be(row.modulus, row.modulusLen);
        EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_BASE_MODULE, p.data(), uint32_t(p.size()), EC_CP_FMT_GF_IRR), 0);
    }
    const Bytes n = be(row.n, row.nLen), x = be(row.gx, row.gxLen), y = be(row.gy, row.gyLen), b = be(row.b, row.bLen);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_ORDER, n.data(), uint32_t(n.size()), EC_CP_FMT_GF_IRR), 0);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, x.data(), uint32_t(x.size()), EC_CP_FMT_ECP_COORD_X),
              0);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, y.data(), uint32_t(y.size()), EC_CP_FMT_ECP_COORD_Y),
              0);
    EXPECT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_COFACTOR, row.cofactor), 0u);
    EXPECT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_A, uint32_t(row.a)), 0u);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_B, b.data(), uint32_t(b.size()), EC_CP_FMT_EC_B), 0);
    return cp;
}

template <class Set>
void expectConsistent(const Set& s, uint32_t seed)
{
    auto* group = s.GetGroup();
    auto* curve = s.GetCurve();
    ASSERT_NE(group, nullptr);
    ASSERT_NE(curve, nullptr);
    const auto& G = *s.GetBasePoint();
    EXPECT_EQ(curve->IsOnCurveAffine(&G), SC_OK);
    EXPECT_TRUE(group->CheckOrder(G));
    std::mt19937 gen(seed);
    using Affine = std::remove_cvref_t<decltype(G)>;
    for (int i = 0; i < 3; ++i) {
        auto k = *s.GetOrder();
        for (unsigned w = 0; w + 1 < sizeof(k.words) / 4; ++w)
            k.words[w] = gen();
        k.words[0] |= 1;
        // Keep k below n: drop the top set word's high bits.
        for (unsigned w = sizeof(k.words) / 4; w-- > 0;)
            if (s.GetOrder()->words[w] != 0) {
                k.words[w] = s.GetOrder()->words[w] >> 1;
                for (unsigned v = w + 1; v < sizeof(k.words) / 4; ++v)
                    k.words[v] = 0;
                break;
            }
        Affine a, b;
        a.form = b.form = 4;
        ASSERT_EQ(group->MulBase(k, a), SC_OK);
        curve->Mul(&G, &k, &b);
        EXPECT_TRUE(a.IsEqual(b));
    }
}

// ---------------------------------------------------------------- from rows

template <unsigned M>
void dstuRow()
{
    std::shared_ptr<IECSystemParams<M, TBigPoly<M>>> s;
    ASSERT_EQ(TDSTU4145SystemParams<M>::Create(0, 0, false, s), SC_OK) << M;
    const auto* row = TDSTU4145SystemParams<M>::BuiltInRow();
    EXPECT_EQ(s->GetFieldBits(), int32_t(M));
    EXPECT_EQ(s->GetA(), row->a);
    EXPECT_EQ(s->GetCofactor(), row->cofactor);
    expectConsistent(*s, M);
}

TEST(ECParamsSets, DstuRows)
{
    dstuRow<163>();
    dstuRow<167>();
    dstuRow<173>();
    dstuRow<179>();
    dstuRow<191>();
    dstuRow<233>();
    dstuRow<257>();
    dstuRow<307>();
    dstuRow<367>();
    dstuRow<431>();
}

template <unsigned M>
void fipsBinaryRow()
{
    std::shared_ptr<IECSystemParams<M, TBigPoly<M>>> s;
    ASSERT_EQ(TFIPS1863F2mSystemParams<M>::Create(0, 1, false, s), SC_OK) << M;
    expectConsistent(*s, M);
}

template <unsigned N, FpFamily F>
void primeRow()
{
    std::shared_ptr<IECSystemParams<N, TBigNum<N>>> s;
    ASSERT_EQ((TFpSystemParams<N, F>::Create(0, 0, s)), SC_OK) << N;
    EXPECT_EQ(s->GetA(), -3);
    expectConsistent(*s, N);
}

template <unsigned N>
void brRow()
{
    std::shared_ptr<IECBrSystemParams<N>> s;
    ASSERT_EQ(TRFC5639FpRSystemParams<N>::Create(0, 4, s), SC_OK) << N;
    expectConsistent(*s, N);
}

template <unsigned N>
void sec2Row()
{
    std::shared_ptr<IKCSystemParams<N>> s;
    ASSERT_EQ(TSEC2FpSystemParams<N>::Create(0, 0, s), SC_OK) << N;
    EXPECT_EQ(s->GetB(), TSEC2FpSystemParams<N>::BuiltInRow()->b);
    expectConsistent(*s, N);
}

TEST(ECParamsSets, OtherFamiliesRows)
{
    fipsBinaryRow<163>();
    fipsBinaryRow<233>();
    fipsBinaryRow<283>();
    fipsBinaryRow<409>();
    fipsBinaryRow<571>();
    primeRow<192, FpFamily::Fips1863>();
    primeRow<224, FpFamily::Fips1863>();
    primeRow<256, FpFamily::Fips1863>();
    primeRow<384, FpFamily::Fips1863>();
    primeRow<521, FpFamily::Fips1863>();
    primeRow<160, FpFamily::Rfc5639T>();
    primeRow<192, FpFamily::Rfc5639T>();
    primeRow<224, FpFamily::Rfc5639T>();
    primeRow<256, FpFamily::Rfc5639T>();
    primeRow<320, FpFamily::Rfc5639T>();
    primeRow<384, FpFamily::Rfc5639T>();
    primeRow<512, FpFamily::Rfc5639T>();
    brRow<160>();
    brRow<192>();
    brRow<224>();
    brRow<256>();
    brRow<320>();
    brRow<384>();
    brRow<512>();
    sec2Row<192>();
    sec2Row<225>();
    sec2Row<256>();
}

TEST(ECParamsSets, UndefinedShapesRefused)
{
    std::shared_ptr<IECSystemParams<163, TBigPoly<163>>> s;
    for (int32_t par : {2, 3, 5, -1})
        EXPECT_EQ(TDSTU4145SystemParams<163>::Create(0, par, false, s), SC_UNSUPPORTED) << par;
    EXPECT_EQ(TDSTU4145SystemParams<163>::Create(2, 0, false, s), SC_UNSUPPORTED);
    EXPECT_FALSE(s);
}

// ---------------------------------------------------------------- from common parameters

TEST(ECParamsSets, DstuDescriptionRecognised)
{
    const auto* row = TDSTU4145SystemParams<257>::BuiltInRow();
    CommonPtr cp = describe(0x04110020, *row, true);
    cp->SetPrecompute(true);
    std::shared_ptr<IECSystemParams<257, TBigPoly<257>>> s;
    ASSERT_EQ(TDSTU4145SystemParams<257>::Create(cp.get(), false, false, s), SC_OK);
    using Affine = TAffineECPoint<257, TBigPoly<257>>;
    using Pre = TAdditiveGroupPre<257, Affine, TPrjECPoint<257, TBigPoly<257>>, IEllipticCurveEquation<257, TBigPoly<257>>,
                                  SECCommonSystemParams>;
    // The first precomputed set of a row computes its table; this one may be the first.
    std::shared_ptr<IECSystemParams<257, TBigPoly<257>>> again;
    ASSERT_EQ(TDSTU4145SystemParams<257>::Create(cp.get(), false, false, again), SC_OK);
    auto* pre = dynamic_cast<Pre*>(again->GetGroup());
    ASSERT_NE(pre, nullptr);
    ASSERT_NE(pre->GetRecord(), nullptr);
    EXPECT_EQ(pre->GetRecord()->gx, row->gx);
    expectConsistent(*again, 1);
}

} // namespace
