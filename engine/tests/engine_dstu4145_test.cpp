// DSTU 4145 keys through OpenSSL's EVP interface with the engine bound in this process:
// the curves against OpenSSL's own group checks, encodings of the three key types, signing
// and verification on every curve, S-box handling and the refusal of hostile encodings.
#include "engine/binder.h"
#include "engine/orvane_dstu4145.h"
#include "engine/orvane_dstu_ctrl.h"
#include "engine/orvane_errors.h"
#include "engine/orvane_objects.h"
#include "engine/uadstu/dstu_key.h"
#include "engine/uadstu/dstu_params.h"

#include "support/vectors.h"
#include "engine/tests/bound_engine.h"
#include "engine/tests/error_queue.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testvec::Bytes;
using testvec::fromHex;
using namespace orvane;

using enginetest::engine;
using enginetest::engineRaised;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PctxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct GroupFree {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Pctx = std::unique_ptr<EVP_PKEY_CTX, PctxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;

Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

const EngineObjectIndex kTypes[] = {EOBJ_dstu4145le, EOBJ_dstu4145be, EOBJ_k_dstu4145le};
const char* const kCurveNames[] = {"uacurve163", "uacurve167", "uacurve173", "uacurve179", "uacurve191",
                                   "uacurve233", "uacurve257", "uacurve307", "uacurve367", "uacurve431"};
// An S-box other than the default: the default's bytes in reverse order (each row is still a
// permutation of the sixteen nibbles).
const std::string kSbox = testvec::toHex(reversed(Bytes(kDstuDefaultSbox, kDstuDefaultSbox + 64)));

Pkey generate(EngineObjectIndex type, const char* curve = nullptr, const std::string& sbox = {})
{
    Pctx ctx(EVP_PKEY_CTX_new_id(engineNid(type), engine()));
    EXPECT_TRUE(ctx);
    if (!ctx)
        return nullptr;
    EXPECT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
    if (curve) {
        EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "curve", curve), 1);
    }
    if (!sbox.empty()) {
        EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "sbox", sbox.c_str()), 1);
    }
    EVP_PKEY* k = nullptr;
    EXPECT_EQ(EVP_PKEY_keygen(ctx.get(), &k), 1);
    return Pkey(k);
}

Bytes spki(const EVP_PKEY* k)
{
    unsigned char* der = nullptr;
    const int len = i2d_PUBKEY(k, &der);
    Bytes out(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    return out;
}

// Decoding finds the key types through the bound engine.
Pkey fromSpki(const Bytes& der)
{
    engine();
    const unsigned char* p = der.data();
    return Pkey(d2i_PUBKEY(nullptr, &p, long(der.size())));
}

Bytes pkcs8(const EVP_PKEY* k)
{
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(k);
    unsigned char* der = nullptr;
    const int len = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8, &der) : 0;
    PKCS8_PRIV_KEY_INFO_free(p8);
    Bytes out(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    return out;
}

Pkey fromPkcs8(const Bytes& der)
{
    engine();
    const unsigned char* p = der.data();
    PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(der.size()));
    EVP_PKEY* k = p8 ? EVP_PKCS82PKEY(p8) : nullptr;
    PKCS8_PRIV_KEY_INFO_free(p8);
    return Pkey(k);
}

// Signs a hash value; plain selects the plain form.
Bytes signHash(EVP_PKEY* k, const Bytes& hash, bool plain)
{
    Pctx ctx(EVP_PKEY_CTX_new(k, engine()));
    EXPECT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
    if (plain) {
        EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "plain_on", "1"), 1);
    }
    size_t len = 0;
    EXPECT_EQ(EVP_PKEY_sign(ctx.get(), nullptr, &len, hash.data(), hash.size()), 1);
    Bytes sig(len);
    EXPECT_EQ(EVP_PKEY_sign(ctx.get(), sig.data(), &len, hash.data(), hash.size()), 1);
    sig.resize(len);
    return sig;
}

int verifyHash(EVP_PKEY* k, const Bytes& sig, const Bytes& hash)
{
    Pctx ctx(EVP_PKEY_CTX_new(k, engine()));
    EXPECT_EQ(EVP_PKEY_verify_init(ctx.get()), 1);
    return EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), hash.data(), hash.size());
}

const EVP_MD* gost34311() { return ENGINE_get_digest(engine(), engineNid(EOBJ_dstu34311)); }

// GOST 34.311-95 of msg with the given S-box (hex, empty: the default).
Bytes hashWith(const Bytes& msg, const std::string& sboxHex)
{
    MdCtx ctx(EVP_MD_CTX_new());
    EXPECT_EQ(EVP_DigestInit_ex(ctx.get(), gost34311(), engine()), 1);
    if (!sboxHex.empty()) {
        Bytes sbox = fromHex(sboxHex);
        EXPECT_EQ(EVP_MD_CTX_ctrl(ctx.get(), DSTU_CTRL_SET_SBOX, 64, sbox.data()), 1);
    }
    EXPECT_EQ(EVP_DigestUpdate(ctx.get(), msg.data(), msg.size()), 1);
    Bytes out(32);
    unsigned int len = 0;
    EXPECT_EQ(EVP_DigestFinal_ex(ctx.get(), out.data(), &len), 1);
    return out;
}

size_t orderBytes(int row)
{
    return (BN_num_bits(EC_GROUP_get0_order(Group(dstu_curve_group(row)).get())) + 7) / 8;
}

// ---- small DER writer for hand-made encodings ---------------------------------------------

Bytes tlv(uint8_t tag, const Bytes& content)
{
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back(uint8_t(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, uint8_t(n)});
    } else {
        out.insert(out.end(), {0x82, uint8_t(n >> 8), uint8_t(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, cat(parts)); }
Bytes octets(const Bytes& b) { return tlv(0x04, b); }
Bytes integer(long v)
{
    Bytes b;
    do {
        b.insert(b.begin(), uint8_t(v & 0xFF));
        v >>= 8;
    } while (v > 0);
    if (b[0] & 0x80)
        b.insert(b.begin(), 0);
    return tlv(0x02, b);
}
Bytes integerHex(const std::string& hex)
{
    Bytes b = fromHex(hex);
    while (b.size() > 1 && b[0] == 0 && !(b[1] & 0x80))
        b.erase(b.begin());
    if (b[0] & 0x80)
        b.insert(b.begin(), 0);
    return tlv(0x02, b);
}
Bytes oidDer(int nid)
{
    const ASN1_OBJECT* o = OBJ_nid2obj(nid);
    return tlv(0x06, Bytes(OBJ_get0_data(o), OBJ_get0_data(o) + OBJ_length(o)));
}

// SubjectPublicKeyInfo of a dstu4145le key from its parameters and key octets.
Bytes spkiOf(const Bytes& params, const Bytes& keyBits)
{
    return seq({seq({oidDer(engineNid(EOBJ_dstu4145le)), params}), tlv(0x03, cat({Bytes{0}, keyBits}))});
}

// The custom-curve form of uacurve257 (row 6) in little-endian order, with parts replaceable.
struct Custom257 {
    Bytes m = integer(257);
    Bytes poly = integer(12);
    Bytes a = integer(0);
    Bytes b = octets(reversed(fromHex(kDstuCurves[6].b)));
    Bytes n = integerHex(kDstuCurves[6].n);
    Bytes bp;
    Bytes sbox;
    Custom257()
    {
        Group g(dstu_curve_group(6));
        Bytes c(33);
        EXPECT_TRUE(dstu_point_compress(g.get(), EC_GROUP_get0_generator(g.get()), c.data(), c.size()));
        bp = octets(reversed(c));
    }
    Bytes der() const
    {
        Bytes spec = seq({seq({m, poly}), a, b, n, bp});
        return sbox.empty() ? seq({spec}) : seq({spec, sbox});
    }
};

Bytes namedParams(int row, const Bytes& sbox = {})
{
    Bytes curve = oidDer(dstuCurveNid(row));
    return sbox.empty() ? seq({curve}) : seq({curve, sbox});
}

// The compressed public key of a fresh dstu4145le key on row 6, as key octets.
Bytes publicOctets257()
{
    Pkey k = generate(EOBJ_dstu4145le, "uacurve257");
    Bytes der = spki(k.get());
    return Bytes(der.end() - 35, der.end()); // 04 21 and the 33 bytes
}

} // namespace

TEST(EngineDstu4145Curves, EveryCurvePassesOpenSslGroupChecks)
{
    for (int row = 0; row < kDstuCurveCount; ++row) {
        SCOPED_TRACE(kCurveNames[row]);
        Group g(dstu_curve_group(row));
        ASSERT_TRUE(g);
        EXPECT_EQ(EC_GROUP_check(g.get(), nullptr), 1);
        EXPECT_EQ(EC_GROUP_get_degree(g.get()), kDstuCurves[row].exponents[0]);
        EXPECT_EQ(BN_check_prime(EC_GROUP_get0_order(g.get()), nullptr, nullptr), 1);
        EXPECT_EQ(EC_GROUP_get_curve_name(g.get()), dstuCurveNid(row));
        // DSTU 4145 curves have cofactor 2 (A = 1) or 4 (A = 0).
        EXPECT_EQ(BN_get_word(EC_GROUP_get0_cofactor(g.get())), kDstuCurves[row].a ? 2u : 4u);
    }
}

TEST(EngineDstu4145Curves, CompressionRoundTripsAndZeroX)
{
    for (int row : {0, 2, 6, 9}) {
        Group g(dstu_curve_group(row));
        const size_t L = dstuFieldBytes(g.get());
        BN_CTX* ctx = BN_CTX_new();
        EC_POINT* p = EC_POINT_new(g.get());
        EC_POINT* q = EC_POINT_new(g.get());
        BIGNUM* k = BN_new();
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(BN_rand_range(k, EC_GROUP_get0_order(g.get())));
            ASSERT_TRUE(EC_POINT_mul(g.get(), p, k, nullptr, nullptr, ctx));
            Bytes c(L);
            ASSERT_TRUE(dstu_point_compress(g.get(), p, c.data(), L));
            ASSERT_TRUE(dstu_point_expand(g.get(), c.data(), L, q));
            EXPECT_EQ(EC_POINT_cmp(g.get(), p, q, ctx), 0);
            EXPECT_FALSE(dstu_point_compress(g.get(), p, c.data(), L - 1));
        }
        // L zero bytes stand for (0, sqrt(B)), which compresses back to zeros.
        Bytes zero(L, 0), c(L, 0xFF);
        ASSERT_TRUE(dstu_point_expand(g.get(), zero.data(), L, q));
        ASSERT_TRUE(dstu_point_compress(g.get(), q, c.data(), L));
        EXPECT_EQ(c, zero);
        BIGNUM* x = BN_new();
        ASSERT_TRUE(EC_POINT_get_affine_coordinates(g.get(), q, x, nullptr, ctx));
        EXPECT_TRUE(BN_is_zero(x));
        BN_free(x);
        BN_free(k);
        EC_POINT_free(p);
        EC_POINT_free(q);
        BN_CTX_free(ctx);
    }
}

