// Prime-curve membership tests, compression (SEC 1 form byte beside x, and the packed
// value 2x + (y mod 2)), decompression, x mod n and random points, against OpenSSL's
// EC_POINT_is_on_curve, EC_POINT_point2oct and EC_POINT_set_compressed_coordinates.
#include "ecp_test_support.h"

#include <algorithm>

using namespace ecptest;

namespace {

class EcpEncoding : public ::testing::TestWithParam<NamedCurve> {};

INSTANTIATE_TEST_SUITE_P(Named, EcpEncoding, ::testing::ValuesIn(allCurves()),
                         [](const auto& info) { return std::string(info.param.name); });

// Generator stand-in: uniform bytes, or one fixed byte string again and again, or a failure.
class TestRng final : public testrng::FakeRngBase {
public:
    explicit TestRng(uint64_t seed) : m_mt(seed) {}
    TestRng(std::vector<uint8_t> fixed, int status) : m_fixed(std::move(fixed)), m_status(status) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        if (m_status != SC_OK)
            return m_status;
        for (uint32_t i = 0; i < len; ++i)
            out[i] = m_fixed.empty() ? uint8_t(m_mt()) : (i < m_fixed.size() ? m_fixed[i] : 0);
        return SC_OK;
    }

private:
    std::mt19937_64 m_mt;
    std::vector<uint8_t> m_fixed;
    int m_status = SC_OK;
};

TEST_P(EcpEncoding, MembershipTests)
{
    withCurve(GetParam(), [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        using Affine = typename H::Affine;
        using Prj = typename H::Prj;
        const Affine P = h.randomPoint();
        EXPECT_EQ(h.serial->IsOnCurveAffine(&P), SC_OK);
        const Affine negP = h.oNeg(P);
        EXPECT_EQ(h.serial->IsOnCurveAffine(&negP), SC_OK);
        Affine O;
        O.SetZero();
        EXPECT_EQ(h.serial->IsOnCurveAffine(&O), SC_NO_ROOT);

        // y + 1 is off the curve; y + p is the same residue, but not a reduced coordinate.
        Affine bad = P;
        Bn y = H::toBn(P.Y);
        BN_add_word(y.get(), 1);
        BN_mod(y.get(), y.get(), h.p.get(), h.ctx.get());
        bad.Y = H::fromBn(y.get());
        EXPECT_EQ(h.serial->IsOnCurveAffine(&bad), SC_NO_ROOT);
        Bn yp(BN_new());
        BN_add(yp.get(), H::toBn(P.Y).get(), h.p.get());
        bad.Y = H::fromBn(yp.get());
        EXPECT_EQ(h.serial->IsOnCurveAffine(&bad), SC_BAD_POINT);
        bad = P;
        Bn xp(BN_new());
        BN_add(xp.get(), H::toBn(P.X).get(), h.p.get());
        bad.X = H::fromBn(xp.get());
        EXPECT_EQ(h.serial->IsOnCurveAffine(&bad), SC_BAD_POINT);

        // Every Jacobian form of a curve point passes; Z = 0 is infinity whatever X and Y.
        for (int i = 0; i < 3; ++i) {
            const Prj R = h.rescaled(P);
            EXPECT_EQ(h.serial->IsOnCurveProjective(&R), SC_OK);
            Prj S = R;
            h.serial->NegProjective(&S);
            EXPECT_EQ(h.serial->IsOnCurveProjective(&S), SC_OK);
            S.X.words[0] ^= 1;
            EXPECT_EQ(h.serial->IsOnCurveProjective(&S), SC_NO_ROOT);
            std::memset(S.Z.words, 0, sizeof S.Z.words);
            EXPECT_EQ(h.serial->IsOnCurveProjective(&S), SC_OK);
        }
    });
}

