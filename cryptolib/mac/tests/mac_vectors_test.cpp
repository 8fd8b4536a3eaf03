// The keyed digests against published vectors (tests/vectors) and, where one exists, OpenSSL
// run side by side.
#include "mac_test_util.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <map>

using namespace mactest;

namespace {

constexpr AlgId macId(uint8_t mode, uint8_t number) { return makeAlgId(ALGCAT_MAC, mode, 0, number); }

// Maps the cipher names of the Kalyna vectors, written as block bits/key bits, to algorithm
// numbers. An unlisted name makes at() throw, which fails the test instead of picking a wrong
// cipher.
uint8_t kalynaNumber(const std::string& alg)
{
    static const std::map<std::string, uint8_t> numbers = {
        { "Kalyna-128/128", ALG_KALYNA_128_128 }, { "Kalyna-128/256", ALG_KALYNA_128_256 },
        { "Kalyna-256/256", ALG_KALYNA_256_256 }, { "Kalyna-256/512", ALG_KALYNA_256_512 },
        { "Kalyna-512/512", ALG_KALYNA_512_512 },
    };
    return numbers.at(alg);
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One-shot EVP_MAC with an optional cipher or digest name and IV.
Bytes opensslMac(const char* mac, const char* cipher, const char* digest, const Bytes& key, const Bytes& iv,
    const Bytes& msg)
{
    EVP_MAC* m = EVP_MAC_fetch(nullptr, mac, nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(m);
    // Room for cipher, digest and IV plus the end marker that closes the list; n counts the
    // entries in use. A zero length passed for a string lets OpenSSL measure it with strlen.
    OSSL_PARAM params[4];
    size_t n = 0;
    if (cipher)
        params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(cipher), 0);
    if (digest)
        params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0);
    if (!iv.empty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_IV, const_cast<uint8_t*>(iv.data()), iv.size());
    params[n] = OSSL_PARAM_construct_end();
    Bytes out(64);
    size_t len = 0;
    EXPECT_EQ(EVP_MAC_init(ctx, key.data(), key.size(), params), 1) << mac;
    EXPECT_EQ(EVP_MAC_update(ctx, msg.data(), msg.size()), 1);
    EXPECT_EQ(EVP_MAC_final(ctx, out.data(), &len, out.size()), 1);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(m);
    out.resize(len);
    return out;
}

// The last block of an OpenSSL CBC encryption (no padding): the CBC-MAC of a whole-block message.
Bytes opensslCbcLastBlock(const char* cipher, const Bytes& key, const Bytes& iv, const Bytes& msg)
{
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, cipher, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(msg.size() + 32);
    int len = 0;
    EXPECT_EQ(EVP_EncryptInit_ex2(ctx, c, key.data(), iv.data(), nullptr), 1) << cipher;
    // With padding off and whole blocks as input, the update call already returns the complete
    // ciphertext, so no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &len, msg.data(), int(msg.size())), 1);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
    // The IV is one block long, so its size stands for the block size. For nine triple DES blocks,
    // len is 72 and the result is bytes 64 to 71.
    const size_t b = iv.size();
    return Bytes(out.begin() + len - long(b), out.begin() + len);
}

} // namespace

