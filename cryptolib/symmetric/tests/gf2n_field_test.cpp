/*
 * Checks the field objects made by createGaloisMacField against two references: a slow bit-serial
 * model written here and the direct functions of TGaloisField. The typed tests run for five
 * variants over fields of 128, 256 and 512 bits. Operands come from generators with fixed seeds,
 * so a failure repeats. Results go into poisoned buffers and are compared as m/32 + 1 words, the
 * last of which must be zero in a reduced element.
 */
#include "common/status.h"
#include "rng/irng.h"
#include "symmetric/gf2n.h"
#include "symmetric/gf2n_field.h"
#include "fixed_rng.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Bit-serial model of GF(2^m) modulo the DSTU 7624 polynomials: shift-and-add with a
// reduction bit by bit.
template <unsigned M>
struct Model {
    static constexpr unsigned W = M / 32 + 1;
    using Elem = std::array<uint32_t, W>;
    // Words run from low to high, so bit i is the coefficient of x^i; bit 33, for instance, is bit
    // 1 of word 1.
    static bool bit(const uint32_t* a, unsigned i) { return (a[i / 32] >> (i % 32)) & 1; }
    static Elem mulx(Elem a)
    {
        // Read before the shift, which moves this coefficient into the word cleared below.
        const bool top = bit(a.data(), M - 1);
        // Runs from the top word down because each step needs the word beneath it still unshifted.
        for (unsigned i = W - 1; i > 0; --i)
            a[i] = (a[i] << 1) | (a[i - 1] >> 31);
        a[0] <<= 1;
        a[W - 1] = 0;
        // In the field x^m equals PolyLow, so the term that was shifted out comes back as an XOR
        // of that constant.
        if (top)
            a[0] ^= TGaloisField<M>::PolyLow;
        return a;
    }
    // At step i, s holds b times x^i, and it is added wherever a has that bit. For a = 3, which is
    // x + 1, the result is b + b*x.
    static Elem mul(const uint32_t* a, const uint32_t* b)
    {
        Elem r {}, s {};
        std::copy(b, b + W, s.begin());
        for (unsigned i = 0; i < M; ++i) {
            if (bit(a, i))
                for (unsigned k = 0; k < W; ++k)
                    r[k] ^= s[k];
            s = mulx(s);
        }
        return r;
    }
};

// Element storage as the field expects it: a whole TBigPoly, the unused words poisoned so a
// kernel that reads past the value shows up.
template <unsigned M>
struct El {
    TBigPoly<M> p;
    El() { std::memset(p.words, 0xA5, sizeof(p.words)); }
    uint32_t* w() { return p.words; }
    // Copies just the words of the value, so poison beyond them never enters a comparison.
    typename Model<M>::Elem value() const
    {
        typename Model<M>::Elem e;
        std::copy(p.words, p.words + Model<M>::W, e.begin());
        return e;
    }
};

template <unsigned M>
El<M> randomElem(std::mt19937& rng)
{
    El<M> e;
    for (unsigned i = 0; i < M / 32; ++i)
        e.p.words[i] = rng();
    // Clearing the word that holds x^m keeps the element below degree m, as reduced inputs must
    // be.
    e.p.words[M / 32] = 0;
    return e;
}

// Builds w0 plus an optional single term: wordElem(2) is x, and wordElem(0, M - 1) is x^(m-1). The
// default ~0u means no extra term.
template <unsigned M>
El<M> wordElem(uint32_t w0, unsigned bit = ~0u)
{
    El<M> e;
    for (unsigned i = 0; i <= M / 32; ++i)
        e.p.words[i] = 0;
    e.p.words[0] = w0;
    if (bit != ~0u)
        e.p.words[bit / 32] |= 1u << (bit % 32);
    return e;
}

// Wraps the template arguments in a type, because typed tests are parameterised by types. The
// tests read only B, as M; the other two arguments reach just the creator.
template <unsigned B, unsigned K, unsigned R>
struct Variant {
    static constexpr unsigned M = B;
    static std::unique_ptr<IField<B>> make() { return createGaloisMacField<B, K, R>(); }
};

template <class V>
class GaloisMacField : public ::testing::Test {};
using Variants = ::testing::Types<Variant<128, 128, 10>, Variant<128, 256, 14>, Variant<256, 256, 14>,
                                  Variant<256, 512, 18>, Variant<512, 512, 18>>;
TYPED_TEST_SUITE(GaloisMacField, Variants);

