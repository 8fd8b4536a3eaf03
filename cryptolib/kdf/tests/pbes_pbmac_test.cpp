// PBES2 and PBMAC1: round trips, agreement with their parts and with OpenSSL, parameter rules
// and the refusal to run without a password.
#include "hash/ihash.h"
#include "kdf_test_util.h"
#include "symmetric/symcipher_factory.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <tuple>

using namespace kdftest;

namespace {

constexpr AlgId pbesId(uint8_t cc, uint8_t hh) { return makeAlgId(ALGCAT_PBES, cc, hh, PBES_KIND_PBES2); }
constexpr AlgId pbmacId(uint8_t pp, uint8_t mm, uint8_t kind = PBMAC_KIND_PBMAC1)
{
    return makeAlgId(ALGCAT_PBMAC, pp, mm, kind);
}

struct PbesSetup {
    Bytes salt = Bytes(16, 0x33);
    uint32_t iterations = 1000;
    uint32_t keyLen = 32;
    Bytes password = { 's', 'e', 'c', 'r', 'e', 't' };
};

template <class I>
void configure(I* o, const PbesSetup& s)
{
    ASSERT_EQ(setBytes(o, 4, s.salt), SC_OK);
    ASSERT_EQ(setU32(o, 5, s.iterations), SC_OK);
    ASSERT_EQ(setU32(o, 6, s.keyLen), SC_OK);
}

Bytes pbesRun(AlgId id, const PbesSetup& s, bool encrypt, const Bytes& iv, const Bytes& in)
{
    Obj<IPBES> p;
    EXPECT_EQ(make(id, p), SC_OK);
    configure(p.p, s);
    EXPECT_EQ(p->SetPassword(s.password.data(), uint32_t(s.password.size()), encrypt), SC_OK);
    EXPECT_EQ(p->Init(iv.data(), uint32_t(iv.size())), SC_OK);
    Bytes out(in.size());
    // Whole blocks first, then the rest, as a streaming caller would.
    const uint32_t b = uint32_t(p->GetBlockSize());
    const uint32_t first = uint32_t(in.size()) / b * b;
    if (first != 0 && first != in.size()) {
        EXPECT_EQ(p->Process(out.data(), in.data(), first), SC_OK);
        EXPECT_EQ(p->Process(out.data() + first, in.data() + first, uint32_t(in.size() - first)), SC_OK);
    } else {
        EXPECT_EQ(p->Process(out.data(), in.data(), uint32_t(in.size())), SC_OK);
    }
    return out;
}

Bytes kdfDerive(AlgId id, const PbesSetup& s)
{
    Obj<IKDF> k;
    EXPECT_EQ(make(id, k), SC_OK);
    EXPECT_EQ(setBytes(k.p, 2, s.salt), SC_OK);
    EXPECT_EQ(setU32(k.p, 3, s.iterations), SC_OK);
    Bytes key(s.keyLen);
    EXPECT_EQ(k->Derive(s.password.data(), uint32_t(s.password.size()), key.data(), s.keyLen), SC_OK);
    return key;
}

TEST(Pbes2, GostRoundTripAndParts)
{
    const AlgId id = pbesId(ALG_GOST28147, ALG_GOST34311);
    const PbesSetup s;
    const Bytes iv = { 1, 2, 3, 4, 5, 6, 7, 8 };
    std::mt19937 rng(1);
    for (size_t len : { size_t(1), size_t(7), size_t(8), size_t(29), size_t(64) }) {
        SCOPED_TRACE(len);
        const Bytes plain = randomBytes(rng, len);
        const Bytes ct = pbesRun(id, s, true, iv, plain);
        EXPECT_NE(ct, plain);
        EXPECT_EQ(pbesRun(id, s, false, iv, ct), plain);
        // The same as GOST 28147-89 CFB keyed with PBKDF2-HMAC-GOST 34.311-95 of the password.
        const Bytes key = kdfDerive(makeAlgId(ALGCAT_KDF, 0, ALG_GOST34311, KDF_KIND_PBKDF2), s);
        ISymCipher* c = nullptr;
        ASSERT_EQ(createSymCipherCtx(makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_CFB, 0, ALG_GOST28147), nullptr, &c), SC_OK);
        ASSERT_EQ(c->SetKey(key.data(), 256, true), SC_OK);
        ASSERT_EQ(c->SetIV(iv.data(), 8), SC_OK);
        Bytes ref(len);
        uint32_t outLen = uint32_t(len);
        ASSERT_EQ(c->ProcessFinal(ref.data(), &outLen, plain.data(), uint32_t(len), 0, 0), SC_OK);
        c->Release();
        EXPECT_EQ(ct, ref);
    }
}

