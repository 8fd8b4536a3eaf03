// The engine's digests and ciphers through OpenSSL's EVP interface: against OpenSSL's own
// SHA, the published GOST 34.311-95, Kupyna, GOST 28147-89, Kalyna and Strumok vectors, and
// the library's objects called directly; in chunks as in one call; their parameters in DER.
#include "engine/binder.h"
#include "engine/orvane_dstu_ctrl.h"
#include "engine/orvane_errors.h"
#include "engine/orvane_objects.h"

#include "hash/ihash.h"
#include "kdf/ikdf.h"
#include "symmetric/symcipher_factory.h"

#include "support/vectors.h"
#include "engine/tests/bound_engine.h"

#include <gtest/gtest.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using testvec::Bytes;
using namespace orvane;

using enginetest::engine;

const EVP_MD* engineMd(int nid) { return ENGINE_get_digest(engine(), nid); }
const EVP_CIPHER* engineCipher(EngineObjectIndex idx) { return ENGINE_get_cipher(engine(), engineNid(idx)); }

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

Bytes randomBytes(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// The digest of msg through the engine, in chunks of random length, with an optional S-box.
Bytes engineDigest(const EVP_MD* md, const Bytes& msg, std::mt19937* rng = nullptr, const Bytes& sbox = {})
{
    MdCtx ctx(EVP_MD_CTX_new());
    EXPECT_EQ(EVP_DigestInit_ex(ctx.get(), md, engine()), 1);
    if (!sbox.empty()) {
        EXPECT_EQ(EVP_MD_CTX_ctrl(ctx.get(), DSTU_CTRL_SET_SBOX, 64, const_cast<uint8_t*>(sbox.data())), 1);
    }
    size_t pos = 0;
    while (pos < msg.size()) {
        const size_t n = rng ? 1 + (*rng)() % (msg.size() - pos) : msg.size();
        EXPECT_EQ(EVP_DigestUpdate(ctx.get(), msg.data() + pos, n), 1);
        pos += n;
    }
    Bytes out(size_t(EVP_MD_get_size(md)));
    unsigned len = 0;
    EXPECT_EQ(EVP_DigestFinal_ex(ctx.get(), out.data(), &len), 1);
    EXPECT_EQ(len, out.size());
    return out;
}

Bytes libraryDigest(AlgId alg, const Bytes& msg)
{
    IHash* h = nullptr;
    EXPECT_EQ(createHashCtx(alg, &h), SC_OK);
    EXPECT_EQ(h->Init(nullptr, 0), SC_OK);
    EXPECT_EQ(h->Update(msg.data(), msg.size()), SC_OK);
    EXPECT_EQ(h->Final(), SC_OK);
    Bytes out(size_t(h->GetDigestSize()));
    h->GetDigest(out.data(), out.size());
    h->Release();
    return out;
}

struct DigestRow {
    int nid;
    AlgId alg;
    int size, block;
};

std::vector<DigestRow> digestRows()
{
    registerEngineObjects();
    return {
        {engineNid(EOBJ_dstu34311), 0x02000010, 32, 32},
        {engineNid(EOBJ_Dstu7564_256), 0x02000019, 32, 64},
        {engineNid(EOBJ_Dstu7564_384), 0x0200001A, 48, 128},
        {engineNid(EOBJ_Dstu7564_512), 0x0200001B, 64, 128},
        {NID_sha224, 0x02000013, 28, 64},
        {NID_sha256, 0x02000014, 32, 64},
        {NID_sha384, 0x02000015, 48, 128},
        {NID_sha512, 0x02000016, 64, 128},
        {NID_sha1, 0x02000012, 20, 64},
    };
}

// ---- digests ----------------------------------------------------------------------------

TEST(EngineDigests, EveryDigestInChunksEqualsTheLibraryAndSizesAreRight)
{
    std::mt19937 rng(1);
    for (const DigestRow& row : digestRows()) {
        const EVP_MD* md = engineMd(row.nid);
        ASSERT_NE(md, nullptr) << row.nid;
        EXPECT_EQ(EVP_MD_get_size(md), row.size);
        EXPECT_EQ(EVP_MD_get_block_size(md), row.block);
        for (size_t len : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(129), size_t(1000)}) {
            const Bytes msg = randomBytes(rng, len);
            EXPECT_EQ(engineDigest(md, msg, &rng), libraryDigest(row.alg, msg)) << row.nid << " " << len;
        }
    }
}

