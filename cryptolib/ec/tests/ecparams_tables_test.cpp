// Every built-in curve row against an independent source: FIPS 186-3, RFC 5639 and SEC 2 rows
// against OpenSSL's named groups; DSTU 4145 rows against the published records in
// tests/vectors/dstu4145.txt and, built as an explicit OpenSSL group, G on the curve with
// n*G = O.
#include "ec/ecparams_tables.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <string>

namespace {

// Checks each table row by turning its little-endian bytes into OpenSSL big numbers and comparing
// them with numbers from elsewhere. Each test walks one table by index beside a local list of
// sizes; values() converts the row, then expectNamed() or the explicit group in the last test
// judges it. Rows that store a or b in another shape are first copied into a
// SECCommonSystemParams, and the real number is put into Values afterwards. OpenSSL objects made
// here are held by unique_ptr with this deleter, so an ASSERT that returns early still frees them.
struct Free {
    void operator()(BIGNUM* b) const { BN_free(b); }
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, Free>;
using Pt = std::unique_ptr<EC_POINT, Free>;
using Grp = std::unique_ptr<EC_GROUP, Free>;
using Ctx = std::unique_ptr<BN_CTX, Free>;

// The lowest byte comes first, so bytes 01 02 give 0x0201 = 513. The null last argument makes
// OpenSSL allocate the number, which the returned Bn then owns.
Bn le(const uint8_t* p, uint32_t len) { return Bn(BN_lebin2bn(p, static_cast<int>(len), nullptr)); }
Bn num(long v)
{
    Bn b(BN_new());
    // BN_set_word takes a magnitude and clears the sign, so the sign has to be set after it: -3 is
    // stored as 3, then marked negative.
    BN_set_word(b.get(), static_cast<unsigned long>(v < 0 ? -v : v));
    BN_set_negative(b.get(), v < 0);
    return b;
}
// The sign counts, so -3 and p - 3 differ here although they are the same field element.
bool eq(const BIGNUM* a, const BIGNUM* b) { return BN_cmp(a, b) == 0; }

// A stored byte string has no zero top byte: its length is that of the value.
void expectMinimal(const uint8_t* p, uint32_t len)
{
    // With len 0 the index below would wrap to 4294967295. ASSERT leaves only this helper; the
    // caller carries on.
    ASSERT_GT(len, 0u);
    EXPECT_NE(p[len - 1], 0) << "top byte zero";
}

// One row in comparable form. mod is the prime p or, for a binary field, the polynomial with bit i
// as the coefficient of x^i. a may still be negative.
struct Values {
    Bn mod, a, b, gx, gy, n;
    uint32_t h;
};

// The row's numbers against OpenSSL's named group `nid`; a is reduced modulo p when negative.
void expectNamed(int nid, const Values& v, bool binary)
{
    Ctx ctx(BN_CTX_new());
    Grp g(EC_GROUP_new_by_curve_name(nid));
    ASSERT_TRUE(g);
    Bn p(BN_new()), a(BN_new()), b(BN_new()), x(BN_new()), y(BN_new());
    ASSERT_EQ(EC_GROUP_get_curve(g.get(), p.get(), a.get(), b.get(), ctx.get()), 1);
    ASSERT_EQ(EC_POINT_get_affine_coordinates(g.get(), EC_GROUP_get0_generator(g.get()), x.get(), y.get(), ctx.get()),
              1);
    // Works on a copy, because the const Values would not stop a change to the number its pointer
    // owns.
    Bn ra(BN_dup(v.a.get()));
    // OpenSSL reports a between 0 and p - 1, so -3 has to become p - 3. Integer addition has no
    // such meaning for a binary field's polynomials.
    if (!binary && BN_is_negative(ra.get()))
        BN_add(ra.get(), ra.get(), v.mod.get());
    EXPECT_TRUE(eq(p.get(), v.mod.get())) << "modulus";
    EXPECT_TRUE(eq(a.get(), ra.get())) << "a";
    EXPECT_TRUE(eq(b.get(), v.b.get())) << "b";
    EXPECT_TRUE(eq(x.get(), v.gx.get())) << "Gx";
    EXPECT_TRUE(eq(y.get(), v.gy.get())) << "Gy";
    // The get0 calls return pointers the group still owns, so they must not be wrapped in Bn.
    EXPECT_TRUE(eq(EC_GROUP_get0_order(g.get()), v.n.get())) << "n";
    EXPECT_TRUE(BN_is_word(EC_GROUP_get0_cofactor(g.get()), v.h)) << "h";
}

// The initializer follows the member order of Values. Callers must supply a non-empty b, since its
// last byte is read.
Values values(const SECCommonSystemParams& r)
{
    expectMinimal(r.b, r.bLen);
    expectMinimal(r.gx, r.gxLen);
    expectMinimal(r.gy, r.gyLen);
    expectMinimal(r.n, r.nLen);
    expectMinimal(r.modulus, r.modulusLen);
    return {le(r.modulus, r.modulusLen), num(r.a), le(r.b, r.bLen), le(r.gx, r.gxLen),
            le(r.gy, r.gyLen),          le(r.n, r.nLen), r.cofactor};
}

TEST(EcParamsTables, Fips1863PrimeRowsEqualOpenSsl)
{
    // Entry i of both lists must describe row i of the table.
    const int nids[] = {NID_X9_62_prime192v1, NID_secp224r1, NID_X9_62_prime256v1, NID_secp384r1, NID_secp521r1};
    const unsigned bits[] = {192, 224, 256, 384, 521};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(bits[i]);
        const auto& r = kFips1863PrimeRows[i];
        EXPECT_EQ(r.bits, bits[i]);
        EXPECT_EQ(r.a, -3);
        EXPECT_EQ(r.combTable, nullptr);
        expectNamed(nids[i], values(r), false);
        EXPECT_EQ(BN_num_bits(le(r.modulus, r.modulusLen).get()), static_cast<int>(bits[i]));
    }
    // 521 bits need 66 bytes at full width; dropping the zero byte leaves 65.
    EXPECT_EQ(kFips1863PrimeRows[4].gxLen, 65u); // P-521's Gx has a zero top byte
}

TEST(EcParamsTables, Fips1863BinaryRowsEqualOpenSsl)
{
    const int nids[] = {NID_sect163r2, NID_sect233r1, NID_sect283r1, NID_sect409r1, NID_sect571r1};
    const unsigned bits[] = {163, 233, 283, 409, 571};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(bits[i]);
        const auto& r = kFips1863BinaryRows[i];
        EXPECT_EQ(r.bits, bits[i]);
        EXPECT_EQ(r.a, 1);
        EXPECT_EQ(r.cofactor, 2u);
        expectNamed(nids[i], values(r), true);
        // A polynomial of degree m has its top bit at position m, hence m + 1 bits: 164 for m =
        // 163.
        EXPECT_EQ(BN_num_bits(le(r.modulus, r.modulusLen).get()), static_cast<int>(bits[i]) + 1);
    }
}

