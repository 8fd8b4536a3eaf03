// The keyed-digest objects through the factory: every identifier, the calling order, clones,
// verification and the faults the objects guard against.
#include "mac_test_util.h"

#include <openssl/evp.h>

using namespace mactest;

namespace {

constexpr AlgId macId(uint8_t mode, uint8_t number) { return makeAlgId(ALGCAT_MAC, mode, 0, number); }

struct Kind {
    AlgId id;
    int block, digest, state, params;
    uint32_t keyMin, keyMax, keyStep;
};

// Every keyed digest the factory makes, with the sizes it reports.
std::vector<Kind> allKinds()
{
    std::vector<Kind> k = {
        { macId(ALGMODE_HMAC, ALG_GOST34311), 32, 32, 32, 5, 256, 256, 0 },
        { macId(ALGMODE_HMAC, ALG_SHA1), 64, 20, 20, 0, 160, 160, 0 },
        { macId(ALGMODE_HMAC, ALG_SHA224), 64, 28, 32, 0, 224, 224, 0 },
        { macId(ALGMODE_HMAC, ALG_SHA256), 64, 32, 32, 0, 256, 256, 0 },
        { macId(ALGMODE_HMAC, ALG_SHA384), 128, 48, 64, 0, 384, 384, 0 },
        { macId(ALGMODE_HMAC, ALG_SHA512), 128, 64, 64, 0, 512, 512, 0 },
        { macId(ALGMODE_HMAC, ALG_SHA512_224), 128, 28, 64, 0, 224, 224, 0 },
        { macId(ALGMODE_HMAC, ALG_SHA512_256), 128, 32, 64, 0, 256, 256, 0 },
        { macId(ALGMODE_HMAC, ALG_KUPYNA256), 64, 32, 64, 2, 256, 256, 0 },
        { macId(ALGMODE_HMAC, ALG_KUPYNA384), 128, 48, 128, 2, 384, 384, 0 },
        { macId(ALGMODE_HMAC, ALG_KUPYNA512), 128, 64, 128, 2, 512, 512, 0 },
        { macId(ALGMODE_HMAC, ALG_SHA3_224), 144, 28, 28, 0, 224, 224, 0 },
        { macId(ALGMODE_HMAC, ALG_SHA3_256), 136, 32, 32, 0, 256, 256, 0 },
        { macId(ALGMODE_HMAC, ALG_SHA3_384), 104, 48, 48, 0, 384, 384, 0 },
        { macId(ALGMODE_HMAC, ALG_SHA3_512), 72, 64, 64, 0, 512, 512, 0 },
        { macId(ALGMODE_HMAC, ALG_SHAKE128), 168, 16, 16, 0, 128, 128, 0 },
        { macId(ALGMODE_HMAC, ALG_SHAKE256), 136, 32, 32, 0, 256, 256, 0 },
        { macId(ALGMODE_HMAC, ALG_POLY1305), 16, 16, 0, 0, 256, 256, 0 },
        { macId(ALGMODE_KMAC, ALG_KUPYNA256), 32, 32, 64, 2, 256, 256, 0 },
        { macId(ALGMODE_KMAC, ALG_KUPYNA384), 48, 48, 128, 2, 384, 384, 0 },
        { macId(ALGMODE_KMAC, ALG_KUPYNA512), 64, 64, 128, 2, 512, 512, 0 },
        { macId(ALGMODE_MAC_CBC, ALG_DES), 8, 8, 8, 0, 64, 64, 0 },
        { macId(ALGMODE_MAC_CBC, ALG_TDES), 8, 8, 8, 0, 128, 192, 64 },
        { macId(ALGMODE_MAC_CBC, ALG_GOST28147), 8, 4, 8, 1, 256, 256, 0 },
    };
    for (uint8_t n = ALG_AES128; n <= ALG_AES256; ++n) {
        const uint32_t bits = 128 + 64 * (n - ALG_AES128);
        k.push_back({ macId(ALGMODE_MAC_CBC, n), 16, 16, 16, 5, bits, bits, 0 });
        k.push_back({ macId(ALGMODE_GMAC, n), 16, 16, 12, 5, bits, bits, 0 });
        k.push_back({ macId(ALGMODE_CCM, n), 16, 16, 16, 5, bits, bits, 0 });
    }
    const std::pair<int, uint32_t> kalyna[] = { { 16, 128 }, { 16, 256 }, { 32, 256 }, { 32, 512 }, { 64, 512 } };
    for (uint8_t i = 0; i < 5; ++i)
        for (uint8_t mode : { ALGMODE_MAC_CBC, ALGMODE_GMAC, ALGMODE_GCM, ALGMODE_CCM }) {
            const auto [b, bits] = kalyna[i];
            k.push_back({ macId(mode, uint8_t(ALG_KALYNA_128_128 + i)), b, b, b, 9, bits, bits, 0 });
        }
    return k;
}

// A keyed, started object of the kind, with the parameters and start value it needs.
IKeyedDigest* started(AlgId id, std::mt19937& rng, Bytes* ivOut = nullptr)
{
    IKeyedDigest* m = create(id);
    if (!m)
        return nullptr;
    uint32_t maxBits = 0;
    m->GetKeySizes(nullptr, &maxBits, nullptr);
    const Bytes key = randomBytes(rng, maxBits / 8);
    const uint8_t mode = algMode(id), n = algNumber(id);
    const bool kalyna = n >= ALG_KALYNA_128_128 && n <= ALG_KALYNA_512_512;
    Bytes iv;
    if (mode == ALGMODE_CCM && kalyna) {
        const Bytes nb = le(32, 8), ad = le(40, 8);
        EXPECT_EQ(m->SetParam(8, nb.data(), 8, 0), SC_OK);
        EXPECT_EQ(m->SetParam(5, ad.data(), 8, 0), SC_OK);
        iv = randomBytes(rng, size_t(m->GetBlockSize()));
    } else if (mode == ALGMODE_CCM) {
        iv = randomBytes(rng, 13);
    } else if (mode == ALGMODE_GMAC && !kalyna) {
        iv = randomBytes(rng, 12);
    }
    EXPECT_EQ(m->SetKey(key.data(), maxBits), SC_OK) << std::hex << id;
    EXPECT_EQ(m->Init(iv.empty() ? nullptr : iv.data(), iv.size()), SC_OK) << std::hex << id;
    if (ivOut)
        *ivOut = iv;
    return m;
}

Bytes finish(IKeyedDigest* m, const Bytes& rest)
{
    EXPECT_EQ(m->Update(rest.data(), rest.size()), SC_OK);
    EXPECT_EQ(m->Final(), SC_OK);
    Bytes d(size_t(m->GetDigestSize()));
    EXPECT_EQ(m->GetDigest(d.data(), d.size()), SC_OK);
    return d;
}

} // namespace

