// Register kernels, products, division and gcd at every ring size, checked against GMP.
#include "bigint/bigreg.h"
#include "gmp_oracle.h"

#include <cstring>

namespace {

// Fixture instantiated once per size type. Tests build operands with single() or regOf(), run a
// register kernel into a marker-filled output, then read the words back as GMP integers. Comparing
// hex strings rather than numbers makes a failed check print both values.
template <class T>
class BigRegTest : public ::testing::Test {
public:
    static constexpr unsigned N = T::value;
    using Reg = TBigReg<N>;
    // V counts the value words, W adds the spare word at index V, and D is the double width. At N
    // = 256, V is 8 and W is 9, so w[8] is the spare word and w[9] is the first word a
    // single-width kernel must leave alone.
    static constexpr unsigned V = Reg::V, W = Reg::W, D = Reg::D;

    // A failed ASSERT returns from a test before its own setThreads(1) runs, so the team size is
    // reset here before each test.
    void SetUp() override { setThreads(1); }

    // The seed depends only on N, and each test gets a fresh fixture object, so a failing case
    // repeats with the same operands.
    std::mt19937_64 rng{N * 7919u};

    // A register whose words all hold a marker, so unwritten words show.
    static Reg garbage()
    {
        Reg r;
        // Each word becomes 0xA5A5A5A5, the literal the tests look for at w[W] to show that a
        // kernel stopped at its width.
        std::memset(&r, 0xA5, sizeof r);
        return r;
    }
    // Fills the V value words and clears the spare one. Words from W up keep the marker, so a
    // single-width kernel that read too far would pick up non-zero garbage and miss GMP's result.
    Reg single(Shape s)
    {
        Reg r = garbage();
        fillShape(r.w, V, s, rng);
        r.w[V] = 0;
        return r;
    }
    // Includes the spare word, so a kernel that leaves it stale fails the comparison even when the
    // V value words are right.
    static Z single(const Reg& r) { return fromWords(r.w, W); }
    static Z dbl(const Reg& r) { return fromWords(r.w, D); }
    // The caller chooses the width: W for single-width operands such as divisors, D for dividends.
    // Words above that keep the marker, so passing W where a kernel reads D words would feed it
    // garbage.
    static Reg regOf(const Z& z, unsigned words)
    {
        Reg r = garbage();
        toWords(z, r.w, words);
        return r;
    }
};

TYPED_TEST_SUITE(BigRegTest, ::testing::Types<BIGINT_SIZE_TYPES>, SizeNames);

TYPED_TEST(BigRegTest, AddSubMatchGmpWithCarriesAndAliasing)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned W = TestFixture::W;
    // Single-width arithmetic wraps modulo 2^(32W). Adding mod before low() keeps za - zb from
    // going negative; for 0 - 1 the expected value is then mod - 1, every bit set.
    const Z mod = pow2(32ul * W);
    for (int s1 = 0; s1 < SHAPE_COUNT; ++s1)
        for (int s2 = 0; s2 < SHAPE_COUNT; ++s2) {
            Reg a = this->single(Shape(s1)), b = this->single(Shape(s2));
            a.w[W - 1] = uint32_t(this->rng()); // the spare word takes part in the sum
            const Z za = this->single(a), zb = this->single(b);
            Reg out = this->garbage();
            Reg::Add(&out, &a, &b);
            EXPECT_EQ(hex(this->single(out)), hex(low(za + zb, 32ul * W)));
            EXPECT_EQ(out.w[W], 0xA5A5A5A5u) << "words above the single width are not touched";
            Reg::Sub(&out, &a, &b);
            EXPECT_EQ(hex(this->single(out)), hex(low(za - zb + mod, 32ul * W)));

            Reg c = a;
            Reg::AddInPlace(&c, &b);
            EXPECT_EQ(hex(this->single(c)), hex(low(za + zb, 32ul * W)));
            c = a;
            Reg::SubInPlace(&c, &b);
            EXPECT_EQ(hex(this->single(c)), hex(low(za - zb + mod, 32ul * W)));
            c = a;
            // The output overlays the first operand here, the second one below, and then both at
            // once. Each form fails if a word is written before it has been read.
            Reg::Sub(&c, &c, &b);
            EXPECT_EQ(hex(this->single(c)), hex(low(za - zb + mod, 32ul * W)));
            c = b;
            Reg::Sub(&c, &a, &c);
            EXPECT_EQ(hex(this->single(c)), hex(low(za - zb + mod, 32ul * W)));
            c = a;
            Reg::Add(&c, &c, &c);
            EXPECT_EQ(hex(this->single(c)), hex(low(za + za, 32ul * W)));
        }
    // all W words set plus one wraps to zero; zero minus one sets every word
    Reg ones = this->garbage(), one = this->garbage(), out = this->garbage();
    std::memset(ones.w, 0xFF, W * 4);
    toWords(Z(1), one.w, W);
    Reg::Add(&out, &ones, &one);
    EXPECT_EQ(sgn(this->single(out)), 0);
    // Relies on out being zero from the addition just above, and runs in place.
    Reg::Sub(&out, &out, &one);
    EXPECT_EQ(hex(this->single(out)), hex(mod - 1));
}

