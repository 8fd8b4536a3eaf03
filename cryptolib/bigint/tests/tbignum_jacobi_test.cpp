// TBigNum remainder and Jacobi symbol against GMP at every size.
#include "bigint/tests/tbignum_test_util.h"

using namespace tbntest;

namespace {

// Checks Mod, Jacobi and JacobiSymbol against GMP over the sizes in AllSizes, and pins by hand the
// answers GMP cannot supply: a zero divisor and the refusal code 2. Operands come from a seeded
// Gen and are converted to Z values before the calls, because the aliased calls overwrite their
// inputs. The seeds are constants or multiples of N, so a failing operand comes back on the next
// run.
template <class T>
class TBigNumJacobi : public ::testing::Test {};
TYPED_TEST_SUITE(TBigNumJacobi, AllSizes, SizeName);

// Starts from marked storage, so the value comes out right only if Clear zeroes the number's
// words; otherwise 0xA5A5A5A5 would remain above word 0.
template <unsigned N>
TBigNum<N> small(uint32_t v)
{
    TBigNum<N> x = marked<N>();
    TBigNum<N>::Clear(&x);
    x.words[0] = v;
    return x;
}

TYPED_TEST(TBigNumJacobi, ModMatchesGmpWithEveryAliasing)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    constexpr unsigned n = T::kWords;
    Gen g(N * 13);
    for (int round = 0; round < 64; ++round) {
        T x = marked<N>(), m = marked<N>();
        g.fillBits(x.words, n, 1 + unsigned(g.next() % N));
        g.fillBits(m.words, n, 1 + unsigned(g.next() % N));
        // The generator can yield zero, and GMP raises a division error for a zero divisor, so
        // such an m becomes 1.
        if (T::IsZero(&m))
            m.words[0] = 1;
        const Z zx = fromWords(x.words, n), zm = fromWords(m.words, n);
        Z r;
        mpz_fdiv_r(r, zx, zm);
        T out = marked<N>(), inX = x, inM = m;
        T::Mod(&x, &m, &out);
        ASSERT_TRUE(matches(out, n, r)) << hex(zx) << " mod " << hex(zm);
        T::Mod(&inX, &m, &inX);
        ASSERT_TRUE(matches(inX, n, r));
        // Here the destination is the divisor, so m must be fully used before the remainder is
        // stored.
        T::Mod(&x, &inM, &inM);
        ASSERT_TRUE(matches(inM, n, r));
    }
}

TYPED_TEST(TBigNumJacobi, ModEdgeCases)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    Gen g(N * 17);
    T x {}, out {};
    g.fillBits(x.words, T::kWords, N);
    // Keeps x nonzero whatever the generator gives, so x can be a divisor and x - 1 below cannot
    // wrap.
    x.words[0] |= 1;
    const T zero {}, one = small<N>(1);

    T::Mod(&x, &x, &out);  // x = m
    EXPECT_TRUE(T::IsZero(&out));
    T::Mod(&zero, &x, &out);
    EXPECT_TRUE(T::IsZero(&out));
    T::Mod(&x, &one, &out);
    EXPECT_TRUE(T::IsZero(&out));
    T y = x;  // y < x gives y
    T::SubWordInPlace(&y, 1);
    T::Mod(&y, &x, &out);
    EXPECT_EQ(0, T::Compare(&out, &y));

    // A zero divisor does not hang the division: the call returns with 0.
    T::Mod(&x, &zero, &out);
    EXPECT_TRUE(T::IsZero(&out));
}

// Since 2 is -1 modulo 3 and 163 is odd, 2^163 leaves 2 and x leaves 1.
TEST(TBigNumJacobiFixed, OnesModThreeAt163Bits)
{
    using T = TBigNum<163>;
    T x {}, three {}, out {};
    for (unsigned i = 0; i < 5; ++i)
        x.words[i] = 0xFFFFFFFFu;
    x.words[5] = 0x7;  // 2^163 - 1
    three.words[0] = 3;
    T::Mod(&x, &three, &out);
    EXPECT_EQ(out.words[0], 1u);
    EXPECT_EQ(T::HighestBit(&out), 0);
}