TEST(EngineDigests, ShaEqualsOpenSslAndSoDoesItsHmac)
{
    std::mt19937 rng(2);
    const std::pair<int, const char*> shas[] = {
        {NID_sha1, "SHA1"}, {NID_sha224, "SHA224"}, {NID_sha256, "SHA256"}, {NID_sha384, "SHA384"}, {NID_sha512, "SHA512"}};
    for (const auto& [nid, name] : shas) {
        EVP_MD* own = EVP_MD_fetch(nullptr, name, "provider=default");
        ASSERT_NE(own, nullptr);
        for (size_t len : {size_t(0), size_t(3), size_t(111), size_t(112), size_t(4096)}) {
            const Bytes msg = randomBytes(rng, len);
            Bytes ref(size_t(EVP_MD_get_size(own)));
            ASSERT_EQ(EVP_Digest(msg.data(), msg.size(), ref.data(), nullptr, own, nullptr), 1);
            EXPECT_EQ(engineDigest(engineMd(nid), msg, &rng), ref) << name << " " << len;

            const Bytes key = randomBytes(rng, 100); // longer than a SHA-1/SHA-2 block
            unsigned char a[64], b[64];
            unsigned la = 0, lb = 0;
            ASSERT_NE(HMAC(engineMd(nid), key.data(), int(key.size()), msg.data(), msg.size(), a, &la), nullptr);
            ASSERT_NE(HMAC(own, key.data(), int(key.size()), msg.data(), msg.size(), b, &lb), nullptr);
            EXPECT_EQ(Bytes(a, a + la), Bytes(b, b + lb)) << name;
        }
        EVP_MD_free(own);
    }
    // "abc" of FIPS 180-4 while the engine is the default for digests.
    ASSERT_EQ(ENGINE_set_default_digests(engine()), 1);
    unsigned char out[32];
    ASSERT_EQ(EVP_Digest("abc", 3, out, nullptr, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(testvec::toHex(out, 32), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    ENGINE_unregister_digests(engine());
    ENGINE_register_digests(engine());
}

TEST(EngineDigests, PublishedGostAndKupynaVectors)
{
    int checked = 0;
    for (const auto& r : testvec::load("dstu7564.txt")) {
        if (!r.has("md") || !r.has("msg") || r.number("msg_bits") % 8 != 0)
            continue;
        const std::string alg = r.text("alg");
        if (alg != "Kupyna-256" && alg != "Kupyna-384" && alg != "Kupyna-512")
            continue;
        const Bytes md = r.bytes("md");
        const EngineObjectIndex idx = md.size() == 32 ? EOBJ_Dstu7564_256 : md.size() == 48 ? EOBJ_Dstu7564_384 : EOBJ_Dstu7564_512;
        EXPECT_EQ(engineDigest(engineMd(engineNid(idx)), r.bytes("msg")), md) << r.text("id");
        ++checked;
    }
    const auto gost = testvec::load("gost.txt");
    for (const auto& r : gost) {
        if (!r.has("alg") || r.text("alg") != "GOST 34.311-95" || !r.has("md"))
            continue;
        if (r.has("iv") && r.bytes("iv") != Bytes(32, 0))
            continue;
        // The DSTU 4145 default S-box is the digest's own; others arrive by control.
        const std::string sboxId = r.text("sbox");
        const Bytes sbox = sboxId == "gost28147-sbox-dstu4145-default" ? Bytes() : testvec::byId(gost, sboxId).bytes("sbox_f1");
        EXPECT_EQ(engineDigest(engineMd(engineNid(EOBJ_dstu34311)), r.bytes("msg"), nullptr, sbox), r.bytes("md"))
            << r.text("id");
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

TEST(EngineDigests, CopiedMidMessageContextsFinishIndependently)
{
    std::mt19937 rng(3);
    for (const DigestRow& row : digestRows()) {
        const EVP_MD* md = engineMd(row.nid);
        const Bytes head = randomBytes(rng, 77), tailA = randomBytes(rng, 50), tailB = randomBytes(rng, 9);
        MdCtx a(EVP_MD_CTX_new()), b(EVP_MD_CTX_new());
        ASSERT_EQ(EVP_DigestInit_ex(a.get(), md, engine()), 1);
        ASSERT_EQ(EVP_DigestUpdate(a.get(), head.data(), head.size()), 1);
        ASSERT_EQ(EVP_MD_CTX_copy_ex(b.get(), a.get()), 1);
        ASSERT_EQ(EVP_DigestUpdate(b.get(), tailB.data(), tailB.size()), 1);
        ASSERT_EQ(EVP_DigestUpdate(a.get(), tailA.data(), tailA.size()), 1);
        Bytes da(size_t(row.size)), db(size_t(row.size));
        ASSERT_EQ(EVP_DigestFinal_ex(b.get(), db.data(), nullptr), 1);
        b.reset(); // the copy goes first: the source must not depend on it
        ASSERT_EQ(EVP_DigestFinal_ex(a.get(), da.data(), nullptr), 1);
        Bytes ma = head, mb = head;
        ma.insert(ma.end(), tailA.begin(), tailA.end());
        mb.insert(mb.end(), tailB.begin(), tailB.end());
        EXPECT_EQ(da, libraryDigest(row.alg, ma)) << row.nid;
        EXPECT_EQ(db, libraryDigest(row.alg, mb)) << row.nid;
        // A context re-initialised after its final starts a new message.
        ASSERT_EQ(EVP_DigestInit_ex(a.get(), md, engine()), 1);
        ASSERT_EQ(EVP_DigestUpdate(a.get(), ma.data(), ma.size()), 1);
        ASSERT_EQ(EVP_DigestFinal_ex(a.get(), da.data(), nullptr), 1);
        EXPECT_EQ(da, libraryDigest(row.alg, ma)) << row.nid;
    }
}

// Copies share the tables of an S-box handed over by control: each copy outlives its source,
// and a copy into a context that had an S-box of its own replaces it.
TEST(EngineDigests, CopiesOfAGostContextKeepItsSBox)
{
    const auto gost = testvec::load("gost.txt");
    const Bytes sbox = testvec::byId(gost, "gost28147-sbox-test-34311").bytes("sbox_f1");
    const EVP_MD* md = engineMd(engineNid(EOBJ_dstu34311));
    std::mt19937 rng(5);
    const Bytes head = randomBytes(rng, 45), tail = randomBytes(rng, 70);
    Bytes whole = head;
    whole.insert(whole.end(), tail.begin(), tail.end());
    const Bytes want = engineDigest(md, whole, nullptr, sbox);
    ASSERT_NE(want, engineDigest(md, whole));

    MdCtx b(EVP_MD_CTX_new()), c(EVP_MD_CTX_new());
    {
        MdCtx a(EVP_MD_CTX_new());
        ASSERT_EQ(EVP_DigestInit_ex(a.get(), md, engine()), 1);
        ASSERT_EQ(EVP_MD_CTX_ctrl(a.get(), DSTU_CTRL_SET_SBOX, 64, const_cast<uint8_t*>(sbox.data())), 1);
        ASSERT_EQ(EVP_DigestUpdate(a.get(), head.data(), head.size()), 1);
        ASSERT_EQ(EVP_MD_CTX_copy_ex(b.get(), a.get()), 1);
        // c had the same S-box block and a message of its own before the copy.
        ASSERT_EQ(EVP_MD_CTX_copy_ex(c.get(), a.get()), 1);
        ASSERT_EQ(EVP_DigestUpdate(c.get(), tail.data(), 3), 1);
        ASSERT_EQ(EVP_MD_CTX_copy_ex(c.get(), b.get()), 1);
    }
    for (MdCtx* x : {&b, &c}) {
        ASSERT_EQ(EVP_DigestUpdate(x->get(), tail.data(), tail.size()), 1);
        Bytes out(32);
        ASSERT_EQ(EVP_DigestFinal_ex(x->get(), out.data(), nullptr), 1);
        EXPECT_EQ(out, want);
    }
}

TEST(EngineDigests, SBoxControlTakesOnlySixtyFourBytes)
{
    MdCtx ctx(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), engineMd(engineNid(EOBJ_dstu34311)), engine()), 1);
    uint8_t sbox[64] = {1};
    EXPECT_EQ(EVP_MD_CTX_ctrl(ctx.get(), DSTU_CTRL_SET_SBOX, 63, sbox), 0);
    EXPECT_EQ(EVP_MD_CTX_ctrl(ctx.get(), DSTU_CTRL_SET_SBOX, 64, nullptr), 0);
    ERR_clear_error();
    unsigned char out[32];
    ASSERT_EQ(EVP_DigestFinal_ex(ctx.get(), out, nullptr), 1);
    EXPECT_EQ(testvec::toHex(out, 32), "DA37BDF41145E39E34111775B40646E8059C2E969C1460BB98ABCCB26F0F76A5");
}

TEST(EngineDigests, Pbkdf2WithTheGostHmacEqualsTheLibrary)
{
    int checked = 0;
    for (const auto& r : testvec::load("kdf.txt")) {
        if (!r.has("alg") || r.text("alg") != "PBKDF2-HMAC-GOST34.311-95")
            continue;
        const Bytes pw = r.bytes("password"), salt = r.bytes("salt");
        const int iterations = int(r.number("iterations")), n = int(r.number("dklen"));
        Bytes out(static_cast<size_t>(n), 0);
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(pw.data()), int(pw.size()), salt.data(),
                      int(salt.size()), iterations, engineMd(engineNid(EOBJ_dstu34311)), n, out.data()),
            1);
        EXPECT_EQ(out, r.bytes("dk")) << r.text("id");

        IKDF* k = nullptr;
        ASSERT_EQ(createKDFCtx(makeAlgId(ALGCAT_KDF, 0, ALG_GOST34311, KDF_KIND_PBKDF2), &k), SC_OK);
        const uint32_t it = uint32_t(iterations);
        ASSERT_EQ(k->SetParam(2, salt.data(), uint32_t(salt.size()), 0), SC_OK);
        ASSERT_EQ(k->SetParam(3, &it, 4, 0), SC_OK);
        Bytes lib(static_cast<size_t>(n), 0);
        ASSERT_EQ(k->Derive(pw.data(), uint32_t(pw.size()), lib.data(), uint32_t(n)), SC_OK);
        k->Release();
        EXPECT_EQ(out, lib) << r.text("id");
        ++checked;
    }
    EXPECT_GE(checked, 2);
    // The pseudo-random function is known to PBKDF2 by its identifier.
    int cipherNid = 0, mdNid = 0;
    ASSERT_EQ(EVP_PBE_find(EVP_PBE_TYPE_PRF, engineNid(EOBJ_hmacWithDstu34311), &cipherNid, &mdNid, nullptr), 1);
    EXPECT_EQ(mdNid, engineNid(EOBJ_dstu34311));
}

// ---- ciphers ------------------------------------------------------------------------------

struct CipherRow {
    EngineObjectIndex idx;
    AlgId alg;
    int key, iv, block; // block of the library object
    bool stream;
};

const CipherRow kCiphers[] = {
    {EOBJ_Gost28147ecb, 0x01010003, 32, 8, 8, false},
    {EOBJ_Gost28147ctr, 0x01050003, 32, 8, 8, true},
    {EOBJ_Gost28147cfb, 0x01030003, 32, 8, 8, true},
    {EOBJ_Dstu7624ecb_128, 0x01010007, 16, 16, 16, false},
    {EOBJ_Dstu7624ecb_256, 0x01010009, 32, 32, 32, false},
    {EOBJ_Dstu7624ecb_512, 0x0101000B, 64, 64, 64, false},
    {EOBJ_Dstu7624cbc_128, 0x01040007, 16, 16, 16, false},
    {EOBJ_Dstu7624cbc_256, 0x01040009, 32, 32, 32, false},
    {EOBJ_Dstu7624cbc_512, 0x0104000B, 64, 64, 64, false},
    {EOBJ_Dstu7624ctr_128, 0x01050007, 16, 16, 16, true},
    {EOBJ_Dstu7624ctr_256, 0x01050009, 32, 32, 32, true},
    {EOBJ_Dstu7624ctr_512, 0x0105000B, 64, 64, 64, true},
    {EOBJ_Dstu7624ofb_128, 0x01020007, 16, 16, 16, true},
    {EOBJ_Dstu7624ofb_256, 0x01020009, 32, 32, 32, true},
    {EOBJ_Dstu7624ofb_512, 0x0102000B, 64, 64, 64, true},
    {EOBJ_Dstu7624cfb_128, 0x01030007, 16, 16, 16, true}, // a partial segment is held to the end
    {EOBJ_Dstu7624cfb_256, 0x01030009, 32, 32, 32, true},
    {EOBJ_Dstu7624cfb_512, 0x0103000B, 64, 64, 64, true},
    {EOBJ_Dstu8845_256, 0x011C000C, 32, 32, 128, true},
    {EOBJ_Dstu8845_512, 0x011C000D, 64, 32, 128, true},
};

const CipherRow& rowOf(EngineObjectIndex idx)
{
    return *std::find_if(std::begin(kCiphers), std::end(kCiphers), [idx](const CipherRow& r) { return r.idx == idx; });
}

// An IV longer than OpenSSL's 16-byte buffers is declared on the context before the init
// that passes it; ECB reads none.
int declareIv(EVP_CIPHER_CTX* ctx, size_t ivLen)
{
    if (ivLen <= EVP_MAX_IV_LENGTH || EVP_CIPHER_CTX_get_mode(ctx) == EVP_CIPH_ECB_MODE)
        return 1;
    return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, int(ivLen), nullptr);
}

