// The DSTU 9041 encryption encoding: layout, check bytes against a Kupyna computed here by a
// plain byte-wise rendering of DSTU 7564 (itself checked against the standard's examples),
// decoding, and the refusal of every malformed block with one status.
#include "mem_test_util.h"

#include <array>

using namespace memtest;

namespace {

// DSTU 7564 byte by byte: the state is cols columns of 8 bytes, byte (c, r) at 8c + r.
class RefKupyna {
public:
    // Up to 256 hash bits the state has 8 columns (64-byte block) and 10 rounds, above that 16
    // columns (128 bytes) and 14 rounds. Both tables are copied into the object, so a caller may
    // change or drop its own afterwards.
    RefKupyna(int hashBits, const Bytes& sboxes, const Bytes& mds)
        : m_cols(hashBits <= 256 ? 8 : 16), m_rounds(hashBits <= 256 ? 10 : 14), m_hashBytes(hashBits / 8),
          m_sboxes(sboxes), m_mds(mds)
    {
    }

    Bytes hash(const Bytes& msg) const
    {
        const size_t block = size_t(m_cols) * 8;
        Bytes padded = msg;
        // Zeros run until 12 bytes remain in the block for the length. With 64-byte blocks a
        // 51-byte message still fits in one block (51 + 1 + 12 = 64); a 52-byte one needs 63 zeros
        // and a second block.
        padded.push_back(0x80);
        while ((padded.size() + 12) % block != 0)
            padded.push_back(0);
        const uint64_t bits = uint64_t(msg.size()) * 8;
        // The length field is 96 bits, least significant byte first. The test on i keeps the
        // 64-bit shift below 64, past which it would be undefined; the top four bytes are zero.
        for (int i = 0; i < 12; ++i)
            padded.push_back(i < 8 ? uint8_t(bits >> (8 * i)) : 0);
        Bytes h(block, 0);
        // The starting state is zero except for its first byte, the block size in bytes: 0x40 or
        // 0x80.
        h[0] = uint8_t(block);
        for (size_t at = 0; at < padded.size(); at += block) {
            Bytes m(padded.begin() + long(at), padded.begin() + long(at + block));
            Bytes x = h;
            // x must take in m before the second permute call overwrites m with its T-plus image.
            for (size_t i = 0; i < block; ++i)
                x[i] ^= m[i];
            permute(x, false);
            permute(m, true);
            for (size_t i = 0; i < block; ++i)
                h[i] ^= x[i] ^ m[i];
        }
        // The final step works on a copy because h itself is still needed for the XOR; the digest
        // is then the last m_hashBytes of the state, 32 of 64 or 64 of 128.
        Bytes x = h;
        permute(x, false);
        for (size_t i = 0; i < block; ++i)
            h[i] ^= x[i];
        return Bytes(h.end() - m_hashBytes, h.end());
    }

private:
    static uint8_t mul(uint8_t a, uint8_t b)
    {
        // Shift-and-add product in GF(2^8), reducing by 0x1D whenever a bit leaves the top:
        // mul(0x80, 2) shifts 0x80 out and gives 0x1D.
        uint8_t p = 0;
        while (b) {
            if (b & 1)
                p ^= a;
            a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
            b >>= 1;
        }
        return p;
    }

    // T-xor (plus = false) or T-plus (plus = true).
    void permute(Bytes& x, bool plus) const
    {
        for (int v = 0; v < m_rounds; ++v) {
            for (int c = 0; c < m_cols; ++c) {
                if (!plus) {
                    // T-xor touches only row 0 of each column: column 3 in round 2 gets 0x32.
                    x[size_t(8 * c)] ^= uint8_t((c << 4) ^ v);
                } else {
                    // T-plus adds modulo 2^64, so the column is loaded as one little-endian number
                    // to let carries pass from row to row. The round value sits in the top byte:
                    // with 8 columns, column 0 in round 1 has 0x71 there.
                    uint64_t w = 0;
                    for (int r = 0; r < 8; ++r)
                        w |= uint64_t(x[size_t(8 * c + r)]) << (8 * r);
                    w += 0x00F0F0F0F0F0F0F3ull ^ (uint64_t(((m_cols - 1 - c) << 4) ^ v) << 56);
                    for (int r = 0; r < 8; ++r)
                        x[size_t(8 * c + r)] = uint8_t(w >> (8 * r));
                }
            }
            // Eight rows share four tables, rows 4 to 7 using tables 0 to 3 again: value 0x10 in
            // row 5 is looked up at 256 + 16 = 272.
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = m_sboxes[256 * (i % 8 % 4) + x[i]];
            Bytes shifted(x.size());
            for (int r = 0; r < 8; ++r) {
                // Row r moves by r columns, except that the last row of the 16-column state moves
                // by 11. A second buffer is needed since writing in place would overwrite columns
                // not yet moved.
                const int shift = (r == 7 && m_cols == 16) ? 11 : r;
                for (int c = 0; c < m_cols; ++c)
                    shifted[size_t(8 * ((c + shift) % m_cols) + r)] = x[size_t(8 * c + r)];
            }
            for (int c = 0; c < m_cols; ++c)
                for (int r = 0; r < 8; ++r) {
                    uint8_t acc = 0;
                    // The matrix is stored row by row. Reading from shifted and writing to x keeps
                    // the column intact until all eight of its products are done.
                    for (int k = 0; k < 8; ++k)
                        acc ^= mul(m_mds[size_t(8 * r + k)], shifted[size_t(8 * c + k)]);
                    x[size_t(8 * c + r)] = acc;
                }
        }
    }

