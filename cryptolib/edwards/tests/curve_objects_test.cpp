// The curve objects beside the algorithms: the Montgomery curves' affine and x-only
// arithmetic against the RFC 7748 ladder, random points of the Edwards and Montgomery curves
// on the curve and (cofactor cleared) in the subgroup, and the DSTU 9041 point groups: comb
// and parallel comb equal to the plain ladder for edge and random scalars, on every size.
#include "edwards/dstu9041.h"
#include "edwards/rfc8032params.h"
#include "edwards/xdh.h"
#include "support/fake_rng.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

class SeededRng : public testrng::FakeRngBase {
public:
    explicit SeededRng(uint64_t seed) : m_g(seed) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_g());
        return SC_OK;
    }

private:
    std::mt19937_64 m_g;
};

template <unsigned N>
bool sameU(const TAffineMCFpPoint<N>& a, const TAffineMCFpPoint<N>& b)
{
    return a.IsZero() == b.IsZero() && (a.IsZero() || TBigNum<N>::Compare(&a.u, &b.u) == 0);
}

template <unsigned N>
void montgomeryChecks()
{
    SCOPED_TRACE(N);
    TRFC7748FpSystemParams<N> params;
    ASSERT_TRUE(params.ok());
    const TFpMontgomeryCurveEquation<N>& c = *params.GetArithmetic();
    SeededRng rng(N);
    using Aff = TAffineMCFpPoint<N>;
    for (int round = 0; round < 8; ++round) {
        Aff P, Q;
        ASSERT_EQ(c.RandomPoint(&rng, P), SC_OK);
        ASSERT_EQ(c.RandomPoint(&rng, Q), SC_OK);
        EXPECT_EQ(c.IsOnCurveAffine(P), SC_OK);
        // k*P by repeated affine additions equals the ladder for k = 1..9.
        Aff acc;
        acc.SetZero();
        for (uint32_t k = 1; k <= 9; ++k) {
            c.AddAffine(acc, P, acc);
            EXPECT_EQ(c.IsOnCurveAffine(acc), SC_OK) << k;
            Aff byLadder;
            c.MulWord(P, k, byLadder);
            EXPECT_TRUE(sameU(acc, byLadder)) << k;
        }
        // Doubling: affine, x-only and P + P agree.
        Aff d1, d2, r;
        c.DoubleAffine(P, d1);
        c.AddAffine(P, P, d2);
        EXPECT_TRUE(sameU(d1, d2));
        TPrjShortMCFpPoint<N> x { P.u, {} }, x2;
        x.Z.words[0] = 1;
        c.DoubleProjective(x, x2);
        c.ToAffine(x2, r);
        EXPECT_TRUE(sameU(d1, r));
        // (P + Q) - Q = P, P - P = neutral, associativity.
        Aff s, t, u1, u2;
        c.AddAffine(P, Q, s);
        c.SubAffine(s, Q, t);
        EXPECT_EQ(TBigNum<N>::Compare(&t.u, &P.u), 0);
        EXPECT_EQ(TBigNum<N>::Compare(&t.v, &P.v), 0);
        c.SubAffine(P, P, t);
        EXPECT_TRUE(t.IsZero());
        c.AddAffine(s, d1, u1); // (P + Q) + 2P
        c.AddAffine(Q, d1, u2);
        c.AddAffine(u2, P, u2); // (Q + 2P) + P
        EXPECT_EQ(TBigNum<N>::Compare(&u1.u, &u2.u), 0);
        EXPECT_EQ(TBigNum<N>::Compare(&u1.v, &u2.v), 0);
        // u-compression and back gives P or -P.
        TBigNum<N> cu;
        EXPECT_EQ(c.Compress(P, cu), SC_OK);
        Aff back;
        ASSERT_EQ(c.Decompress(cu, back), SC_OK);
        Aff negBack = back;
        c.NegAffine(negBack);
        EXPECT_TRUE(TBigNum<N>::Compare(&back.v, &P.v) == 0 || TBigNum<N>::Compare(&negBack.v, &P.v) == 0);
        // The cofactor cleared, the point has order n.
        Aff h, nP;
        c.MulWord(P, N == 255 ? 8 : 4, h);
        c.Mul(h, *params.GetOrder(), nP);
        EXPECT_TRUE(nP.IsZero());
        EXPECT_TRUE(params.hasOrderN(h.u));
    }
    // The base point: u = 9 / 5 decompresses, and 2*B from the affine doubling equals the
    // ladder's.
    TBigNum<N> bu {};
    bu.words[0] = params.GetBaseU();
    Aff B, twoB, ladder2;
    ASSERT_EQ(c.Decompress(bu, B), SC_OK);
    c.DoubleAffine(B, twoB);
    c.MulWord(B, 2, ladder2);
    EXPECT_TRUE(sameU(twoB, ladder2));
    // A u of the twist has no v.
    TBigNum<N> twist {};
    bool found = false;
    for (uint32_t w = 2; w < 64 && !found; ++w) {
        twist.words[0] = w;
        found = !params.onCurve(twist);
    }
    ASSERT_TRUE(found);
    Aff none;
    EXPECT_EQ(c.Decompress(twist, none), SC_NO_ROOT);
}

