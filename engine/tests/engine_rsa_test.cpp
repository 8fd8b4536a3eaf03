// The engine's RSA method driven through OpenSSL's RSA API, checked against OpenSSL's own
// RSA implementation on the same keys.
#include "engine/binder.h"
#include "engine/tests/bound_engine.h"
#include "engine/tests/stderr_capture.h"
#include "engine/orvane_rsa_key_converter.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct RsaFree {
    void operator()(RSA* r) const { RSA_free(r); }
};
using RsaPtr = std::unique_ptr<RSA, RsaFree>;

// One bound engine per test process; OpenSSL's keys outlive any test.
using StderrText = enginetest::StderrCapture;
using enginetest::engine;

// OpenSSL's own key of `bits` bits with e = 65537, made once per size.
const RSA* referenceKey(int bits)
{
    static RSA* keys[2] = {};
    RSA*& k = keys[bits == 2048 ? 0 : 1];
    if (k == nullptr) {
        k = RSA_new_method(nullptr);
        RSA_set_method(k, RSA_PKCS1_OpenSSL());
        BIGNUM* e = BN_new();
        BN_set_word(e, RSA_F4);
        EXPECT_EQ(RSA_generate_key_ex(k, bits, e, nullptr), 1);
        BN_free(e);
    }
    return k;
}

// A copy of `src` under the given method: the engine's (`eng`) or OpenSSL's own (null).
RsaPtr copyKey(const RSA* src, ENGINE* eng, bool withCrt = true)
{
    RSA* r = RSA_new_method(eng);
    if (eng == nullptr)
        RSA_set_method(r, RSA_PKCS1_OpenSSL());
    const BIGNUM *n, *e, *d, *p, *q, *dp, *dq, *qi;
    RSA_get0_key(src, &n, &e, &d);
    RSA_get0_factors(src, &p, &q);
    RSA_get0_crt_params(src, &dp, &dq, &qi);
    RSA_set0_key(r, BN_dup(n), BN_dup(e), d ? BN_dup(d) : nullptr);
    if (withCrt && p != nullptr) {
        RSA_set0_factors(r, BN_dup(p), BN_dup(q));
        RSA_set0_crt_params(r, BN_dup(dp), BN_dup(dq), BN_dup(qi));
    }
    return RsaPtr(r);
}

Bytes randomBytes(size_t n)
{
    Bytes b(n);
    EXPECT_EQ(RAND_bytes(b.data(), int(n)), 1);
    return b;
}

class EngineRsa : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(engine(), nullptr);
        ERR_clear_error();
    }
};

} // namespace

TEST_F(EngineRsa, MethodIsInstalled)
{
    const RSA_METHOD* m = ENGINE_get_RSA(engine());
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(RSA_meth_get0_name(m), "Orvane lib RSA");
    EXPECT_EQ(RSA_meth_get_flags(m), 0);
    EXPECT_EQ(RSA_meth_get_sign(m), nullptr);
    EXPECT_EQ(RSA_meth_get_verify(m), nullptr);
    EXPECT_EQ(RSA_meth_get_mod_exp(m), nullptr);
    EXPECT_NE(RSA_meth_get_keygen(m), nullptr);
}

// Encryption both ways between the engine and OpenSSL, for both encryption paddings, with
// the whole key and with (n, e, d) alone.
TEST_F(EngineRsa, EncryptionRoundTripsAgainstOpenSsl)
{
    const RSA* ref = referenceKey(2048);
    RsaPtr ossl = copyKey(ref, nullptr);
    struct Case { int padding; size_t msg; bool crt; } cases[] = {
        {RSA_PKCS1_PADDING, 245, true}, {RSA_PKCS1_PADDING, 1, false}, {RSA_PKCS1_OAEP_PADDING, 214, true},
        {RSA_PKCS1_OAEP_PADDING, 0, false}, {RSA_NO_PADDING, 256, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "padding " << c.padding << " length " << c.msg << " crt " << c.crt);
        RsaPtr eng = copyKey(ref, engine(), c.crt);
        Bytes msg = randomBytes(c.msg);
        if (c.padding == RSA_NO_PADDING)
            msg[0] = 0; // below n
        Bytes ct(256), pt(256);
        ASSERT_EQ(RSA_public_encrypt(int(msg.size()), msg.data(), ct.data(), eng.get(), c.padding), 256);
        ASSERT_EQ(RSA_private_decrypt(256, ct.data(), pt.data(), ossl.get(), c.padding), int(msg.size()));
        EXPECT_EQ(Bytes(pt.begin(), pt.begin() + long(msg.size())), msg);
        ASSERT_EQ(RSA_public_encrypt(int(msg.size()), msg.data(), ct.data(), ossl.get(), c.padding), 256);
        std::fill(pt.begin(), pt.end(), 0);
        ASSERT_EQ(RSA_private_decrypt(256, ct.data(), pt.data(), eng.get(), c.padding), int(msg.size()));
        EXPECT_EQ(Bytes(pt.begin(), pt.begin() + long(msg.size())), msg);
    }
}