    int m_cols, m_rounds, m_hashBytes;
    Bytes m_sboxes, m_mds;
};

struct StandardTables {
    Bytes sboxes, mds;
    StandardTables()
    {
        const auto t = testvec::load("dstu7624.txt");
        const auto& r = testvec::byId(t, "dstu7624-tables");
        // The order of the names matters: permute finds table t at offset 256 * t of the joined
        // string.
        for (const char* name : { "pi0", "pi1", "pi2", "pi3" }) {
            const Bytes s = r.bytes(name);
            sboxes.insert(sboxes.end(), s.begin(), s.end());
        }
        const auto k = testvec::load("dstu7564.txt");
        mds = testvec::byId(k, "dstu7564-tables").bytes("mds");
    }
};

const StandardTables& tables()
{
    // Loaded on the first call and shared by the tests that follow.
    static const StandardTables t;
    return t;
}

struct Size {
    uint8_t selector;
    uint32_t n, m, k; // block bits, message field bits, check bytes
};
// Each row satisfies n / 8 = 1 + k + 2 + m / 8, for instance 32 = 1 + 4 + 2 + 25. Selectors are
// consecutive, and SelfTestShapes relies on that to index by selector - 34.
constexpr std::array<Size, 4> kSizes = { Size { 34, 256, 200, 4 }, Size { 35, 384, 296, 8 },
                                         Size { 36, 512, 424, 8 }, Size { 37, 768, 616, 16 } };

// Builds 0x01, check bytes, two-byte length, zero fill, message. The message must not exceed m / 8
// bytes, or the fill size would wrap around.
Bytes expectedBlock(const RefKupyna& ref, const Size& s, const Bytes& msg)
{
    // The length counts bits, high byte first: 16 bytes give 00 80. For the 256-bit size the
    // header and fill then take 2 + 25 - 16 = 11 bytes.
    Bytes t = { uint8_t((8 * msg.size()) >> 8), uint8_t(8 * msg.size()) };
    t.resize(2 + s.m / 8 - msg.size(), 0);
    t.insert(t.end(), msg.begin(), msg.end());
    const Bytes h = ref.hash(t);
    Bytes block = { 0x01 };
    // The check value is the tail of the hash over length, fill and message; the leading 0x01 is
    // not hashed.
    block.insert(block.end(), h.end() - s.k, h.end());
    block.insert(block.end(), t.begin(), t.end());
    return block;
}

} // namespace

TEST(DSTU9041Encoding, ReferenceKupynaReproducesTheStandardExamples)
{
    int checked = 0;
    for (const auto& r : testvec::load("dstu7564.txt")) {
        // RefKupyna pads whole bytes only, so examples with a bit length that is no multiple of 8
        // are passed over.
        if (!r.has("md") || !r.has("msg_bits") || r.number("msg_bits") % 8 != 0)
            continue;
        const std::string alg = r.text("alg");
        if (alg != "Kupyna-256" && alg != "Kupyna-512")
            continue;
        const RefKupyna ref(alg == "Kupyna-256" ? 256 : 512, tables().sboxes, tables().mds);
        const Bytes msg = r.has("msg") ? r.bytes("msg") : Bytes();
        EXPECT_EQ(toHex(ref.hash(Bytes(msg.begin(), msg.begin() + long(r.number("msg_bits") / 8)))),
                  toHex(r.bytes("md")))
            << r.text("id");
        ++checked;
    }
    // Without a lower bound the test would pass even if the filters above skipped every example.
    EXPECT_GE(checked, 6);
}