TEST(EcParamsTables, Rfc5639RowsEqualOpenSsl)
{
    const int rNids[] = {NID_brainpoolP160r1, NID_brainpoolP192r1, NID_brainpoolP224r1, NID_brainpoolP256r1,
                         NID_brainpoolP320r1, NID_brainpoolP384r1, NID_brainpoolP512r1};
    const int tNids[] = {NID_brainpoolP160t1, NID_brainpoolP192t1, NID_brainpoolP224t1, NID_brainpoolP256t1,
                         NID_brainpoolP320t1, NID_brainpoolP384t1, NID_brainpoolP512t1};
    const unsigned bits[] = {160, 192, 224, 256, 320, 384, 512};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(bits[i]);
        const auto& r = kRfc5639RandomRows[i];
        EXPECT_EQ(r.bits, bits[i]);
        expectMinimal(r.a, r.aLen);
        // The a member here is a small integer while this row stores a as bytes, so 0 goes in and
        // is replaced below.
        SECCommonSystemParams asSmall {r.bits, 0, r.b, r.bLen, r.cofactor, r.gx, r.gxLen, r.gy, r.gyLen,
                                       r.n, r.nLen, r.modulus, r.modulusLen, nullptr};
        Values v = values(asSmall);
        v.a = le(r.a, r.aLen);
        expectNamed(rNids[i], v, false);
        const auto& t = kRfc5639TwistedRows[i];
        EXPECT_EQ(t.bits, bits[i]);
        EXPECT_EQ(t.a, -3);
        expectNamed(tNids[i], values(t), false);
    }
}