TEST(Pbes2, AesMatchesOpenSSL)
{
    const std::pair<uint8_t, const char*> hashes[] = { { ALG_SHA1, "SHA1" }, { ALG_SHA224, "SHA224" },
        { ALG_SHA256, "SHA256" }, { ALG_SHA384, "SHA384" }, { ALG_SHA512, "SHA512" } };
    const std::pair<uint8_t, const char*> ciphers[] = { { ALG_AES128, "AES-128-CFB" }, { ALG_AES192, "AES-192-CFB" },
        { ALG_AES256, "AES-256-CFB" } };
    std::mt19937 rng(2);
    for (const auto& [cc, cname] : ciphers) {
        for (const auto& [hh, hname] : hashes) {
            SCOPED_TRACE(std::string(cname) + " " + hname);
            PbesSetup s;
            s.keyLen = 16 + 8 * (cc - ALG_AES128);
            s.salt = randomBytes(rng, 8 + rng() % 25);
            s.iterations = 1000 + rng() % 100;
            const Bytes iv = randomBytes(rng, 16), plain = randomBytes(rng, 1 + rng() % 100);
            const Bytes ct = pbesRun(pbesId(cc, hh), s, true, iv, plain);

            Bytes key(s.keyLen);
            EVP_MD* md = EVP_MD_fetch(nullptr, hname, nullptr);
            ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(s.password.data()), int(s.password.size()),
                          s.salt.data(), int(s.salt.size()), int(s.iterations), md, int(key.size()), key.data()),
                1);
            EVP_MD_free(md);
            EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, cname, nullptr);
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            Bytes ref(plain.size());
            int n = 0;
            ASSERT_EQ(EVP_EncryptInit_ex2(ctx, cipher, key.data(), iv.data(), nullptr), 1);
            ASSERT_EQ(EVP_EncryptUpdate(ctx, ref.data(), &n, plain.data(), int(plain.size())), 1);
            EVP_CIPHER_CTX_free(ctx);
            EVP_CIPHER_free(cipher);
            EXPECT_EQ(ct, ref);
            EXPECT_EQ(pbesRun(pbesId(cc, hh), s, false, iv, ct), plain);
        }
    }
}

// OpenSSL's own PBES2 (the AlgorithmIdentifier a PKCS #8 or PKCS #12 file carries) decrypts
// what the object encrypts.
TEST(Pbes2, OpenSSLSchemeDecrypts)
{
    const std::tuple<uint8_t, const EVP_CIPHER*, uint8_t, int> cases[] = {
        { ALG_AES256, EVP_aes_256_cfb128(), ALG_SHA256, NID_hmacWithSHA256 },
        { ALG_AES128, EVP_aes_128_cfb128(), ALG_SHA1, NID_hmacWithSHA1 },
        { ALG_AES192, EVP_aes_192_cfb128(), ALG_SHA512, NID_hmacWithSHA512 },
    };
    std::mt19937 rng(4);
    for (const auto& [cc, cipher, hh, prf] : cases) {
        SCOPED_TRACE(int(cc));
        PbesSetup s;
        s.keyLen = uint32_t(EVP_CIPHER_get_key_length(cipher));
        s.salt = randomBytes(rng, 20);
        s.iterations = 2048;
        Bytes iv = randomBytes(rng, 16);
        const Bytes plain = randomBytes(rng, 77);
        const Bytes ct = pbesRun(pbesId(cc, hh), s, true, iv, plain);

        X509_ALGOR* alg = PKCS5_pbe2_set_iv(cipher, int(s.iterations), s.salt.data(), int(s.salt.size()), iv.data(), prf);
        ASSERT_NE(alg, nullptr);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        ASSERT_EQ(EVP_PBE_CipherInit(alg->algorithm, reinterpret_cast<const char*>(s.password.data()),
                      int(s.password.size()), alg->parameter, ctx, 0),
            1);
        Bytes back(plain.size());
        int n = 0;
        ASSERT_EQ(EVP_DecryptUpdate(ctx, back.data(), &n, ct.data(), int(ct.size())), 1);
        EVP_CIPHER_CTX_free(ctx);
        X509_ALGOR_free(alg);
        EXPECT_EQ(back, plain);
    }
}

