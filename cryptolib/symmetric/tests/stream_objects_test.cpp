/*
 * Drives the Strumok, ChaCha20 and ChaCha20-Poly1305 objects through the common cipher interface
 * and compares them with published vectors, with OpenSSL and with their own one-call output. A
 * test builds an object from its identifier, gives it parameters, a key and an IV, then feeds data
 * through ProcessBlocks for whole blocks and ProcessFinal for any length. Position in the
 * keystream lives in the object, so consecutive calls continue one message and SetIV starts the
 * next. Other tests pin down the return codes for calls that come too early or carry wrong
 * lengths.
 */
#include "symmetric/symcipher_factory.h"
#include "cipher_test_util.h"

#include "support/vectors.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

namespace {

using testvec::Bytes;


// The top byte is the category, the next one the mode and the lowest the cipher: here 0x01, 0x1C
// and 0x0F. The identifier below has category 0x0C and mode 0x29 with the same cipher.
constexpr AlgId kChaCha = 0x011C000F;
constexpr AlgId kAead = 0x0C29900F;

CipherPtr make(AlgId id) { return makeCipher(id); }

// Takes one generator draw per byte, so changing a length or the order of calls changes all later
// data of a test.
Bytes randomBytes(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// Sends the whole input through one ProcessFinal and cuts the output to the length the object
// reports. The 128 spare bytes leave room for output longer than the input. A caller that passes
// rc judges the code itself; otherwise anything but SC_OK fails the test.
Bytes finalAll(ISymCipher& c, const Bytes& in, uint32_t lastBits = 0, uint32_t padding = 0, int* rc = nullptr)
{
    Bytes out(in.size() + 128);
    uint32_t len = 0;
    const int r = c.ProcessFinal(out.data(), &len, in.data(), uint32_t(in.size()), lastBits, padding);
    if (rc)
        *rc = r;
    else
        EXPECT_EQ(r, SC_OK);
    out.resize(len);
    return out;
}

// OpenSSL's ChaCha20 of `in` under the 32-bit block counter `counter` (its IV is the counter,
// little-endian, then the 12-byte nonce).
Bytes opensslChaCha20(const Bytes& key, const Bytes& nonce, uint32_t counter, const Bytes& in)
{
    uint8_t iv16[16];
    for (int b = 0; b < 4; ++b)
        iv16[b] = uint8_t(counter >> (8 * b));
    std::memcpy(iv16 + 4, nonce.data(), 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, key.data(), iv16);
    // The extra byte gives an empty input a real buffer; the resize below drops it.
    Bytes out(in.size() + 1);
    int len = 0;
    EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), int(in.size()));
    out.resize(size_t(len));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// OpenSSL's ChaCha20-Poly1305 seal: ciphertext, then the 16-byte tag.
Bytes opensslSeal(const Bytes& key, const Bytes& nonce, const Bytes& ad, const Bytes& pt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data());
    int len = 0;
    // A null output pointer tells OpenSSL that the bytes are associated data. They have to go in
    // before the plaintext.
    if (!ad.empty())
        EVP_EncryptUpdate(ctx, nullptr, &len, ad.data(), int(ad.size()));
    Bytes ref(pt.size() + 16);
    EVP_EncryptUpdate(ctx, ref.data(), &len, pt.data(), int(pt.size()));
    // Adds no ciphertext for this cipher but completes the tag, so it has to come before the tag
    // is read.
    EVP_EncryptFinal_ex(ctx, ref.data() + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, ref.data() + pt.size());
    EVP_CIPHER_CTX_free(ctx);
    return ref;
}

// --- Strumok -----------------------------------------------------------------------------

TEST(StrumokObjects, AnnexKeystreamsThroughTheInterface)
{
    const auto all = testvec::load("dstu8845.txt");
    int seen = 0;
    for (const auto& r : all) {
        if (!r.has("algid"))
            continue;
        auto c = make(AlgId(std::stoul(r.text("algid"), nullptr, 16)));
        const Bytes key = r.bytes("key");
        ASSERT_EQ(c->SetKey(key.data(), uint32_t(key.size() * 8), true), SC_OK);
        // The temporary Bytes lives until the end of the full statement, so its pointer is valid
        // for the duration of the call.
        ASSERT_EQ(c->SetIV(r.bytes("iv").data(), 32), SC_OK);
        EXPECT_EQ(testvec::toHex(finalAll(*c, r.bytes("pt"))), r.text("ct")) << r.text("id");
        ++seen;
    }
    // An exact count, so that records lost in loading or by the algid filter cannot pass
    // unnoticed.
    EXPECT_EQ(seen, 8);
}