template <unsigned N>
void edwardsRandomPoints()
{
    SCOPED_TRACE(N);
    TRFC8032FpSystemParams<N> params;
    ASSERT_TRUE(params.ok());
    const auto& c = *params.GetArithmetic();
    SeededRng rng(N + 1);
    for (int i = 0; i < 8; ++i) {
        TRFC8032AffineEdCFpPoint<N> P;
        ASSERT_EQ(c.randomPoint(&rng, P), SC_OK);
        EXPECT_TRUE(c.onCurve(P));
        // Cleared of the cofactor: order L, and not the neutral element.
        const uint8_t h = uint8_t(params.GetCofactor());
        TRFC8032PrjEdCFpPoint<N> q, r;
        c.fromAffine(P, q);
        c.mul(q, &h, 1, r);
        TRFC8032AffineEdCFpPoint<N> a;
        c.toAffine(r, a, false);
        EXPECT_FALSE(c.isNeutralAff(a));
        EXPECT_TRUE(params.HasOrderL(a));
    }
}

// HasOrderL (the verification windows over the limb field) against the generic product
// L*P on the curve object: the neutral element, B, points of small order, B plus one of them,
// raw random points (almost all outside the subgroup) and the same cleared of the cofactor.
template <unsigned N>
void orderCheckAgreesWithTheGenericProduct()
{
    SCOPED_TRACE(N);
    TRFC8032FpSystemParams<N> params;
    ASSERT_TRUE(params.ok());
    const auto& c = *params.GetArithmetic();
    using Aff = TRFC8032AffineEdCFpPoint<N>;
    using Prj = TRFC8032PrjEdCFpPoint<N>;
    constexpr uint32_t S = TRFC8032FpSystemParams<N>::kScalarBytes;
    uint8_t l[S];
    edw::storeLE(*params.GetOrder(), l, S);
    const auto times = [&](const Aff& P, const uint8_t* k, uint32_t len) {
        Prj q, r;
        c.fromAffine(P, q);
        c.mul(q, k, len, r);
        Aff a;
        c.toAffine(r, a, false);
        return a;
    };
    const auto generic = [&](const Aff& P) { return c.isNeutralAff(times(P, l, S)); };
    const auto sum = [&](const Aff& P, const Aff& Q) {
        Prj p, q, r;
        c.fromAffine(P, p);
        c.fromAffine(Q, q);
        c.add(p, q, r);
        Aff a;
        c.toAffine(r, a, false);
        return a;
    };
    struct Case {
        Aff P;
        bool orderL;
    };
    std::vector<Case> cases;
    Aff O;
    c.neutral(O);
    cases.push_back({O, true});
    cases.push_back({params.BasePoint(), true});
    SeededRng rng(N + 2);
    const uint8_t h = uint8_t(params.GetCofactor());
    int smallOrder = 0;
    for (int i = 0; i < 24; ++i) {
        Aff R;
        ASSERT_EQ(c.randomPoint(&rng, R), SC_OK);
        const Aff T = times(R, l, S); // the small-order part of R
        const bool inSubgroup = c.isNeutralAff(T);
        cases.push_back({R, inSubgroup});
        cases.push_back({times(R, &h, 1), true});
        if (!inSubgroup) {
            ++smallOrder;
            cases.push_back({T, false});
            cases.push_back({sum(params.BasePoint(), T), false});
        }
    }
    ASSERT_GT(smallOrder, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(c.onCurve(cases[i].P)) << i;
        EXPECT_EQ(generic(cases[i].P), cases[i].orderL) << i;
        EXPECT_EQ(params.HasOrderL(cases[i].P), cases[i].orderL) << i;
    }
}

