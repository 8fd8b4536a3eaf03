// TBigNum word kernels against GMP at every size, single and double width.
#include <vector>

#include "bigint/tests/tbignum_test_util.h"
#include "common/status.h"

using namespace tbntest;

namespace {

// Number of random rounds per test; checkShifts runs a quarter of it, since each of its rounds
// goes through the whole list of shift counts. The tests drive the add, subtract, shift, compare,
// truncate and load kernels, mostly by computing the exact result in GMP and letting matches
// reduce it modulo 2^(32n). matches also requires the marker in the storage above word n, so a
// kernel that writes too wide fails even when its number is right. Two helpers, checkAddSub and
// checkShifts, take the kernels as arguments so that one body serves both the single and the
// double width.
constexpr int kRounds = 48;

template <class T>
class TBigNumKernels : public ::testing::Test {};
TYPED_TEST_SUITE(TBigNumKernels, AllSizes, SizeName);

// Runs the arithmetic kernels of one width (n words) against GMP modulo 2^(32n), with the
// destination separate and aliased to an input.
template <unsigned N, unsigned n, class AddF, class SubF, class AddIpF, class SubIpF>
void checkAddSub(Gen& g, AddF add, SubF sub, AddIpF addIp, SubIpF subIp)
{
    using T = TBigNum<N>;
    for (int round = 0; round < kRounds; ++round) {
        T a = marked<N>(), b = marked<N>();
        g.fill(a.words, n);
        g.fill(b.words, n);
        const Z za = fromWords(a.words, n), zb = fromWords(b.words, n);
        Z sum, diff, twice;
        mpz_add(sum, za, zb);
        // May be negative. toWords reduces with floor division, so -1 becomes n words of
        // 0xFFFFFFFF, which is the wrapped result the kernels must give.
        mpz_sub(diff, za, zb);
        mpz_mul_2exp(twice, za, 1);

        // The double-width call passes nullptr for add and sub. The discarded branch is not
        // instantiated, which matters because calling a nullptr_t would not compile.
        if constexpr (!std::is_same_v<AddF, std::nullptr_t>) {
            T out = marked<N>(), alias = a;
            add(&out, &a, &b);
            ASSERT_TRUE(matches(out, n, sum)) << "add " << hex(za) << " " << hex(zb);
            add(&alias, &alias, &b);
            ASSERT_TRUE(matches(alias, n, sum));
        }
        if constexpr (!std::is_same_v<SubF, std::nullptr_t>) {
            // The alias is the subtrahend here; SubInPlace below covers the minuend.
            T out = marked<N>(), alias = b;
            sub(&out, &a, &b);
            ASSERT_TRUE(matches(out, n, diff)) << "sub " << hex(za) << " " << hex(zb);
            sub(&alias, &a, &alias);
            ASSERT_TRUE(matches(alias, n, diff));
        }
        T x = a;
        addIp(&x, &b);
        ASSERT_TRUE(matches(x, n, sum));
        x = a;
        subIp(&x, &b);
        ASSERT_TRUE(matches(x, n, diff));
        x = a;  // x + x doubles, x - x gives 0
        addIp(&x, &x);
        ASSERT_TRUE(matches(x, n, twice));
        x = a;
        subIp(&x, &x);
        ASSERT_TRUE(matches(x, n, Z(0)));
    }
}

// Shifts of one width against GMP, into a separate destination and in place.
template <unsigned N, unsigned n, class ShlF, class ShrF, class Shl1F, class Shr1F>
void checkShifts(Gen& g, ShlF shl, ShrF shr, Shl1F shl1, Shr1F shr1)
{
    using T = TBigNum<N>;
    // Counts at and next to word multiples separate whole-word moves from shifts that merge two
    // words. A count of 32 leaves no bits to merge, and a formula using 32 - s would then shift a
    // word by 32, which C++ leaves undefined. The last entry, 32n - 1, moves bit 0 to the very
    // top. Every count here stays below 32n.
    std::vector<uint32_t> counts = {0, 1, 31, 32, 33, 63, 64, 65, 32 * n - 33, 32 * n - 32, 32 * n - 1};
    for (int i = 0; i < 8; ++i)
        counts.push_back(uint32_t(g.next() % (32 * n)));
    for (int round = 0; round < kRounds / 4; ++round) {
        T a = marked<N>();
        g.fill(a.words, n);
        const Z za = fromWords(a.words, n);
        // Takes an operation of the form (destination, source) and runs it on separate storage and
        // then in place against the same expected value. A failed ASSERT_TRUE leaves only this
        // lambda, so the remaining counts still run.
        auto both = [&](auto op, mpz_srcptr want, const char* what) {
            T out = marked<N>(), in = a;
            op(&out, &a);
            ASSERT_TRUE(matches(out, n, want)) << what << " of " << hex(za);
            op(&in, &in);
            ASSERT_TRUE(matches(in, n, want)) << what << " in place";
        };
        for (uint32_t k : counts) {
            Z zl, zr;
            mpz_mul_2exp(zl, za, k);
            mpz_fdiv_q_2exp(zr, za, k);
            // The wrapper binds k, giving the counted shifts the same two-argument form as the
            // shifts by 1.
            both([&](T* d, const T* s) { shl(d, k, s); }, zl, "shift left");
            both([&](T* d, const T* s) { shr(d, k, s); }, zr, "shift right");
        }
        Z z1, z2;
        mpz_mul_2exp(z1, za, 1);
        mpz_fdiv_q_2exp(z2, za, 1);
        both(shl1, z1, "shift left by 1");
        both(shr1, z2, "shift right by 1");
    }
}

// For N = 163 this gives 6 + 1 = 7 words, 13 double words and 4 * (8 * 2 + 4) = 80 bytes. Storage
// exceeds kDoubleWords by at least three words at any size, so matches always has marked words to
// inspect.
TYPED_TEST(TBigNumKernels, WordCountsFollowTheSize)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    EXPECT_EQ(T::kWords, (N + 31) / 32 + 1);
    EXPECT_EQ(T::kDoubleWords, 2 * T::kWords - 1);
    EXPECT_EQ(sizeof(T), 4 * (8 * ((N + 127) / 128) + 4));
    EXPECT_EQ(alignof(T), 16u);
}