TYPED_TEST(BigRegTest, ShiftsMatchGmpInPlaceAndApart)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned V = TestFixture::V, W = TestFixture::W, D = TestFixture::D;
    // The counts sit on both sides of word boundaries. Multiples of 32 leave no bit shift, where a
    // shift by 32 - 0 would be undefined for a 32-bit word. 40 is one word plus 8 bits, 32 * V
    // moves the lowest word into the spare one, and 32 * W - 1 leaves a single bit.
    const uint32_t counts[] = {0, 1, 5, 31, 32, 33, 40, 64, 32 * V - 1, 32 * V, 32 * V + 3, 32 * W - 1,
                               uint32_t(this->rng() % (32 * W))};
    for (uint32_t k : counts) {
        Reg in = this->garbage();
        fillShape(in.w, W, RANDOM, this->rng); // the spare word too
        const Z z = this->single(in);
        Z left, right;
        mpz_mul_2exp(left, z, k);
        // Only the left shift needs cutting to W words; a right shift cannot grow the value.
        left = low(left, 32ul * W);
        mpz_tdiv_q_2exp(right, z, k);

        Reg out = this->garbage();
        Reg::ShiftLeft(&out, k, &in);
        EXPECT_EQ(hex(this->single(out)), hex(left)) << "k=" << k;
        EXPECT_EQ(out.w[W], 0xA5A5A5A5u);
        Reg::ShiftRight(&out, k, &in);
        EXPECT_EQ(hex(this->single(out)), hex(right)) << "k=" << k;
        Reg same = in;
        Reg::ShiftLeft(&same, k, &same);
        EXPECT_EQ(hex(this->single(same)), hex(left)) << "in place, k=" << k;
        same = in;
        Reg::ShiftRight(&same, k, &same);
        EXPECT_EQ(hex(this->single(same)), hex(right)) << "in place, k=" << k;

        Reg dbl = this->garbage();
        fillShape(dbl.w, D, RANDOM, this->rng);
        // Half the time the count gains another V words, so double-width shifts also reach into
        // the upper half.
        const uint32_t kd = k + (this->rng() % 2) * 32 * V;
        Z zd;
        mpz_mul_2exp(zd, this->dbl(dbl), kd);
        Reg::ShiftLeftDouble(&out, kd, &dbl);
        EXPECT_EQ(hex(this->dbl(out)), hex(low(zd, 32ul * D))) << "double width, k=" << kd;
    }
    Reg in = this->garbage();
    fillShape(in.w, W, ALL_ONES, this->rng);
    const Z z = this->single(in);
    Reg out = in;
    Reg::ShiftLeft1(&out, &out);
    // With every bit set, each word must pass a one to its neighbour, and the bit leaving the top
    // word is dropped.
    EXPECT_EQ(hex(this->single(out)), hex(low(z * 2, 32ul * W)));
    out = in;
    Reg::ShiftRight1(&out, &out);
    Z half;
    mpz_tdiv_q_2exp(half, z, 1);
    EXPECT_EQ(hex(this->single(out)), hex(half));
}

