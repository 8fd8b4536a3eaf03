#include "symmetric/kalyna_objects.h"
#include "symmetric/symcipher_factory.h"
#include "cipher_test_util.h"

#include "support/vectors.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

using testvec::Bytes;


const std::map<std::string, uint8_t> kVariant = {
    {"Kalyna-128/128", ALG_KALYNA_128_128},
    {"Kalyna-128/256", ALG_KALYNA_128_256},
    {"Kalyna-256/256", ALG_KALYNA_256_256},
    {"Kalyna-256/512", ALG_KALYNA_256_512},
    {"Kalyna-512/512", ALG_KALYNA_512_512},
};
const std::map<std::string, uint8_t> kMode = {
    {"ECB", ALGMODE_ECB}, {"OFB", ALGMODE_OFB}, {"CFB", ALGMODE_CFB}, {"CBC", ALGMODE_CBC},
    {"CTR", ALGMODE_CTR}, {"XTS", ALGMODE_XTS}, {"KW", ALGMODE_KEY_WRAP}, {"KW_P", ALGMODE_KEY_WRAP_PAD},
};

CipherPtr make(uint8_t mode, uint8_t variant) { return makeCipher(makeAlgId(ALGCAT_SYMMETRIC, mode, 0, variant)); }

// Runs the whole message through one ProcessFinal, or block by block when split.
Bytes run(ISymCipher& c, const Bytes& in, uint32_t lastBits, uint32_t padding, bool split = false)
{
    const uint32_t B = uint32_t(c.GetBlockSize());
    Bytes out(in.size() + 3 * B);
    uint32_t done = 0;
    if (split) {
        for (; done + B <= in.size() && done + B != in.size(); done += B)
            EXPECT_EQ(c.ProcessBlocks(out.data() + done, in.data() + done, 1), SC_OK);
    }
    uint32_t len = 0;
    EXPECT_EQ(c.ProcessFinal(out.data() + done, &len, in.data() + done, uint32_t(in.size()) - done, lastBits, padding),
        SC_OK);
    out.resize(done + len);
    return out;
}

TEST(KalynaObjects, AnnexModeExamples)
{
    const auto all = testvec::load("dstu7624.txt");
    int checked = 0;
    for (const auto& r : all) {
        if (!r.has("mode") || !kMode.count(r.text("mode")))
            continue;
        const std::string id = r.text("id");
        const uint8_t mode = kMode.at(r.text("mode"));
        if (mode == ALGMODE_KEY_WRAP || mode == ALGMODE_KEY_WRAP_PAD)
            continue; // below
        if (id.find("-partial") != std::string::npos)
            continue; // ciphertext stealing, which these objects do not implement
        const uint8_t variant = kVariant.at(r.text("alg"));
        auto c = make(mode, variant);
        const uint32_t B = uint32_t(c->GetBlockSize());
        if (r.has("segment_bits") && uint32_t(r.number("segment_bits")) != 8 * B)
            continue;
        const bool enc = r.text("dir") == "enc";
        const Bytes key = r.bytes("key");
        const Bytes from = enc ? (r.has("pt_padded") ? r.bytes("pt_padded") : r.bytes("pt")) : r.bytes("ct");
        const std::string want = enc ? r.text("ct") : r.text("pt");
        const uint32_t lastBits = r.has("pt_bits") ? uint32_t(r.number("pt_bits") % 8) : 0;
        for (bool split : {false, true}) {
            ASSERT_EQ(c->SetKey(key.data(), uint32_t(key.size() * 8), enc), SC_OK) << id;
            if (mode == ALGMODE_ECB)
                ASSERT_EQ(c->SetIV(nullptr, 0), SC_OK);
            else
                ASSERT_EQ(c->SetIV(r.bytes("iv").data(), B), SC_OK) << id;
            EXPECT_EQ(testvec::toHex(run(*c, from, lastBits, 0, split)), want) << id << (split ? " split" : "");
        }
        ++checked;
    }
    EXPECT_GE(checked, 40);
}

