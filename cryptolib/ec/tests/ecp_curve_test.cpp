// Prime-curve group law, membership tests, compression and random points against
// OpenSSL's EC_POINT_add/dbl/invert, EC_POINT_is_on_curve and its SEC 1 encoding, on every
// named curve.
#include "ecp_test_support.h"

#include <deque>

using namespace ecptest;

namespace {

class EcpCurve : public ::testing::TestWithParam<NamedCurve> {};

INSTANTIATE_TEST_SUITE_P(Named, EcpCurve, ::testing::ValuesIn(allCurves()),
                         [](const auto& info) { return std::string(info.param.name); });

// Additions in every representation, for distinct points, equal points, opposite points
// and the point at infinity on either side; results written into a separate point and
// into each operand.
template <class H>
void checkGroupLaw(H& h)
{
    using Affine = typename H::Affine;
    using Prj = typename H::Prj;
    const Affine P = h.randomPoint();
    const Affine Q = h.randomPoint();
    Affine O;
    O.SetZero();
    const Affine negP = h.oNeg(P);
    const std::pair<Affine, Affine> pairs[] = {{P, Q}, {P, P}, {P, negP}, {O, Q}, {P, O}, {O, O}, {Q, h.G}};
    auto prj = [&](const Affine& a) {
        Prj r;
        if (a.IsZero())
            r.SetZero();
        else
            r = h.rescaled(a);
        return r;
    };
    for (const auto& [x, y] : pairs) {
        const Affine want = h.oAdd(x, y);
        Affine r;
        h.serial->AddAffine(&x, &y, &r);
        EXPECT_TRUE(samePoint(r, want)) << "AddAffine";
        Affine ax = x;
        h.serial->AddAffine(&ax, &y, &ax);
        EXPECT_TRUE(samePoint(ax, want)) << "AddAffine R = P";
        Affine ay = y;
        h.serial->AddAffine(&x, &ay, &ay);
        EXPECT_TRUE(samePoint(ay, want)) << "AddAffine R = Q";

        const Prj X = prj(x), Y = prj(y);
        Prj R;
        h.serial->AddProjective(&X, &Y, &R);
        EXPECT_TRUE(samePoint(h.affine(R), want)) << "AddProjective";
        Prj RX = X;
        h.serial->AddProjective(&RX, &Y, &RX);
        EXPECT_TRUE(samePoint(h.affine(RX), want)) << "AddProjective R = P";
        Prj RY = Y;
        h.serial->AddProjective(&X, &RY, &RY);
        EXPECT_TRUE(samePoint(h.affine(RY), want)) << "AddProjective R = Q";

        h.serial->AddMixed(&X, &y, &R);
        EXPECT_TRUE(samePoint(h.affine(R), want)) << "AddMixed";
        RX = X;
        h.serial->AddMixed(&RX, &y, &RX);
        EXPECT_TRUE(samePoint(h.affine(RX), want)) << "AddMixed R = P";

        if (!y.IsZero()) {
            Prj Y1;
            Y1 = y;
            h.serial->AddProjectiveZ1(&X, &Y1, &R);
            EXPECT_TRUE(samePoint(h.affine(R), want)) << "AddProjectiveZ1";
            h.serial->AddProjective(&X, &Y1, &R);
            EXPECT_TRUE(samePoint(h.affine(R), want)) << "AddProjective, Z = 1";
            h.serial->AddProjectiveZ1(&X, &Y1, &Y1);
            EXPECT_TRUE(samePoint(h.affine(Y1), want)) << "AddProjectiveZ1 R = Q";
        }

        const Affine wantSub = h.oAdd(x, h.oNeg(y));
        h.serial->SubAffine(&x, &y, &r);
        EXPECT_TRUE(samePoint(r, wantSub)) << "SubAffine";
        ay = y;
        h.serial->SubAffine(&x, &ay, &ay);
        EXPECT_TRUE(samePoint(ay, wantSub)) << "SubAffine R = Q";
    }

    for (const Affine& x : {P, Q, O}) {
        const Affine want = h.oDbl(x);
        Affine r = x;
        h.serial->DoubleAffine(&r, &r);
        EXPECT_TRUE(samePoint(r, want)) << "DoubleAffine";
        Prj R = prj(x);
        h.serial->DoubleProjective(&R, &R);
        EXPECT_TRUE(samePoint(h.affine(R), want)) << "DoubleProjective";
    }
    // Every Z = 0 point is infinity; the lifted affine infinity (0, 0, 1) doubles to it.
    Prj R;
    R = O;
    h.serial->DoubleProjective(&R, &R);
    EXPECT_TRUE(R.IsZero());
    R = h.rescaled(P);
    std::memset(R.Z.words, 0, sizeof R.Z.words);
    Affine r;
    h.serial->ToAffine(&R, &r);
    EXPECT_TRUE(r.IsZero());

    // Negation.
    r = P;
    h.serial->NegAffine(&r);
    EXPECT_TRUE(samePoint(r, negP));
    h.serial->NegAffine(&r);
    EXPECT_TRUE(samePoint(r, P));
    R = h.rescaled(P);
    h.serial->NegProjective(&R);
    EXPECT_TRUE(samePoint(h.affine(R), negP));
    r = O;
    h.serial->NegAffine(&r);
    EXPECT_TRUE(r.IsZero());
}

TEST_P(EcpCurve, GroupLawMatchesOpenSSL)
{
    withCurve(GetParam(), [&](auto& h) { checkGroupLaw(h); });
}

// W curves with a positive a, a = 0 and a negative a other than -3, over the P-256 field:
// the sign branches of the formulas against OpenSSL's explicit group.
TEST(EcpCurveW, OtherSmallCoefficients)
{
    const NamedCurve& p256 = allCurves()[2];
    ASSERT_EQ(std::string(p256.name), "P256");
    for (int32_t a : {5, 0, -7}) {
        SCOPED_TRACE(a);
        Harness<256, EcpCoef::SmallA> h(p256, &a);
        checkGroupLaw(h);
        const TBigNum<256> k = h.randomScalar();
        TAffineECPoint<256, TBigNum<256>> r;
        h.serial->Mul(&h.G, &k, &r);
        EXPECT_TRUE(samePoint(r, h.oMul(h.G, Harness<256, EcpCoef::SmallA>::toBn(k).get())));
    }
}

} // namespace
