// TF2mField: all 28 classes against OpenSSL's BN_GF2m_*, element operations, worked values
// and the factory's checks.
#include "field/tests/gf2m_test_support.h"
#include "common/status.h"
#include "tests/support/vectors.h"

#include <openssl/bn.h>
#include <openssl/err.h>

#include <sstream>

using namespace gf2mtest;

template <class C>
class BinField : public BinFieldTest<C> {};
TYPED_TEST_SUITE(BinField, AllFields, CfgName);

TYPED_TEST(BinField, MatchesOpenSSL)
{
    using C = TypeParam;
    using P = typename C::Poly;
    constexpr unsigned W = P::kWords;
    auto& F = this->F;
    SCOPED_TRACE(::testing::Message() << "seed " << kSeed + 7 * C::m + C::kind);
    BnCtx ctx;
    const std::vector<int> p = exponentArray<C>();
    const Bn fbn(polyWords<C>().data(), W);
    const std::vector<P> s = this->samples(40);
    for (size_t i = 0; i < s.size(); ++i) {
        const P& a = s[i];
        const P& b = s[(i * 7 + 3) % s.size()];
        const Bn abn(a.words, W), bbn(b.words, W);
        Bn r;
        P out;

        F->Mul(a.words, b.words, out.words);
        ASSERT_EQ(1, BN_GF2m_mod_mul_arr(r.bn, abn.bn, bbn.bn, p.data(), ctx.ctx));
        ASSERT_EQ(r.toWords(W), words<C>(out)) << "mul " << i;

        F->Sqr(a.words, out.words);
        ASSERT_EQ(1, BN_GF2m_mod_sqr_arr(r.bn, abn.bn, p.data(), ctx.ctx));
        ASSERT_EQ(r.toWords(W), words<C>(out)) << "sqr " << i;

        F->Sqrt(a.words, out.words);
        ASSERT_EQ(1, BN_GF2m_mod_sqrt_arr(r.bn, abn.bn, p.data(), ctx.ctx));
        ASSERT_EQ(r.toWords(W), words<C>(out)) << "sqrt " << i;

        F->Inverse(a.words, out.words);
        if (this->isZero(a)) {
            ASSERT_TRUE(this->isZero(out));
        } else {
            ASSERT_EQ(1, BN_GF2m_mod_inv(r.bn, abn.bn, fbn.bn, ctx.ctx));
            ASSERT_EQ(r.toWords(W), words<C>(out)) << "inverse " << i;
        }

        // z^2 + z = a: OpenSSL finds one of the two roots h, h + 1 exactly when Tr(a) = 0.
        F->HalfTrace(a.words, out.words);
        const bool tr = F->Trace(a.words);
        const int solved = BN_GF2m_mod_solve_quad_arr(r.bn, abn.bn, p.data(), ctx.ctx);
        ERR_clear_error();
        ASSERT_EQ(!tr, solved == 1) << "trace " << i;
        if (solved == 1) {
            Words z = r.toWords(W), h = words<C>(out);
            if (z != h)
                flip(z, 0);
            ASSERT_EQ(z, h) << "half-trace " << i;
        }
    }
}

