// TF2mField square roots, traces, half-traces, random elements and shared use across threads.
#include "field/tests/gf2m_test_support.h"
#include "common/status.h"
#include "rng/irng.h"
#include "support/fake_rng.h"

#include <thread>

using namespace gf2mtest;

namespace {

// Generator stand-in: fixed bytes, or a failure status without writing anything.
class FakeRng final : public testrng::FakeRngBase {
public:
    explicit FakeRng(uint8_t fill, int status = 0) : m_fill(fill), m_status(status) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        ++calls;
        lastLen = len;
        if (m_status != 0)
            return m_status;
        std::fill(out, out + len, m_fill);
        return 0;
    }
    int calls = 0;
    uint32_t lastLen = 0;

private:
    uint8_t m_fill;
    int m_status;
};

} // namespace

template <class C>
class BinFieldRoots : public BinFieldTest<C> {};
TYPED_TEST_SUITE(BinFieldRoots, AllFields, CfgName);

TYPED_TEST(BinFieldRoots, RootsAndTraces)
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

TYPED_TEST(BinFieldRoots, RandomElements)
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

TYPED_TEST(BinFieldRoots, SharedAcrossThreads)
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
