// Caller-described binary-curve parameters: the built-in rows pass the library's own checks
// (G on the curve, n*G = O), and malformed descriptions are refused with a status. The hostile
// cases follow the domain-parameter validation of SEC 1 v2 section 3.1.2.2.
#include "ec/ecparams_check.h"
#include "ec/ecparams_tables.h"

#include <gtest/gtest.h>

namespace {

template <unsigned m>
struct Desc {
    TBigPoly<m> f {}, b {};
    TBigNum<m> n {};
    int32_t a = 0;
    uint32_t h = 0;
    TAffineECPoint<m, TBigPoly<m>> G;

    explicit Desc(const SECCommonSystemParams& r)
    {
        EXPECT_EQ(TBigPoly<m>::FromBytes(&f, r.modulus, r.modulusLen), SC_OK);
        EXPECT_EQ(TBigPoly<m>::FromBytes(&b, r.b, r.bLen), SC_OK);
        EXPECT_EQ(TBigNum<m>::FromBytes(&n, r.n, r.nLen), SC_OK);
        EXPECT_EQ(TBigPoly<m>::FromBytes(&G.X, r.gx, r.gxLen), SC_OK);
        EXPECT_EQ(TBigPoly<m>::FromBytes(&G.Y, r.gy, r.gyLen), SC_OK);
        G.form = 4;
        a = r.a;
        h = r.cofactor;
    }
    int check() const { return CheckF2mDomainParams<m>(f, a, b, n, h, G); }
};

template <unsigned m>
void checkRow(const SECCommonSystemParams& r)
{
    SCOPED_TRACE(m);
    ASSERT_EQ(r.bits, m);
    EXPECT_EQ(Desc<m>(r).check(), SC_OK);
}

TEST(EcParamsCheck, BuiltInBinaryRowsPass)
{
    checkRow<163>(kDstu4145Rows[0]);
    checkRow<167>(kDstu4145Rows[1]);
    checkRow<173>(kDstu4145Rows[2]);
    checkRow<179>(kDstu4145Rows[3]);
    checkRow<191>(kDstu4145Rows[4]);
    checkRow<233>(kDstu4145Rows[5]);
    checkRow<257>(kDstu4145Rows[6]);
    checkRow<307>(kDstu4145Rows[7]);
    checkRow<367>(kDstu4145Rows[8]);
    checkRow<431>(kDstu4145Rows[9]);
    checkRow<163>(kFips1863BinaryRows[0]);
    checkRow<233>(kFips1863BinaryRows[1]);
    checkRow<283>(kFips1863BinaryRows[2]);
    checkRow<409>(kFips1863BinaryRows[3]);
    checkRow<571>(kFips1863BinaryRows[4]);
}

TEST(EcParamsCheck, MalformedDescriptionsRefused)
{
    using D = Desc<257>;
    struct Case {
        const char* what;
        void (*spoil)(D&);
        int want;
    };
    const Case cases[] = {
        {"n = 0", [](D& d) { d.n = {}; }, SC_BAD_KEY},
        {"n even", [](D& d) { d.n.words[0] &= ~1u; }, SC_BAD_KEY},
        {"n composite", [](D& d) { d.n.words[0] += 2; }, SC_BAD_KEY},
        {"f = 0", [](D& d) { d.f = {}; }, SC_BAD_SIZE},
        {"f of degree m + 1", [](D& d) { d.f.words[258 / 32] |= 1u << (258 % 32); }, SC_BAD_SIZE},
        {"f of degree m - 1", [](D& d) { d.f.words[257 / 32] = 0; d.f.words[256 / 32] |= 1u; }, SC_BAD_SIZE},
        {"f without constant term", [](D& d) { d.f.words[0] &= ~1u; }, SC_REJECTED},
        {"f reducible (even term count)", [](D& d) { d.f.words[0] |= 2u; }, SC_REJECTED},
        {"f reducible (odd term count)", [](D& d) { d.f.words[0] |= 6u; }, SC_REJECTED},
        {"b = 0", [](D& d) { d.b = {}; }, SC_REJECTED},
        {"a = 2", [](D& d) { d.a = 2; }, SC_REJECTED},
        {"h = 0", [](D& d) { d.h = 0; }, SC_OUT_OF_RANGE},
        {"another h", [](D& d) { d.h *= 2; }, SC_OUT_OF_RANGE},
        {"G missing", [](D& d) { d.G.SetZero(); }, SC_BAD_POINT},
        {"G off the curve", [](D& d) { d.G.Y.words[0] ^= 1; }, SC_BAD_POINT},
        {"another b (G no longer on the curve)", [](D& d) { d.b.words[0] ^= 1; }, SC_BAD_POINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D d(kDstu4145Rows[6]);
        c.spoil(d);
        EXPECT_EQ(d.check(), c.want);
    }
}

} // namespace
