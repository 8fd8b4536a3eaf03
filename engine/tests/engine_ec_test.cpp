// The engine's EC key method through OpenSSL's EC_KEY API: keys, signatures and shared
// secrets checked against OpenSSL's own EC code on the same keys, and RFC 5903's ECDH values.
#include "engine/binder.h"
#include "engine/orvane_errors.h"
#include "engine/tests/bound_engine.h"
#include "engine/tests/stderr_capture.h"
#include "support/vectors.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct KeyFree {
    void operator()(EC_KEY* k) const { EC_KEY_free(k); }
};
using KeyPtr = std::unique_ptr<EC_KEY, KeyFree>;

using StderrText = enginetest::StderrCapture;
using enginetest::engine;

// An empty key on the curve, under the engine's method or OpenSSL's own (eng null).
KeyPtr newKey(int nid, ENGINE* eng)
{
    EC_KEY* k = EC_KEY_new_method(eng);
    if (eng == nullptr)
        EC_KEY_set_method(k, EC_KEY_OpenSSL());
    EC_GROUP* g = EC_GROUP_new_by_curve_name(nid);
    EC_KEY_set_group(k, g);
    EC_GROUP_free(g);
    return KeyPtr(k);
}

KeyPtr copyKey(const EC_KEY* src, ENGINE* eng)
{
    KeyPtr k = newKey(EC_GROUP_get_curve_name(EC_KEY_get0_group(src)), eng);
    if (const BIGNUM* d = EC_KEY_get0_private_key(src))
        EC_KEY_set_private_key(k.get(), d);
    EC_KEY_set_public_key(k.get(), EC_KEY_get0_public_key(src));
    EC_KEY_set_flags(k.get(), EC_KEY_get_flags(src));
    return k;
}

Bytes randomBytes(size_t n)
{
    Bytes b(n);
    RAND_bytes(b.data(), int(n));
    return b;
}

Bytes unhex(const char* s)
{
    Bytes out;
    for (size_t i = 0; s[i] && s[i + 1]; i += 2)
        out.push_back(uint8_t(std::stoi(std::string(s + i, 2), nullptr, 16)));
    return out;
}

BIGNUM* bn(const char* hex)
{
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex);
    return b;
}

Bytes derive(const EC_KEY* own, const EC_POINT* peer)
{
    const int field = EC_GROUP_get_degree(EC_KEY_get0_group(own));
    Bytes out(size_t((field + 7) / 8) + 8, 0xEE);
    const int n = ECDH_compute_key(out.data(), out.size(), peer, const_cast<EC_KEY*>(own), nullptr);
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

struct Curve {
    int nid;
    const char* name;
};
const Curve kCurves[] = {
    {NID_X9_62_prime192v1, "P-192"}, {NID_secp224r1, "P-224"}, {NID_X9_62_prime256v1, "P-256"},
    {NID_secp384r1, "P-384"},       {NID_secp521r1, "P-521"},  {NID_sect163r2, "B-163"},
    {NID_sect233r1, "B-233"},       {NID_sect283r1, "B-283"},  {NID_sect409r1, "B-409"},
    {NID_sect571r1, "B-571"},
    // Brainpool: t1 and r1 keys on their own curves (library families 0x15 and 0x26).
    {NID_brainpoolP256t1, "brainpoolP256t1"}, {NID_brainpoolP384r1, "brainpoolP384r1"},
    {NID_brainpoolP160r1, "brainpoolP160r1"}, {NID_brainpoolP512t1, "brainpoolP512t1"},
};

class EngineEc : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(engine(), nullptr);
        ERR_clear_error();
    }
};

} // namespace

// On the NIST curves and some Brainpool ones: a key made by the engine is a valid key; signatures made by the
// engine verify with OpenSSL's own code and the reverse, for digests shorter than, equal to and
// longer than the order, which are cut to the order's leftmost bits.
TEST_F(EngineEc, SignaturesCrossVerifyWithOpenSsl)
{
    for (const Curve& c : kCurves) {
        SCOPED_TRACE(c.name);
        KeyPtr eng = newKey(c.nid, engine());
        ASSERT_EQ(EC_KEY_generate_key(eng.get()), 1);
        KeyPtr ossl = copyKey(eng.get(), nullptr);
        EXPECT_EQ(EC_KEY_check_key(ossl.get()), 1);
        for (size_t dlen : {20u, 32u, 48u, 64u}) {
            SCOPED_TRACE(dlen);
            const Bytes digest = randomBytes(dlen);
            Bytes sig(size_t(ECDSA_size(eng.get())));
            unsigned int len = 0;
            ASSERT_EQ(ECDSA_sign(0, digest.data(), int(dlen), sig.data(), &len, eng.get()), 1);
            EXPECT_EQ(ECDSA_verify(0, digest.data(), int(dlen), sig.data(), int(len), ossl.get()), 1);
            EXPECT_EQ(ECDSA_verify(0, digest.data(), int(dlen), sig.data(), int(len), eng.get()), 1);

            ECDSA_SIG* s = ECDSA_do_sign(digest.data(), int(dlen), ossl.get());
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(ECDSA_do_verify(digest.data(), int(dlen), s, eng.get()), 1);
            ECDSA_SIG_free(s);

            ECDSA_SIG* t = ECDSA_do_sign(digest.data(), int(dlen), eng.get());
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(ECDSA_do_verify(digest.data(), int(dlen), t, ossl.get()), 1);
            ECDSA_SIG_free(t);
        }
    }
}

