// The public Wycheproof RSA files through the library: PKCS #1 v1.5 signatures (EMSA3 over
// the RSA1 verifier), PSS signatures (the raw public operation, then EMSA4's check, which
// must refuse blocks with their top bits set) and OAEP decryption (the raw private
// operation, then EME2). Every valid case passes and every invalid one is refused.
//
// The library has the primitives and the encodings, not the schemes: the one step of the
// schemes that lies between them, that a signature or ciphertext is exactly k bytes (RFC
// 8017 8.1.2 step 1, 8.2.2 step 1, 7.1.2 step 1), is taken here as a caller does.
#include "common/algid.h"
#include "common/status.h"
#include "encoding/imem.h"
#include "rsa/tests/rsa_test_util.h"
#include "signature/isignature.h"
#include "tests/support/vectors.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using namespace rsatest;

struct Case {
    int id = 0;
    Bytes n, e, d; // big-endian, as in the file
    Bytes msg, sig, ct, label;
    std::string result, flags;
};

// The fields these three files use, in file order: key fields come before their group's tests.
std::vector<Case> loadCases(const std::string& file)
{
    std::vector<Case> out;
    Case cur, key;
    for (const auto& it : testvec::wycheproofItems(file)) {
        const std::string name = it.key;
        const std::string value = it.value;
        if (name == "modulus")
            key.n = testvec::fromHex(value);
        else if (name == "publicExponent")
            key.e = testvec::fromHex(value);
        else if (name == "privateExponent")
            key.d = testvec::fromHex(value);
        else if (name == "tcId")
            cur.id = std::stoi(it.value);
        else if (name == "msg")
            cur.msg = testvec::fromHex(value);
        else if (name == "sig")
            cur.sig = testvec::fromHex(value);
        else if (name == "ct")
            cur.ct = testvec::fromHex(value);
        else if (name == "label")
            cur.label = testvec::fromHex(value);
        else if (name == "flags")
            cur.flags = it.value;
        else if (name == "result") {
            cur.result = value;
            cur.n = key.n;
            cur.e = key.e;
            cur.d = key.d;
            out.push_back(cur);
            cur = Case {};
        }
    }
    return out;
}

// A big-endian number as L little-endian bytes (a leading sign byte of the file dropped).
Bytes le(const Bytes& be, size_t L)
{
    Bytes v(be.begin() + long(std::find_if(be.begin(), be.end(), [](uint8_t b) { return b != 0; }) - be.begin()),
            be.end());
    std::reverse(v.begin(), v.end());
    v.resize(L, 0);
    return v;
}


constexpr unsigned kBits = 2048;
constexpr size_t kL = kBits / 8;
constexpr AlgId memId(uint8_t method) { return makeAlgId(ALGCAT_MEM, 0, ALG_SHA256, method); }

struct MemPtr {
    IMEM* p = nullptr;
    explicit MemPtr(uint8_t method) { EXPECT_EQ(createMEMCtx(memId(method), &p), SC_OK); }
    ~MemPtr()
    {
        if (p)
            p->Release();
    }
    IMEM* operator->() const { return p; }
};

// The public key (n, e) into an encryption key object: its Encrypt is the raw RSAEP.
PubPtr publicKey(const Case& t)
{
    OpenSSLRng rng;
    PrivPtr priv = makeKey(&rng, kBits);
    IEPublicKey* pub = nullptr;
    EXPECT_EQ(priv->CreatePublicKey(&pub), SC_OK);
    Bytes ne = le(t.n, kL);
    const Bytes e = le(t.e, kL);
    ne.insert(ne.end(), e.begin(), e.end());
    EXPECT_EQ(pub->Load(ne.data(), uint32_t(ne.size()), 0, 0), SC_OK);
    return PubPtr(pub);
}