TYPED_TEST(BigRegTest, BitLengthCompareTruncateDecrement)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N, V = TestFixture::V, W = TestFixture::W, D = TestFixture::D;
    Reg r = this->garbage();
    // Clears D words rather than W, because the double-width search would otherwise stop at a
    // marker word.
    mpw::zero<D>(r.w);
    EXPECT_EQ(Reg::HighestBit(&r), -1);
    EXPECT_EQ(Reg::HighestBitDouble(&r), -1);
    r.w[0] = 1;
    EXPECT_EQ(Reg::HighestBit(&r), 0);
    r.w[V] = 1; // 2^N in the spare word
    EXPECT_EQ(Reg::HighestBit(&r), int(N));
    r.w[D - 1] = 0x80000000u;
    EXPECT_EQ(Reg::HighestBit(&r), int(N)) << "single width stops at the spare word";
    EXPECT_EQ(Reg::HighestBitDouble(&r), int(32 * D - 1));

    for (int s = 0; s < SHAPE_COUNT; ++s) {
        Reg a = this->single(Shape(s)), b = a;
        EXPECT_EQ(Reg::Compare(&a, &b), 0);
        b.w[0] ^= 1;
        // Flipping bit 0 makes b smaller or larger depending on that bit in a, so GMP decides the
        // direction. mpz_cmp promises only a sign, hence the mapping to 1 or -1.
        EXPECT_EQ(Reg::Compare(&a, &b), mpz_cmp(this->single(a), this->single(b)) > 0 ? 1 : -1);
        b = a;
        b.w[V] = 1; // differs only in the spare word
        EXPECT_EQ(Reg::Compare(&a, &b), -1);
        EXPECT_EQ(Reg::Compare(&b, &a), 1);
        // mpz_sizeinbase reports 1 for zero, which would give bit 0 instead of the expected -1, so
        // zero is handled apart.
        EXPECT_EQ(Reg::HighestBit(&a), int(sgn(this->single(a)) ? mpz_sizeinbase(this->single(a), 2) - 1 : -1));
    }

    for (uint32_t k : {0u, 31u, 32u, 100u % N, N - 1, N, N + 1, 0xFFFFFFFFu}) {
        Reg a = this->garbage();
        fillShape(a.w, W, ALL_ONES, this->rng);
        Reg::Truncate(&a, k);
        // k is the index of the highest bit kept, so k = 31 leaves 2^32 - 1. k = N still keeps the
        // lowest bit of the spare word, and from N + 1 on the register is expected unchanged.
        const Z expect = k > N ? pow2(32ul * W) - 1 : pow2(k + 1ul) - 1;
        EXPECT_EQ(hex(this->single(a)), hex(expect)) << "k=" << k;
        EXPECT_EQ(a.w[W], 0xA5A5A5A5u) << "words above N/32 keep what they held";
    }

    Reg z = this->garbage();
    mpw::zero<W>(z.w);
    // The return value is the borrow out of the top word: 1 only when zero wraps. For 2^32 below,
    // the borrow stops at word 1, so the result is 0.
    EXPECT_EQ(Reg::Decrement(&z), 1u);
    EXPECT_EQ(hex(this->single(z)), hex(pow2(32ul * W) - 1));
    toWords(pow2(32), z.w, W);
    EXPECT_EQ(Reg::Decrement(&z), 0u);
    EXPECT_EQ(z.w[0], 0xFFFFFFFFu);
    EXPECT_EQ(z.w[1], 0u);
    Reg a = this->single(RANDOM);
    const Z za = this->single(a);
    // Zero would wrap to all ones while za - 1 is negative, so the comparison holds only for a
    // non-zero value.
    if (sgn(za) != 0) {
        Reg::Decrement(&a);
        EXPECT_EQ(hex(this->single(a)), hex(za - 1));
    }
}

