/*
 * Checks a field of integers modulo p = 2^130 - 5 by repeating its work in OpenSSL BIGNUMs and
 * comparing six 32-bit words, least significant first. El carries operands into the field calls,
 * and Bn lifts the same words into the model. The fixture owns the field, the BN_CTX, p and a
 * generator with a fixed seed, so the order of draws in a test decides its operands. Random
 * operands are compared with the model, special values such as zero and p - 1 mostly with
 * literals.
 */
#include "common/status.h"
#include "rng/irng.h"
#include "symmetric/poly1305_field.h"
#include "symmetric/poly1305_fpfield.h"
#include "fixed_rng.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>

namespace {

// OpenSSL BIGNUMs as the model of GF(2^130 - 5).
struct Bn {
    BIGNUM* b = BN_new();
    Bn() = default;
    explicit Bn(const uint32_t* w, unsigned n = 6)
    {
        // Room for 12 words, so n must not exceed 12. Writing the bytes out by shifts keeps the
        // conversion independent of the host's byte order.
        uint8_t le[4 * 12] = {};
        for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < 4; ++j)
                le[4 * i + j] = uint8_t(w[i] >> (8 * j));
        BN_lebin2bn(le, int(4 * n), b);
    }
    // Each Bn owns its BIGNUM, and a copy would free it twice.
    Bn(const Bn&) = delete;
    ~Bn() { BN_free(b); }
    // The six words of a value below 2^192.
    std::array<uint32_t, 6> words() const
    {
        uint8_t le[24] = {};
        // Pads with zeros to 24 bytes and returns -1 if the value needs more, so an oversized
        // result fails here instead of being cut.
        EXPECT_GE(BN_bn2lebinpad(b, le, sizeof(le)), 0);
        std::array<uint32_t, 6> w {};
        for (unsigned i = 0; i < 24; ++i)
            w[i / 4] |= uint32_t(le[i]) << (8 * (i % 4));
        return w;
    }
};

struct El {
    TBigNum<130> n;
    // The pattern makes a result word that the field leaves unwritten show up in the comparison.
    El() { std::memset(n.words, 0xA5, sizeof(n.words)); }
    // Clears six words before copying the list, so a short list is zero-extended. Words of the
    // double-width buffer above those six keep the 0xA5 pattern.
    explicit El(std::initializer_list<uint32_t> w) : El()
    {
        unsigned i = 0;
        for (; i < 6; ++i)
            n.words[i] = 0;
        i = 0;
        for (uint32_t v : w)
            n.words[i++] = v;
    }
    uint32_t* w() { return n.words; }
    std::array<uint32_t, 6> value() const
    {
        std::array<uint32_t, 6> v;
        std::copy(n.words, n.words + 6, v.begin());
        return v;
    }
};

class Poly1305PrimeField : public ::testing::Test {
protected:
    std::unique_ptr<IField<130>> f = createPoly1305Field();
    BN_CTX* ctx = BN_CTX_new();
    Bn p;
    std::mt19937 rng {1305};

    void SetUp() override
    {
        ASSERT_NE(f, nullptr);
        BN_set_word(p.b, 1);
        BN_lshift(p.b, p.b, 130);
        BN_sub_word(p.b, 5);
    }
    void TearDown() override { BN_CTX_free(ctx); }

    El random()
    {
        El e({});
        for (unsigned i = 0; i < 5; ++i)
            e.n.words[i] = rng();
        // Keeping two bits of word 4 gives a value below 2^130, which can still be p or up to 4
        // above it. Adding the word 0 is there to bring such a value below p.
        e.n.words[4] &= 3;
        f->AddWord(e.w(), 0, e.w());
        return e;
    }
    std::array<uint32_t, 6> modMul(const uint32_t* a, const uint32_t* b)
    {
        Bn x(a), y(b), r;
        BN_mod_mul(r.b, x.b, y.b, p.b, ctx);
        return r.words();
    }
};

TEST_F(Poly1305PrimeField, Identity)
{
    EXPECT_EQ(130, f->GetBitLength());
    const uint32_t want[6] = {0xFFFFFFFB, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3, 0};
    EXPECT_EQ(0, std::memcmp(want, f->GetModulus(), sizeof(want)));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(f.get()) % 16);
}

