// Binary curves against OpenSSL on the ten DSTU 4145 curves (explicit parameters) and the
// FIPS 186-3 B-curves (named groups): scalar multiplication with edge scalars, the group law
// with its special operands, compression in the generic forms, the quadratic solver and the
// x-coordinate as an integer.
#include "ec2m_test_support.h"
#include "tests/support/fake_rng.h"

#include <openssl/err.h>

#include <array>

namespace {

using namespace ec2mtest;

template <class C>
class Ec2mCurve : public ::testing::Test {
protected:
    using K = Curve2m<C>;
    using Poly = typename K::Poly;
    using Num = typename K::Num;
    using Affine = typename K::Affine;
    using Prj = typename K::Prj;

    static void SetUpTestSuite() { s_curve = new K(); }
    static void TearDownTestSuite()
    {
        delete s_curve;
        s_curve = nullptr;
    }
    static K& c() { return *s_curve; }

    // (lambda X : lambda^2 Y : lambda) for an affine point, infinity as (1 : 1 : 0).
    static Prj rescaled(const Affine& p, const Poly& lambda)
    {
        Prj r;
        if (p.IsZero()) {
            r.SetZero();
            return r;
        }
        auto* f = c().field.get();
        Poly l2;
        f->Sqr(lambda.words, l2.words);
        f->Mul(p.X.words, lambda.words, r.X.words);
        f->Mul(p.Y.words, l2.words, r.Y.words);
        r.Z = lambda;
        return r;
    }
    static Affine affine(const Prj& p)
    {
        Affine r;
        c().serial->ToAffine(&p, &r);
        return r;
    }
    static Affine neg(const Affine& p)
    {
        Affine r = p;
        c().serial->NegAffine(&r);
        return r;
    }
    static Poly nonzeroElement(std::mt19937_64& rng)
    {
        Poly l;
        do
            l = c().randomElement(rng);
        while (l.words[0] == 0 && l.words[1] == 0);
        return l;
    }

