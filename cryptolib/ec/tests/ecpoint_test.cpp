// Point objects: word counts, byte forms and the length protocol, for binary and prime
// coordinate types (the sizes where the split threshold and the lengths are irregular).
#include "ec/ecpoint.h"

#include "bigint/tbignum.h"
#include "field/gf2m_poly.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct Sizes {
    unsigned E, save, maxIn, split, V, S;
};

template <class P>
struct Case;
#define POINT_CASE(n, num, e, save, maxIn, split, v, s)                                                              \
    template <>                                                                                                    \
    struct Case<TAffineECPoint<n, num<n>>> {                                                                       \
        static constexpr Sizes sizes {e, save, maxIn, split, v, s};                                                \
    }
// Rows of the published size table: N, E, 2E, ceil(2N/8), split, V, S.
POINT_CASE(163, TBigPoly, 21, 42, 41, 40, 6, 7);
POINT_CASE(167, TBigPoly, 21, 42, 42, 41, 6, 7);
POINT_CASE(173, TBigPoly, 22, 44, 44, 43, 6, 7);
POINT_CASE(283, TBigPoly, 36, 72, 71, 70, 10, 11);
POINT_CASE(431, TBigPoly, 54, 108, 108, 107, 14, 15);
POINT_CASE(571, TBigPoly, 72, 144, 143, 142, 18, 19);
POINT_CASE(160, TBigNum, 20, 40, 40, 40, 6, 6);
POINT_CASE(225, TBigNum, 29, 58, 57, 56, 9, 9);
POINT_CASE(521, TBigNum, 66, 132, 131, 130, 18, 18);

std::vector<uint8_t> pattern(size_t n, uint8_t start)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(start + 7 * i + 1);
    return v;
}

template <class P>
class PointTest : public ::testing::Test {
protected:
    static constexpr Sizes sz = Case<P>::sizes;

    // A full point with distinct, nonzero low E bytes in X and Y.
    static P makePoint(uint8_t seed)
    {
        P p;
        auto x = pattern(sz.E, seed);
        auto y = pattern(sz.E, uint8_t(seed + 100));
        EXPECT_EQ(p.SetCoordinates(x.data(), sz.E, y.data(), sz.E), SC_OK);
        return p;
    }
    static std::vector<uint8_t> saved(const P& p, bool prefix)
    {
        std::vector<uint8_t> out(2 * sz.E + 1);
        uint32_t len = uint32_t(out.size());
        EXPECT_EQ(p.Save(out.data(), &len, prefix), SC_OK);
        out.resize(len);
        return out;
    }
};

using PointTypes = ::testing::Types<TAffineECPoint<163, TBigPoly<163>>, TAffineECPoint<167, TBigPoly<167>>,
                                    TAffineECPoint<173, TBigPoly<173>>, TAffineECPoint<283, TBigPoly<283>>,
                                    TAffineECPoint<431, TBigPoly<431>>, TAffineECPoint<571, TBigPoly<571>>,
                                    TAffineECPoint<160, TBigNum<160>>, TAffineECPoint<225, TBigNum<225>>,
                                    TAffineECPoint<521, TBigNum<521>>>;
TYPED_TEST_SUITE(PointTest, PointTypes);

TYPED_TEST(PointTest, SizesFollowThePublishedTable)
{
    constexpr Sizes sz = TestFixture::sz;
    EXPECT_EQ(TypeParam::kCoordBytes, sz.E);
    EXPECT_EQ(TypeParam::kMaxInputBytes, sz.maxIn);
    EXPECT_EQ(TypeParam::kSplitBytes, sz.split);
    EXPECT_EQ(TypeParam::V, sz.V);
    EXPECT_EQ(TypeParam::S, sz.S);
    TypeParam p;
    EXPECT_EQ(p.GetForm(), 4);
    uint32_t len = 0;
    EXPECT_EQ(p.Save(nullptr, &len, false), SC_BAD_LENGTH);
    EXPECT_EQ(len, sz.save);
    EXPECT_EQ(p.Save(nullptr, &len, true), SC_BAD_LENGTH); // a null buffer is a size query
    EXPECT_EQ(len, sz.save + 1);
}

