// HMAC: the core over SHA-1/SHA-2 against the RFC values and OpenSSL; the keyed-digest objects
// over SHA-3 and SHAKE against published values, OpenSSL and a SHAKE-built reference; their rules.
#include "common/algid.h"
#include "hash/gost34311.h"
#include "hash/hmac.h"
#include "hash/msg_digest.h"
#include "hash/sha.h"
#include "hash/sha3.h"
#include "hash_test_util.h"

#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <cstring>

using namespace hashtest;

namespace {

constexpr AlgId hmacId(uint8_t number)
{
    return makeAlgId(ALGCAT_MAC, ALGMODE_HMAC, 0, number);
}

Obj<IKeyedDigest> makeMac(AlgId id)
{
    IKeyedDigest* p = nullptr;
    EXPECT_EQ(createKeyedDigestCtx(id, &p), SC_OK) << std::hex << id;
    return Obj<IKeyedDigest>(p);
}

Bytes macOf(AlgId id, const Bytes& key, const Bytes& msg, std::initializer_list<size_t> pieces = { size_t(-1) })
{
    auto m = makeMac(id);
    EXPECT_EQ(m->SetKey(key.data(), uint32_t(8 * key.size())), SC_OK);
    EXPECT_EQ(m->Init(nullptr, 0), SC_OK);
    feedPieces(m.p, msg, pieces);
    return readDigest(m.p);
}

Bytes opensslHmac(const char* md, const Bytes& key, const Bytes& msg)
{
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    const OSSL_PARAM params[] = { OSSL_PARAM_construct_utf8_string("digest", const_cast<char*>(md), 0),
                                  OSSL_PARAM_construct_end() };
    Bytes out(EVP_MAX_MD_SIZE);
    size_t len = 0;
    EXPECT_EQ(EVP_MAC_init(ctx, key.data(), key.size(), params), 1);
    EXPECT_EQ(EVP_MAC_update(ctx, msg.data(), msg.size()), 1);
    EXPECT_EQ(EVP_MAC_final(ctx, out.data(), &len, out.size()), 1);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    out.resize(len);
    return out;
}

Bytes shake(const char* name, const Bytes& in, size_t outLen)
{
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Bytes out(outLen);
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, in.data(), in.size());
    EVP_DigestFinalXOF(ctx, out.data(), outLen);
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    return out;
}

// HMAC with H(x) = the first d bytes of SHAKE(x), block size = rate.
Bytes shakeHmacReference(const char* name, size_t rate, size_t d, const Bytes& key, const Bytes& msg)
{
    Bytes k0 = key.size() > rate ? shake(name, key, d) : key;
    k0.resize(rate, 0);
    Bytes in(rate), out(rate);
    for (size_t i = 0; i < rate; ++i) {
        in[i] = k0[i] ^ 0x36;
        out[i] = k0[i] ^ 0x5C;
    }
    in.insert(in.end(), msg.begin(), msg.end());
    const Bytes inner = shake(name, in, d);
    out.insert(out.end(), inner.begin(), inner.end());
    return shake(name, out, d);
}

Bytes counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i);
    return b;
}

template <class H>
Bytes coreHmac(const Bytes& key, const Bytes& msg)
{
    THMAC<H> m;
    EXPECT_EQ(m.SetKey(key.data(), uint32_t(8 * key.size())), SC_OK);
    m.Start(nullptr, 0);
    m.Update(msg.data(), msg.size());
    EXPECT_EQ(m.FinalBits(0, 0), SC_OK);
    Bytes d(H::DIGEST_SIZE);
    m.GetDigest(d.data(), d.size());
    return d;
}

