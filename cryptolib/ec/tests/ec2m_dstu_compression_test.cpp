// The DSTU 4145 one-number point compression: against Bouncy Castle's encoder (a committed
// fixture made by tests/oracles/Dstu4145PointEncoding.java; CI needs no Java) and by round trip.
#include "ec/ecpoint_io.h"

#include "ec2m_test_support.h"

namespace {

using namespace ec2mtest;

template <class C>
using K = Curve2m<C>;

template <class C>
class DstuCompression : public ::testing::Test {};
TYPED_TEST_SUITE(DstuCompression, DstuCurves, CurveName);

template <class P>
P fromBigEndian(const testvec::Bytes& be)
{
    P p {};
    for (size_t i = 0; i < be.size(); ++i)
        p.words[i / 4] |= uint32_t(be[be.size() - 1 - i]) << (8 * (i % 4));
    return p;
}

TYPED_TEST(DstuCompression, MatchesBouncyCastleEncoder)
{
    K<TypeParam> c;
    using Poly = typename K<TypeParam>::Poly;
    using Affine = typename K<TypeParam>::Affine;
    const auto all = testvec::load("../oracles/dstu4145_point_encoding.txt");
    const auto recs = testvec::select(all, "m", std::to_string(TypeParam::m));
    ASSERT_EQ(recs.size(), 12u);
    for (const auto& r : recs) {
        SCOPED_TRACE(r.text("id"));
        Affine P;
        P.X = fromBigEndian<Poly>(r.bytes("x"));
        P.Y = fromBigEndian<Poly>(r.bytes("y"));
        const Poly enc = fromBigEndian<Poly>(r.bytes("enc"));
        Poly out;
        for (auto* curve : {c.serial.get(), c.threaded.get()}) {
            ASSERT_EQ(curve->Compress(&P, &out, false), 0);
            EXPECT_EQ(Poly::Compare(out.words, enc.words), 0);
            Affine back;
            back.form = 0;
            ASSERT_EQ(curve->Decompress(&enc, &back, 0), SC_OK);
            EXPECT_TRUE(back.IsEqual(P));
        }
        // As a peer's key: the one-number form, fully validated.
        const uint32_t E = (TypeParam::m + 7) / 8;
        Affine q;
        ASSERT_EQ(loadPublicPoint(c.serial.get(), reinterpret_cast<const uint8_t*>(enc.words), E, false, true, &q),
                  SC_OK);
        EXPECT_TRUE(q.IsEqual(P));
    }
}

// Round trips: the lowest coefficient of x carries Tr(y/x) and comes back from Tr(x) = Tr(a).
TYPED_TEST(DstuCompression, RoundTripAndTraceBit)
{
    K<TypeParam> c;
    using Poly = typename K<TypeParam>::Poly;
    using Affine = typename K<TypeParam>::Affine;
    std::mt19937_64 rng(kSeed * 7 + TypeParam::m);
    for (int i = 0; i < 6; ++i) {
        const Affine P = i == 0 ? c.G : c.randomPoint(rng);
        Poly u, out;
        c.field->Inverse(P.X.words, u.words);
        c.field->Mul(u.words, P.Y.words, u.words);
        for (auto* curve : {c.serial.get(), c.threaded.get()}) {
            ASSERT_EQ(curve->Compress(&P, &out, false), 0);
            EXPECT_EQ(out.words[0] & 1, c.field->Trace(u.words) ? 1u : 0u);
            Affine R;
            R.form = 0;
            ASSERT_EQ(curve->Decompress(&out, &R, 0), SC_OK);
            EXPECT_TRUE(R.IsEqual(P));
            EXPECT_EQ(R.GetForm(), 4);
            // With the separate bit the DSTU classes use the generic form.
            Poly g1, g2;
            EXPECT_EQ(curve->Compress(&P, &g1, true), c.generic->Compress(&P, &g2, true));
            EXPECT_EQ(Poly::Compare(g1.words, g2.words), 0);
        }
    }
    // Input 1: on a = 0 curves x would come back as 0 -- no point, never infinity.
    Poly one {};
    one.words[0] = 1;
    Affine R = c.G;
    const int rc = c.serial->Decompress(&one, &R, 0);
    if (c.a == 0) {
        EXPECT_EQ(rc, SC_NO_ROOT);
    } else if (rc == SC_OK) {
        EXPECT_EQ(c.serial->IsOnCurveAffine(&R), SC_OK);
        EXPECT_EQ(R.X.words[0], 1u);
    }
    EXPECT_FALSE(rc == SC_OK && R.IsZero());
}

} // namespace
