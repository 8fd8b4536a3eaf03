// TF2mField inversion and powers in all 28 classes.
#include "field/tests/gf2m_test_support.h"

using namespace gf2mtest;

template <class C>
class BinFieldInversePow : public BinFieldTest<C> {};
TYPED_TEST_SUITE(BinFieldInversePow, AllFields, CfgName);

TYPED_TEST(BinFieldInversePow, InverseEdges)
{
    using C = TypeParam;
    using P = typename C::Poly;
    constexpr unsigned W = P::kWords;
    auto& F = this->F;
    const Words f = polyWords<C>();
    P out;
    const P one = monomial<C>(0);
    F->Inverse(one.words, out.words);
    EXPECT_TRUE(this->isOne(out));

    // No inverse: 0, f and f*x give 0 (as in the prime fields), never 1.
    P fp = poly<C>(f), fx{};
    P::ShiftLeft1(fx.words, fp.words);
    std::vector<P> none = {P{}, fp};
    if (C::m + 1 < 32 * (W - 1))
        none.push_back(fx);
    P high{};
    high.words[W - 1] = 0x1234; // only bits in word W-1, which inversion ignores
    none.push_back(high);
    for (const P& a : none) {
        std::fill(std::begin(out.words), std::end(out.words), 0x33333333u);
        F->Inverse(a.words, out.words);
        EXPECT_TRUE(this->isZero(out));
    }

    for (int i = 0; i < 20; ++i) {
        P a = randomElement<C>(this->rng);
        if (this->isZero(a))
            continue;
        std::fill(std::begin(out.words), std::end(out.words), 0x33333333u);
        F->Inverse(a.words, out.words);
        for (unsigned j = W; j < P::kStorageWords; ++j)
            ASSERT_EQ(0x33333333u, out.words[j]) << "words from W up are kept";
        P prod;
        F->Mul(a.words, out.words, prod.words);
        ASSERT_TRUE(this->isOne(prod));

        // In place, with junk in word W-1, and unreduced (a + f*x^k) give the same inverse.
        P b = a;
        b.words[W - 1] = 0xFFFFFFFFu;
        F->Inverse(b.words, b.words);
        EXPECT_EQ(words<C>(out), words<C>(b));
        const unsigned k = unsigned(this->rng() % (32 * (W - 1) - C::m));
        P u = a, fk{};
        P::ShiftLeftWide(fk.words, fp.words, k, W);
        F->AddInPlace(fk.words, u.words);
        F->Inverse(u.words, u.words);
        EXPECT_EQ(words<C>(out), words<C>(u)) << "k=" << k;
    }
}

TYPED_TEST(BinFieldInversePow, Powers)
{
    using C = TypeParam;
    using P = typename C::Poly;
    using Field = typename C::Field;
    constexpr unsigned W = P::kWords, E = Field::kExpWords;
    auto& F = this->F;
    using Exp = TBigNum<C::m>;
    static_assert(Exp::kWords == E);
    const auto expWords = [](std::initializer_list<std::pair<unsigned, uint32_t>> set) {
        Exp e{};
        for (auto [i, v] : set)
            e.words[i] = v;
        return e;
    };
    // 2^m - 1, 2^m - 2, 2^(m-1) as exponents; the words past E hold junk that Pow must not read.
    Exp order{}, orderLess1{}, half{};
    for (unsigned i = E; i < Exp::kStorageWords; ++i)
        order.words[i] = half.words[i] = 0xFFFFFFFFu;
    for (unsigned i = 0; i < C::m; ++i)
        order.words[i / 32] |= uint32_t(1) << (i % 32);
    orderLess1 = order;
    orderLess1.words[0] ^= 1;
    half.words[(C::m - 1) / 32] = uint32_t(1) << ((C::m - 1) % 32);

    const auto pow = [&F](const P& a, const Exp& e, P& out) { F->Pow(a.words, &e, out.words); };
    for (const P& a : this->samples(3)) {
        P out, t, u;
        F->PowWord(a.words, 0, out.words);
        EXPECT_TRUE(this->isOne(out)) << "a^0 = 1";
        pow(a, expWords({}), out);
        EXPECT_TRUE(this->isOne(out));
        F->PowWord(a.words, 1, out.words);
        EXPECT_EQ(words<C>(a), words<C>(out));
        pow(a, expWords({{0, 1}}), out);
        EXPECT_EQ(words<C>(a), words<C>(out));
        F->Sqr(a.words, t.words);
        F->PowWord(a.words, 2, out.words);
        EXPECT_EQ(words<C>(t), words<C>(out));
        pow(a, expWords({{0, 2}}), out);
        EXPECT_EQ(words<C>(t), words<C>(out));
        F->Mul(t.words, a.words, t.words);
        F->PowWord(a.words, 3, out.words);
        EXPECT_EQ(words<C>(t), words<C>(out));

        // a^(2^31) and a^(2^32) across the word boundary; a^(2^32 - 1) = a^(2^32) / a.
        t = a;
        for (int i = 0; i < 31; ++i)
            F->Sqr(t.words, t.words);
        pow(a, expWords({{0, 0x80000000u}}), out);
        EXPECT_EQ(words<C>(t), words<C>(out));
        F->Sqr(t.words, t.words);
        pow(a, expWords({{1, 1}}), out);
        EXPECT_EQ(words<C>(t), words<C>(out));
        F->PowWord(a.words, 0xFFFFFFFFu, out.words);
        F->Mul(out.words, a.words, u.words);
        EXPECT_EQ(words<C>(t), words<C>(u));

        pow(a, order, out);
        EXPECT_TRUE(this->isZero(a) ? this->isZero(out) : this->isOne(out));
        pow(a, orderLess1, out);
        F->Inverse(a.words, t.words);
        EXPECT_EQ(words<C>(t), words<C>(out));
        pow(a, half, out);
        F->Sqrt(a.words, t.words);
        EXPECT_EQ(words<C>(t), words<C>(out));

        t = a;
        F->Pow(t.words, &half, t.words);
        EXPECT_EQ(words<C>(out), words<C>(t)) << "in place";
        t = a;
        F->PowWord(t.words, 12345, t.words);
        F->PowWord(a.words, 12345, out.words);
        EXPECT_EQ(words<C>(out), words<C>(t));
    }
    const P zero{}, one = monomial<C>(0);
    for (uint32_t e : {1u, 2u, 3u, 77u, 0xFFFFFFFFu}) {
        P out;
        F->PowWord(zero.words, e, out.words);
        EXPECT_TRUE(this->isZero(out));
        F->PowWord(one.words, e, out.words);
        EXPECT_TRUE(this->isOne(out));
    }
    (void)W;
}