TEST(EngineDstu4145Encoding, NamedParametersOfUacurve257)
{
    Pkey k = generate(EOBJ_dstu4145le);
    unsigned char* der = nullptr;
    const int len = i2d_KeyParams(k.get(), &der);
    ASSERT_GT(len, 0);
    EXPECT_EQ(testvec::toHex(der, size_t(len)), "300F060D2A862402010101010301010206");
    OPENSSL_free(der);
}

TEST(EngineDstu4145Encoding, PublicAndPrivateKeysRoundTripInEveryType)
{
    for (EngineObjectIndex type : kTypes) {
        for (const char* curve : {"uacurve163", "uacurve257", "uacurve431"}) {
            SCOPED_TRACE(std::string(kEngineObjects[type].shortName) + " " + curve);
            Pkey k = generate(type, curve);
            ASSERT_TRUE(k);
            // Both byte orders are one key type; the key keeps the identifier it was made under.
            EXPECT_EQ(EVP_PKEY_get_id(k.get()), dstuKeyTypeOf(engineNid(type)));
            EXPECT_EQ(dstuKeyIdentifier(k.get()), engineNid(type));
            EXPECT_EQ(EVP_PKEY_get_bits(k.get()), EC_GROUP_get_degree(EC_KEY_get0_group(dstuKeyData(k.get())->ec)));
            const Bytes pub = spki(k.get());
            Pkey back = fromSpki(pub);
            ASSERT_TRUE(back);
            EXPECT_EQ(EVP_PKEY_get_id(back.get()), dstuKeyTypeOf(engineNid(type)));
            EXPECT_EQ(dstuKeyIdentifier(back.get()), engineNid(type));
            EXPECT_EQ(EVP_PKEY_eq(k.get(), back.get()), 1);
            EXPECT_EQ(spki(back.get()), pub);
            const Bytes priv = pkcs8(k.get());
            Pkey backPriv = fromPkcs8(priv);
            ASSERT_TRUE(backPriv);
            EXPECT_EQ(pkcs8(backPriv.get()), priv);
            // The public point comes back from d alone.
            EXPECT_EQ(EVP_PKEY_eq(k.get(), backPriv.get()), 1);
        }
    }
}

TEST(EngineDstu4145Encoding, BigEndianIdentifierHoldsTheReversedCompressedKey)
{
    Pkey le = generate(EOBJ_dstu4145le, "uacurve233");
    const DSTU_KEY_DATA* src = dstuKeyData(le.get());
    DSTU_KEY_DATA* copy = dstu_key_new();
    ASSERT_TRUE(EC_KEY_copy(copy->ec, src->ec));
    Pkey be(EVP_PKEY_new());
    copy->bigEndian = true; // as a key read under the big-endian identifier
    ASSERT_EQ(EVP_PKEY_assign(be.get(), engineNid(EOBJ_dstu4145le), copy), 1);
    const Bytes a = spki(le.get()), b = spki(be.get());
    const size_t L = 30;
    ASSERT_GT(a.size(), L);
    EXPECT_EQ(Bytes(a.end() - L, a.end()), reversed(Bytes(b.end() - L, b.end())));
    Pkey backBe = fromSpki(b);
    ASSERT_TRUE(backBe);
    EXPECT_EQ(EC_POINT_cmp(EC_KEY_get0_group(src->ec), EC_KEY_get0_public_key(src->ec),
                           EC_KEY_get0_public_key(dstuKeyData(backBe.get())->ec), nullptr),
              0);
}

TEST(EngineDstu4145Encoding, ShortScalarIsWrittenShortAndReadBack)
{
    // d = 0x0102 on uacurve257: the PKCS#8 octets are its two bytes, little-endian.
    Bytes der = seq({integer(0), seq({oidDer(engineNid(EOBJ_dstu4145le)), namedParams(6)}), octets({0x02, 0x01})});
    Pkey k = fromPkcs8(der);
    ASSERT_TRUE(k);
    EXPECT_EQ(BN_get_word(EC_KEY_get0_private_key(dstuKeyData(k.get())->ec)), 0x0102u);
    EXPECT_EQ(pkcs8(k.get()), der);
}

TEST(EngineDstu4145Encoding, CustomCurveEqualToATableCurveDecodesSignsAndStaysCustom)
{
    Custom257 c;
    Bytes params = c.der();
    const Bytes der = spkiOf(params, publicOctets257());
    Pkey k = fromSpki(der);
    ASSERT_TRUE(k);
    const EC_GROUP* g = EC_KEY_get0_group(dstuKeyData(k.get())->ec);
    EXPECT_EQ(EC_GROUP_get_curve_name(g), kDstuExplicitCurveName);
    EXPECT_EQ(spki(k.get()), der);
    // A key pair on that curve signs and verifies through the table curve it equals.
    Bytes p8 = seq({integer(0), seq({oidDer(engineNid(EOBJ_dstu4145le)), params}), octets({0x33, 0x22, 0x11})});
    Pkey priv = fromPkcs8(p8);
    ASSERT_TRUE(priv);
    const Bytes hash(32, 0x5A);
    EXPECT_EQ(verifyHash(priv.get(), signHash(priv.get(), hash, false), hash), 1);
}

TEST(EngineDstu4145Encoding, ExplicitParametersRoundTripForTrinomialAndPentanomial)
{
    for (int row : {0, 1, 9}) { // x^163 + x^7 + x^6 + x^3 + 1, x^167 + x^6 + 1, x^431 + ... + 1
        for (bool littleEndian : {true, false}) {
            SCOPED_TRACE(row);
            DSTU_KEY_DATA* key = dstu_key_new();
            Group g(dstu_curve_group(row));
            EC_GROUP_set_curve_name(g.get(), kDstuExplicitCurveName);
            ASSERT_TRUE(EC_KEY_set_group(key->ec, g.get()));
            unsigned char* der = nullptr;
            const int len = dstu_key_to_params(key, littleEndian, &der);
            ASSERT_GT(len, 0);
            DSTU_KEY_DATA* back = dstu_params_to_key(der, len, littleEndian);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(EC_GROUP_cmp(g.get(), EC_KEY_get0_group(back->ec), nullptr), 0);
            EXPECT_EQ(dstuMatchingRow(EC_KEY_get0_group(back->ec)), row);
            unsigned char* again = nullptr;
            EXPECT_EQ(dstu_key_to_params(back, littleEndian, &again), len);
            EXPECT_EQ(std::memcmp(der, again, size_t(len)), 0);
            // Read in the other byte order, b and the base point are other values.
            DSTU_KEY_DATA* swapped = dstu_params_to_key(der, len, !littleEndian);
            EXPECT_TRUE(swapped == nullptr || dstuMatchingRow(EC_KEY_get0_group(swapped->ec)) < 0);
            dstu_key_free(swapped);
            OPENSSL_free(der);
            OPENSSL_free(again);
            dstu_key_free(back);
            dstu_key_free(key);
        }
    }
}

