// Every control the engine refuses leaves the engine's reason on OpenSSL's error queue, and
// leaves the context as it was; an operation that then fails says so too.
#include "engine/binder.h"
#include "engine/orvane_dstu_ctrl.h"
#include "engine/orvane_errors.h"
#include "engine/orvane_objects.h"
#include "engine/tests/bound_engine.h"
#include "engine/tests/error_queue.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orvane;
using enginetest::engine;
using enginetest::engineRaised;

struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PctxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;
using Pctx = std::unique_ptr<EVP_PKEY_CTX, PctxFree>;

// A packed S-box of the right size whose rows are no permutations: the library refuses it.
std::vector<uint8_t> badSBox() { return std::vector<uint8_t>(64, 0x11); }

MdCtx gostDigest()
{
    MdCtx ctx(EVP_MD_CTX_new());
    EXPECT_EQ(EVP_DigestInit_ex(ctx.get(), ENGINE_get_digest(engine(), engineNid(EOBJ_dstu34311)), engine()), 1);
    return ctx;
}

CipherCtx cipher(EngineObjectIndex idx)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    const std::vector<uint8_t> key(64, 0x5A), iv(16, 0x33);
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), ENGINE_get_cipher(engine(), engineNid(idx)), engine(), key.data(), iv.data()), 1);
    return ctx;
}

Pctx dstuKeygen()
{
    Pctx ctx(EVP_PKEY_CTX_new_id(engineNid(EOBJ_dstu4145le), engine()));
    EXPECT_NE(ctx, nullptr);
    EXPECT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
    return ctx;
}

int pkeyCtrl(EVP_PKEY_CTX* ctx, int cmd, int p1, void* p2) { return EVP_PKEY_CTX_ctrl(ctx, -1, -1, cmd, p1, p2); }