int initWithIv(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* c, const Bytes& key, const Bytes& iv, int enc)
{
    if (EVP_CipherInit_ex(ctx, c, engine(), nullptr, nullptr, enc) != 1 || declareIv(ctx, iv.size()) != 1)
        return 0;
    return EVP_CipherInit_ex(ctx, nullptr, nullptr, key.empty() ? nullptr : key.data(), iv.empty() ? nullptr : iv.data(), enc);
}

// Encrypts or decrypts through EVP; chunks of random length for stream ciphers, of random
// whole blocks otherwise, the last chunk as long as it needs to be.
Bytes evpRun(const EVP_CIPHER* c, bool enc, const Bytes& key, const Bytes& iv, const Bytes& in, std::mt19937* rng,
    uint32_t block, bool stream, const Bytes& sbox = {})
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), c, engine(), nullptr, nullptr, enc), 1);
    if (!sbox.empty()) {
        EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), DSTU_CTRL_SET_SBOX, 64, const_cast<uint8_t*>(sbox.data())), 1);
    }
    EXPECT_EQ(declareIv(ctx.get(), iv.size()), 1);
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc), 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(in.size() + 64);
    size_t pos = 0, done = 0;
    while (pos < in.size()) {
        size_t n = in.size() - pos;
        if (rng != nullptr && n > 1) {
            n = 1 + (*rng)() % n;
            if (!stream)
                n = n < block || (in.size() - pos) - n < block ? in.size() - pos : n - n % block;
        }
        int len = 0;
        EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data() + done, &len, in.data() + pos, int(n)), 1);
        pos += n;
        done += size_t(len);
    }
    int len = 0;
    EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + done, &len), 1);
    out.resize(done + size_t(len));
    return out;
}