TYPED_TEST(GaloisMacField, CreatorGivesTheFieldOfTheBlockSize)
{
    constexpr unsigned M = TypeParam::M;
    auto f = TypeParam::make();
    ASSERT_NE(f, nullptr);
    // One more than m, because the modulus has a term x^m. That term is the 1 expected in word
    // M/32 below.
    EXPECT_EQ(int(M + 1), f->GetBitLength());
    const uint32_t* mod = f->GetModulus();
    EXPECT_EQ(TGaloisField<M>::PolyLow, mod[0]);
    for (unsigned i = 1; i < M / 32; ++i)
        EXPECT_EQ(0u, mod[i]) << i;
    EXPECT_EQ(1u, mod[M / 32]);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(f.get()) % 16) << "16-byte aligned";
    // The first object is still alive here, so a new one must have a different address.
    EXPECT_NE(f, TypeParam::make()) << "every call builds a new object";
}

TYPED_TEST(GaloisMacField, ProductsMatchTheDirectArithmeticAndTheBitSerialModel)
{
    constexpr unsigned M = TypeParam::M;
    using Mo = Model<M>;
    auto f = TypeParam::make();
    std::mt19937 rng(M * 7 + 1);
    for (int n = 0; n < 40; ++n) {
        auto a = randomElem<M>(rng), b = randomElem<M>(rng);
        const auto want = Mo::mul(a.w(), b.w());
        El<M> out, direct;
        f->Mul(a.w(), b.w(), out.w());
        EXPECT_EQ(want, out.value());
        TGaloisField<M>::Mul(a.w(), b.w(), direct.w());
        EXPECT_EQ(want, direct.value());
        f->Sqr(a.w(), out.w());
        EXPECT_EQ(Mo::mul(a.w(), a.w()), out.value());
        const uint32_t w = rng();
        f->MulWord(a.w(), w, out.w());
        EXPECT_EQ(Mo::mul(a.w(), wordElem<M>(w).w()), out.value());
        f->ShiftLeft1(a.w(), out.w());
        EXPECT_EQ(Mo::mulx(a.value()), out.value());
        // k reaches 2m - 1, so shifts beyond the degree of the field, which need repeated
        // reduction, are covered too.
        const unsigned k = rng() % (2 * M);
        f->ShiftLeft(a.w(), k, out.w());
        auto s = a.value();
        for (unsigned i = 0; i < k; ++i)
            s = Mo::mulx(s);
        EXPECT_EQ(s, out.value()) << "k=" << k;
        // In place: out is one of the inputs.
        El<M> io = a;
        // Output and first operand share storage, so a kernel that stored early would spoil its
        // own input.
        f->Mul(io.w(), b.w(), io.w());
        EXPECT_EQ(want, io.value());
        // Sums are XOR in every form.
        El<M> x = a;
        f->AddInPlace(b.w(), x.w());
        auto sum = a.value();
        for (unsigned i = 0; i < Mo::W; ++i)
            sum[i] ^= b.w()[i];
        EXPECT_EQ(sum, x.value());
        // Adding b a second time cancels it, so the original a must come back.
        f->SubInPlace(b.w(), x.w());
        EXPECT_EQ(a.value(), x.value());
        f->Sub(a.w(), b.w(), out.w());
        EXPECT_EQ(sum, out.value());
    }
}

TYPED_TEST(GaloisMacField, ReduceFoldsEveryDoubleWidthValue)
{
    constexpr unsigned M = TypeParam::M;
    auto f = TypeParam::make();
    std::mt19937 rng(M);
    for (int n = 0; n < 20; ++n) {
        El<M> dbl;
        for (unsigned i = 0; i < 2 * M / 32; ++i)
            dbl.p.words[i] = rng();
        // Zeroes the words past the 2m-bit value, so that poison is not taken as part of the
        // input.
        for (unsigned i = 2 * M / 32; i < TBigPoly<M>::kDoubleWords; ++i)
            dbl.p.words[i] = 0;
        // dbl = lo + x^m * hi, so its residue is lo + hi * (x^m mod f).
        El<M> lo = wordElem<M>(0), hi = wordElem<M>(0);
        std::copy(dbl.p.words, dbl.p.words + M / 32, lo.p.words);
        std::copy(dbl.p.words + M / 32, dbl.p.words + 2 * M / 32, hi.p.words);
        auto want = Model<M>::mul(hi.w(), wordElem<M>(TGaloisField<M>::PolyLow).w());
        for (unsigned i = 0; i < M / 32; ++i)
            want[i] ^= lo.p.words[i];
        El<M> out;
        f->Reduce(dbl.w(), out.w());
        EXPECT_EQ(want, out.value());
        // Runs the same reduction with the output over its own double-width input.
        f->Reduce(dbl.w(), dbl.w());
        EXPECT_EQ(want, dbl.value());
    }
}

