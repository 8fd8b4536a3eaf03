// AES, DES, triple DES and RC2 against the published examples: FIPS 197, SP 800-38A, FIPS 81,
// SP 800-17, SP 800-67, RFC 2268; GCM test cases 1-18 and the SP 800-38C CCM examples.
#include "cipher_test_util.h"

#include <cstring>
#include <map>

using testvec::toHex;

namespace {

// Returns 0 for a name outside the table, which BlockModes takes as a reason to skip the record.
// Both triple DES names share one number; the key length passed to SetKey tells them apart.
int cipherNumber(const testvec::Record& r)
{
    static const std::map<std::string, int> names = { { "AES-128", ALG_AES128 }, { "AES-192", ALG_AES192 },
        { "AES-256", ALG_AES256 }, { "DES", ALG_DES }, { "TDEA (3 keys)", ALG_TDES }, { "TDEA (2 keys)", ALG_TDES },
        { "RC2", ALG_RC2 } };
    auto it = names.find(r.text("alg"));
    return it == names.end() ? 0 : it->second;
}

// CFB128 and CFB64 map to one mode because each names the full block of its cipher. Names outside
// the table, such as narrower CFB segments, give 0.
int modeNumber(const std::string& m)
{
    static const std::map<std::string, int> names = { { "ECB", ALGMODE_ECB }, { "CBC", ALGMODE_CBC },
        { "CFB128", ALGMODE_CFB }, { "CFB64", ALGMODE_CFB }, { "OFB", ALGMODE_OFB }, { "OFB64", ALGMODE_OFB },
        { "CTR", ALGMODE_CTR } };
    auto it = names.find(m);
    return it == names.end() ? 0 : it->second;
}

} // namespace

// Runs each usable record through a one-call encryption and through random block splits in both
// directions. Records that lack a field or name an unlisted cipher or mode are passed over
// silently, which is why the count at the end has a lower bound.
TEST(PublishedVectors, BlockModes)
{
    int checked = 0;
    for (const char* file : { "aes.txt", "des.txt", "rc2.txt" }) {
        for (const auto& r : testvec::load(file)) {
            if (!r.has("alg") || !r.has("mode") || !r.has("ct"))
                continue;
            const int cipher = cipherNumber(r), mode = modeNumber(r.text("mode"));
            if (cipher == 0 || mode == 0)
                continue;
            const Bytes key = r.bytes("key");
            uint32_t keyBits = uint32_t(key.size() * 8);
            if (r.has("effective_bits")) { // RC2: usable when the key is exactly ceil(effective / 8) bytes
                keyBits = uint32_t(r.number("effective_bits"));
                // The sum rounds up to bytes: 63 effective bits need 8 bytes, so an 8-byte key
                // passes, while 128 effective bits with an 8-byte key are skipped because 16 is
                // not 8.
                if ((keyBits + 7) / 8 != key.size() || keyBits < 40)
                    continue;
            }
            SCOPED_TRACE(r.text("id"));
            const AlgId id = makeAlgId(ALGCAT_SYMMETRIC, uint8_t(mode), 0, uint8_t(cipher));
            const Bytes iv = r.has("iv") ? r.bytes("iv") : Bytes {};
            const Bytes pt = r.bytes("pt"), ct = r.bytes("ct");
            // Seeded by the record's position among those checked, so a failing split comes back
            // on the next run.
            std::mt19937 rng { uint32_t(checked) };
            for (int round = 0; round < 2; ++round) { // one call, then random block splits
                // Fresh objects for each round, since the chaining state moves on with the data.
                CipherPtr enc = keyedCipher(id, key, iv, true, keyBits);
                CipherPtr dec = keyedCipher(id, key, iv, false, keyBits);
                if (round == 0) {
                    // With padding type 0 the output is as long as the input, so no extra room is
                    // needed.
                    Bytes out(pt.size());
                    uint32_t len = 0;
                    ASSERT_EQ(enc->ProcessFinal(out.data(), &len, pt.data(), uint32_t(pt.size()), 8, 0), SC_OK);
                    EXPECT_EQ(toHex(out), toHex(ct));
                } else {
                    EXPECT_EQ(toHex(runBlockSplits(*enc, pt, rng)), toHex(ct));
                }
                EXPECT_EQ(toHex(runBlockSplits(*dec, ct, rng)), toHex(pt));
            }
            ++checked;
        }
    }
    EXPECT_GE(checked, 100);
}