Bytes libraryRun(AlgId alg, bool enc, const Bytes& key, const Bytes& iv, const Bytes& in)
{
    ISymCipher* c = nullptr;
    EXPECT_EQ(createSymCipherCtx(alg, nullptr, &c), SC_OK);
    EXPECT_EQ(c->SetKey(key.data(), uint32_t(key.size() * 8), algNumber(alg) >= ALG_STRUMOK256 ? true : enc), SC_OK);
    EXPECT_EQ(c->SetIV(iv.data(), uint32_t(iv.size())), SC_OK);
    Bytes out(in.size() + 64);
    uint32_t len = 0;
    EXPECT_EQ(c->ProcessFinal(out.data(), &len, in.data(), uint32_t(in.size()), 0, 0), SC_OK);
    out.resize(len);
    c->Release();
    return out;
}

TEST(EngineCiphers, EveryCipherInChunksEqualsTheLibraryBothWays)
{
    std::mt19937 rng(4);
    for (const CipherRow& row : kCiphers) {
        const EVP_CIPHER* c = engineCipher(row.idx);
        ASSERT_NE(c, nullptr) << kEngineObjects[row.idx].shortName;
        EXPECT_EQ(EVP_CIPHER_get_key_length(c), row.key);
        // OpenSSL's own code sees at most 16 bytes, and none for ECB, which takes no IV (as
        // OpenSSL's own ECB ciphers); the context's length is the full one once declared.
        const int shown = EVP_CIPHER_get_mode(c) == EVP_CIPH_ECB_MODE ? 0 : std::min(row.iv, 16);
        EXPECT_EQ(EVP_CIPHER_get_iv_length(c), shown) << kEngineObjects[row.idx].shortName;
        const Bytes key = randomBytes(rng, size_t(row.key)), iv = randomBytes(rng, size_t(row.iv));
        for (int round = 0; round < 4; ++round) {
            size_t len = 1 + rng() % (4 * size_t(row.block) + 7);
            if (!row.stream)
                len += row.block - len % row.block;
            const Bytes pt = randomBytes(rng, len);
            const Bytes ct = libraryRun(row.alg, true, key, iv, pt);
            EXPECT_EQ(evpRun(c, true, key, iv, pt, &rng, uint32_t(row.block), row.stream), ct)
                << kEngineObjects[row.idx].shortName << " " << len;
            EXPECT_EQ(evpRun(c, false, key, iv, ct, &rng, uint32_t(row.block), row.stream), pt)
                << kEngineObjects[row.idx].shortName << " " << len;
        }
    }
}

TEST(EngineCiphers, PublishedVectorsThroughEvp)
{
    struct Sel {
        const char* alg;
        const char* mode;
        EngineObjectIndex idx;
    };
    const Sel sel[] = {
        {"Kalyna-128/128", "ECB", EOBJ_Dstu7624ecb_128}, {"Kalyna-256/256", "ECB", EOBJ_Dstu7624ecb_256},
        {"Kalyna-512/512", "ECB", EOBJ_Dstu7624ecb_512}, {"Kalyna-128/128", "CBC", EOBJ_Dstu7624cbc_128},
        {"Kalyna-256/256", "CBC", EOBJ_Dstu7624cbc_256}, {"Kalyna-512/512", "CBC", EOBJ_Dstu7624cbc_512},
        {"Kalyna-128/128", "CTR", EOBJ_Dstu7624ctr_128}, {"Kalyna-256/256", "CTR", EOBJ_Dstu7624ctr_256},
        {"Kalyna-512/512", "CTR", EOBJ_Dstu7624ctr_512}, {"Kalyna-128/128", "OFB", EOBJ_Dstu7624ofb_128},
        {"Kalyna-256/256", "OFB", EOBJ_Dstu7624ofb_256}, {"Kalyna-512/512", "OFB", EOBJ_Dstu7624ofb_512},
        {"Kalyna-128/128", "CFB", EOBJ_Dstu7624cfb_128}, {"Kalyna-256/256", "CFB", EOBJ_Dstu7624cfb_256},
        {"Kalyna-512/512", "CFB", EOBJ_Dstu7624cfb_512}, {"GOST 28147-89", "CFB", EOBJ_Gost28147cfb},
        {"GOST 28147-89", "CTR", EOBJ_Gost28147ctr}, {"GOST 28147-89", "ECB", EOBJ_Gost28147ecb},
    };
    std::vector<testvec::Record> all = testvec::load("dstu7624.txt");
    const auto gost = testvec::load("gost.txt");
    all.insert(all.end(), gost.begin(), gost.end());
    int checked = 0;
    for (const auto& r : all) {
        SCOPED_TRACE(r.has("id") ? r.text("id") : std::string("?"));
        if (!r.has("mode") || !r.has("pt") || !r.has("ct") || r.has("pt_bits") || r.has("ct_bits"))
            continue;
        for (const Sel& s : sel) {
            if (r.text("alg") != s.alg || r.text("mode") != s.mode)
                continue;
            if (r.has("segment_bits") && r.number("segment_bits") != long(rowOf(s.idx).iv * 8))
                continue;
            const EVP_CIPHER* c = engineCipher(s.idx);
            const Bytes key = r.bytes("key"), pt = r.bytes("pt"), ct = r.bytes("ct");
            const Bytes iv = r.has("iv") ? r.bytes("iv") : Bytes(size_t(EVP_CIPHER_get_iv_length(c)), 0);
            if (pt.size() != ct.size())
                continue; // padded examples
            const Bytes sbox = r.has("sbox") ? testvec::byId(gost, r.text("sbox")).bytes("sbox_f1") : Bytes();
            EXPECT_EQ(testvec::toHex(evpRun(c, true, key, iv, pt, nullptr, 0, true, sbox)), r.text("ct")) << r.text("id");
            EXPECT_EQ(evpRun(c, false, key, iv, ct, nullptr, 0, true, sbox), pt) << r.text("id");
            ++checked;
        }
    }
    EXPECT_GE(checked, 25);

    // Strumok-512 keystream of the standard's example.
    const auto strumok = testvec::load("dstu8845.txt");
    const auto& s = testvec::byId(strumok, "dstu8845-strumok512-key1-iv1");
    EXPECT_EQ(testvec::toHex(evpRun(engineCipher(EOBJ_Dstu8845_512), true, s.bytes("key"), s.bytes("iv"), s.bytes("pt"),
                  nullptr, 0, true)),
        s.text("ct"));
}