TYPED_TEST(BinField, ElementOperations)
{
    using C = TypeParam;
    using P = typename C::Poly;
    constexpr unsigned W = P::kWords;
    auto& F = this->F;
    const Words f = polyWords<C>();
    EXPECT_EQ(int(C::m) + 1, F->GetBitLength());
    EXPECT_EQ(f, Words(F->GetModulus(), F->GetModulus() + W));

    const P one = monomial<C>(0);
    for (const P& a : this->samples(10)) {
        const P b = randomElement<C>(this->rng);
        P out, t;
        F->Add(a.words, a.words, out.words);
        EXPECT_TRUE(this->isZero(out));
        F->Sub(a.words, b.words, out.words);
        F->Add(a.words, b.words, t.words);
        EXPECT_EQ(words<C>(t), words<C>(out));
        t = a;
        F->AddInPlace(t.words, t.words);
        EXPECT_TRUE(this->isZero(t));
        t = a;
        F->SubInPlace(b.words, t.words);
        EXPECT_EQ(words<C>(out), words<C>(t));

        F->AddWord(a.words, 0, out.words);
        EXPECT_EQ(words<C>(a), words<C>(out));
        F->SubWord(a.words, 1, out.words);
        t = a;
        t.words[0] ^= 1;
        EXPECT_EQ(words<C>(t), words<C>(out));
        t = a;
        F->AddWordInPlace(0x80000001u, t.words);
        F->SubWordInPlace(0x80000000u, t.words);
        EXPECT_EQ(words<C>(out), words<C>(t));

        F->MulWord(a.words, 1, out.words);
        EXPECT_EQ(words<C>(a), words<C>(out));
        F->MulWord(a.words, 0, out.words);
        EXPECT_TRUE(this->isZero(out));
        const uint32_t w = uint32_t(this->rng());
        P wp{};
        wp.words[0] = w;
        F->MulWord(a.words, w, out.words);
        F->Mul(a.words, wp.words, t.words);
        EXPECT_EQ(words<C>(t), words<C>(out));

        F->Mul(a.words, a.words, out.words);
        t = a;
        F->Sqr(t.words, t.words);
        EXPECT_EQ(words<C>(out), words<C>(t));
        t = a;
        F->Mul(t.words, b.words, t.words);
        F->Mul(a.words, b.words, out.words);
        EXPECT_EQ(words<C>(out), words<C>(t));

        // Shifts left reduce: compare with the model for counts inside and beyond the degree.
        for (uint32_t n : {0u, 1u, 31u, 32u, C::m - 1, C::m, 2 * C::m + 5}) {
            F->ShiftLeft(a.words, n, out.words);
            Words shifted(4 * W, 0);
            for (unsigned i = 0; i < C::m; ++i)
                if (bit(words<C>(a), i))
                    flip(shifted, i + n);
            EXPECT_EQ(refMod(shifted, f, W), words<C>(out)) << "shift " << n;
        }
        F->ShiftLeft1(a.words, out.words);
        F->ShiftLeft(a.words, 1, t.words);
        EXPECT_EQ(words<C>(t), words<C>(out));

        F->ShiftRight1(a.words, out.words);
        F->ShiftRight(a.words, 1, t.words);
        EXPECT_EQ(words<C>(t), words<C>(out));
        std::fill(std::begin(out.words), std::end(out.words), 0xFFFFFFFFu);
        F->ShiftRight(a.words, C::m, out.words);
        EXPECT_TRUE(this->isZero(out));
        F->ShiftRight(a.words, 0, out.words);
        EXPECT_EQ(words<C>(a), words<C>(out));

        t = a;
        F->NegInPlace(t.words);
        EXPECT_EQ(words<C>(a), words<C>(t));
        F->Neg(a.words, out.words);
        EXPECT_EQ(words<C>(a), words<C>(out));
        EXPECT_EQ(2, F->LegendreSymbol(a.words));
    }
    P x = monomial<C>(C::m - 1), out;
    F->ShiftLeft1(x.words, out.words);
    Words r = f;
    flip(r, C::m);
    EXPECT_EQ(r, words<C>(out));
    for (unsigned n = 0; n < C::m; n += 13) {
        F->ShiftLeft(one.words, n, out.words);
        EXPECT_EQ(words<C>(monomial<C>(n)), words<C>(out));
    }
    // Reduce of a value below the degree returns it.
    P small = randomElement<C>(this->rng);
    F->Reduce(small.words, out.words);
    EXPECT_EQ(words<C>(small), words<C>(out));
}