TYPED_TEST(PointTest, SaveAndLoadRoundTrip)
{
    constexpr Sizes sz = TestFixture::sz;
    const TypeParam p = TestFixture::makePoint(3);

    const auto plain = TestFixture::saved(p, false);
    ASSERT_EQ(plain.size(), sz.save);
    auto expect = pattern(sz.E, 3);
    const auto ypart = pattern(sz.E, 103);
    expect.insert(expect.end(), ypart.begin(), ypart.end());
    EXPECT_EQ(plain, expect); // little-endian X then Y
    const auto prefixed = TestFixture::saved(p, true);
    ASSERT_EQ(prefixed.size(), sz.save + 1);
    EXPECT_EQ(prefixed[0], 0x04);

    TypeParam q;
    q.form = 0;
    ASSERT_EQ(q.Load(prefixed.data(), uint32_t(prefixed.size()), true), SC_OK);
    EXPECT_TRUE(q.IsEqual(p));
    EXPECT_EQ(q.GetForm(), 4);
    TypeParam r;
    ASSERT_EQ(r.Load(plain.data(), uint32_t(plain.size()), false), SC_OK);
    EXPECT_TRUE(r.IsEqual(p));

    // A short buffer: needed length back, nothing written.
    std::vector<uint8_t> out(sz.save, 0xEE);
    uint32_t len = sz.save;
    EXPECT_EQ(p.Save(out.data(), &len, true), SC_BAD_LENGTH);
    EXPECT_EQ(len, sz.save + 1);
    EXPECT_EQ(out, std::vector<uint8_t>(sz.save, 0xEE));

    // The zero point saves as zero bytes.
    TypeParam z = p;
    z.SetZero();
    EXPECT_TRUE(z.IsZero());
    EXPECT_EQ(TestFixture::saved(z, false), std::vector<uint8_t>(sz.save, 0));
}

TYPED_TEST(PointTest, GetCoordinatesLengthProtocol)
{
    constexpr Sizes sz = TestFixture::sz;
    const TypeParam p = TestFixture::makePoint(9);
    std::vector<uint8_t> x(sz.E, 0xEE), y(sz.E, 0xEE);
    uint32_t xl = sz.E, yl = sz.E - 1;
    EXPECT_EQ(p.GetCoordinates(x.data(), &xl, y.data(), &yl), SC_BAD_LENGTH);
    EXPECT_EQ(xl, sz.E);
    EXPECT_EQ(yl, sz.E);
    EXPECT_EQ(x, std::vector<uint8_t>(sz.E, 0xEE));

    xl = yl = 100;
    EXPECT_EQ(p.GetCoordinates(nullptr, &xl, y.data(), &yl), SC_NULL_ARG);
    EXPECT_EQ(xl, sz.E);
    EXPECT_EQ(yl, 100u); // untouched
    EXPECT_EQ(p.GetCoordinates(x.data(), &xl, nullptr, &yl), SC_NULL_ARG);
    EXPECT_EQ(x, pattern(sz.E, 9)); // x was written
    EXPECT_EQ(yl, sz.E);
    EXPECT_EQ(p.GetCoordinates(x.data(), &xl, y.data(), &yl), SC_OK);
    EXPECT_EQ(y, pattern(sz.E, 109));
}