struct MacAlg {
    uint8_t number;
    const char* name;
    size_t rate, d;
};
const MacAlg kSha3Macs[] = {
    { ALG_SHA3_224, "SHA3-224", 144, 28 }, { ALG_SHA3_256, "SHA3-256", 136, 32 },
    { ALG_SHA3_384, "SHA3-384", 104, 48 }, { ALG_SHA3_512, "SHA3-512", 72, 64 },
    { ALG_SHAKE128, "SHAKE128", 168, 16 }, { ALG_SHAKE256, "SHAKE256", 136, 32 },
};

} // namespace

TEST(Hmac, Sha2CoreAgreesWithRfcValuesAndOpenSsl)
{
    const auto all = testvec::load("hmac.txt");
    const std::pair<const char*, Bytes (*)(const Bytes&, const Bytes&)> families[] = {
        { "HMAC-SHA-1", coreHmac<CSHA160> },   { "HMAC-SHA224", coreHmac<CSHA224> },
        { "HMAC-SHA256", coreHmac<CSHA256> }, { "HMAC-SHA384", coreHmac<CSHA384> },
        { "HMAC-SHA512", coreHmac<CSHA512> },
    };
    for (const auto& [alg, fn] : families)
        for (const auto& r : testvec::select(all, "alg", alg)) {
            SCOPED_TRACE(r.text("id"));
            const Bytes mac = r.bytes("mac");
            Bytes got = fn(r.bytes("key"), r.bytes("msg"));
            got.resize(mac.size()); // the truncated case of RFC 4231
            EXPECT_EQ(testvec::toHex(got), testvec::toHex(mac));
        }

    const Bytes jefe = { 'J', 'e', 'f', 'e' };
    const std::string text = "what do ya want for nothing?";
    const Bytes msg(text.begin(), text.end());
    EXPECT_EQ(testvec::toHex(coreHmac<CSHA512_224>(jefe, msg)), "4A530B31A79EBCCE36916546317C45F247D83241DFB818FD37254BDE");
    EXPECT_EQ(testvec::toHex(coreHmac<CSHA512_256>(jefe, msg)),
              "6DF7B24630D5CCB2EE335407081A87188C221489768FA2020513B2D593359456");

    std::mt19937 rng(198);
    for (size_t keyLen : { 1, 20, 64, 65, 128, 129, 300 })
        for (size_t msgLen : { 0, 63, 64, 65, 200 }) {
            const Bytes key = randomBytes(rng, keyLen), m = randomBytes(rng, msgLen);
            ASSERT_EQ(coreHmac<CSHA224>(key, m), opensslHmac("SHA224", key, m)) << keyLen << "/" << msgLen;
            ASSERT_EQ(coreHmac<CSHA256>(key, m), opensslHmac("SHA256", key, m)) << keyLen << "/" << msgLen;
            ASSERT_EQ(coreHmac<CSHA512_224>(key, m), opensslHmac("SHA512-224", key, m)) << keyLen;
            ASSERT_EQ(coreHmac<CSHA512_256>(key, m), opensslHmac("SHA512-256", key, m)) << keyLen;
        }
}

TEST(Hmac, GostCoreAgreesWithPublishedValue)
{
    // HMAC over GOST 34.311-95 with the default S-box (block 32 bytes), as key containers use it.
    const auto file = testvec::load("gost.txt");
    const auto& r = testvec::byId(file, "hmac-gost34311-dstu4145-cr");
    EXPECT_EQ(testvec::toHex(coreHmac<CGOST3431195>(r.bytes("key"), r.bytes("msg"))), testvec::toHex(r.bytes("mac")));
}