TEST(EngineRefusedControls, EachLeavesTheEngineReasonOnTheQueue)
{
    std::vector<uint8_t> sbox63(63, 0x12), bad = badSBox();
    // An S-box of the right size that the library refuses is an invalid parameter; anything
    // else the control cannot take is a refused control.
    constexpr int kRefused = ORVANE_R_CONTROL_REFUSED, kInvalid = DSTU_R_INVALID_ASN1_PARAMETERS;
    struct Case {
        const char* what;
        int reason;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"GOST 34.311-95 S-box of 63 bytes", kRefused,
            [&] { return EVP_MD_CTX_ctrl(gostDigest().get(), DSTU_CTRL_SET_SBOX, 63, sbox63.data()); }},
        {"GOST 34.311-95 null S-box", kRefused, [&] { return EVP_MD_CTX_ctrl(gostDigest().get(), DSTU_CTRL_SET_SBOX, 64, nullptr); }},
        {"GOST 34.311-95 S-box the library refuses", kInvalid,
            [&] { return EVP_MD_CTX_ctrl(gostDigest().get(), DSTU_CTRL_SET_SBOX, 64, bad.data()); }},
        {"GOST 34.311-95 unknown control", kRefused, [&] { return EVP_MD_CTX_ctrl(gostDigest().get(), DSTU_CTRL_SET_CURVE, 0, nullptr); }},
        {"GOST 28147-89 S-box of 63 bytes", kRefused,
            [&] { return EVP_CIPHER_CTX_ctrl(cipher(EOBJ_Gost28147cfb).get(), DSTU_CTRL_SET_SBOX, 63, sbox63.data()); }},
        {"GOST 28147-89 null S-box", kRefused,
            [&] { return EVP_CIPHER_CTX_ctrl(cipher(EOBJ_Gost28147ecb).get(), DSTU_CTRL_SET_SBOX, 64, nullptr); }},
        {"GOST 28147-89 S-box the library refuses", kInvalid,
            [&] { return EVP_CIPHER_CTX_ctrl(cipher(EOBJ_Gost28147ctr).get(), DSTU_CTRL_SET_SBOX, 64, bad.data()); }},
        {"Kalyna unknown control", kRefused,
            [&] { return EVP_CIPHER_CTX_ctrl(cipher(EOBJ_Dstu7624ctr_128).get(), DSTU_CTRL_SET_SBOX, 64, bad.data()); }},
        {"copy of a cipher context", kRefused,
            [&] {
                CipherCtx from = cipher(EOBJ_Gost28147cfb), to(EVP_CIPHER_CTX_new());
                return EVP_CIPHER_CTX_copy(to.get(), from.get());
            }},
        {"DSTU 4145 S-box of 63 bytes", kRefused, [&] { return pkeyCtrl(dstuKeygen().get(), DSTU_CTRL_SET_SBOX, 63, sbox63.data()); }},
        {"DSTU 4145 S-box the library refuses", kInvalid,
            [&] { return pkeyCtrl(dstuKeygen().get(), DSTU_CTRL_SET_SBOX, 64, bad.data()); }},
        {"DSTU 4145 S-box the library refuses, in hexadecimal", kInvalid,
            [&] { return EVP_PKEY_CTX_ctrl_str(dstuKeygen().get(), "sbox", std::string(128, '1').c_str()); }},
        {"DSTU 4145 null S-box", kRefused, [&] { return pkeyCtrl(dstuKeygen().get(), DSTU_CTRL_SET_SBOX, 64, nullptr); }},
        {"DSTU 4145 null curve", kRefused, [&] { return pkeyCtrl(dstuKeygen().get(), DSTU_CTRL_SET_CURVE, 0, nullptr); }},
        {"DSTU 4145 signature identifier of no key type", kRefused,
            [&] { return pkeyCtrl(dstuKeygen().get(), DSTU_CTRL_SIGNATURE_ID, NID_sha256, nullptr); }},
        {"DSTU 4145 unknown control", kRefused, [&] { return pkeyCtrl(dstuKeygen().get(), 0x10FF, 0, nullptr); }},
        {"DSTU 4145 unknown curve name", kRefused,
            [&] { return EVP_PKEY_CTX_ctrl_str(dstuKeygen().get(), "curve", "uacurve999"); }},
        {"DSTU 4145 S-box not in hexadecimal", kRefused,
            [&] { return EVP_PKEY_CTX_ctrl_str(dstuKeygen().get(), "sbox", std::string(128, 'z').c_str()); }},
        {"DSTU 4145 unknown control name", kRefused, [&] { return EVP_PKEY_CTX_ctrl_str(dstuKeygen().get(), "nosuch", "1"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        EXPECT_LE(c.call(), 0);
        EXPECT_TRUE(engineRaised(c.reason));
    }
}

// A GOST 34.311-95 context whose S-box the library refused has no message: its updates and
// final fail, each with the engine's reason, until a new init.
TEST(EngineRefusedControls, DigestAfterARefusedSBoxFailsWithAReason)
{
    MdCtx ctx = gostDigest();
    std::vector<uint8_t> bad = badSBox();
    const uint8_t msg[3] = {'a', 'b', 'c'};
    ERR_clear_error();
    EXPECT_EQ(EVP_MD_CTX_ctrl(ctx.get(), DSTU_CTRL_SET_SBOX, 64, bad.data()), 0);
    EXPECT_TRUE(engineRaised(DSTU_R_INVALID_ASN1_PARAMETERS));
    EXPECT_EQ(EVP_DigestUpdate(ctx.get(), msg, sizeof msg), 0);
    EXPECT_TRUE(engineRaised(ORVANE_R_DIGEST_FAILED));
    unsigned char out[32];
    EXPECT_EQ(EVP_DigestFinal_ex(ctx.get(), out, nullptr), 0);
    EXPECT_TRUE(engineRaised(ORVANE_R_DIGEST_FAILED));
    // A new init starts a message under the default S-box again.
    ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), nullptr, nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(ctx.get(), msg, sizeof msg), 1);
    EXPECT_EQ(EVP_DigestFinal_ex(ctx.get(), out, nullptr), 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// A refused cipher S-box leaves the context's own: the output is that of the default S-box.
TEST(EngineRefusedControls, RefusedCipherSBoxLeavesTheContextAsItWas)
{
    const std::vector<uint8_t> pt(40, 0x7E);
    auto run = [&](bool tryBad) {
        CipherCtx ctx = cipher(EOBJ_Gost28147cfb);
        std::vector<uint8_t> bad = badSBox(), out(pt.size());
        if (tryBad) {
            EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), DSTU_CTRL_SET_SBOX, 64, bad.data()), 0);
            EXPECT_TRUE(engineRaised(DSTU_R_INVALID_ASN1_PARAMETERS));
        }
        int len = 0;
        EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &len, pt.data(), int(pt.size())), 1);
        return out;
    };
    EXPECT_EQ(run(true), run(false));
}

} // namespace