TEST(EngineCiphers, Kalyna128CbcPadsThroughOpenSslAndLargeBlocksTakeWholeBlocks)
{
    std::mt19937 rng(5);
    const Bytes key = randomBytes(rng, 16), iv = randomBytes(rng, 16), pt = randomBytes(rng, 200);
    const EVP_CIPHER* c = engineCipher(EOBJ_Dstu7624cbc_128);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    Bytes ct(256);
    int a = 0, b = 0;
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), c, engine(), key.data(), iv.data()), 1);
    ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), ct.data(), &a, pt.data(), int(pt.size())), 1);
    ASSERT_EQ(EVP_EncryptFinal_ex(ctx.get(), ct.data() + a, &b), 1);
    ASSERT_EQ(a + b, 208);
    ct.resize(208);
    Bytes back(256);
    ASSERT_EQ(EVP_DecryptInit_ex(ctx.get(), c, engine(), key.data(), iv.data()), 1);
    ASSERT_EQ(EVP_DecryptUpdate(ctx.get(), back.data(), &a, ct.data(), int(ct.size())), 1);
    ASSERT_EQ(EVP_DecryptFinal_ex(ctx.get(), back.data() + a, &b), 1);
    back.resize(size_t(a + b));
    EXPECT_EQ(back, pt);

    // Kalyna-512 CBC: no abort at init, whole blocks per update, a partial block refused.
    const EVP_CIPHER* big = engineCipher(EOBJ_Dstu7624cbc_512);
    EXPECT_EQ(EVP_CIPHER_get_block_size(big), 1);
    const Bytes k64 = randomBytes(rng, 64), iv64 = randomBytes(rng, 64);
    ASSERT_EQ(initWithIv(ctx.get(), big, k64, iv64, 1), 1);
    Bytes out(256);
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &a, pt.data(), 128), 1);
    EXPECT_EQ(a, 128);
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &a, pt.data(), 70), 0);
    ERR_clear_error();
}

// Kalyna CFB holds a partial segment until it completes or the final call: pieces of any
// size equal one call, and no update gives more bytes than it took.
TEST(EngineCiphers, Dstu7624CfbInOddPiecesEqualsOneCall)
{
    std::mt19937 rng(6);
    for (EngineObjectIndex idx : {EOBJ_Dstu7624cfb_128, EOBJ_Dstu7624cfb_256, EOBJ_Dstu7624cfb_512}) {
        const CipherRow& row = rowOf(idx);
        const Bytes key = randomBytes(rng, size_t(row.key)), iv = randomBytes(rng, size_t(row.iv));
        for (size_t len : {size_t(1), size_t(row.block - 1), size_t(row.block), size_t(3 * row.block + 7), size_t(301)}) {
            const Bytes pt = randomBytes(rng, len);
            const Bytes ct = libraryRun(row.alg, true, key, iv, pt);
            for (size_t piece : {1, 5, 17}) {
                for (int enc : {1, 0}) {
                    for (bool inPlace : {false, true}) {
                        const Bytes& in = enc ? pt : ct;
                        CipherCtx ctx(EVP_CIPHER_CTX_new());
                        ASSERT_EQ(initWithIv(ctx.get(), engineCipher(idx), key, iv, enc), 1);
                        // In place: each piece is encrypted where it lies, its output written from
                        // the start of that piece.
                        Bytes out = inPlace ? in : Bytes(in.size());
                        size_t done = 0;
                        for (size_t pos = 0; pos < in.size(); pos += piece) {
                            const size_t n = std::min(piece, in.size() - pos);
                            int got = -1;
                            if (inPlace) {
                                Bytes chunk(out.begin() + long(pos), out.begin() + long(pos + n));
                                ASSERT_EQ(EVP_CipherUpdate(ctx.get(), chunk.data(), &got, chunk.data(), int(n)), 1);
                                ASSERT_LE(size_t(got), n);
                                std::copy(chunk.begin(), chunk.begin() + got, out.begin() + long(done));
                                done += size_t(got);
                                continue;
                            }
                            ASSERT_EQ(EVP_CipherUpdate(ctx.get(), out.data() + done, &got, in.data() + pos, int(n)), 1);
                            ASSERT_LE(size_t(got), n);
                            done += size_t(got);
                        }
                        int tail = -1;
                        ASSERT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + done, &tail), 1);
                        ASSERT_LT(tail, row.block);
                        out.resize(done + size_t(tail));
                        EXPECT_EQ(out, enc ? ct : pt) << kEngineObjects[idx].shortName << " " << len << " by " << piece
                                                      << (inPlace ? " in place" : "");
                    }
                }
            }
        }
    }
}

