// GOST 28147-89 core: published vectors, libgcrypt side by side, S-box formats and refusals.
#include "common/status.h"
#include "symmetric/gost28147.h"
#include "support/vectors.h"

#include "gost_test_data.h"
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

using testvec::Bytes;

namespace {

using gosttest::gostFile;
using gosttest::initGcrypt;
using gosttest::sboxOf;

std::unique_ptr<CGOST2814789> coreWith(const Bytes& sbox)
{
    auto c = std::make_unique<CGOST2814789>();
    EXPECT_EQ(c->SetParam(0, sbox.data(), uint32_t(sbox.size()), 0), SC_OK);
    return c;
}

Bytes encryptEcb(CGOST2814789& c, const Bytes& key, const Bytes& pt, bool decrypt = false)
{
    c.SetKeyBytes(key.data());
    Bytes out(pt.size());
    for (size_t off = 0; off < pt.size(); off += 8) {
        c.LoadBlock(pt.data() + off);
        decrypt ? c.DecryptBlock() : c.EncryptBlock();
        c.StoreResult(out.data() + off);
    }
    return out;
}

Bytes randomBytes(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

} // namespace

TEST(Gost28147Core, PublishedEcbVectors)
{
    const auto ecb = testvec::select(testvec::select(gostFile(), "alg", "GOST 28147-89"), "mode", "ECB");
    ASSERT_GE(ecb.size(), 5u);
    for (const auto& r : ecb) {
        SCOPED_TRACE(r.text("id"));
        auto c = coreWith(sboxOf(r.text("sbox")));
        EXPECT_EQ(testvec::toHex(encryptEcb(*c, r.bytes("key"), r.bytes("pt"))), testvec::toHex(r.bytes("ct")));
        EXPECT_EQ(testvec::toHex(encryptEcb(*c, r.bytes("key"), r.bytes("ct"), true)), testvec::toHex(r.bytes("pt")));
    }
}

TEST(Gost28147Core, DefaultSBoxKnownAnswer)
{
    // Key "19752086319742085319642075318641" (K0 = 0x35373931), zero block, default S-box.
    CGOST2814789 c;
    const std::string k = "19752086319742085319642075318641";
    EXPECT_EQ(testvec::toHex(encryptEcb(c, Bytes(k.begin(), k.end()), Bytes(8, 0))), "B1EE2537358B534D");
}

TEST(Gost28147Core, AgreesWithLibgcrypt)
{
    initGcrypt();
    // libgcrypt names its S-boxes by OID: 30.0 is the GOST R 34.11-94 test set, 31.0 the 28147 test set.
    const std::pair<const char*, const char*> sets[] = {
        { "1.2.643.2.2.30.0", "gost28147-sbox-test-34311" },
        { "1.2.643.2.2.31.0", "gost28147-sbox-test-28147" },
    };
    std::mt19937 rng(28147);
    for (const auto& [oid, name] : sets) {
        SCOPED_TRACE(name);
        auto c = coreWith(sboxOf(name));
        for (int trial = 0; trial < 50; ++trial) {
            const Bytes key = randomBytes(rng, 32), pt = randomBytes(rng, 64);
            gcry_cipher_hd_t h;
            ASSERT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, 0), 0u);
            ASSERT_EQ(gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(oid), 0), 0u);
            ASSERT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
            Bytes ref(pt.size());
            ASSERT_EQ(gcry_cipher_encrypt(h, ref.data(), ref.size(), pt.data(), pt.size()), 0u);
            gcry_cipher_close(h);
            ASSERT_EQ(testvec::toHex(encryptEcb(*c, key, pt)), testvec::toHex(ref));
            ASSERT_EQ(testvec::toHex(encryptEcb(*c, key, ref, true)), testvec::toHex(pt));
        }
    }
}

// The imitovstavka chain over MacStep: zero start, each block XORed in (bytes 0..3 into word 0),
// last partial block zero-filled; the value is word 0.
static Bytes macChain(CGOST2814789& c, const Bytes& key, const Bytes& msg)
{
    c.SetKeyBytes(key.data());
    c.blockBuffer[0] = c.blockBuffer[1] = 0;
    for (size_t off = 0; off < msg.size(); off += 8) {
        uint8_t blk[8] = {};
        std::memcpy(blk, msg.data() + off, std::min<size_t>(8, msg.size() - off));
        c.blockBuffer[0] ^= CGOST2814789::load32(blk);
        c.blockBuffer[1] ^= CGOST2814789::load32(blk + 4);
        c.MacStep();
    }
    Bytes out(4);
    CGOST2814789::store32(out.data(), c.blockBuffer[0]);
    return out;
}