TEST(Hmac, Sha3PublishedExamples)
{
    // NIST HMAC-SHA3 examples: keys shorter than, equal to and longer than the rate.
    struct Case {
        uint8_t number;
        size_t keyLen;
        const char* text;
        const char* mac;
    } cases[] = {
        { ALG_SHA3_224, 28, "Sample message for keylen<blocklen", "332CFD59347FDB8E576E77260BE4ABA2D6DC53117B3BFB52C6D18C04" },
        { ALG_SHA3_256, 32, "Sample message for keylen<blocklen", "4FE8E202C4F058E8DDDC23D8C34E467343E23555E24FC2F025D598F558F67205" },
        { ALG_SHA3_384, 48, "Sample message for keylen<blocklen",
          "D588A3C51F3F2D906E8298C1199AA8FF6296218127F6B38A90B6AFE2C5617725BC99987F79B22A557B6520DB710B7F42" },
        { ALG_SHA3_512, 64, "Sample message for keylen<blocklen",
          "4EFD629D6C71BF86162658F29943B1C308CE27CDFA6DB0D9C3CE81763F9CBCE5F7EBE9868031DB1A8F8EB7B6B95E5C5E3F657A8996C86A2F6527E307F0213196" },
        { ALG_SHA3_224, 144, "Sample message for keylen=blocklen", "D8B733BCF66C644A12323D564E24DCF3FC75F231F3B67968359100C7" },
        { ALG_SHA3_256, 136, "Sample message for keylen=blocklen", "68B94E2E538A9BE4103BEBB5AA016D47961D4D1AA906061313B557F8AF2C3FAA" },
        { ALG_SHA3_512, 72, "Sample message for keylen=blocklen",
          "544E257EA2A3E5EA19A590E6A24B724CE6327757723FE2751B75BF007D80F6B360744BF1B7A88EA585F9765B47911976D3191CF83C039F5FFAB0D29CC9D9B6DA" },
        { ALG_SHA3_224, 145, "Sample message for keylen>blocklen", "4B26D10F99F21F9645CDFECEAF7B17772470BEA76D490529383E3FF6" },
        { ALG_SHA3_384, 105, "Sample message for keylen>blocklen",
          "6ECBF9819E4499220978DDA05195E3FC389A4471DC4CAA1CC9292E3241DE84941CAE104F3B586854282B25F1860610A1" },
    };
    for (const auto& c : cases) {
        const std::string t = c.text;
        EXPECT_EQ(testvec::toHex(macOf(hmacId(c.number), counting(c.keyLen), Bytes(t.begin(), t.end()))), c.mac)
            << int(c.number) << "/" << c.keyLen;
    }
    // HMAC-SHAKE: values of the construction over OpenSSL's SHAKE.
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    const Bytes msg(fox.begin(), fox.end());
    EXPECT_EQ(testvec::toHex(macOf(hmacId(ALG_SHAKE128), counting(200), msg)), "193B7C1C996493922C2993605822A7FB");
    EXPECT_EQ(testvec::toHex(macOf(hmacId(ALG_SHAKE256), counting(137), msg)),
              "56A632B9A5DF7576D42402727390473C5ED4DD396FFE401F3586C33444BCAE15");
}

TEST(Hmac, Sha3AndShakeAgreeWithReferences)
{
    std::mt19937 rng(2026);
    for (const auto& a : kSha3Macs) {
        SCOPED_TRACE(a.name);
        const bool isShake = std::strncmp(a.name, "SHAKE", 5) == 0;
        for (size_t keyLen : { size_t(1), size_t(16), a.rate - 1, a.rate, a.rate + 1, size_t(400) })
            for (size_t msgLen : { size_t(0), a.rate - 1, a.rate, a.rate + 1, size_t(500) }) {
                const Bytes key = randomBytes(rng, keyLen), msg = randomBytes(rng, msgLen);
                const Bytes ref = isShake ? shakeHmacReference(a.name, a.rate, a.d, key, msg)
                                          : opensslHmac(a.name, key, msg);
                ASSERT_EQ(testvec::toHex(macOf(hmacId(a.number), key, msg, { 7, a.rate })), testvec::toHex(ref))
                    << keyLen << "/" << msgLen;
            }
        // A key of rate + 1 bytes acts as its d-byte digest.
        const Bytes longKey = randomBytes(rng, a.rate + 1), msg = randomBytes(rng, 10);
        const Bytes digestKey = isShake ? shake(a.name, longKey, a.d) : [&] {
            auto h = makeHash(makeAlgId(ALGCAT_HASH, 0, 0, a.number));
            h->Init(nullptr, 0);
            h->Update(longKey.data(), longKey.size());
            h->Final();
            return readDigest(h.p);
        }();
        EXPECT_EQ(macOf(hmacId(a.number), longKey, msg), macOf(hmacId(a.number), digestKey, msg));
    }
}