TEST(DSTU9041Encoding, BlocksAndCheckBytes)
{
    std::mt19937 rng(41);
    for (int bits : { 256, 512 }) {
        const RefKupyna ref(bits, tables().sboxes, tables().mds);
        for (const auto& s : kSizes) {
            Mem o(memId(ALG_EME_DSTU9041, bits == 256 ? ALG_KUPYNA256 : ALG_KUPYNA512, s.selector));
            for (size_t len : { size_t(0), size_t(1), size_t(16), size_t(s.m / 8) }) {
                const Bytes msg = randomBytes(rng, len);
                Bytes block, out;
                ASSERT_EQ(o.encode(msg, s.n, block), SC_OK);
                EXPECT_EQ(toHex(block), toHex(expectedBlock(ref, s, msg))) << bits << " " << s.n << " " << len;
                Bytes same;
                // The selector fixes the block size, so emBits acts as an upper limit: 0 is
                // accepted, n + 1 is refused below.
                ASSERT_EQ(o.encode(msg, 0, same), SC_OK);
                EXPECT_EQ(same, block) << "a smaller emBits gives the same block";
                ASSERT_EQ(o.decode(block, s.n, out), SC_OK);
                EXPECT_EQ(out, msg);
                EXPECT_EQ(o.verify(msg, block, s.n), SC_OK);
                // For the longest message this one no longer fits the field, and Verify must still
                // answer SC_MISMATCH where Encode reports SC_BAD_LENGTH.
                Bytes other = msg;
                other.push_back(1);
                EXPECT_EQ(o.verify(other, block, s.n), SC_MISMATCH);
            }
            Bytes block;
            EXPECT_EQ(o.encode(Bytes(s.m / 8 + 1, 1), s.n, block), SC_BAD_LENGTH);
            EXPECT_EQ(o.encode(Bytes(4, 1), s.n + 1, block), SC_BAD_LENGTH);
        }
    }
}

TEST(DSTU9041Encoding, SelfTestShapes)
{
    const RefKupyna ref(256, tables().sboxes, tables().mds);
    Bytes msg16(16, 0);
    msg16[15] = 7;
    Bytes msg32(32, 0);
    msg32[31] = 7;
    struct Case {
        uint8_t size;
        Bytes msg;
        Bytes lengthAndFill;
    };
    // Length and fill are written out by hand, independent of expectedBlock: 32 bytes are 256
    // bits, 01 00, and size 35 leaves 37 - 32 = 5 zero bytes, 7 in total.
    for (const Case& c : { Case { 34, msg16, [] { Bytes b = { 0x00, 0x80 }; b.resize(11, 0); return b; }() },
                           Case { 35, msg32, [] { Bytes b = { 0x01, 0x00 }; b.resize(7, 0); return b; }() },
                           Case { 36, msg32, [] { Bytes b = { 0x01, 0x00 }; b.resize(23, 0); return b; }() } }) {
        Mem o(memId(ALG_EME_DSTU9041, ALG_KUPYNA256, c.size));
        const Size& s = kSizes[c.size - 34];
        Bytes block, out;
        ASSERT_EQ(o.encode(c.msg, s.n, block), SC_OK);
        Bytes t = c.lengthAndFill;
        t.insert(t.end(), c.msg.begin(), c.msg.end());
        const Bytes h = ref.hash(t);
        Bytes expected = { 0x01 };
        expected.insert(expected.end(), h.end() - s.k, h.end());
        expected.insert(expected.end(), t.begin(), t.end());
        EXPECT_EQ(toHex(block), toHex(expected));
        ASSERT_EQ(o.decode(block, s.n, out), SC_OK);
        EXPECT_EQ(out, c.msg) << "leading zero bytes stay";
    }
}