TEST(KalynaObjects, AnnexKeyWrapExamples)
{
    const auto all = testvec::load("dstu7624.txt");
    int checked = 0;
    for (const auto& r : all) {
        if (!r.has("mode") || (r.text("mode") != "KW" && r.text("mode") != "KW_P"))
            continue;
        const bool padded = r.text("mode") == "KW_P";
        const uint8_t variant = kVariant.at(r.text("alg"));
        const Bytes key = r.bytes("key"), pt = r.bytes("pt");
        const uint32_t lastBits = r.has("pt_bits") ? uint32_t(r.number("pt_bits") % 8) : 0;
        const uint32_t padding = padded ? 0 : 6;

        auto w = make(padded ? ALGMODE_KEY_WRAP_PAD : ALGMODE_KEY_WRAP, variant);
        ASSERT_EQ(w->SetKey(key.data(), uint32_t(key.size() * 8), true), SC_OK);
        const Bytes ct = run(*w, pt, lastBits, padding);
        EXPECT_EQ(testvec::toHex(ct), r.text("ct")) << r.text("id");

        auto u = make(padded ? ALGMODE_KEY_WRAP_PAD : ALGMODE_KEY_WRAP, variant);
        ASSERT_EQ(u->SetKey(key.data(), uint32_t(key.size() * 8), false), SC_OK);
        Bytes back = run(*u, ct, 0, 0);
        uint32_t len = 0, bits = 0;
        ASSERT_EQ(u->RemovePadding(&len, &bits, back.data(), uint32_t(back.size()), padding), SC_OK) << r.text("id");
        back.resize(len);
        EXPECT_EQ(back, pt) << r.text("id");
        EXPECT_EQ(bits, padded ? lastBits : 8u);
        ++checked;
    }
    EXPECT_EQ(checked, 10);
}

class KalynaRoundTrip : public ::testing::TestWithParam<std::tuple<uint8_t, uint8_t>> {};