TEST(Hmac, KeyedObjectSequenceRules)
{
    auto m = makeMac(hmacId(ALG_SHA3_256));
    uint8_t out[32];
    // Never keyed: a message can be started but no data is taken and no MAC is produced.
    EXPECT_EQ(m->Init(nullptr, 0), SC_OK);
    EXPECT_EQ(m->Update("x", 1), SC_NOT_READY);
    EXPECT_EQ(m->Final(), SC_NOT_READY);
    EXPECT_EQ(m->GetDigest(out, 32), SC_BAD_SEQUENCE);
    EXPECT_EQ(m->Final(), SC_BAD_SEQUENCE);

    const Bytes key = counting(20), msg = counting(50);
    EXPECT_EQ(m->SetKey(key.data(), 0), SC_BAD_LENGTH);
    EXPECT_EQ(m->SetKey(key.data(), 12), SC_BAD_LENGTH);
    ASSERT_EQ(m->SetKey(key.data(), 160), SC_OK);
    EXPECT_EQ(m->Update(msg.data(), msg.size()), SC_BAD_SEQUENCE); // keyed but not started
    ASSERT_EQ(m->Init(nullptr, 0), SC_OK);
    ASSERT_EQ(m->Update(msg.data(), msg.size()), SC_OK);
    EXPECT_EQ(m->GetDigest(out, 32), SC_BAD_SEQUENCE); // keyed inner state is never handed out
    ASSERT_EQ(m->Final(), SC_OK);
    const Bytes mac = readDigest(m.p);
    EXPECT_EQ(mac, opensslHmac("SHA3-256", key, msg));
    EXPECT_EQ(m->Update(msg.data(), 1), SC_BAD_SEQUENCE);

    // A refused key leaves the earlier one in force; the same message gives the same MAC.
    EXPECT_EQ(m->SetKey(key.data(), 7), SC_BAD_LENGTH);
    ASSERT_EQ(m->Init(nullptr, 0), SC_OK);
    ASSERT_EQ(m->Update(msg.data(), msg.size()), SC_OK);
    ASSERT_EQ(m->FinalBits(0xFF, 0), SC_OK);
    EXPECT_EQ(readDigest(m.p), mac);

    // Reading and verifying by length.
    uint8_t big[100];
    std::memset(big, 0xEE, sizeof(big));
    ASSERT_EQ(m->GetDigest(big, 100), SC_OK);
    EXPECT_EQ(Bytes(big, big + 32), mac);
    EXPECT_EQ(big[32], 0xEE);
    EXPECT_EQ(m->GetDigest(nullptr, 0), SC_NULL_ARG);
    EXPECT_EQ(m->VerifyDigest(mac.data(), 16), SC_OK);
    EXPECT_EQ(m->VerifyDigest(mac.data(), 0), SC_MISMATCH);
    EXPECT_EQ(m->VerifyDigest(nullptr, 16), SC_NULL_ARG);
    Bytes wrong = mac;
    wrong[31] ^= 1;
    EXPECT_EQ(m->VerifyDigest(wrong.data(), 32), SC_MISMATCH);

    // FinalBits with 8 bits ends the message without a MAC.
    ASSERT_EQ(m->Init(nullptr, 0), SC_OK);
    EXPECT_EQ(m->FinalBits(0, 8), SC_BAD_LENGTH);
    EXPECT_EQ(m->Update("x", 1), SC_BAD_SEQUENCE);
    EXPECT_EQ(m->VerifyDigest(mac.data(), 32), SC_BAD_SEQUENCE);

    // SetKey in the middle of a message ends that message: the next one needs Init.
    ASSERT_EQ(m->Init(nullptr, 0), SC_OK);
    ASSERT_EQ(m->Update(msg.data(), 5), SC_OK);
    ASSERT_EQ(m->SetKey(counting(300).data(), 8 * 300), SC_OK);
    EXPECT_EQ(m->Update(msg.data(), 5), SC_BAD_SEQUENCE);
    EXPECT_EQ(m->Final(), SC_BAD_SEQUENCE);
}