    static inline K* s_curve = nullptr;
};
TYPED_TEST_SUITE(Ec2mCurve, AllCurves, CurveName);

TYPED_TEST(Ec2mCurve, MembershipTests)
{
    auto& c = TestFixture::c();
    using Affine = typename TestFixture::Affine;
    using Prj = typename TestFixture::Prj;
    std::mt19937_64 rng(kSeed);
    auto* E = c.serial.get();

    for (auto* curve : {c.serial.get(), c.threaded.get(), c.generic.get()}) {
        EXPECT_EQ(curve->GetField(), c.field.get());
        EXPECT_EQ(curve->GetOrderField(), c.order.get());
    }
    // The DSTU 4145 rules exist only at their ten sizes.
    std::unique_ptr<typename TestFixture::K::Iface> none(newF2mCurve<TypeParam::m>(
        F2mCurveRule::Dstu4145, false, c.a, &c.b, c.field.get(), c.order.get()));
    EXPECT_EQ(none != nullptr, f2mDstuSize(TypeParam::m));
    EXPECT_EQ(newF2mCurve<TypeParam::m>(F2mCurveRule::Generic, false, c.a, nullptr, c.field.get(), c.order.get()),
              nullptr);

    EXPECT_EQ(E->IsOnCurveAffine(&c.G), SC_OK);
    const Affine nG = TestFixture::neg(c.G);
    EXPECT_EQ(E->IsOnCurveAffine(&nG), SC_OK);
    Affine bad = c.G;
    bad.Y.words[0] ^= 1;
    EXPECT_EQ(E->IsOnCurveAffine(&bad), SC_NO_ROOT);
    Affine inf;
    inf.SetZero();
    EXPECT_EQ(E->IsOnCurveAffine(&inf), SC_NO_ROOT); // a validated point is never infinity
    Affine two; // the point of order two, (0, sqrt b)
    two.SetZero();
    c.field->Sqrt(c.b.words, two.Y.words);
    EXPECT_EQ(E->IsOnCurveAffine(&two), SC_OK);

    const auto l = TestFixture::nonzeroElement(rng);
    const Prj p = TestFixture::rescaled(c.G, l), q = TestFixture::rescaled(bad, l);
    EXPECT_EQ(E->IsOnCurveProjective(&p), SC_OK);
    EXPECT_EQ(E->IsOnCurveProjective(&q), SC_NO_ROOT);
    Prj z;
    z.SetZero();
    z.X.words[0] = 0;
    z.Y.words[0] = 7;
    EXPECT_EQ(E->IsOnCurveProjective(&z), SC_OK); // any Z = 0 is infinity
    // ToAffine undoes the rescaling; Z = 0 gives (0, 0) and keeps the form byte.
    EXPECT_TRUE(TestFixture::affine(p).IsEqual(c.G));
    Affine r = c.G;
    r.form = 3;
    E->ToAffine(&z, &r);
    EXPECT_TRUE(r.IsZero());
    EXPECT_EQ(r.GetForm(), 3);
    // Projective negation agrees with affine negation.
    Prj np = p;
    E->NegProjective(&np);
    EXPECT_TRUE(TestFixture::affine(np).IsEqual(nG));
}

TYPED_TEST(Ec2mCurve, MulAgreesWithOpenSsl)
{
    auto& c = TestFixture::c();
    using Num = typename TestFixture::Num;
    using Affine = typename TestFixture::Affine;
    std::mt19937_64 rng(kSeed + TypeParam::m);

    Num n1 = c.n, n2 = c.n, n3 = c.n;
    Num::SubWordInPlace(&n1, 1);
    Num::AddWordInPlace(&n2, 1);
    Num::Add(&n3, &c.n, &c.n);
    std::vector<Num> scalars = {c.word(0), c.word(1), c.word(2), c.word(3), c.word(0xFFFFFFFFull),
                                c.word(0x100000000ull), n1, c.n, n2, n3};
    for (int i = 0; i < 3; ++i)
        scalars.push_back(c.randomScalar(rng));

    const std::array<Affine, 2> points = {c.G, c.randomPoint(rng)};
    for (const Affine& P : points) {
        for (const Num& k : scalars) {
            SCOPED_TRACE(testvec::toHex(reinterpret_cast<const uint8_t*>(k.words), 4 * Num::kWords));
            const Affine want = c.osslMul(P, k);
            Affine r, g, a;
            r.form = 0;
            c.serial->Mul(&P, &k, &r);
            c.generic->Mul(&P, &k, &g);
            static_cast<TF2mEllipticCurveEquationW<TypeParam::m>*>(c.generic.get())->MulAffine(&P, &k, &a);
            EXPECT_TRUE(r.IsEqual(want));
            EXPECT_TRUE(g.IsEqual(want));
            EXPECT_TRUE(a.IsEqual(want));
            // k = 1 (a copy of P) and k = n (the affine double-and-add) copy a whole point;
            // the ladder writes only x and y and keeps the target's form byte.
            const bool whole = (k.words[0] == 1 && Num::HighestBit(&k) == 0) || Num::Compare(&k, &c.n) == 0;
            EXPECT_EQ(r.GetForm(), whole ? 4 : 0);
            // The result may be the point itself.
            Affine alias = P;
            c.serial->Mul(&alias, &k, &alias);
            EXPECT_TRUE(alias.IsEqual(want));
        }
    }
    // The ladder on the point of order two: even k give infinity, odd k the point.
    Affine two, r;
    two.SetZero();
    c.field->Sqrt(c.b.words, two.Y.words);
    for (uint64_t k : {2u, 3u, 6u, 7u}) {
        const Num kk = c.word(k);
        c.serial->Mul(&two, &kk, &r);
        if (k % 2 == 0)
            EXPECT_TRUE(r.IsZero());
        else
            EXPECT_TRUE(r.IsEqual(two));
    }
}

// The order test by traces (cofactor 2 and 4) against n*P computed by OpenSSL, over points of
// every coset of the subgroup: random points of the whole curve (about 1/h of them of order
// n), the same brought into the subgroup, the point of order two and G beside G plus it.
TYPED_TEST(Ec2mCurve, OrderTestAgreesWithOpenSsl)
{
    auto& c = TestFixture::c();
    using Affine = typename TestFixture::Affine;
    ASSERT_TRUE(c.h == 2 || c.h == 4);
    testrng::SeededRng<> seeded(kSeed + TypeParam::m);
    const auto orderN = [&](const Affine& P) { return c.osslMul(P, c.n).IsZero(); };
    Affine two;
    two.SetZero();
    c.field->Sqrt(c.b.words, two.Y.words);
    std::vector<Affine> points = {c.G, two, c.osslAdd(c.G, two)};
    for (int i = 0; i < 24; ++i) {
        Affine r;
        ASSERT_EQ(c.serial->RandomPoint(&seeded, &r), SC_OK);
        r.form = 4;
        points.push_back(r);
        Affine inSubgroup;
        c.serial->MulWord(&r, c.h, &inSubgroup);
        if (!inSubgroup.IsZero())
            points.push_back(inSubgroup);
    }
    int outside = 0;
    for (const Affine& P : points) {
        ASSERT_EQ(c.serial->IsOnCurveAffine(&P), SC_OK);
        const bool want = orderN(P);
        outside += want ? 0 : 1;
        EXPECT_EQ(c.serial->HasOrderN(&P, c.h), want);
        EXPECT_EQ(c.generic->HasOrderN(&P, c.h), want);
        // An unknown or unusual cofactor computes n*P.
        EXPECT_EQ(c.serial->HasOrderN(&P, 0), want);
        EXPECT_EQ(c.serial->HasOrderN(&P, 3), want);
    }
    EXPECT_GE(outside, 6); // the points outside the subgroup were met
}

TYPED_TEST(Ec2mCurve, MulWordAgreesWithOpenSsl)
{
    auto& c = TestFixture::c();
    using Affine = typename TestFixture::Affine;
    std::mt19937_64 rng(kSeed ^ TypeParam::m);
    const Affine P = c.randomPoint(rng);
    for (uint32_t k : {0u, 1u, 2u, 3u, 5u, 0x80000000u, 0xFFFFFFFFu, uint32_t(rng()), uint32_t(rng())}) {
        SCOPED_TRACE(k);
        Affine r;
        r.form = 0;
        c.threaded->MulWord(&P, k, &r); // shared by every class
        EXPECT_TRUE(r.IsEqual(c.osslMul(P, c.word(k))));
        EXPECT_EQ(r.GetForm(), k == 1 ? 4 : 0);
        Affine alias = P;
        c.serial->MulWord(&alias, k, &alias);
        EXPECT_TRUE(alias.IsEqual(r));
    }
}

TYPED_TEST(Ec2mCurve, GroupLawAgreesWithOpenSsl)
{
    auto& c = TestFixture::c();
    using Affine = typename TestFixture::Affine;
    using Prj = typename TestFixture::Prj;
    std::mt19937_64 rng(kSeed * 3 + TypeParam::m);
    auto* E = c.serial.get();
    const Affine P = c.randomPoint(rng), Q = c.randomPoint(rng);
    Affine inf;
    inf.SetZero();
    const Affine nP = TestFixture::neg(P);

    struct Pair {
        Affine p, q;
    };
    const std::vector<Pair> pairs = {{P, Q}, {P, P}, {P, nP}, {inf, Q}, {P, inf}, {inf, inf}};
    for (size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(i);
        const Affine& p = pairs[i].p;
        const Affine& q = pairs[i].q;
        const Affine want = c.osslAdd(p, q);

        Affine r;
        E->AddAffine(&p, &q, &r);
        EXPECT_TRUE(r.IsEqual(want));
        Affine rp = p, rq = q;
        E->AddAffine(&rp, &q, &rp);
        E->AddAffine(&p, &rq, &rq);
        EXPECT_TRUE(rp.IsEqual(want));
        EXPECT_TRUE(rq.IsEqual(want));
        // P - (-Q) = P + Q.
        const Affine nq = TestFixture::neg(q);
        E->SubAffine(&p, &nq, &r);
        EXPECT_TRUE(r.IsEqual(want));

        // Projective forms with random scale factors, results aliased to the first operand.
        const Prj pp = TestFixture::rescaled(p, TestFixture::nonzeroElement(rng));
        const Prj qq = TestFixture::rescaled(q, TestFixture::nonzeroElement(rng));
        Prj s;
        E->AddProjective(&pp, &qq, &s);
        EXPECT_TRUE(TestFixture::affine(s).IsEqual(want));
        s = pp;
        E->AddProjective(&s, &qq, &s);
        EXPECT_TRUE(TestFixture::affine(s).IsEqual(want));
        s = pp;
        E->AddMixed(&s, &q, &s);
        EXPECT_TRUE(TestFixture::affine(s).IsEqual(want));
        if (!q.IsZero()) {
            const Prj q1(q); // Z = 1: AddProjective hands over to AddProjectiveZ1
            s = pp;
            E->AddProjectiveZ1(&s, &q1, &s);
            EXPECT_TRUE(TestFixture::affine(s).IsEqual(want));
            E->AddProjective(&pp, &q1, &s);
            EXPECT_TRUE(TestFixture::affine(s).IsEqual(want));
        }
    }

    // Doubling, also in place and of the point of order two.
    const Affine P2 = c.osslAdd(P, P);
    Affine d = P;
    E->DoubleAffine(&d, &d);
    EXPECT_TRUE(d.IsEqual(P2));
    Prj dp = TestFixture::rescaled(P, TestFixture::nonzeroElement(rng));
    E->DoubleProjective(&dp, &dp);
    EXPECT_TRUE(TestFixture::affine(dp).IsEqual(P2));
    Affine two;
    two.SetZero();
    c.field->Sqrt(c.b.words, two.Y.words);
    two.form = 2;
    E->DoubleAffine(&two, &two);
    EXPECT_TRUE(two.IsZero());
    EXPECT_EQ(two.GetForm(), 2);
    Prj z;
    z.SetZero();
    E->DoubleProjective(&z, &z);
    EXPECT_TRUE(z.IsZero());
}

TYPED_TEST(Ec2mCurve, CompressionAgreesWithOpenSsl)
{
    auto& c = TestFixture::c();
    using Poly = typename TestFixture::Poly;
    using Affine = typename TestFixture::Affine;
    std::mt19937_64 rng(kSeed * 5 + TypeParam::m);
    const unsigned E = (TypeParam::m + 7) / 8;

    for (int i = 0; i < 8; ++i) {
        const Affine P = i == 0 ? c.G : c.randomPoint(rng);
        // SEC 1 compressed form from OpenSSL: prefix 2 + bit, then x big-endian.
        EcPoint op = c.toOssl(P);
        std::vector<uint8_t> oct(1 + E);
        ASSERT_EQ(EC_POINT_point2oct(c.group.get(), op.get(), POINT_CONVERSION_COMPRESSED, oct.data(), oct.size(),
                                     c.ctx.get()),
                  oct.size());
        Poly out;
        for (auto* curve : {c.serial.get(), c.threaded.get(), c.generic.get()}) {
            const int32_t form = curve->Compress(&P, &out, true);
            EXPECT_EQ(form, oct[0]);
            EXPECT_TRUE(c.generic->IsOnCurveAffine(&P) == SC_OK);
            for (unsigned j = 0; j < E; ++j)
                EXPECT_EQ(uint8_t(out.words[j / 4] >> (8 * (j % 4))), oct[E - j]);
            Affine R;
            R.form = uint8_t(form);
            ASSERT_EQ(curve->Decompress(&out, &R, form), SC_OK);
            EXPECT_TRUE(R.IsEqual(P));
            EXPECT_EQ(R.GetForm(), 4);
        }
        // Packed form x*t + bit of the generic rule, and the point's own X as input.
        ASSERT_EQ(c.generic->Compress(&P, &out, false), 0);
        Poly expect;
        Poly::ShiftLeft1(expect.words, P.X.words);
        expect.words[0] |= uint32_t(oct[0] & 1);
        EXPECT_EQ(Poly::Compare(out.words, expect.words), 0);
        Affine R;
        R.X = out;
        ASSERT_EQ(c.generic->Decompress(&R.X, &R, 0), SC_OK);
        EXPECT_TRUE(R.IsEqual(P));
        // The negative flips the bit.
        const Affine nP = TestFixture::neg(P);
        EXPECT_EQ(c.generic->Compress(&nP, &out, true), 5 - oct[0]);
    }

    // Decompressing x = 0 gives the point of order two whatever the bit.
    Affine two, R;
    two.SetZero();
    c.field->Sqrt(c.b.words, two.Y.words);
    Poly zero {}, one {};
    one.words[0] = 1;
    for (int form : {2, 3}) {
        ASSERT_EQ(c.serial->Decompress(&zero, &R, form), SC_OK);
        EXPECT_TRUE(R.IsEqual(two));
    }
    for (const Poly* in : {&zero, &one}) { // packed 0 and 1 both unpack to x = 0
        ASSERT_EQ(c.generic->Decompress(in, &R, 0), SC_OK);
        EXPECT_TRUE(R.IsEqual(two));
    }
    Poly out;
    EXPECT_EQ(c.serial->Compress(&two, &out, true), 0);
    EXPECT_EQ(out.words[0], 0u);

    // An x without a point: the form byte stays, SC_NO_ROOT.
    int found = 0;
    for (int tries = 0; tries < 64 && found < 3; ++tries) {
        Poly x = c.randomElement(rng);
        Affine probe;
        probe.form = 0;
        if (c.generic->Decompress(&x, &probe, 2) == SC_OK)
            continue;
        ++found;
        Affine Rn = c.G;
        Rn.form = 3;
        EXPECT_EQ(c.serial->Decompress(&x, &Rn, 3), SC_NO_ROOT);
        EXPECT_EQ(Rn.GetForm(), 3);
        EXPECT_TRUE(Rn.Y.words[0] == c.G.Y.words[0]); // Y untouched
    }
    EXPECT_EQ(found, 3);
}

TYPED_TEST(Ec2mCurve, QuadraticSolverAgreesWithOpenSsl)
{
    auto& c = TestFixture::c();
    using Poly = typename TestFixture::Poly;
    std::mt19937_64 rng(kSeed * 11 + TypeParam::m);
    std::vector<int> exps;
    for (unsigned e : TestFixture::K::split(testvec::byId(testvec::load(TypeParam::file()), TypeParam::id())
                                                .text("poly_exponents")))
        exps.push_back(int(e));
    exps.push_back(-1);
    TF2mQuadraticSolver<TypeParam::m> solver(c.field.get());

    Poly z, zero {}, one {};
    one.words[0] = 1;
    ASSERT_TRUE(solver.Solve(&zero, &z));
    EXPECT_EQ(Poly::Compare(z.words, zero.words), 0);
    z.words[0] = 0xABCD;
    EXPECT_FALSE(solver.Solve(&one, &z)); // Tr(1) = 1 for odd m
    EXPECT_EQ(z.words[0], 0xABCDu);

    for (int i = 0; i < 24; ++i) {
        const Poly w = c.randomElement(rng);
        Bn wb = bnFromWords(w.words, Poly::kWords), r(BN_new());
        const int ok = BN_GF2m_mod_solve_quad_arr(r.get(), wb.get(), exps.data(), c.ctx.get());
        ERR_clear_error();
        Poly got;
        ASSERT_EQ(solver.Solve(&w, &got), ok == 1);
        if (ok != 1)
            continue;
        Poly ref;
        wordsFromBn(r.get(), &ref);
        Poly other = ref;
        other.words[0] ^= 1;
        EXPECT_TRUE(Poly::Compare(got.words, ref.words) == 0 || Poly::Compare(got.words, other.words) == 0);
    }
}

TYPED_TEST(Ec2mCurve, FixedInversionEqualsFieldInversion)
{
    auto& c = TestFixture::c();
    using Poly = typename TestFixture::Poly;
    std::mt19937_64 rng(kSeed * 29 + TypeParam::m);
    const auto* curve = static_cast<const TF2mEllipticCurveEquationW<TypeParam::m>*>(c.generic.get());
    std::vector<Poly> in = {Poly {}, Poly {}};
    in[1].words[0] = 1;
    for (int i = 0; i < 6; ++i)
        in.push_back(c.randomElement(rng));
    for (const Poly& a : in) {
        Poly want, got;
        c.field->Inverse(a.words, want.words);
        curve->InvertFixed(&a, &got);
        EXPECT_EQ(Poly::Compare(got.words, want.words), 0);
    }
}

TYPED_TEST(Ec2mCurve, XModOrder)
{
    auto& c = TestFixture::c();
    using Num = typename TestFixture::Num;
    using Affine = typename TestFixture::Affine;
    std::mt19937_64 rng(kSeed * 13 + TypeParam::m);
    std::vector<Affine> pts = {c.G, c.randomPoint(rng), c.randomPoint(rng)};
    Affine atN; // x = n and x = n + 5, read as integers
    atN.SetZero();
    for (unsigned i = 0; i < Num::kWords && i < Affine::S; ++i)
        atN.X.words[i] = c.n.words[i];
    pts.push_back(atN);
    atN.X.words[0] += 5;
    pts.push_back(atN);
    for (const Affine& P : pts) {
        Num g, d;
        c.generic->XModOrder(&P, &g);
        Bn x = bnFromWords(P.X.words, Affine::V), nb = bnFromWords(c.n.words, Num::kWords), r(BN_new());
        ASSERT_EQ(BN_mod(r.get(), x.get(), nb.get(), c.ctx.get()), 1);
        Num want;
        wordsFromBn(r.get(), &want);
        EXPECT_EQ(Num::Compare(&g, &want), 0);
        if (TypeParam::dstu) { // the DSTU rule copies x unreduced
            c.serial->XModOrder(&P, &d);
            Num raw {};
            for (unsigned i = 0; i < Affine::V; ++i)
                raw.words[i] = P.X.words[i];
            EXPECT_EQ(Num::Compare(&d, &raw), 0);
        }
    }
}

} // namespace