TYPED_TEST(TBigNumKernels, AddSubMatchGmp)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    Gen g(N);
    checkAddSub<N, T::kWords>(g, &T::Add, &T::Sub, &T::AddInPlace, &T::SubInPlace);
    checkAddSub<N, T::kDoubleWords>(g, nullptr, nullptr, &T::AddInPlaceDouble, &T::SubInPlaceDouble);
}

TYPED_TEST(TBigNumKernels, WordAddSubCarryThroughEveryWord)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    constexpr unsigned n = T::kWords;
    Gen g(N + 1);
    for (int round = 0; round < kRounds; ++round) {
        T a = marked<N>();
        g.fill(a.words, n);
        // A full word forces long carries: all ones plus 0xFFFFFFFF gives 0xFFFFFFFE in word 0 and
        // zero in all the others, with a carry crossing every word.
        const uint32_t w = (round % 3 == 0) ? 0xFFFFFFFFu : g.word();
        const Z za = fromWords(a.words, n);
        Z zs, zd;
        mpz_add_ui(zs, za, w);
        mpz_sub_ui(zd, za, w);
        T x = a;
        T::AddWordInPlace(&x, w);
        ASSERT_TRUE(matches(x, n, zs));
        x = a;
        T::SubWordInPlace(&x, w);
        ASSERT_TRUE(matches(x, n, zd));
    }
}

TYPED_TEST(TBigNumKernels, CarryEdgeCases)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    constexpr unsigned n = T::kWords;
    T ones {}, zero {}, one {}, out {};
    for (unsigned i = 0; i < n; ++i)
        ones.words[i] = 0xFFFFFFFFu;
    one.words[0] = 1;

    // Above word 0 each position adds 0xFFFFFFFF twice plus a carry of 1, which is 0x1FFFFFFFF:
    // the word stays all ones and the carry goes on.
    T::Add(&out, &ones, &ones);
    EXPECT_EQ(out.words[0], 0xFFFFFFFEu);
    for (unsigned i = 1; i < n; ++i)
        EXPECT_EQ(out.words[i], 0xFFFFFFFFu);

    T::Sub(&out, &zero, &one);
    EXPECT_EQ(0, T::Compare(&out, &ones));

    out = ones;
    T::AddWordInPlace(&out, 1);
    EXPECT_TRUE(T::IsZero(&out));
    T::SubWordInPlace(&out, 1);
    EXPECT_EQ(0, T::Compare(&out, &ones));

    T top {};
    // The only set bit is the highest one, so doubling must drop it rather than write it into the
    // next storage word.
    top.words[n - 1] = 0x80000000u;
    T::ShiftLeft1(&out, &top);
    EXPECT_TRUE(T::IsZero(&out));
    T::ShiftRight1(&out, &one);
    EXPECT_TRUE(T::IsZero(&out));
}

TYPED_TEST(TBigNumKernels, ShiftsMatchGmp)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    Gen g(N + 2);
    checkShifts<N, T::kWords>(g, &T::ShiftLeft, &T::ShiftRight, &T::ShiftLeft1, &T::ShiftRight1);
    checkShifts<N, T::kDoubleWords>(g, &T::ShiftLeftDouble, &T::ShiftRightDouble, &T::ShiftLeft1Double,
                                    &T::ShiftRight1Double);
}