TEST_P(EcpEncoding, CompressionMatchesSec1)
{
    withCurve(GetParam(), [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        using Num = typename H::Num;
        using Affine = typename H::Affine;
        const size_t L = (BN_num_bits(h.p.get()) + 7) / 8;
        for (int i = 0; i < 4; ++i) {
            const Affine P = i == 0 ? h.G : h.randomPoint();
            // SEC 1: the form byte 2 + (y mod 2), then x big-endian.
            std::vector<uint8_t> oct(L + 1);
            ASSERT_EQ(EC_POINT_point2oct(h.grp.get(), h.toPoint(P).get(), POINT_CONVERSION_COMPRESSED, oct.data(),
                                         oct.size(), h.ctx.get()),
                      L + 1);
            Num x;
            const int form = h.serial->Compress(&P, &x, true);
            EXPECT_EQ(form, oct[0]);
            std::vector<uint8_t> be(reinterpret_cast<const uint8_t*>(x.words),
                                    reinterpret_cast<const uint8_t*>(x.words) + L);
            std::reverse(be.begin(), be.end());
            EXPECT_EQ(testvec::toHex(be), testvec::toHex(oct.data() + 1, L));

            // Packed: 2x + (y mod 2).
            Num packed;
            EXPECT_EQ(h.serial->Compress(&P, &packed, false), 0);
            Bn want(BN_new());
            BN_lshift1(want.get(), H::toBn(P.X).get());
            if (BN_is_odd(H::toBn(P.Y).get()))
                BN_add_word(want.get(), 1);
            EXPECT_EQ(BN_cmp(H::toBn(packed).get(), want.get()), 0);

            // Both forms decompress to the point, form 4; the input may be the point's own x,
            // and only bit 0 of the form counts.
            for (int mode : {0, form, form + 2}) {
                Affine r;
                r.form = 0;
                ASSERT_EQ(h.serial->Decompress(mode == 0 ? &packed : &x, &r, mode), SC_OK) << mode;
                EXPECT_TRUE(samePoint(r, P));
                EXPECT_EQ(r.form, 4);
            }
            Affine self;
            self.X = packed;
            ASSERT_EQ(h.serial->Decompress(&self.X, &self, 0), SC_OK);
            EXPECT_TRUE(samePoint(self, P));
            self.X = x;
            ASSERT_EQ(h.serial->Decompress(&self.X, &self, form), SC_OK);
            EXPECT_TRUE(samePoint(self, P));
        }
    });
}

// Inputs no point has: x = 0 (never the point at infinity), x at or above p, x without a
// root (found by OpenSSL).
TEST_P(EcpEncoding, DecompressRefusesNonPoints)
{
    withCurve(GetParam(), [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        using Num = typename H::Num;
        using Affine = typename H::Affine;
        Affine r;
        Num v;
        std::memset(v.words, 0, sizeof v.words);
        for (int mode : {0, 2, 3})
            EXPECT_EQ(h.serial->Decompress(&v, &r, mode), SC_NO_ROOT);
        v.words[0] = 1; // packed 2 * 0 + 1
        EXPECT_EQ(h.serial->Decompress(&v, &r, 0), SC_NO_ROOT);

        const Num p = H::fromBn(h.p.get());
        r.form = 3;
        EXPECT_EQ(h.serial->Decompress(&p, &r, 2), SC_BAD_POINT);
        EXPECT_EQ(r.form, 3);
        Bn twoP(BN_new());
        BN_lshift1(twoP.get(), h.p.get());
        const Num packedP = H::fromBn(twoP.get());
        EXPECT_EQ(h.serial->Decompress(&packedP, &r, 0), SC_BAD_POINT);

        Pt pt(EC_POINT_new(h.grp.get()));
        Bn x(BN_new());
        for (unsigned long c = 1;; ++c) {
            BN_set_word(x.get(), c);
            ERR_set_mark();
            const bool has = EC_POINT_set_compressed_coordinates(h.grp.get(), pt.get(), x.get(), 0, h.ctx.get()) == 1;
            ERR_pop_to_mark();
            const Num xw = H::fromBn(x.get());
            if (has) {
                EXPECT_EQ(h.serial->Decompress(&xw, &r, 2), SC_OK);
                continue;
            }
            EXPECT_EQ(h.serial->Decompress(&xw, &r, 2), SC_NO_ROOT);
            Num packed;
            Num::ShiftLeft1(&packed, &xw);
            EXPECT_EQ(h.serial->Decompress(&packed, &r, 0), SC_NO_ROOT);
            break;
        }
    });
}

TEST_P(EcpEncoding, RandomPoints)
{
    withCurve(GetParam(), [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        using Num = typename H::Num;
        using Affine = typename H::Affine;
        TestRng gen(7);
        for (int i = 0; i < 4; ++i) {
            Affine r;
            r.form = 2;
            ASSERT_EQ(h.serial->RandomPoint(&gen, &r), SC_OK);
            EXPECT_EQ(r.form, 2);
            EXPECT_FALSE(Num::IsZero(&r.X));
            EXPECT_EQ(EC_POINT_is_on_curve(h.grp.get(), h.toPoint(r).get(), h.ctx.get()), 1);
        }

        // A failing generator stops at once with its status and leaves (0, 0).
        TestRng broken({}, SC_NOT_READY);
        Affine r = h.G;
        EXPECT_EQ(h.serial->RandomPoint(&broken, &r), SC_NOT_READY);
        EXPECT_TRUE(r.IsZero());
        r = h.G;
        EXPECT_EQ(h.serial->RandomPoint(nullptr, &r), SC_NULL_ARG);
        EXPECT_TRUE(r.IsZero());

        // A generator stuck on one x without a root: the draws are bounded.
        Pt pt(EC_POINT_new(h.grp.get()));
        Bn x(BN_new());
        for (unsigned long c = 2;; ++c) {
            BN_set_word(x.get(), c);
            ERR_set_mark();
            const bool has = EC_POINT_set_compressed_coordinates(h.grp.get(), pt.get(), x.get(), 0, h.ctx.get()) == 1;
            ERR_pop_to_mark();
            if (!has)
                break;
        }
        TestRng stuck({uint8_t(BN_get_word(x.get()))}, SC_OK);
        r = h.G;
        EXPECT_EQ(h.serial->RandomPoint(&stuck, &r), SC_REJECTED);
        EXPECT_TRUE(r.IsZero());
    });
}