TEST(EngineDstu4145Encoding, DefaultSboxIsDroppedAndOwnSboxKept)
{
    const Bytes defaultSbox(kDstuDefaultSbox, kDstuDefaultSbox + 64);
    Pkey k = fromSpki(spkiOf(namedParams(6, octets(defaultSbox)), publicOctets257()));
    ASSERT_TRUE(k);
    EXPECT_EQ(dstuKeySbox(k.get()), nullptr);
    EXPECT_EQ(spkiOf(namedParams(6), publicOctets257()).size(), spki(k.get()).size());

    Pkey own = generate(EOBJ_dstu4145le, nullptr, kSbox);
    ASSERT_NE(dstuKeySbox(own.get()), nullptr);
    Pkey back = fromSpki(spki(own.get()));
    ASSERT_TRUE(back);
    ASSERT_NE(dstuKeySbox(back.get()), nullptr);
    EXPECT_EQ(std::memcmp(dstuKeySbox(back.get()), fromHex(kSbox).data(), 64), 0);
    EXPECT_EQ(EVP_PKEY_parameters_eq(own.get(), back.get()), 1);
    EXPECT_EQ(EVP_PKEY_parameters_eq(own.get(), k.get()), 0);
}

// Hostile public-key encodings, built from the ASN.1 definitions of the key's parameters:
// each is refused, and none makes the decoder read or write out of bounds (the table also
// runs under AddressSanitizer).
TEST(EngineDstu4145Refusals, HostilePublicKeyEncodings)
{
    const Bytes goodKey = publicOctets257();
    auto custom = [](auto change) {
        Custom257 c;
        change(c);
        return c.der();
    };
    struct Case {
        const char* what;
        Bytes der;
    };
    const Case cases[] = {
        {"sbox of 63 bytes", spkiOf(namedParams(6, octets(Bytes(63, 1))), goodKey)},
        {"sbox of 65 bytes", spkiOf(namedParams(6, octets(Bytes(65, 1))), goodKey)},
        {"sbox of 0 bytes", spkiOf(namedParams(6, octets({})), goodKey)},
        {"a = 2", spkiOf(custom([](Custom257& c) { c.a = integer(2); }), goodKey)},
        {"m = 1000000", spkiOf(custom([](Custom257& c) { c.m = integer(1000000); }), goodKey)},
        {"m = 0", spkiOf(custom([](Custom257& c) { c.m = integer(0); }), goodKey)},
        {"m = 256, a degree not served", spkiOf(custom([](Custom257& c) { c.m = integer(256); }), goodKey)},
        {"m negative", spkiOf(custom([](Custom257& c) { c.m = tlv(0x02, {0xFF}); }), goodKey)},
        {"k = m", spkiOf(custom([](Custom257& c) { c.poly = integer(257); }), goodKey)},
        {"k = 0", spkiOf(custom([](Custom257& c) { c.poly = integer(0); }), goodKey)},
        {"pentanomial out of order",
         spkiOf(custom([](Custom257& c) { c.poly = seq({integer(3), integer(2), integer(1)}); }), goodKey)},
        {"pentanomial beyond m",
         spkiOf(custom([](Custom257& c) { c.poly = seq({integer(1), integer(2), integer(300)}); }), goodKey)},
        {"b one byte short", spkiOf(custom([](Custom257& c) { c.b = octets(Bytes(32, 1)); }), goodKey)},
        {"b one byte long", spkiOf(custom([](Custom257& c) { c.b = octets(Bytes(34, 1)); }), goodKey)},
        {"b of 600 bytes", spkiOf(custom([](Custom257& c) { c.b = octets(Bytes(600, 1)); }), goodKey)},
        {"base point of 600 bytes", spkiOf(custom([](Custom257& c) { c.bp = octets(Bytes(600, 1)); }), goodKey)},
        {"order that is not the base point's", spkiOf(custom([](Custom257& c) { c.n = integer(7); }), goodKey)},
        {"order negative", spkiOf(custom([](Custom257& c) { c.n = tlv(0x02, {0x80}); }), goodKey)},
        {"unknown named curve", spkiOf(seq({tlv(0x06, {0x2A, 0x03})}), goodKey)},
        {"parameters cut short", spkiOf(Bytes{0x30, 0x0F, 0x06, 0x0D, 0x2A}, goodKey)},
        {"public key octets of 600 bytes", spkiOf(namedParams(6), octets(Bytes(600, 0x11)))},
        {"public key octets of 34 bytes", spkiOf(namedParams(6), octets(Bytes(34, 0x11)))},
        {"public key octets empty", spkiOf(namedParams(6), octets({}))},
        {"public key not an octet string", spkiOf(namedParams(6), integer(5))},
        {"public key of order 2, (0, sqrt B)", spkiOf(namedParams(6), octets(Bytes(33, 0)))},
        {"public key x beyond the field", spkiOf(namedParams(6), octets(Bytes(33, 0xFF)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        EXPECT_FALSE(fromSpki(c.der));
    }
    // The unaltered custom form is accepted: the table refuses only what it changed.
    EXPECT_TRUE(fromSpki(spkiOf(Custom257().der(), goodKey)));
}

TEST(EngineDstu4145Refusals, HostilePrivateKeys)
{
    auto p8 = [](const Bytes& key) {
        return seq({integer(0), seq({oidDer(engineNid(EOBJ_dstu4145le)), namedParams(6)}), octets(key)});
    };
    const Bytes n = reversed(fromHex(kDstuCurves[6].n));
    Bytes nPlus = n;
    nPlus[0] += 1;
    const Bytes cases[] = {Bytes{}, Bytes{0}, Bytes(33, 0), n, nPlus, Bytes(600, 0x01), Bytes(40, 0xFF)};
    for (const Bytes& key : cases) {
        SCOPED_TRACE(key.size());
        EXPECT_FALSE(fromPkcs8(p8(key)));
    }
    EXPECT_TRUE(fromPkcs8(p8({0x01})));
}

// Signatures that are no signatures give 0 (never a negative code and never a read beyond
// the input): lengths, values outside [1, n-1], swapped halves, broken DER.
TEST(EngineDstu4145Refusals, HostileSignatures)
{
    Pkey k = generate(EOBJ_dstu4145le, "uacurve257");
    const Bytes hash(32, 0x42);
    const Bytes plain = signHash(k.get(), hash, true);
    ASSERT_EQ(plain.size(), 64u);
    ASSERT_EQ(verifyHash(k.get(), plain, hash), 1);
    const Bytes n = fromHex(kDstuCurves[6].n); // 33 bytes, leading 00
    const Bytes nLe = reversed(Bytes(n.begin() + 1, n.end()));
    Bytes swapped(plain.begin() + 32, plain.end());
    swapped.insert(swapped.end(), plain.begin(), plain.begin() + 32);
    Bytes flipped = plain;
    flipped[10] ^= 0x01;
    auto le = [](const Bytes& r, const Bytes& s) { return cat({r, s}); }; // r then s, little-endian
    Bytes rOne(32, 0), sOne(32, 0);
    rOne[0] = 1;
    sOne[0] = 1;
    struct Case {
        const char* what;
        Bytes sig;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0x04}},
        {"63 bytes", Bytes(plain.begin(), plain.end() - 1)},
        {"65 bytes", cat({plain, Bytes{0}})},
        {"600 bytes", Bytes(600, 0x33)},
        {"1100 bytes", Bytes(1100, 0x33)},
        {"halves of 256 bytes", Bytes(512, 0xFF)},
        {"all zero", Bytes(64, 0)},
        {"r = 0", le(Bytes(32, 0), sOne)},
        {"s = 0", le(rOne, Bytes(32, 0))},
        {"r = n", le(nLe, sOne)},
        {"s = n", le(rOne, nLe)},
        {"r = 2^256 - 1", le(Bytes(32, 0xFF), sOne)},
        {"swapped halves", swapped},
        {"one bit changed", flipped},
        {"DER of a broken length", cat({Bytes{0x04, 0x50}, plain})},
        {"DER holding 600 bytes", octets(Bytes(600, 0x33))},
        {"DER holding 63 bytes", octets(Bytes(plain.begin(), plain.end() - 1))},
        {"DER with trailing bytes", cat({octets(plain), Bytes{0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(verifyHash(k.get(), c.sig, hash), 0);
    }
}

TEST(EngineDstu4145Signing, EveryCurveInPlainAndDerForms)
{
    const size_t expectedL[] = {21, 21, 22, 23, 24, 30, 32, 39, 46, 54};
    const Bytes hash = fromHex("A34A53504D8BA070CB73A583146167A0A3C226D793440D9CEA24465FE02251F2");
    for (int row = 0; row < kDstuCurveCount; ++row) {
        SCOPED_TRACE(kCurveNames[row]);
        ASSERT_EQ(orderBytes(row), expectedL[row]);
        Pkey k = generate(EOBJ_dstu4145le, kCurveNames[row]);
        Pkey pub = fromSpki(spki(k.get()));
        ASSERT_TRUE(pub);
        const Bytes plain = signHash(k.get(), hash, true);
        EXPECT_EQ(plain.size(), 2 * expectedL[row]);
        EXPECT_EQ(verifyHash(pub.get(), plain, hash), 1);
        const Bytes der = signHash(k.get(), hash, false);
        ASSERT_EQ(der.size(), 2 * expectedL[row] + 2);
        EXPECT_EQ(der[0], 0x04);
        EXPECT_EQ(der[1], 2 * expectedL[row]);
        EXPECT_EQ(verifyHash(pub.get(), der, hash), 1);
        // Either form verifies whatever the context's form, and the plain value in DER too.
        EXPECT_EQ(verifyHash(pub.get(), octets(plain), hash), 1);
        Bytes swapped(plain.begin() + long(plain.size() / 2), plain.end());
        swapped.insert(swapped.end(), plain.begin(), plain.begin() + long(plain.size() / 2));
        EXPECT_EQ(verifyHash(pub.get(), swapped, hash), 0);
        Bytes other = hash;
        other[0] ^= 1;
        EXPECT_EQ(verifyHash(pub.get(), plain, other), 0);
    }
}

TEST(EngineDstu4145Signing, ByteOrderOfTheSignaturePerKeyIdentifier)
{
    // The same key under le and be: the le signature is the be one reversed, so each verifies
    // under its own identifier only after that reversal.
    Pkey le = generate(EOBJ_dstu4145le, "uacurve191");
    DSTU_KEY_DATA* copy = dstu_key_new();
    ASSERT_TRUE(EC_KEY_copy(copy->ec, dstuKeyData(le.get())->ec));
    Pkey be(EVP_PKEY_new());
    copy->bigEndian = true; // as a key read under the big-endian identifier
    ASSERT_EQ(EVP_PKEY_assign(be.get(), engineNid(EOBJ_dstu4145le), copy), 1);
    const Bytes hash(32, 0x17);
    const Bytes sigBe = signHash(be.get(), hash, true);
    EXPECT_EQ(verifyHash(le.get(), reversed(sigBe), hash), 1);
    EXPECT_EQ(verifyHash(be.get(), sigBe, hash), 1);
    const Bytes sigK = signHash(generate(EOBJ_k_dstu4145le, "uacurve191").get(), hash, true);
    EXPECT_EQ(sigK.size(), 48u);
}

TEST(EngineDstu4145Signing, SizeQueriesAndShortBuffers)
{
    Pkey k = generate(EOBJ_dstu4145le);
    const Bytes hash(32, 1);
    Pctx ctx(EVP_PKEY_CTX_new(k.get(), engine()));
    ASSERT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_sign(ctx.get(), nullptr, &len, hash.data(), hash.size()), 1);
    EXPECT_EQ(len, 66u);
    Bytes sig(80);
    len = 65;
    EXPECT_LE(EVP_PKEY_sign(ctx.get(), sig.data(), &len, hash.data(), hash.size()), 0);
    EXPECT_EQ(len, 66u);
    ASSERT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "plain_on", "1"), 1);
    len = 63;
    EXPECT_LE(EVP_PKEY_sign(ctx.get(), sig.data(), &len, hash.data(), hash.size()), 0);
    EXPECT_EQ(len, 64u);
    len = 64; // exactly the plain size: the library's own 66-byte form never reaches this buffer
    EXPECT_EQ(EVP_PKEY_sign(ctx.get(), sig.data(), &len, hash.data(), hash.size()), 1);
    EXPECT_EQ(len, 64u);
    EXPECT_EQ(EVP_PKEY_get_size(k.get()), 66);

    MdCtx md(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestSignInit(md.get(), nullptr, gost34311(), engine(), k.get()), 1);
    len = 0;
    ASSERT_EQ(EVP_DigestSign(md.get(), nullptr, &len, hash.data(), hash.size()), 1);
    EXPECT_EQ(len, 512u);
}

TEST(EngineDstu4145Signing, OwnSboxSignsTheSameOneShotAndStreaming)
{
    Pkey k = generate(EOBJ_dstu4145le, "uacurve257", kSbox);
    const Bytes msg(1000, 0x61);
    // One shot (the path of certificates and CMS).
    MdCtx one(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestSignInit(one.get(), nullptr, gost34311(), engine(), k.get()), 1);
    size_t len = 512;
    Bytes sig(len);
    ASSERT_EQ(EVP_DigestSign(one.get(), sig.data(), &len, msg.data(), msg.size()), 1);
    sig.resize(len);
    // Streaming verification.
    MdCtx stream(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestVerifyInit(stream.get(), nullptr, gost34311(), engine(), k.get()), 1);
    ASSERT_EQ(EVP_DigestVerifyUpdate(stream.get(), msg.data(), 300), 1);
    ASSERT_EQ(EVP_DigestVerifyUpdate(stream.get(), msg.data() + 300, msg.size() - 300), 1);
    EXPECT_EQ(EVP_DigestVerifyFinal(stream.get(), sig.data(), sig.size()), 1);
    // The hash signed is the one under the key's S-box, not the default one.
    EXPECT_EQ(verifyHash(k.get(), sig, hashWith(msg, kSbox)), 1);
    EXPECT_EQ(verifyHash(k.get(), sig, hashWith(msg, {})), 0);
    // Streaming signature, one-shot verification.
    MdCtx s2(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestSignInit(s2.get(), nullptr, gost34311(), engine(), k.get()), 1);
    ASSERT_EQ(EVP_DigestSignUpdate(s2.get(), msg.data(), msg.size()), 1);
    len = 512;
    Bytes sig2(len);
    ASSERT_EQ(EVP_DigestSignFinal(s2.get(), sig2.data(), &len), 1);
    sig2.resize(len);
    MdCtx v2(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestVerifyInit(v2.get(), nullptr, gost34311(), engine(), k.get()), 1);
    EXPECT_EQ(EVP_DigestVerify(v2.get(), sig2.data(), sig2.size(), msg.data(), msg.size()), 1);
}

TEST(EngineDstu4145Controls, CurveSboxAndDigestControls)
{
    Pctx ctx(EVP_PKEY_CTX_new_id(engineNid(EOBJ_dstu4145be), engine()));
    ASSERT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "curve", "uacurve999"), 0);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "curve", "prime256v1"), 0);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "sbox", std::string(127, 'A').c_str()), 0);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "sbox", std::string(129, 'A').c_str()), 0);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "sbox", ("-" + std::string(127, 'A')).c_str()), 0);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "sbox", std::string(128, 'G').c_str()), 0);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "sbox", std::string(128, '1').c_str()), 0); // rows no permutations
    // Every row 0, 1, ..., 15: an S-box the library takes; the leading 0 digit keeps its byte.
    std::string rows;
    for (int i = 0; i < 8; ++i)
        rows += "0123456789ABCDEF";
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "sbox", rows.c_str()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "unknown", "1"), 0);
    EVP_PKEY* raw = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen(ctx.get(), &raw), 1);
    Pkey k(raw);
    // The failed "curve" left the default curve; the key is under the context's identifier.
    EXPECT_EQ(EVP_PKEY_get_id(k.get()), engineNid(EOBJ_dstu4145le));
    EXPECT_EQ(dstuKeyIdentifier(k.get()), engineNid(EOBJ_dstu4145be));
    EXPECT_EQ(EVP_PKEY_get_bits(k.get()), 257);
    ASSERT_NE(dstuKeySbox(k.get()), nullptr);
    EXPECT_EQ(dstuKeySbox(k.get())[0], 0x01);
    EXPECT_EQ(dstuKeySbox(k.get())[1], 0x23);
    EXPECT_EQ(dstuKeySbox(k.get())[63], 0xEF);

    Pctx curve(EVP_PKEY_CTX_new_id(engineNid(EOBJ_dstu4145le), engine()));
    ASSERT_EQ(EVP_PKEY_keygen_init(curve.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_ctrl_str(curve.get(), "curve", "uacurve431"), 1);
    raw = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen(curve.get(), &raw), 1);
    EXPECT_EQ(EVP_PKEY_get_bits(raw), 431);
    EVP_PKEY_free(raw);

    // Digests: GOST 34.311-95 and Kupyna-256 only; the default digest per type.
    Pctx sign(EVP_PKEY_CTX_new(k.get(), engine()));
    ASSERT_EQ(EVP_PKEY_sign_init(sign.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_signature_md(sign.get(), gost34311()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_signature_md(sign.get(), ENGINE_get_digest(engine(), engineNid(EOBJ_Dstu7564_256))), 1);
    ERR_clear_error();
    EXPECT_LE(EVP_PKEY_CTX_set_signature_md(sign.get(), EVP_sha256()), 0);
    bool sawReason = false;
    for (unsigned long e; (e = ERR_get_error()) != 0;)
        sawReason = sawReason || (ERR_GET_LIB(e) == engineErrorLibrary() && ERR_GET_REASON(e) == DSTU_R_INVALID_DIGEST_TYPE);
    EXPECT_TRUE(sawReason);
    int nid = 0;
    EXPECT_EQ(EVP_PKEY_get_default_digest_nid(k.get(), &nid), 2);
    EXPECT_EQ(nid, engineNid(EOBJ_dstu34311));
    Pkey kk = generate(EOBJ_k_dstu4145le, "uacurve163");
    EXPECT_EQ(EVP_PKEY_get_default_digest_nid(kk.get(), &nid), 2);
    EXPECT_EQ(nid, engineNid(EOBJ_Dstu7564_256));
}

TEST(EngineDstu4145Signing, CurvesOutsideTheTableAreRefused)
{
    const Bytes hash(32, 3);
    Bytes sig(200);
    // A binary curve of another standard, and an explicit curve of a table degree whose
    // coefficient differs from the table's: no library object computes over them.
    Group other(EC_GROUP_new_by_curve_name(NID_sect163k1));
    Group twisted(dstu_curve_group(0));
    {
        BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new();
        ASSERT_TRUE(EC_GROUP_get_curve(twisted.get(), p, a, b, nullptr));
        BN_set_word(a, 0);
        twisted.reset(EC_GROUP_new_curve_GF2m(p, a, b, nullptr));
        BN_free(p);
        BN_free(a);
        BN_free(b);
        EC_GROUP_set_curve_name(twisted.get(), kDstuExplicitCurveName);
    }
    for (EC_GROUP* g : {other.get(), twisted.get()}) {
        EC_KEY* key = EC_KEY_new();
        ASSERT_TRUE(EC_KEY_set_group(key, g));
        EXPECT_EQ(orvane_dstu_4145_keygen(key), 0);
        BIGNUM* d = BN_new();
        BN_set_word(d, 12345);
        EC_KEY_set_private_key(key, d);
        BN_free(d);
        EXPECT_EQ(orvane_dstu_4145_sign(key, hash.data(), hash.size(), sig.data(), sig.size()), 0);
        EC_KEY_free(key);
    }
}

Bytes derive(EVP_PKEY* own, EVP_PKEY* peer)
{
    Pctx ctx(EVP_PKEY_CTX_new(own, engine()));
    EXPECT_EQ(EVP_PKEY_derive_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_derive_set_peer(ctx.get(), peer), 1);
    size_t len = 0;
    EXPECT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
    Bytes out(len);
    EXPECT_EQ(EVP_PKEY_derive(ctx.get(), out.data(), &len), 1);
    out.resize(len);
    return out;
}

// Both sides of an exchange get the same secret: the x-coordinate of h*d*Q', little-endian,
// ceil(m/8) bytes, as OpenSSL's own point arithmetic computes it.
TEST(EngineDstu4145Derive, BothSidesAgreeWithOpenSslOnEveryCurve)
{
    for (int row = 0; row < kDstuCurveCount; ++row) {
        SCOPED_TRACE(kCurveNames[row]);
        Pkey a = generate(row % 2 ? EOBJ_k_dstu4145le : EOBJ_dstu4145le, kCurveNames[row]);
        Pkey b = generate(row % 2 ? EOBJ_k_dstu4145le : EOBJ_dstu4145le, kCurveNames[row]);
        Pkey bPub = fromSpki(spki(b.get()));
        Pkey aPub = fromSpki(spki(a.get()));
        ASSERT_TRUE(aPub && bPub);
        const Bytes ab = derive(a.get(), bPub.get());
        const Bytes ba = derive(b.get(), aPub.get());
        EXPECT_EQ(ab, ba);
        const EC_KEY* ka = dstuKeyData(a.get())->ec;
        const EC_GROUP* g = EC_KEY_get0_group(ka);
        const size_t fb = dstuFieldBytes(g);
        ASSERT_EQ(ab.size(), fb);
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM* k = BN_new();
        BIGNUM* x = BN_new();
        EC_POINT* p = EC_POINT_new(g);
        ASSERT_TRUE(BN_mul(k, EC_KEY_get0_private_key(ka), EC_GROUP_get0_cofactor(g), ctx));
        ASSERT_TRUE(EC_POINT_mul(g, p, nullptr, EC_KEY_get0_public_key(dstuKeyData(b.get())->ec), k, ctx));
        ASSERT_TRUE(EC_POINT_get_affine_coordinates(g, p, x, nullptr, ctx));
        Bytes expected(fb);
        ASSERT_EQ(BN_bn2lebinpad(x, expected.data(), int(fb)), int(fb));
        EXPECT_EQ(ab, expected);
        EC_POINT_free(p);
        BN_free(x);
        BN_free(k);
        BN_CTX_free(ctx);
    }
    // The big-endian type offers no key agreement; keys of other curves are no peers.
    Pkey be = generate(EOBJ_dstu4145be, "uacurve163");
    Pctx beCtx(EVP_PKEY_CTX_new(be.get(), engine()));
    EXPECT_LE(EVP_PKEY_derive_init(beCtx.get()), 0);
    Pkey a = generate(EOBJ_dstu4145le, "uacurve163");
    Pkey other = generate(EOBJ_dstu4145le, "uacurve167");
    Pctx mixed(EVP_PKEY_CTX_new(a.get(), engine()));
    ASSERT_EQ(EVP_PKEY_derive_init(mixed.get()), 1);
    EXPECT_LE(EVP_PKEY_derive_set_peer(mixed.get(), other.get()), 0);
}

TEST(EngineDstu4145Derive, ShortBufferFailsWithTheNeededSize)
{
    Pkey a = generate(EOBJ_dstu4145le, "uacurve163");
    Pctx probe(EVP_PKEY_CTX_new(a.get(), engine()));
    Pctx ctx(EVP_PKEY_CTX_new(a.get(), engine()));
    Pkey b = fromSpki(spki(generate(EOBJ_dstu4145le, "uacurve163").get()));
    ASSERT_EQ(EVP_PKEY_derive_init(ctx.get()), 1);
    ASSERT_EQ(EVP_PKEY_derive_set_peer(ctx.get(), b.get()), 1);
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
    EXPECT_EQ(len, 21u);
    Bytes out(len, 0xEE);
    len = 20;
    EXPECT_LE(EVP_PKEY_derive(ctx.get(), out.data(), &len), 0);
    EXPECT_EQ(len, 21u);
    EXPECT_EQ(out, Bytes(21, 0xEE));
}

// Certificates and signatures of the dstu4145le form in both directions with Bouncy Castle
// (fixture tests/oracles/dstu4145_certificates.txt, made by Dstu4145Certificates.java; CI
// needs no Java): Bouncy Castle's verify here, and the engine's verified there.
TEST(EngineDstu4145BouncyCastle, CertificatesAndSignaturesVerifyBothWays)
{
    engine();
    const auto records = testvec::load("../oracles/dstu4145_certificates.txt");
    int bc = 0, ours = 0;
    for (const auto& r : records) {
        const std::string id = r.text("id");
        SCOPED_TRACE(id);
        const Bytes der = r.bytes("cert");
        const unsigned char* p = der.data();
        X509* cert = d2i_X509(nullptr, &p, long(der.size()));
        ASSERT_NE(cert, nullptr);
        EVP_PKEY* pub = X509_get0_pubkey(cert);
        ASSERT_NE(pub, nullptr);
        EXPECT_EQ(EVP_PKEY_get_id(pub), engineNid(EOBJ_dstu4145le));
        EXPECT_EQ(X509_verify(cert, pub), 1);
        if (id.rfind("bc-", 0) == 0) {
            ++bc;
            EXPECT_EQ(id.find("sbox") != std::string::npos, dstuKeySbox(pub) != nullptr);
            const Bytes sig = r.bytes("sig");
            Bytes msg = r.bytes("msg");
            MdCtx ctx(EVP_MD_CTX_new());
            ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, gost34311(), engine(), pub), 1);
            EXPECT_EQ(EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size()), 1);
            msg.back() ^= 1;
            MdCtx ctx2(EVP_MD_CTX_new());
            ASSERT_EQ(EVP_DigestVerifyInit(ctx2.get(), nullptr, gost34311(), engine(), pub), 1);
            EXPECT_EQ(EVP_DigestVerify(ctx2.get(), sig.data(), sig.size(), msg.data(), msg.size()), 0);
        } else {
            ++ours;
            EXPECT_EQ(r.text("bc_verify"), "1");
        }
        X509_free(cert);
    }
    EXPECT_EQ(bc, 4);
    EXPECT_EQ(ours, 4);
}