template <class Check>
void runFile(const char* file, Check check)
{
    const auto cases = loadCases(file);
    ASSERT_GT(cases.size(), 30u);
    size_t valid = 0, invalid = 0;
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(file) + " tcId " + std::to_string(t.id) + " " + t.flags);
        const int status = check(t);
        if (t.result == "valid") {
            EXPECT_EQ(status, SC_OK);
            ++valid;
        } else if (t.result == "invalid") {
            EXPECT_NE(status, SC_OK);
            ++invalid;
        }
    }
    EXPECT_GT(valid, 0u);
    EXPECT_GT(invalid, 0u);
}

TEST(RsaWycheproof, Pkcs1SignaturesThroughEmsa3AndTheRsa1Verifier)
{
    runFile("rsa_signature_2048_sha256_test.json", [](const Case& t) {
        if (t.sig.size() != kL)
            return int(SC_BAD_LENGTH);
        OpenSSLRng rng;
        IDSPrivateKey* signer = nullptr;
        EXPECT_EQ(createDigitalSignatureCtx(makeAlgId(ALGCAT_SIGNATURE, ALGFAM_IF, 0, ALG_RSA1), &rng, kBits, 0, 0,
                                            &signer),
                  SC_OK);
        IDSPublicKey* pub = nullptr;
        EXPECT_EQ(signer->CreatePublicKey(&pub), SC_OK);
        Bytes ne = le(t.n, kL);
        const Bytes e = le(t.e, kL);
        ne.insert(ne.end(), e.begin(), e.end());
        int rc = pub->Load(ne.data(), uint32_t(ne.size()), 1, 0);
        if (rc == SC_OK) {
            MemPtr emsa3(ALG_EMSA3);
            Bytes f(kL);
            uint32_t fLen = 0;
            rc = emsa3->Encode(t.msg.empty() ? "" : static_cast<const void*>(t.msg.data()), uint32_t(t.msg.size()),
                               kBits, f.data(), &fLen);
            if (rc == SC_OK) {
                ISignature* sig = nullptr;
                EXPECT_EQ(pub->CreateSignature(&sig), SC_OK);
                const Bytes s = le(t.sig, kL);
                rc = sig->Load(s.data(), uint32_t(s.size()), 0, 0);
                if (rc == SC_OK)
                    rc = pub->Verify(f.data(), fLen, sig);
                sig->Release();
            }
        }
        pub->Release();
        signer->Release();
        return rc;
    });
}

TEST(RsaWycheproof, PssSignaturesThroughTheRawOperationAndEmsa4)
{
    runFile("rsa_pss_2048_sha256_mgf1_32_test.json", [](const Case& t) {
        if (t.sig.size() != kL)
            return int(SC_BAD_LENGTH);
        PubPtr pub = publicKey(t);
        const Bytes s = le(t.sig, kL);
        Bytes block(kL);
        uint32_t len = uint32_t(kL);
        int rc = pub->Encrypt(s.data(), uint32_t(s.size()), block.data(), &len);
        if (rc != SC_OK)
            return rc;
        MemPtr emsa4(ALG_EMSA4);
        return emsa4->Verify(t.msg.empty() ? "" : static_cast<const void*>(t.msg.data()), uint32_t(t.msg.size()),
                             block.data(), len, kBits);
    });
}