TEST(BinFieldWorked, InverseAndRoots)
{
    const Words f163 = polyWords<Cfg<163, 0>>();
    std::unique_ptr<IField<163>> f;
    ASSERT_EQ(0, createF2mField<163>(F2M_KIND_FIPS186, f163.data(), f));
    TBigPoly<163> x{}, out{};
    x.words[0] = 2;
    f->Inverse(x.words, out.words);
    const uint32_t inv[7] = {0x64, 0, 0, 0, 0, 0x4, 0};
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_EQ(inv[i], out.words[i]) << i;

    const Words f191 = polyWords<Cfg<191, 0>>();
    std::unique_ptr<IField<191>> g;
    ASSERT_EQ(0, createF2mField<191>(F2M_KIND_DSTU4145, f191.data(), g));
    TBigPoly<191> y{}, r{};
    y.words[0] = 2;
    g->Sqrt(y.words, r.words);
    EXPECT_EQ(Words({0x20, 0, 0, 0x1, 0, 0, 0}), Words(r.words, r.words + 7)); // x^96 + x^5

    const Words f367 = polyWords<Cfg<367, 0>>();
    std::unique_ptr<IField<367>> h;
    ASSERT_EQ(0, createF2mField<367>(F2M_KIND_DSTU4145, f367.data(), h));
    TBigPoly<367> z{}, s{};
    z.words[0] = 2;
    h->Sqrt(z.words, s.words);
    Words expect(13, 0);
    flip(expect, 184);
    flip(expect, 11);
    EXPECT_EQ(expect, Words(s.words, s.words + 13)); // x^184 + x^11
}

// Polynomials from outside are checked before any field is built.
TEST(BinFieldFactory, RefusesUnusablePolynomials)
{
    using P = TBigPoly<233>;
    const auto make = [](uint8_t kind, std::initializer_list<unsigned> exps, uint32_t topWord = 0) {
        uint32_t f[P::kWords] = {};
        for (unsigned e : exps)
            f[e / 32] |= uint32_t(1) << (e % 32);
        f[P::kWords - 1] |= topWord;
        std::unique_ptr<IField<233>> field(nullptr);
        const int rc = createF2mField<233>(kind, f, field);
        EXPECT_EQ(rc == 0, field != nullptr);
        return rc;
    };
    EXPECT_EQ(0, make(F2M_KIND_DSTU4145, {233, 9, 4, 1, 0}));
    EXPECT_EQ(0, make(F2M_KIND_FIPS186, {233, 74, 0}));
    EXPECT_EQ(0, make(F2M_KIND_GENERIC, {233, 74, 0}));
    EXPECT_EQ(0, make(F2M_KIND_GENERIC, {233, 159, 0})); // x^233 + x^159 + 1, not built in
    EXPECT_EQ(SC_BAD_SIZE, make(F2M_KIND_GENERIC, {}));
    EXPECT_EQ(SC_BAD_SIZE, make(F2M_KIND_GENERIC, {0}));
    EXPECT_EQ(SC_BAD_SIZE, make(F2M_KIND_GENERIC, {}, 1));
    EXPECT_EQ(SC_BAD_SIZE, make(F2M_KIND_GENERIC, {232, 74, 0}));
    EXPECT_EQ(SC_BAD_SIZE, make(F2M_KIND_GENERIC, {234, 74, 0}));
    EXPECT_EQ(SC_BAD_SIZE, make(F2M_KIND_GENERIC, {233, 74, 0}, 0x80000000u));
    EXPECT_EQ(SC_REJECTED, make(F2M_KIND_GENERIC, {233, 74, 1}));
    EXPECT_EQ(SC_REJECTED, make(F2M_KIND_FIPS186, {233, 9, 4, 1, 0}));
    EXPECT_EQ(SC_REJECTED, make(F2M_KIND_DSTU4145, {233, 74, 0}));
    EXPECT_EQ(SC_UNKNOWN_FAMILY, make(7, {233, 74, 0}));
    // Reducible: (x^2 + x + 1)(x^231 + x + 1) has no root, x^233 + x^232 + 1 has the root 1.
    EXPECT_EQ(SC_REJECTED, make(F2M_KIND_GENERIC, {233, 232, 231, 3, 0}));
    EXPECT_EQ(SC_REJECTED, make(F2M_KIND_GENERIC, {233, 232, 0}));
    // Every trinomial x^233 + x^k + 1 against Rabin's criterion computed with OpenSSL's
    // GF(2^m) arithmetic.
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *f = BN_new(), *t = BN_new(), *x = BN_new();
    for (unsigned k = 1; k < 233; ++k) {
        BN_zero(f);
        BN_set_bit(f, 233);
        BN_set_bit(f, int(k));
        BN_set_bit(f, 0);
        BN_zero(x);
        BN_set_bit(x, 1);
        BN_copy(t, x);
        for (int i = 0; i < 233; ++i)
            BN_GF2m_mod_sqr(t, t, f, ctx);
        const bool irreducible = BN_cmp(t, x) == 0;
        EXPECT_EQ(make(F2M_KIND_GENERIC, {233, k, 0}), irreducible ? 0 : SC_REJECTED) << k;
    }
    BN_free(f);
    BN_free(t);
    BN_free(x);
    BN_CTX_free(ctx);

    uint32_t f283[TBigPoly<283>::kWords] = {};
    fixedPolynomialWords<283, F2M_KIND_FIPS186>(f283, TBigPoly<283>::kWords);
    std::unique_ptr<IField<283>> field;
    EXPECT_EQ(SC_UNKNOWN_FAMILY, createF2mField<283>(F2M_KIND_DSTU4145, f283, field));
    EXPECT_EQ(SC_NULL_ARG, createF2mField<283>(F2M_KIND_GENERIC, nullptr, field));
    EXPECT_FALSE(field);
    EXPECT_TRUE(f2mFixedKindExists(283, F2M_KIND_FIPS186));
    EXPECT_FALSE(f2mFixedKindExists(283, F2M_KIND_DSTU4145));
}