// Each bound ENGINE has its own key methods: OpenSSL frees them with their ENGINE, and the
// methods of another ENGINE keep working.
TEST(EngineDstu4145Binding, MethodsOutliveAnotherEngine)
{
    ENGINE* first = ENGINE_new();
    ENGINE* second = ENGINE_new();
    ASSERT_EQ(engineBind(first, nullptr), 1);
    ASSERT_EQ(engineBind(second, nullptr), 1);
    ASSERT_EQ(ENGINE_init(second), 1);
    ENGINE_unregister_digests(first);
    ENGINE_unregister_ciphers(first);
    ENGINE_unregister_pkey_meths(first);
    ENGINE_unregister_pkey_asn1_meths(first);
    ENGINE_free(first);
    Pctx ctx(EVP_PKEY_CTX_new_id(engineNid(EOBJ_dstu4145le), second));
    ASSERT_TRUE(ctx);
    ASSERT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
    EVP_PKEY* k = nullptr;
    EXPECT_EQ(EVP_PKEY_keygen(ctx.get(), &k), 1);
    EVP_PKEY_free(k);
    ctx.reset();
    ENGINE_unregister_digests(second);
    ENGINE_unregister_ciphers(second);
    ENGINE_unregister_pkey_meths(second);
    ENGINE_unregister_pkey_asn1_meths(second);
    ENGINE_finish(second);
    ENGINE_free(second);
}

