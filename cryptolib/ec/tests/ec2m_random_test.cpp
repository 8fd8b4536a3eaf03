// Random curve points: both rules, the generator's failures and the bound on attempts.
#include "ec2m_test_support.h"

#include "rng/simple_rng.h"
#include "tests/support/fake_rng.h"

namespace {

using namespace ec2mtest;

// Replays a fixed byte string on every request; counts the requests.
class RepeatRng : public testrng::FakeRngBase {
public:
    explicit RepeatRng(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        ++requests;
        for (uint32_t i = 0; i < len; ++i)
            out[i] = m_bytes[i % m_bytes.size()];
        return SC_OK;
    }
    uint32_t requests = 0;

private:
    std::vector<uint8_t> m_bytes;
};

class BrokenRng : public testrng::FakeRngBase {
public:
    int Generate(uint8_t*, uint32_t) override { return SC_BAD_SEQUENCE; }
};

template <class C>
class Ec2mRandom : public ::testing::Test {};
using RandomCurves = ::testing::Types<CurveCfg<163, true>, CurveCfg<173, true>, CurveCfg<233, false>,
                                      CurveCfg<431, true>>;
TYPED_TEST_SUITE(Ec2mRandom, RandomCurves, CurveName);

TYPED_TEST(Ec2mRandom, PointsLieOnTheCurveAndFollowTheRule)
{
    using K = Curve2m<TypeParam>;
    using Affine = typename K::Affine;
    using Poly = typename K::Poly;
    K c;
    const uint32_t E = (TypeParam::m + 7) / 8;

    // A seeded generator: every point lies on the curve, the form byte stays.
    CTestRand seeded(0);
    std::mt19937_64 rng(kSeed + TypeParam::m);
    std::vector<uint8_t> seed(64 * E);
    for (auto& b : seed)
        b = uint8_t(rng());
    ASSERT_EQ(seeded.Init(seed.data(), uint32_t(seed.size())), SC_OK);
    for (int i = 0; i < 8; ++i) {
        Affine r;
        r.form = 2;
        ASSERT_EQ(c.serial->RandomPoint(&seeded, &r), SC_OK);
        EXPECT_EQ(c.serial->IsOnCurveAffine(&r), SC_OK);
        EXPECT_EQ(r.GetForm(), 2);
    }

    // x of the base point: the DSTU rule takes the solver's root, the generic rule that
    // root or its negative by one more byte.
    std::vector<uint8_t> gx(reinterpret_cast<const uint8_t*>(c.G.X.words),
                            reinterpret_cast<const uint8_t*>(c.G.X.words) + E);
    Affine fixed, bit0, bit1;
    auto withBit = [&](uint8_t b) {
        auto v = gx;
        v.push_back(b);
        return v;
    };
    CTestRand r0(0), r1(0), rd(0);
    ASSERT_EQ(r0.Init(withBit(0).data(), E + 1), SC_OK);
    ASSERT_EQ(r1.Init(withBit(1).data(), E + 1), SC_OK);
    ASSERT_EQ(rd.Init(gx.data(), E), SC_OK);
    ASSERT_EQ(c.generic->RandomPoint(&r0, &bit0), SC_OK);
    ASSERT_EQ(c.generic->RandomPoint(&r1, &bit1), SC_OK);
    if (TypeParam::dstu) {
        ASSERT_EQ(c.serial->RandomPoint(&rd, &fixed), SC_OK);
        EXPECT_TRUE(fixed.IsEqual(bit0));
        Affine same;
        ASSERT_EQ(rd.Init(gx.data(), E), SC_OK);
        ASSERT_EQ(c.threaded->RandomPoint(&rd, &same), SC_OK);
        EXPECT_TRUE(same.IsEqual(fixed));
    }
    Affine neg = bit0;
    c.serial->NegAffine(&neg);
    EXPECT_TRUE(bit1.IsEqual(neg));
    EXPECT_TRUE(bit0.IsEqual(c.G) || neg.IsEqual(c.G));

    // x = 0 gives the point of order two.
    RepeatRng zeros({0});
    Affine two;
    ASSERT_EQ(c.serial->RandomPoint(&zeros, &two), SC_OK);
    Poly sb;
    c.field->Sqrt(c.b.words, sb.words);
    EXPECT_EQ(Poly::Compare(two.Y.words, sb.words), 0);
    EXPECT_EQ(Poly::Degree(two.X.words), -1);
}

TYPED_TEST(Ec2mRandom, FailuresAreReported)
{
    using K = Curve2m<TypeParam>;
    using Affine = typename K::Affine;
    using Poly = typename K::Poly;
    K c;

    // A failing generator stops at once with its status and leaves (0, 0).
    BrokenRng broken;
    Affine r = c.G;
    EXPECT_EQ(c.serial->RandomPoint(&broken, &r), SC_BAD_SEQUENCE);
    EXPECT_TRUE(r.IsZero());

    // A generator stuck on an x without a point: a bounded number of attempts.
    std::mt19937_64 rng(kSeed * 19 + TypeParam::m);
    Poly x;
    Affine probe;
    do
        x = c.randomElement(rng);
    while (c.generic->Decompress(&x, &probe, 2) == SC_OK);
    const uint32_t E = (TypeParam::m + 7) / 8;
    RepeatRng stuck(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(x.words),
                                         reinterpret_cast<const uint8_t*>(x.words) + E));
    r = c.G;
    EXPECT_EQ(c.threaded->RandomPoint(&stuck, &r), SC_REJECTED);
    EXPECT_TRUE(r.IsZero());
    EXPECT_EQ(stuck.requests, 256u);
}

} // namespace