TEST(MacVectors, HmacOverShaAgreesWithRfcsAndOpenSsl)
{
    // A null vectors name means that the digest is not looked up in hmac.txt and is compared with
    // OpenSSL only.
    struct Alg {
        const char* vectors;
        const char* ossl;
        uint8_t number;
    };
    const Alg algs[] = {
        { "HMAC-SHA-1", "SHA1", ALG_SHA1 }, { "HMAC-SHA224", "SHA224", ALG_SHA224 },
        { "HMAC-SHA256", "SHA256", ALG_SHA256 }, { "HMAC-SHA384", "SHA384", ALG_SHA384 },
        { "HMAC-SHA512", "SHA512", ALG_SHA512 }, { nullptr, "SHA512-224", ALG_SHA512_224 },
        { nullptr, "SHA512-256", ALG_SHA512_256 }, { nullptr, "SHA3-224", ALG_SHA3_224 },
        { nullptr, "SHA3-256", ALG_SHA3_256 }, { nullptr, "SHA3-384", ALG_SHA3_384 },
        { nullptr, "SHA3-512", ALG_SHA3_512 },
    };
    const auto all = testvec::load("hmac.txt");
    std::mt19937 rng(6);
    for (const auto& a : algs) {
        SCOPED_TRACE(a.ossl);
        const AlgId id = macId(ALGMODE_HMAC, a.number);
        if (a.vectors)
            for (const auto& r : testvec::select(all, "alg", a.vectors)) {
                SCOPED_TRACE(r.text("id"));
                const Bytes mac = r.bytes("mac");
                EXPECT_EQ(testvec::toHex(prefix(macOf(id, r.bytes("key"), r.bytes("msg")), mac.size())),
                    testvec::toHex(mac));
            }
        // The key lengths fall on both sides of the block sizes, since HMAC first hashes a key
        // longer than one block: 72 exceeds the 64-byte block of SHA-256 and equals that of
        // SHA3-512, 128 and 129 straddle the block of SHA-512, and 200 exceeds them all.
        for (size_t keyLen : { 1, 32, 72, 128, 129, 200 })
            for (size_t msgLen : { 0, 1, 127, 128, 300 }) {
                const Bytes key = randomBytes(rng, keyLen), msg = randomBytes(rng, msgLen);
                // Seven-byte updates do not line up with the hash blocks: 128 bytes arrive as
                // eighteen sevens and a two, so the handling of partial blocks is tested along
                // with the result.
                ASSERT_EQ(macOf(id, key, msg, nullptr, {}, 7), opensslMac("HMAC", nullptr, a.ossl, key, {}, msg))
                    << keyLen << "/" << msgLen;
            }
    }
}

TEST(MacVectors, HmacOverGost34311AgreesWithPublishedValue)
{
    const auto gost = testvec::load("gost.txt");
    const auto& r = testvec::byId(gost, "hmac-gost34311-dstu4145-cr");
    // The vector names its S-box by the id of another record in the same file. It goes in as
    // parameter 0, which macOf sets before the key.
    const Bytes sbox = testvec::byId(gost, r.text("sbox")).bytes("sbox");
    const Param p { 0, sbox };
    EXPECT_EQ(testvec::toHex(macOf(macId(ALGMODE_HMAC, ALG_GOST34311), r.bytes("key"), r.bytes("msg"), nullptr, { p })),
        testvec::toHex(r.bytes("mac")));
}

// HMAC over Kupyna against RFC 2104 composed from the Kupyna hash objects (checked against the
// standard's examples in the hash tests); the tag is the tail of the state also when truncated.
TEST(MacVectors, HmacOverKupynaIsRfc2104OverTheHash)
{
    struct Alg {
        uint8_t number;
        size_t block;
    };
    std::mt19937 rng(34);
    for (const Alg a : { Alg { ALG_KUPYNA256, 64 }, Alg { ALG_KUPYNA384, 128 }, Alg { ALG_KUPYNA512, 128 } }) {
        const AlgId hashId = makeAlgId(ALGCAT_HASH, 0, 0, a.number);
        auto hash = [&](const Bytes& in) {
            IHash* h = nullptr;
            EXPECT_EQ(createHashCtx(hashId, &h), SC_OK);
            h->Init(nullptr, 0);
            h->Update(in.data(), in.size());
            h->Final();
            Bytes d(size_t(h->GetDigestSize()));
            h->GetDigest(d.data(), d.size());
            h->Release();
            return d;
        };
        // Only the last key length takes the path that hashes the key first. For Kupyna-256 a
        // 65-byte key becomes its 32-byte digest, which is then zero-filled to 64 bytes; keys of 1
        // and 64 bytes are used as they are, apart from the fill.
        for (size_t keyLen : { size_t(1), a.block, a.block + 1 })
            for (size_t msgLen : { size_t(0), a.block - 1, 3 * a.block }) {
                const Bytes key = randomBytes(rng, keyLen), msg = randomBytes(rng, msgLen);
                Bytes k0 = key.size() > a.block ? hash(key) : key;
                k0.resize(a.block, 0);
                Bytes ipad(a.block), opad(a.block);
                for (size_t i = 0; i < a.block; ++i) {
                    ipad[i] = k0[i] ^ 0x36;
                    opad[i] = k0[i] ^ 0x5C;
                }
                const Bytes expected = hash(concat(opad, hash(concat(ipad, msg))));
                EXPECT_EQ(macOf(macId(ALGMODE_HMAC, a.number), key, msg, nullptr, {}, 5), expected)
                    << int(a.number) << " " << keyLen << "/" << msgLen;
            }
    }
}