TEST(Hmac, KeyedObjectQueriesAndFactory)
{
    for (const auto& a : kSha3Macs) {
        auto m = makeMac(hmacId(a.number));
        EXPECT_EQ(m->GetBlockSize(), int(a.rate));
        EXPECT_EQ(m->GetDigestSize(), int(a.d));
        EXPECT_EQ(m->GetStateSize(), int(a.d));
        EXPECT_EQ(m->GetParamCount(), 0);
        uint32_t lo = 1, hi = 1, step = 1;
        m->GetKeySizes(&lo, &hi, &step);
        EXPECT_EQ(lo, 8 * a.d);
        EXPECT_EQ(hi, 8 * a.d);
        EXPECT_EQ(step, 0u);
        m->GetKeySizes(nullptr, nullptr, nullptr);
        EXPECT_EQ(m->SetParam(0, "x", 1, 0), SC_BAD_PARAM_TYPE);
        EXPECT_EQ(m->GetAlgId(), hmacId(a.number));
    }
    IKeyedDigest* p = reinterpret_cast<IKeyedDigest*>(0x1);
    EXPECT_EQ(createKeyedDigestCtx(makeAlgId(ALGCAT_HASH, ALGMODE_HMAC, 0, ALG_SHA3_256), &p), SC_NOT_PROVIDED);
    EXPECT_EQ(p, reinterpret_cast<IKeyedDigest*>(0x1));
    EXPECT_EQ(createKeyedDigestCtx(hmacId(ALG_SHA3_256), nullptr), SC_NULL_ARG);
    EXPECT_EQ(createKeyedDigestCtx(makeAlgId(ALGCAT_MAC, 99, 0, ALG_SHA3_256), &p), SC_UNKNOWN_FAMILY);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(createKeyedDigestCtx(hmacId(ALG_DES), &p), SC_UNSUPPORTED);
    const AlgId authId = makeAlgId(ALGCAT_AUTHENTICATED, ALGMODE_HMAC, 7, ALG_SHAKE128);
    ASSERT_EQ(createKeyedDigestCtx(authId, &p), SC_OK);
    EXPECT_EQ(p->GetAlgId(), authId);
    p->Release();
}

TEST(Hmac, KeyedObjectClone)
{
    const Bytes key = counting(40), msg = counting(300);
    auto m = makeMac(hmacId(ALG_SHAKE256));
    ASSERT_EQ(m->SetKey(key.data(), 320), SC_OK);
    ASSERT_EQ(m->Init(nullptr, 0), SC_OK);
    ASSERT_EQ(m->Update(msg.data(), 150), SC_OK);
    IKeyedDigest* c = nullptr;
    ASSERT_EQ(m->Clone(&c), SC_OK);
    Obj<IKeyedDigest> copy(c);
    ASSERT_EQ(copy->Update(msg.data() + 150, 150), SC_OK);
    ASSERT_EQ(m->Update(msg.data() + 150, 150), SC_OK);
    ASSERT_EQ(copy->Final(), SC_OK);
    ASSERT_EQ(m->Final(), SC_OK);
    EXPECT_EQ(readDigest(copy.p), readDigest(m.p));

    // A clone of a finished object carries the MAC and the key.
    IKeyedDigest* c2 = nullptr;
    ASSERT_EQ(m->Clone(&c2), SC_OK);
    Obj<IKeyedDigest> finished(c2);
    EXPECT_EQ(readDigest(finished.p), readDigest(m.p));
    ASSERT_EQ(finished->Init(nullptr, 0), SC_OK);
    ASSERT_EQ(finished->Update(msg.data(), msg.size()), SC_OK);
    ASSERT_EQ(finished->Final(), SC_OK);
    EXPECT_EQ(readDigest(finished.p), readDigest(m.p));

    // Cloning into the pointer that holds the source keeps the source alive.
    IKeyedDigest* self = m.p;
    ASSERT_EQ(m->Clone(&self), SC_OK);
    Obj<IKeyedDigest> third(self);
    EXPECT_NE(self, m.p);
    EXPECT_EQ(readDigest(third.p), readDigest(m.p));
    EXPECT_EQ(m->Clone(nullptr), SC_NULL_ARG);
}

