// GOST 28147-89 cipher objects (ECB, CBC, CFB, OFB, gamma CTR), the MAC core and the key
// wrap: published vectors and libgcrypt with the same S-box.
#include "cipher_test_util.h"

#include "symmetric/gost28147_modes.h"

#include "gost_test_data.h"

#include <algorithm>

using testvec::toHex;

namespace {

using gosttest::gostFile;
using gosttest::initGcrypt;
using gosttest::sboxOf;

AlgId gostId(uint8_t mode) { return makeAlgId(ALGCAT_SYMMETRIC, mode, 0, ALG_GOST28147); }

CipherPtr gostCipher(uint8_t mode, const Bytes& sbox, const Bytes& key, const Bytes& iv, bool encrypt)
{
    CipherPtr c = makeCipher(gostId(mode));
    if (!sbox.empty()) {
        EXPECT_EQ(c->SetParam(0, sbox.data(), uint32_t(sbox.size()), 0), SC_OK);
    }
    EXPECT_EQ(c->SetKey(key.data(), 256, encrypt), SC_OK);
    if (!iv.empty()) {
        EXPECT_EQ(c->SetIV(iv.data(), uint32_t(iv.size())), SC_OK);
    }
    return c;
}

Bytes gcryRun(int mode, const char* oid, const Bytes& key, const Bytes& iv, const Bytes& in)
{
    initGcrypt();
    gcry_cipher_hd_t h;
    EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, mode, 0), 0u);
    EXPECT_EQ(gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(oid), 0), 0u);
    EXPECT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
    if (!iv.empty()) {
        EXPECT_EQ(gcry_cipher_setiv(h, iv.data(), iv.size()), 0u);
    }
    Bytes out(in.size());
    if (!in.empty()) {
        EXPECT_EQ(gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size()), 0u);
    }
    gcry_cipher_close(h);
    return out;
}

uint32_t gcryMac(const char* oid, const Bytes& key, const Bytes& msg)
{
    initGcrypt();
    gcry_mac_hd_t h;
    EXPECT_EQ(gcry_mac_open(&h, GCRY_MAC_GOST28147_IMIT, 0, nullptr), 0u);
    EXPECT_EQ(gcry_mac_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(oid), 0), 0u);
    EXPECT_EQ(gcry_mac_setkey(h, key.data(), key.size()), 0u);
    EXPECT_EQ(gcry_mac_write(h, msg.data(), msg.size()), 0u);
    uint8_t ref[4];
    size_t refLen = 4;
    EXPECT_EQ(gcry_mac_read(h, ref, &refLen), 0u);
    gcry_mac_close(h);
    return uint32_t(ref[0]) | uint32_t(ref[1]) << 8 | uint32_t(ref[2]) << 16 | uint32_t(ref[3]) << 24;
}

// The gamma mode built from libgcrypt's ECB: (N1, N2) = E(S), then E(N1 + i*C2, N2 + i*C1 mod 2^32-1).
Bytes gammaReference(const char* oid, const Bytes& key, const Bytes& iv, const Bytes& in)
{
    const Bytes e = gcryRun(GCRY_CIPHER_MODE_ECB, oid, key, {}, iv);
    uint32_t n3 = CGOST2814789::load32(e.data()), n4 = CGOST2814789::load32(e.data() + 4);
    Bytes counters;
    for (size_t off = 0; off < in.size(); off += 8) {
        n3 += 0x01010101;
        const uint64_t s = uint64_t(n4) + 0x01010104;
        n4 = uint32_t(s >= 0xFFFFFFFFull ? s - 0xFFFFFFFFull : s);
        uint8_t b[8];
        CGOST2814789::store32(b, n3);
        CGOST2814789::store32(b + 4, n4);
        counters.insert(counters.end(), b, b + 8);
    }
    const Bytes ks = gcryRun(GCRY_CIPHER_MODE_ECB, oid, key, {}, counters);
    Bytes out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = in[i] ^ ks[i];
    return out;
}

struct SBoxSet {
    const char* oid;
    const char* name;
};
const SBoxSet kSets[] = { { "1.2.643.2.2.30.0", "gost28147-sbox-test-34311" },
    { "1.2.643.2.2.31.0", "gost28147-sbox-test-28147" } };

} // namespace