TEST(MacVectors, KmacOverKupynaAgreesWithTheStandard)
{
    for (const auto& r : testvec::load("dstu7564.txt")) {
        if (r.text("alg").find("KMAC") == std::string::npos)
            continue;
        SCOPED_TRACE(r.text("id"));
        const AlgId id = AlgId(std::stoul(r.text("algid"), nullptr, 16));
        EXPECT_EQ(testvec::toHex(macOf(id, r.bytes("key"), r.bytes("msg"), nullptr, {}, 3)), testvec::toHex(r.bytes("mac")));
    }
}

TEST(MacVectors, KalynaMacsAgreeWithTheStandard)
{
    // Counts the records that were really compared. Others are skipped silently, so without the
    // exact total at the end a renamed mode or field would leave the test passing on nothing.
    size_t seen = 0;
    for (const auto& r : testvec::load("dstu7624.txt")) {
        if (!r.has("mode"))
            continue;
        const std::string mode = r.text("mode");
        if (mode != "MAC" && mode != "GMAC" && mode != "GCM" && mode != "CCM")
            continue;
        SCOPED_TRACE(r.text("id"));
        const uint8_t n = kalynaNumber(r.text("alg"));
        const Bytes key = r.bytes("key");
        Bytes got, want;
        if (mode == "MAC" || mode == "GMAC") {
            want = r.bytes("mac");
            got = macOf(macId(mode == "MAC" ? ALGMODE_MAC_CBC : ALGMODE_GMAC, n), key, r.bytes("msg"), nullptr, {}, 5);
        } else if (mode == "GCM") {
            // The object is fed what GCM authenticates: associated data and then ciphertext, as
            // one stream. Parameters 5 and 6 give the two lengths in bits, as 8-byte little-endian
            // values; 16 bytes of associated data become 128, encoded 80 00 00 00 00 00 00 00.
            // Updates of 7 bytes may cross the boundary between the parts.
            want = r.bytes("tag");
            const Bytes ad = r.bytes("ad"), ct = r.bytes("ct"), iv = r.bytes("iv");
            got = macOf(macId(ALGMODE_GCM, n), key, concat(ad, ct), &iv,
                { { 5, le(8 * ad.size(), 8) }, { 6, le(8 * ct.size(), 8) } }, 7);
        } else {
            // CCM authenticates the plaintext, so pt follows the associated data here where GCM
            // has ct. Lengths under 5, 6 and 8 are in bits, while 7 carries the tag length in
            // bytes.
            want = r.bytes("tag");
            const Bytes ad = r.bytes("ad"), pt = r.bytes("pt"), nonce = r.bytes("nonce");
            const uint64_t lenField = uint64_t(r.number("len_field_bytes"));
            // The standard pads a partial last block with a 1 bit (the 128/256 example has one).
            got = macOf(macId(ALGMODE_CCM, n), key, concat(ad, pt), &nonce,
                { { 4, le(1, 4) }, { 5, le(8 * ad.size(), 8) }, { 6, le(8 * pt.size(), 8) },
                    { 7, le(want.size(), 4) }, { 8, le(8 * lenField, 8) } },
                9);
        }
        EXPECT_EQ(testvec::toHex(prefix(got, want.size())), testvec::toHex(want));
        ++seen;
    }
    EXPECT_EQ(seen, 19u);
}