TEST(MacFactory, BuildsEveryKindWithItsSizes)
{
    const auto kinds = allKinds();
    EXPECT_EQ(kinds.size(), 53u);
    for (const auto& k : kinds) {
        SCOPED_TRACE(testing::Message() << std::hex << k.id);
        for (AlgId id : { k.id, (k.id & 0x00FFFFFFu) | 0x0C000000u, k.id | 0x1F00u }) {
            Mac m(create(id));
            ASSERT_NE(m.p, nullptr);
            EXPECT_EQ(m->GetAlgId(), id);
            EXPECT_EQ(m->GetBlockSize(), k.block);
            EXPECT_EQ(m->GetDigestSize(), k.digest);
            EXPECT_EQ(m->GetStateSize(), k.state);
            EXPECT_EQ(m->GetParamCount(), k.params);
            uint32_t lo = 1, hi = 1, step = 1;
            m->GetKeySizes(&lo, &hi, &step);
            EXPECT_EQ(lo, k.keyMin);
            EXPECT_EQ(hi, k.keyMax);
            EXPECT_EQ(step, k.keyStep);
        }
    }
    // The second CBC-MAC code and the Poly1305 mode with any primitive byte.
    for (AlgId id : { 0x030C0004u, 0x030C0001u, 0x030C0003u, 0x03290000u, 0x032900FFu }) {
        Mac m(create(id));
        EXPECT_NE(m.p, nullptr) << std::hex << id;
    }
}