// ---- custom curves -----------------------------------------------------------------------

namespace {

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

Bn newBn(unsigned long v = 0)
{
    Bn b(BN_new());
    BN_set_word(b.get(), v);
    return b;
}

struct CurveValues {
    Bn p = newBn(), a = newBn(), b = newBn();
    explicit CurveValues(const EC_GROUP* g) { EXPECT_TRUE(EC_GROUP_get_curve(g, p.get(), a.get(), b.get(), nullptr)); }
};

// A group of explicit values, marked as the key type marks a custom curve. cofactor null:
// OpenSSL derives it.
Group customGroup(const BIGNUM* p, const BIGNUM* a, const BIGNUM* b, const BIGNUM* gx, const BIGNUM* gy,
                  const BIGNUM* n, const BIGNUM* cofactor = nullptr)
{
    Group g(EC_GROUP_new_curve_GF2m(p, a, b, nullptr));
    EXPECT_TRUE(g);
    Point G(EC_POINT_new(g.get()));
    EXPECT_EQ(EC_POINT_set_affine_coordinates(g.get(), G.get(), gx, gy, nullptr), 1);
    EXPECT_EQ(EC_GROUP_set_generator(g.get(), G.get(), n, cofactor), 1);
    EC_GROUP_set_curve_name(g.get(), kDstuExplicitCurveName);
    EC_GROUP_set_asn1_flag(g.get(), OPENSSL_EC_EXPLICIT_CURVE);
    return g;
}

Group withGenerator(const EC_GROUP* from, const EC_POINT* G, const BIGNUM* n, const BIGNUM* cofactor = nullptr)
{
    CurveValues c(from);
    Bn x = newBn(), y = newBn();
    EXPECT_EQ(EC_POINT_get_affine_coordinates(from, G, x.get(), y.get(), nullptr), 1);
    return customGroup(c.p.get(), c.a.get(), c.b.get(), x.get(), y.get(), n, cofactor);
}

// uacurve163 (x^163 + x^7 + x^6 + x^3 + 1) with the base point 3G: the table's field, another curve.
Group tableCurveOtherBase()
{
    Group t(dstu_curve_group(0));
    Point G(EC_POINT_new(t.get()));
    Bn three = newBn(3);
    EXPECT_EQ(EC_POINT_mul(t.get(), G.get(), three.get(), nullptr, nullptr, nullptr), 1);
    return withGenerator(t.get(), G.get(), EC_GROUP_get0_order(t.get()));
}

// NIST B-233 over the trinomial x^233 + x^74 + 1 (a = 1): a field polynomial no table curve has.
Group nistB233()
{
    Group s(EC_GROUP_new_by_curve_name(NID_sect233r1));
    return withGenerator(s.get(), EC_GROUP_get0_generator(s.get()), EC_GROUP_get0_order(s.get()));
}

// X9.62 c2pnb163v1 over the pentanomial x^163 + x^8 + x^2 + x + 1, carried to its isomorphic
// form with a = Tr(a) in {0, 1} by (x, y) -> (x, y + s x), s^2 + s = a + Tr(a): s is the
// half-trace of a + Tr(a) (m odd).
Group x962Pentanomial()
{
    Group s(EC_GROUP_new_by_curve_name(NID_X9_62_c2pnb163v1));
    CurveValues c(s.get());
    BN_CTX* ctx = BN_CTX_new();
    const int t = dstu_field_trace(s.get(), c.a.get(), ctx);
    EXPECT_GE(t, 0);
    Bn target = newBn(), aNew = newBn(unsigned(t)), half = newBn(), sq = newBn();
    BN_GF2m_add(target.get(), c.a.get(), aNew.get());
    BN_copy(half.get(), target.get());
    BN_copy(sq.get(), target.get());
    for (int i = 1; i <= 81; ++i) { // sum of target^(4^i), i = 0 .. (m-1)/2
        BN_GF2m_mod_sqr(sq.get(), sq.get(), c.p.get(), ctx);
        BN_GF2m_mod_sqr(sq.get(), sq.get(), c.p.get(), ctx);
        BN_GF2m_add(half.get(), half.get(), sq.get());
    }
    Bn check = newBn();
    BN_GF2m_mod_sqr(check.get(), half.get(), c.p.get(), ctx);
    BN_GF2m_add(check.get(), check.get(), half.get());
    EXPECT_EQ(BN_cmp(check.get(), target.get()), 0);
    Bn x = newBn(), y = newBn(), sx = newBn();
    EXPECT_EQ(EC_POINT_get_affine_coordinates(s.get(), EC_GROUP_get0_generator(s.get()), x.get(), y.get(), ctx), 1);
    BN_GF2m_mod_mul(sx.get(), half.get(), x.get(), c.p.get(), ctx);
    BN_GF2m_add(y.get(), y.get(), sx.get());
    BN_CTX_free(ctx);
    return customGroup(c.p.get(), aNew.get(), c.b.get(), x.get(), y.get(), EC_GROUP_get0_order(s.get()));
}

Pkey generateOn(const EC_GROUP* g, EngineObjectIndex type = EOBJ_dstu4145le)
{
    Pctx ctx(EVP_PKEY_CTX_new_id(engineNid(type), engine()));
    EXPECT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx.get(), -1, -1, DSTU_CTRL_SET_CURVE, 0, const_cast<EC_GROUP*>(g)), 1);
    EVP_PKEY* k = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &k) != 1)
        return nullptr;
    return Pkey(k);
}