TYPED_TEST(GaloisMacField, EdgeValues)
{
    constexpr unsigned M = TypeParam::M;
    const uint32_t low = TGaloisField<M>::PolyLow;
    auto f = TypeParam::make();
    const auto top = wordElem<M>(0, M - 1), x = wordElem<M>(2), one = wordElem<M>(1), zero = wordElem<M>(0);
    El<M> out;
    // x^(m-1) * x = x^m = r(x).
    f->Mul(top.p.words, x.p.words, out.w());
    EXPECT_EQ(wordElem<M>(low).value(), out.value());
    f->ShiftLeft1(top.p.words, out.w());
    EXPECT_EQ(wordElem<M>(low).value(), out.value());
    // Inverses: 1 -> 1, x^-1 * x = 1, and a random a against the direct arithmetic.
    f->Inverse(one.p.words, out.w());
    EXPECT_EQ(one.value(), out.value());
    f->Inverse(x.p.words, out.w());
    // The inverse is both operand and destination here, one more in-place case.
    f->Mul(out.w(), x.p.words, out.w());
    EXPECT_EQ(one.value(), out.value());
    std::mt19937 rng(M + 3);
    auto a = randomElem<M>(rng);
    El<M> inv, direct;
    f->Inverse(a.w(), inv.w());
    TGaloisField<M>::Inverse(a.w(), direct.w());
    EXPECT_EQ(direct.value(), inv.value());
    f->Mul(inv.w(), a.w(), out.w());
    EXPECT_EQ(one.value(), out.value());
    // Square roots: sqrt(a)^2 = a; the root of 0 is 0.
    EXPECT_TRUE(f->Sqrt(a.w(), out.w()));
    f->Sqr(out.w(), out.w());
    EXPECT_EQ(a.value(), out.value());
    EXPECT_TRUE(f->Sqrt(zero.p.words, out.w()));
    EXPECT_EQ(zero.value(), out.value());
    // Powers: a^0 = 1 even for a = 0, a^2 = a*a, a^e against the direct arithmetic.
    f->PowWord(zero.p.words, 0, out.w());
    EXPECT_EQ(one.value(), out.value());
    TBigNum<M> e {};
    f->Pow(a.w(), &e, out.w());
    EXPECT_EQ(one.value(), out.value());
    f->PowWord(a.w(), 2, out.w());
    El<M> sq;
    f->Sqr(a.w(), sq.w());
    EXPECT_EQ(sq.value(), out.value());
    // Forces the top bit so that the exponent uses its full 32 bits.
    const uint32_t ew = rng() | 0x80000000u;
    f->PowWord(a.w(), ew, out.w());
    TGaloisField<M>::PowWord(a.w(), ew, direct.w());
    EXPECT_EQ(direct.value(), out.value());
    for (unsigned i = 0; i < M / 32; ++i)
        e.words[i] = rng();
    f->Pow(a.w(), &e, out.w());
    TGaloisField<M>::Pow(a.w(), e.words, direct.w());
    EXPECT_EQ(direct.value(), out.value());
    // Trace: Tr(1) = m mod 2 = 0; on random elements the direct arithmetic agrees.
    EXPECT_FALSE(f->Trace(one.p.words));
    for (int n = 0; n < 4; ++n) {
        auto b = randomElem<M>(rng);
        EXPECT_EQ(TGaloisField<M>::Trace(b.w()), f->Trace(b.w()));
    }
    // A fixed answer of 2 for this field type, not the usual 1 or -1.
    EXPECT_EQ(2, f->LegendreSymbol(a.w()));
    // The half-trace fills a 16-byte-multiple buffer: the value, then zeros over the rest.
    El<M> ht;
    f->HalfTrace(a.w(), ht.w());
    // The buffer began as poison, so zeros here show that HalfTrace wrote them.
    for (unsigned i = M / 32; i < TBigPoly<M>::kStorageWords; ++i)
        EXPECT_EQ(0u, ht.p.words[i]) << i;
}

TYPED_TEST(GaloisMacField, RandomElementsAreReduced)
{
    constexpr unsigned M = TypeParam::M;
    auto f = TypeParam::make();
    El<M> r;
    // Takes no generator, so the value cannot be predicted; only its reduced form can be checked.
    f->RandomWeak(r.w());
    EXPECT_EQ(0u, r.p.words[M / 32]);
    FixedRng ones;
    ASSERT_EQ(0, f->Random(&ones, r.w()));
    // Exactly m/8 bytes are drawn, 16 for m = 128. Any m-bit string is already a reduced element,
    // so nothing is redrawn and the all-ones draw comes through unchanged.
    EXPECT_EQ(M / 8, ones.given);
    typename Model<M>::Elem all;
    all.fill(0xFFFFFFFFu);
    all[M / 32] = 0;
    EXPECT_EQ(all, r.value());
    // The generator's status must come back as it is. r still holds all ones from the draw before,
    // so the zeros expected below have to be written by the failing call.
    ones.status = SC_BAD_SEQUENCE;
    EXPECT_EQ(SC_BAD_SEQUENCE, f->Random(&ones, r.w()));
    EXPECT_EQ(wordElem<M>(0).value(), r.value()) << "no element from a failed draw";
}

} // namespace