// Signatures: the engine's are OpenSSL's byte for byte (deterministic paddings), and each
// side verifies the other's.
TEST_F(EngineRsa, SignaturesMatchOpenSslBothWays)
{
    const RSA* ref = referenceKey(2048);
    RsaPtr ossl = copyKey(ref, nullptr);
    for (bool crt : {true, false}) {
        RsaPtr eng = copyKey(ref, engine(), crt);
        for (int i = 0; i < 4; ++i) {
            const Bytes digest = randomBytes(32);
            Bytes a(256), b(256);
            unsigned int la = 0, lb = 0;
            ASSERT_EQ(RSA_sign(NID_sha256, digest.data(), 32, a.data(), &la, eng.get()), 1);
            ASSERT_EQ(RSA_sign(NID_sha256, digest.data(), 32, b.data(), &lb, ossl.get()), 1);
            EXPECT_EQ(a, b);
            EXPECT_EQ(RSA_verify(NID_sha256, digest.data(), 32, a.data(), la, ossl.get()), 1);
            EXPECT_EQ(RSA_verify(NID_sha256, digest.data(), 32, b.data(), lb, eng.get()), 1);
            b[100] ^= 1;
            EXPECT_NE(RSA_verify(NID_sha256, digest.data(), 32, b.data(), lb, eng.get()), 1);

            // X9.31: the signature is min(s, n - s) on both sides.
            Bytes x(32);
            std::memcpy(x.data(), digest.data(), 32);
            x.push_back(0x34); // SHA-256 hash identifier of X9.31
            Bytes sa(256), sb(256), out(256);
            ASSERT_EQ(RSA_private_encrypt(33, x.data(), sa.data(), eng.get(), RSA_X931_PADDING), 256);
            ASSERT_EQ(RSA_private_encrypt(33, x.data(), sb.data(), ossl.get(), RSA_X931_PADDING), 256);
            EXPECT_EQ(sa, sb);
            EXPECT_EQ(RSA_public_decrypt(256, sb.data(), out.data(), eng.get(), RSA_X931_PADDING), 33);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + 33), x);
        }
    }
}

TEST_F(EngineRsa, KeyGenerationWithSupportedAndRefusedExponents)
{
    RsaPtr key(RSA_new_method(engine()));
    BIGNUM* e = BN_new();
    BN_set_word(e, RSA_F4);
    ASSERT_EQ(RSA_generate_key_ex(key.get(), 2048, e, nullptr), 1);
    EXPECT_EQ(RSA_bits(key.get()), 2048);
    EXPECT_EQ(BN_cmp(RSA_get0_e(key.get()), e), 0);
    EXPECT_EQ(RSA_check_key(key.get()), 1) << "n = pq, d, dP, dQ and qInv hold their relations";
    // The generated key works under OpenSSL's own implementation.
    RsaPtr ossl = copyKey(key.get(), nullptr);
    const Bytes msg = randomBytes(40);
    Bytes ct(256), pt(256);
    ASSERT_EQ(RSA_public_encrypt(40, msg.data(), ct.data(), key.get(), RSA_PKCS1_OAEP_PADDING), 256);
    ASSERT_EQ(RSA_private_decrypt(256, ct.data(), pt.data(), ossl.get(), RSA_PKCS1_OAEP_PADDING), 40);
    EXPECT_EQ(Bytes(pt.begin(), pt.begin() + 40), msg);

    for (unsigned long bad : {7UL, 1UL, 65539UL, 0x100000001UL}) {
        RsaPtr other(RSA_new_method(engine()));
        BN_set_word(e, bad);
        StderrText log;
        EXPECT_EQ(RSA_generate_key_ex(other.get(), 1024, e, nullptr), 0) << bad;
        const std::string text = log.finish();
        EXPECT_NE(text.find("unsupported exponent"), std::string::npos) << text;
        EXPECT_NE(text.find("keygen failed ret->"), std::string::npos) << text;
        EXPECT_EQ(RSA_get0_n(other.get()), nullptr);
    }
    BN_free(e);
}