// Random data with uneven splits between ProcessBlocks and ProcessFinal; every mode and
// variant decrypts what it encrypted.
TEST_P(KalynaRoundTrip, SplitUpdatesRestoreData)
{
    const auto [mode, variant] = GetParam();
    std::mt19937 rng(mode * 31 + variant);
    auto enc = make(mode, variant), dec = make(mode, variant);
    const uint32_t B = uint32_t(enc->GetBlockSize()), K = uint32_t(enc->GetKeySize());
    Bytes key(K), iv(B);
    for (auto& b : key)
        b = uint8_t(rng());
    for (auto& b : iv)
        b = uint8_t(rng());
    const bool whole = mode == ALGMODE_ECB || mode == ALGMODE_CBC || mode == ALGMODE_XTS;
    const uint32_t padding = whole ? 9 : 0;
    for (int iter = 0; iter < 4; ++iter) {
        Bytes pt(rng() % (5 * B) + (whole ? 0 : 1));
        for (auto& b : pt)
            b = uint8_t(rng());
        ASSERT_EQ(enc->SetKey(key.data(), K * 8, true), SC_OK);
        ASSERT_EQ(enc->SetIV(iv.data(), B), SC_OK);
        const uint32_t first = uint32_t(pt.size() / B / 2);
        Bytes ct(pt.size() + B);
        ASSERT_EQ(enc->ProcessBlocks(ct.data(), pt.data(), first), SC_OK);
        uint32_t len = 0;
        ASSERT_EQ(enc->ProcessFinal(ct.data() + first * B, &len, pt.data() + first * B,
                      uint32_t(pt.size()) - first * B, 0, padding),
            SC_OK);
        ct.resize(first * B + len);

        ASSERT_EQ(dec->SetKey(key.data(), K * 8, false), SC_OK);
        ASSERT_EQ(dec->SetIV(iv.data(), B), SC_OK);
        Bytes back = run(*dec, ct, 0, 0, iter % 2 == 0);
        if (whole) {
            uint32_t dataLen = 0, bits = 0;
            ASSERT_EQ(dec->RemovePadding(&dataLen, &bits, back.data(), uint32_t(back.size()), padding), SC_OK);
            back.resize(dataLen);
        }
        EXPECT_EQ(back, pt) << iter;
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, KalynaRoundTrip,
    ::testing::Combine(::testing::Values(ALGMODE_ECB, ALGMODE_OFB, ALGMODE_CFB, ALGMODE_CBC, ALGMODE_CTR, ALGMODE_XTS),
        ::testing::Values(ALG_KALYNA_128_128, ALG_KALYNA_128_256, ALG_KALYNA_256_256, ALG_KALYNA_256_512,
            ALG_KALYNA_512_512)));

TEST(KalynaObjects, InterfaceBookkeeping)
{
    auto c = make(ALGMODE_CBC, ALG_KALYNA_128_256);
    EXPECT_EQ(c->GetAlgId(), 0x01040008u);
    EXPECT_EQ(c->GetParamCount(), 9);
    uint32_t mn = 0, mx = 0, st = 1;
    c->GetKeySizes(&mn, &mx, &st);
    EXPECT_EQ(mn, 256u);
    EXPECT_EQ(mx, 256u);
    EXPECT_EQ(st, 0u);
    EXPECT_TRUE(c->GetModeTraitB());
    EXPECT_FALSE(c->GetModeTraitA());
    const Bytes key(32, 7), iv(16, 9);
    EXPECT_EQ(c->SetKey(key.data(), 128, true), SC_BAD_LENGTH);
    EXPECT_EQ(c->IsEncrypt(), 0);
    uint8_t buf[16];
    uint32_t len = 0;
    ASSERT_EQ(c->GetIV(buf, &len), SC_OK);
    EXPECT_EQ(Bytes(buf, buf + 16), Bytes(16, 0));
    EXPECT_EQ(c->ProcessBlocks(buf, buf, 1), SC_NOT_READY);
    EXPECT_EQ(c->SetKey(key.data(), 256, true), SC_OK);
    EXPECT_EQ(c->IsEncrypt(), 1);
    EXPECT_EQ(c->SetIV(iv.data(), 15), SC_BAD_LENGTH);
    EXPECT_FALSE(c->IsIVSet());
    EXPECT_EQ(c->SetIV(iv.data(), 16), SC_OK);
    EXPECT_TRUE(c->IsIVSet());
    EXPECT_EQ(c->SetKey(key.data(), 256, false), SC_OK);
    EXPECT_EQ(c->IsEncrypt(), 0);
    EXPECT_EQ(c->SetParam(9, buf, 4, 0), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(c->GetParam(0, buf, &len, nullptr), SC_NOT_SUPPORTED);

    // A null IV: CBC and ECB use zeros, the keystream and tweak modes refuse it.
    EXPECT_EQ(c->SetIV(nullptr, 0), SC_OK);
    for (uint8_t m : {ALGMODE_OFB, ALGMODE_CFB, ALGMODE_CTR, ALGMODE_XTS}) {
        auto s = make(m, ALG_KALYNA_128_128);
        s->SetKey(key.data(), 128, true);
        EXPECT_EQ(s->SetIV(nullptr, 0), SC_NULL_ARG) << int(m);
        EXPECT_FALSE(s->IsIVSet());
    }
}

TEST(KalynaObjects, FinalBlockRules)
{
    const Bytes key(16, 3), iv(16, 4), data(35, 0x5A);
    uint8_t out[64];
    uint32_t len = 99;
    // ECB, CBC and XTS refuse a partial block without padding, in both directions, and
    // write nothing.
    for (uint8_t m : {ALGMODE_ECB, ALGMODE_CBC, ALGMODE_XTS})
        for (bool enc : {true, false}) {
            auto c = make(m, ALG_KALYNA_128_128);
            c->SetKey(key.data(), 128, enc);
            c->SetIV(iv.data(), 16);
            std::fill(out, out + 64, 0xEE);
            EXPECT_EQ(c->ProcessFinal(out, &len, data.data(), 35, 0, 0), SC_BAD_LENGTH);
            EXPECT_EQ(out[0], 0xEE);
            if (!enc) { // a decrypting object takes no padding block either
                EXPECT_EQ(c->ProcessFinal(out, &len, data.data(), 35, 0, 2), SC_BAD_LENGTH);
            }
        }
    // Empty input: nothing, or one whole padding block for types above 8 when encrypting.
    auto e = make(ALGMODE_CBC, ALG_KALYNA_128_128);
    e->SetKey(key.data(), 128, true);
    e->SetIV(iv.data(), 16);
    EXPECT_EQ(e->ProcessFinal(out, &len, nullptr, 0, 0, 0), SC_OK);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(e->ProcessFinal(out, &len, nullptr, 0, 0, 9), SC_OK);
    EXPECT_EQ(len, 16u);
    e->SetKey(key.data(), 128, false);
    EXPECT_EQ(e->ProcessFinal(out, &len, nullptr, 0, 0, 9), SC_OK);
    EXPECT_EQ(len, 0u);

    // CTR: 2B + 3 bytes out, the last byte keeps three bits with lastBits 3.
    auto ctr = make(ALGMODE_CTR, ALG_KALYNA_128_128);
    ctr->SetKey(key.data(), 128, true);
    ctr->SetIV(iv.data(), 16);
    ASSERT_EQ(ctr->ProcessFinal(out, &len, data.data(), 35, 3, 0), SC_OK);
    EXPECT_EQ(len, 35u);
    EXPECT_EQ(out[34] & 0x1F, 0);

    // CFB tail without padding: the tail XOR the last bytes of E(register).
    auto cfb = make(ALGMODE_CFB, ALG_KALYNA_128_128);
    auto ecb = make(ALGMODE_ECB, ALG_KALYNA_128_128);
    cfb->SetKey(key.data(), 128, true);
    cfb->SetIV(iv.data(), 16);
    ecb->SetKey(key.data(), 128, true);
    ASSERT_EQ(cfb->ProcessFinal(out, &len, data.data(), 5, 0, 0), SC_OK);
    EXPECT_EQ(len, 5u);
    uint8_t e_iv[16];
    ecb->ProcessBlocks(e_iv, iv.data(), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], uint8_t(data[i] ^ e_iv[11 + i]));
}

TEST(KalynaObjects, CtrCounterCarriesAcrossWords)
{
    auto m = std::make_unique<T_DSTU7624_CTR<Kalyna512_512>>();
    auto& c = m->counterState();
    for (auto& w : c.Counter)
        w = ~uint64_t(0);
    c.IncrementCounter();
    for (auto w : c.Counter)
        EXPECT_EQ(w, 0u);
    c.Counter[0] = ~uint64_t(0);
    c.Counter[1] = 5;
    c.IncrementCounter();
    EXPECT_EQ(c.Counter[0], 0u);
    EXPECT_EQ(c.Counter[1], 6u);
}

TEST(KalynaObjects, XtsTweakSequence)
{
    const Bytes key(16, 0x42), iv(16, 0x24);
    Bytes pt(32);
    for (size_t i = 0; i < pt.size(); ++i)
        pt[i] = uint8_t(i);
    auto xts = make(ALGMODE_XTS, ALG_KALYNA_128_128);
    xts->SetKey(key.data(), 128, true);
    xts->SetIV(iv.data(), 16);
    Bytes ct(32);
    ASSERT_EQ(xts->ProcessBlocks(ct.data(), pt.data(), 2), SC_OK);

    auto ecb = make(ALGMODE_ECB, ALG_KALYNA_128_128);
    ecb->SetKey(key.data(), 128, true);
    uint8_t t[16], blk[16];
    ecb->ProcessBlocks(t, iv.data(), 1);
    uint32_t w[5];
    TGaloisField<128>::FromBytes(t, w);
    for (int i = 0; i < 2; ++i) {
        TGaloisField<128>::ShiftLeft1(w, w);
        TGaloisField<128>::ToBytes(w, t);
        for (int k = 0; k < 16; ++k)
            blk[k] = pt[16 * i + k] ^ t[k];
        ecb->ProcessBlocks(blk, blk, 1);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(ct[16 * i + k], uint8_t(blk[k] ^ t[k])) << i;
    }
    // Processing needs an IV.
    auto fresh = make(ALGMODE_XTS, ALG_KALYNA_128_128);
    fresh->SetKey(key.data(), 128, true);
    EXPECT_EQ(fresh->ProcessBlocks(ct.data(), pt.data(), 1), SC_NOT_READY);
}

TEST(KalynaKeyWrap, PaddingLayoutAndSizes)
{
    T_DSTU7624_KW_P<Kalyna128_128> kw;
    uint8_t dst[48];
    uint32_t len = 0;
    const uint8_t bits[1] = {0xE0};
    ASSERT_EQ(kw.AddWrapPadding(dst, &len, bits, 1, 3), SC_OK);
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(testvec::toHex(dst, 16), "E0600000000000001000000000000000");
    EXPECT_EQ(Bytes(dst + 16, dst + 32), Bytes(16, 0));
    const Bytes msg(16, 0x11);
    for (uint32_t n : {0u, 7u, 8u, 9u, 15u}) {
        ASSERT_EQ(kw.AddWrapPadding(dst, &len, msg.data(), n, 0), SC_OK);
        EXPECT_EQ(len, n < 8 ? 32u : 48u) << n;
    }
    // Half a block of whole bytes: the length field ends on the boundary and the marker still
    // follows, in a block of its own.
    ASSERT_EQ(kw.AddWrapPadding(dst, &len, msg.data(), 8, 0), SC_OK);
    EXPECT_EQ(testvec::toHex(dst, 48), "11111111111111114000000000000000"
                                       "80000000000000000000000000000000"
                                       "00000000000000000000000000000000");
    EXPECT_EQ(kw.AddWrapPadding(dst, &len, msg.data(), 0, 3), SC_BAD_LENGTH);
}

// Unwrapped data in both forms at half a block: with the marker (what is wrapped here) and
// without it (UAPKI's wraps, and this library's for a while).
TEST(KalynaKeyWrap, HalfBlockMessagesReadInBothForms)
{
    using KW = T_DSTU7624_KW_P<Kalyna256_256>;
    const Bytes key(16, 0xA5);
    Bytes unmarked(64, 0), marked(96, 0);
    std::copy(key.begin(), key.end(), unmarked.begin());
    std::copy(key.begin(), key.end(), marked.begin());
    unmarked[16] = marked[16] = 0x80; // 128 bits, little-endian over 16 bytes
    marked[32] = 0x80;
    for (Bytes* d : {&unmarked, &marked}) {
        uint32_t msgLen = 0, lastBits = 8;
        ASSERT_EQ(KW::RemoveWrapPadding(&msgLen, &lastBits, d->data(), uint32_t(d->size())), SC_OK) << d->size();
        EXPECT_EQ(msgLen, 16u);
        EXPECT_EQ(lastBits, 0u);
    }
    // A wrong length in the unmarked form is refused.
    unmarked[16] = 0x88;
    uint32_t msgLen = 0, lastBits = 0;
    EXPECT_EQ(KW::RemoveWrapPadding(&msgLen, &lastBits, unmarked.data(), 64), SC_MISMATCH);
    // Under Kalyna-256 the empty message and 16 zero bytes pad alike; the marked reading wins,
    // so an empty message wrapped here comes back empty.
    Bytes both(64, 0);
    both[16] = 0x80;
    ASSERT_EQ(KW::RemoveWrapPadding(&msgLen, &lastBits, both.data(), 64), SC_OK);
    EXPECT_EQ(msgLen, 0u);
}

// Bouncy Castle's DSTU7624WrapEngine over data padded as the standard pads it, every length
// modulo the block (fixture tests/oracles/kalyna_aead.txt): wrapped here to the same bytes and
// unwrapped; the generator had Bouncy Castle unwrap each wrap back to its padded data.
TEST(KalynaKeyWrap, BouncyCastleWrapOfEveryLength)
{
    const auto all = testvec::load("../oracles/kalyna_aead.txt");
    int checked = 0;
    for (const auto& r : all) {
        const std::string mode = r.text("mode");
        if (mode != "KW" && mode != "KW_P")
            continue;
        SCOPED_TRACE(r.text("id"));
        const AlgId id = AlgId(std::stoul(r.text("algid"), nullptr, 16));
        const Bytes key = r.bytes("key"), pt = r.bytes("pt");
        const uint32_t padding = mode == "KW" ? 6 : 0;
        auto w = makeCipher(id);
        ASSERT_EQ(w->SetKey(key.data(), uint32_t(8 * key.size()), true), SC_OK);
        const Bytes ct = run(*w, pt, 0, padding);
        EXPECT_EQ(testvec::toHex(ct), r.text("ct"));
        auto u = makeCipher(id);
        ASSERT_EQ(u->SetKey(key.data(), uint32_t(8 * key.size()), false), SC_OK);
        ASSERT_EQ(u->SetIV(nullptr, 0), SC_OK);
        Bytes back = run(*u, r.bytes("ct"), 0, 0);
        uint32_t len = 0, bits = 0;
        ASSERT_EQ(u->RemovePadding(&len, &bits, back.data(), uint32_t(back.size()), padding), SC_OK);
        back.resize(len);
        EXPECT_EQ(back, pt);
        ++checked;
    }
    EXPECT_EQ(checked, 132);
}

TEST(KalynaKeyWrap, MalformedWrappedKeysAreRefused)
{
    using KW = T_DSTU7624_KW_P<Kalyna128_128>;
    uint32_t msgLen = 0, lastBits = 0;
    struct Case {
        const char* name;
        Bytes data;
    };
    Bytes good(48, 0);
    good[0] = 0xAB;                  // 1 message byte
    good[1] = 8;                     // bit length 8, little-endian over 8 bytes
    good[9] = 0x80;                  // marker
    ASSERT_EQ(KW::RemoveWrapPadding(&msgLen, &lastBits, Bytes(good).data(), 48), SC_OK);
    EXPECT_EQ(msgLen, 1u);
    EXPECT_EQ(lastBits, 0u);

    std::vector<Case> cases;
    cases.push_back({"too short", Bytes(16, 0)});
    cases.push_back({"not whole blocks", Bytes(40, 0)});
    cases.push_back({"no marker", Bytes(32, 0)});
    Bytes nz = good;
    nz[47] = 1;
    cases.push_back({"integrity block not zero", nz});
    Bytes multi = good;
    multi[9] = 0x81;
    cases.push_back({"marker with two bits", multi});
    Bytes early(32, 0);
    early[3] = 0x80; // marker before a whole length field
    cases.push_back({"marker inside the length field", early});
    Bytes wrongLen = good;
    wrongLen[1] = 16;
    cases.push_back({"length does not match", wrongLen});
    Bytes high = good;
    high[6] = 1;
    cases.push_back({"length above 32 bits", high});
    for (auto& c : cases) {
        Bytes d = c.data;
        EXPECT_EQ(KW::RemoveWrapPadding(&msgLen, &lastBits, d.data(), uint32_t(d.size())), SC_MISMATCH) << c.name;
    }

    // Unwrapping under another key fails the integrity checks of both forms.
    const Bytes key(16, 1), other(16, 2), pt(16, 0x77);
    for (uint8_t mode : {ALGMODE_KEY_WRAP, ALGMODE_KEY_WRAP_PAD}) {
        const uint32_t padding = mode == ALGMODE_KEY_WRAP ? 6 : 0;
        auto w = make(mode, ALG_KALYNA_128_128);
        w->SetKey(key.data(), 128, true);
        const Bytes ct = run(*w, pt, 0, padding);
        auto u = make(mode, ALG_KALYNA_128_128);
        u->SetKey(other.data(), 128, false);
        Bytes back = run(*u, ct, 0, 0);
        uint32_t len = 0, bits = 0;
        EXPECT_EQ(u->RemovePadding(&len, &bits, back.data(), uint32_t(back.size()), padding), SC_MISMATCH);
    }
}

TEST(KalynaKeyWrap, RefusesWhatItCannotWrap)
{
    const Bytes key(16, 1), data(20, 0x33);
    uint8_t out[128];
    uint32_t len = 0;
    auto w = make(ALGMODE_KEY_WRAP, ALG_KALYNA_128_128);
    w->SetKey(key.data(), 128, true);
    EXPECT_EQ(w->ProcessFinal(out, &len, data.data(), 20, 0, 0), SC_BAD_LENGTH); // tail, no padding
    EXPECT_EQ(w->ProcessFinal(out, &len, nullptr, 0, 0, 0), SC_BAD_LENGTH);      // nothing to wrap
    // A partial block with padding type 6: the padded tail and the zero block are wrapped.
    ASSERT_EQ(w->ProcessFinal(out, &len, data.data(), 20, 0, 6), SC_OK);
    EXPECT_EQ(len, 48u);
    // One whole block without padding: 6 rounds, one block out.
    ASSERT_EQ(w->ProcessFinal(out, &len, data.data(), 16, 0, 0), SC_OK);
    EXPECT_EQ(len, 16u);

    auto u = make(ALGMODE_KEY_WRAP, ALG_KALYNA_128_128);
    u->SetKey(key.data(), 128, false);
    EXPECT_EQ(u->ProcessFinal(out, &len, data.data(), 20, 0, 0), SC_BAD_LENGTH); // partial ciphertext
    uint32_t dl = 0, lb = 0;
    EXPECT_EQ(u->RemovePadding(&dl, &lb, out, 8, 6), SC_BAD_LENGTH);

    // A message collected over several ProcessBlocks equals one ProcessFinal; a new key
    // drops collected blocks.
    Bytes msg(64);
    for (size_t i = 0; i < msg.size(); ++i)
        msg[i] = uint8_t(i * 3);
    const Bytes once = run(*w, msg, 0, 6);
    Bytes blocks(128);
    w->ProcessBlocks(blocks.data(), msg.data(), 1);
    w->SetKey(key.data(), 128, true);
    w->ProcessBlocks(blocks.data(), msg.data(), 2);
    w->ProcessBlocks(blocks.data(), msg.data() + 32, 2);
    ASSERT_EQ(w->ProcessFinal(out, &len, nullptr, 0, 0, 6), SC_OK);
    EXPECT_EQ(Bytes(out, out + len), once);
}

} // namespace