TEST(Gost28147Modes, PublishedVectors)
{
    for (const char* mode : { "ECB", "CFB", "CTR" }) {
        for (const auto& r : testvec::select(testvec::select(gostFile(), "alg", "GOST 28147-89"), "mode", mode)) {
            SCOPED_TRACE(r.text("id"));
            const uint8_t m = std::string(mode) == "ECB" ? ALGMODE_ECB : std::string(mode) == "CFB" ? ALGMODE_CFB : ALGMODE_CTR;
            const Bytes iv = r.has("iv") ? r.bytes("iv") : Bytes {};
            std::mt19937 rng(1);
            CipherPtr enc = gostCipher(m, sboxOf(r.text("sbox")), r.bytes("key"), iv, true);
            EXPECT_EQ(toHex(runBlockSplits(*enc, r.bytes("pt"), rng)), toHex(r.bytes("ct")));
            CipherPtr dec = gostCipher(m, sboxOf(r.text("sbox")), r.bytes("key"), iv, false);
            EXPECT_EQ(toHex(runBlockSplits(*dec, r.bytes("ct"), rng)), toHex(r.bytes("pt")));
        }
    }
    const auto& mac = testvec::byId(gostFile(), "gost28147-mac-test34311-uapki");
    TMAC_CBC<CGOST2814789> core;
    const Bytes sbox = sboxOf(mac.text("sbox"));
    ASSERT_EQ(core.CGOST2814789::SetParam(0, sbox.data(), 128, 0), SC_OK);
    core.SetKeyBytes(mac.bytes("key").data());
    core.Start();
    const Bytes msg = mac.bytes("msg");
    core.Update(msg.data(), 5); // split across the block buffer
    core.Update(msg.data() + 5, msg.size() - 5);
    uint8_t value[4];
    CGOST2814789::store32(value, core.Finish());
    EXPECT_EQ(toHex(value, 4), toHex(mac.bytes("mac")));
}

// The key-container path: CFB under the DSTU 4145 default S-box, which every object starts with.
TEST(Gost28147Modes, DefaultSBoxCfb)
{
    const std::string k = "19752086319742085319642075318641";
    const Bytes key(k.begin(), k.end());
    std::mt19937 rng(2);
    CipherPtr ecb = gostCipher(ALGMODE_ECB, {}, key, {}, true);
    EXPECT_EQ(toHex(runBlockSplits(*ecb, Bytes(8, 0), rng)), "B1EE2537358B534D");
    // One CFB block from a zero IV is E(0) XOR P.
    CipherPtr cfb = gostCipher(ALGMODE_CFB, {}, key, Bytes(8, 0), true);
    EXPECT_EQ(toHex(runBlockSplits(*cfb, Bytes(8, 0), rng)), "B1EE2537358B534D");

    // An explicit default S-box (packed format 1, as the engine passes it) changes nothing.
    const Bytes f1 = sboxOf("gost28147-sbox-dstu4145-default", "sbox_f1");
    for (int iter = 0; iter < 20; ++iter) {
        const Bytes k2 = randomBytes(rng, 32), iv = randomBytes(rng, 8), pt = randomBytes(rng, rng() % 100);
        CipherPtr a = gostCipher(ALGMODE_CFB, {}, k2, iv, true);
        CipherPtr b = makeCipher(gostId(ALGMODE_CFB));
        ASSERT_EQ(b->SetParam(0, f1.data(), 64, 1), SC_OK);
        ASSERT_EQ(b->SetKey(k2.data(), 256, true), SC_OK);
        ASSERT_EQ(b->SetIV(iv.data(), 8), SC_OK);
        const Bytes ct = runBlockSplits(*a, pt, rng);
        EXPECT_EQ(runByteSplits(*b, pt, rng), ct);
        CipherPtr d = gostCipher(ALGMODE_CFB, {}, k2, iv, false);
        EXPECT_EQ(runByteSplits(*d, ct, rng), pt);
    }
}