// The DSTU 4145 verification equation in OpenSSL's arithmetic, apart from the library:
// R = sG + rQ, y = h * x(R) in the field, valid when y truncated to bits(n) - 1 bits is r.
// The hash is read little-endian and must fit the field.
bool opensslAccepts(const EC_KEY* key, const Bytes& hash, const Bytes& sig)
{
    const EC_GROUP* g = EC_KEY_get0_group(key);
    const int L = int(sig.size() / 2);
    Bn s(BN_bin2bn(sig.data(), L, nullptr)), r(BN_bin2bn(sig.data() + L, L, nullptr));
    Bn h(BN_lebin2bn(hash.data(), int(hash.size()), nullptr)), x = newBn(), y = newBn();
    CurveValues c(g);
    if (BN_is_zero(h.get()))
        BN_one(h.get());
    Point R(EC_POINT_new(g));
    BN_CTX* ctx = BN_CTX_new();
    const bool ok = EC_POINT_mul(g, R.get(), s.get(), EC_KEY_get0_public_key(key), r.get(), ctx)
        && EC_POINT_get_affine_coordinates(g, R.get(), x.get(), nullptr, ctx)
        && BN_GF2m_mod_mul(y.get(), h.get(), x.get(), c.p.get(), ctx)
        && BN_mask_bits(y.get(), BN_num_bits(EC_GROUP_get0_order(g)) - 1);
    BN_CTX_free(ctx);
    return ok && BN_cmp(y.get(), r.get()) == 0;
}

} // namespace