TEST(MacFactory, RefusesWhatItDoesNotMake)
{
    EXPECT_EQ(createKeyedDigestCtx(0x03080014, nullptr), SC_NULL_ARG);
    IKeyedDigest* sentinel = reinterpret_cast<IKeyedDigest*>(uintptr_t(0x10));
    IKeyedDigest* out = sentinel;
    EXPECT_EQ(createKeyedDigestCtx(0x02080014, &out), SC_NOT_PROVIDED);
    EXPECT_EQ(out, sentinel);
    const std::pair<AlgId, int> refused[] = {
        { 0x030A0004, SC_UNKNOWN_FAMILY }, // no GCM keyed digest over AES
        { 0x03050004, SC_UNKNOWN_FAMILY }, { 0x03010004, SC_UNKNOWN_FAMILY },
        { 0x03080011, SC_UNSUPPORTED },    { 0x03100018, SC_UNSUPPORTED },
        { 0x0307000C, SC_UNSUPPORTED },    { 0x03090003, SC_UNSUPPORTED },
        { 0x030B0001, SC_UNSUPPORTED },    { 0x030A0003, SC_UNSUPPORTED },
    };
    for (const auto& [id, rc] : refused) {
        out = sentinel;
        EXPECT_EQ(createKeyedDigestCtx(id, &out), rc) << std::hex << id;
        EXPECT_EQ(out, nullptr);
    }
}

// For every kind: a second message on the same object equals the first, a clone taken in the
// middle finishes to the same tag (also after its source is released), any changed byte of the
// tag and an empty expected value are refused.
TEST(MacObjects, EveryKindRestartsClonesAndRefusesForgedTags)
{
    std::mt19937 rng(11);
    for (const auto& k : allKinds()) {
        SCOPED_TRACE(testing::Message() << std::hex << k.id);
        std::mt19937 keyRng(k.id);
        Bytes iv;
        Mac m(started(k.id, keyRng, &iv));
        ASSERT_NE(m.p, nullptr);
        const Bytes head = randomBytes(rng, 37), tail = randomBytes(rng, 70);
        ASSERT_EQ(m->Update(head.data(), head.size()), SC_OK);
        IKeyedDigest* copy = nullptr;
        ASSERT_EQ(m->Clone(&copy), SC_OK);
        Mac clone(copy);
        const Bytes tag = finish(m.p, tail);
        EXPECT_EQ(finish(clone.p, tail), tag);

        // A fresh object with the same key and start value, and this one started again after
        // another message, give the same tag.
        std::mt19937 sameRng(k.id);
        Mac again(started(k.id, sameRng));
        again->Update(head.data(), head.size());
        EXPECT_EQ(finish(again.p, tail), tag);
        ASSERT_EQ(again->Init(iv.empty() ? nullptr : iv.data(), iv.size()), SC_OK);
        again->Update(head.data(), head.size());
        EXPECT_EQ(finish(again.p, tail), tag);

        EXPECT_EQ(m->VerifyDigest(tag.data(), tag.size()), SC_OK);
        Bytes half(tag.size() / 2); // a truncated tag: the trailing bytes for the Kupyna kinds
        EXPECT_EQ(m->GetDigest(half.data(), half.size()), SC_OK);
        EXPECT_EQ(m->VerifyDigest(half.data(), half.size()), SC_OK);
        EXPECT_EQ(m->VerifyDigest(tag.data(), 0), SC_MISMATCH);
        for (size_t i : { size_t(0), tag.size() - 1 }) {
            Bytes forged = tag;
            forged[i] ^= 0x01;
            EXPECT_EQ(m->VerifyDigest(forged.data(), forged.size()), SC_MISMATCH);
        }
        // Releasing the source leaves the clone usable.
        IKeyedDigest* second = nullptr;
        ASSERT_EQ(clone->Clone(&second), SC_OK);
        clone.p->Release();
        clone.p = second;
        EXPECT_EQ(clone->VerifyDigest(tag.data(), tag.size()), SC_OK);
    }
}