// The built-in polynomials are those of the published curve tables.
TEST(BinFieldFactory, PolynomialsMatchPublishedCurves)
{
    const auto check = [](const char* file, const char* prefix, uint8_t kind) {
        int seen = 0;
        for (const auto& rec : testvec::load(file)) {
            if (!rec.has("poly_exponents") || rec.text("id").rfind(prefix, 0) != 0)
                continue;
            std::istringstream in(rec.text("poly_exponents"));
            std::vector<unsigned> exps;
            for (unsigned e; in >> e;)
                exps.push_back(e);
            const unsigned m = exps.at(0);
            EXPECT_TRUE(f2mFixedKindExists(m, kind)) << m;
            // Compare word by word against the words the fixed reducer works with.
            uint32_t want[20] = {}, have[20] = {};
            for (unsigned e : exps)
                want[e / 32] |= uint32_t(1) << (e % 32);
            switch (m) {
#define CASE(M)                                                                                                       \
    case M:                                                                                                           \
        if constexpr (TF2mFixedPoly<M, 0>::kExists)                                                                   \
            if (kind == 0)                                                                                            \
                fixedPolynomialWords<M, 0>(have, TBigPoly<M>::kWords);                                                \
        if constexpr (TF2mFixedPoly<M, 1>::kExists)                                                                   \
            if (kind == 1)                                                                                            \
                fixedPolynomialWords<M, 1>(have, TBigPoly<M>::kWords);                                                \
        break;
                CASE(163) CASE(167) CASE(173) CASE(179) CASE(191) CASE(233) CASE(257) CASE(283) CASE(307)
                CASE(367) CASE(409) CASE(431) CASE(571)
#undef CASE
            }
            EXPECT_EQ(Words(want, want + 20), Words(have, have + 20)) << rec.text("id");
            ++seen;
        }
        return seen;
    };
    EXPECT_EQ(10, check("dstu4145.txt", "dstu4145-curve-", F2M_KIND_DSTU4145));
    EXPECT_EQ(5, check("curves.txt", "curve-sect", F2M_KIND_FIPS186));
}