TEST(EngineCiphers, ANewWorkingIvBetweenUpdatesTakesEffect)
{
    std::mt19937 rng(7);
    const Bytes key = randomBytes(rng, 16), iv1 = randomBytes(rng, 16), iv2 = randomBytes(rng, 16);
    const Bytes pt = randomBytes(rng, 32);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), engineCipher(EOBJ_Dstu7624cbc_128), engine(), key.data(), iv1.data()), 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(32);
    int len = 0;
    ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &len, pt.data(), 16), 1);
    std::memcpy(EVP_CIPHER_CTX_iv_noconst(ctx.get()), iv2.data(), 16);
    ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), out.data() + 16, &len, pt.data() + 16, 16), 1);
    EXPECT_EQ(Bytes(out.begin() + 16, out.end()),
        libraryRun(0x01040007, true, key, iv2, Bytes(pt.begin() + 16, pt.end())));
}

// A context re-initialised with only a new IV keeps its key; with only a direction it
// keeps key and IV.
TEST(EngineCiphers, ReinitialisingWithAnIvOrADirectionKeepsTheKey)
{
    std::mt19937 rng(10);
    for (EngineObjectIndex idx : {EOBJ_Dstu7624cbc_256, EOBJ_Dstu8845_256, EOBJ_Gost28147cfb}) {
        const CipherRow& row = rowOf(idx);
        const Bytes key = randomBytes(rng, size_t(row.key)), iv1 = randomBytes(rng, size_t(row.iv)),
                    iv2 = randomBytes(rng, size_t(row.iv)), pt = randomBytes(rng, size_t(row.block) * 2);
        CipherCtx ctx(EVP_CIPHER_CTX_new());
        ASSERT_EQ(initWithIv(ctx.get(), engineCipher(idx), key, iv1, 1), 1);
        ASSERT_EQ(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, nullptr, iv2.data(), -1), 1);
        Bytes ct(pt.size() + 64);
        int len = 0;
        ASSERT_EQ(EVP_CipherUpdate(ctx.get(), ct.data(), &len, pt.data(), int(pt.size())), 1);
        ct.resize(size_t(len));
        EXPECT_EQ(ct, libraryRun(row.alg, true, key, iv2, pt)) << kEngineObjects[idx].shortName;
        ASSERT_EQ(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, nullptr, iv2.data(), 0), 1);
        Bytes back(pt.size() + 64);
        ASSERT_EQ(EVP_CipherUpdate(ctx.get(), back.data(), &len, ct.data(), int(ct.size())), 1);
        back.resize(size_t(len));
        EXPECT_EQ(back, pt) << kEngineObjects[idx].shortName;
    }
}

TEST(EngineCiphers, CopyIsRefusedAndBothContextsFreeCleanly)
{
    std::mt19937 rng(8);
    for (const CipherRow& row : kCiphers) {
        const Bytes key = randomBytes(rng, size_t(row.key)), iv = randomBytes(rng, size_t(row.iv));
        CipherCtx a(EVP_CIPHER_CTX_new()), b(EVP_CIPHER_CTX_new());
        ASSERT_EQ(initWithIv(a.get(), engineCipher(row.idx), key, iv, 1), 1);
        EXPECT_EQ(EVP_CIPHER_CTX_copy(b.get(), a.get()), 0);
        ERR_clear_error();
        b.reset();
        // The source still works after the refused copy is gone.
        const Bytes pt = randomBytes(rng, size_t(row.block) * 2);
        Bytes out(pt.size() + 64);
        int len = 0;
        EXPECT_EQ(EVP_EncryptUpdate(a.get(), out.data(), &len, pt.data(), int(pt.size())), 1);
        EXPECT_EQ(EVP_CIPHER_CTX_reset(a.get()), 1);
    }
}

TEST(EngineCiphers, RandomKeysComeFromTheEngine)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), engineCipher(EOBJ_Dstu8845_512), engine(), nullptr, nullptr), 1);
    uint8_t a[64] = {}, b[64] = {};
    ASSERT_EQ(EVP_CIPHER_CTX_rand_key(ctx.get(), a), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_rand_key(ctx.get(), b), 1);
    EXPECT_NE(Bytes(a, a + 64), Bytes(b, b + 64));
}

// ---- cipher parameters ----------------------------------------------------------------------

Bytes paramsDer(EVP_CIPHER_CTX* ctx)
{
    ASN1_TYPE* t = ASN1_TYPE_new();
    EXPECT_GT(EVP_CIPHER_param_to_asn1(ctx, t), 0);
    Bytes der;
    if (ASN1_TYPE_get(t) == V_ASN1_SEQUENCE) {
        const ASN1_STRING* s = t->value.sequence;
        der.assign(ASN1_STRING_get0_data(s), ASN1_STRING_get0_data(s) + ASN1_STRING_length(s));
    }
    ASN1_TYPE_free(t);
    return der;
}

int setParamsDer(EVP_CIPHER_CTX* ctx, const Bytes& der)
{
    ASN1_TYPE* t = ASN1_TYPE_new();
    ASN1_STRING* s = ASN1_STRING_new();
    ASN1_STRING_set(s, der.data(), int(der.size()));
    ASN1_TYPE_set(t, V_ASN1_SEQUENCE, s);
    const int rc = EVP_CIPHER_asn1_to_param(ctx, t);
    ASN1_TYPE_free(t);
    ERR_clear_error();
    return rc;
}

