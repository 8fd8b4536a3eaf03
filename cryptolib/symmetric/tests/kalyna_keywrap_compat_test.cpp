// The padded key wrap (KW_P) at every length of up to two blocks and one byte, over every Kalyna
// variant: the size it writes, that it reads back what it wrote in the data patterns where the
// marked form and UAPKI's unmarked one look alike, and what the peers make of it: UAPKI both
// ways (fixture tests/oracles/kalyna_kwp_uapki.txt), this library's previous build
// (tests/oracles/previous_build_records.txt) and, for messages ending in a partial byte, the
// reference written from the standard (tests/oracles/kalyna_kwp_bits.txt).
#include "symmetric/kalyna_objects.h"
#include "cipher_test_util.h"

#include "support/vectors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

struct Variant {
    const char* name;
    uint8_t id;
    uint32_t block, keyBytes;
};
const Variant kVariants[] = {
    {"128-128", ALG_KALYNA_128_128, 16, 16}, {"128-256", ALG_KALYNA_128_256, 16, 32},
    {"256-256", ALG_KALYNA_256_256, 32, 32}, {"256-512", ALG_KALYNA_256_512, 32, 64},
    {"512-512", ALG_KALYNA_512_512, 64, 64},
};

AlgId algId(uint8_t mode, uint8_t variant) { return makeAlgId(ALGCAT_SYMMETRIC, mode, 0, variant); }

// Messages whose unmarked padding (no 1 bit after the length field) also reads as a marked one
// at half a block: zeros (Kalyna-256), 00|80 80 00... (Kalyna-128), xx yy 1E 00... with yy even
// (Kalyna-512); then random bytes, and random bytes ending in a partial byte.
enum class Pattern { Zeros, Lead00, Lead80, Lead1E, Random, RandomBits };
const Pattern kPatterns[] = {Pattern::Zeros, Pattern::Lead00, Pattern::Lead80, Pattern::Lead1E, Pattern::Random,
    Pattern::RandomBits};
const char* patternName(Pattern p)
{
    switch (p) {
    case Pattern::Zeros: return "zeros";
    case Pattern::Lead00: return "00-80";
    case Pattern::Lead80: return "80-80";
    case Pattern::Lead1E: return "xx-yy-1E";
    case Pattern::Random: return "random";
    case Pattern::RandomBits: return "random-bits";
    }
    return "";
}

// The message of n bytes; lastBits = the bits of its last byte that count (0: all of them).
Bytes message(Pattern p, uint32_t n, std::mt19937& g, uint32_t* lastBits)
{
    Bytes m(n, 0);
    *lastBits = 0;
    if (n == 0)
        return m;
    switch (p) {
    case Pattern::Zeros:
        break;
    case Pattern::Lead00:
    case Pattern::Lead80:
        m[0] = p == Pattern::Lead80 ? 0x80 : 0x00;
        if (n > 1)
            m[1] = 0x80;
        break;
    case Pattern::Lead1E:
        m[0] = uint8_t(g());
        if (n > 1)
            m[1] = uint8_t(g() & 0xFE);
        if (n > 2)
            m[2] = 0x1E;
        break;
    case Pattern::Random:
    case Pattern::RandomBits:
        m = randomBytes(g, n);
        if (p == Pattern::RandomBits) {
            *lastBits = 1 + n % 7;
            m[n - 1] &= uint8_t(0xFF00 >> *lastBits); // the bits that do not count come back clear
        }
        break;
    }
    return m;
}

Bytes wrap(const Variant& v, uint8_t mode, const Bytes& key, const Bytes& msg, uint32_t lastBits)
{
    CipherPtr c = makeCipher(algId(mode, v.id));
    EXPECT_EQ(c->SetKey(key.data(), 8 * v.keyBytes, true), SC_OK);
    Bytes out(msg.size() + 4 * v.block);
    uint32_t len = 0;
    EXPECT_EQ(c->ProcessFinal(out.data(), &len, msg.data(), uint32_t(msg.size()), lastBits,
                  mode == ALGMODE_KEY_WRAP ? 6 : 0),
        SC_OK);
    out.resize(len);
    return out;
}