TYPED_TEST(BigRegTest, FromBytesLoadsLittleEndianAndRefusesBadInput)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N, D = TestFixture::D;
    // N / 4 bytes hold 2N bits, the longest input accepted; the extra byte backs the first refused
    // length. At N = 256, 64 bytes load and 65 are refused.
    std::vector<uint8_t> bytes(N / 4 + 1);
    for (auto& b : bytes)
        b = uint8_t(this->rng());
    Reg r = this->garbage();
    // A null source is an error even with length 0, and the marker must survive this and the
    // refused lengths below.
    EXPECT_EQ(Reg::FromBytes(&r, nullptr, 0), SC_NULL_ARG);
    EXPECT_EQ(r.w[0], 0xA5A5A5A5u);
    EXPECT_EQ(Reg::FromBytes(&r, bytes.data(), N / 4 + 1), SC_BAD_LENGTH);
    // Rounding this length up to whole words in 32 bits would wrap to a small number, so it checks
    // that the limit applies to the length as given.
    EXPECT_EQ(Reg::FromBytes(&r, bytes.data(), 0xFFFFFFFFu), SC_BAD_LENGTH);
    EXPECT_EQ(r.w[0], 0xA5A5A5A5u);
    // The register still holds the marker here, so a zero result shows that an empty input clears
    // the full double width.
    EXPECT_EQ(Reg::FromBytes(&r, bytes.data(), 0), SC_OK);
    EXPECT_TRUE(mpw::isZero<D>(r.w));
    EXPECT_EQ(Reg::FromBytes(&r, bytes.data(), N / 4), SC_OK);
    Z expect;
    // Least significant byte first, in units of one byte, matching the byte order FromBytes
    // expects.
    mpz_import(expect, N / 4, -1, 1, 0, 0, bytes.data());
    EXPECT_EQ(hex(this->dbl(r)), hex(expect));
    EXPECT_EQ(r.w[D - 1], 0u);
    const uint8_t two[] = {0x01, 0x02};
    EXPECT_EQ(Reg::FromBytes(&r, two, 2), SC_OK);
    EXPECT_EQ(r.w[0], 0x0201u);
}