TEST(EcParamsTables, Sec2KoblitzRowsEqualOpenSsl)
{
    const int nids[] = {NID_secp192k1, NID_secp224k1, NID_secp256k1};
    // 225 is the bit length of secp224k1's order; its modulus has 224 bits, so this test does not
    // compare bits with the modulus.
    const unsigned bits[] = {192, 225, 256};
    const int bs[] = {3, 5, 7};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(bits[i]);
        const auto& r = kSec2KoblitzRows[i];
        EXPECT_EQ(r.bits, bits[i]);
        EXPECT_EQ(r.b, bs[i]);
        SECCommonSystemParams asSmall {r.bits, 0, nullptr, 0, r.cofactor, r.gx, r.gxLen, r.gy, r.gyLen,
                                       r.n, r.nLen, r.modulus, r.modulusLen, nullptr};
        // values() needs a non-empty b with a nonzero top byte; the single byte 1 satisfies that
        // until v.b receives the row's number.
        static const uint8_t one = 1;
        asSmall.b = &one;
        asSmall.bLen = 1;
        Values v = values(asSmall);
        v.b = num(r.b);
        expectNamed(nids[i], v, false);
    }
}

// DSTU 4145 curves: OpenSSL has no named group for them, so each row is compared with the
// published record and then checked as an explicit group: G on the curve, n*G = O, n prime.
TEST(EcParamsTables, Dstu4145RowsEqualPublishedCurves)
{
    const auto all = testvec::load("dstu4145.txt");
    const unsigned ms[] = {163, 167, 173, 179, 191, 233, 257, 307, 367, 431};
    Ctx ctx(BN_CTX_new());
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(ms[i]);
        const auto& r = kDstu4145Rows[i];
        const auto& rec = testvec::byId(all, "dstu4145-curve-m" + std::to_string(ms[i]));
        EXPECT_EQ(r.bits, ms[i]);
        EXPECT_EQ(static_cast<long long>(r.cofactor), rec.number("cofactor"));
        Values v = values(r);
        auto hex = [](const testvec::Record& rc, const char* k) {
            BIGNUM* b = nullptr;
            BN_hex2bn(&b, rc.text(k).c_str());
            return Bn(b);
        };
        EXPECT_TRUE(eq(v.a.get(), hex(rec, "a").get()));
        EXPECT_TRUE(eq(v.b.get(), hex(rec, "b").get()));
        EXPECT_TRUE(eq(v.n.get(), hex(rec, "n").get()));
        EXPECT_TRUE(eq(v.gx.get(), hex(rec, "gx").get()));
        EXPECT_TRUE(eq(v.gy.get(), hex(rec, "gy").get()));
        Bn f(BN_new());
        // Rebuilds the polynomial from its exponents: "5 2 0" sets bits 5, 2 and 0, giving 37. The
        // last number has no space after it, so next becomes the size and the increment ends the
        // loop.
        for (size_t pos = 0, next; pos < rec.text("poly_exponents").size(); pos = next) {
            const std::string& s = rec.text("poly_exponents");
            next = s.find(' ', pos);
            if (next == std::string::npos)
                next = s.size();
            BN_set_bit(f.get(), std::stoi(s.substr(pos, next - pos)));
            ++next;
        }
        EXPECT_TRUE(eq(v.mod.get(), f.get()));

        Grp g(EC_GROUP_new_curve_GF2m(v.mod.get(), v.a.get(), v.b.get(), ctx.get()));
        ASSERT_TRUE(g);
        Pt G(EC_POINT_new(g.get())), O(EC_POINT_new(g.get()));
        ASSERT_EQ(EC_POINT_set_affine_coordinates(g.get(), G.get(), v.gx.get(), v.gy.get(), ctx.get()), 1);
        EXPECT_EQ(EC_POINT_is_on_curve(g.get(), G.get(), ctx.get()), 1);
        // The group has no generator set, so that scalar is null and G is passed as an ordinary
        // point.
        ASSERT_EQ(EC_POINT_mul(g.get(), O.get(), nullptr, G.get(), v.n.get(), ctx.get()), 1);
        EXPECT_EQ(EC_POINT_is_at_infinity(g.get(), O.get()), 1);
        // A prime n with n*G = O and G not infinity means G has order exactly n, not a proper
        // divisor.
        EXPECT_EQ(BN_check_prime(v.n.get(), ctx.get(), nullptr), 1);
    }
}

} // namespace