TEST(MacVectors, AesCbcMacGmacAndCcmAgreeWithNistExamples)
{
    const auto aes = testvec::load("aes.txt");
    for (const char* id : { "aes-cbcmac-sp80038a-128", "aes-cbcmac-sp80038a-256" }) {
        const auto& r = testvec::byId(aes, id);
        const Bytes iv = r.bytes("iv");
        EXPECT_EQ(testvec::toHex(macOf(AlgId(std::stoul(r.text("algid"), nullptr, 16)), r.bytes("key"), r.bytes("msg"), &iv, {}, 9)),
            testvec::toHex(r.bytes("mac")))
            << id;
    }
    // GMAC is GCM without plaintext: the tag of the test cases with an empty plaintext.
    for (const auto& r : testvec::select(aes, "mode", "GCM")) {
        if (!r.bytes("pt").empty())
            continue;
        SCOPED_TRACE(r.text("id"));
        const Bytes key = r.bytes("key"), iv = r.bytes("iv"), ad = r.bytes("ad");
        // Relies on the three AES numbers being consecutive: keys of 16, 24 and 32 bytes add 0, 1
        // and 2 to ALG_AES128.
        const uint8_t n = uint8_t(ALG_AES128 + (key.size() - 16) / 8);
        std::vector<Param> params;
        // Associated data goes in through parameter 1 and the message stays empty. When there is
        // none the parameter is not set at all, so that case is covered too.
        if (!ad.empty())
            params.push_back({ 1, ad });
        EXPECT_EQ(testvec::toHex(macOf(macId(ALGMODE_GMAC, n), key, {}, &iv, params)), testvec::toHex(r.bytes("tag")));
    }
    for (const auto& r : testvec::select(aes, "mode", "CCM")) {
        SCOPED_TRACE(r.text("id"));
        const Bytes nonce = r.bytes("nonce"), pt = r.bytes("pt"), tag = r.bytes("tag");
        // AES takes another parameter layout than the Kalyna CCM test: 1 is the associated data
        // itself, 2 and 3 are the plaintext and tag lengths in bytes, and 4 is the size of the CCM
        // length field. Nonce and length field share 15 bytes, so a 7-byte nonce leaves 8 and a
        // 13-byte one leaves 2.
        const std::vector<Param> params = { { 1, r.bytes("ad") }, { 2, le(pt.size(), 8) }, { 3, le(tag.size(), 4) },
            { 4, le(15 - nonce.size(), 4) } };
        EXPECT_EQ(testvec::toHex(prefix(macOf(macId(ALGMODE_CCM, ALG_AES128), r.bytes("key"), pt, &nonce, params, 3), tag.size())),
            testvec::toHex(tag));
    }
}

TEST(MacVectors, BlockCipherMacsAgreeWithOpenSsl)
{
    std::mt19937 rng(131);
    struct Alg {
        uint8_t number;
        const char* cipher;
        size_t key, block;
    };
    // Triple DES has one algorithm number for both variants; the key length alone tells them
    // apart, 24 bytes for three keys and 16 for two, where OpenSSL needs separate cipher names.
    const Alg algs[] = { { ALG_AES128, "AES-128-CBC", 16, 16 }, { ALG_AES192, "AES-192-CBC", 24, 16 },
        { ALG_AES256, "AES-256-CBC", 32, 16 }, { ALG_TDES, "DES-EDE3-CBC", 24, 8 }, { ALG_TDES, "DES-EDE-CBC", 16, 8 } };
    for (const auto& a : algs)
        for (size_t blocks : { 1, 2, 9 }) {
            const Bytes key = randomBytes(rng, a.key), iv = randomBytes(rng, a.block),
                        msg = randomBytes(rng, blocks * a.block);
            EXPECT_EQ(macOf(macId(ALGMODE_MAC_CBC, a.number), key, msg, &iv, {}, 5),
                opensslCbcLastBlock(a.cipher, key, iv, msg))
                << a.cipher;
        }
    // GMAC over AES with associated data and IVs of several lengths.
    for (uint8_t n : { ALG_AES128, ALG_AES192, ALG_AES256 })
        for (size_t ivLen : { 1, 12, 16, 60 })
            for (size_t adLen : { 0, 15, 16, 33 }) {
                // 12 bytes is the IV length that GCM uses directly as the start of its counter
                // block; 1, 16 and 60 go through GHASH instead. The associated data lengths
                // surround the 16-byte GHASH block.
                const Bytes key = randomBytes(rng, 16 + 8 * (n - ALG_AES128)), iv = randomBytes(rng, ivLen),
                            ad = randomBytes(rng, adLen);
                const char* cipher = n == ALG_AES128 ? "AES-128-GCM" : n == ALG_AES192 ? "AES-192-GCM" : "AES-256-GCM";
                std::vector<Param> params;
                if (!ad.empty())
                    params.push_back({ 1, ad });
                // OpenSSL's GMAC takes the associated data as its message, while the object under
                // test takes it as parameter 1 with an empty message.
                EXPECT_EQ(macOf(macId(ALGMODE_GMAC, n), key, {}, &iv, params), opensslMac("GMAC", cipher, nullptr, key, iv, ad))
                    << ivLen << "/" << adLen;
            }
}

TEST(MacVectors, Gost28147MacAgreesWithPublishedValue)
{
    const auto gost = testvec::load("gost.txt");
    const auto& r = testvec::byId(gost, "gost28147-mac-test34311-uapki");
    const Param p { 0, testvec::byId(gost, r.text("sbox")).bytes("sbox") };
    EXPECT_EQ(testvec::toHex(macOf(macId(ALGMODE_MAC_CBC, ALG_GOST28147), r.bytes("key"), r.bytes("msg"), nullptr, { p }, 3)),
        testvec::toHex(r.bytes("mac")));
}