// The three policies give GMP's product word for word, whatever the team size.
TYPED_TEST(BigRegTest, ProductsAndSquaresOfEveryPolicyMatchGmp)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N, V = TestFixture::V, D = TestFixture::D;
    // The order of this list matters: the thread loop below picks its cases by index. The
    // SHAPE_COUNT shape pairs come first, then ones by ones, ones by seam, zero by ones, and last
    // the random pairs.
    std::vector<std::pair<Reg, Reg>> cases;
    for (int s1 = 0; s1 < SHAPE_COUNT; ++s1)
        cases.push_back({this->single(Shape(s1)), this->single(Shape((s1 + 1) % SHAPE_COUNT))});
    Reg ones = this->single(ALL_ONES), seam = this->garbage(), zero = this->garbage();
    mpw::zero<D>(seam.w);
    seam.w[0] = seam.w[V - 1] = 1; // 2^(N-32) + 1: the seam carry ripples through the upper half
    mpw::zero<D>(zero.w);
    cases.push_back({ones, ones});
    cases.push_back({ones, seam});
    cases.push_back({zero, ones});
    for (int t = 0; t < trialsFor(N); ++t)
        cases.push_back({this->single(RANDOM), this->single(RANDOM)});

    for (size_t i = 0; i < cases.size(); ++i) {
        auto& [a, b] = cases[i];
        // The random spare word goes into a before the expected values are formed, and low()
        // strips it from them, so a kernel that multiplied it in would fail.
        a.w[V] = uint32_t(this->rng()); // a spare word does not change the product
        const Z za = low(this->single(a), N), zb = low(this->single(b), N);
        const std::string prod = hex(za * zb), sq = hex(za * za);
        Reg out = this->garbage();
        TLargeNum<N>::Mul(&out, &a, &b);
        ASSERT_EQ(hex(this->dbl(out)), prod);
        out = this->garbage();
        TLargeNum<N>::Sqr(&out, &a);
        ASSERT_EQ(hex(this->dbl(out)), sq);
        // Passing one register as both factors must give the same words as Sqr.
        out = this->garbage();
        TLargeNum<N>::Mul(&out, &a, &a);
        ASSERT_EQ(hex(this->dbl(out)), sq);
        for (int threads : threadCounts()) {
            // Indices SHAPE_COUNT and SHAPE_COUNT + 1 are ones by ones and ones by seam. A case
            // inserted ahead of them would silently move the larger teams onto other operands.
            if (threads > 1 && (i < SHAPE_COUNT || i > SHAPE_COUNT + 1)) // larger teams: the seam cases
                continue;
            setThreads(threads);
            out = this->garbage();
            TLargeNum2x<N>::Mul(&out, &a, &b);
            ASSERT_EQ(hex(this->dbl(out)), prod) << threads << " threads";
            out = this->garbage();
            TLargeNumMx<N>::Mul(&out, &a, &b);
            ASSERT_EQ(hex(this->dbl(out)), prod) << threads << " threads";
            out = this->garbage();
            TLargeNum2x<N>::Sqr(&out, &a);
            ASSERT_EQ(hex(this->dbl(out)), sq) << threads << " threads";
            out = this->garbage();
            TLargeNumMx<N>::Sqr(&out, &a);
            ASSERT_EQ(hex(this->dbl(out)), sq) << threads << " threads";
        }
        setThreads(1);
        for (uint32_t w : {0u, 1u, 0xFFFFFFFFu, uint32_t(this->rng())}) {
            out = this->garbage();
            TLargeNum<N>::MulWord(&out, &a, w);
            // The product of N bits and 32 bits fits V + 1 words. Reading V + 2 also checks that
            // the word above it was cleared, and the next line that nothing further was written.
            ASSERT_EQ(hex(fromWords(out.w, V + 2)), hex(za * (unsigned long)w));
            ASSERT_EQ(out.w[V + 2], 0xA5A5A5A5u);
        }
    }
}

