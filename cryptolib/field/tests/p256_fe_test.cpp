// The P-256 Montgomery field against OpenSSL's BIGNUM: every operation on operands at the
// bounds (0, 1, 2, p - 1, p - 2, values whose limbs sit at 0 or 2^64 - 1, the largest
// Montgomery forms) and on random ones. Products are checked in the domain itself
// (a b 2^-256 mod p), so the final subtraction is exercised where it decides.
#include "field/p256_fe.h"
#include "field/p256_scalar.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using p256fe::Fe;
using Sc = p256scalar::Fe;

struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct CtxDeleter {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

// The values of both fields are four little-endian limbs.
template <class F>
Bn bn(const F& a)
{
    uint8_t le[32];
    std::memcpy(le, a.v, 32);
    return Bn(BN_lebin2bn(le, 32, nullptr));
}

template <class F>
F fromBn(const BIGNUM* b)
{
    uint8_t le[32] = {};
    EXPECT_EQ(BN_bn2lebinpad(b, le, 32), 32);
    F a;
    std::memcpy(a.v, le, 32);
    return a;
}

Fe fe(const BIGNUM* b) { return fromBn<Fe>(b); }
Sc sc(const BIGNUM* b) { return fromBn<Sc>(b); }

template <class F>
bool same(const F& a, const F& b)
{
    return std::memcmp(a.v, b.v, 32) == 0;
}

// A Montgomery field (R = 2^256) beside BIGNUM: its modulus, R^-1 modulo it and operands.
template <class F>
class MontField : public ::testing::Test {
protected:
    void init(const char* modulusHex)
    {
        ctx.reset(BN_CTX_new());
        BIGNUM* raw = nullptr;
        BN_hex2bn(&raw, modulusHex);
        modulus.reset(raw);
        rInv.reset(BN_new());
        Bn r(BN_new());
        BN_set_bit(r.get(), 256);
        BN_mod_inverse(rInv.get(), r.get(), modulus.get(), ctx.get());
    }

    // The bounds (hex, below the modulus), 2^512 mod it, then 40 random values below it.
    std::vector<F> operands(std::initializer_list<const char*> bounds, const uint64_t (&r2)[4], uint64_t seed)
    {
        std::vector<F> v;
        for (const char* hex : bounds) {
            BIGNUM* b = nullptr;
            BN_hex2bn(&b, hex);
            Bn own(b);
            v.push_back(fromBn<F>(own.get()));
        }
        v.push_back(F {{r2[0], r2[1], r2[2], r2[3]}});
        std::mt19937_64 mt(seed);
        for (int i = 0; i < 40; ++i) {
            F r {{mt(), mt(), mt(), mt()}};
            Bn b = bn(r);
            BN_nnmod(b.get(), b.get(), modulus.get(), ctx.get());
            v.push_back(fromBn<F>(b.get()));
        }
        return v;
    }

    // a b 2^-256 modulo the modulus.
    Bn montProduct(const F& a, const F& b)
    {
        Bn want(BN_new());
        BN_mod_mul(want.get(), bn(a).get(), bn(b).get(), modulus.get(), ctx.get());
        BN_mod_mul(want.get(), want.get(), rInv.get(), modulus.get(), ctx.get());
        return want;
    }

    std::unique_ptr<BN_CTX, CtxDeleter> ctx;
    Bn modulus, rInv;
};

class P256Field : public MontField<Fe> {
protected:
    void SetUp() override { init("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff"); }

    // Operands below p at the bounds, then random ones.
    std::vector<Fe> operands()
    {
        return MontField::operands({"0", "1", "2",
                                    "ffffffff00000001000000000000000000000000fffffffffffffffffffffffe", // p - 1
                                    "ffffffff00000001000000000000000000000000fffffffffffffffffffffffd", // p - 2
                                    "ffffffff00000000ffffffffffffffffffffffffffffffffffffffffffffffff",
                                    "ffffffff00000000000000000000000000000000000000000000000000000000",
                                    "8000000000000000000000000000000000000000000000000000000000000000",
                                    "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                                    "ffffffffffffffff", // one full limb
                                    "100000000000000000000000000000000",
                                    "fffffffe00000002fffffffe0000000100000001fffffffe00000001"},
                                   p256fe::kR2, 256);
    }
};

TEST_F(P256Field, EveryOperationAgainstBignum)
{
    const std::vector<Fe> ops = operands();
    Bn want(BN_new());
    for (const Fe& a : ops) {
        const Bn A = bn(a);
        Fe r;
        // Square (Montgomery), negation, inverse of the plain value.
        p256fe::sqr(r, a);
        EXPECT_TRUE(same(r, fe(montProduct(a, a).get()))) << "sqr";
        // The C forms, which other targets run, give the same values.
        Fe portable;
        p256fe::sqrPortable(portable, a);
        EXPECT_TRUE(same(portable, r)) << "portable sqr";
        p256fe::neg(r, a);
        BN_mod_sub(want.get(), modulus.get(), A.get(), modulus.get(), ctx.get());
        EXPECT_TRUE(same(r, fe(want.get()))) << "neg";
        p256fe::half(r, a);
        BN_set_word(want.get(), 2);
        BN_mod_inverse(want.get(), want.get(), modulus.get(), ctx.get());
        BN_mod_mul(want.get(), want.get(), A.get(), modulus.get(), ctx.get());
        EXPECT_TRUE(same(r, fe(want.get()))) << "half";
        // Inverse in the domain: for x = aR the Montgomery products give x^(p-2) = a^-1 R.
        Fe am, im, back;
        p256fe::toMont(am, a);
        p256fe::inv(im, am);
        p256fe::fromMont(back, im);
        if (BN_is_zero(A.get())) {
            EXPECT_TRUE(same(back, Fe {})) << "inv 0";
        } else {
            BN_mod_inverse(want.get(), A.get(), modulus.get(), ctx.get());
            EXPECT_TRUE(same(back, fe(want.get()))) << "inv";
        }
        for (const Fe& b : ops) {
            const Bn B = bn(b);
            p256fe::mul(r, a, b);
            ASSERT_TRUE(same(r, fe(montProduct(a, b).get()))) << "mul";
            p256fe::mulPortable(portable, a, b);
            ASSERT_TRUE(same(portable, r)) << "portable mul";
            p256fe::add(r, a, b);
            BN_mod_add(want.get(), A.get(), B.get(), modulus.get(), ctx.get());
            ASSERT_TRUE(same(r, fe(want.get()))) << "add";
            p256fe::sub(r, a, b);
            BN_mod_sub(want.get(), A.get(), B.get(), modulus.get(), ctx.get());
            ASSERT_TRUE(same(r, fe(want.get()))) << "sub";
        }
    }
}

// The domain entry reduces any 256-bit value (coordinates are checked below p by callers,
// but the arithmetic must not depend on it), and leaving it gives the value back.
TEST_F(P256Field, DomainEntryAndExit)
{
    std::vector<Fe> ins = operands();
    ins.push_back(Fe {{~0ull, ~0ull, ~0ull, ~0ull}});                      // 2^256 - 1
    ins.push_back(Fe {{p256fe::kP[0], p256fe::kP[1], p256fe::kP[2], p256fe::kP[3]}}); // p
    Bn want(BN_new());
    for (const Fe& a : ins) {
        Fe m, back;
        p256fe::toMont(m, a);
        p256fe::fromMont(back, m);
        Bn A = bn(a);
        BN_nnmod(want.get(), A.get(), modulus.get(), ctx.get());
        EXPECT_TRUE(same(back, fe(want.get())));
    }
}

// The order field against BIGNUM: Montgomery products and squares (a b 2^-256 mod n, the
// assembly and the C form alike) and the inverse, on values below n at the bounds (0, 1, 2,
// n - 1, n - 2, 2^255, 2^256 - n and the values beside them, full limbs, 2^512 mod n) and
// on random ones.
class P256Scalar : public MontField<Sc> {
protected:
    void SetUp() override { init("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551"); }

    std::vector<Sc> operands()
    {
        return MontField::operands({"0", "1", "2", "3",
                                    "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550", // n - 1
                                    "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc63254f", // n - 2
                                    "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632500",
                                    "ffffffff00000000ffffffffffffffff00000000000000000000000000000000",
                                    "8000000000000000000000000000000000000000000000000000000000000000", // 2^255
                                    "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                                    "ffffffffffffffffffffffffffffffff",
                                    "ffffffffffffffff", // one full limb
                                    "ffffffff00000000000000004319055258e8617b0c46353d039cdaaf", // 2^256 - n
                                    "ffffffff00000000000000004319055258e8617b0c46353d039cdab0"},
                                   p256scalar::kR2, 7);
    }
};

TEST_F(P256Scalar, ProductsAndSquaresAgainstBignum)
{
    const std::vector<Sc> ops = operands();
    for (const Sc& a : ops) {
        Sc r, portable;
        p256scalar::sqr(r, a);
        EXPECT_TRUE(same(r, sc(montProduct(a, a).get()))) << "sqr";
        p256scalar::mulPortable(portable, a, a);
        EXPECT_TRUE(same(portable, r)) << "portable square";
        for (const Sc& b : ops) {
            p256scalar::mul(r, a, b);
            ASSERT_TRUE(same(r, sc(montProduct(a, b).get()))) << "mul";
            p256scalar::mulPortable(portable, a, b);
            ASSERT_TRUE(same(portable, r)) << "portable mul";
        }
    }
    // Entering the domain takes any 256-bit value times 2^512 mod n.
    const Sc r2 {{p256scalar::kR2[0], p256scalar::kR2[1], p256scalar::kR2[2], p256scalar::kR2[3]}};
    for (const Sc& a : {Sc {{~0ull, ~0ull, ~0ull, ~0ull}}, Sc {{p256scalar::kN[0], p256scalar::kN[1], p256scalar::kN[2], p256scalar::kN[3]}},
                        Sc {{p256scalar::kN[0] + 5, p256scalar::kN[1], p256scalar::kN[2], p256scalar::kN[3]}}}) {
        Sc r, portable;
        p256scalar::mul(r, a, r2);
        EXPECT_TRUE(same(r, sc(montProduct(a, r2).get())));
        p256scalar::mulPortable(portable, a, r2);
        EXPECT_TRUE(same(portable, r));
    }
}

TEST_F(P256Scalar, InverseAgainstBignum)
{
    Bn want(BN_new());
    for (const Sc& a : operands()) {
        Sc r;
        p256scalar::inv(r, a);
        const Bn A = bn(a);
        if (BN_is_zero(A.get())) {
            EXPECT_TRUE(same(r, Sc {})) << "0 gives 0";
            continue;
        }
        ASSERT_NE(BN_mod_inverse(want.get(), A.get(), modulus.get(), ctx.get()), nullptr);
        EXPECT_TRUE(same(r, sc(want.get())));
    }
    uint32_t words[9] = {};
    std::memcpy(words, p256scalar::kN, 32);
    EXPECT_TRUE(p256scalar::isOrder(words));
    words[0] ^= 1;
    EXPECT_FALSE(p256scalar::isOrder(words));
}

} // namespace