TEST_F(Poly1305PrimeField, OperationsMatchOpenSslOnRandomOperands)
{
    for (int n = 0; n < 200; ++n) {
        El a = random(), b = random(), out;
        Bn x(a.w()), y(b.w()), r;
        f->Mul(a.w(), b.w(), out.w());
        EXPECT_EQ(modMul(a.w(), b.w()), out.value());
        f->Sqr(a.w(), out.w());
        EXPECT_EQ(modMul(a.w(), a.w()), out.value());
        // A full 32-bit multiplier, lifted to an element below so that modMul can give the
        // expected product.
        const uint32_t w = rng();
        f->MulWord(a.w(), w, out.w());
        El wEl({w});
        EXPECT_EQ(modMul(a.w(), wEl.w()), out.value());
        BN_mod_add(r.b, x.b, y.b, p.b, ctx);
        f->Add(a.w(), b.w(), out.w());
        EXPECT_EQ(r.words(), out.value());
        El acc = a;
        // The in-place forms take the other operand first and the accumulator second: acc becomes
        // acc + b here and acc - b further down.
        f->AddInPlace(b.w(), acc.w());
        EXPECT_EQ(r.words(), acc.value());
        BN_mod_sub(r.b, x.b, y.b, p.b, ctx);
        f->Sub(a.w(), b.w(), out.w());
        EXPECT_EQ(r.words(), out.value());
        acc = a;
        f->SubInPlace(b.w(), acc.w());
        EXPECT_EQ(r.words(), acc.value());
        BN_mod_sub(r.b, p.b, x.b, p.b, ctx);
        f->Neg(a.w(), out.w());
        EXPECT_EQ(r.words(), out.value());
        BN_mod_inverse(r.b, x.b, p.b, ctx);
        f->Inverse(a.w(), out.w());
        EXPECT_EQ(r.words(), out.value());
        // Shifts reach 399 bits, about three times the field's width, so the result has to be
        // reduced and not just moved.
        const unsigned k = rng() % 400;
        BN_mod_lshift(r.b, x.b, int(k), p.b, ctx);
        f->ShiftLeft(a.w(), k, out.w());
        EXPECT_EQ(r.words(), out.value()) << "k=" << k;
        BN_mod_lshift1(r.b, x.b, p.b, ctx);
        f->ShiftLeft1(a.w(), out.w());
        EXPECT_EQ(r.words(), out.value());
        // The right shift is compared with a plain integer shift, not with a division by 2^k in
        // the field. The count stays below the 192 bits of six words; from 130 on the result is 0.
        BN_rshift(r.b, x.b, int(k % 192));
        f->ShiftRight(a.w(), k % 192, out.w());
        EXPECT_EQ(r.words(), out.value());
        El e = random();
        Bn ex(e.w());
        BN_mod_exp(r.b, x.b, ex.b, p.b, ctx);
        f->Pow(a.w(), &e.n, out.w());
        EXPECT_EQ(r.words(), out.value());
        // Legendre symbol by Euler's criterion, and the root of every square.
        Bn half, t;
        // p is odd, so halving it with the remainder dropped gives (p - 1) / 2.
        BN_rshift1(half.b, p.b);
        BN_mod_exp(t.b, x.b, half.b, p.b, ctx);
        const int ls = f->LegendreSymbol(a.w());
        // The power is 1 for a square, 0 for zero and p - 1 otherwise, which maps to 1, 0 and -1.
        EXPECT_EQ(BN_is_one(t.b) ? 1 : BN_is_zero(t.b) ? 0 : -1, ls);
        El root;
        EXPECT_EQ(ls >= 0, f->Sqrt(a.w(), root.w()));
        if (ls >= 0) {
            // Both root and p - root are valid answers, so the test squares the result instead of
            // expecting one of them.
            f->Sqr(root.w(), out.w());
            EXPECT_EQ(a.value(), out.value());
        }
    }
}

TEST_F(Poly1305PrimeField, ReduceTakesEveryDoubleWidthValueAndMatchesTheDirectArithmetic)
{
    for (int n = 0; n < 200; ++n) {
        El dbl;
        // Fills the whole double width at random, far above what a product of two reduced elements
        // can reach.
        for (unsigned i = 0; i < TBigNum<130>::kDoubleWords; ++i)
            dbl.n.words[i] = rng();
        Bn x(dbl.w(), TBigNum<130>::kDoubleWords), r;
        BN_nnmod(r.b, x.b, p.b, ctx);
        El out;
        f->Reduce(dbl.w(), out.w());
        EXPECT_EQ(r.words(), out.value());
        // The direct arithmetic on a product gives the same.
        El a = random(), b = random(), direct({});
        f->Mul(a.w(), b.w(), out.w());
        // direct starts from zeros, unlike out, so a word that this call does not write still
        // compares as 0.
        Poly1305Field::Mul(a.w(), b.w(), direct.w());
        EXPECT_EQ(direct.value(), out.value());
    }
}