TYPED_TEST(TBigNumJacobi, SmallSymbolsAndFrontRules)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    struct Case {
        uint32_t a, p;
        int want;
    };
    // A want of 2 marks a refused pair: p even or zero, as in (3, 8), or a above p, as in (8, 7).
    // Equality is accepted: (7, 7) gives 0 and (1, 1) gives 1.
    const Case cases[] = {
        {2, 7, 1},   {3, 7, -1},  {5, 7, -1},  {2, 3, -1}, {7, 9, 1}, {3, 9, 0},  {2, 15, 1},
        {7, 15, -1}, {5, 21, 1},  {0, 7, 0},   {1, 7, 1},  {7, 7, 0}, {8, 7, 2},  {0, 1, 1},
        {1, 1, 1},   {2, 1, 2},   {0, 8, 2},   {3, 8, 2},  {0, 0, 2}, {16, 17, 1}, {8, 11, -1},
    };
    for (const Case& c : cases) {
        const T a = small<N>(c.a), p = small<N>(c.p);
        EXPECT_EQ(c.want, T::Jacobi(&a, &p)) << "(" << c.a << "/" << c.p << ")";
    }

    // An operand above p only in the top word is refused.
    T p = small<N>(7), a = small<N>(1);
    // A comparison that skipped the top word would see 1 below 7 and return the symbol 1.
    a.words[T::kWords - 1] = 1;
    EXPECT_EQ(2, T::Jacobi(&a, &p));
}

TYPED_TEST(TBigNumJacobi, JacobiMatchesGmp)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    constexpr unsigned n = T::kWords;
    Gen g(N * 19);
    for (int round = 0; round < 48; ++round) {
        T p {}, a {};
        g.fillBits(p.words, n, 2 + unsigned(g.next() % (N - 1)));
        p.words[0] |= 1;
        const Z zp = fromWords(p.words, n);
        // Random a below p, powers of two, p itself and p - 1.
        Z za;
        switch (round % 4) {
        case 0: {
            // k is below the bit length of p, so 2^k never exceeds p and is not refused: p = 13
            // has 4 bits and allows at most 2^3 = 8.
            const unsigned k = unsigned(g.next() % mpz_sizeinbase(zp, 2));
            za = pow2(k);
            break;
        }
        case 1:
            mpz_sub_ui(za, zp, round % 8 == 1 ? 0 : 1);
            break;
        default:
            g.fillBits(a.words, n, N);
            mpz_fdiv_r(za, fromWords(a.words, n), zp);
            break;
        }
        toWords(a.words, n, za);
        ASSERT_EQ(mpz_jacobi(za, zp), T::Jacobi(&a, &p)) << "(" << hex(za) << "/" << hex(zp) << ")";
        ASSERT_EQ(mpz_jacobi(za, zp), T::JacobiSymbol(&a, &p));
    }
}

TEST(TBigNumJacobiFixed, SameAnswerAtEverySize)
{
    Gen g(99);
    for (int round = 0; round < 32; ++round) {
        // Six words are exactly kWords of TBigNum<130>, the smallest size used here; word 5 stays
        // zero because five are filled.
        uint32_t pw[6] {}, aw[6] {};
        g.fillBits(pw, 5, 130);
        pw[0] |= 1;
        g.fillBits(aw, 5, 129);
        const Z zp = fromWords(pw, 5);
        Z za;
        mpz_fdiv_r(za, fromWords(aw, 5), zp);
        toWords(aw, 5, za);
        const int want = mpz_jacobi(za, zp);
        auto at = [&](auto size) {
            constexpr unsigned N = decltype(size)::value;
            // Zero initialisation clears the words above the six copied ones, so each size sees
            // the same number.
            TBigNum<N> a {}, p {};
            std::memcpy(a.words, aw, sizeof(aw));
            std::memcpy(p.words, pw, sizeof(pw));
            return TBigNum<N>::Jacobi(&a, &p);
        };
        EXPECT_EQ(want, at(Size<130>()));
        EXPECT_EQ(want, at(Size<257>()));
        EXPECT_EQ(want, at(Size<521>()));
        EXPECT_EQ(want, at(Size<768>()));
    }
}

}  // namespace