TEST_F(EngineRsa, OversizedInputsAndUnservedPaddingsAreRefused)
{
    RsaPtr eng = copyKey(referenceKey(2048), engine());
    const Bytes big = randomBytes(257);
    Bytes out(300);
    struct Case {
        int (*op)(int, const unsigned char*, unsigned char*, RSA*, int);
        const char* expected;
        bool tooLargeLine;
    } cases[] = {
        {RSA_public_encrypt, "pub_enc finished failure ret-> 0", true},
        {RSA_public_decrypt, "pub_dec failed ret->0", false},
        {RSA_private_encrypt, "priv_enc failed ret -> 0", true},
        {RSA_private_decrypt, "priv_dec failed ret-> 0", true},
    };
    for (const Case& c : cases) {
        StderrText log;
        EXPECT_EQ(c.op(257, big.data(), out.data(), eng.get(), RSA_PKCS1_PADDING), 0) << c.expected;
        const std::string text = log.finish();
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        EXPECT_EQ(text.find("Input too large for RSA key") != std::string::npos, c.tooLargeLine) << text;
    }

    // Paddings outside each operation's table.
    struct Pad {
        int (*op)(int, const unsigned char*, unsigned char*, RSA*, int);
        int padding;
        const char* func;
    } pads[] = {
        {RSA_private_encrypt, RSA_PKCS1_OAEP_PADDING, "orvane_rsa_priv_enc"},
        {RSA_public_encrypt, RSA_X931_PADDING, "orvane_rsa_pub_enc"},
        {RSA_public_decrypt, RSA_PKCS1_OAEP_PADDING, "orvane_rsa_pub_dec"},
        {RSA_private_decrypt, RSA_X931_PADDING, "orvane_rsa_priv_dec"},
    };
    const Bytes small = randomBytes(20);
    Bytes block(256, 0x01);
    for (const Pad& p : pads) {
        ERR_clear_error();
        const bool decrypt = p.op == RSA_public_decrypt || p.op == RSA_private_decrypt;
        EXPECT_EQ(p.op(decrypt ? 256 : 20, decrypt ? block.data() : small.data(), out.data(), eng.get(), p.padding), 0)
            << p.func;
        const char *file = nullptr, *func = nullptr;
        int line = 0;
        const unsigned long err = ERR_get_error_all(&file, &line, &func, nullptr, nullptr);
        EXPECT_EQ(ERR_GET_LIB(err), ERR_LIB_RSA) << p.func;
        EXPECT_EQ(ERR_GET_REASON(err), RSA_R_UNKNOWN_PADDING_TYPE) << p.func;
        EXPECT_STREQ(file, "orvane_rsa_engine");
        EXPECT_STREQ(func, p.func);
    }
}

// Blocks that fail the encryption padding in different ways give one result, one error and
// no log line, so nothing tells the causes apart.
TEST_F(EngineRsa, DecryptionPaddingFailuresLookAlike)
{
    const RSA* ref = referenceKey(2048);
    RsaPtr eng = copyKey(ref, engine());
    RsaPtr ossl = copyKey(ref, nullptr);
    auto rawEncrypt = [&](Bytes block) {
        Bytes ct(256);
        EXPECT_EQ(RSA_public_encrypt(256, block.data(), ct.data(), ossl.get(), RSA_NO_PADDING), 256);
        return ct;
    };
    Bytes noSeparator(256, 0x5A), wrongType(256, 0x5A), leadingByte(256, 0x5A), shortPad(256, 0x5A);
    noSeparator[0] = 0x00, noSeparator[1] = 0x02;
    wrongType[0] = 0x00, wrongType[1] = 0x01, wrongType[100] = 0x00;
    leadingByte[0] = 0x01, leadingByte[1] = 0x02, leadingByte[100] = 0x00;
    shortPad[0] = 0x00, shortPad[1] = 0x02, shortPad[5] = 0x00;
    for (int padding : {RSA_PKCS1_PADDING, RSA_PKCS1_OAEP_PADDING}) {
        std::vector<std::vector<std::pair<int, int>>> errors;
        for (const Bytes& block : {noSeparator, wrongType, leadingByte, shortPad}) {
            const Bytes ct = rawEncrypt(block);
            Bytes out(256);
            ERR_clear_error();
            StderrText log;
            EXPECT_EQ(RSA_private_decrypt(256, ct.data(), out.data(), eng.get(), padding), -1);
            EXPECT_EQ(log.finish(), "");
            std::vector<std::pair<int, int>> seen;
            while (unsigned long err = ERR_get_error())
                seen.emplace_back(ERR_GET_LIB(err), ERR_GET_REASON(err));
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back(), std::make_pair(int(ERR_LIB_RSA), int(RSA_R_PADDING_CHECK_FAILED)));
            errors.push_back(seen);
        }
        for (const auto& e : errors)
            EXPECT_EQ(e, errors.front()) << "padding " << padding;
    }
}