TEST(Gost28147Core, MacStepChain)
{
    const auto& r = testvec::byId(gostFile(), "gost28147-mac-test34311-uapki");
    auto c = coreWith(sboxOf(r.text("sbox")));
    EXPECT_EQ(testvec::toHex(macChain(*c, r.bytes("key"), r.bytes("msg"))), testvec::toHex(r.bytes("mac")));

    // libgcrypt's imitovstavka agrees for messages of more than one block.
    initGcrypt();
    std::mt19937 rng(89);
    for (size_t len : { 9u, 16u, 13u + 8u, 64u, 100u }) {
        SCOPED_TRACE(len);
        const Bytes key = randomBytes(rng, 32), msg = randomBytes(rng, len);
        gcry_mac_hd_t h;
        ASSERT_EQ(gcry_mac_open(&h, GCRY_MAC_GOST28147_IMIT, 0, nullptr), 0u);
        ASSERT_EQ(gcry_mac_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>("1.2.643.2.2.30.0"), 0), 0u);
        ASSERT_EQ(gcry_mac_setkey(h, key.data(), key.size()), 0u);
        ASSERT_EQ(gcry_mac_write(h, msg.data(), msg.size()), 0u);
        Bytes ref(4);
        size_t refLen = ref.size();
        ASSERT_EQ(gcry_mac_read(h, ref.data(), &refLen), 0u);
        gcry_mac_close(h);
        EXPECT_EQ(testvec::toHex(macChain(*c, key, msg)), testvec::toHex(ref));
    }
}

TEST(Gost28147Core, SBoxFormatsGiveSameTables)
{
    for (const char* name : { "gost28147-sbox-dstu4145-default", "gost28147-sbox-test-28147", "gost28147-sbox-test-34311" }) {
        SCOPED_TRACE(name);
        auto ref = coreWith(sboxOf(name));
        const std::pair<const char*, uint32_t> packed[] = { { "sbox_f1", 1 }, { "sbox_f2", 2 }, { "sbox_f4", 4 } };
        for (const auto& [field, format] : packed) {
            CGOST2814789 c;
            const Bytes b = sboxOf(name, field);
            ASSERT_EQ(c.SetParam(0, b.data(), 64, format), SC_OK) << field;
            EXPECT_EQ(std::memcmp(c.sboxTables, ref->sboxTables, sizeof(c.sboxTables)), 0) << field;
        }
    }
    // The constructor loads the default S-box.
    CGOST2814789 fresh;
    auto dflt = coreWith(sboxOf("gost28147-sbox-dstu4145-default"));
    EXPECT_EQ(std::memcmp(fresh.sboxTables, dflt->sboxTables, sizeof(fresh.sboxTables)), 0);
}

