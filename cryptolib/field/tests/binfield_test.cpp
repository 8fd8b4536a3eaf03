// TF2mField: all 28 classes against OpenSSL's BN_GF2m_* and against the field laws.
#include "field/tests/gf2m_test_support.h"
#include "common/status.h"
#include "rng/irng.h"

#include <openssl/err.h>

#include "tests/support/vectors.h"

#include <sstream>
#include <thread>

using namespace gf2mtest;

namespace {

// Generator stand-in: fixed bytes, or a failure status without writing anything.
class FakeRng final : public IRNG {
public:
    explicit FakeRng(uint8_t fill, int status = 0) : m_fill(fill), m_status(status) {}
    int Init(const uint8_t*, uint32_t) override { return 0; }
    int Generate(uint8_t* out, uint32_t len) override
    {
        ++calls;
        lastLen = len;
        if (m_status != 0)
            return m_status;
        std::fill(out, out + len, m_fill);
        return 0;
    }
    int Release() override { return 0; }
    AlgId GetAlgId() const override { return 0; }
    int calls = 0;
    uint32_t lastLen = 0;

private:
    uint8_t m_fill;
    int m_status;
};

} // namespace

template <class C>
class BinField : public ::testing::Test {
protected:
    using P = typename C::Poly;
    static constexpr unsigned W = P::kWords;
    std::unique_ptr<IField<C::m>> F = makeField<C>();
    std::mt19937_64 rng{kSeed + 7 * C::m + C::kind};

    void SetUp() override { ASSERT_TRUE(F); }

    std::vector<P> samples(int randomCount)
    {
        std::vector<P> s = edgeElements<C>();
        for (int i = 0; i < randomCount; ++i)
            s.push_back(randomElement<C>(rng));
        return s;
    }
    bool isZero(const P& a) { return words<C>(a) == Words(W, 0); }
    bool isOne(const P& a) { return words<C>(a) == words<C>(monomial<C>(0)); }
};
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

TYPED_TEST(BinField, InverseEdges)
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

TYPED_TEST(BinField, Powers)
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

TYPED_TEST(BinField, RootsAndTraces)
{
    using C = TypeParam;
    using P = typename C::Poly;
    constexpr unsigned W = P::kWords;
    auto& F = this->F;
    const P zero{}, one = monomial<C>(0);
    P out;
    EXPECT_TRUE(F->Sqrt(zero.words, out.words));
    EXPECT_TRUE(this->isZero(out));
    EXPECT_TRUE(F->Sqrt(one.words, out.words));
    EXPECT_TRUE(this->isOne(out));
    EXPECT_FALSE(F->Trace(zero.words));
    EXPECT_TRUE(F->Trace(one.words));
    for (unsigned i = 1; i <= 15; ++i)
        EXPECT_FALSE(F->Trace(monomial<C>(i).words)) << "Tr(x^" << i << ")";

    std::fill(std::begin(out.words), std::end(out.words), 0xFFFFFFFFu);
    F->HalfTrace(zero.words, out.words);
    EXPECT_EQ(Words(P::kStorageWords, 0), words<C>(out, P::kStorageWords));
    const bool oneIsItsHalfTrace = C::m == 173 || C::m == 233 || C::m == 257 || C::m == 409;
    F->HalfTrace(one.words, out.words);
    EXPECT_EQ(oneIsItsHalfTrace, this->isOne(out));

    for (const P& a : this->samples(10)) {
        const P b = randomElement<C>(this->rng);
        P sq, sum, h = a;
        F->Sqr(a.words, sq.words);
        F->Add(a.words, b.words, sum.words);
        EXPECT_EQ(F->Trace(a.words), F->Trace(sq.words));
        EXPECT_EQ(F->Trace(a.words) != F->Trace(b.words), F->Trace(sum.words));

        P root;
        F->Sqrt(a.words, root.words);
        F->Sqr(root.words, root.words);
        EXPECT_EQ(words<C>(a), words<C>(root));

        std::fill(std::begin(h.words) + W, std::end(h.words), 0xFFFFFFFFu);
        F->HalfTrace(h.words, h.words);
        for (unsigned j = W; j < P::kStorageWords; ++j)
            ASSERT_EQ(0u, h.words[j]);
        P check;
        F->Sqr(h.words, check.words);
        F->AddInPlace(h.words, check.words);
        if (F->Trace(a.words))
            F->AddWordInPlace(1, check.words);
        EXPECT_EQ(words<C>(a), words<C>(check)) << "h^2 + h = a + Tr(a)";
    }
}

TYPED_TEST(BinField, RandomElements)
{
    using C = TypeParam;
    using P = typename C::Poly;
    constexpr unsigned W = P::kWords;
    auto& F = this->F;
    FakeRng ff(0xFF);
    P out;
    std::fill(std::begin(out.words), std::end(out.words), 0xABCDEF01u);
    ASSERT_EQ(0, F->Random(&ff, out.words));
    EXPECT_EQ(1, ff.calls);
    EXPECT_EQ((C::m + 7) / 8, ff.lastLen);
    Words ones(W, 0);
    for (unsigned i = 0; i < C::m; ++i)
        flip(ones, i);
    EXPECT_EQ(ones, words<C>(out));

    // A failing generator is reported and leaves no stale element behind.
    FakeRng broken(0xFF, SC_BAD_SEQUENCE);
    std::fill(std::begin(out.words), std::end(out.words), 0xABCDEF01u);
    EXPECT_EQ(SC_BAD_SEQUENCE, F->Random(&broken, out.words));
    EXPECT_TRUE(this->isZero(out));
    EXPECT_EQ(SC_BAD_SEQUENCE, F->Random(nullptr, out.words));

    for (int i = 0; i < 8; ++i) {
        std::fill(std::begin(out.words), std::end(out.words), 0xFFFFFFFFu);
        F->RandomWeak(out.words);
        for (unsigned j = 0; j < W; ++j)
            EXPECT_EQ(0u, out.words[j] & 0x80008000u);
        for (unsigned j = C::m; j < 32 * W; ++j)
            EXPECT_FALSE(bit(words<C>(out), j));
    }
}

TYPED_TEST(BinField, SharedAcrossThreads)
{
    using C = TypeParam;
    using P = typename C::Poly;
    auto& F = this->F;
    const std::vector<P> s = this->samples(30);
    std::vector<Words> serial;
    for (const P& a : s) {
        P out;
        F->Mul(a.words, s[0].words, out.words);
        F->Inverse(out.words, out.words);
        serial.push_back(words<C>(out));
    }
    std::vector<Words> par[2];
    auto run = [&](int t) {
        for (const P& a : s) {
            P out;
            F->Mul(a.words, s[0].words, out.words);
            F->Inverse(out.words, out.words);
            par[t].push_back(words<C>(out));
        }
    };
    std::thread t0(run, 0), t1(run, 1);
    t0.join();
    t1.join();
    EXPECT_EQ(serial, par[0]);
    EXPECT_EQ(serial, par[1]);
}

// Values checked by hand: x * (x^162 + x^6 + x^5 + x^2) = 1 mod x^163 + x^7 + x^6 + x^3 + 1,
// (x^96 + x^5)^2 = x mod x^191 + x^9 + 1, (x^184 + x^11)^2 = x mod x^367 + x^21 + 1.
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