TEST_F(EngineEc, ChangedDigestOrSignatureIsInvalid)
{
    KeyPtr eng = newKey(NID_X9_62_prime256v1, engine());
    ASSERT_EQ(EC_KEY_generate_key(eng.get()), 1);
    Bytes digest = randomBytes(32);
    Bytes sig(size_t(ECDSA_size(eng.get())));
    unsigned int len = 0;
    ASSERT_EQ(ECDSA_sign(0, digest.data(), 32, sig.data(), &len, eng.get()), 1);
    sig.resize(len);
    digest[7] ^= 0x40;
    {
        StderrText log;
        EXPECT_EQ(ECDSA_verify(0, digest.data(), 32, sig.data(), int(len), eng.get()), 0);
        EXPECT_NE(log.finish().find("ECDSA verify failed ret-> -15"), std::string::npos);
    }
    digest[7] ^= 0x40;
    // Encodings other than DER of the same (r, s), and trailing bytes, are not signatures.
    Bytes trailing = sig;
    trailing.push_back(0);
    Bytes longForm = {0x30, 0x81, uint8_t(sig[1])};
    longForm.insert(longForm.end(), sig.begin() + 2, sig.end());
    for (const Bytes& bad : {trailing, longForm, Bytes {0x30, 0x00}, Bytes {}}) {
        StderrText log;
        EXPECT_EQ(ECDSA_verify(0, digest.data(), 32, bad.data(), int(bad.size()), eng.get()), 0);
        log.finish();
    }
    EXPECT_EQ(ECDSA_verify(0, digest.data(), 32, sig.data(), int(len), eng.get()), 1);
}