TYPED_TEST(BigRegTest, DivideAndModMatchGmp)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N, V = TestFixture::V, W = TestFixture::W, D = TestFixture::D;
    // Checks the quotient over D words and the remainder over W words, first into a separate
    // register and then over an operand. An ASSERT in here leaves only the lambda, so later cases
    // still run.
    auto check = [&](const Reg& x, const Reg& m, const char* what) {
        Z q, r;
        mpz_tdiv_qr(q, r, this->dbl(x), this->single(m));
        Reg out = this->garbage();
        Reg::Divide(&x, &m, &out);
        ASSERT_EQ(hex(this->dbl(out)), hex(q)) << what;
        out = this->garbage();
        Reg::Mod(&x, &m, &out);
        ASSERT_EQ(hex(this->single(out)), hex(r)) << what;
        ASSERT_EQ(out.w[W], 0xA5A5A5A5u) << what;
        Reg same = x; // result in the dividend's register
        Reg::Mod(&same, &m, &same);
        ASSERT_EQ(hex(this->single(same)), hex(r)) << what;
        // The divisor's words above W still hold the marker, so Divide must have taken what it
        // needs from the divisor before writing a quotient over it, and must overwrite all D
        // words.
        same = m; // quotient in the divisor's register
        Reg::Divide(&x, &same, &same);
        ASSERT_EQ(hex(this->dbl(same)), hex(q)) << what;
    };
    auto dividend = [&](unsigned bits) { return this->regOf(randomBelowBits(bits, this->rng), D); };
    for (int s = 0; s < SHAPE_COUNT; ++s) {
        Reg m = this->single(Shape(s));
        // GMP raises an error on division by zero, so an all-zero shape becomes 1; zero divisors
        // have their own test.
        if (mpw::isZero<W>(m.w))
            m.w[0] = 1;
        check(dividend(2 * N), m, "random dividend");
        Reg x = this->garbage();
        fillShape(x.w, D - 1, Shape(s), this->rng);
        // Ordinary dividends keep the top word zero; one that uses it is tried in
        // DivisionOutsideTheContractTerminates.
        x.w[D - 1] = 0;
        check(x, m, "shaped dividend");
    }
    Reg one = this->regOf(Z(1), W);
    Reg x = this->garbage();
    fillShape(x.w, D - 1, ALL_ONES, this->rng);
    x.w[D - 1] = 0;
    check(x, one, "divisor 1: the quotient fills every word below the top");
    check(this->regOf(Z(0), D), one, "zero dividend");
    // x is still all ones below its top word. Dividing 2^(2N) - 1 by 2^(N-1) + 1 gives just under
    // 2^(N+1), so the quotient spills out of the V value words.
    Reg m = this->regOf(pow2(N - 1) + 1, W);
    check(x, m, "quotient of N+1 bits");
    check(this->regOf(pow2(N - 1) + 1, D), m, "x = m");
    check(this->regOf((pow2(N - 1) + 1) * pow2(77), D), m, "x = m * 2^k");
    // Both numbers have N bits, so comparing highest bits alone would subtract once too often. The
    // quotient is 0 and the remainder is x.
    check(this->regOf(pow2(N - 1), D), m, "x < m, same highest bit");
    Reg spare = this->single(RANDOM);
    spare.w[V] = 3; // a divisor with its spare word set
    check(dividend(2 * N), spare, "spare-word divisor");
    const Z M = pow2(70) + pow2(40) + 1; // a pass that lowers the remainder by whole words
    Reg mm = this->regOf(M, W);
    // After M * 2^33 is taken out, 2^71 + 7 remains. One more M fits, leaving 2^71 + 7 - (2^70 +
    // 2^40 + 1) = 2^70 - 2^40 + 6, which is below M; hence the quotient 2^33 + 1.
    Reg xx = this->regOf(M * pow2(33) + pow2(71) + 7, D);
    Reg q = this->garbage(), r = this->garbage();
    Reg::Divide(&xx, &mm, &q);
    Reg::Mod(&xx, &mm, &r);
    EXPECT_EQ(hex(this->dbl(q)), hex(pow2(33) + 1));
    EXPECT_EQ(hex(this->single(r)), hex(pow2(70) - pow2(40) + 6));
    for (int t = 0; t < trialsFor(N); ++t) {
        // Adding 1 rules out a zero divisor. The largest possible value is 2^N, which still fits W
        // words through the spare one.
        const Z divisor = randomBelowBits(unsigned(1 + this->rng() % N), this->rng) + 1;
        check(dividend(unsigned(this->rng() % (2 * N))), this->regOf(divisor, W), "random lengths");
    }
}

// A zero divisor gives zero instead of looping; a dividend using the top word stays exact.
TYPED_TEST(BigRegTest, DivisionOutsideTheContractTerminates)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned V = TestFixture::V, W = TestFixture::W, D = TestFixture::D;
    Reg x = this->garbage(), zero = this->garbage(), out = this->garbage();
    fillShape(x.w, D, RANDOM, this->rng);
    mpw::zero<D>(zero.w);
    Reg::Divide(&x, &zero, &out);
    EXPECT_TRUE(mpw::isZero<D>(out.w));
    out = this->garbage();
    Reg::Mod(&x, &zero, &out);
    EXPECT_TRUE(mpw::isZero<W>(out.w));

    Reg m = this->single(RANDOM);
    // Setting the top value bit guarantees a non-zero divisor of full length, whatever the random
    // words were.
    m.w[V - 1] |= 0x80000000u;
    Z q, r;
    mpz_tdiv_qr(q, r, this->dbl(x), this->single(m));
    Reg::Divide(&x, &m, &out);
    EXPECT_EQ(hex(this->dbl(out)), hex(q));
    Reg::Mod(&x, &m, &out);
    EXPECT_EQ(hex(this->single(out)), hex(r));
}