TEST(MacVectors, Poly1305AgreesWithRfc8439AndOpenSsl)
{
    size_t seen = 0;
    for (const auto& r : testvec::select(testvec::load("chacha-poly.txt"), "alg", "Poly1305")) {
        SCOPED_TRACE(r.text("id"));
        // The same authenticator is reachable under two identifiers, one with the
        // ChaCha20-Poly1305 mode and one with the HMAC mode, and each must give the published tag.
        for (AlgId id : { makeAlgId(ALGCAT_MAC, ALGMODE_CHACHA20_POLY1305, 0, ALG_POLY1305), macId(ALGMODE_HMAC, ALG_POLY1305) })
            EXPECT_EQ(testvec::toHex(macOf(id, r.bytes("key"), r.bytes("msg"), nullptr, {}, 7)), testvec::toHex(r.bytes("mac")));
        ++seen;
    }
    EXPECT_GE(seen, 5u);
    std::mt19937 rng(1305);
    // The lengths surround the 16-byte Poly1305 block: empty, one short, exact, one over, and
    // 1000, which is 62 blocks and 8 bytes. Each round draws a new 32-byte key, since a Poly1305
    // key is meant for one message.
    for (size_t len : { 0, 1, 15, 16, 17, 64, 1000 }) {
        const Bytes key = randomBytes(rng, 32), msg = randomBytes(rng, len);
        EXPECT_EQ(macOf(macId(ALGMODE_HMAC, ALG_POLY1305), key, msg, nullptr, {}, 13),
            opensslMac("POLY1305", nullptr, nullptr, key, {}, msg))
            << len;
    }
}

TEST(MacVectors, DesCbcMacAgreesWithFips113)
{
    for (const auto& r : testvec::select(testvec::load("des.txt"), "mode", "CBC-MAC")) {
        SCOPED_TRACE(r.text("id"));
        // A record without an iv field yields an empty value, and macOf then gets a null pointer,
        // so Init is called with null and length 0. The published MAC may be shorter than the
        // 8-byte block, hence the prefix.
        const Bytes iv = r.has("iv") ? r.bytes("iv") : Bytes {}, mac = r.bytes("mac");
        EXPECT_EQ(testvec::toHex(prefix(macOf(macId(ALGMODE_MAC_CBC, ALG_DES), r.bytes("key"), r.bytes("msg"),
                                            iv.empty() ? nullptr : &iv, {}, 3),
                      mac.size())),
            testvec::toHex(mac));
    }
}

// Wycheproof: every valid tag verifies, every modified one is refused.
TEST(MacVectors, WycheproofHmacAndGmac)
{
    const std::pair<const char*, uint8_t> hmacs[] = { { "hmac_sha1_test.json", ALG_SHA1 },
        { "hmac_sha224_test.json", ALG_SHA224 }, { "hmac_sha256_test.json", ALG_SHA256 },
        { "hmac_sha384_test.json", ALG_SHA384 }, { "hmac_sha512_test.json", ALG_SHA512 },
        { "hmac_sha3_256_test.json", ALG_SHA3_256 }, { "hmac_sha512_256_test.json", ALG_SHA512_256 } };
    size_t checked = 0;
    for (const auto& [file, number] : hmacs) {
        const auto cases = wycheproof(file);
        EXPECT_GT(cases.size(), 50u) << file;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << file << " " << c.fields.at("tcId"));
            const Bytes key = c.bytes("key"), msg = c.bytes("msg"), tag = c.bytes("tag");
            Mac m(create(macId(ALGMODE_HMAC, number)));
            ASSERT_EQ(m->SetKey(key.data(), uint32_t(8 * key.size())), key.empty() ? SC_BAD_LENGTH : SC_OK);
            if (key.empty())
                continue; // an empty key is refused by design
            ASSERT_EQ(m->Init(nullptr, 0), SC_OK);
            ASSERT_EQ(m->Update(msg.data(), msg.size()), SC_OK);
            ASSERT_EQ(m->Final(), SC_OK);
            // A group may ask for a truncated tag, so VerifyDigest is given the tag's own length;
            // 128 bits means 16 bytes even over SHA-256. Cases marked acceptable count as valid,
            // because valid() rejects only the result invalid, and a bad tag must give
            // SC_MISMATCH, not just some error.
            ASSERT_EQ(size_t(c.tagBits / 8), tag.size());
            EXPECT_EQ(m->VerifyDigest(tag.data(), tag.size()), c.valid() ? SC_OK : SC_MISMATCH);
            ++checked;
        }
    }
    // GCM cases without plaintext are GMAC over the associated data.
    for (const auto& c : wycheproof("aes_gcm_test.json")) {
        // Keeps cases with an empty plaintext and a non-empty IV. The presence test for msg comes
        // first because at() would throw on a missing field.
        if (!c.fields.count("msg") || !c.fields.at("msg").empty() || c.fields.at("iv").empty())
            continue;
        SCOPED_TRACE(c.fields.at("tcId"));
        const Bytes key = c.bytes("key"), iv = c.bytes("iv"), aad = c.bytes("aad"), tag = c.bytes("tag");
        if (key.size() != 16 && key.size() != 24 && key.size() != 32)
            continue;
        Mac m(create(macId(ALGMODE_GMAC, uint8_t(ALG_AES128 + (key.size() - 16) / 8))));
        ASSERT_EQ(m->SetKey(key.data(), uint32_t(8 * key.size())), SC_OK);
        if (!aad.empty()) {
            ASSERT_EQ(m->SetParam(1, aad.data(), uint32_t(aad.size()), 0), SC_OK);
        }
        ASSERT_EQ(m->Init(iv.data(), iv.size()), SC_OK);
        ASSERT_EQ(m->Final(), SC_OK);
        EXPECT_EQ(m->VerifyDigest(tag.data(), tag.size()), c.valid() ? SC_OK : SC_MISMATCH);
        ++checked;
    }
    EXPECT_GT(checked, 900u);
}