TEST(Hmac, CoreDestructorWipesKeyBlocks)
{
    using M = THMAC<CSHA3_384>;
    alignas(16) unsigned char storage[sizeof(M)];
    auto* m = new (storage) M;
    const Bytes key = counting(33);
    ASSERT_EQ(m->SetKey(key.data(), 8 * 33), SC_OK);
    m->Start(nullptr, 0);
    const size_t inner = reinterpret_cast<unsigned char*>(m->inner) - storage;
    const size_t outer = reinterpret_cast<unsigned char*>(m->outer) - storage;
    const size_t st = reinterpret_cast<unsigned char*>(m->state) - storage;
    m->~M();
    for (size_t i = 0; i < M::B; ++i) {
        ASSERT_EQ(storage[inner + i], 0) << i;
        ASSERT_EQ(storage[outer + i], 0) << i;
    }
    for (size_t i = 0; i < 200; ++i)
        ASSERT_EQ(storage[st + i], 0) << i;
}

// The chaining states prepared at SetKey: one key over many messages, a new key, a long key,
// a clone in mid-message, all against OpenSSL.
TEST(Hmac, PreparedStatesFollowTheKey)
{
    const Bytes k1 = counting(20), k2 = counting(64), k3 = counting(200);
    auto m = makeMac(hmacId(ALG_SHA256));
    for (const Bytes* key : { &k1, &k2, &k3 }) {
        ASSERT_EQ(m->SetKey(key->data(), uint32_t(8 * key->size())), SC_OK);
        for (size_t len : { 0, 1, 55, 64, 65, 300 }) {
            const Bytes msg = counting(len);
            ASSERT_EQ(m->Init(nullptr, 0), SC_OK);
            ASSERT_EQ(m->Update(msg.data(), msg.size()), SC_OK);
            ASSERT_EQ(m->Final(), SC_OK);
            EXPECT_EQ(readDigest(m.p), opensslHmac("SHA256", *key, msg)) << key->size() << " " << len;
        }
    }
    const Bytes msg = counting(150);
    ASSERT_EQ(m->Init(nullptr, 0), SC_OK);
    ASSERT_EQ(m->Update(msg.data(), 70), SC_OK);
    IKeyedDigest* c = nullptr;
    ASSERT_EQ(m->Clone(&c), SC_OK);
    Obj<IKeyedDigest> copy(c);
    ASSERT_EQ(copy->Update(msg.data() + 70, 80), SC_OK);
    ASSERT_EQ(copy->Final(), SC_OK);
    EXPECT_EQ(readDigest(copy.p), opensslHmac("SHA256", k3, msg));
    ASSERT_EQ(copy->Init(nullptr, 0), SC_OK); // the clone keeps the key for the next message
    ASSERT_EQ(copy->Final(), SC_OK);
    EXPECT_EQ(readDigest(copy.p), opensslHmac("SHA256", k3, Bytes {}));
}