// Curves that equal no table curve are computed by the library from their values: on the
// table's own field with another base point, over another trinomial and over another
// pentanomial. Keys are Q = -dG on the custom base point; signatures satisfy the verification
// equation in OpenSSL's arithmetic; encodings carry the explicit curve; both sides of a key
// agreement get x(h d Q') as OpenSSL computes it.
TEST(EngineDstu4145CustomCurves, KeysSignaturesEncodingsAndAgreement)
{
    struct Case {
        const char* name;
        Group (*make)();
    } cases[] = {{"uacurve163 with base 3G", tableCurveOtherBase},
                 {"B-233 over x^233+x^74+1", nistB233},
                 {"c2pnb163v1 over x^163+x^8+x^2+x+1", x962Pentanomial}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Group g = c.make();
        ASSERT_EQ(EC_GROUP_check(g.get(), nullptr), 1);
        ASSERT_LT(dstuMatchingRow(g.get()), 0);
        Pkey a = generateOn(g.get());
        Pkey b = generateOn(g.get());
        ASSERT_TRUE(a && b);
        const EC_KEY* ka = dstuKeyData(a.get())->ec;
        EXPECT_EQ(EC_GROUP_cmp(EC_KEY_get0_group(ka), g.get(), nullptr), 0);
        {
            Point q(EC_POINT_new(g.get()));
            ASSERT_EQ(EC_POINT_mul(g.get(), q.get(), EC_KEY_get0_private_key(ka), nullptr, nullptr, nullptr), 1);
            ASSERT_EQ(EC_POINT_invert(g.get(), q.get(), nullptr), 1);
            EXPECT_EQ(EC_POINT_cmp(g.get(), q.get(), EC_KEY_get0_public_key(ka), nullptr), 0);
        }
        // Signing, checked apart from the library, and through EVP in both forms.
        const Bytes hash = fromHex("0102030405060708090a0b0c0d0e0f1011121314");
        Bytes raw(2 * dstuOrderBytes(g.get()));
        ASSERT_EQ(orvane_dstu_4145_sign(const_cast<EC_KEY*>(ka), hash.data(), hash.size(), raw.data(), raw.size()), 1);
        EXPECT_TRUE(opensslAccepts(ka, hash, raw));
        EXPECT_EQ(orvane_dstu_4145_do_verify(const_cast<EC_KEY*>(ka), hash.data(), hash.size(), raw.data(), raw.size()),
                  1);
        Bytes swapped(raw.begin() + long(raw.size() / 2), raw.end());
        swapped.insert(swapped.end(), raw.begin(), raw.begin() + long(raw.size() / 2));
        EXPECT_EQ(orvane_dstu_4145_do_verify(const_cast<EC_KEY*>(ka), hash.data(), hash.size(), swapped.data(),
                                             swapped.size()),
                  0);
        for (bool plain : {false, true}) {
            const Bytes sig = signHash(a.get(), hash, plain);
            EXPECT_EQ(verifyHash(a.get(), sig, hash), 1);
            EXPECT_EQ(verifyHash(b.get(), sig, hash), 0);
        }
        // The explicit curve travels in both encodings; the keys read back sign and verify.
        Pkey pub = fromSpki(spki(a.get()));
        Pkey priv = fromPkcs8(pkcs8(a.get()));
        ASSERT_TRUE(pub && priv);
        EXPECT_EQ(EC_GROUP_cmp(EC_KEY_get0_group(dstuKeyData(pub.get())->ec), g.get(), nullptr), 0);
        EXPECT_EQ(EVP_PKEY_eq(pub.get(), a.get()), 1);
        EXPECT_EQ(verifyHash(pub.get(), signHash(priv.get(), hash, false), hash), 1);
        // Key agreement.
        Pkey bPub = fromSpki(spki(b.get()));
        ASSERT_TRUE(bPub);
        const Bytes ab = derive(a.get(), bPub.get());
        const Bytes ba = derive(b.get(), pub.get());
        EXPECT_EQ(ab, ba);
        const size_t fb = dstuFieldBytes(g.get());
        ASSERT_EQ(ab.size(), fb);
        BN_CTX* ctx = BN_CTX_new();
        Bn k = newBn(), x = newBn();
        Point p(EC_POINT_new(g.get()));
        ASSERT_TRUE(BN_mul(k.get(), EC_KEY_get0_private_key(ka), EC_GROUP_get0_cofactor(g.get()), ctx));
        ASSERT_TRUE(EC_POINT_mul(g.get(), p.get(), nullptr, EC_KEY_get0_public_key(dstuKeyData(b.get())->ec), k.get(),
                                 ctx));
        ASSERT_TRUE(EC_POINT_get_affine_coordinates(g.get(), p.get(), x.get(), nullptr, ctx));
        BN_CTX_free(ctx);
        Bytes expected(fb);
        ASSERT_EQ(BN_bn2lebinpad(x.get(), expected.data(), int(fb)), int(fb));
        EXPECT_EQ(ab, expected);
    }
    // A custom curve and the table curve it was made from are no peers of each other.
    Pkey custom = generateOn(tableCurveOtherBase().get());
    Pkey table = generate(EOBJ_dstu4145le, "uacurve163");
    Pctx mixed(EVP_PKEY_CTX_new(custom.get(), engine()));
    ASSERT_EQ(EVP_PKEY_derive_init(mixed.get()), 1);
    EXPECT_LE(EVP_PKEY_derive_set_peer(mixed.get(), table.get()), 0);
}

namespace {


// b making (x, y) a point of y^2 + xy = x^3 + a x^2 + b over the polynomial p.
Bn curveThrough(const BIGNUM* p, const BIGNUM* a, const BIGNUM* x, const BIGNUM* y)
{
    BN_CTX* ctx = BN_CTX_new();
    Bn b = newBn(), t = newBn(), x2 = newBn();
    BN_GF2m_mod_sqr(b.get(), y, p, ctx);
    BN_GF2m_mod_mul(t.get(), x, y, p, ctx);
    BN_GF2m_add(b.get(), b.get(), t.get());
    BN_GF2m_mod_sqr(x2.get(), x, p, ctx);
    BN_GF2m_mod_mul(t.get(), x2.get(), x, p, ctx);
    BN_GF2m_add(b.get(), b.get(), t.get());
    BN_GF2m_mod_mul(t.get(), x2.get(), a, p, ctx);
    BN_GF2m_add(b.get(), b.get(), t.get());
    BN_CTX_free(ctx);
    return b;
}

} // namespace

// Custom curves that OpenSSL accepts as groups but that are no DSTU 4145 curve (the
// conditions of DSTU 4145-2002 on the field, coefficients, order, cofactor and base point)
// are refused by the library's validation: keygen, signing, verification and key agreement
// fail with the engine's error, nothing is computed over them.
TEST(EngineDstu4145Refusals, MalformedCustomCurves)
{
    Group t163(dstu_curve_group(0));
    Group t257(dstu_curve_group(6));
    CurveValues c163(t163.get());
    const BIGNUM* n163 = EC_GROUP_get0_order(t163.get());
    Bn x = newBn(2), y = newBn(3);
    struct Case {
        const char* name;
        Group g;
    };
    std::vector<Case> cases;
    {
        // x^257 + x^7 + 1 has a factor of degree 2: no field.
        Bn p = newBn(), a = newBn(0);
        BN_set_bit(p.get(), 257);
        BN_set_bit(p.get(), 7);
        BN_set_bit(p.get(), 0);
        Bn b = curveThrough(p.get(), a.get(), x.get(), y.get());
        cases.push_back({"reducible field polynomial",
                         customGroup(p.get(), a.get(), b.get(), x.get(), y.get(), EC_GROUP_get0_order(t257.get()))});
    }
    {
        Bn a = newBn(2); // the element x, not 0 or 1
        Bn b = curveThrough(c163.p.get(), a.get(), x.get(), y.get());
        cases.push_back({"coefficient a = x", customGroup(c163.p.get(), a.get(), b.get(), x.get(), y.get(), n163)});
    }
    {
        Bn even(BN_dup(n163));
        BN_add_word(even.get(), 1);
        cases.push_back({"even order", withGenerator(t163.get(), EC_GROUP_get0_generator(t163.get()), even.get())});
    }
    {
        Bn three = newBn(3);
        cases.push_back({"cofactor 3 (outside the Hasse bound)",
                         withGenerator(t163.get(), EC_GROUP_get0_generator(t163.get()), n163, three.get())});
    }
    {
        Bn small = newBn(65537);
        cases.push_back({"order below half the field size",
                         withGenerator(t163.get(), EC_GROUP_get0_generator(t163.get()), small.get())});
    }
    {
        // G + T with T = (0, sqrt(b)) of order 2: a base point of order 2n, stated as n.
        Bn zero = newBn(0), root = newBn();
        BN_CTX* ctx = BN_CTX_new();
        ASSERT_TRUE(BN_GF2m_mod_sqrt(root.get(), c163.b.get(), c163.p.get(), ctx));
        Point T(EC_POINT_new(t163.get())), G(EC_POINT_new(t163.get()));
        ASSERT_EQ(EC_POINT_set_affine_coordinates(t163.get(), T.get(), zero.get(), root.get(), ctx), 1);
        ASSERT_EQ(EC_POINT_add(t163.get(), G.get(), EC_GROUP_get0_generator(t163.get()), T.get(), ctx), 1);
        BN_CTX_free(ctx);
        cases.push_back({"base point not of order n", withGenerator(t163.get(), G.get(), n163)});
    }
    const Bytes hash(20, 0x42);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.g);
        ERR_clear_error();
        EXPECT_FALSE(generateOn(c.g.get()));
        EXPECT_TRUE(engineRaised(DSTU_R_INVALID_ASN1_PARAMETERS));
        // A key set from outside (the base point as public key: OpenSSL cannot multiply over
        // a ring that is no field).
        EC_KEY* key = EC_KEY_new();
        ASSERT_EQ(EC_KEY_set_group(key, c.g.get()), 1);
        Bn d = newBn(12345);
        Point q(EC_POINT_dup(EC_GROUP_get0_generator(c.g.get()), c.g.get()));
        ASSERT_EQ(EC_KEY_set_private_key(key, d.get()), 1);
        ASSERT_EQ(EC_KEY_set_public_key(key, q.get()), 1);
        const size_t L = dstuOrderBytes(c.g.get());
        Bytes sig(2 * L + 2);
        EXPECT_EQ(orvane_dstu_4145_sign(key, hash.data(), hash.size(), sig.data(), sig.size()), 0);
        EXPECT_TRUE(engineRaised(DSTU_R_INVALID_ASN1_PARAMETERS));
        sig.assign(2 * L, 0);
        sig[L - 1] = sig[2 * L - 1] = 1; // s = r = 1, in range for every order
        EXPECT_LT(orvane_dstu_4145_do_verify(key, hash.data(), hash.size(), sig.data(), sig.size()), 0);
        EXPECT_TRUE(engineRaised(DSTU_R_INVALID_ASN1_PARAMETERS));
        Bytes secret(128);
        uint8_t* out = secret.data();
        size_t outLen = secret.size();
        EXPECT_EQ(orvane_dstu4145_compute_key(&out, &outLen, q.get(), key), 0);
        EXPECT_TRUE(engineRaised(DSTU_R_INVALID_ASN1_PARAMETERS));
        EC_KEY_free(key);
    }
}