TEST(EngineCipherParams, GostDerFormAndRoundTrip)
{
    const Bytes iv = testvec::fromHex("0001020304050607"), key(32, 0x11);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), engineCipher(EOBJ_Gost28147cfb), engine(), key.data(), iv.data()), 1);
    const Bytes der = paramsDer(ctx.get());
    EXPECT_EQ(testvec::toHex(der),
        "304C04080001020304050607" "0440"
        "A9D6EB45F13C708280C4967B231F5EADF658EBA4C037291D38D96BF025CA4E17F8E9720DC615B43A28975F0BC1DEA36438B564EA2C179FD0123E6DB8FAC57904");

    // Another S-box and IV read back, written again unchanged, and used by the next init.
    const auto gost = testvec::load("gost.txt");
    const Bytes sbox = testvec::byId(gost, "gost28147-sbox-test-34311").bytes("sbox_f1");
    Bytes other = testvec::fromHex("304C0408" "0300000003000000" "0440");
    other.insert(other.end(), sbox.begin(), sbox.end());
    CipherCtx dec(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_DecryptInit_ex(dec.get(), engineCipher(EOBJ_Gost28147cfb), engine(), nullptr, nullptr), 1);
    ASSERT_EQ(setParamsDer(dec.get(), other), 1);
    EXPECT_EQ(paramsDer(dec.get()), other);
    const auto& v = testvec::byId(gost, "gost28147-cfb-test34311-uapki");
    ASSERT_EQ(EVP_DecryptInit_ex(dec.get(), nullptr, nullptr, v.bytes("key").data(), nullptr), 1);
    const Bytes ct = v.bytes("ct");
    Bytes pt(ct.size());
    int len = 0;
    ASSERT_EQ(EVP_DecryptUpdate(dec.get(), pt.data(), &len, ct.data(), int(ct.size())), 1);
    EXPECT_EQ(pt, v.bytes("pt"));

    // Wrong lengths and tags are refused.
    for (const Bytes& bad : {Bytes(other.begin(), other.end() - 1), [&] { Bytes b = other; b.push_back(0); b[1] = 0x4D; return b; }(),
             [&] { Bytes b = other; b[12] = 0x05; return b; }()})
        EXPECT_EQ(setParamsDer(dec.get(), bad), -1);
    int prf = 0;
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(dec.get(), EVP_CTRL_PBE_PRF_NID, 0, &prf), 1);
    EXPECT_EQ(prf, engineNid(EOBJ_hmacWithDstu34311));
}

TEST(EngineCipherParams, KalynaAndStrumokIvOnlyForms)
{
    struct P {
        EngineObjectIndex idx;
        int ivLen;
        const char* head;
    } rows[] = {{EOBJ_Dstu7624cbc_128, 16, "30120410"}, {EOBJ_Dstu7624cbc_256, 32, "30220420"},
        {EOBJ_Dstu7624cbc_512, 64, "30420440"}, {EOBJ_Dstu8845_256, 32, "30220420"}};
    std::mt19937 rng(9);
    for (const P& p : rows) {
        const EVP_CIPHER* c = engineCipher(p.idx);
        const Bytes key = randomBytes(rng, size_t(EVP_CIPHER_get_key_length(c))), iv = randomBytes(rng, size_t(p.ivLen));
        CipherCtx ctx(EVP_CIPHER_CTX_new());
        ASSERT_EQ(initWithIv(ctx.get(), c, key, iv, 1), 1);
        const Bytes der = paramsDer(ctx.get());
        ASSERT_EQ(der.size(), size_t(p.ivLen + 4)) << kEngineObjects[p.idx].shortName;
        EXPECT_EQ(testvec::toHex(Bytes(der.begin(), der.begin() + 4)), p.head);
        EXPECT_EQ(Bytes(der.begin() + 4, der.end()), iv);

        // Read into a fresh context, the IV serves the next keyed init.
        CipherCtx other(EVP_CIPHER_CTX_new());
        ASSERT_EQ(EVP_EncryptInit_ex(other.get(), c, engine(), nullptr, nullptr), 1);
        ASSERT_EQ(setParamsDer(other.get(), der), 1);
        EXPECT_EQ(paramsDer(other.get()), der);
        EXPECT_EQ(setParamsDer(other.get(), Bytes(der.begin(), der.end() - 1)), -1);
        Bytes wrongTag = der;
        wrongTag[2] = 0x05;
        EXPECT_EQ(setParamsDer(other.get(), wrongTag), -1);
        ASSERT_EQ(EVP_EncryptInit_ex(other.get(), nullptr, nullptr, key.data(), nullptr), 1);
        const Bytes pt = randomBytes(rng, size_t(p.ivLen) * 2);
        Bytes a(pt.size() + 64), b(pt.size() + 64);
        int la = 0, lb = 0;
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        EVP_CIPHER_CTX_set_padding(other.get(), 0);
        ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), a.data(), &la, pt.data(), int(pt.size())), 1);
        ASSERT_EQ(EVP_EncryptUpdate(other.get(), b.data(), &lb, pt.data(), int(pt.size())), 1);
        EXPECT_EQ(Bytes(a.begin(), a.begin() + la), Bytes(b.begin(), b.begin() + lb));
    }
}

} // namespace

namespace {

// Names OpenSSL already gives the same identifiers lead to the engine's methods too.
TEST(EngineNames, OpenSslNamesAndEngineNamesFindTheSameMethods)
{
    engine();
    EXPECT_EQ(EVP_get_cipherbyname("Gost28147cfb"), EVP_get_cipherbyname("dstu28147-cfb"));
    EXPECT_EQ(EVP_get_cipherbyname("Gost28147ctr"), EVP_get_cipherbyname("dstu28147-ofb"));
    EXPECT_EQ(EVP_get_cipherbyname("Gost28147cfb"), engineCipher(EOBJ_Gost28147cfb));
    EXPECT_EQ(EVP_get_digestbyname("dstu34311"), engineMd(engineNid(EOBJ_dstu34311)));
    for (const CipherRow& row : kCiphers)
        EXPECT_EQ(EVP_get_cipherbyname(kEngineObjects[row.idx].shortName), engineCipher(row.idx))
            << kEngineObjects[row.idx].shortName;
}

} // namespace

