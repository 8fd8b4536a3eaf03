// Barrett constant and reduction over TBigNum against GMP at every reducer size.
#include <memory>
#include <vector>

#include "bigint/tbignum_barrett.h"
#include "bigint/tests/tbignum_test_util.h"
#include "common/status.h"

using namespace tbntest;

namespace {

using BarrettSizes =
    ::testing::Types<Size<160>, Size<163>, Size<167>, Size<173>, Size<179>, Size<191>, Size<192>,
                     Size<224>, Size<225>, Size<233>, Size<255>, Size<256>, Size<257>, Size<283>,
                     Size<307>, Size<320>, Size<367>, Size<384>, Size<409>, Size<431>, Size<448>,
                     Size<512>, Size<521>, Size<571>, Size<768>>;

template <class T>
class TBigNumBarrett : public ::testing::Test {};
TYPED_TEST_SUITE(TBigNumBarrett, BarrettSizes, SizeName);

// Only the first words entries are taken from z; the rest keep the fill of marked, so callers pass
// kWords for a modulus and kDoubleWords for a dividend.
template <unsigned N>
TBigNum<N> fromZ(mpz_srcptr z, unsigned words)
{
    TBigNum<N> x = marked<N>();
    toWords(x.words, words, z);
    return x;
}

// Moduli that stress the reduction: word-boundary powers of two and their neighbours,
// all-ones tops, two top bits set, single words, and random values of chosen lengths.
template <unsigned N>
std::vector<Z> moduli(Gen& g)
{
    constexpr unsigned L = TBigNum<N>::kValueWords;
    std::vector<Z> out;
    // Filters the candidates, so the code below can generate freely: 3 * 2^(N-1), for one, has N +
    // 1 bits and is dropped.
    auto add = [&](const Z& z) {
        if (mpz_sgn(z.v) > 0 && mpz_sizeinbase(z, 2) <= N)
            out.push_back(z);
    };
    add(Z(1));
    add(Z(2));
    add(Z(3));
    add(Z(0xFFFFFFFFul));
    // The last two exponents set the lowest bit of the top value word and the highest bit of the
    // size. For N = 257 both are 256, and the modulus is simply tested twice.
    for (unsigned t : {31u, 32u, 33u, 63u, 64u, 65u, 32 * (L - 1), N - 1}) {
        Z p = pow2(t), z;
        add(p);                   // a power of two, 2^(32(L-1)) among them
        mpz_add_ui(z, p, 5);      // just above a word boundary
        add(z);
        mpz_sub_ui(z, p, 1);      // all ones
        add(z);
        mpz_mul_ui(z, p, 3);      // two top bits set
        add(z);
    }
    Z top = pow2(N);
    for (unsigned d : {1u, 3u, 189u}) {  // 2^N - d
        Z z;
        mpz_sub_ui(z, top, d);
        add(z);
    }
    for (int i = 0; i < 10; ++i) {
        uint32_t w[TBigNum<N>::kStorageWords] {};
        // Lengths run from 1 to N bits, so the word count k of the modulus varies as well.
        g.fillBits(w, L, 1 + unsigned(g.next() % N));
        add(fromWords(w, L));
    }
    return out;
}

// The constant must be floor(2^(64k) / m), with k the word count of the modulus and not of the
// type; an approximation that is off by one fails.
TYPED_TEST(TBigNumBarrett, ConstantIsExactQuotient)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    using R = TBarrettReducer<N, T>;
    Gen g(N * 23);
    for (const Z& m : moduli<N>(g)) {
        const unsigned k = unsigned((mpz_sizeinbase(m, 2) + 31) / 32);
        Z mu;
        mpz_fdiv_q(mu, pow2(64 * k), m);
        const T tm = fromZ<N>(m, T::kWords);
        ASSERT_EQ(SC_OK, R::CheckModulus(&tm));
        const auto r = std::make_unique<R>(&tm);
        EXPECT_EQ(int(k), r->GetWordCount());
        EXPECT_EQ(int(mpz_sizeinbase(m, 2)), r->GetBitLength());
        // Read at double width because the quotient can be longer than m: a modulus 2^(32(k-1))
        // gives 2^(32(k+1)), which takes k + 2 words.
        const Z got = fromWords(r->GetMu()->words, T::kDoubleWords);
        ASSERT_EQ(0, mpz_cmp(got, mu)) << "m " << hex(m) << " mu " << hex(got) << " want " << hex(mu);
    }

