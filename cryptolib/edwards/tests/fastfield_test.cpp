// The 64-bit-limb fields GF(2^255 - 19) and GF(2^448 - 2^224 - 1) against the library's
// general field over the same prime, on random elements and on the edge values 0, 1, p - 1.
#include "edwards/field25519.h"
#include "edwards/field448.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Kinds 0, 1 and 2 give 0, 1 and p - 1; kind 3 gives a random element. The result is below p in
// each case, as the canonical inputs of both fields must be.
template <unsigned N>
TBigNum<N> element(std::mt19937_64& g, const TBigNum<N>& p, int kind)
{
    using Fe = TBigNum<N>;
    Fe x;
    std::memset(&x, 0, sizeof(x));
    if (kind == 1) {
        x.words[0] = 1;
    } else if (kind == 2) {
        x = p;
        Fe::SubWordInPlace(&x, 1);
    } else if (kind == 3) {
        for (unsigned i = 0; i < Fe::kValueWords; ++i)
            x.words[i] = uint32_t(g());
        if (N == 255)
            x.words[7] &= 0x7FFFFFFF;
        // One subtraction is enough. With bit 255 cleared x is below 2^255 = p + 19, so p + 18
        // becomes 18; a 448-bit value is below 2p.
        if (Fe::Compare(&x, &p) >= 0)
            Fe::SubInPlace(&x, &p);
    }
    return x;
}

// Compares the stored numbers, not their residues: a result left as p where the other field gives
// 0 counts as a mismatch.
template <unsigned N>
bool same(const TBigNum<N>& a, const TBigNum<N>& b)
{
    return TBigNum<N>::Compare(&a, &b) == 0;
}

template <unsigned N, class Reducer>
void agree(std::unique_ptr<IField<N>> fast)
{
    using Fe = TBigNum<N>;
    ASSERT_TRUE(fast);
    Fe p;
    std::memset(&p, 0, sizeof(p));
    // The reference field is built over the modulus the fast field reports, so both reduce by the
    // same prime.
    std::memcpy(p.words, fast->GetModulus(), Fe::kWords * 4);
    std::unique_ptr<IField<N>> general;
    // The inner parentheses keep the macro from splitting its arguments at the comma between the
    // template arguments.
    ASSERT_EQ((createFpField<N, Reducer>(p.words, general)), SC_OK);
    // The seed is fixed, so the round number in a failure message leads back to the same operands
    // on the next run.
    std::mt19937_64 g(N);
    for (int i = 0; i < 3000; ++i) {
        // The first 16 rounds pair each kind of a with each kind of b. Round 6 has a = p - 1 (6 %
        // 4 = 2) and b = 1 (6 / 4 = 1), whose sum must wrap to 0.
        const Fe a = element<N>(g, p, i < 16 ? i % 4 : 3), b = element<N>(g, p, i < 16 ? i / 4 : 3);
        const uint32_t w = uint32_t(g());
        Fe x, y;
        fast->Mul(a.words, b.words, x.words);
        general->Mul(a.words, b.words, y.words);
        ASSERT_TRUE(same(x, y)) << "mul " << i;
        fast->Sqr(a.words, x.words);
        general->Sqr(a.words, y.words);
        ASSERT_TRUE(same(x, y)) << "sqr " << i;
        fast->Add(a.words, b.words, x.words);
        general->Add(a.words, b.words, y.words);
        ASSERT_TRUE(same(x, y)) << "add " << i;
        fast->Sub(a.words, b.words, x.words);
        general->Sub(a.words, b.words, y.words);
        ASSERT_TRUE(same(x, y)) << "sub " << i;
        fast->Neg(a.words, x.words);
        general->Neg(a.words, y.words);
        ASSERT_TRUE(same(x, y)) << "neg " << i;
        fast->MulWord(a.words, w, x.words);
        general->MulWord(a.words, w, y.words);
        ASSERT_TRUE(same(x, y)) << "mulword " << i;
        fast->AddWord(a.words, w, x.words);
        general->AddWord(a.words, w, y.words);
        ASSERT_TRUE(same(x, y)) << "addword " << i;
        fast->SubWord(a.words, w, x.words);
        general->SubWord(a.words, w, y.words);
        ASSERT_TRUE(same(x, y)) << "subword " << i;
        // Of the 16 edge rounds only 0 and 10 come here, with a = 0 and a = p - 1. For a = 0 the
        // two fields must also leave the same output from Inverse.
        if (i % 10 == 0) {
            fast->Inverse(a.words, x.words);
            general->Inverse(a.words, y.words);
            ASSERT_TRUE(same(x, y)) << "inverse " << i;
            ASSERT_EQ(fast->LegendreSymbol(a.words), general->LegendreSymbol(a.words)) << i;
            const bool rf = fast->Sqrt(a.words, x.words);
            ASSERT_EQ(rf, general->Sqrt(a.words, y.words)) << i;
            // A square has two roots, r and p - r, and the fields may pick different ones. So the
            // fast root is squared in the general field and compared with a; y is overwritten as
            // scratch.
            if (rf) {
                general->Sqr(x.words, y.words);
                ASSERT_TRUE(same(y, a)) << "sqrt " << i;
            }
            Fe e = element<N>(g, p, 3);
            fast->Pow(a.words, &e, x.words);
            general->Pow(a.words, &e, y.words);
            ASSERT_TRUE(same(x, y)) << "pow " << i;
        }
    }
}

} // namespace

TEST(FastFields, Field25519AgreesWithTheGeneralField)
{
    agree<255, TGMersenneReducer<255, 0, 19>>(CFastField25519::create());
}