TEST(StrumokObjects, TailsContinueTheKeystream)
{
    // Encrypting zeros yields the bare keystream, so outputs can be compared by position. 384
    // bytes are three blocks of 128.
    const Bytes key(32, 0x42), iv(32, 0x24), zeros(384, 0);
    auto a = make(0x011C000C), b = make(0x011C000C);
    for (auto* c : {a.get(), b.get()}) {
        c->SetKey(key.data(), 256, true);
        c->SetIV(iv.data(), 32);
    }
    Bytes stream(384);
    ASSERT_EQ(a->ProcessBlocks(stream.data(), zeros.data(), 3), SC_OK);
    // 300 bytes in one call: two blocks and a 44-byte tail from the third block.
    const Bytes once = finalAll(*b, Bytes(300, 0));
    EXPECT_EQ(once, Bytes(stream.begin(), stream.begin() + 300));

    // Two calls of 100 bytes use keystream bytes 0..99, then 100..199; a whole block after
    // them takes bytes 200..327.
    b->SetIV(iv.data(), 32);
    // The two calls run in the order written, the first declarator being complete before the
    // second begins.
    const Bytes first = finalAll(*b, Bytes(100, 0)), second = finalAll(*b, Bytes(100, 0));
    EXPECT_EQ(first, Bytes(stream.begin(), stream.begin() + 100));
    EXPECT_EQ(second, Bytes(stream.begin() + 100, stream.begin() + 200));
    Bytes third(128);
    // A whole block here starts 72 bytes into the second keystream block (200 - 128) and crosses
    // into the third, so ProcessBlocks must not skip to a block boundary.
    ASSERT_EQ(b->ProcessBlocks(third.data(), zeros.data(), 1), SC_OK);
    EXPECT_EQ(third, Bytes(stream.begin() + 200, stream.begin() + 328));

    // An empty final uses no keystream, whatever the padding type; lastBits masks the tail.
    b->SetIV(iv.data(), 32);
    EXPECT_TRUE(finalAll(*b, Bytes(), 0, 9).empty());
    // These bytes begin at keystream byte 0 again, which shows that the empty final consumed
    // nothing.
    const Bytes masked = finalAll(*b, Bytes(10, 0xFF), 3);
    ASSERT_EQ(masked.size(), 10u);
    // lastBits of 3 keeps the top three bits of the last byte, mask 0xE0, and clears the other
    // five.
    EXPECT_EQ(masked[9], uint8_t((0xFF ^ stream[9]) & 0xE0));
}