    // The fixed values: m = 1 gives 2^64, m = 2^32 - 1 gives 2^32 + 1.
    T one {};
    one.words[0] = 1;
    const auto r1 = std::make_unique<R>(&one);
    EXPECT_EQ(1u, r1->GetMu()->words[2]);
    EXPECT_EQ(0, mpz_cmp(fromWords(r1->GetMu()->words, T::kDoubleWords), pow2(64)));
}

// Uses ComputeMu as a general division with arbitrary dividends, not just the powers of two that
// the constructor needs.
TYPED_TEST(TBigNumBarrett, ComputeMuDividesAnyDividend)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    using R = TBarrettReducer<N, T>;
    constexpr unsigned D = T::kDoubleWords;
    Gen g(N * 31);
    for (int round = 0; round < 16; ++round) {
        T m {};
        g.fillBits(m.words, T::kWords, 1 + unsigned(g.next() % N));
        // GMP aborts on a division by zero, so an all-zero draw is replaced by a small non-zero
        // divisor.
        if (T::IsZero(&m))
            m.words[0] = 7;
        const Z zm = fromWords(m.words, T::kWords);
        Z zx;
        // Of the 16 rounds, four have a quotient of 0, four a quotient of 1, and eight divide a
        // random double-width value.
        switch (round % 4) {
        case 0:  // below the modulus: 0
            mpz_sub_ui(zx, zm, 1);
            break;
        case 1:  // equal: 1
            zx = zm;
            break;
        default: {
            uint32_t w[T::kStorageWords] {};
            g.fill(w, D);
            zx = fromWords(w, D);
            break;
        }
        }
        Z want;
        mpz_fdiv_q(want, zx, zm);
        const T x = fromZ<N>(zx, D);
        // The quotient register starts marked and is compared over all D words, so leading zero
        // words have to be written too.
        T mu = marked<N>();
        R::ComputeMu(&x, &m, &mu);
        ASSERT_EQ(0, mpz_cmp(fromWords(mu.words, D), want)) << hex(zx) << " / " << hex(zm);
    }
}