// KMAC is the Kupyna hash of Pad(K) || Pad(M) || ~K, each Pad with its own length only: the
// model builds that string and hashes it with the Kupyna hash object (checked against the
// standard's examples in the hash tests), across the lengths where Pad(M) takes a second block.
TEST(MacVectors, KmacIsKupynaOverThePaddedString)
{
    struct Alg {
        uint8_t number;
        size_t block, digest;
    };
    // Appends a 1 bit, zeros and a 96-bit little-endian bit length, so that x ends on a block
    // boundary. With bits = 3 the top three bits of lastByte are kept and the 1 bit follows: B7
    // gives A0, then B0. len is taken before the first push_back because it must count the message
    // only.
    auto pad = [](Bytes x, size_t block, uint8_t lastByte, unsigned bits) {
        const uint64_t len = 8 * x.size() + bits;
        x.push_back(bits == 0 ? 0x80 : uint8_t((lastByte & (0xFF00u >> bits)) | (0x80u >> bits)));
        // Zeros run until 12 bytes of the block remain. With a 64-byte block, 51 message bytes and
        // the marker make 52 and need no zeros; 52 message bytes make 53, so the zeros run on to
        // 116 and the result has 128 bytes. These are the lengths block - 13 and block - 12 used
        // below.
        while (x.size() % block != block - 12)
            x.push_back(0);
        for (unsigned i = 0; i < 12; ++i)
            x.push_back(i < 8 ? uint8_t(len >> (8 * i)) : 0);
        return x;
    };
    std::mt19937 rng(7564);
    for (const Alg a : { Alg { ALG_KUPYNA256, 64, 32 }, Alg { ALG_KUPYNA384, 128, 48 }, Alg { ALG_KUPYNA512, 128, 64 } })
        for (size_t keyLen : { size_t(1), size_t(16), a.digest })
            for (size_t msgLen : { size_t(0), size_t(31), a.block - 13, a.block - 12, a.block, 3 * a.block + 5 })
                for (unsigned bits : { 0u, 3u }) {
                    SCOPED_TRACE(testing::Message() << int(a.number) << " " << keyLen << "/" << msgLen << "+" << bits);
                    const Bytes key = randomBytes(rng, keyLen), msg = randomBytes(rng, msgLen);
                    // The byte is random even when bits is 0. The model ignores it then, so
                    // FinalBits must ignore it too.
                    const uint8_t last = uint8_t(rng());
                    Bytes inv(key.size());
                    for (size_t i = 0; i < key.size(); ++i)
                        inv[i] = uint8_t(~key[i]);
                    const Bytes x = concat(concat(pad(key, a.block, 0, 0), pad(msg, a.block, last, bits)), inv);
                    IHash* h = nullptr;
                    ASSERT_EQ(createHashCtx(makeAlgId(ALGCAT_HASH, 0, 0, a.number), &h), SC_OK);
                    h->Init(nullptr, 0);
                    h->Update(x.data(), x.size());
                    h->Final();
                    Bytes expected(a.digest);
                    h->GetDigest(expected.data(), expected.size());
                    h->Release();

                    Mac m(create(macId(ALGMODE_KMAC, a.number)));
                    ASSERT_EQ(m->SetKey(key.data(), uint32_t(8 * keyLen)), SC_OK);
                    ASSERT_EQ(m->Init(nullptr, 0), SC_OK);
                    ASSERT_EQ(m->Update(msg.data(), msg.size()), SC_OK);
                    ASSERT_EQ(m->FinalBits(last, bits), SC_OK);
                    Bytes got(a.digest);
                    m->GetDigest(got.data(), got.size());
                    EXPECT_EQ(testvec::toHex(got), testvec::toHex(expected));
                }
}