// RFC 5903 section 8: the initiator's key against the responder's public value gives girx.
TEST_F(EngineEc, EcdhMatchesRfc5903)
{
    struct Vector {
        int nid;
        const char *i, *grx, *gry, *girx;
    } vectors[] = {
        {NID_X9_62_prime256v1, "C88F01F510D9AC3F70A292DAA2316DE544E9AAB8AFE84049C62A9C57862D1433",
         "D12DFB5289C8D4F81208B70270398C342296970A0BCCB74C736FC7554494BF63",
         "56FBF3CA366CC23E8157854C13C58D6AAC23F046ADA30F8353E74F33039872AB",
         "D6840F6B42F6EDAFD13116E0E12565202FEF8E9ECE7DCE03812464D04B9442DE"},
        {NID_secp384r1,
         "099F3C7034D4A2C699884D73A375A67F7624EF7C6B3C0F160647B67414DCE655E35B538041E649EE3FAEF896783AB194",
         "E558DBEF53EECDE3D3FCCFC1AEA08A89A987475D12FD950D83CFA41732BC509D0D1AC43A0336DEF96FDA41D0774A3571",
         "DCFBEC7AACF3196472169E838430367F66EEBE3C6E70C416DD5F0C68759DD1FFF83FA40142209DFF5EAAD96DB9E6386C",
         "11187331C279962D93D604243FD592CB9D0A926F422E47187521287E7156C5C4D603135569B9E9D09CF5D4A270F59746"},
        {NID_secp521r1,
         "0037ADE9319A89F4DABDB3EF411AACCCA5123C61ACAB57B5393DCE47608172A095AA85A30FE1C2952C6771D937BA9777F5957B2639"
         "BAB072462F68C27A57382D4A52",
         "00D0B3975AC4B799F5BEA16D5E13E9AF971D5E9B984C9F39728B5E5739735A219B97C356436ADC6E95BB0352F6BE64A6C2912D4EF2"
         "D0433CED2B6171640012D9460F",
         "015C68226383956E3BD066E797B623C27CE0EAC2F551A10C2C724D9852077B87220B6536C5C408A1D2AEBB8E86D678AE49CB57091F"
         "4732296579AB44FCD17F0FC56A",
         "01144C7D79AE6956BC8EDB8E7C787C4521CB086FA64407F97894E5E6B2D79B04D1427E73CA4BAA240A34786859810C06B3C715A3A8"
         "CC3151F2BEE417996D19F3DDEA"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(OBJ_nid2sn(v.nid));
        KeyPtr own = newKey(v.nid, engine());
        BIGNUM* i = bn(v.i);
        ASSERT_EQ(EC_KEY_set_private_key(own.get(), i), 1);
        const EC_GROUP* g = EC_KEY_get0_group(own.get());
        EC_POINT* pub = EC_POINT_new(g);
        EC_POINT_mul(g, pub, i, nullptr, nullptr, nullptr);
        EC_KEY_set_public_key(own.get(), pub);
        BIGNUM *x = bn(v.grx), *y = bn(v.gry);
        EC_POINT* peer = EC_POINT_new(g);
        ASSERT_EQ(EC_POINT_set_affine_coordinates(g, peer, x, y, nullptr), 1);
        EXPECT_EQ(derive(own.get(), peer), unhex(v.girx));
        EC_POINT_free(peer);
        EC_POINT_free(pub);
        BN_free(x);
        BN_free(y);
        BN_free(i);
    }
}

// On prime, binary and Brainpool curves the engine's shared secret is OpenSSL's, with and
// without the key's cofactor flag (the binary curves have cofactor 2).
TEST_F(EngineEc, EcdhAgreesWithOpenSsl)
{
    for (const Curve& c : kCurves) {
        for (bool cofactor : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (cofactor ? " cofactor" : ""));
            KeyPtr a = newKey(c.nid, nullptr), b = newKey(c.nid, nullptr);
            ASSERT_EQ(EC_KEY_generate_key(a.get()), 1);
            ASSERT_EQ(EC_KEY_generate_key(b.get()), 1);
            if (cofactor)
                EC_KEY_set_flags(a.get(), EC_FLAG_COFACTOR_ECDH);
            KeyPtr engA = copyKey(a.get(), engine());
            const Bytes expected = derive(a.get(), EC_KEY_get0_public_key(b.get()));
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(derive(engA.get(), EC_KEY_get0_public_key(b.get())), expected);
        }
    }
}

// A shared x-coordinate below 2^248 still comes out as 32 bytes, led by zero bytes.
TEST_F(EngineEc, ShortSharedValueKeepsItsLength)
{
    KeyPtr a = newKey(NID_X9_62_prime256v1, nullptr);
    ASSERT_EQ(EC_KEY_generate_key(a.get()), 1);
    Bytes expected;
    KeyPtr b;
    for (int tries = 0; tries < 5000; ++tries) {
        b = newKey(NID_X9_62_prime256v1, nullptr);
        ASSERT_EQ(EC_KEY_generate_key(b.get()), 1);
        expected = derive(a.get(), EC_KEY_get0_public_key(b.get()));
        if (expected.size() == 32 && expected[0] == 0)
            break;
    }
    ASSERT_EQ(expected[0], 0);
    KeyPtr engA = copyKey(a.get(), engine());
    EXPECT_EQ(derive(engA.get(), EC_KEY_get0_public_key(b.get())), expected);
}