TEST(MacObjects, CallingOrder)
{
    std::mt19937 rng(2);
    const uint8_t b[4] = { 1, 2, 3, 4 };
    for (const auto& k : allKinds()) {
        SCOPED_TRACE(testing::Message() << std::hex << k.id);
        Mac m(create(k.id));
        EXPECT_EQ(m->Update(b, 4), SC_BAD_SEQUENCE);
        Mac s(started(k.id, rng));
        ASSERT_EQ(s->Update(b, 1), SC_OK); // Kalyna GMAC and GCM refuse to finish an empty message
        ASSERT_EQ(s->Final(), SC_OK);
        EXPECT_EQ(s->Update(b, 4), SC_BAD_SEQUENCE);
        EXPECT_EQ(s->FinalBits(0, 8), SC_BAD_SEQUENCE);
        uint8_t d[64];
        EXPECT_EQ(s->GetDigest(nullptr, 4), SC_NULL_ARG);
        EXPECT_EQ(s->VerifyDigest(nullptr, 4), SC_NULL_ARG);
        EXPECT_EQ(s->GetDigest(d, 1000), SC_OK);
    }
    // Init without a key: HMAC starts and then refuses data; KMAC refuses to start.
    Mac h(create(macId(ALGMODE_HMAC, ALG_SHA256)));
    EXPECT_EQ(h->Init(nullptr, 0), SC_OK);
    EXPECT_EQ(h->Update(b, 4), SC_NOT_READY);
    // Clone into a pointer that holds another object releases that object.
    IKeyedDigest* other = create(macId(ALGMODE_HMAC, ALG_SHA1));
    ASSERT_EQ(h->Clone(&other), SC_OK);
    EXPECT_EQ(other->GetAlgId(), h->GetAlgId());
    other->Release();
    Mac km(create(macId(ALGMODE_KMAC, ALG_KUPYNA256)));
    EXPECT_EQ(km->Init(nullptr, 0), SC_NOT_READY);
    EXPECT_EQ(km->Update(b, 4), SC_BAD_SEQUENCE);
}