TYPED_TEST(PointTest, LoadPrefixedForms)
{
    constexpr Sizes sz = TestFixture::sz;
    const TypeParam orig = TestFixture::makePoint(5);

    // 0x02 || x: compressed, Y cleared.
    auto c = pattern(sz.E + 2, 40);
    c[0] = 0x02;
    TypeParam p = orig;
    ASSERT_EQ(p.Load(c.data(), sz.E + 1, true), SC_OK);
    EXPECT_EQ(p.GetForm(), 2);
    std::vector<uint8_t> x(sz.E), y(sz.E);
    uint32_t xl = sz.E, yl = sz.E;
    ASSERT_EQ(p.GetCoordinates(x.data(), &xl, y.data(), &yl), SC_OK);
    EXPECT_EQ(x, std::vector<uint8_t>(c.begin() + 1, c.begin() + 1 + sz.E));
    EXPECT_EQ(y, std::vector<uint8_t>(sz.E, 0));

    // One byte too many: refused, point unchanged.
    c[0] = 0x03;
    p = orig;
    EXPECT_EQ(p.Load(c.data(), sz.E + 2, true), SC_BAD_LENGTH);
    EXPECT_TRUE(p.IsEqual(orig));
    EXPECT_EQ(p.GetForm(), 4);
    auto f = pattern(2 * sz.E + 2, 1);
    f[0] = 0x04;
    EXPECT_EQ(p.Load(f.data(), 2 * sz.E + 2, true), SC_BAD_LENGTH);
    EXPECT_TRUE(p.IsEqual(orig));

    // 0x04 with 2E - 1 bytes: halves of E - 1 bytes, the odd last byte ignored.
    ASSERT_EQ(p.Load(f.data(), 2 * sz.E, true), SC_OK);
    EXPECT_EQ(p.GetForm(), 4);
    ASSERT_EQ(p.GetCoordinates(x.data(), &xl, y.data(), &yl), SC_OK);
    std::vector<uint8_t> ex(f.begin() + 1, f.begin() + sz.E);
    ex.push_back(0);
    std::vector<uint8_t> ey(f.begin() + sz.E, f.begin() + 2 * sz.E - 1);
    ey.push_back(0);
    EXPECT_EQ(x, ex);
    EXPECT_EQ(y, ey);

    // A lone 0x04: x = y = 0, form 0.
    p = orig;
    const uint8_t lone = 0x04;
    EXPECT_EQ(p.Load(&lone, 1, true), SC_OK);
    EXPECT_TRUE(p.IsZero());
    EXPECT_EQ(p.GetForm(), 0);

    // An unknown first byte is data.
    auto u = TestFixture::saved(orig, false);
    u[0] = 0x05;
    TypeParam a, b;
    ASSERT_EQ(a.Load(u.data(), uint32_t(u.size()), true), SC_OK);
    ASSERT_EQ(b.Load(u.data(), uint32_t(u.size()), false), SC_OK);
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_EQ(a.GetForm(), 4);
    // With the prefix flag clear, a leading 0x02 is data as well.
    u[0] = 0x02;
    ASSERT_EQ(a.Load(u.data(), uint32_t(u.size()), false), SC_OK);
    EXPECT_EQ(a.GetForm(), 4);

    // No input: refused before anything is read.
    p = orig;
    EXPECT_EQ(p.Load(nullptr, 10, false), SC_NULL_ARG);
    EXPECT_EQ(p.Load(c.data(), 0, true), SC_BAD_LENGTH);
    EXPECT_TRUE(p.IsEqual(orig));
}

TYPED_TEST(PointTest, UnprefixedSplitThreshold)
{
    constexpr Sizes sz = TestFixture::sz;
    const auto d = pattern(2 * sz.maxIn + 2, 11);
    TypeParam p;
    ASSERT_EQ(p.Load(d.data(), sz.split - 1, false), SC_OK);
    EXPECT_EQ(p.GetForm(), 0); // x alone
    uint8_t raw[2 * sizeof(typename TypeParam::Coord)];
    std::memcpy(raw, p.X.words, sz.split - 1);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + sz.split - 1), std::vector<uint8_t>(d.begin(), d.begin() + sz.split - 1));

    ASSERT_EQ(p.Load(d.data(), sz.split, false), SC_OK);
    EXPECT_EQ(p.GetForm(), 4);
    const uint32_t h = sz.split / 2;
    EXPECT_EQ(std::memcmp(p.X.words, d.data(), h), 0);
    EXPECT_EQ(std::memcmp(p.Y.words, d.data() + h, h), 0);

    // Halves above the input limit fail in SetCoordinates, which sets form 4.
    p.form = 0;
    EXPECT_EQ(p.Load(d.data(), 2 * sz.maxIn + 2, false), SC_BAD_LENGTH);
    EXPECT_EQ(p.GetForm(), 4);
}