// Unwraps and removes the padding; the status of RemovePadding, the message and its lastBits.
int unwrap(const Variant& v, uint8_t mode, const Bytes& key, const Bytes& ct, Bytes* msg, uint32_t* lastBits)
{
    CipherPtr c = makeCipher(algId(mode, v.id));
    EXPECT_EQ(c->SetKey(key.data(), 8 * v.keyBytes, false), SC_OK);
    EXPECT_EQ(c->SetIV(nullptr, 0), SC_OK);
    Bytes out(ct.size());
    uint32_t len = 0, msgLen = 0;
    EXPECT_EQ(c->ProcessFinal(out.data(), &len, ct.data(), uint32_t(ct.size()), 0, 0), SC_OK);
    const int rc = c->RemovePadding(&msgLen, lastBits, out.data(), len, mode == ALGMODE_KEY_WRAP ? 6 : 0);
    out.resize(rc == SC_OK ? msgLen : 0);
    *msg = out;
    return rc;
}

// Wraps msg (lastBits of its last byte count, 0: all): the padded message of the standard's size
// (length field, 1 bit, zeros to the block, the zero block), which unwraps to msg and lastBits.
Bytes wrapsToSizeAndBack(const Variant& v, const Bytes& key, const Bytes& msg, uint32_t lastBits)
{
    const uint32_t B = v.block, H = B / 2;
    const size_t whole = lastBits == 0 ? msg.size() : msg.size() - 1; // whole bytes before the partial one
    const Bytes ct = wrap(v, ALGMODE_KEY_WRAP_PAD, key, msg, lastBits);
    EXPECT_EQ(ct.size(), (whole + H + 1 + B - 1) / B * B + B);
    Bytes back;
    uint32_t backBits = 8;
    EXPECT_EQ(unwrap(v, ALGMODE_KEY_WRAP_PAD, key, ct, &back, &backBits), SC_OK);
    EXPECT_EQ(back, msg);
    EXPECT_EQ(backBits, lastBits);
    return ct;
}

const Variant& variantOf(AlgId id)
{
    for (const Variant& v : kVariants)
        if (algId(ALGMODE_KEY_WRAP_PAD, v.id) == id)
            return v;
    throw std::out_of_range("no Kalyna key wrap");
}

Bytes field(const testvec::Record& r, const char* name) { return r.text(name) == "-" ? Bytes() : r.bytes(name); }

// The lengths and patterns given to UAPKI: every length where the padding changes shape, in
// random data, and the overlapping patterns at half a block and a block and a half.
struct UapkiCase {
    std::string id;
    const Variant* v;
    Bytes key, msg;
};
std::vector<UapkiCase> uapkiCases()
{
    std::vector<UapkiCase> cases;
    std::mt19937 g(7624);
    for (const Variant& v : kVariants) {
        const uint32_t B = v.block, H = B / 2;
        const Bytes key = randomBytes(g, v.keyBytes);
        auto add = [&](Pattern p, uint32_t n) {
            uint32_t bits = 0;
            cases.push_back({std::string("kwp-") + v.name + "-" + patternName(p) + "-" + std::to_string(n), &v, key,
                message(p, n, g, &bits)});
        };
        for (uint32_t n : {1u, H - 1, H, H + 1, B - 1, B, B + 1, B + H - 1, B + H, B + H + 1, 2 * B, 2 * B + 1})
            add(Pattern::Random, n);
        for (uint32_t n : {H, B + H})
            for (Pattern p : {Pattern::Zeros, Pattern::Lead00, Pattern::Lead80, Pattern::Lead1E})
                add(p, n);
    }
    return cases;
}

} // namespace

// Every variant, every length 0 .. 2B + 1, every pattern: the wrap is the padded message of the
// standard's size (length field, 1 bit, zeros to the block, the zero block) and unwraps to the
// message, whatever it holds.
TEST(KalynaKeyWrapCompat, EveryLengthAndPatternComesBackAsWrapped)
{
    std::mt19937 g(9);
    for (const Variant& v : kVariants) {
        const uint32_t B = v.block;
        const Bytes key = randomBytes(g, v.keyBytes);
        for (uint32_t n = 0; n <= 2 * B + 1; ++n) {
            for (Pattern p : kPatterns) {
                SCOPED_TRACE(std::string(v.name) + " " + patternName(p) + " " + std::to_string(n));
                uint32_t bits = 0;
                const Bytes msg = message(p, n, g, &bits);
                wrapsToSizeAndBack(v, key, msg, bits);
            }
        }
    }
}