TEST_F(Poly1305PrimeField, EdgeValues)
{
    El out;
    const auto reduce = [&](std::initializer_list<uint32_t> w) {
        El x(w);
        // El leaves the words above the sixth at 0xA5, and Reduce reads the double width, so they
        // must be cleared for the list to be the whole value.
        for (unsigned i = 6; i < TBigNum<130>::kDoubleWords; ++i)
            x.n.words[i] = 0;
        f->Reduce(x.w(), out.w());
        return out.value();
    };
    using V = std::array<uint32_t, 6>;
    EXPECT_EQ((V {5}), reduce({0, 0, 0, 0, 4}));                                         // 2^130
    EXPECT_EQ((V {}), reduce({0xFFFFFFFB, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3}));      // p
    El pm1({0xFFFFFFFA, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3}), one({1}), zero({});
    f->Sqr(pm1.w(), out.w());
    EXPECT_EQ(one.value(), out.value());                                                  // (p-1)^2
    f->Inverse(one.w(), out.w());
    EXPECT_EQ(one.value(), out.value());
    f->Inverse(pm1.w(), out.w());
    EXPECT_EQ(pm1.value(), out.value());
    // Zero has no inverse; the field answers 0 instead of failing.
    f->Inverse(zero.w(), out.w());
    EXPECT_EQ(zero.value(), out.value());
    f->Neg(zero.w(), out.w());
    EXPECT_EQ(zero.value(), out.value());
    // Zero to the power zero is 1 in both the word and the big-number form.
    f->PowWord(zero.w(), 0, out.w());
    EXPECT_EQ(one.value(), out.value());
    TBigNum<130> e0 {};
    f->Pow(zero.w(), &e0, out.w());
    EXPECT_EQ(one.value(), out.value());
    El a = random(), sq;
    f->PowWord(a.w(), 2, out.w());
    f->Sqr(a.w(), sq.w());
    EXPECT_EQ(sq.value(), out.value());
    // p leaves 3 modulo 4, so -1, which is p - 1, is not a square.
    EXPECT_EQ(-1, f->LegendreSymbol(pm1.w()));
    El keep = pm1;
    EXPECT_FALSE(f->Sqrt(pm1.w(), keep.w()));
    EXPECT_EQ(pm1.value(), keep.value()) << "a non-residue leaves out alone";
    El four({4});
    ASSERT_TRUE(f->Sqrt(four.w(), out.w()));
    f->Sqr(out.w(), sq.w());
    EXPECT_EQ(four.value(), sq.value());
    // This is p + 1, an operand outside the field, and it is answered with 2 instead of a symbol.
    El above({0xFFFFFFFC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3});
    EXPECT_EQ(2, f->LegendreSymbol(above.w()));
    // 2^129 - 1 into p - 1: one subtraction of p gives 2^129 - 2.
    El x = pm1, big({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1});
    f->AddInPlace(big.w(), x.w());
    EXPECT_EQ((V {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1}), x.value());
    EXPECT_FALSE(f->Trace(a.w()));
    // Word forms against their element forms.
    f->SubWord(zero.w(), 1, out.w());
    EXPECT_EQ(pm1.value(), out.value());
    x = pm1;
    f->AddWordInPlace(1, x.w());
    EXPECT_EQ(zero.value(), x.value());
    f->SubWordInPlace(1, x.w());
    EXPECT_EQ(pm1.value(), x.value());
}

TEST_F(Poly1305PrimeField, RandomElementsAreReduced)
{
    FixedRng g;
    El out;
    ASSERT_EQ(0, f->Random(&g, out.w()));
    // 130 bits need 17 bytes, which hold 136 bits, so six of them are cut off.
    EXPECT_EQ(17u, g.given);
    // 2^130 - 1 cut from all-ones bytes, less p: 4.
    EXPECT_EQ((std::array<uint32_t, 6> {4}), out.value());
    g.status = SC_BAD_SEQUENCE;
    EXPECT_EQ(SC_BAD_SEQUENCE, f->Random(&g, out.w()));
    // The failed call must clear out, which still held the 4 from the draw before.
    EXPECT_EQ((std::array<uint32_t, 6> {}), out.value());
    EXPECT_EQ(SC_BAD_SEQUENCE, f->Random(nullptr, out.w()));
    for (int n = 0; n < 50; ++n) {
        f->RandomWeak(out.w());
        Bn x(out.w());
        EXPECT_LT(BN_cmp(x.b, p.b), 0);
    }
}

} // namespace