TEST(Gost28147Modes, AgreeWithLibgcrypt)
{
    std::mt19937 rng(2814789);
    for (const auto& set : kSets) {
        SCOPED_TRACE(set.name);
        const Bytes sbox = sboxOf(set.name);
        for (int iter = 0; iter < 40; ++iter) {
            const Bytes key = randomBytes(rng, 32), iv = randomBytes(rng, 8);
            const Bytes blocks = randomBytes(rng, 8 * (rng() % 20));
            const Bytes any = randomBytes(rng, rng() % 200);

            const Bytes ecb = gcryRun(GCRY_CIPHER_MODE_ECB, set.oid, key, {}, blocks);
            EXPECT_EQ(runBlockSplits(*gostCipher(ALGMODE_ECB, sbox, key, {}, true), blocks, rng), ecb);
            EXPECT_EQ(runBlockSplits(*gostCipher(ALGMODE_ECB, sbox, key, {}, false), ecb, rng), blocks);

            const Bytes cbc = gcryRun(GCRY_CIPHER_MODE_CBC, set.oid, key, iv, blocks);
            EXPECT_EQ(runBlockSplits(*gostCipher(ALGMODE_CBC, sbox, key, iv, true), blocks, rng), cbc);
            EXPECT_EQ(runBlockSplits(*gostCipher(ALGMODE_CBC, sbox, key, iv, false), cbc, rng), blocks);

            const std::pair<uint8_t, Bytes> streams[] = {
                { ALGMODE_CFB, gcryRun(GCRY_CIPHER_MODE_CFB, set.oid, key, iv, any) },
                { ALGMODE_OFB, gcryRun(GCRY_CIPHER_MODE_OFB, set.oid, key, iv, any) },
                { ALGMODE_CTR, gammaReference(set.oid, key, iv, any) },
            };
            for (const auto& [mode, expect] : streams) {
                SCOPED_TRACE(int(mode));
                EXPECT_EQ(runBlockSplits(*gostCipher(mode, sbox, key, iv, true), any, rng), expect);
                EXPECT_EQ(runBlockSplits(*gostCipher(mode, sbox, key, iv, false), expect, rng), any);
                if (!any.empty()) {
                    EXPECT_EQ(runByteSplits(*gostCipher(mode, sbox, key, iv, true), any, rng), expect);
                    EXPECT_EQ(runByteSplits(*gostCipher(mode, sbox, key, iv, false), expect, rng), any);
                }
            }
            if (any.size() > 8) { // libgcrypt pads one-block messages with a zero block; longer ones agree
                TMAC_CBC<CGOST2814789> mac;
                mac.CGOST2814789::SetParam(0, sbox.data(), 128, 0);
                mac.SetKeyBytes(key.data());
                mac.Start();
                mac.Update(any.data(), any.size());
                EXPECT_EQ(mac.Finish(), gcryMac(set.oid, key, any));
            }
        }
    }
}

TEST(Gost28147Modes, GammaCounterCarry)
{
    using Ctr = TCtrCounter<CGOST2814789>;
    EXPECT_EQ(Ctr::addC1(0u - 0x01010104u), 1u);              // carried out as 0, then corrected
    EXPECT_EQ(Ctr::addC1(0xFFFFFFFFu - 0x01010104u), 0xFFFFFFFFu); // 2^32 - 1 stays
    EXPECT_EQ(Ctr::addC1(0), 0x01010104u);
}

// The gamma set-up uses the key in force at the first block, whatever the call order.
TEST(Gost28147Modes, GammaSetupFollowsKeyAndSBox)
{
    std::mt19937 rng(5);
    const Bytes key = randomBytes(rng, 32), iv = randomBytes(rng, 8), pt = randomBytes(rng, 40);
    const Bytes sbox = sboxOf("gost28147-sbox-test-34311");
    const Bytes expect = runBlockSplits(*gostCipher(ALGMODE_CTR, sbox, key, iv, true), pt, rng);

    CipherPtr late = makeCipher(gostId(ALGMODE_CTR));
    ASSERT_EQ(late->SetIV(iv.data(), 8), SC_OK);
    ASSERT_EQ(late->SetKey(key.data(), 256, true), SC_OK);
    ASSERT_EQ(late->SetParam(0, sbox.data(), 128, 0), SC_OK);
    EXPECT_EQ(runBlockSplits(*late, pt, rng), expect);
    EXPECT_NE(runBlockSplits(*gostCipher(ALGMODE_OFB, sbox, key, iv, true), pt, rng), expect);
}

namespace {

CipherPtr wrapObject(const Bytes& kek, bool encrypt, const Bytes& iv)
{
    CipherPtr w = makeCipher(gostId(ALGMODE_KEY_WRAP));
    EXPECT_EQ(w->SetKey(kek.data(), 256, encrypt), SC_OK);
    EXPECT_EQ(w->SetIV(iv.data(), uint32_t(iv.size())), SC_OK);
    return w;
}

} // namespace

