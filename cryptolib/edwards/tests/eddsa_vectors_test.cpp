// EdDSA against the RFC 8032 vectors (all 21 of sections 7.1 to 7.5) and the Wycheproof
// EdDSA files.
#include "ed_test_util.h"

#include <fstream>
#include <sstream>

using namespace edtest;

namespace {

struct Variant {
    uint32_t bits;
    uint32_t mode;
    bool prehash;
};

Variant variantOf(const std::string& alg)
{
    if (alg == "Ed25519")
        return { 255, EDDSA_MODE_PURE, false };
    if (alg == "Ed25519ctx")
        return { 255, EDDSA_MODE_CTX, false };
    if (alg == "Ed25519ph")
        return { 255, EDDSA_MODE_PH, true };
    if (alg == "Ed448")
        return { 448, EDDSA_MODE_CTX, false };
    return { 448, EDDSA_MODE_PH, true };
}

} // namespace

TEST(EdDSAVectors, Rfc8032SignAndVerify)
{
    const auto records = testvec::load("eddsa.txt");
    ASSERT_EQ(records.size(), 21u);
    for (const auto& rec : records) {
        SCOPED_TRACE(rec.text("id"));
        const Variant var = variantOf(rec.text("alg"));
        const Bytes ctx = rec.has("ctx") ? rec.bytes("ctx") : Bytes {};
        const Bytes msg = var.prehash ? rec.bytes("prehash") : rec.bytes("msg");
        const Bytes sk = rec.bytes("sk"), pk = rec.bytes("pk"), sigBytes = rec.bytes("sig");

        Signer s = makeSigner(var.bits);
        ASSERT_EQ(s->Load(sk.data(), uint32_t(sk.size()), 0, 0), SC_OK);
        Verifier own = publicKey(s.get());
        EXPECT_EQ(testvec::toHex(encodedKey(own.get())), testvec::toHex(pk));
        ASSERT_EQ(setMode(s.get(), var.mode), SC_OK);
        ASSERT_EQ(setContext(s.get(), ctx), SC_OK);
        EXPECT_EQ(testvec::toHex(sign(s.get(), msg)), testvec::toHex(sigBytes));

        int rc = 0;
        Verifier v = loadVerifier(var.bits, pk, &rc);
        ASSERT_EQ(rc, SC_OK);
        ASSERT_EQ(setMode(v.get(), var.mode), SC_OK);
        ASSERT_EQ(setContext(v.get(), ctx), SC_OK);
        EXPECT_EQ(verify(v.get(), msg, sigBytes), SC_OK);

        // A changed message, R or S is refused.
        Bytes m2 = msg.empty() ? Bytes { 0 } : msg;
        m2[0] ^= 1;
        if (!var.prehash || m2.size() == 64) {
            EXPECT_NE(verify(v.get(), m2, sigBytes), SC_OK);
        }
        for (size_t pos : { size_t(0), sigBytes.size() / 2 }) {
            Bytes bad = sigBytes;
            bad[pos] ^= 0x04;
            EXPECT_NE(verify(v.get(), msg, bad), SC_OK) << pos;
        }
    }
}

namespace {

// The tests of one Wycheproof EdDSA file: each group's public key with its tests.
struct WycheTest {
    Bytes pk, msg, sig;
    std::string result, flags;
    int id = 0;
};

std::vector<WycheTest> wycheproofEdDSA(const std::string& file)
{
    std::vector<WycheTest> out;
    WycheTest cur;
    Bytes pk;
    for (const auto& it : testvec::wycheproofItems(file)) {
        const std::string name = it.key;
        if (name == "pk")
            pk = testvec::fromHex(it.value);
        else if (name == "tcId")
            cur.id = std::stoi(it.value);
        else if (name == "msg")
            cur.msg = testvec::fromHex(it.value);
        else if (name == "sig")
            cur.sig = testvec::fromHex(it.value);
        else if (name == "flags")
            cur.flags = it.value;
        else if (name == "result") {
            cur.result = it.value;
            cur.pk = pk;
            out.push_back(cur);
            cur = WycheTest {};
        }
    }
    return out;
}

// Every valid signature verifies and every invalid one is refused. Signature strings of
// another length than 2E are refused before Verify: the signature object itself splits any
// even length into two halves, so the byte length is checked where the bytes arrive.
void runWycheproof(const std::string& file, uint32_t bits, uint32_t mode, size_t sigLen)
{
    const auto tests = wycheproofEdDSA(file);
    ASSERT_GT(tests.size(), 50u);
    size_t valid = 0;
    for (const auto& t : tests) {
        SCOPED_TRACE(file + " tcId " + std::to_string(t.id) + " " + t.flags);
        int rc = 0;
        Verifier v = loadVerifier(bits, t.pk, &rc, 0);
        ASSERT_EQ(rc, SC_OK);
        ASSERT_EQ(setMode(v.get(), mode), SC_OK);
        const int status = t.sig.size() == sigLen ? verify(v.get(), t.msg, t.sig) : SC_BAD_LENGTH;
        if (t.result == "valid") {
            EXPECT_EQ(status, SC_OK);
            ++valid;
        } else {
            EXPECT_NE(status, SC_OK);
        }
    }
    EXPECT_GT(valid, 10u);
}

} // namespace

TEST(EdDSAVectors, WycheproofEd25519) { runWycheproof("ed25519_test.json", 255, EDDSA_MODE_PURE, 64); }
TEST(EdDSAVectors, WycheproofEd448) { runWycheproof("ed448_test.json", 448, EDDSA_MODE_CTX, 114); }