namespace {

// SetKey restarts the registers from the IV already given (the key schedule uses the
// working block), and a decrypting object works without an extra SetIV.
TEST(KalynaObjects, KeyAndIvOrder)
{
    const Bytes key1(32, 0x10), key2(32, 0x20), iv(32, 0x30), pt(96, 0x44);
    for (uint8_t mode : {ALGMODE_CBC, ALGMODE_OFB, ALGMODE_CFB, ALGMODE_CTR, ALGMODE_XTS}) {
        auto a = make(mode, ALG_KALYNA_256_256), b = make(mode, ALG_KALYNA_256_256);
        a->SetKey(key1.data(), 256, true);
        a->SetIV(iv.data(), 32);
        a->SetKey(key2.data(), 256, true); // IV kept
        b->SetKey(key2.data(), 256, true);
        b->SetIV(iv.data(), 32);
        EXPECT_EQ(run(*a, pt, 0, 0), run(*b, pt, 0, 0)) << int(mode);
    }
    auto enc = make(ALGMODE_ECB, ALG_KALYNA_128_128), dec = make(ALGMODE_ECB, ALG_KALYNA_128_128);
    enc->SetKey(key1.data(), 128, true);
    dec->SetKey(key1.data(), 128, false);
    const Bytes one(16, 0x99);
    EXPECT_EQ(run(*dec, run(*enc, one, 0, 0), 0, 0), one);
}

// Every message of a decrypting CBC or XTS object gets its own SetIV under one key.
TEST(KalynaObjects, DecryptingSeveralMessagesUnderOneKey)
{
    const Bytes key(16, 0x61), iv1(16, 0x62), iv2(16, 0x63), pt(48, 0x64);
    for (uint8_t mode : {ALGMODE_CBC, ALGMODE_XTS}) {
        auto enc = make(mode, ALG_KALYNA_128_128), dec = make(mode, ALG_KALYNA_128_128);
        enc->SetKey(key.data(), 128, true);
        dec->SetKey(key.data(), 128, false);
        for (const Bytes* iv : {&iv1, &iv2, &iv1}) {
            enc->SetIV(iv->data(), 16);
            dec->SetIV(iv->data(), 16);
            EXPECT_EQ(run(*dec, run(*enc, pt, 0, 0), 0, 0), pt) << int(mode);
        }
    }
}

} // namespace