TEST(MacObjects, KeyAndParameterRules)
{
    const Bytes key(64, 0x5A);
    struct Case {
        AlgId id;
        uint32_t bits;
        int rc;
    };
    const Case cases[] = {
        { macId(ALGMODE_HMAC, ALG_KUPYNA256), 0, SC_BAD_LENGTH },
        { macId(ALGMODE_HMAC, ALG_KUPYNA256), 12, SC_BAD_LENGTH },
        { macId(ALGMODE_HMAC, ALG_KUPYNA256), 8, SC_OK },
        { macId(ALGMODE_KMAC, ALG_KUPYNA256), 128, SC_OK },
        { macId(ALGMODE_KMAC, ALG_KUPYNA256), 256, SC_OK },
        { macId(ALGMODE_KMAC, ALG_KUPYNA256), 264, SC_BAD_LENGTH }, // beyond the key buffers
        { macId(ALGMODE_KMAC, ALG_KUPYNA512), 520, SC_BAD_LENGTH },
        { macId(ALGMODE_MAC_CBC, ALG_DES), 64, SC_OK },
        { macId(ALGMODE_MAC_CBC, ALG_TDES), 64, SC_BAD_SIZE },
        { macId(ALGMODE_MAC_CBC, ALG_TDES), 256, SC_BAD_SIZE },
        { macId(ALGMODE_MAC_CBC, ALG_GOST28147), 128, SC_BAD_SIZE },
        { macId(ALGMODE_MAC_CBC, ALG_AES128), 192, SC_BAD_LENGTH },
        { macId(ALGMODE_GMAC, ALG_KALYNA_256_512), 256, SC_BAD_LENGTH },
        { macId(ALGMODE_HMAC, ALG_POLY1305), 128, SC_BAD_KEY_SIZE },
    };
    for (const auto& c : cases) {
        Mac m(create(c.id));
        EXPECT_EQ(m->SetKey(key.data(), c.bits), c.rc) << std::hex << c.id << std::dec << " " << c.bits;
    }
    Mac m(create(macId(ALGMODE_HMAC, ALG_SHA512_224)));
    EXPECT_EQ(m->SetParam(0, nullptr, 0, 0), SC_BAD_PARAM_TYPE);
    Mac aes(create(macId(ALGMODE_GMAC, ALG_AES128)));
    const uint8_t v[8] = {};
    EXPECT_EQ(aes->SetParam(1, nullptr, 5, 0), SC_NULL_ARG);
    EXPECT_EQ(aes->SetParam(1, v, 0, 0), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(aes->SetParam(3, v, 8, 0), SC_BAD_LENGTH);
    EXPECT_EQ(aes->SetParam(5, v, 4, 0), SC_BAD_PARAM_TYPE);
    uint32_t len = 8;
    EXPECT_EQ(aes->GetParam(1, nullptr, &len, nullptr), SC_NOT_PROVIDED);
    Mac kal(create(macId(ALGMODE_GCM, ALG_KALYNA_128_128)));
    EXPECT_EQ(kal->GetParam(3, nullptr, &len, nullptr), SC_NOT_SUPPORTED);
    EXPECT_EQ(kal->SetParam(2, v, 8, 0), SC_BAD_LENGTH);
    // A length of 2^32 bits or more cannot be kept in the 32 bits of the length block.
    const Bytes big = le(uint64_t(1) << 32, 8);
    EXPECT_EQ(kal->SetParam(5, big.data(), 8, 0), SC_BAD_LENGTH);
    Mac gost(create(macId(ALGMODE_MAC_CBC, ALG_GOST28147)));
    uint8_t table[4096];
    len = 100;
    uint32_t format = 0;
    EXPECT_EQ(gost->GetParam(0, table, &len, &format), SC_BAD_LENGTH);
    EXPECT_EQ(len, 4096u);
}

TEST(MacObjects, StartValueRules)
{
    const Bytes key(32, 7), iv(64, 9);
    struct Case {
        AlgId id;
        const uint8_t* iv;
        size_t len;
        int rc;
    };
    const Case cases[] = {
        { macId(ALGMODE_MAC_CBC, ALG_AES128), iv.data(), 8, SC_BAD_LENGTH },
        { macId(ALGMODE_MAC_CBC, ALG_AES128), iv.data(), 0, SC_BAD_LENGTH },
        { macId(ALGMODE_MAC_CBC, ALG_DES), nullptr, 8, SC_BAD_LENGTH },
        { macId(ALGMODE_CCM, ALG_AES128), iv.data(), 12, SC_BAD_LENGTH },
        { macId(ALGMODE_CCM, ALG_AES128), nullptr, 13, SC_NULL_ARG },
        { macId(ALGMODE_CCM, ALG_AES128), iv.data(), 13, SC_OK },
        { macId(ALGMODE_GMAC, ALG_AES128), nullptr, 12, SC_BAD_LENGTH },
        { macId(ALGMODE_GMAC, ALG_AES128), iv.data(), 1, SC_OK },
        { macId(ALGMODE_GMAC, ALG_KALYNA_128_256), iv.data(), 12, SC_BAD_LENGTH },
        { macId(ALGMODE_GCM, ALG_KALYNA_128_256), nullptr, 0, SC_OK },
        { macId(ALGMODE_HMAC, ALG_GOST34311), iv.data(), 16, SC_BAD_LENGTH },
        { macId(ALGMODE_HMAC, ALG_GOST34311), iv.data(), 0, SC_NULL_ARG },
        { macId(ALGMODE_HMAC, ALG_SHA256), nullptr, 99, SC_OK },
        { macId(ALGMODE_HMAC, ALG_POLY1305), nullptr, 99, SC_OK },
    };
    for (const auto& c : cases) {
        Mac m(create(c.id));
        uint32_t bits = 0;
        m->GetKeySizes(nullptr, &bits, nullptr);
        ASSERT_EQ(m->SetKey(key.data(), bits), SC_OK);
        EXPECT_EQ(m->Init(c.iv, c.len), c.rc) << std::hex << c.id << std::dec << " " << c.len;
    }
    // A null start value stands for zeros where one is accepted; the Kalyna MACs do not read it.
    const Bytes zeros(32, 0), msg(50, 3), ivB(16, 0xA5);
    const AlgId aes = macId(ALGMODE_MAC_CBC, ALG_AES128);
    const Bytes k16(16, 1);
    const Bytes z16(16, 0);
    EXPECT_EQ(macOf(aes, k16, msg), macOf(aes, k16, msg, &z16));
    const AlgId gost = macId(ALGMODE_HMAC, ALG_GOST34311);
    EXPECT_EQ(macOf(gost, key, msg), macOf(gost, key, msg, &zeros));
    const Bytes iv32(32, 0x3C);
    EXPECT_NE(macOf(gost, key, msg), macOf(gost, key, msg, &iv32));
    for (uint8_t mode : { ALGMODE_MAC_CBC, ALGMODE_GMAC, ALGMODE_GCM })
        EXPECT_EQ(macOf(macId(mode, ALG_KALYNA_128_128), k16, msg), macOf(macId(mode, ALG_KALYNA_128_128), k16, msg, &ivB));
}

// GMAC over AES authenticates what Update gives, as associated data following parameter 1.
TEST(MacObjects, AesGmacAuthenticatesUpdateData)
{
    const Bytes key(16, 0x42), iv(12, 0x24), a = { 1, 2, 3, 4, 5 }, b(40, 0x77);
    Bytes ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    const AlgId id = macId(ALGMODE_GMAC, ALG_AES128);
    EXPECT_NE(macOf(id, key, b, &iv), macOf(id, key, {}, &iv));
    EXPECT_EQ(macOf(id, key, b, &iv, { { 1, a } }, 3), macOf(id, key, {}, &iv, { { 1, ab } }));
    EXPECT_EQ(macOf(id, key, ab, &iv, {}, 7), macOf(id, key, {}, &iv, { { 1, ab } }));
}

// GMAC prepares its hash key with the cipher key: a second key on the same object, and
// messages after it under new IVs, give what a fresh object gives.
TEST(MacObjects, AesGmacFollowsANewKey)
{
    const Bytes k1(16, 0x11), k2(16, 0x22), iv1(12, 0x24), iv2(16, 0x35), msg(100, 0x5A);
    const AlgId id = macId(ALGMODE_GMAC, ALG_AES128);
    Mac m(create(id));
    auto run = [&](const Bytes& iv) {
        EXPECT_EQ(m->Init(iv.data(), iv.size()), SC_OK);
        EXPECT_EQ(m->Update(msg.data(), msg.size()), SC_OK);
        EXPECT_EQ(m->Final(), SC_OK);
        Bytes d(16);
        EXPECT_EQ(m->GetDigest(d.data(), d.size()), SC_OK);
        return d;
    };
    ASSERT_EQ(m->SetKey(k1.data(), 128), SC_OK);
    EXPECT_EQ(run(iv1), macOf(id, k1, msg, &iv1));
    ASSERT_EQ(m->SetKey(k2.data(), 128), SC_OK);
    EXPECT_EQ(run(iv1), macOf(id, k2, msg, &iv1));
    EXPECT_EQ(run(iv2), macOf(id, k2, msg, &iv2));
}

TEST(MacObjects, AesCcmFormatsLongAssociatedDataAsOpenSsl)
{
    std::mt19937 rng(38);
    for (size_t adLen : { 0, 1, 14, 65279, 65280 })
        for (size_t nonceLen : { 7, 13 }) {
            SCOPED_TRACE(testing::Message() << adLen << "/" << nonceLen);
            const Bytes key = randomBytes(rng, 16), nonce = randomBytes(rng, nonceLen), ad = randomBytes(rng, adLen),
                        pt = randomBytes(rng, 21);
            const size_t tagLen = 12, L = 15 - nonceLen;
            std::vector<Param> params = { { 2, le(pt.size(), 8) }, { 3, le(tagLen, 4) }, { 4, le(L, 4) } };
            if (adLen)
                params.push_back({ 1, ad });
            const Bytes t = prefix(macOf(macId(ALGMODE_CCM, ALG_AES128), key, pt, &nonce, params, 5), tagLen);

            // OpenSSL's tag is T XOR E(A0), A0 = (L - 1) || nonce || 0.
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            int len = 0;
            Bytes ct(pt.size()), enc(tagLen);
            ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_128_ccm(), nullptr, nullptr, nullptr), 1);
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_SET_IVLEN, int(nonceLen), nullptr);
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_SET_TAG, int(tagLen), nullptr);
            ASSERT_EQ(EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data()), 1);
            ASSERT_EQ(EVP_EncryptUpdate(ctx, nullptr, &len, nullptr, int(pt.size())), 1);
            if (adLen) {
                ASSERT_EQ(EVP_EncryptUpdate(ctx, nullptr, &len, ad.data(), int(ad.size())), 1);
            }
            ASSERT_EQ(EVP_EncryptUpdate(ctx, ct.data(), &len, pt.data(), int(pt.size())), 1);
            ASSERT_EQ(EVP_EncryptFinal_ex(ctx, ct.data(), &len), 1);
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_CCM_GET_TAG, int(tagLen), enc.data());
            EVP_CIPHER_CTX_free(ctx);
            Bytes a0(16, 0), s0(16);
            a0[0] = uint8_t(L - 1);
            std::memcpy(a0.data() + 1, nonce.data(), nonceLen);
            EVP_CIPHER_CTX* ecb = EVP_CIPHER_CTX_new();
            EVP_EncryptInit_ex(ecb, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
            EVP_EncryptUpdate(ecb, s0.data(), &len, a0.data(), 16);
            EVP_CIPHER_CTX_free(ecb);
            for (size_t i = 0; i < tagLen; ++i)
                enc[i] ^= s0[i];
            EXPECT_EQ(testvec::toHex(t), testvec::toHex(enc));
        }
}