TYPED_TEST(PointTest, SetCoordinatesLimitsAndNulls)
{
    constexpr Sizes sz = TestFixture::sz;
    const TypeParam orig = TestFixture::makePoint(21);
    const auto big = pattern(sz.maxIn + 1, 77);

    TypeParam p = orig;
    p.form = 0;
    EXPECT_EQ(p.SetCoordinates(big.data(), sz.maxIn + 1, big.data(), 1), SC_BAD_LENGTH);
    EXPECT_EQ(p.GetForm(), 4);
    EXPECT_TRUE(p.IsEqual(orig));

    // x of length 0 clears X; y length 0 clears Y and gives form 0 even with y given.
    EXPECT_EQ(p.SetCoordinates(big.data(), 0, big.data(), 0), SC_OK);
    EXPECT_TRUE(p.IsZero());
    EXPECT_EQ(p.GetForm(), 0);

    // Null x keeps X but still sets Y; null y with a length sets form 4 and fails.
    p = orig;
    EXPECT_EQ(p.SetCoordinates(nullptr, 3, big.data(), 2), SC_NULL_ARG);
    EXPECT_EQ(std::memcmp(p.X.words, orig.X.words, sz.E), 0);
    EXPECT_EQ(p.Y.words[0], uint32_t(big[0]) | uint32_t(big[1]) << 8);
    p.form = 0;
    EXPECT_EQ(p.SetCoordinates(big.data(), 2, nullptr, 5), SC_NULL_ARG);
    EXPECT_EQ(p.GetForm(), 4);

    // Up to ceil(2N/8) bytes are kept unreduced; Save writes the low E bytes only.
    ASSERT_EQ(p.SetCoordinates(big.data(), sz.maxIn, big.data(), sz.maxIn), SC_OK);
    EXPECT_EQ(std::memcmp(p.X.words, big.data(), sz.maxIn), 0);
    const auto s = TestFixture::saved(p, false);
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + sz.E), std::vector<uint8_t>(big.begin(), big.begin() + sz.E));
}

TYPED_TEST(PointTest, EqualityAndZeroLookAtValueWords)
{
    constexpr Sizes sz = TestFixture::sz;
    const TypeParam p = TestFixture::makePoint(1);
    TypeParam q = p;
    q.form = 2;
    EXPECT_TRUE(p.IsEqual(q)); // the form byte does not count
    q.Y.words[0] ^= 1;
    EXPECT_FALSE(p.IsEqual(q));
    q = p;
    q.X.words[sz.V - 1] ^= 0x80000000u;
    EXPECT_FALSE(p.IsEqual(q));

    TypeParam z;
    z.SetZero();
    z.Y.words[sz.V - 1] = 1;
    EXPECT_FALSE(z.IsZero());
    if (sz.S > sz.V) { // the spare word of a polynomial is neither tested nor compared
        z.SetZero();
        z.Y.words[sz.S - 1] = 1;
        EXPECT_TRUE(z.IsZero());
        q = p;
        q.X.words[sz.S - 1] ^= 5;
        EXPECT_TRUE(p.IsEqual(q));
    }

    // A point of another class compares unequal instead of throwing.
    TAffineECPoint<192, TBigNum<192>> other;
    other.SetZero();
    z.SetZero();
    EXPECT_FALSE(z.IsEqual(other));

    // Clear wipes both coordinates and keeps the form.
    TypeParam c = p;
    c.form = 3;
    c.Clear();
    EXPECT_TRUE(c.IsZero());
    EXPECT_EQ(c.GetForm(), 3);
}