namespace {

// Cipher parameters of another shape than the cipher's (a file's PBES2 or CMS parameters,
// say) are refused with the engine's reason: an IV of the wrong length, a GOST S-box that is
// no S-box.
TEST(EngineRefusedControls, MalformedCipherParametersLeaveAReason)
{
    auto sequence = [](std::vector<uint8_t> der) {
        ASN1_TYPE* t = ASN1_TYPE_new();
        ASN1_STRING* s = ASN1_STRING_new();
        ASN1_STRING_set(s, der.data(), int(der.size()));
        ASN1_TYPE_set(t, V_ASN1_SEQUENCE, s);
        return std::unique_ptr<ASN1_TYPE, decltype(&ASN1_TYPE_free)>(t, ASN1_TYPE_free);
    };
    std::vector<uint8_t> shortIv = {0x30, 0x0A, 0x04, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> gost = {0x30, 0x4C, 0x04, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x04, 0x40};
    gost.resize(78, 0x11); // rows of one repeated entry
    const struct {
        EngineObjectIndex cipher;
        std::vector<uint8_t> der;
    } cases[] = {{EOBJ_Dstu7624ctr_128, shortIv}, {EOBJ_Dstu7624cbc_128, shortIv}, {EOBJ_Gost28147cfb, gost}};
    for (const auto& c : cases) {
        SCOPED_TRACE(kEngineObjects[c.cipher].shortName);
        CipherCtx ctx = cipher(c.cipher);
        auto params = sequence(c.der);
        ERR_clear_error();
        EXPECT_LE(EVP_CIPHER_asn1_to_param(ctx.get(), params.get()), 0);
        EXPECT_TRUE(engineRaised(DSTU_R_INVALID_ASN1_PARAMETERS));
    }
}

} // namespace

namespace {

// A DSTU 4145 signature asked into a buffer too short for it fails with the length needed and
// the engine's reason.
TEST(EngineRefusedControls, ShortSignatureBufferSaysWhy)
{
    Pctx gen = dstuKeygen();
    ASSERT_EQ(EVP_PKEY_CTX_ctrl_str(gen.get(), "curve", "uacurve163"), 1);
    EVP_PKEY* raw = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen(gen.get(), &raw), 1);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);
    Pctx sign(EVP_PKEY_CTX_new(key.get(), engine()));
    ASSERT_EQ(EVP_PKEY_sign_init(sign.get()), 1);
    const std::vector<uint8_t> hash(32, 0x42);
    size_t need = 0;
    ASSERT_EQ(EVP_PKEY_sign(sign.get(), nullptr, &need, hash.data(), hash.size()), 1);
    std::vector<uint8_t> sig(need);
    size_t len = need - 1;
    ERR_clear_error();
    EXPECT_LE(EVP_PKEY_sign(sign.get(), sig.data(), &len, hash.data(), hash.size()), 0);
    EXPECT_EQ(len, need);
    EXPECT_TRUE(engineRaised(ORVANE_R_KEY_OPERATION_FAILED));
}

} // namespace