// Curves the library does not serve go to OpenSSL's own method: keys are made, signatures
// and shared secrets agree with OpenSSL's own code on the same keys.
TEST_F(EngineEc, CurvesOutsideTheTableFallBackToOpenSsl)
{
    for (int nid : {NID_secp256k1, NID_sect571k1, NID_sect283k1}) {
        SCOPED_TRACE(OBJ_nid2sn(nid));
        ERR_clear_error();
        KeyPtr eng = newKey(nid, engine());
        ASSERT_EQ(EC_KEY_generate_key(eng.get()), 1);
        EXPECT_EQ(EC_KEY_check_key(eng.get()), 1);
        KeyPtr own = copyKey(eng.get(), nullptr);
        const Bytes dgst = randomBytes(32);
        ECDSA_SIG* sig = ECDSA_do_sign(dgst.data(), 32, eng.get());
        ASSERT_NE(sig, nullptr);
        EXPECT_EQ(ECDSA_do_verify(dgst.data(), 32, sig, own.get()), 1);
        ECDSA_SIG_free(sig);
        sig = ECDSA_do_sign(dgst.data(), 32, own.get());
        EXPECT_EQ(ECDSA_do_verify(dgst.data(), 32, sig, eng.get()), 1);
        ECDSA_SIG_free(sig);
        KeyPtr peer = newKey(nid, nullptr);
        ASSERT_EQ(EC_KEY_generate_key(peer.get()), 1);
        const Bytes z = derive(eng.get(), EC_KEY_get0_public_key(peer.get()));
        EXPECT_FALSE(z.empty());
        EXPECT_EQ(z, derive(peer.get(), EC_KEY_get0_public_key(eng.get())));
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// A failing key operation leaves the engine's reason on OpenSSL's error queue.
TEST_F(EngineEc, FailedSigningLeavesAReasonOnTheQueue)
{
    KeyPtr pub = newKey(NID_X9_62_prime256v1, engine());
    KeyPtr full = newKey(NID_X9_62_prime256v1, nullptr);
    ASSERT_EQ(EC_KEY_generate_key(full.get()), 1);
    ASSERT_EQ(EC_KEY_set_public_key(pub.get(), EC_KEY_get0_public_key(full.get())), 1);
    const Bytes dgst = randomBytes(32);
    ERR_clear_error();
    StderrText log;
    EXPECT_EQ(ECDSA_do_sign(dgst.data(), 32, pub.get()), nullptr);
    log.finish();
    bool engineReason = false;
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error())
        engineReason = engineReason
            || (ERR_GET_LIB(e) == orvane::engineErrorLibrary() && ERR_GET_REASON(e) == orvane::ORVANE_R_KEY_OPERATION_FAILED);
    EXPECT_TRUE(engineReason);
}

// Wycheproof's ECDH cases on sect283k1, a curve the library does not serve: through the
// engine's method every valid case gives the published secret and every case gives what
// OpenSSL's own method gives.
TEST_F(EngineEc, WycheproofEcdhOnAFallbackCurve)
{
    std::string pub, priv, shared;
    int id = 0, valid = 0, checked = 0;
    for (const auto& it : testvec::wycheproofItems("ecdh_sect283k1_test.json")) {
        const std::string name = it.key;
        if (name == "tcId")
            id = std::stoi(it.value);
        else if (name == "public")
            pub = it.value;
        else if (name == "private")
            priv = it.value;
        else if (name == "shared")
            shared = it.value;
        if (name != "result")
            continue;
        SCOPED_TRACE(id);
        const Bytes der = unhex(pub.c_str());
        const unsigned char* p = der.data();
        EVP_PKEY* pk = d2i_PUBKEY(nullptr, &p, long(der.size()));
        const EC_KEY* peer = pk != nullptr ? EVP_PKEY_get0_EC_KEY(pk) : nullptr;
        const EC_GROUP* pg = peer != nullptr ? EC_KEY_get0_group(peer) : nullptr;
        if (peer == nullptr || pg == nullptr || EC_GROUP_get_curve_name(pg) != NID_sect283k1) {
            EXPECT_NE(it.value, "valid");
            EVP_PKEY_free(pk);
            ERR_clear_error();
            continue;
        }
        KeyPtr eng = newKey(NID_sect283k1, engine()), own = newKey(NID_sect283k1, nullptr);
        BIGNUM* d = bn(priv.c_str());
        EC_KEY_set_private_key(eng.get(), d);
        EC_KEY_set_private_key(own.get(), d);
        BN_free(d);
        const Bytes z = derive(eng.get(), EC_KEY_get0_public_key(peer));
        EXPECT_EQ(z, derive(own.get(), EC_KEY_get0_public_key(peer)));
        if (it.value == "valid") {
            EXPECT_EQ(z, unhex(shared.c_str()));
            ++valid;
        }
        ++checked;
        EVP_PKEY_free(pk);
        ERR_clear_error();
    }
    EXPECT_GE(valid, 10);
    EXPECT_GE(checked, 40);
}

// A peer point off the curve is refused, not multiplied.
TEST_F(EngineEc, PeerPointOffTheCurveIsRefused)
{
    KeyPtr a = newKey(NID_X9_62_prime256v1, engine());
    ASSERT_EQ(EC_KEY_generate_key(a.get()), 1);
    const EC_GROUP* g = EC_KEY_get0_group(a.get());
    // OpenSSL keeps coordinates it is given in projective form without a curve check.
    EC_POINT* bad = EC_POINT_new(g);
    BIGNUM *x = BN_new(), *y = BN_new(), *z = BN_new();
    BN_set_word(x, 3);
    BN_set_word(y, 5);
    BN_one(z);
    ASSERT_EQ(EC_POINT_set_Jprojective_coordinates_GFp(g, bad, x, y, z, nullptr), 1);
    ASSERT_EQ(EC_POINT_is_on_curve(g, bad, nullptr), 0);
    StderrText log;
    EXPECT_TRUE(derive(a.get(), bad).empty());
    log.finish();
    EC_POINT_free(bad);
    BN_free(x);
    BN_free(y);
    BN_free(z);
}