// Public decryption that fails its padding says so in the log and in OpenSSL's error queue.
TEST_F(EngineRsa, SignaturePaddingFailureIsReported)
{
    RsaPtr eng = copyKey(referenceKey(2048), engine());
    Bytes sig = randomBytes(256), out(256);
    sig[0] = 0x10;
    StderrText log;
    EXPECT_LT(RSA_public_decrypt(256, sig.data(), out.data(), eng.get(), RSA_PKCS1_PADDING), 0);
    EXPECT_NE(log.finish().find("Padding check failed"), std::string::npos);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), RSA_R_PADDING_CHECK_FAILED);
}

// The key blobs: n then e (or d), little-endian halves of the longer length; a size query
// without a buffer, and a short buffer left untouched with a log line.
TEST_F(EngineRsa, KeyBlobConversions)
{
    const RSA* ref = referenceKey(2048);
    uint32_t len = 0;
    ASSERT_EQ(orvane::load_openssl_rsa_public_key(ref, nullptr, &len), 1);
    EXPECT_EQ(len, 512u);
    Bytes blob(len, 0xEE);
    ASSERT_EQ(orvane::load_openssl_rsa_public_key(ref, blob.data(), &len), 1);
    Bytes n(256), e(256);
    BN_bn2lebinpad(RSA_get0_n(ref), n.data(), 256);
    BN_bn2lebinpad(RSA_get0_e(ref), e.data(), 256);
    EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 256), n);
    EXPECT_EQ(Bytes(blob.begin() + 256, blob.end()), e);

    len = 511;
    Bytes shortBuf(511, 0xEE);
    StderrText log;
    EXPECT_EQ(orvane::load_openssl_rsa_private_key(ref, shortBuf.data(), &len), 0);
    EXPECT_NE(log.finish().find("Your key_size is too small"), std::string::npos);
    EXPECT_EQ(len, 512u);
    EXPECT_EQ(shortBuf, Bytes(511, 0xEE));
}

// A modulus between the library's sizes (1000 bits, served by its 1024-bit objects): blocks
// keep the key's own length both ways.
TEST_F(EngineRsa, ModulusBetweenTheLibrarySizes)
{
    const RSA* ref = referenceKey(1000);
    ASSERT_EQ(RSA_size(ref), 125);
    RsaPtr ossl = copyKey(ref, nullptr);
    for (bool crt : {true, false}) {
        RsaPtr eng = copyKey(ref, engine(), crt);
        const Bytes digest = randomBytes(32);
        Bytes a(125), b(125);
        unsigned int la = 0, lb = 0;
        ASSERT_EQ(RSA_sign(NID_sha256, digest.data(), 32, a.data(), &la, eng.get()), 1);
        ASSERT_EQ(RSA_sign(NID_sha256, digest.data(), 32, b.data(), &lb, ossl.get()), 1);
        EXPECT_EQ(la, 125u);
        EXPECT_EQ(a, b);
        EXPECT_EQ(RSA_verify(NID_sha256, digest.data(), 32, b.data(), lb, eng.get()), 1);
        const Bytes msg = randomBytes(50);
        Bytes ct(125), pt(125);
        ASSERT_EQ(RSA_public_encrypt(50, msg.data(), ct.data(), eng.get(), RSA_PKCS1_OAEP_PADDING), 125);
        ASSERT_EQ(RSA_private_decrypt(125, ct.data(), pt.data(), ossl.get(), RSA_PKCS1_OAEP_PADDING), 50);
        EXPECT_EQ(Bytes(pt.begin(), pt.begin() + 50), msg);
        ASSERT_EQ(RSA_public_encrypt(50, msg.data(), ct.data(), ossl.get(), RSA_PKCS1_PADDING), 125);
        std::fill(pt.begin(), pt.end(), 0);
        ASSERT_EQ(RSA_private_decrypt(125, ct.data(), pt.data(), eng.get(), RSA_PKCS1_PADDING), 50);
        EXPECT_EQ(Bytes(pt.begin(), pt.begin() + 50), msg);
    }
}