TYPED_TEST(TBigNumKernels, CompareAndHighestBitMatchGmp)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    constexpr unsigned n = T::kWords;
    Gen g(N + 3);
    for (int round = 0; round < kRounds; ++round) {
        T a {}, b {};
        g.fill(a.words, n);
        if (round % 4 == 0) {  // differ in one word only, often the top one
            b = a;
            // Flipping one bit guarantees that a and b differ, and a difference in word n - 1
            // shows that the comparison includes the top word.
            b.words[round % 8 == 0 ? n - 1 : g.next() % n] ^= 1u << (g.next() % 32);
        } else {
            g.fill(b.words, n);
        }
        const Z za = fromWords(a.words, n), zb = fromWords(b.words, n);
        const int want = mpz_cmp(za, zb) > 0 ? 1 : mpz_cmp(za, zb) < 0 ? -1 : 0;
        ASSERT_EQ(want, T::Compare(&a, &b));
        ASSERT_EQ(-want, T::Compare(&b, &a));
        ASSERT_EQ(0, T::Compare(&a, &a));
        // The last argument is the index of the top word, not a count, so n - 1 covers the same
        // words as Compare.
        ASSERT_EQ(want, T::CompareWords(a.words, b.words, int(n) - 1));
        // mpz_sizeinbase returns 1 for zero, hence the 2 subtracted there to reach -1; otherwise
        // the index is the bit length minus 1.
        ASSERT_EQ(int(mpz_sizeinbase(za, 2)) - (mpz_sgn(za.v) == 0 ? 2 : 1), T::HighestBit(&a));
    }
    T a {}, b {};
    a.words[0] = 0x80000000u;
    b.words[0] = 0x7FFFFFFFu;
    EXPECT_EQ(1, T::Compare(&a, &b));  // unsigned words
    // The words differ, yet a top of -1 compares none of them and reports equality.
    EXPECT_EQ(0, T::CompareWords(a.words, b.words, -1));
    const T zero {};
    EXPECT_EQ(-1, T::HighestBit(&zero));
}

TYPED_TEST(TBigNumKernels, TruncateKeepsBitsUpToK)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    constexpr unsigned n = T::kWords;
    Gen g(N + 4);
    for (uint32_t k : {0u, 31u, 32u, 33u, N - 1, N, N + 1, N + 40}) {
        T a = marked<N>();
        for (unsigned i = 0; i < n; ++i)
            a.words[i] = 0xFFFFFFFFu;
        // Fills all but the top word, which stays all ones so that it shows whether Truncate
        // cleared it.
        g.fill(a.words, n - 1);
        const Z za = fromWords(a.words, n);
        T x = a;
        T::Truncate(&x, k);
        Z zt;
        // Bit k itself is kept, so k = 31 keeps 32 bits. At N = 160, k = N also keeps bit 0 of the
        // top word, while k = N + 1 must leave the whole number unchanged.
        mpz_fdiv_r_2exp(zt, za, k > N ? 32 * n : k + 1);
        ASSERT_TRUE(matches(x, n, zt)) << "k " << k;
    }
}

TYPED_TEST(TBigNumKernels, FromBytesLoadsLittleEndianWithinLimit)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    // lb is the longest accepted input, twice the value words in bytes, and c is how far a load
    // writes. Storage is c + 16 bytes, so the last 16 must keep their marker.
    const unsigned lb = 8 * ((N + 31) / 32), c = 32 * ((N + 127) / 128);
    std::vector<uint8_t> bytes(lb + 1);
    for (unsigned i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 37 + 1);

    T x = marked<N>();
    ASSERT_EQ(SC_OK, T::FromBytes(&x, bytes.data(), lb));
    EXPECT_EQ(0, std::memcmp(x.words, bytes.data(), lb));
    for (unsigned i = lb; i < c; ++i)
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(x.words)[i], 0) << "byte " << i;
    for (unsigned i = c; i < sizeof(T); ++i)
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(x.words)[i], 0xA5) << "byte " << i;

    const T before = marked<N>();
    x = before;
    EXPECT_EQ(SC_BAD_LENGTH, T::FromBytes(&x, bytes.data(), lb + 1));
    // A length that would turn negative if it were held in a signed 32-bit integer.
    EXPECT_EQ(SC_BAD_LENGTH, T::FromBytes(&x, bytes.data(), 0x80000000u));
    EXPECT_EQ(SC_NULL_ARG, T::FromBytes(&x, nullptr, 0));
    // Null is reported ahead of the bad length, and even a length of 0 does not excuse it.
    EXPECT_EQ(SC_NULL_ARG, T::FromBytes(&x, nullptr, lb + 1));
    EXPECT_EQ(0, std::memcmp(&x, &before, sizeof(T)));

    // An empty input is valid and loads zero, clearing the same c bytes as a full one.
    ASSERT_EQ(SC_OK, T::FromBytes(&x, bytes.data(), 0));
    for (unsigned i = 0; i < c; ++i)
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(x.words)[i], 0);
}

// Literal values check the two roundings independently: 257 bits need 9 words, so 9 * 8 = 72
// bytes, and 3 blocks of 128 bits, so 3 * 32 = 96.
TEST(TBigNumKernelsFixed, FromBytesLimitsAt257Bits)
{
    using T = TBigNum<257>;
    EXPECT_EQ(T::kMaxLoadBytes, 72u);
    EXPECT_EQ(T::kLoadClearBytes, 96u);
    EXPECT_EQ(TBigNum<431>::kMaxLoadBytes, 112u);
    EXPECT_EQ(TBigNum<431>::kLoadClearBytes, 128u);
    EXPECT_EQ(TBigNum<163>::kMaxLoadBytes, 48u);
    EXPECT_EQ(TBigNum<163>::kLoadClearBytes, 64u);
}

}  // namespace