TYPED_TEST(TBigNumBarrett, ReduceMatchesGmp)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    using R = TBarrettReducer<N, T>;
    constexpr unsigned D = T::kDoubleWords;
    Gen g(N * 29);
    for (const Z& m : moduli<N>(g)) {
        const unsigned k = unsigned((mpz_sizeinbase(m, 2) + 31) / 32);
        const T tm = fromZ<N>(m, T::kWords);
        const auto r = std::make_unique<R>(&tm);
        // The Barrett range for a k-word modulus, b^(2k) with b = 2^32. It covers products of two
        // residues, since m^2 is below it.
        const Z bound = pow2(64 * k);
        Z msq, zx;
        mpz_mul(msq, m, m);

        std::vector<Z> inputs;
        for (unsigned long v : {0ul, 1ul})
            inputs.push_back(Z(v));
        mpz_sub_ui(zx, m, 1);
        inputs.push_back(zx);
        inputs.push_back(m);
        mpz_sub_ui(zx, msq, 1);
        inputs.push_back(zx);
        mpz_sub_ui(zx, bound, 1);
        inputs.push_back(zx);
        mpz_fdiv_q(zx, bound, m);  // the largest multiple of m below b^(2k)
        // Taking one off the quotient keeps the product below the bound even when m divides it: m
        // = 2 gives (2^63 - 1) * 2 = 2^64 - 2. The remainder must be exactly 0, not m.
        mpz_sub_ui(zx, zx, 1);
        mpz_mul(zx, zx, m);
        inputs.push_back(zx);
        for (int i = 0; i < 8; ++i) {  // random below m^2 and below b^(2k)
            uint32_t w[T::kStorageWords] {};
            g.fill(w, 2 * k);
            // Odd rounds fold the value below m^2, the range of real products; even rounds keep
            // the 2k random words unchanged.
            mpz_fdiv_r(zx, fromWords(w, 2 * k), (i & 1) ? msq.v : bound.v);
            inputs.push_back(zx);
        }

        for (const Z& x : inputs) {
            Z want;
            mpz_fdiv_r(want, x, m);
            T tx = fromZ<N>(x, D);
            tx.words[D - 1] = 0xDEADBEEFu;  // the top word of the register is not read
            T out = marked<N>();
            r->Reduce(&tx, &out);
            ASSERT_EQ(0, mpz_cmp(fromWords(out.words, T::kWords), want))
                << hex(x) << " mod " << hex(m) << " gave " << hex(fromWords(out.words, T::kWords));
            // With input and output in one register, Reduce must not overwrite words of x that it
            // still needs.
            T inPlace = tx;
            r->Reduce(&inPlace, &inPlace);
            ASSERT_EQ(0, std::memcmp(inPlace.words, out.words, 4 * T::kWords));
        }
    }
}

TYPED_TEST(TBigNumBarrett, ZeroOrOversizedModulusIsRefused)
{
    constexpr unsigned N = TypeParam::value;
    using T = TBigNum<N>;
    using R = TBarrettReducer<N, T>;
    const T zero {};
    EXPECT_EQ(SC_BAD_KEY, R::CheckModulus(&zero));
    T big {};
    // Bit N is the first one out of range. For N = 256 it is bit 0 of word 8, for N = 257 bit 1 of
    // the same word.
    big.words[N / 32] = 1u << (N % 32);  // 2^N
    EXPECT_EQ(SC_BAD_KEY, R::CheckModulus(&big));

    // Built anyway, a zero modulus neither hangs construction nor reduction.
    const auto r = std::make_unique<R>(&zero);
    // The output starts marked, so the zero checked below has to be written by Reduce.
    T x {}, out = marked<N>();
    x.words[0] = 12345;
    r->Reduce(&x, &out);
    EXPECT_TRUE(T::IsZero(&out));
}

TEST(TBigNumBarrettFixed, ModulusBelowItsSizeReducesWideInputs)
{
    // A 256-bit order in the 257-bit reducer (k = 8 < L = 9): every x below b^16 and,
    // beyond the Barrett bound, values with words 16 and 17 set still come out exact.
    using T = TBigNum<257>;
    using R = TBarrettReducer<257, T>;
    Z m;
    mpz_set_str(m, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551", 16);
    const T tm = fromZ<257>(m, T::kWords);
    const auto r = std::make_unique<R>(&tm);
    EXPECT_EQ(8, r->GetWordCount());
    Gen g(257);
    // With k = 8 the Barrett range ends at 16 words; 18 words fill the double width of the
    // nine-word value.
    for (unsigned words : {16u, 18u}) {
        for (int i = 0; i < 16; ++i) {
            T x {};
            g.fill(x.words, words);
            // Both passes read 18 words; in the first, words 16 and 17 are 0 from the
            // initialisation of x.
            const Z zx = fromWords(x.words, 2 * T::kValueWords);
            Z want;
            mpz_fdiv_r(want, zx, m);
            T out {};
            r->Reduce(&x, &out);
            ASSERT_EQ(0, mpz_cmp(fromWords(out.words, T::kWords), want)) << hex(zx);
        }
    }
}

}  // namespace