// Every bit length from 1 to two blocks and a byte, over every variant: the wrap has the
// standard's size and comes back with its length, whole blocks ending in a partial byte included.
TEST(KalynaKeyWrapCompat, EveryBitLengthComesBackAsWrapped)
{
    std::mt19937 g(7);
    for (const Variant& v : kVariants) {
        const uint32_t B = v.block;
        const Bytes key = randomBytes(g, v.keyBytes);
        for (uint32_t bits = 1; bits <= 8 * (2 * B + 1); ++bits) {
            SCOPED_TRACE(std::string(v.name) + " " + std::to_string(bits) + " bits");
            const uint32_t n = (bits + 7) / 8, lastBits = bits % 8;
            Bytes msg = randomBytes(g, n);
            if (lastBits != 0)
                msg[n - 1] &= uint8_t(0xFF00 >> lastBits);
            const Bytes ct = wrapsToSizeAndBack(v, key, msg, lastBits);
            if (n % B == 0) {
                // The same message given as whole blocks first and nothing with its last bits.
                CipherPtr c = makeCipher(algId(ALGMODE_KEY_WRAP_PAD, v.id));
                ASSERT_EQ(c->SetKey(key.data(), 8 * v.keyBytes, true), SC_OK);
                Bytes split(ct.size() + B);
                uint32_t len = 0;
                ASSERT_EQ(c->ProcessBlocks(split.data(), msg.data(), n / B), SC_OK);
                ASSERT_EQ(c->ProcessFinal(split.data(), &len, nullptr, 0, lastBits, 0), SC_OK);
                split.resize(len);
                EXPECT_EQ(split, ct);
            }
        }
    }
}

// Wraps of bit-granular messages of one and two blocks and around them, made by the key wrap
// and padding written from the standard (tests/oracles/kalyna_kwp_bits.py): ours are the same
// bytes and unwrap to the message and its bit count.
TEST(KalynaKeyWrapCompat, ReferenceWrapsOfBitGranularMessages)
{
    int checked = 0;
    for (const auto& r : testvec::load("../oracles/kalyna_kwp_bits.txt")) {
        SCOPED_TRACE(r.text("id"));
        const Variant& v = variantOf(AlgId(std::stoul(r.text("algid"), nullptr, 16)));
        const Bytes key = r.bytes("key"), pt = r.bytes("pt"), ct = r.bytes("ct");
        const uint32_t lastBits = uint32_t(r.number("pt_bits")) % 8;
        EXPECT_EQ(testvec::toHex(wrap(v, ALGMODE_KEY_WRAP_PAD, key, pt, lastBits)), testvec::toHex(ct));
        Bytes back;
        uint32_t bits = 8;
        ASSERT_EQ(unwrap(v, ALGMODE_KEY_WRAP_PAD, key, ct, &back, &bits), SC_OK);
        EXPECT_EQ(back, pt);
        EXPECT_EQ(bits, lastBits);
        ++checked;
    }
    EXPECT_EQ(checked, 50);
}