TEST(DSTU9041Encoding, EveryMalformedBlockGetsOneStatus)
{
    const RefKupyna ref(256, tables().sboxes, tables().mds);
    for (const auto& s : kSizes) {
        Mem o(memId(ALG_EME_DSTU9041, ALG_KUPYNA256, s.selector));
        const Bytes msg = text("attack at dawn");
        Bytes block, out;
        ASSERT_EQ(o.encode(msg, s.n, block), SC_OK);
        // Flips each bit in turn, so the first byte, the check bytes, the length, the fill and the
        // message are all covered.
        for (size_t bit = 0; bit < 8 * block.size(); ++bit) {
            Bytes bad = block;
            bad[bit / 8] ^= uint8_t(1 << (bit % 8));
            ASSERT_EQ(o.decode(bad, s.n, out), SC_MISMATCH) << bit;
            ASSERT_EQ(o.verify(msg, bad, s.n), SC_MISMATCH) << bit;
        }
        // A length field beyond the message field, with a correct check value: refused, and
        // nothing is read before the block.
        for (uint32_t bits : { s.m + 8, 8 * s.n, 0xFFFFu }) {
            Bytes t = { uint8_t(bits >> 8), uint8_t(bits) };
            t.resize(s.n / 8 - 1 - s.k, 0x41);
            // Hashing the false length makes the check bytes match, which leaves the range of the
            // length as the ground for refusal. The smallest case, m + 8, is one byte too long.
            const Bytes h = ref.hash(t);
            Bytes bad = { 0x01 };
            bad.insert(bad.end(), h.end() - s.k, h.end());
            bad.insert(bad.end(), t.begin(), t.end());
            EXPECT_EQ(o.decode(bad, s.n, out), SC_MISMATCH) << bits;
        }
        // The length must be exact: a standard-order block starts with 0x01 and so has no leading
        // zero byte to lose.
        EXPECT_EQ(o.decode(Bytes(block.begin(), block.end() - 1), s.n, out), SC_BAD_LENGTH);
        Bytes longer = block;
        longer.push_back(0);
        EXPECT_EQ(o.decode(longer, s.n, out), SC_BAD_LENGTH);
        EXPECT_EQ(o.verify(msg, longer, s.n), SC_BAD_LENGTH);
        EXPECT_EQ(o->Verify(nullptr, 0, block.data(), uint32_t(block.size()), s.n), SC_NULL_ARG);
    }
}

TEST(DSTU9041Encoding, HashParameters)
{
    Bytes sboxes(1024), mds = tables().mds;
    // The factor 5 is odd, so each table is a permutation. The term 11 * (i / 256) makes the four
    // differ (they start at 1, 12, 23, 34), so a mix-up of tables would change the result.
    for (size_t i = 0; i < 1024; ++i)
        sboxes[i] = uint8_t((i % 256) * 5 + 11 * (i / 256) + 1); // four permutations
    std::rotate(mds.begin(), mds.begin() + 8, mds.end());       // the rows in another order
    const RefKupyna other(512, sboxes, mds);
    Mem o(memId(ALG_EME_DSTU9041, ALG_KUPYNA512, 36));
    const Bytes msg = text("tables");
    Bytes before, after, out;
    ASSERT_EQ(o.encode(msg, 512, before), SC_OK);
    // For type 0 this hash takes 128 bytes and refuses other sizes.
    EXPECT_EQ(o.set(0, Bytes(64, 1)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(o.set(0, Bytes()), SC_BAD_PARAM_LENGTH);
    ASSERT_EQ(o.set(0, Bytes(128, 1)), SC_OK);
    ASSERT_EQ(o.encode(msg, 512, after), SC_OK);
    EXPECT_EQ(before, after) << "the chaining value is kept but unused";
    // Types 1 and 2 tell an empty value (SC_BAD_PARAM_LENGTH) from one of the wrong size
    // (SC_BAD_LENGTH).
    EXPECT_EQ(o.set(1, Bytes()), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(o.set(1, Bytes(1023, 1)), SC_BAD_LENGTH);
    EXPECT_EQ(o.set(2, Bytes(63, 1)), SC_BAD_LENGTH);
    EXPECT_EQ(o.set(3, Bytes(64, 1)), SC_BAD_PARAM_TYPE);
    ASSERT_EQ(o.set(1, sboxes), SC_OK);
    ASSERT_EQ(o.set(2, mds), SC_OK);
    ASSERT_EQ(o.encode(msg, 512, after), SC_OK);
    EXPECT_EQ(toHex(after), toHex(expectedBlock(other, kSizes[2], msg)));
    ASSERT_EQ(o.decode(after, 512, out), SC_OK);
    EXPECT_EQ(out, msg);
    // The old block has check bytes made with the standard tables, so the object refuses it once
    // its hash has changed.
    EXPECT_EQ(o.decode(before, 512, out), SC_MISMATCH);
    uint32_t n = 0;
    EXPECT_EQ(o->Start(nullptr, 0) + o->Update(nullptr, 0) + o->Finish(0, nullptr, &n), SC_OK);
}