TEST(PublishedVectors, GcmTestCases)
{
    int checked = 0;
    for (const auto& r : testvec::select(testvec::load("aes.txt"), "mode", "GCM")) {
        SCOPED_TRACE(r.text("id"));
        const int cipher = cipherNumber(r);
        const Bytes key = r.bytes("key"), iv = r.bytes("iv"), ad = r.bytes("ad"), pt = r.bytes("pt"),
                    ct = r.bytes("ct"), tag = r.bytes("tag");
        Bytes expect = ct;
        expect.insert(expect.end(), tag.begin(), tag.end());
        for (uint8_t category : { ALGCAT_AUTHENTICATED, ALGCAT_SYMMETRIC }) {
            const AlgId id = makeAlgId(category, ALGMODE_GCM, 0, uint8_t(cipher));
            // The associated data goes in first, then the key, then the IV; every message gets an
            // object of its own.
            auto prepared = [&](bool encrypt) {
                CipherPtr c = makeCipher(id);
                if (!ad.empty()) {
                    EXPECT_EQ(c->SetParam(1, ad.data(), uint32_t(ad.size()), 0), SC_OK);
                }
                EXPECT_EQ(c->SetKey(key.data(), uint32_t(key.size() * 8), encrypt), SC_OK);
                EXPECT_EQ(c->SetIV(iv.data(), uint32_t(iv.size())), SC_OK);
                return c;
            };
            std::mt19937 rng(5);
            EXPECT_EQ(toHex(runBlockSplits(*prepared(true), pt, rng)), toHex(expect));

            // Category 0x0C counts the tag in inLen; 0x01 reads it from behind the ciphertext.
            CipherPtr dec = prepared(false);
            Bytes out(expect.size());
            uint32_t len = 0;
            // For a 60-byte ciphertext this is 76 in category 0x0C and 60 in 0x01. The buffer
            // holds the tag right behind the ciphertext in both cases.
            const uint32_t inLen = uint32_t(category == ALGCAT_AUTHENTICATED ? expect.size() : ct.size());
            ASSERT_EQ(dec->ProcessFinal(out.data(), &len, expect.data(), inLen, 8, 0), SC_OK);
            out.resize(len);
            EXPECT_EQ(toHex(out), toHex(pt));

            // One flipped bit of the ciphertext, the AAD or the tag: -15.
            for (int target = 0; target < 3; ++target) {
                Bytes bad = expect, badAd = ad;
                // With an empty ciphertext or empty AAD the flip falls through to the last tag
                // byte, so each round really corrupts something.
                if (target == 0 && !ct.empty())
                    bad[0] ^= 1;
                else if (target == 1 && !ad.empty())
                    badAd[badAd.size() - 1] ^= 0x80;
                else
                    bad[bad.size() - 1] ^= 1;
                CipherPtr d = makeCipher(id);
                if (!badAd.empty())
                    d->SetParam(1, badAd.data(), uint32_t(badAd.size()), 0);
                d->SetKey(key.data(), uint32_t(key.size() * 8), false);
                d->SetIV(iv.data(), uint32_t(iv.size()));
                Bytes o(bad.size());
                // inLen is unchanged, so in category 0x01 a damaged tag lies beyond the stated
                // input and must still be noticed.
                EXPECT_EQ(d->ProcessFinal(o.data(), &len, bad.data(), inLen, 8, 0), SC_MISMATCH) << target;
            }
        }
        ++checked;
    }
    EXPECT_EQ(checked, 18);
}

// CCM's counter half: S0 encrypts the tag block first, then S1, S2, ... the payload.
TEST(PublishedVectors, CcmCounterHalf)
{
    int checked = 0;
    for (const auto& r : testvec::select(testvec::load("aes.txt"), "mode", "CCM")) {
        SCOPED_TRACE(r.text("id"));
        const Bytes key = r.bytes("key"), nonce = r.bytes("nonce"), pt = r.bytes("pt"), tag = r.bytes("tag"),
                    ct = r.bytes("ct");
        const AlgId id = makeAlgId(ALGCAT_AUTHENTICATED, ALGMODE_CCM, 0, uint8_t(cipherNumber(r)));
        // Both directions get the plaintext and must give the ciphertext, because counter mode
        // XORs the same keystream either way.
        for (bool encrypt : { true, false }) {
            CipherPtr c = keyedCipher(id, key, nonce, encrypt);
            // A tag may be shorter than a block. It is padded with zeros to 16 bytes, and just its
            // own length is compared afterwards.
            uint8_t tagBlock[16] {};
            std::memcpy(tagBlock, tag.data(), tag.size());
            // This must be the first block after the IV is set, since it uses up S0 and leaves the
            // payload to start at S1.
            ASSERT_EQ(c->ProcessBlocks(tagBlock, tagBlock, 1), SC_OK);
            // The record's ct is the payload followed by the encrypted tag: with a 4-byte tag and
            // 8 bytes of ct, the last 4 are compared here and the first 4 below.
            EXPECT_EQ(toHex(tagBlock, tag.size()), toHex(Bytes(ct.end() - long(tag.size()), ct.end())));
            std::mt19937 rng(1);
            EXPECT_EQ(toHex(runBlockSplits(*c, pt, rng)), toHex(Bytes(ct.begin(), ct.end() - long(tag.size()))));
        }
        ++checked;
    }
    EXPECT_GE(checked, 3);
}