// UAPKI's wraps and its reading of ours (fixture made by UAPKI, kalyna_kwp_uapki.c):
// - what is wrapped here is still what UAPKI unwrapped (ours);
// - UAPKI unwraps ours to the message, except where its reader keeps the padding: it drops the
//   length field and the 1 bit only when they do not end on a block boundary (7 bytes under
//   Kalyna-128, its own wraps of such keys come back so too);
// - where UAPKI pads as the standard does, its wrap is ours byte for byte; whole blocks it wraps
//   with the zero block alone, which is the plain wrap here (KW, padding type 6);
// - at half a block modulo the block it leaves the 1 bit out; those wraps unwrap here to the
//   key, except the overlapping patterns at half a block, which read in their marked meaning.
TEST(KalynaKeyWrapCompat, UapkiBothWays)
{
    const auto all = testvec::load("../oracles/kalyna_kwp_uapki.txt");
    int unmarked = 0, overlapping = 0;
    for (const auto& r : all) {
        SCOPED_TRACE(r.text("id"));
        const Variant& v = variantOf(AlgId(std::stoul(r.text("algid"), nullptr, 16)));
        const uint32_t B = v.block, H = B / 2;
        const Bytes key = r.bytes("key"), msg = r.bytes("msg"), uapki = r.bytes("uapki");
        const uint32_t n = uint32_t(msg.size());
        EXPECT_EQ(wrap(v, ALGMODE_KEY_WRAP_PAD, key, msg, 0), r.bytes("ours"));

        const Bytes theirs = field(r, "uapki_unwraps_ours");
        if ((n + H + 1) % B == 0) {
            ASSERT_EQ(theirs.size(), n + H + 1);
            EXPECT_EQ(Bytes(theirs.begin(), theirs.begin() + n), msg);
            EXPECT_EQ(theirs.back(), 0x80);
        } else {
            EXPECT_EQ(theirs, msg);
        }

        Bytes back;
        uint32_t bits = 8;
        if (n % B == 0) {
            EXPECT_EQ(wrap(v, ALGMODE_KEY_WRAP, key, msg, 0), uapki);
            ASSERT_EQ(unwrap(v, ALGMODE_KEY_WRAP, key, uapki, &back, &bits), SC_OK);
            EXPECT_EQ(back, msg);
            continue;
        }
        ASSERT_EQ(unwrap(v, ALGMODE_KEY_WRAP_PAD, key, uapki, &back, &bits), SC_OK);
        if (n % B != H) {
            EXPECT_EQ(uapki, r.bytes("ours"));
            EXPECT_EQ(back, msg);
            continue;
        }
        ++unmarked;
        EXPECT_EQ(uapki.size() + B, r.bytes("ours").size());
        // The overlap, from the padding alone: UAPKI pads a message of H bytes with its bit
        // length 8H, little-endian, and the zero block. Under Kalyna-128 that is 40 00..., so
        // x0 80 00 00 00 00 00 00 reads as a length of 1 bit followed by a marker; under
        // Kalyna-256 80 00..., so 16 zeros read as the empty message's length and marker; under
        // Kalyna-512 00 01 00..., so xx yy 1E 00... (yy even) reads as 15 bits, their length and
        // marker 0x01. Any other message, and every one of a block and a half, reads as itself.
        const bool rest0 = n < 4 || Bytes(msg.begin() + 3, msg.end()) == Bytes(n - 3, 0);
        Bytes marked;
        uint32_t markedBits = 0;
        bool overlaps = false;
        if (n == H && H == 8 && (msg[0] & 0x7F) == 0 && msg[1] == 0x80 && msg[2] == 0 && rest0) {
            overlaps = true, marked = {uint8_t(msg[0] & 0x80)}, markedBits = 1;
        } else if (n == H && H == 16 && msg == Bytes(n, 0)) {
            overlaps = true;
        } else if (n == H && H == 32 && (msg[1] & 1) == 0 && msg[2] == 0x1E && rest0) {
            overlaps = true, marked = {msg[0], msg[1]}, markedBits = 7;
        }
        overlapping += overlaps;
        EXPECT_EQ(back, overlaps ? marked : msg);
        EXPECT_EQ(bits, overlaps ? markedBits : 0u);
    }
    EXPECT_GT(unmarked, overlapping);
    EXPECT_GT(overlapping, 0);
}

// Input of kalyna_kwp_uapki.c: "id algid block key msg ours" per line, written on request.
TEST(KalynaKeyWrapUapkiInput, Write)
{
    const char* path = std::getenv("ORVANE_KWP_ORACLE_INPUT");
    if (path == nullptr)
        GTEST_SKIP() << "generator input is written only on request";
    FILE* f = std::fopen(path, "w");
    ASSERT_NE(f, nullptr);
    for (const UapkiCase& c : uapkiCases()) {
        const Bytes ours = wrap(*c.v, ALGMODE_KEY_WRAP_PAD, c.key, c.msg, 0);
        std::fprintf(f, "%s 0x%08X %u %s %s %s\n", c.id.c_str(), algId(ALGMODE_KEY_WRAP_PAD, c.v->id), c.v->block,
            testvec::toHex(c.key).c_str(), testvec::toHex(c.msg).c_str(), testvec::toHex(ours).c_str());
    }
    std::fclose(f);
}

// Wraps of the previous build, which left the 1 bit out at half a block modulo the block: each
// unwraps to its key, and the same key wrapped now carries the 1 bit (one block more).
TEST(KalynaKeyWrapCompat, PreviousBuildWrapsStillUnwrap)
{
    int checked = 0;
    for (const auto& r : testvec::load("../oracles/previous_build_records.txt")) {
        if (r.text("id").rfind("kwp-", 0) != 0)
            continue;
        SCOPED_TRACE(r.text("id"));
        const Variant& v = variantOf(AlgId(std::stoul(r.text("algid"), nullptr, 16)));
        const Bytes key = r.bytes("key"), msg = r.bytes("msg"), ct = r.bytes("ct");
        ASSERT_EQ(msg.size() % v.block, v.block / 2);
        Bytes back;
        uint32_t bits = 8;
        ASSERT_EQ(unwrap(v, ALGMODE_KEY_WRAP_PAD, key, ct, &back, &bits), SC_OK);
        EXPECT_EQ(back, msg);
        EXPECT_EQ(bits, 0u);
        EXPECT_EQ(wrap(v, ALGMODE_KEY_WRAP_PAD, key, msg, 0).size(), ct.size() + v.block);
        ++checked;
    }
    EXPECT_EQ(checked, 10);
}