// The DSTU 9041 groups of one set: plain, Mx, Pre and PreMx give the same k*G.
template <unsigned N>
void dstuGroups(uint32_t set)
{
    SCOPED_TRACE(set);
    using Fe = TBigNum<N>;
    TDSTU9041FpSystemParams<N> plain(set, 0, 0), mx(set, 0, 4), pre(set, 1, 0), preMx(set, 1, 4), preTwo(set, 1, 1);
    for (auto* p : { &plain, &mx, &pre, &preMx, &preTwo })
        ASSERT_TRUE(p->ok());
    EXPECT_EQ(pre.GetPrecompute(), 1);
    EXPECT_FALSE((TDSTU9041FpSystemParams<N>(set, 2, 0).ok())); // precompute is a flag
    EXPECT_FALSE((TDSTU9041FpSystemParams<N>(set, 1, 3).ok())); // no such group
    std::vector<Fe> ks;
    Fe k {};
    ks.push_back(k); // 0
    k.words[0] = 1;
    ks.push_back(k);
    k.words[0] = 2;
    ks.push_back(k);
    Fe n = *plain.GetOrder();
    ks.push_back(n); // n: the neutral element
    Fe nm1 = n;
    Fe::SubWordInPlace(&nm1, 1);
    ks.push_back(nm1);
    Fe low {};
    low.words[N / 64] = 0x80000000u; // one bit
    ks.push_back(low);
    std::mt19937_64 g(set);
    for (int i = 0; i < 2; ++i) {
        Fe r {};
        for (unsigned w = 0; w < Fe::kValueWords; ++w)
            r.words[w] = uint32_t(g());
        r.words[Fe::kValueWords - 1] &= 0x3FFFFFFFu; // below 2^(N - 2) < n
        ks.push_back(r);
    }
    constexpr uint32_t L = N / 8;
    for (const Fe& kv : ks) {
        uint8_t kb[L];
        edw::storeLE(kv, kb, L);
        typename TDSTU9041Params<N>::Aff ladder, viaGroup;
        plain.Mul(plain.BasePoint(), kb, L, ladder);
        for (auto* p : { &plain, &mx, &pre, &preMx, &preTwo }) {
            p->MulBase(kb, viaGroup);
            EXPECT_EQ(Fe::Compare(&viaGroup.x, &ladder.x), 0);
            EXPECT_EQ(Fe::Compare(&viaGroup.y, &ladder.y), 0);
        }
    }
}

} // namespace

TEST(CurveObjects, MontgomeryArithmetic)
{
    montgomeryChecks<255>();
    montgomeryChecks<448>();
}

TEST(CurveObjects, EdwardsRandomPoints)
{
    edwardsRandomPoints<255>();
    edwardsRandomPoints<448>();
}

TEST(CurveObjects, EdwardsOrderCheckAgreesWithTheGenericProduct)
{
    orderCheckAgreesWithTheGenericProduct<255>();
    orderCheckAgreesWithTheGenericProduct<448>();
}

TEST(CurveObjects, Dstu9041GroupsAgreeWithTheLadder)
{
    dstuGroups<256>(0);
    dstuGroups<384>(6);
    dstuGroups<512>(12);
    dstuGroups<768>(19);
}
