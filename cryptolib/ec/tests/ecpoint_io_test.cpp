// Public points in and out: the four export formats and the checks of a point from outside.
#include "ec/ecpoint_io.h"

#include "ec2m_test_support.h"

namespace {

using namespace ec2mtest;

template <class C>
class PublicPoint : public ::testing::Test {};
// 163 (the table's lengths), 257 (a = 0, where the one-number input 1 means nothing) and a
// generic-rule B-curve.
using IoCurves = ::testing::Types<CurveCfg<163, true>, CurveCfg<257, true>, CurveCfg<233, false>>;
TYPED_TEST_SUITE(PublicPoint, IoCurves, CurveName);

template <class K>
std::vector<uint8_t> save(const K& c, const typename K::Affine& p, uint32_t format)
{
    std::vector<uint8_t> out(300);
    uint32_t len = uint32_t(out.size());
    EXPECT_EQ(savePublicPoint(p, out.data(), &len, c.serial.get(), format), SC_OK);
    out.resize(len);
    return out;
}

TYPED_TEST(PublicPoint, SaveFormatsAndLengths)
{
    using K = Curve2m<TypeParam>;
    K c;
    const uint32_t E = (TypeParam::m + 7) / 8;
    if (TypeParam::m == 163) { // 42/43/21/22
        EXPECT_EQ(E, 21u);
        EXPECT_EQ(packedPointBytes<163>(), 21u);
    }
    const std::array<uint32_t, 4> lens = {2 * E, 2 * E + 1, packedPointBytes<TypeParam::m>(), E + 1};
    for (uint32_t f = 0; f < 4; ++f) {
        uint32_t len = 0;
        uint8_t one[1];
        EXPECT_LT(savePublicPoint(c.G, nullptr, &len, c.serial.get(), f), 0);
        EXPECT_EQ(len, lens[f]);
        len = lens[f] - 1;
        EXPECT_EQ(savePublicPoint(c.G, one, &len, c.serial.get(), f), SC_BAD_LENGTH);
        EXPECT_EQ(len, lens[f]);
        EXPECT_EQ(save(c, c.G, f).size(), lens[f]);
    }
    uint32_t len = 100;
    uint8_t buf[100];
    EXPECT_EQ(savePublicPoint(c.G, buf, &len, c.serial.get(), 4), SC_BAD_FORMAT);
    len = 100;
    EXPECT_EQ(savePublicPoint(c.G, nullptr, &len, c.serial.get(), 3), SC_NULL_ARG);

    // Format 3 is the SEC 1 prefix with little-endian x; format 2 the curve's own value.
    const auto f3 = save(c, c.G, 3);
    typename K::Poly x;
    EXPECT_EQ(f3[0], c.serial->Compress(&c.G, &x, true));
    EXPECT_EQ(std::memcmp(f3.data() + 1, c.G.X.words, E), 0);
    const auto f2 = save(c, c.G, 2);
    c.serial->Compress(&c.G, &x, false);
    EXPECT_EQ(std::memcmp(f2.data(), x.words, f2.size()), 0);
}

TYPED_TEST(PublicPoint, LoadAcceptsEveryFormatWithFullValidation)
{
    using K = Curve2m<TypeParam>;
    using Affine = typename K::Affine;
    K c;
    std::mt19937_64 rng(kSeed * 23 + TypeParam::m);
    for (int i = 0; i < 3; ++i) {
        const Affine P = i == 0 ? c.G : c.randomPoint(rng);
        for (uint32_t f = 0; f < 4; ++f) {
            SCOPED_TRACE(f);
            const auto bytes = save(c, P, f);
            Affine q;
            q.form = 0;
            ASSERT_EQ(loadPublicPoint(c.serial.get(), bytes.data(), uint32_t(bytes.size()), f == 1 || f == 3, true,
                                      &q),
                      SC_OK);
            EXPECT_TRUE(q.IsEqual(P));
            EXPECT_EQ(q.GetForm(), 4);
        }
    }
}

TYPED_TEST(PublicPoint, LoadRefusesBadPoints)
{
    using K = Curve2m<TypeParam>;
    using Affine = typename K::Affine;
    K c;
    const uint32_t E = (TypeParam::m + 7) / 8;
    const unsigned m = TypeParam::m;
    auto load = [&](const std::vector<uint8_t>& b, bool prefix, bool full) {
        Affine q = c.G;
        const int rc = loadPublicPoint(c.serial.get(), b.data(), uint32_t(b.size()), prefix, full, &q);
        if (rc != SC_OK) {
            EXPECT_TRUE(q.IsZero()); // nothing half-loaded is left behind
        }
        return rc;
    };
    const auto full = save(c, c.G, 1);
    const auto plain = save(c, c.G, 0);
    const auto packed = save(c, c.G, 2);
    const auto comp = save(c, c.G, 3);

    // Lengths other than the exact ones.
    for (auto b : {full, plain, comp}) {
        auto longer = b;
        longer.push_back(0);
        EXPECT_EQ(load(longer, b.size() != plain.size(), false), SC_BAD_LENGTH);
        b.pop_back();
        EXPECT_EQ(load(b, b.size() + 1 != plain.size(), false), SC_BAD_LENGTH);
    }
    const uint8_t lone = 4;
    Affine q;
    EXPECT_EQ(loadPublicPoint(c.serial.get(), &lone, 0, true, false, &q), SC_BAD_LENGTH);

    // A coordinate with a bit at degree m or above.
    auto high = plain;
    high[m / 8] |= uint8_t(1 << (m % 8));
    EXPECT_EQ(load(high, false, false), SC_BAD_POINT);
    high = comp;
    high[1 + m / 8] |= uint8_t(1 << (m % 8));
    EXPECT_EQ(load(high, true, false), SC_BAD_POINT);
    // A one-number value that is not the encoding of its point.
    high = packed;
    high[E - 1] |= 0x80;
    EXPECT_NE(load(high, false, false), SC_OK);

    // Off the curve; infinity in every spelling.
    auto off = plain;
    off[E] ^= 1;
    EXPECT_EQ(load(off, false, false), SC_NO_ROOT);
    EXPECT_EQ(load(std::vector<uint8_t>(2 * E, 0), false, false), SC_NO_ROOT);
    auto inf = std::vector<uint8_t>(2 * E + 1, 0);
    inf[0] = 4;
    EXPECT_EQ(load(inf, true, false), SC_NO_ROOT);
    if (c.a == 0) { // the one-number value 1 restores x = 0 on these curves
        std::vector<uint8_t> one(E, 0);
        one[0] = 1;
        EXPECT_EQ(load(one, false, false), SC_NO_ROOT);
    }

    // The point of order two and G + T (order 2n) are on the curve but not of order n.
    Affine two;
    two.SetZero();
    c.field->Sqrt(c.b.words, two.Y.words);
    const Affine gt = c.osslAdd(c.G, two); // the affine addition takes T for infinity
    ASSERT_EQ(c.serial->IsOnCurveAffine(&gt), SC_OK);
    for (const Affine* p : {static_cast<const Affine*>(&two), &gt}) {
        const auto b = save(c, *p, 1);
        EXPECT_EQ(load(b, true, false), SC_OK);
        EXPECT_EQ(load(b, true, true), SC_BAD_POINT);
    }
}

} // namespace