TEST(StrumokObjects, InterfaceRules)
{
    auto c = make(0x0107000C); // any mode byte gives the object, which keeps its AlgId
    EXPECT_EQ(c->GetMode(), 7);
    EXPECT_EQ(c->GetBlockSize(), 128);
    EXPECT_EQ(c->GetIVSize(), 32);
    EXPECT_EQ(c->GetKeySize(), 32);
    uint32_t mn = 0, mx = 0, st = 0;
    c->GetKeySizes(&mn, &mx, &st);
    EXPECT_EQ(mn, 256u);
    EXPECT_EQ(mx, 512u);
    EXPECT_EQ(st, 256u);
    uint8_t buf[1024] = {};
    uint32_t len = 0;
    EXPECT_EQ(c->ProcessBlocks(buf, buf, 1), SC_NOT_READY);
    EXPECT_EQ(c->GetParam(0, buf, &len, nullptr), SC_NOT_SUPPORTED);
    EXPECT_EQ(c->SetParam(2, buf, 64, 0), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(c->SetParam(0, buf, 0, 0), SC_BAD_PARAM_LENGTH);
    // A nonzero length other than 1024 gets a different code from length 0, and a null pointer is
    // reported once the length is right.
    EXPECT_EQ(c->SetParam(0, buf, 1000, 0), SC_BAD_LENGTH);
    EXPECT_EQ(c->SetParam(0, nullptr, 1024, 0), SC_NULL_ARG);
    EXPECT_EQ(c->SetIV(buf, 32), SC_NOT_READY); // loading needs the key
    // The object reports sizes from 256 to 512 bits, yet this identifier accepts just 256.
    EXPECT_EQ(c->SetKey(buf, 512, true), SC_BAD_LENGTH);
    EXPECT_EQ(c->SetKey(buf, 256, true), SC_OK);
    EXPECT_EQ(c->ProcessBlocks(buf, buf, 1), SC_NOT_READY); // no IV loaded yet
    EXPECT_EQ(c->SetIV(buf, 16), SC_BAD_LENGTH);
    EXPECT_EQ(c->SetIV(nullptr, 32), SC_BAD_LENGTH);
    // The refused SetIV calls must leave no IV behind, so zeros are read back.
    ASSERT_EQ(c->GetIV(buf, &len), SC_OK);
    EXPECT_EQ(Bytes(buf, buf + 32), Bytes(32, 0));
    Bytes iv(32, 9);
    ASSERT_EQ(c->SetIV(iv.data(), 32), SC_OK);
    // Null with length 0 is accepted once an IV is loaded, while null with length 32 was refused
    // above. The stored IV stays as it was, as the read-back shows.
    EXPECT_EQ(c->SetIV(nullptr, 0), SC_OK); // 32 more initialisation clocks
    ASSERT_EQ(c->GetIV(buf, &len), SC_OK);
    EXPECT_EQ(Bytes(buf, buf + 32), iv);
    EXPECT_EQ(c->ProcessBlocks(buf, buf, 1), SC_OK);
}

// --- ChaCha20 ----------------------------------------------------------------------------

TEST(ChaCha20Object, Rfc8439AndOpenSsl)
{
    const auto all = testvec::load("chacha-poly.txt");
    for (const auto& r : testvec::select(all, "alg", "ChaCha20")) {
        auto c = make(kChaCha);
        const uint32_t counter = uint32_t(r.number("counter"));
        // The starting counter is set before the nonce, because SetIV is what starts the message.
        ASSERT_EQ(c->SetParam(1, &counter, 4, 0), SC_OK);
        ASSERT_EQ(c->SetKey(r.bytes("key").data(), 256, true), SC_OK);
        ASSERT_EQ(c->SetIV(r.bytes("nonce").data(), 12), SC_OK);
        EXPECT_EQ(testvec::toHex(finalAll(*c, r.bytes("pt"))), r.text("ct")) << r.text("id");
    }
    std::mt19937 rng(20);
    for (int i = 0; i < 30; ++i) {
        const Bytes key = randomBytes(rng, 32), nonce = randomBytes(rng, 12), pt = randomBytes(rng, rng() % 500);
        const uint32_t counter = rng() % 1000;
        auto c = make(kChaCha);
        c->SetParam(1, &counter, 4, 0);
        // Keyed for decryption, yet compared with OpenSSL's encryption: the cipher is an XOR with
        // the keystream, so the direction makes no difference.
        c->SetKey(key.data(), 256, false);
        c->SetIV(nonce.data(), 12);
        const Bytes ours = finalAll(*c, pt);

        EXPECT_EQ(ours, opensslChaCha20(key, nonce, counter, pt)) << i;
    }
}

TEST(ChaCha20Object, NeedsNonceAndStopsBeforeCounterWraps)
{
    auto c = make(kChaCha);
    const Bytes key(32, 1), nonce(12, 2);
    uint8_t buf[256] = {};
    uint32_t len = 0;
    EXPECT_EQ(c->SetIV(nonce.data(), 12), SC_NOT_READY);
    c->SetKey(key.data(), 256, true);
    EXPECT_EQ(c->ProcessBlocks(buf, buf, 1), SC_NOT_READY);
    EXPECT_EQ(c->ProcessFinal(buf, &len, buf, 10, 0, 0), SC_NOT_READY);
    // Unlike the Strumok object, this one does not accept a null IV of length 0.
    EXPECT_EQ(c->SetIV(nullptr, 0), SC_NULL_ARG);
    EXPECT_EQ(c->SetIV(nonce.data(), 11), SC_BAD_LENGTH);
    const uint8_t five[5] = {};
    EXPECT_EQ(c->SetParam(1, five, 5, 0), SC_BAD_LENGTH);
    EXPECT_EQ(c->SetParam(2, five, 1, 0), SC_BAD_PARAM_TYPE);

    // The highest counter value leaves exactly one block.
    const uint32_t last = 0xFFFFFFFF;
    c->SetParam(1, &last, 4, 0);
    ASSERT_EQ(c->SetIV(nonce.data(), 12), SC_OK);
    // Two blocks are refused as a whole, without using the one that is left: the next call still
    // gets it. After that even a single byte is refused.
    EXPECT_EQ(c->ProcessBlocks(buf, buf, 2), SC_BAD_LENGTH);
    EXPECT_EQ(c->ProcessBlocks(buf, buf, 1), SC_OK);
    EXPECT_EQ(c->ProcessFinal(buf, &len, buf, 1, 0, 0), SC_BAD_LENGTH);

    // 100 bytes: two counter steps, 100 bytes out; empty final: nothing.
    const uint8_t two = 2;
    // The counter may also be given as a single byte. It counts from the SetIV that follows, which
    // also ends the exhausted state.
    c->SetParam(1, &two, 1, 0);
    c->SetIV(nonce.data(), 12);
    ASSERT_EQ(c->ProcessFinal(buf, &len, buf, 100, 0, 0), SC_OK);
    EXPECT_EQ(len, 100u);
    ASSERT_EQ(c->ProcessFinal(buf, &len, buf, 0, 0, 0), SC_OK);
    EXPECT_EQ(len, 0u);
}

// Every length from 0 to 1100 bytes (up to seventeen blocks: five- and four-block steps,
// single blocks and a tail in every mix) against OpenSSL, in one call and in odd pieces that
// start and end inside blocks. Encryption is XOR with one keystream, so each length's output
// is a prefix of OpenSSL's output for the longest message.
TEST(ChaCha20Object, EveryLengthTo1100MatchesOpenSslWholeAndInOddPieces)
{
    std::mt19937 rng(1100);
    const Bytes key = randomBytes(rng, 32), nonce = randomBytes(rng, 12), pt = randomBytes(rng, 1100);
    // Equals 0xFFFFFFEE. The longest message takes 18 blocks (17 whole ones are 1088 bytes, plus a
    // 12-byte tail) and ends on counter 0xFFFFFFFF, so an object that used up one block too many
    // would run into the refusal.
    const uint32_t counter = 0xFFFFFFFF - 17; // the last 18 blocks before the wrap
    const Bytes ref = opensslChaCha20(key, nonce, counter, pt);
    ASSERT_EQ(ref.size(), pt.size());

    // Gives a new object at the start of the same keystream for each run.
    auto keyed = [&] {
        auto c = make(kChaCha);
        c->SetParam(1, &counter, 4, 0);
        c->SetKey(key.data(), 256, true);
        c->SetIV(nonce.data(), 12);
        return c;
    };
    for (size_t len = 0; len <= pt.size(); ++len) {
        const Bytes msg(pt.begin(), pt.begin() + len), want(ref.begin(), ref.begin() + len);
        EXPECT_EQ(finalAll(*keyed(), msg), want) << len;
        auto c = keyed();
        Bytes got(len);
        for (size_t pos = 0; pos < len;) {
            // Pieces are 1 to 399 bytes and odd, except that the last is cut to what remains. An
            // odd length cannot end on a 64-byte boundary from an aligned start, so the following
            // piece begins inside a block.
            const uint32_t n = uint32_t(std::min<size_t>(1 + 2 * (rng() % 200), len - pos));
            uint32_t outLen = 0;
            ASSERT_EQ(c->ProcessFinal(got.data() + pos, &outLen, msg.data() + pos, n, 0, 0), SC_OK) << len;
            pos += n;
        }
        EXPECT_EQ(got, want) << len;
    }
}

// --- ChaCha20-Poly1305 -------------------------------------------------------------------

Bytes aeadSeal(const Bytes& key, const Bytes& nonce, const Bytes& ad, const Bytes& pt, bool split = false)
{
    auto c = make(kAead);
    // The associated data is set before the key and nonce, and the call is left out when there is
    // none.
    if (!ad.empty()) {
        EXPECT_EQ(c->SetParam(0, ad.data(), uint32_t(ad.size()), 0), SC_OK);
    }
    EXPECT_EQ(c->SetKey(key.data(), 256, true), SC_OK);
    EXPECT_EQ(c->SetIV(nonce.data(), 12), SC_OK);
    Bytes out(pt.size() + 16);
    uint32_t done = 0, len = 0;
    // Sends the first 64 bytes through ProcessBlocks and the rest through ProcessFinal. A message
    // below 64 bytes takes the single call even when split is asked for.
    if (split && pt.size() >= 64) {
        done = 64;
        EXPECT_EQ(c->ProcessBlocks(out.data(), pt.data(), 1), SC_OK);
    }
    EXPECT_EQ(c->ProcessFinal(out.data() + done, &len, pt.data() + done, uint32_t(pt.size()) - done, 0, 0), SC_OK);
    // len covers the final call alone, the remaining text plus the tag. For 114 bytes split at 64
    // it is 50 + 16 = 66, and the total is 130.
    out.resize(done + len);
    return out;
}

int aeadOpen(const Bytes& key, const Bytes& nonce, const Bytes& ad, const Bytes& sealed, Bytes& pt)
{
    auto c = make(kAead);
    if (!ad.empty())
        c->SetParam(0, ad.data(), uint32_t(ad.size()), 0);
    c->SetKey(key.data(), 256, false);
    c->SetIV(nonce.data(), 12);
    // Filled with 0xEE and larger than any plaintext this input can hold. The later resize to len
    // is what makes pt empty when a forgery is refused, so the object has to report length 0 then.
    pt.assign(sealed.size() + 16, 0xEE);
    uint32_t len = 0;
    const int rc = c->ProcessFinal(pt.data(), &len, sealed.data(), uint32_t(sealed.size()), 0, 0);
    pt.resize(len);
    return rc;
}

TEST(ChaCha20Poly1305Object, Rfc8439Examples)
{
    const auto all = testvec::load("chacha-poly.txt");
    for (const auto& r : testvec::select(all, "alg", "ChaCha20-Poly1305")) {
        const Bytes key = r.bytes("key"), nonce = r.bytes("nonce"), ad = r.bytes("ad"), pt = r.bytes("pt");
        // Sealed output is the ciphertext with the tag appended, so joining the two hex strings
        // gives the expected text.
        const std::string want = r.text("ct") + r.text("tag");
        EXPECT_EQ(testvec::toHex(aeadSeal(key, nonce, ad, pt)), want) << r.text("id");
        EXPECT_EQ(testvec::toHex(aeadSeal(key, nonce, ad, pt, true)), want) << r.text("id");
        Bytes back;
        EXPECT_EQ(aeadOpen(key, nonce, ad, testvec::fromHex(want), back), SC_OK) << r.text("id");
        EXPECT_EQ(back, pt);
    }
}

TEST(ChaCha20Poly1305Object, MatchesOpenSslAndRefusesForgeries)
{
    std::mt19937 rng(8439);
    for (int i = 0; i < 40; ++i) {
        const Bytes key = randomBytes(rng, 32), nonce = randomBytes(rng, 12);
        // Every third round has no associated data. The other rounds may draw length 0 as well,
        // hence the check before ad2 is altered.
        const Bytes ad = randomBytes(rng, i % 3 == 0 ? 0 : rng() % 40), pt = randomBytes(rng, rng() % 300);
        const Bytes sealed = aeadSeal(key, nonce, ad, pt);

        EXPECT_EQ(sealed, opensslSeal(key, nonce, ad, pt)) << i;

        Bytes back;
        ASSERT_EQ(aeadOpen(key, nonce, ad, sealed, back), SC_OK);
        EXPECT_EQ(back, pt);
        // Any flipped bit of ciphertext, tag or associated data is refused, and nothing of
        // the plaintext is handed out.
        Bytes forged = sealed;
        // The sealed text has at least the 16 tag bytes, so the remainder is defined even for an
        // empty message.
        forged[rng() % forged.size()] ^= uint8_t(1u << (rng() % 8));
        EXPECT_EQ(aeadOpen(key, nonce, ad, forged, back), SC_MISMATCH);
        EXPECT_TRUE(back.empty());
        if (!ad.empty()) {
            Bytes ad2 = ad;
            ad2[0] ^= 1;
            // Ciphertext and tag are intact here, so the refusal can come just from the associated
            // data.
            EXPECT_EQ(aeadOpen(key, nonce, ad2, sealed, back), SC_MISMATCH);
        }
    }
}

// Sealing or opening in one buffer (output over input): whole blocks through ProcessBlocks
// in steps of the given block counts, the rest through ProcessFinal.
int aeadInPlace(bool encrypt, const Bytes& key, const Bytes& nonce, const Bytes& ad, Bytes& buf,
                const std::vector<uint32_t>& steps)
{
    auto c = make(kAead);
    if (!ad.empty())
        c->SetParam(0, ad.data(), uint32_t(ad.size()), 0);
    c->SetKey(key.data(), 256, encrypt);
    c->SetIV(nonce.data(), 12);
    // The input length is taken before the buffer grows. Sealing needs the 16 extra bytes for the
    // tag; opening gets them too but ends up shorter.
    const size_t inLen = buf.size();
    buf.resize(inLen + 16);
    size_t done = 0;
    for (uint32_t n : steps) {
        // Steps are counted in 64-byte blocks and must fit within the text, not reaching into the
        // tag when opening. A failure returns at once and leaves buf at its enlarged size.
        if (int rc = c->ProcessBlocks(buf.data() + done, buf.data() + done, n); rc != SC_OK)
            return rc;
        done += size_t(n) * 64;
    }
    uint32_t len = 0;
    // When opening, this input is the remaining ciphertext and the tag, so it is at least 16 bytes
    // even if the steps covered all of the text.
    const int rc = c->ProcessFinal(buf.data() + done, &len, buf.data() + done, uint32_t(inLen - done), 0, 0);
    buf.resize(done + len);
    return rc;
}

// Long messages run the four-block steps that absorb Poly1305 blocks between the cipher
// rounds: every length around those steps, sealed and opened in one call, in steps of
// whole blocks and in place, against OpenSSL.
TEST(ChaCha20Poly1305Object, LongMessagesMatchOpenSslInStepsAndInPlace)
{
    std::mt19937 rng(0xAEAD);
    // Most of these sit at or one byte beside a multiple of 64, many of them at multiples of 256,
    // which is four blocks.
    std::vector<size_t> lengths = {255, 256, 257, 511, 512, 513, 575, 576, 767, 768, 1023, 1024, 1025, 1088, 4095, 4096, 4160};
    for (int i = 0; i < 8; ++i)
        lengths.push_back(rng() % 20000);
    int i = 0;
    for (size_t len : lengths) {
        const Bytes key = randomBytes(rng, 32), nonce = randomBytes(rng, 12);
        // The associated data cycles through 0, 7, 14 and 21 bytes, so it is absent, shorter than
        // a 16-byte Poly1305 block and longer than one.
        const Bytes ad = randomBytes(rng, (i++ % 4) * 7), pt = randomBytes(rng, len);
        const Bytes want = opensslSeal(key, nonce, ad, pt);
        EXPECT_EQ(aeadSeal(key, nonce, ad, pt), want) << len;
        EXPECT_EQ(aeadSeal(key, nonce, ad, pt, true), want) << len;

        const uint32_t whole = uint32_t(len / 64);
        std::vector<std::vector<uint32_t>> splits = {{}, {whole}};
        if (whole >= 13)
            splits.push_back({1, 4, 8, whole - 13});
        for (const auto& steps : splits) {
            Bytes buf = pt;
            ASSERT_EQ(aeadInPlace(true, key, nonce, ad, buf, steps), SC_OK) << len;
            EXPECT_EQ(buf, want) << len;
            // Opens the very buffer that was just sealed, with the same steps, and must arrive
            // back at the plaintext.
            ASSERT_EQ(aeadInPlace(false, key, nonce, ad, buf, steps), SC_OK) << len;
            EXPECT_EQ(buf, pt) << len;
        }
        Bytes forged = want, back;
        forged[rng() % forged.size()] ^= 0x10;
        EXPECT_EQ(aeadOpen(key, nonce, ad, forged, back), SC_MISMATCH) << len;
        EXPECT_TRUE(back.empty());
    }
}

// Every length from 0 to 1100 bytes against OpenSSL, sealed and opened in one call and with
// the whole blocks fed in odd counts (1, 3, 5, ...) before the final call.
TEST(ChaCha20Poly1305Object, EveryLengthTo1100MatchesOpenSslWholeAndInOddBlockSteps)
{
    std::mt19937 rng(0x1100);
    const Bytes key = randomBytes(rng, 32), nonce = randomBytes(rng, 12), ad = randomBytes(rng, 13);
    const Bytes all = randomBytes(rng, 1100);
    for (size_t len = 0; len <= all.size(); ++len) {
        const Bytes pt(all.begin(), all.begin() + len);
        const Bytes want = opensslSeal(key, nonce, ad, pt);
        EXPECT_EQ(aeadSeal(key, nonce, ad, pt), want) << len;
        std::vector<uint32_t> steps;
        // Takes 1, 3, 5, ... blocks and cuts the last step to fit: 1100 bytes have 17 whole
        // blocks, giving 1, 3, 5, 7 and 1. Below 64 bytes the list is empty and everything goes
        // through the final call.
        for (uint32_t left = uint32_t(len / 64), n = 1; left > 0; n += 2) {
            steps.push_back(std::min(n, left));
            left -= steps.back();
        }
        Bytes buf = pt;
        ASSERT_EQ(aeadInPlace(true, key, nonce, ad, buf, steps), SC_OK) << len;
        EXPECT_EQ(buf, want) << len;
        ASSERT_EQ(aeadInPlace(false, key, nonce, ad, buf, steps), SC_OK) << len;
        EXPECT_EQ(buf, pt) << len;
    }
}

TEST(ChaCha20Poly1305Object, EdgeRules)
{
    const Bytes key(32, 7), nonce(12, 8);
    // Empty message and no AAD: only the tag.
    EXPECT_EQ(aeadSeal(key, nonce, {}, {}).size(), 16u);
    // A decrypting input shorter than the tag.
    auto c = make(kAead);
    c->SetKey(key.data(), 256, false);
    c->SetIV(nonce.data(), 12);
    uint8_t buf[64];
    uint32_t len = 0;
    // An input of 15 bytes cannot contain a tag, so it is a length error and not a mismatch.
    EXPECT_EQ(c->ProcessFinal(buf, &len, buf, 15, 0, 0), SC_BAD_LENGTH);
    // Each message needs its own SetIV.
    auto e = make(kAead);
    e->SetKey(key.data(), 256, true);
    e->SetIV(nonce.data(), 12);
    ASSERT_EQ(e->ProcessFinal(buf, &len, buf, 10, 0, 0), SC_OK);
    // 10 bytes of ciphertext and the 16-byte tag.
    EXPECT_EQ(len, 26u);
    EXPECT_EQ(e->ProcessFinal(buf, &len, buf, 10, 0, 0), SC_NOT_READY);
    // The mode byte 0x29 of kAead in decimal.
    EXPECT_EQ(e->GetMode(), 41);
    EXPECT_TRUE(e->GetModeTraitA());
    EXPECT_TRUE(e->GetModeTraitB());
}

} // namespace

namespace {

// A new key reaches the keystream only with the next SetIV.
TEST(StreamObjects, NewKeyTakesEffectAtNextIv)
{
    for (AlgId id : {AlgId(0x011C000C), kChaCha}) {
        auto a = make(id), b = make(id);
        const uint32_t ivLen = uint32_t(a->GetIVSize());
        // 256 zeros are two Strumok blocks or four ChaCha20 blocks, so the comparison goes past
        // the first block for both.
        const Bytes k1(32, 1), k2(32, 2), iv(ivLen, 3), zeros(256, 0);
        for (auto* c : {a.get(), b.get()}) {
            c->SetKey(k1.data(), 256, true);
            c->SetIV(iv.data(), ivLen);
        }
        const Bytes first = finalAll(*a, zeros);
        b->SetKey(k2.data(), 256, true);
        // b has used no keystream yet, so under the old key it must give the same bytes as a from
        // the start.
        EXPECT_EQ(finalAll(*b, zeros), first) << std::hex << id;
        b->SetIV(iv.data(), ivLen);
        // The same IV is loaded again, so a difference can come just from the new key.
        EXPECT_NE(finalAll(*b, zeros), first) << std::hex << id;
    }
}

} // namespace