TEST(Pbes2, RefusesWithoutPasswordAndChecksParameters)
{
    Obj<IPBES> p;
    ASSERT_EQ(make(pbesId(ALG_GOST28147, ALG_GOST34311), p), SC_OK);
    EXPECT_TRUE(p->IsEncrypt());
    EXPECT_EQ(p->GetBlockSize(), 8);
    EXPECT_EQ(p->GetParamCount(), 7);
    const Bytes iv(8, 1), data(16, 2);
    Bytes out(16);
    EXPECT_EQ(p->Process(out.data(), data.data(), 16), SC_BAD_SEQUENCE);
    configure(p.p, PbesSetup {});
    // No key is derived from a password nobody gave.
    EXPECT_EQ(p->Init(iv.data(), 8), SC_MISSING_INPUT);
    EXPECT_EQ(p->SetPassword(nullptr, 3, true), SC_NULL_ARG);
    EXPECT_EQ(p->SetPassword(nullptr, 0, true), SC_OK);
    EXPECT_EQ(p->Init(iv.data(), 8), SC_NOT_READY); // an empty password
    EXPECT_EQ(p->SetPassword("pw", 2, false), SC_OK);
    EXPECT_FALSE(p->IsEncrypt());
    EXPECT_EQ(p->Init(iv.data(), 7), SC_BAD_LENGTH);
    EXPECT_EQ(p->Init(nullptr, 8), SC_BAD_LENGTH);
    EXPECT_EQ(p->Init(iv.data(), 8), SC_OK);
    EXPECT_EQ(p->Process(out.data(), data.data(), 0), SC_BAD_LENGTH);
    EXPECT_EQ(p->Process(nullptr, data.data(), 16), SC_NULL_ARG);
    // Ranges: salt 8..32, count 1000..10000, the cipher's key size.
    EXPECT_EQ(setBytes(p.p, 4, Bytes(7)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(p.p, 4, Bytes(33)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(p.p, 4, Bytes(32)), SC_OK);
    EXPECT_EQ(setU32(p.p, 5, 10000), SC_OK);
    EXPECT_EQ(setU32(p.p, 6, 16), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(p->Init(iv.data(), 8), SC_MISSING_INPUT); // the refused key length is gone
    EXPECT_EQ(setU32(p.p, 6, 32), SC_OK);
    EXPECT_EQ(setU32(p.p, 5, 999), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(p->Init(iv.data(), 8), SC_MISSING_INPUT);
    EXPECT_EQ(setU32(p.p, 5, 10001), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(p.p, 5, Bytes(8)), SC_BAD_PARAM_LENGTH);
    for (uint32_t t : { 2u, 3u })
        EXPECT_EQ(setBytes(p.p, t, Bytes(64)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(p.p, 7, Bytes(4)), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(p->SetParam(4, nullptr, 8, 0), SC_NULL_ARG);
    const auto gost = testvec::load("gost.txt");
    const Bytes sbox = testvec::byId(gost, "gost28147-sbox-dstu4145-default").bytes("sbox");
    EXPECT_EQ(setBytes(p.p, 0, sbox), SC_OK);
    EXPECT_EQ(setBytes(p.p, 1, sbox), SC_OK);

    Obj<IPBES> aes;
    ASSERT_EQ(make(pbesId(ALG_AES128, ALG_SHA1), aes), SC_OK);
    EXPECT_EQ(aes->GetBlockSize(), 16);
    EXPECT_EQ(setBytes(aes.p, 0, sbox), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(aes.p, 1, sbox), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setU32(aes.p, 6, 16), SC_OK);
    EXPECT_EQ(setU32(aes.p, 6, 32), SC_BAD_PARAM_LENGTH);
}

TEST(Pbes2, Factory)
{
    for (unsigned cc = 0; cc < 16; ++cc) {
        for (unsigned hh = 0; hh < 40; ++hh) {
            const AlgId id = pbesId(uint8_t(cc), uint8_t(hh));
            IPBES* p = nullptr;
            const int rc = createPBESCtx(id, &p);
            const bool listed = (cc == 3 && hh == 16) || (cc >= 4 && cc <= 6 && hh >= 18 && hh <= 22);
            EXPECT_EQ(rc, listed ? SC_OK : SC_UNSUPPORTED) << cc << " " << hh;
            if (p != nullptr) {
                EXPECT_EQ(p->GetAlgId(), id);
                EXPECT_EQ(p->Release(), SC_OK);
            }
        }
    }
    IPBES* p = reinterpret_cast<IPBES*>(uintptr_t(1));
    EXPECT_EQ(createPBESCtx(makeAlgId(ALGCAT_KDF, 3, 16, 0x83), &p), SC_NOT_PROVIDED);
    EXPECT_EQ(p, reinterpret_cast<IPBES*>(uintptr_t(1)));
    EXPECT_EQ(createPBESCtx(makeAlgId(ALGCAT_PBES, 3, 16, 0x84), &p), SC_UNKNOWN_FAMILY);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(createPBESCtx(pbesId(3, 16), nullptr), SC_NULL_ARG);
}

// ---- PBMAC1 ----

Bytes macOf(AlgId macId, const Bytes& key, const Bytes& msg, size_t n)
{
    IKeyedDigest* m = nullptr;
    EXPECT_EQ(createKeyedDigestCtx(macId, &m), SC_OK);
    EXPECT_EQ(m->SetKey(key.data(), uint32_t(key.size() * 8)), SC_OK);
    EXPECT_EQ(m->Init(nullptr, 0), SC_OK);
    m->Update(msg.data(), msg.size());
    EXPECT_EQ(m->Final(), SC_OK);
    Bytes out(n);
    EXPECT_EQ(m->GetDigest(out.data(), n), SC_OK);
    m->Release();
    return out;
}

Bytes pbmacRun(IPBKeyedDigest* p, const PbesSetup& s, const Bytes& msg)
{
    configure(p, s);
    EXPECT_EQ(p->SetPassword(s.password.data(), uint32_t(s.password.size())), SC_OK);
    EXPECT_EQ(p->Init(nullptr, 0), SC_OK);
    EXPECT_EQ(p->Update(msg.data(), uint32_t(msg.size())), SC_OK);
    EXPECT_EQ(p->Final(), SC_OK);
    Bytes out(size_t(p->GetDigestSize()));
    EXPECT_EQ(p->GetDigest(out.data(), uint32_t(out.size())), SC_OK);
    return out;
}

TEST(Pbmac1, MacUnderTheDerivedKey)
{
    const Bytes msg = { 'm', 'e', 's', 's', 'a', 'g', 'e', ' ', 't', 'o', ' ', 'a', 'u', 't', 'h' };
    struct Case {
        uint8_t pp, mm, kdfHash;
        AlgId macId;
        uint32_t keyLen, digest;
    };
    const Case cases[] = {
        { KDF_KIND_PBKDF2, ALG_GOST28147, ALG_GOST34311, makeAlgId(ALGCAT_MAC, ALGMODE_MAC_CBC, 0, ALG_GOST28147), 32, 4 },
        { KDF_KIND_PBKDF2, ALG_KALYNA_128_128, ALG_GOST34311,
            makeAlgId(ALGCAT_MAC, ALGMODE_MAC_CBC, 0, ALG_KALYNA_128_128), 16, 16 },
        { KDF_KIND_PBKDF2, ALG_KALYNA_256_512, ALG_GOST34311,
            makeAlgId(ALGCAT_MAC, ALGMODE_MAC_CBC, 0, ALG_KALYNA_256_512), 64, 32 },
        { KDF_KIND_PBKDF2, ALG_GOST34311, ALG_GOST34311, makeAlgId(ALGCAT_MAC, ALGMODE_HMAC, 0, ALG_GOST34311), 32, 32 },
        { KDF_KIND_PBKDF2, ALG_KUPYNA384, ALG_KUPYNA384, makeAlgId(ALGCAT_MAC, ALGMODE_HMAC, 0, ALG_KUPYNA384), 48, 48 },
        { KDF_KIND_PFX, ALG_GOST34311, ALG_GOST34311, makeAlgId(ALGCAT_MAC, ALGMODE_HMAC, 0, ALG_GOST34311), 32, 32 },
        { KDF_KIND_PFX, 0, ALG_GOST34311, makeAlgId(ALGCAT_MAC, ALGMODE_HMAC, 0, ALG_GOST34311), 32, 32 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pp) + " " + std::to_string(c.mm));
        Obj<IPBKeyedDigest> p;
        ASSERT_EQ(make(pbmacId(c.pp, c.mm), p), SC_OK);
        EXPECT_EQ(p->GetAlgId(), pbmacId(c.pp, c.mm));
        EXPECT_EQ(p->GetDigestSize(), int(c.digest));
        PbesSetup s;
        s.keyLen = c.keyLen;
        const Bytes mac = pbmacRun(p.p, s, msg);
        const Bytes key = kdfDerive(makeAlgId(ALGCAT_KDF, 0, c.kdfHash, c.pp), s);
        EXPECT_EQ(mac, macOf(c.macId, key, msg, c.digest));
        // Again: the same MAC; another password: another MAC.
        EXPECT_EQ(pbmacRun(p.p, s, msg), mac);
        s.password.push_back('!');
        EXPECT_NE(pbmacRun(p.p, s, msg), mac);
    }
}

TEST(Pbmac1, RefusalsAndRouting)
{
    Obj<IPBKeyedDigest> p;
    ASSERT_EQ(make(pbmacId(KDF_KIND_PBKDF2, ALG_GOST28147), p), SC_OK);
    const Bytes msg(10, 1);
    EXPECT_EQ(p->Update(msg.data(), 10), SC_BAD_SEQUENCE);
    configure(p.p, PbesSetup {});
    EXPECT_EQ(p->Init(nullptr, 0), SC_MISSING_INPUT); // no password yet
    EXPECT_EQ(p->SetPassword(nullptr, 1), SC_NULL_ARG);
    EXPECT_EQ(p->SetPassword(nullptr, 0), SC_OK);
    EXPECT_EQ(p->Init(nullptr, 0), SC_NOT_READY);
    EXPECT_EQ(p->SetPassword("pw", 2), SC_OK);
    EXPECT_EQ(p->Init(nullptr, 0), SC_OK);
    EXPECT_EQ(p->Update(msg.data(), 10), SC_OK);
    EXPECT_EQ(p->Final(), SC_OK);
    Bytes out(8);
    EXPECT_EQ(p->GetDigest(out.data(), 8), SC_BAD_LENGTH);
    EXPECT_EQ(p->GetDigest(out.data(), 3), SC_BAD_LENGTH);
    EXPECT_EQ(p->GetDigest(nullptr, 4), SC_NULL_ARG);
    EXPECT_EQ(p->GetDigest(out.data(), 4), SC_OK);
    EXPECT_EQ(p->Update(msg.data(), 10), SC_BAD_SEQUENCE); // finished in the keyed digest
    EXPECT_EQ(p->VerifyDigest(out.data(), 4), SC_NOT_PROVIDED);
    uint32_t len = 4;
    EXPECT_EQ(p->GetParam(4, out.data(), &len, nullptr), SC_NOT_PROVIDED);
    EXPECT_EQ(setU32(p.p, 6, 16), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(p->Init(nullptr, 0), SC_MISSING_INPUT);
    EXPECT_EQ(setU32(p.p, 6, 32), SC_OK);
    EXPECT_EQ(setBytes(p.p, 4, Bytes(7)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(p.p, 4, Bytes(65)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(p.p, 4, Bytes(64)), SC_OK);
    EXPECT_EQ(setU32(p.p, 5, 999), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(p->Init(nullptr, 0), SC_MISSING_INPUT);
    for (uint32_t t : { 2u, 3u })
        EXPECT_EQ(setBytes(p.p, t, Bytes(64)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(p.p, 7, Bytes(4)), SC_BAD_PARAM_TYPE);

    // A PFX instance whose MAC number is not a hash takes no S-boxes and still computes.
    Obj<IPBKeyedDigest> pfx;
    ASSERT_EQ(make(pbmacId(KDF_KIND_PFX, 0), pfx), SC_OK);
    const auto gost = testvec::load("gost.txt");
    const Bytes sbox = testvec::byId(gost, "gost28147-sbox-dstu4145-default").bytes("sbox");
    EXPECT_EQ(setBytes(pfx.p, 0, sbox), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(pfx.p, 1, sbox), SC_BAD_PARAM_LENGTH);
    Obj<IPBKeyedDigest> kup;
    ASSERT_EQ(make(pbmacId(KDF_KIND_PBKDF2, ALG_KUPYNA256), kup), SC_OK);
    EXPECT_EQ(setBytes(kup.p, 2, Bytes(64, 1)), SC_OK);
    EXPECT_EQ(setBytes(kup.p, 3, Bytes(64, 1)), SC_OK);
}

TEST(Pbmac1, Factory)
{
    IPBKeyedDigest* p = nullptr;
    EXPECT_EQ(createPBMACCtx(pbmacId(KDF_KIND_PBKDF2, ALG_AES128), &p), SC_ALLOC_FAILED);
    EXPECT_EQ(createPBMACCtx(pbmacId(0x81, ALG_GOST34311), &p), SC_UNSUPPORTED);
    EXPECT_EQ(createPBMACCtx(pbmacId(KDF_KIND_PBKDF2, ALG_GOST34311, 0x83), &p), SC_UNKNOWN_FAMILY);
    p = reinterpret_cast<IPBKeyedDigest*>(uintptr_t(1));
    EXPECT_EQ(createPBMACCtx(makeAlgId(ALGCAT_PBES, 0x7F, 16, 0x84), &p), SC_NOT_PROVIDED);
    EXPECT_EQ(p, reinterpret_cast<IPBKeyedDigest*>(uintptr_t(1)));
    EXPECT_EQ(createPBMACCtx(pbmacId(KDF_KIND_PBKDF2, ALG_GOST34311), nullptr), SC_NULL_ARG);
    for (uint8_t mm : { 3, 7, 8, 9, 10, 11, 16, 25, 26, 27 }) {
        ASSERT_EQ(createPBMACCtx(pbmacId(KDF_KIND_PBKDF2, mm), &p), SC_OK) << int(mm);
        EXPECT_EQ(p->GetParamCount(), 7);
        EXPECT_EQ(p->Release(), SC_OK);
    }
    for (unsigned mm = 0; mm < 256; mm += 17) {
        ASSERT_EQ(createPBMACCtx(pbmacId(KDF_KIND_PFX, uint8_t(mm)), &p), SC_OK);
        EXPECT_EQ(p->GetDigestSize(), 32);
        EXPECT_EQ(p->Release(), SC_OK);
    }
}

} // namespace