// The key's padded block is absorbed once per key: messages under one key stay independent,
// and S-boxes set after the key give the MAC of S-boxes set before it.
TEST(MacVectors, KmacKeyStateFollowsKeyAndParameters)
{
    std::mt19937 rng(45);
    const Bytes key = randomBytes(rng, 32), msg1 = randomBytes(rng, 100), msg2 = randomBytes(rng, 7);
    Bytes sboxes = randomBytes(rng, 1024);
    auto run = [](IKeyedDigest& m, const Bytes& msg) {
        EXPECT_EQ(m.Init(nullptr, 0), SC_OK);
        EXPECT_EQ(m.Update(msg.data(), msg.size()), SC_OK);
        EXPECT_EQ(m.FinalBits(0, 0), SC_OK);
        Bytes out(32);
        m.GetDigest(out.data(), out.size());
        return out;
    };
    const AlgId id = macId(ALGMODE_KMAC, ALG_KUPYNA256);
    Mac a(create(id)), b(create(id)), c(create(id));
    ASSERT_EQ(a->SetKey(key.data(), 256), SC_OK);
    const Bytes first = run(*a.p, msg1);
    // The result is dropped; this run only puts a different message between the two of msg1, so
    // state left over from it would change the second value.
    run(*a.p, msg2);
    EXPECT_EQ(run(*a.p, msg1), first);

    ASSERT_EQ(b->SetParam(0, sboxes.data(), 1024, 0), SC_OK);
    ASSERT_EQ(b->SetKey(key.data(), 256), SC_OK);
    ASSERT_EQ(c->SetKey(key.data(), 256), SC_OK);
    ASSERT_EQ(c->SetParam(0, sboxes.data(), 1024, 0), SC_OK);
    const Bytes other = run(*b.p, msg1);
    // Shows that the S-boxes take effect. Without it, the equality of b and c would also hold if
    // SetParam changed nothing.
    EXPECT_NE(other, first);
    EXPECT_EQ(run(*c.p, msg1), other);
}