TEST(Gost28147Wrap, WrapsAsComposedFromLibgcrypt)
{
    // libgcrypt's S-box 31.0 and our objects with the same table; the wrap format composed by hand:
    // CFB_K,wrapIV(reverse(IV || CFB_K,IV(KEY || MAC_K(KEY)))).
    const auto& set = kSets[1];
    const Bytes sbox = sboxOf(set.name);
    const Bytes wrapIV = testvec::byId(gostFile(), "cms-keywrap-iv-rfc3217").bytes("iv");
    std::mt19937 rng(3217);
    for (int iter = 0; iter < 10; ++iter) {
        const Bytes kek = randomBytes(rng, 32), iv = randomBytes(rng, 8), cek = randomBytes(rng, 32);
        Bytes inner = cek;
        const uint32_t m = gcryMac(set.oid, kek, cek);
        for (int i = 0; i < 4; ++i)
            inner.push_back(uint8_t(m >> (8 * i)));
        Bytes temp = iv;
        const Bytes c1 = gcryRun(GCRY_CIPHER_MODE_CFB, set.oid, kek, iv, inner);
        temp.insert(temp.end(), c1.begin(), c1.end());
        std::reverse(temp.begin(), temp.end());
        const Bytes expect = gcryRun(GCRY_CIPHER_MODE_CFB, set.oid, kek, wrapIV, temp);

        CipherPtr w = makeCipher(gostId(ALGMODE_KEY_WRAP));
        ASSERT_EQ(w->SetParam(0, sbox.data(), 128, 0), SC_OK);
        ASSERT_EQ(w->SetKey(kek.data(), 256, true), SC_OK);
        ASSERT_EQ(w->SetIV(iv.data(), 8), SC_OK);
        Bytes out(44);
        uint32_t outLen = 0;
        ASSERT_EQ(w->ProcessBlocks(nullptr, cek.data(), 1), SC_OK); // one block first, the rest at the end
        ASSERT_EQ(w->ProcessFinal(out.data(), &outLen, cek.data() + 8, 24, 8, 0), SC_OK);
        EXPECT_EQ(outLen, 44u);
        EXPECT_EQ(out, expect);

        CipherPtr u = makeCipher(gostId(ALGMODE_KEY_WRAP));
        ASSERT_EQ(u->SetParam(0, sbox.data(), 128, 0), SC_OK);
        ASSERT_EQ(u->SetKey(kek.data(), 256, false), SC_OK);
        ASSERT_EQ(u->SetIV(nullptr, 0), SC_OK);
        Bytes back(44);
        ASSERT_EQ(u->ProcessFinal(back.data(), &outLen, out.data(), 44, 8, 0), SC_OK);
        uint32_t dataLen = 0, lastBits = 0;
        ASSERT_EQ(u->RemovePadding(&dataLen, &lastBits, out.data(), 44, 0), SC_OK);
        EXPECT_EQ(dataLen, 32u);
        back.resize(dataLen);
        EXPECT_EQ(back, cek);
    }
}