// An S-box the GOST 34.311-95 hash refuses (rows that are no permutations) is an error of the
// operation, never a silent fall back to the default S-box.
TEST(EngineDstu4145Signing, RefusedSboxFailsTheHash)
{
    const std::string bad(128, '1'); // every row all ones
    MdCtx md(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestInit_ex(md.get(), gost34311(), engine()), 1);
    Bytes sbox = fromHex(bad);
    ERR_clear_error();
    EXPECT_LE(EVP_MD_CTX_ctrl(md.get(), DSTU_CTRL_SET_SBOX, 64, sbox.data()), 0);
    EXPECT_TRUE(engineRaised(DSTU_R_INVALID_ASN1_PARAMETERS));
    EXPECT_EQ(EVP_DigestUpdate(md.get(), "abc", 3), 0);

    // Keys that claim that S-box: the key control refuses it, but a key file or a certificate
    // can carry it. Made here from a key of another S-box whose 64 bytes are replaced in the
    // private key's and the public key's encodings.
    std::string rows;
    for (int i = 0; i < 8; ++i)
        rows += "0123456789ABCDEF";
    Pkey good = generate(EOBJ_dstu4145le, "uacurve163", rows);
    ASSERT_TRUE(good);
    auto claimBad = [&](Bytes der) {
        const Bytes from = fromHex(rows);
        auto at = std::search(der.begin(), der.end(), from.begin(), from.end());
        EXPECT_NE(at, der.end());
        if (at != der.end())
            std::copy(sbox.begin(), sbox.end(), at);
        return der;
    };
    Pkey k = fromPkcs8(claimBad(pkcs8(good.get())));
    Pkey pub = fromSpki(claimBad(spki(good.get())));
    ASSERT_TRUE(k);
    ASSERT_TRUE(pub);
    ASSERT_EQ(Bytes(dstuKeySbox(k.get()), dstuKeySbox(k.get()) + 64), sbox);
    ASSERT_EQ(Bytes(dstuKeySbox(pub.get()), dstuKeySbox(pub.get()) + 64), sbox);
    const Bytes msg = {'m', 's', 'g'};
    for (EVP_PKEY* key : {k.get(), pub.get()}) {
        ERR_clear_error();
        MdCtx ctx(EVP_MD_CTX_new());
        int rc = key == k.get() ? EVP_DigestSignInit(ctx.get(), nullptr, gost34311(), engine(), key)
                                : EVP_DigestVerifyInit(ctx.get(), nullptr, gost34311(), engine(), key);
        if (rc == 1) {
            Bytes sig(200);
            size_t len = sig.size();
            rc = key == k.get() ? EVP_DigestSign(ctx.get(), sig.data(), &len, msg.data(), msg.size())
                                : EVP_DigestVerify(ctx.get(), Bytes(42, 1).data(), 42, msg.data(), msg.size());
        }
        EXPECT_LE(rc, 0);
        EXPECT_TRUE(engineRaised(DSTU_R_INVALID_ASN1_PARAMETERS));
        // Streaming fails alike.
        ERR_clear_error();
        MdCtx stream(EVP_MD_CTX_new());
        rc = key == k.get() ? EVP_DigestSignInit(stream.get(), nullptr, gost34311(), engine(), key)
                            : EVP_DigestVerifyInit(stream.get(), nullptr, gost34311(), engine(), key);
        if (rc == 1)
            rc = EVP_DigestUpdate(stream.get(), msg.data(), msg.size());
        EXPECT_LE(rc, 0);
        EXPECT_TRUE(engineRaised(DSTU_R_INVALID_ASN1_PARAMETERS));
    }
}

// Key generation from a context made for a key of custom parameters makes a key on that
// curve, with its S-box.
TEST(EngineDstu4145CustomCurves, KeyGenerationTakesTheParametersOfTheContextKey)
{
    Pkey custom = generateOn(nistB233().get());
    Pkey ownSbox = generate(EOBJ_dstu4145le, "uacurve163", kSbox);
    for (EVP_PKEY* model : {custom.get(), ownSbox.get()}) {
        ASSERT_NE(model, nullptr);
        unsigned char* der = nullptr;
        const int len = i2d_KeyParams(model, &der);
        ASSERT_GT(len, 0);
        const unsigned char* p = der;
        Pkey params(d2i_KeyParams(engineNid(EOBJ_dstu4145le), nullptr, &p, len));
        OPENSSL_free(der);
        ASSERT_TRUE(params);
        Pctx ctx(EVP_PKEY_CTX_new(params.get(), engine()));
        ASSERT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
        EVP_PKEY* raw = nullptr;
        ASSERT_EQ(EVP_PKEY_keygen(ctx.get(), &raw), 1);
        Pkey k(raw);
        EXPECT_EQ(EVP_PKEY_parameters_eq(k.get(), model), 1);
        EXPECT_EQ(dstuKeySbox(k.get()) != nullptr, dstuKeySbox(model) != nullptr);
        const Bytes hash(20, 7);
        EXPECT_EQ(verifyHash(k.get(), signHash(k.get(), hash, false), hash), 1);
        // A curve chosen by control still wins.
        ASSERT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "curve", "uacurve167"), 1);
        raw = nullptr;
        ASSERT_EQ(EVP_PKEY_keygen(ctx.get(), &raw), 1);
        Pkey named(raw);
        EXPECT_EQ(EC_GROUP_get_degree(EC_KEY_get0_group(dstuKeyData(named.get())->ec)), 167);
    }
}

// Keys of one curve share the curve's parameter set and comb table, made on the curve's first
// use: threads that all start on curves not used before in the process each generate, sign,
// verify and agree correctly.
TEST(EngineDstu4145Signing, CurvesFirstUsedByManyThreadsAtOnce)
{
    const char* const curves[] = {"uacurve163", "uacurve307", "uacurve367"};
    constexpr int kThreads = 9;
    engine();
    std::atomic<int> ready {0}, failures {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Bytes hash(32);
            RAND_bytes(hash.data(), 32);
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            Pkey a = generate(EOBJ_dstu4145le, curves[t % 3]), b = generate(EOBJ_dstu4145le, curves[t % 3]);
            bool ok = a && b;
            if (ok) {
                const Bytes sig = signHash(a.get(), hash, false);
                Bytes other = hash;
                other[0] ^= 1;
                const Bytes ab = derive(a.get(), b.get()), ba = derive(b.get(), a.get());
                ok = verifyHash(a.get(), sig, hash) == 1 && verifyHash(a.get(), sig, other) == 0
                    && verifyHash(b.get(), sig, hash) == 0 && !ab.empty() && ab == ba;
            }
            if (!ok)
                failures.fetch_add(1);
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}