namespace {

// The mode object driven directly, as the asymmetric encryption does: a payload block and a
// half-block tail wrapped with padding, then unwrapped; output lands at the given position
// and the length grows by the bytes written.
TEST(KalynaKeyWrap, DirectModeObjectUse)
{
    const Bytes kek(32, 0x4B), payload(48, 0x50);
    auto wrap = std::make_unique<T_DSTU7624_KW_P<Kalyna256_256>>();
    wrap->Restart(1);
    ASSERT_EQ(wrap->KeyCore(kek.data(), 256, true), SC_OK);
    ASSERT_EQ(wrap->AppendBlocks(payload.data(), 1), SC_OK);
    Bytes out(8 + 4 * 32, 0);
    uint32_t len = 8;
    ASSERT_EQ(wrap->Finish(out.data() + 8, &len, payload.data() + 32, 16, 0), SC_OK);
    EXPECT_EQ(len, 8u + 4 * 32); // one block, the tail and its length field, the marker's block, the zero block

    // The same through the cipher object.
    auto obj = make(ALGMODE_KEY_WRAP_PAD, ALG_KALYNA_256_256);
    obj->SetKey(kek.data(), 256, true);
    EXPECT_EQ(run(*obj, payload, 0, 0), Bytes(out.begin() + 8, out.end()));

    auto unwrap = std::make_unique<T_DSTU7624_KW_P<Kalyna256_256>>();
    unwrap->Restart(0);
    ASSERT_EQ(unwrap->KeyCore(kek.data(), 256, false), SC_OK);
    ASSERT_EQ(unwrap->AppendBlocks(out.data() + 8, 4), SC_OK);
    Bytes plain(4 * 32);
    uint32_t plainLen = 0, msgLen = 0, lastBits = 0;
    ASSERT_EQ(unwrap->Finish(plain.data(), &plainLen, nullptr, 0, 0), SC_OK);
    ASSERT_EQ(unwrap->RemoveWrapPadding(&msgLen, &lastBits, plain.data(), plainLen), SC_OK);
    plain.resize(msgLen);
    EXPECT_EQ(plain, payload);
}

} // namespace