TYPED_TEST(BigRegTest, GcdAndLcmMatchGmp)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N, V = TestFixture::V, W = TestFixture::W;
    auto check = [&](const Reg& a, const Reg& b, const char* what) {
        Z g, l;
        mpz_gcd(g, this->single(a), this->single(b));
        mpz_lcm(l, this->single(a), this->single(b));
        Reg out = this->garbage();
        Reg::Gcd(&out, &a, &b);
        ASSERT_EQ(hex(this->single(out)), hex(g)) << what;
        // The lcm is checked only when both operands fit N bits, since their product then fits 2N
        // bits. Gcd accepts the spare word, so it is checked for each pair.
        if (a.w[V] == 0 && b.w[V] == 0) {
            out = this->garbage();
            Reg::Lcm(&out, &a, &b);
            ASSERT_EQ(hex(this->dbl(out)), hex(l)) << what;
        }
        Reg same = a;
        // Here only the first operand shares its register with the result.
        Reg::Gcd(&same, &same, &b);
        ASSERT_EQ(hex(this->single(same)), hex(g)) << what << " (in place)";
    };
    const Reg zero = this->regOf(Z(0), W), one = this->regOf(Z(1), W);
    const Reg a = this->single(RANDOM);
    check(zero, a, "gcd(0, b)");
    check(a, zero, "gcd(a, 0)");
    check(zero, zero, "gcd(0, 0), lcm(0, 0) = 0");
    check(a, a, "gcd(a, a)");
    check(one, a, "gcd(1, b)");
    check(a, one, "gcd(a, 1)");
    // The gcd is 2^min(s, t) and the lcm 2^max(s, t). For s = 45 and t = 32 they are 2^32, a shift
    // by exactly one word, and 2^45.
    for (unsigned s : {3u, 31u, 32u, 45u, 64u, 32 * V - 1})
        for (unsigned t : {0u, 5u, 32u, 97u % N})
            check(this->regOf(pow2(s), W), this->regOf(pow2(t), W), "powers of two");
    for (unsigned k : {32u, 40u, 96u}) { // a shared factor 2^k with non-zero words above it
        const Z f = randomBelowBits(N / 3, this->rng) + 1;
        const Z x = low(f * randomBelowBits(N / 2, this->rng) * pow2(k), N);
        // y carries at least three more factors of two than the 2^k put into x. Cutting to N bits
        // drops only high bits, so the shared 2^k survives, though f may no longer divide the
        // result; GMP's gcd of the cut values is what counts.
        const Z y = low(f * randomBelowBits(N / 2, this->rng) * pow2(k + 3), N);
        check(this->regOf(x, W), this->regOf(y, W), "shared power of two");
    }
    Reg spare = this->single(RANDOM);
    // With this word set, the lcm part of check is skipped for the pair.
    spare.w[V] = 0x80000001u; // the spare word is part of a gcd operand
    check(spare, this->single(RANDOM), "spare word set");
    const Z c1 = pow2(N - 1) + randomBelowBits(N - 1, this->rng); // neighbours are coprime: the
    check(this->regOf(c1, W), this->regOf(c1 + 1, W), "coprime");    // lcm fills 2N/32 words
    for (int t = 0; t < trialsFor(N); ++t) {
        // f is at most 2^(N/2) and each cofactor is below 2^(N/2), so the products stay under 2^N.
        // low() then removes nothing and f really is a common factor of x and y.
        const Z f = randomBelowBits(unsigned(1 + this->rng() % (N / 2)), this->rng) + 1;
        const Z x = low(f * randomBelowBits(N / 2, this->rng), N), y = low(f * randomBelowBits(N / 2, this->rng), N);
        check(this->regOf(x, W), this->regOf(y, W), "random with a common factor");
    }
}

} // namespace