TYPED_TEST(PointTest, ProjectiveZeroAndConversion)
{
    using Prj = TPrjECPoint<TypeParam::kBits, typename TypeParam::Coord>;
    Prj p;
    p.SetZero();
    EXPECT_TRUE(p.IsZero());
    EXPECT_EQ(p.X.words[0], 1u);
    EXPECT_EQ(p.Y.words[0], 1u);
    p.X.words[1] = 9; // Z = 0 is infinity whatever X and Y hold
    EXPECT_TRUE(p.IsZero());

    TypeParam a;
    a.SetZero();
    Prj q(a); // (0 : 0 : 1) is not the projective infinity
    EXPECT_FALSE(q.IsZero());
    EXPECT_EQ(q.Z.words[0], 1u);
    const TypeParam b = TestFixture::makePoint(4);
    q = b;
    EXPECT_EQ(std::memcmp(q.X.words, b.X.words, 4 * TypeParam::S), 0);
    EXPECT_EQ(std::memcmp(q.Y.words, b.Y.words, 4 * TypeParam::S), 0);
    Prj r;
    r = q;
    EXPECT_EQ(std::memcmp(r.Z.words, q.Z.words, 4 * TypeParam::S), 0);
}

TEST(PointPrint, LittleEndianCommaTerminatedPairs)
{
    TAffineECPoint<163, TBigPoly<163>> p;
    std::vector<uint8_t> x(21, 0), y(21, 0);
    x[0] = 0xAB;
    y[20] = 0x0C;
    ASSERT_EQ(p.SetCoordinates(x.data(), 21, y.data(), 21), SC_OK);
    std::ostringstream os;
    p.Print(os);
    std::string ex = "AB,", ey;
    for (int i = 1; i < 21; ++i)
        ex += "00,";
    for (int i = 0; i < 20; ++i)
        ey += "00,";
    ey += "0C,";
    EXPECT_EQ(os.str(), "\n{ " + ex + " }, { " + ey + " },\n");

    TAffineECPoint<160, TBigNum<160>> z;
    z.SetZero();
    std::ostringstream zs;
    z.Print(zs);
    std::string zeros;
    for (int i = 0; i < 20; ++i)
        zeros += "00,";
    EXPECT_EQ(zs.str(), "\n{ " + zeros + " }, { " + zeros + " },\n");
}

TEST(BytesToHexText, CapacityReversalAndLineBreaks)
{
    std::vector<uint8_t> d(33);
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = uint8_t(i);
    uint32_t need = 0;
    ASSERT_TRUE(bytesToHexText(d.data(), 33, nullptr, &need, false, true, ':'));
    EXPECT_EQ(need, 33u * 3 + 2 + 1);
    std::string buf(need, 'Z');
    uint32_t cap = need - 1;
    EXPECT_FALSE(bytesToHexText(d.data(), 33, buf.data(), &cap, false, true, ':'));
    EXPECT_EQ(buf, std::string(need, 'Z'));
    cap = need;
    ASSERT_TRUE(bytesToHexText(d.data(), 33, buf.data(), &cap, false, true, ':'));
    EXPECT_EQ(cap, need);
    EXPECT_EQ(buf.substr(0, 6), "00:01:");
    EXPECT_EQ(buf.substr(45, 5), "0F:\n1");
    EXPECT_EQ(std::string(buf.c_str()).size(), need - 1);

    char small[16];
    uint32_t n = sizeof(small);
    const uint8_t two[2] = {0x01, 0xFE};
    ASSERT_TRUE(bytesToHexText(two, 2, small, &n, true, false, 0));
    EXPECT_STREQ(small, "FE01");
    EXPECT_EQ(n, 5u);
}

} // namespace