TEST(FastFields, Field448AgreesWithTheGeneralField)
{
    agree<448, TGMersenneReducer<448, 0, 0>>(CFastField448::create());
}

// The radix-2^51 and radix-2^56 forms at the edges of their lazy-carry bounds: products and
// squarings of limbs up to the stated maxima, differences with the largest subtrahend, and
// the canonical form, each against OpenSSL's BIGNUM arithmetic modulo p.
#include "edwards/fe25519.h"
#include "edwards/fe448.h"

#include <openssl/bn.h>

namespace {

// The value of a limb vector (any limb size) as a BIGNUM.
BIGNUM* limbValue(const uint64_t* v, int n, int radix)
{
    BIGNUM* r = BN_new();
    BIGNUM* t = BN_new();
    BN_zero(r);
    // Horner's rule from the top limb down. Limbs may be wider than the radix, since BN_add
    // carries the excess: with radix 51, {2^55, 1} gives 2^51 + 2^55 = 17 * 2^51. The caller frees
    // the result.
    for (int i = n; i-- > 0;) {
        BN_lshift(r, r, radix);
        BN_set_word(t, v[i]);
        BN_add(r, r, t);
    }
    BN_free(t);
    return r;
}

template <class Fe, class Freeze>
bool sameMod(const Fe& got, const BIGNUM* want, const BIGNUM* p, int words, Freeze freeze, BN_CTX* ctx)
{
    uint64_t w[7] = {};
    freeze(got, w);
    BIGNUM* g = BN_new();
    BN_lebin2bn(reinterpret_cast<const uint8_t*>(w), 8 * words, g);
    BIGNUM* m = BN_new();
    // BN_nnmod, because want can be negative after a subtraction. m lies in 0..p - 1, so equality
    // also demands that freeze return the canonical form.
    BN_nnmod(m, want, p, ctx);
    const bool same = BN_cmp(g, m) == 0 && BN_cmp(g, p) < 0;
    BN_free(g);
    BN_free(m);
    return same;
}

template <class Fe, class Ops>
void boundsAgainstOpenSsl(const char* pHex, int limbs, int radix, int mulBits, int subBits,
                          void (*freeze)(Fe, uint64_t*), int words)
{
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* p = nullptr;
    BN_hex2bn(&p, pHex);
    std::mt19937_64 gen { uint64_t(limbs) };
    auto limbOf = [&](int bits, int kind) -> uint64_t {
        const uint64_t max = (uint64_t(1) << bits) - 1;
        return kind == 0 ? max : kind == 1 ? 0 : (gen() & max);
    };
    for (int round = 0; round < 400; ++round) {
        // Round 0 sets all limbs to their maximum, round 1 to zero, and later rounds draw them at
        // random.
        const int kind = round < 2 ? round : 2;
        Fe a, b, s;
        for (int i = 0; i < limbs; ++i) {
            a.v[i] = limbOf(mulBits, kind);
            // The 0 here is the kind, not the value: in every third round b has maximal limbs,
            // also against a random a.
            b.v[i] = limbOf(mulBits, round % 3 == 0 ? 0 : kind);
            s.v[i] = limbOf(subBits, kind);
        }
        BIGNUM *A = limbValue(a.v, limbs, radix), *B = limbValue(b.v, limbs, radix), *S = limbValue(s.v, limbs, radix);
        BIGNUM* want = BN_new();
        BN_mul(want, A, B, ctx);
        // EXPECT lets the round run on to its BN_free calls, which a failing ASSERT would skip by
        // returning.
        EXPECT_TRUE(sameMod(Ops::mul(a, b), want, p, words, freeze, ctx)) << "mul " << round;
        BN_sqr(want, A, ctx);
        EXPECT_TRUE(sameMod(Ops::sqr(a), want, p, words, freeze, ctx)) << "sqr " << round;
        // a tight minuend (a product's output) less the largest subtrahend
        const Fe t = Ops::mul(a, b);
        // T is read from the limbs as mul left them, not frozen, so T - S is exact and may be
        // negative.
        BIGNUM* T = limbValue(t.v, limbs, radix);
        BN_sub(want, T, S);
        EXPECT_TRUE(sameMod(Ops::sub(t, s), want, p, words, freeze, ctx)) << "sub " << round;
        // and the difference fed to a product
        BN_mul(want, want, A, ctx);
        // The output of sub enters mul with no freeze between, so its limbs must themselves keep
        // within the product's bound.
        EXPECT_TRUE(sameMod(Ops::mul(Ops::sub(t, s), a), want, p, words, freeze, ctx)) << "sub*mul " << round;
        for (BIGNUM* x : { A, B, S, T, want })
            BN_free(x);
    }
    BN_free(p);
    BN_CTX_free(ctx);
}

} // namespace

// The product widths reach the largest limb allowed, such as 2^56 - 1. The subtrahend widths stay
// one bit lower, at 53 and 57, because 2^54 - 1 would already pass 2^54 - 152.
TEST(FastFields, LimbFormsAtTheirBounds)
{
    // 2^255 - 19: products take limbs below 2^56, sub a subtrahend below 2^54 - 152.
    boundsAgainstOpenSsl<fe25519::Fe, fe25519::Ops>("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED", 5, 51, 56,
                                                    53, fe25519::freeze, 4);
    // 2^448 - 2^224 - 1: products take limbs below 2^60, sub a subtrahend below 2^58 - 8.
    boundsAgainstOpenSsl<fe448::Fe, fe448::Ops>(
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 8,
        56, 60, 57, fe448::freeze, 7);
}