namespace {

// A padded CFB tail becomes one whole block (data at the right end, padding in front), which
// decrypts as a whole block and loses its padding through RemovePadding.
TEST(KalynaObjects, PaddedCfbTail)
{
    const Bytes key(16, 0x71), iv(16, 0x72), msg = {1, 2, 3, 4, 5};
    for (uint32_t padding : {1u, 4u, 9u}) {
        auto enc = make(ALGMODE_CFB, ALG_KALYNA_128_128), dec = make(ALGMODE_CFB, ALG_KALYNA_128_128);
        enc->SetKey(key.data(), 128, true);
        enc->SetIV(iv.data(), 16);
        const Bytes ct = run(*enc, msg, 0, padding);
        ASSERT_EQ(ct.size(), 16u) << padding;
        dec->SetKey(key.data(), 128, false);
        dec->SetIV(iv.data(), 16);
        Bytes back = run(*dec, ct, 0, 0);
        uint32_t len = 0, bits = 0;
        ASSERT_EQ(dec->RemovePadding(&len, &bits, back.data(), uint32_t(back.size()), padding), SC_OK) << padding;
        ASSERT_EQ(len, 5u) << padding;
        EXPECT_EQ(Bytes(back.end() - 5, back.end()), msg) << padding;
    }
}

} // namespace

#include "symmetric/aes.h"
#include "symmetric/mode_objects.h"

namespace {

// One CBC template serves AES and Kalyna in the same program: the Kalyna object built by
// hand from it equals the factory's.
TEST(KalynaObjects, GenericModeTemplatesServeKalyna)
{
    const Bytes key(16, 0x21), iv(16, 0x22), pt(48, 0x23);
    std::unique_ptr<ISymCipher, CipherReleaser> direct(new TSymCipher<T_CBC<Kalyna128_128>>(0x01040007));
    std::unique_ptr<ISymCipher, CipherReleaser> aes(new TSymCipher<T_CBC<CAes128>>(0x01040004));
    auto factory = make(ALGMODE_CBC, ALG_KALYNA_128_128);
    for (ISymCipher* c : {direct.get(), aes.get(), factory.get()}) {
        ASSERT_EQ(c->SetKey(key.data(), 128, true), SC_OK);
        ASSERT_EQ(c->SetIV(iv.data(), 16), SC_OK);
    }
    const Bytes a = run(*direct, pt, 0, 0), b = run(*factory, pt, 0, 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(run(*aes, pt, 0, 0), a);
}

} // namespace