// The Kalyna MACs: every message stands alone on an object, the CCM length-field width must be
// usable, the finishing rules of the standard.
TEST(MacObjects, KalynaFinishingRules)
{
    const Bytes key(16, 0x33), whole(32, 0x11), partial(20, 0x22);
    // MAC-CBC: a padded message does not change the next, unpadded one.
    const AlgId mac = macId(ALGMODE_MAC_CBC, ALG_KALYNA_128_128);
    {
        Mac m(create(mac));
        ASSERT_EQ(m->SetKey(key.data(), 128), SC_OK);
        const Bytes first = finish((m->Init(nullptr, 0), m.p), partial);
        ASSERT_EQ(m->Init(nullptr, 0), SC_OK);
        EXPECT_EQ(finish(m.p, whole), macOf(mac, key, whole));
        EXPECT_NE(first, macOf(mac, key, whole));
    }
    // The padding flag selects the other whitening value for whole blocks.
    EXPECT_NE(macOf(mac, key, whole), macOf(mac, key, whole, nullptr, { { 4, le(1, 4) } }));
    // FinalBits: 8 bits refused (and the message ended); the bits below the count are ignored.
    for (AlgId id : { mac, macId(ALGMODE_GMAC, ALG_KALYNA_128_128), macId(ALGMODE_GCM, ALG_KALYNA_128_128) }) {
        auto bitsTag = [&](uint8_t last, uint32_t n) {
            Mac m(create(id));
            EXPECT_EQ(m->SetKey(key.data(), 128), SC_OK);
            EXPECT_EQ(m->Init(nullptr, 0), SC_OK);
            EXPECT_EQ(m->Update(partial.data(), partial.size()), SC_OK);
            if (n > 7) {
                EXPECT_EQ(m->FinalBits(last, n), SC_BAD_LENGTH);
                EXPECT_EQ(m->Update(key.data(), 1), SC_BAD_SEQUENCE);
                return Bytes {};
            }
            EXPECT_EQ(m->FinalBits(last, n), SC_OK);
            Bytes d(16);
            m->GetDigest(d.data(), 16);
            return d;
        };
        bitsTag(0xFF, 8);
        EXPECT_EQ(bitsTag(0xE7, 2), bitsTag(0xE0, 2)) << std::hex << id; // GMAC reads n + 1 bits
        EXPECT_NE(bitsTag(0xE0, 2), bitsTag(0x80, 2)) << std::hex << id;
    }
    // GMAC binds the message's own length: 17 bytes and the same 17 bytes and 15 zeros differ.
    const AlgId gmac = macId(ALGMODE_GMAC, ALG_KALYNA_128_128);
    Bytes seventeen(17, 0x5E), padded = seventeen;
    padded.resize(32, 0);
    EXPECT_NE(macOf(gmac, key, seventeen), macOf(gmac, key, padded));
    // Nothing to authenticate: the tag would be E(0), the hash key, so GMAC and GCM refuse it
    // and no tag can be read (DSTU 7624:2014 sec. 12.1 asks for associated data or data).
    // Bouncy Castle 1.72 and UAPKI return that tag; current bc-java refuses too.
    for (AlgId id : { gmac, macId(ALGMODE_GCM, ALG_KALYNA_128_128) }) {
        Mac m(create(id));
        ASSERT_EQ(m->SetKey(key.data(), 128), SC_OK);
        ASSERT_EQ(m->Init(nullptr, 0), SC_OK);
        EXPECT_EQ(m->Final(), SC_MISSING_INPUT) << std::hex << id;
        Bytes d(16);
        EXPECT_EQ(m->GetDigest(d.data(), 16), SC_BAD_SEQUENCE) << std::hex << id;
        ASSERT_EQ(m->Init(nullptr, 0), SC_OK);
        ASSERT_EQ(m->Update(key.data(), 1), SC_OK);
        EXPECT_EQ(m->Final(), SC_OK) << std::hex << id;
    }
    // CCM: the default length-field width (0) and widths beyond 8 bytes are refused at Init.
    const AlgId ccm = macId(ALGMODE_CCM, ALG_KALYNA_128_128);
    for (uint64_t nb : { 0, 3, 67 + 1, 200 }) {
        Mac m(create(ccm));
        ASSERT_EQ(m->SetKey(key.data(), 128), SC_OK);
        if (nb != 0) {
            const Bytes v = le(nb, 8);
            ASSERT_EQ(m->SetParam(8, v.data(), 8, 0), SC_OK);
        }
        const Bytes nonce(16, 1);
        EXPECT_EQ(m->Init(nonce.data(), 16), SC_BAD_PARAM_LENGTH) << nb;
        EXPECT_EQ(m->Update(nonce.data(), 1), SC_BAD_SEQUENCE);
    }
    {
        Mac m(create(ccm));
        ASSERT_EQ(m->SetKey(key.data(), 128), SC_OK);
        const Bytes v = le(64, 8);
        ASSERT_EQ(m->SetParam(8, v.data(), 8, 0), SC_OK);
        EXPECT_EQ(m->Init(nullptr, 0), SC_NULL_ARG); // no default nonce
        EXPECT_EQ(m->Init(key.data(), 15), SC_BAD_LENGTH);
    }
    // CCM: every stream byte enters the tag, whatever the associated-data shift leaves over.
    const Bytes nonce(16, 0x4E);
    for (size_t adLen : { 0, 5, 12, 16 })
        for (size_t ptLen : { 0, 3, 11, 15, 16, 40 }) {
            Bytes stream(adLen + ptLen, 0x61);
            const std::vector<Param> params = { { 5, le(8 * adLen, 8) }, { 6, le(8 * ptLen, 8) }, { 8, le(32, 8) } };
            const Bytes tag = macOf(ccm, key, stream, &nonce, params, 3);
            for (size_t i = 0; i < stream.size(); ++i) {
                Bytes changed = stream;
                changed[i] ^= 0x80;
                ASSERT_NE(macOf(ccm, key, changed, &nonce, params, 5), tag) << adLen << "/" << ptLen << " byte " << i;
            }
        }
}