// HMAC keeps the chaining states after its key blocks. Over GOST 34.311-95 and Kupyna-256,
// one object through new keys, new S-boxes, other starting vectors (GOST: the inner hash's)
// and a clone in mid-message, against RFC 2104 composed from the hash objects.
TEST(MacVectors, HmacKeptStatesFollowKeyParametersAndStartingValue)
{
    std::mt19937 rng(2104);
    const Bytes gostSbox = testvec::byId(testvec::load("gost.txt"), "gost28147-sbox-test-34311").bytes("sbox");
    struct Alg {
        uint8_t number;
        size_t block;
        Bytes sbox;
    };
    for (const Alg& a : { Alg { ALG_GOST34311, 32, gostSbox }, Alg { ALG_KUPYNA256, 64, randomBytes(rng, 1024) } }) {
        SCOPED_TRACE(int(a.number));
        const bool gost = a.number == ALG_GOST34311;
        // Null stands for the default S-box. The lambdas below capture this variable by reference,
        // so pointing it at a.sbox later switches the model together with the object.
        const Bytes* sbox = nullptr;
        // H(in) from a fresh hash object with the current S-box and starting vector sv.
        auto hash = [&](const Bytes& in, const Bytes* sv) {
            IHash* h = nullptr;
            EXPECT_EQ(createHashCtx(makeAlgId(ALGCAT_HASH, 0, 0, a.number), &h), SC_OK);
            if (sbox != nullptr) {
                EXPECT_EQ(h->SetParam(0, sbox->data(), uint32_t(sbox->size()), 0), SC_OK);
            }
            EXPECT_EQ(h->Init(sv ? sv->data() : nullptr, sv ? sv->size() : 0), SC_OK);
            h->Update(in.data(), in.size());
            h->Final();
            Bytes d(size_t(h->GetDigestSize()));
            h->GetDigest(d.data(), d.size());
            h->Release();
            return d;
        };
        // The starting vector sv goes to the inner hash alone; the key reduction and the outer
        // hash run with the default start. A key longer than a block is hashed under the S-box
        // current at the call, not the one in force when the key was set.
        auto rfc2104 = [&](const Bytes& key, const Bytes& msg, const Bytes* sv) {
            Bytes k0 = key.size() > a.block ? hash(key, nullptr) : key;
            k0.resize(a.block, 0);
            Bytes ipad(a.block), opad(a.block);
            for (size_t i = 0; i < a.block; ++i) {
                ipad[i] = k0[i] ^ 0x36;
                opad[i] = k0[i] ^ 0x5C;
            }
            return hash(concat(opad, hash(concat(ipad, msg), sv)), nullptr);
        };
        auto finish = [](IKeyedDigest& m) {
            EXPECT_EQ(m.Final(), SC_OK);
            Bytes out(size_t(m.GetDigestSize()));
            m.GetDigest(out.data(), out.size());
            return out;
        };
        auto run = [&](IKeyedDigest& m, const Bytes& msg, const Bytes* sv) {
            EXPECT_EQ(m.Init(sv ? sv->data() : nullptr, sv ? sv->size() : 0), SC_OK);
            EXPECT_EQ(m.Update(msg.data(), msg.size()), SC_OK);
            return finish(m);
        };

        Mac m(create(macId(ALGMODE_HMAC, a.number)));
        ASSERT_NE(m.p, nullptr);
        // k1 is shorter than either block, 32 or 64 bytes, and k2 is three blocks long, so both
        // the plain and the hashed key path are taken.
        const Bytes k1 = randomBytes(rng, 20), k2 = randomBytes(rng, 3 * a.block);
        const Bytes sv1 = randomBytes(rng, 32), sv2 = randomBytes(rng, 32);
        ASSERT_EQ(m->SetKey(k1.data(), uint32_t(8 * k1.size())), SC_OK);
        for (size_t len : { size_t(0), size_t(1), a.block, 5 * a.block + 3 }) {
            const Bytes msg = randomBytes(rng, len);
            EXPECT_EQ(run(*m.p, msg, nullptr), rfc2104(k1, msg, nullptr)) << len;
        }
        const Bytes msg = randomBytes(rng, 77);
        if (gost) {
            // The order matters: the same vector twice, then another, then the default again. A
            // state wrongly kept from the previous vector would show as a mismatch at the change.
            for (const Bytes* sv : { &sv1, &sv1, &sv2, static_cast<const Bytes*>(nullptr) })
                EXPECT_EQ(run(*m.p, msg, sv), rfc2104(k1, msg, sv));
        }
        // The S-box changes with no new SetKey, so the next MAC must use k1 under the new table.
        // The model's sbox has to follow at once, or it would still use the default.
        ASSERT_EQ(m->SetParam(0, a.sbox.data(), uint32_t(a.sbox.size()), 0), SC_OK);
        sbox = &a.sbox;
        EXPECT_EQ(run(*m.p, msg, nullptr), rfc2104(k1, msg, nullptr));
        ASSERT_EQ(m->SetKey(k2.data(), uint32_t(8 * k2.size())), SC_OK);
        const Bytes* sv = gost ? &sv2 : nullptr;
        EXPECT_EQ(run(*m.p, msg, sv), rfc2104(k2, msg, sv));

        ASSERT_EQ(m->Init(sv ? sv->data() : nullptr, sv ? sv->size() : 0), SC_OK);
        // 40 bytes are one whole block and 8 bytes over for GOST, but less than one 64-byte block
        // for Kupyna-256. The clone gets the other 37, so it must carry over both the chaining
        // state and the pending bytes.
        ASSERT_EQ(m->Update(msg.data(), 40), SC_OK);
        IKeyedDigest* c = nullptr;
        ASSERT_EQ(m->Clone(&c), SC_OK);
        // Takes ownership of the clone, so it is released even when an assertion below returns
        // early.
        Mac copy(c);
        ASSERT_EQ(copy->Update(msg.data() + 40, msg.size() - 40), SC_OK);
        EXPECT_EQ(finish(*copy.p), rfc2104(k2, msg, sv));
        EXPECT_EQ(run(*copy.p, msg, nullptr), rfc2104(k2, msg, nullptr)); // the clone keeps key and S-box
    }
}