namespace {

// An IV beyond OpenSSL's 16-byte buffers reaches the engine whole only when declared; a
// failing call leaves the engine's reason on OpenSSL's error queue.
TEST(EngineErrors, UndeclaredLargeIvAndFailedCallsLeaveAReasonOnTheQueue)
{
    const int lib = orvane::engineErrorLibrary();
    const Bytes key(64, 0x21), iv(64, 0x42);
    for (const CipherRow& row : kCiphers) {
        if (row.iv <= 16 || EVP_CIPHER_get_mode(engineCipher(row.idx)) == EVP_CIPH_ECB_MODE)
            continue;
        SCOPED_TRACE(kEngineObjects[row.idx].shortName);
        ERR_clear_error();
        CipherCtx ctx(EVP_CIPHER_CTX_new());
        EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), engineCipher(row.idx), engine(), key.data(), iv.data()), 0);
        unsigned long e = ERR_get_error();
        EXPECT_EQ(ERR_GET_LIB(e), lib);
        EXPECT_EQ(ERR_GET_REASON(e), orvane::ORVANE_R_IV_LENGTH_NOT_DECLARED);
        EXPECT_NE(ERR_reason_error_string(e), nullptr);
        // Only the cipher's own length can be declared; the context then reports it.
        ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), engineCipher(row.idx), engine(), nullptr, nullptr), 1);
        EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, 16, nullptr), 0);
        EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), orvane::ORVANE_R_BAD_IV_LENGTH);
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, row.iv, nullptr), 1);
        EXPECT_EQ(EVP_CIPHER_CTX_get_iv_length(ctx.get()), row.iv);
        EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()), 1);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }

    // A partial block to Kalyna-512 CBC and data to a context without a key.
    ERR_clear_error();
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    ASSERT_EQ(initWithIv(ctx.get(), engineCipher(EOBJ_Dstu7624cbc_512), key, iv, 1), 1);
    Bytes out(256);
    int len = 0;
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &len, iv.data(), 10), 0);
    unsigned long e = ERR_get_error();
    EXPECT_EQ(ERR_GET_LIB(e), lib);
    EXPECT_EQ(ERR_GET_REASON(e), orvane::ORVANE_R_CIPHER_FAILED);
    const char* data = nullptr;
    int flags = 0;
    ERR_clear_error();
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &len, iv.data(), 64), 0);
    e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(ERR_GET_REASON(e), orvane::ORVANE_R_CIPHER_FAILED);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(std::string(data).find("do cipher"), std::string::npos);
    ERR_clear_error();

    // A digest update without data.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    ASSERT_EQ(EVP_DigestInit_ex(md.get(), engineMd(engineNid(EOBJ_Dstu7564_256)), engine()), 1);
    EXPECT_EQ(EVP_DigestUpdate(md.get(), nullptr, 5), 0);
    e = ERR_get_error();
    EXPECT_EQ(ERR_GET_LIB(e), lib);
    EXPECT_EQ(ERR_GET_REASON(e), orvane::ORVANE_R_DIGEST_FAILED);
    ERR_clear_error();
}

} // namespace

namespace {

// OpenSSL's own PBES2 decryption takes a 32-byte IV whole from the algorithm parameters: an
// encrypted PKCS#8 key under Kalyna-256 CTR reads back.
TEST(EngineCipherParams, Pbes2DecryptionTakesALargeIvFromTheParameters)
{
    std::mt19937 rng(12);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
    ASSERT_NE(p8, nullptr);
    unsigned char* der = nullptr;
    const int derLen = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
    ASSERT_GT(derLen, 0);
    const Bytes plain(der, der + derLen);

    const char pass[] = "correct horse";
    const Bytes salt = randomBytes(rng, 16), iv = randomBytes(rng, 32);
    const int iter = 1000;
    Bytes k(32);
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(pass, int(sizeof(pass) - 1), salt.data(), int(salt.size()), iter, EVP_sha256(), 32, k.data()), 1);
    const EVP_CIPHER* c = engineCipher(EOBJ_Dstu7624ctr_256);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    ASSERT_EQ(initWithIv(ctx.get(), c, k, iv, 1), 1);
    Bytes ct(plain.size());
    int len = 0;
    ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), ct.data(), &len, plain.data(), int(plain.size())), 1);
    ASSERT_EQ(len, int(plain.size()));

    PBE2PARAM* pbe2 = PBE2PARAM_new();
    X509_ALGOR_free(pbe2->keyfunc);
    pbe2->keyfunc = PKCS5_pbkdf2_set(iter, const_cast<unsigned char*>(salt.data()), int(salt.size()), NID_hmacWithSHA256, -1);
    pbe2->encryption->algorithm = OBJ_nid2obj(EVP_CIPHER_get_nid(c));
    pbe2->encryption->parameter = ASN1_TYPE_new();
    ASSERT_GT(EVP_CIPHER_param_to_asn1(ctx.get(), pbe2->encryption->parameter), 0);
    X509_SIG* sig = X509_SIG_new();
    X509_ALGOR* alg = nullptr;
    ASN1_OCTET_STRING* data = nullptr;
    X509_SIG_getm(sig, &alg, &data);
    ASSERT_EQ(X509_ALGOR_set0(alg, OBJ_nid2obj(NID_pbes2), V_ASN1_UNDEF, nullptr), 1);
    ASSERT_NE(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), pbe2, &alg->parameter), nullptr);
    ASSERT_EQ(ASN1_OCTET_STRING_set(data, ct.data(), int(ct.size())), 1);

    PKCS8_PRIV_KEY_INFO* back = PKCS8_decrypt(sig, pass, int(sizeof(pass) - 1));
    ASSERT_NE(back, nullptr);
    unsigned char* backDer = nullptr;
    const int backLen = i2d_PKCS8_PRIV_KEY_INFO(back, &backDer);
    EXPECT_EQ(Bytes(backDer, backDer + backLen), plain);
    // A wrong password gives no key.
    EXPECT_EQ(PKCS8_decrypt(sig, "wrong", 5), nullptr);
    ERR_clear_error();

    OPENSSL_free(backDer);
    PKCS8_PRIV_KEY_INFO_free(back);
    X509_SIG_free(sig);
    PBE2PARAM_free(pbe2);
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(p8);
    EVP_PKEY_free(key);
}

} // namespace
