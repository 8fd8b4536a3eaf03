// TBigNum products and squares against GMP at every size.
#include "bigint/tests/tbignum_test_util.h"

using namespace tbntest;

namespace {

// Checks Mul, Sqr and MulWord against GMP and against closed-form results. Inputs count only in
// their low L words, while a full product fills D = 2L + 1 words, so the tests put data in the
// input word above L and expect it to have no effect. Destinations start out marked, which exposes
// both result words left unwritten and writes past the result.
template <class T>
class TBigNumMul : public ::testing::Test {};
TYPED_TEST_SUITE(TBigNumMul, AllSizes, SizeName);

TYPED_TEST(TBigNumMul, MulAndSqrMatchGmp)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    constexpr unsigned L = T::kValueWords, D = T::kDoubleWords;
    Gen g(N * 7);
    for (int round = 0; round < 64; ++round) {
        T a = marked<N>(), b = marked<N>();
        g.fill(a.words, T::kWords);  // the top word is set too: it must be ignored
        g.fill(b.words, T::kWords);
        const Z za = fromWords(a.words, L), zb = fromWords(b.words, L);
        Z prod, sq;
        mpz_mul(prod, za, zb);
        mpz_mul(sq, za, za);
        // Every word of the register is written, whatever it held.
        T out = marked<N>(0xFFFFFFFFu);
        ASSERT_EQ(&out, T::Mul(&out, &a, &b));
        ASSERT_TRUE(matches(out, D, prod, 0xFFFFFFFFu)) << hex(za) << " * " << hex(zb);
        out = marked<N>(0xFFFFFFFFu);
        ASSERT_EQ(&out, T::Sqr(&out, &a));
        ASSERT_TRUE(matches(out, D, sq, 0xFFFFFFFFu)) << hex(za) << "^2";
        T viaMul = marked<N>();
        T::Mul(&viaMul, &a, &a);
        // Compares D words only, because the two registers were marked with different patterns
        // above them.
        ASSERT_EQ(0, std::memcmp(out.words, viaMul.words, 4 * D));
    }
}

TYPED_TEST(TBigNumMul, AllOnesAndZeroProducts)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    constexpr unsigned L = T::kValueWords;
    T ones {}, zero {};
    for (unsigned i = 0; i < T::kWords; ++i)
        ones.words[i] = 0xFFFFFFFFu;
    T out = marked<N>(), sq = marked<N>();
    // With B = 2^(32L), (B - 1)^2 = B^2 - 2B + 1. The low half is therefore 1, the high half is B
    // - 2, which puts 0xFFFFFFFE in word L, and word 2L is zero.
    T::Mul(&out, &ones, &ones);
    T::Sqr(&sq, &ones);
    for (const T* r : {&out, &sq}) {
        EXPECT_EQ(r->words[0], 1u);
        for (unsigned i = 1; i < L; ++i)
            EXPECT_EQ(r->words[i], 0u);
        EXPECT_EQ(r->words[L], 0xFFFFFFFEu);
        for (unsigned i = L + 1; i < 2 * L; ++i)
            EXPECT_EQ(r->words[i], 0xFFFFFFFFu);
        EXPECT_EQ(r->words[2 * L], 0u);
    }
    T::Mul(&out, &zero, &ones);
    T::Sqr(&sq, &zero);
    for (unsigned i = 0; i < T::kDoubleWords; ++i) {
        EXPECT_EQ(out.words[i], 0u);
        EXPECT_EQ(sq.words[i], 0u);
    }
    T topOnly {};  // 2^(32L) multiplies as 0
    topOnly.words[L] = 1;
    T::Mul(&out, &topOnly, &ones);
    EXPECT_TRUE(T::IsZero(&out));
}

TYPED_TEST(TBigNumMul, MulWordMatchesGmpInPlaceToo)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    constexpr unsigned L = T::kValueWords;
    Gen g(N * 11);
    for (int round = 0; round < 64; ++round) {
        T a = marked<N>();
        g.fill(a.words, T::kWords);
        // Round 0 multiplies by 0, round 1 by 1, and rounds 2, 6, 10 and so on by the largest
        // word, for the longest carries.
        const uint32_t w = round == 0 ? 0 : round == 1 ? 1 : round % 4 == 2 ? 0xFFFFFFFFu : g.word();
        const Z za = fromWords(a.words, L);
        Z prod;
        mpz_mul_ui(prod, za, w);
        T out = marked<N>();
        T::MulWord(&out, &a, w);
        // The product fits in L + 1 words, so checking L + 2 requires the kernel to store a zero
        // in the last one.
        ASSERT_TRUE(matches(out, L + 2, prod)) << hex(za) << " * " << w;
        // Runs last because it destroys a; the expected product was computed from za beforehand.
        T::MulWord(&a, &a, w);
        ASSERT_TRUE(matches(a, L + 2, prod));
    }
}

}  // namespace