// A block with a top bit set, made from a valid one: refused, as RFC 8017 9.1.2 step 6 says
// (the check once cleared the bits and accepted it).
TEST(RsaWycheproof, PssRefusesTheTopBits)
{
    const auto cases = loadCases("rsa_pss_2048_sha256_mgf1_32_test.json");
    const auto good = std::find_if(cases.begin(), cases.end(), [](const Case& c) { return c.result == "valid"; });
    ASSERT_NE(good, cases.end());
    PubPtr pub = publicKey(*good);
    const Bytes s = le(good->sig, kL);
    Bytes block(kL);
    uint32_t len = uint32_t(kL);
    ASSERT_EQ(pub->Encrypt(s.data(), uint32_t(s.size()), block.data(), &len), SC_OK);
    MemPtr emsa4(ALG_EMSA4);
    const void* msg = good->msg.empty() ? "" : static_cast<const void*>(good->msg.data());
    const uint32_t msgLen = uint32_t(good->msg.size());
    ASSERT_EQ(emsa4->Verify(msg, msgLen, block.data(), len, kBits), SC_OK);
    Bytes top = block;
    top[kL - 1] |= 0x80; // the block is least significant byte first
    EXPECT_EQ(emsa4->Verify(msg, msgLen, top.data(), len, kBits), SC_MISMATCH);
    // With a modulus of 2047 bits the two top bits are outside the encoded message.
    Bytes second = block;
    second[kL - 1] |= 0x40;
    EXPECT_EQ(emsa4->Verify(msg, msgLen, second.data(), len, kBits - 1), SC_MISMATCH);
}

TEST(RsaWycheproof, OaepDecryptionThroughTheRawOperationAndEme2)
{
    runFile("rsa_oaep_2048_sha256_mgf1sha256_test.json", [](const Case& t) {
        if (t.ct.size() != kL)
            return int(SC_BAD_LENGTH);
        OpenSSLRng rng;
        PrivPtr key = makeKey(&rng, kBits);
        Bytes nd = le(t.n, kL);
        const Bytes d = le(t.d, kL);
        nd.insert(nd.end(), d.begin(), d.end());
        EXPECT_EQ(key->Load(nd.data(), uint32_t(nd.size()), 0, RSA_KEY_FMT_ND), SC_OK);
        const Bytes c = le(t.ct, kL);
        Bytes block(kL);
        uint32_t len = uint32_t(kL);
        int rc = key->Decrypt(c.data(), uint32_t(c.size()), block.data(), &len);
        if (rc != SC_OK)
            return rc;
        MemPtr eme2(ALG_EME2);
        if (!t.label.empty()) {
            EXPECT_EQ(eme2->SetParam(2, t.label.data(), uint32_t(t.label.size()), 0), SC_OK);
        }
        Bytes m(kL);
        uint32_t mLen = uint32_t(kL);
        rc = eme2->Decode(block.data(), len, kBits, m.data(), &mLen);
        if (rc == SC_OK) {
            m.resize(mLen);
            EXPECT_EQ(m, t.msg);
        }
        return rc;
    });
}

// RSADP and RSAEP take 0 <= c < n: c = n (which the operation would treat as 0) is refused.
TEST(RsaWycheproof, RawOperationsRefuseTheModulusItself)
{
    const auto cases = loadCases("rsa_oaep_2048_sha256_mgf1sha256_test.json");
    ASSERT_FALSE(cases.empty());
    const Case& t = cases.front();
    OpenSSLRng rng;
    PrivPtr key = makeKey(&rng, kBits);
    Bytes nd = le(t.n, kL);
    const Bytes d = le(t.d, kL);
    nd.insert(nd.end(), d.begin(), d.end());
    ASSERT_EQ(key->Load(nd.data(), uint32_t(nd.size()), 0, RSA_KEY_FMT_ND), SC_OK);
    const Bytes n = le(t.n, kL);
    Bytes out(kL);
    uint32_t len = uint32_t(kL);
    EXPECT_EQ(key->Decrypt(n.data(), uint32_t(n.size()), out.data(), &len), SC_BAD_LENGTH);
    PubPtr pub = publicKey(t);
    len = uint32_t(kL);
    EXPECT_EQ(pub->Encrypt(n.data(), uint32_t(n.size()), out.data(), &len), SC_BAD_LENGTH);
    Bytes below = n;
    below[0] -= 2;
    len = uint32_t(kL);
    EXPECT_EQ(pub->Encrypt(below.data(), uint32_t(below.size()), out.data(), &len), SC_OK);
}

} // namespace