TEST_P(EcpEncoding, XModOrder)
{
    withCurve(GetParam(), [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        using Num = typename H::Num;
        using Affine = typename H::Affine;
        Affine P = h.randomPoint();
        Num r;
        h.serial->XModOrder(&P, &r);
        Bn want(BN_new());
        BN_mod(want.get(), H::toBn(P.X).get(), h.n.get(), h.ctx.get());
        EXPECT_EQ(BN_cmp(H::toBn(r).get(), want.get()), 0);
        // x = n, n + 5 and p - 1 where they are field elements (the order is below p on most
        // of these curves, above it on the Koblitz ones).
        for (long d : {0L, 5L}) {
            Bn x(BN_dup(h.n.get()));
            BN_add_word(x.get(), d);
            if (BN_cmp(x.get(), h.p.get()) >= 0)
                continue;
            P.X = H::fromBn(x.get());
            h.serial->XModOrder(&P, &r);
            EXPECT_EQ(BN_get_word(H::toBn(r).get()), static_cast<BN_ULONG>(d));
        }
        Bn pm1(BN_dup(h.p.get()));
        BN_sub_word(pm1.get(), 1);
        P.X = H::fromBn(pm1.get());
        h.serial->XModOrder(&P, &r);
        BN_mod(want.get(), pm1.get(), h.n.get(), h.ctx.get());
        EXPECT_EQ(BN_cmp(H::toBn(r).get(), want.get()), 0);
    });
}

// On the curves whose b is a square (P-192, P-256, P-384, P-521 among them), (0, sqrt(b))
// is an ordinary point in every operation; its compressed form is the zero value, which
// decompression refuses.
TEST_P(EcpEncoding, PointWithZeroX)
{
    withCurve(GetParam(), [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        using Num = typename H::Num;
        using Affine = typename H::Affine;
        Bn s(BN_new());
        ERR_set_mark();
        const bool square = BN_mod_sqrt(s.get(), h.b.get(), h.p.get(), h.ctx.get()) != nullptr;
        ERR_pop_to_mark();
        if (!square) {
            const std::string name = GetParam().name;
            EXPECT_TRUE(name != "P192" && name != "P256" && name != "P384" && name != "P521")
                << "b is a square modulo p";
            return;
        }
        Affine Z0;
        std::memset(Z0.X.words, 0, sizeof Z0.X.words);
        Z0.Y = H::fromBn(s.get());
        ASSERT_EQ(h.serial->IsOnCurveAffine(&Z0), SC_OK);
        ASSERT_EQ(EC_POINT_is_on_curve(h.grp.get(), h.toPoint(Z0).get(), h.ctx.get()), 1);
        const Affine Q = h.randomPoint();
        Affine r;
        h.serial->AddAffine(&Z0, &Q, &r);
        EXPECT_TRUE(samePoint(r, h.oAdd(Z0, Q)));
        h.serial->DoubleAffine(&Z0, &r);
        EXPECT_TRUE(samePoint(r, h.oDbl(Z0)));
        auto R = h.rescaled(Z0);
        h.serial->DoubleProjective(&R, &R);
        EXPECT_TRUE(samePoint(h.affine(R), h.oDbl(Z0)));
        R = h.rescaled(Q);
        h.serial->AddMixed(&R, &Z0, &R);
        EXPECT_TRUE(samePoint(h.affine(R), h.oAdd(Z0, Q)));
        const Num k = h.randomScalar();
        h.serial->Mul(&Z0, &k, &r);
        EXPECT_TRUE(samePoint(r, h.oMul(Z0, H::toBn(k).get())));

        Num c;
        EXPECT_EQ(h.serial->Compress(&Z0, &c, true), 0);
        EXPECT_TRUE(Num::IsZero(&c));
        EXPECT_EQ(h.serial->Decompress(&c, &r, 2), SC_NO_ROOT);
    });
}

} // namespace