TEST(Gost28147Core, ExpandedTablesRoundTrip)
{
    auto src = coreWith(sboxOf("gost28147-sbox-test-34311"));
    Bytes tables(4096);
    uint32_t len = 4095, format = 99;
    EXPECT_EQ(src->GetParam(0, tables.data(), &len, &format), SC_BAD_LENGTH);
    EXPECT_EQ(len, 4096u);
    EXPECT_EQ(format, 99u);
    EXPECT_EQ(src->GetParam(1, tables.data(), &len, &format), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(src->GetParam(0, tables.data(), nullptr, &format), SC_NULL_ARG);
    ASSERT_EQ(src->GetParam(0, tables.data(), &len, &format), SC_OK);
    EXPECT_EQ(format, 3u);
    CGOST2814789 dst;
    ASSERT_EQ(dst.SetParam(0, tables.data(), 4096, 3), SC_OK);
    EXPECT_EQ(std::memcmp(dst.sboxTables, src->sboxTables, 4096), 0);
}

TEST(Gost28147Core, RefusalsLeaveTablesUnchanged)
{
    CGOST2814789 c;
    uint32_t before[4][256];
    std::memcpy(before, c.sboxTables, sizeof(before));

    Bytes dup(CGOST2814789::kDefaultSBox, CGOST2814789::kDefaultSBox + 128);
    for (int i = 0; i < 16; ++i)
        dup[48 + i] = uint8_t(i);
    dup[48 + 3] = 7; // row 3 holds 7 twice
    Bytes big(CGOST2814789::kDefaultSBox, CGOST2814789::kDefaultSBox + 128);
    big[127] = 16;
    const Bytes packed(64, 0x12);
    struct Case {
        const char* what;
        uint32_t type;
        const void* data;
        uint32_t len, format;
        int expect;
    } cases[] = {
        { "repeated entry", 0, dup.data(), 128, 0, SC_BAD_PARAM_LENGTH },
        { "entry above 15", 0, big.data(), 128, 0, SC_BAD_PARAM_LENGTH },
        { "packed, rows not permutations", 0, packed.data(), 64, 1, SC_BAD_PARAM_LENGTH },
        { "type 1", 1, dup.data(), 128, 0, SC_BAD_PARAM_TYPE },
        { "null data", 0, nullptr, 128, 0, SC_NULL_ARG },
        { "len 0 before format", 0, dup.data(), 0, 3, SC_BAD_PARAM_LENGTH },
        { "format 0 with 64 bytes", 0, dup.data(), 64, 0, SC_BAD_LENGTH },
        { "format 3 with 128 bytes", 0, dup.data(), 128, 3, SC_BAD_LENGTH },
        { "format 5", 0, packed.data(), 64, 5, SC_BAD_FORMAT },
    };
    for (const auto& k : cases) {
        EXPECT_EQ(c.SetParam(k.type, k.data, k.len, k.format), k.expect) << k.what;
        EXPECT_EQ(std::memcmp(before, c.sboxTables, sizeof(before)), 0) << k.what;
    }
    EXPECT_EQ(c.LoadSBox(dup.data()), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(std::memcmp(before, c.sboxTables, sizeof(before)), 0);
}

TEST(Gost28147Core, DecryptInvertsEncryptAndZeroKeyWorks)
{
    CGOST2814789 c; // all-zero key, default S-box: accepted, no weak-key check
    c.blockBuffer[0] = 0x01234567;
    c.blockBuffer[1] = 0x89ABCDEF;
    c.EncryptBlock();
    EXPECT_FALSE(c.blockBuffer[0] == 0x01234567 && c.blockBuffer[1] == 0x89ABCDEF);
    std::swap(c.blockBuffer[0], c.blockBuffer[1]); // result words back into input order
    c.DecryptBlock();
    EXPECT_EQ(c.blockBuffer[1], 0x01234567u);
    EXPECT_EQ(c.blockBuffer[0], 0x89ABCDEFu);
}

TEST(Gost28147Core, DestructorWipesKeyAndRegister)
{
    alignas(16) unsigned char storage[sizeof(CGOST2814789)];
    auto* c = new (storage) CGOST2814789;
    std::memset(c->key, 0xA5, sizeof(c->key));
    c->blockBuffer[0] = c->blockBuffer[1] = 0x5A5A5A5A;
    const size_t keyOff = reinterpret_cast<unsigned char*>(c->key) - storage;
    const size_t blkOff = reinterpret_cast<unsigned char*>(c->blockBuffer) - storage;
    c->~CGOST2814789();
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(storage[keyOff + i], 0) << i;
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(storage[blkOff + i], 0) << i;
}

// The four-lane runs against the one-block register path: every run length around the lane
// count, in place and apart.
TEST(Gost28147Core, BlockRunsMatchSingleBlocks)
{
    std::mt19937 rng(4);
    CGOST2814789 c;
    for (size_t n = 0; n <= 13; ++n) {
        const Bytes key = randomBytes(rng, 32), pt = randomBytes(rng, 8 * n);
        const Bytes ct = encryptEcb(c, key, pt), back = encryptEcb(c, key, ct, true);
        Bytes out(pt.size()), inPlace = pt;
        c.EncryptBlocks(out.data(), pt.data(), n);
        EXPECT_EQ(out, ct) << n;
        c.EncryptBlocks(inPlace.data(), inPlace.data(), n);
        EXPECT_EQ(inPlace, ct) << n;
        c.DecryptBlocks(out.data(), ct.data(), n);
        EXPECT_EQ(out, back) << n;
    }
}