TEST(MacObjects, Poly1305PartialByteAfterFifteenBytes)
{
    const Bytes key(32, 0x19), msg(15, 0x33);
    Mac a(create(macId(ALGMODE_HMAC, ALG_POLY1305)));
    ASSERT_EQ(a->SetKey(key.data(), 256), SC_OK);
    ASSERT_EQ(a->Init(nullptr, 0), SC_OK);
    ASSERT_EQ(a->Update(msg.data(), msg.size()), SC_OK);
    IKeyedDigest* c = nullptr;
    ASSERT_EQ(a->Clone(&c), SC_OK);
    Mac clone(c);
    ASSERT_EQ(a->FinalBits(0xFF, 3), SC_OK);
    ASSERT_EQ(clone->FinalBits(0xFF, 3), SC_OK);
    Bytes ta(16), tc(16);
    a->GetDigest(ta.data(), 16);
    clone->GetDigest(tc.data(), 16);
    EXPECT_EQ(ta, tc);
    EXPECT_NE(ta, macOf(macId(ALGMODE_HMAC, ALG_POLY1305), key, msg));
}

TEST(MacObjects, KupynaDigestsAreReadFromTheTail)
{
    const Bytes key(32, 0x01), msg(10, 0x02);
    for (AlgId id : { macId(ALGMODE_HMAC, ALG_KUPYNA256), macId(ALGMODE_KMAC, ALG_KUPYNA256) }) {
        const Bytes full = macOf(id, key, msg);
        Mac m(create(id));
        m->SetKey(key.data(), 256);
        m->Init(nullptr, 0);
        m->Update(msg.data(), msg.size());
        m->Final();
        Bytes part(16);
        m->GetDigest(part.data(), 16);
        EXPECT_EQ(part, Bytes(full.begin() + 16, full.end()));
        EXPECT_EQ(m->VerifyDigest(full.data() + 16, 16), SC_OK);
        EXPECT_EQ(m->VerifyDigest(full.data(), 16), SC_MISMATCH);
    }
}