TEST(Gost28147Wrap, RefusalsAndTampering)
{
    std::mt19937 rng(44);
    const Bytes kek = randomBytes(rng, 32), iv = randomBytes(rng, 8), cek = randomBytes(rng, 32);
    Bytes wrapped(44);
    uint32_t len = 0;
    CipherPtr w = wrapObject(kek, true, iv);
    EXPECT_EQ(w->IsEncrypt(), 1);
    ASSERT_EQ(w->ProcessBlocks(nullptr, cek.data(), 4), SC_OK);
    EXPECT_EQ(w->ProcessFinal(nullptr, &len, nullptr, 0, 8, 0), SC_NULL_ARG);
    EXPECT_EQ(len, 44u);
    ASSERT_EQ(w->ProcessFinal(wrapped.data(), &len, nullptr, 0, 8, 0), SC_OK);

    // Without a key the wrap refuses instead of using an all-zero key.
    CipherPtr fresh = makeCipher(gostId(ALGMODE_KEY_WRAP));
    EXPECT_EQ(fresh->ProcessFinal(wrapped.data(), &len, cek.data(), 32, 8, 0), SC_NOT_READY);
    EXPECT_EQ(fresh->ReservedOp(7), SC_REJECTED);
    EXPECT_EQ(fresh->SetKey(kek.data(), 128, true), SC_BAD_SIZE);

    // Any changed byte fails the check, and nothing of the candidate key is written out.
    for (size_t pos : { size_t(0), size_t(20), size_t(43) }) {
        Bytes bad = wrapped;
        bad[pos] ^= 0x01;
        CipherPtr u = wrapObject(kek, false, {});
        Bytes out(44, 0xAA);
        EXPECT_EQ(u->ProcessFinal(out.data(), &len, bad.data(), 44, 8, 0), SC_MISMATCH) << pos;
        EXPECT_EQ(out, Bytes(44, 0xAA));
    }
    // A different key-encryption key fails too.
    Bytes otherKek = kek;
    otherKek[0] ^= 1;
    CipherPtr u2 = wrapObject(otherKek, false, {});
    Bytes out(44);
    EXPECT_EQ(u2->ProcessFinal(out.data(), &len, wrapped.data(), 44, 8, 0), SC_MISMATCH);

    // Fewer than 12 wrapped bytes cannot hold an IV and a check value.
    CipherPtr u3 = wrapObject(kek, false, {});
    EXPECT_EQ(u3->ProcessFinal(out.data(), &len, wrapped.data(), 11, 8, 0), SC_BAD_LENGTH);
    uint32_t dataLen = 0, lastBits = 0;
    EXPECT_EQ(u3->RemovePadding(&dataLen, &lastBits, nullptr, 0, 0), SC_BAD_LENGTH);

    // A short or missing IV means the zero IV.
    CipherPtr z = wrapObject(kek, true, Bytes(7, 1));
    uint8_t got[8];
    uint32_t ivLen = 0;
    ASSERT_EQ(z->GetIV(got, &ivLen), SC_OK);
    EXPECT_EQ(Bytes(got, got + 8), Bytes(8, 0));

    // An invalid S-box leaves both cores as they were: the wrap still unwraps.
    CipherPtr u4 = wrapObject(kek, false, {});
    Bytes badSbox = sboxOf("gost28147-sbox-test-28147");
    badSbox[3 * 16 + 1] = badSbox[3 * 16];
    EXPECT_EQ(u4->SetParam(0, badSbox.data(), 128, 0), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(u4->ProcessFinal(out.data(), &len, wrapped.data(), 44, 8, 0), SC_OK);
    out.resize(32);
    EXPECT_EQ(out, cek);

    // An empty key wraps to 12 bytes.
    CipherPtr e = wrapObject(kek, true, iv);
    ASSERT_EQ(e->ProcessFinal(wrapped.data(), &len, nullptr, 0, 8, 0), SC_OK);
    EXPECT_EQ(len, 12u);
}

// The five S-box formats of SetParam give the same cipher; format 3 is what GetParam returns.
TEST(Gost28147Modes, SBoxFormatsThroughTheObject)
{
    std::mt19937 rng(64);
    const Bytes key = randomBytes(rng, 32), iv = randomBytes(rng, 8), pt = randomBytes(rng, 77);
    for (const char* name : { "gost28147-sbox-dstu4145-default", "gost28147-sbox-test-28147", "gost28147-sbox-test-34311" }) {
        SCOPED_TRACE(name);
        CipherPtr ref = gostCipher(ALGMODE_CFB, sboxOf(name), key, iv, true);
        const Bytes expect = runBlockSplits(*ref, pt, rng);
        Bytes tables(4096);
        uint32_t len = 4095, format = 99;
        EXPECT_EQ(ref->GetParam(0, tables.data(), &len, &format), SC_BAD_LENGTH);
        EXPECT_EQ(len, 4096u);
        ASSERT_EQ(ref->GetParam(0, tables.data(), &len, &format), SC_OK);
        EXPECT_EQ(format, 3u);
        const std::pair<Bytes, uint32_t> forms[] = { { sboxOf(name, "sbox_f1"), 1 }, { sboxOf(name, "sbox_f2"), 2 },
            { tables, 3 }, { sboxOf(name, "sbox_f4"), 4 } };
        for (const auto& [data, fmt] : forms) {
            CipherPtr c = makeCipher(gostId(ALGMODE_CFB));
            ASSERT_EQ(c->SetParam(0, data.data(), uint32_t(data.size()), fmt), SC_OK) << fmt;
            c->SetKey(key.data(), 256, true);
            c->SetIV(iv.data(), 8);
            EXPECT_EQ(runBlockSplits(*c, pt, rng), expect) << fmt;
        }
    }
    CipherPtr c = makeCipher(gostId(ALGMODE_ECB));
    const Bytes f1 = sboxOf("gost28147-sbox-test-28147", "sbox_f1");
    EXPECT_EQ(c->SetParam(1, f1.data(), 64, 1), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(c->SetParam(0, f1.data(), 64, 0), SC_BAD_LENGTH);
    EXPECT_EQ(c->SetParam(0, f1.data(), 64, 5), SC_BAD_FORMAT);
    EXPECT_EQ(c->SetParam(0, nullptr, 64, 1), SC_NULL_ARG);
}
