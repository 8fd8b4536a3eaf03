#include "symmetric/padding.h"

#include "support/vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using testvec::fromHex;
using testvec::toHex;

namespace {

template <uint32_t B>
std::string pad(const std::string& tailHex, uint32_t type, uint32_t lastBits = 8, uint32_t* lenOut = nullptr)
{
    const auto tail = fromHex(tailHex);
    std::vector<uint8_t> out(B, 0xEE);
    uint32_t len = 0xDEAD;
    EXPECT_EQ(AddPadding<B>(out.data(), &len, tail.data(), uint32_t(tail.size()), lastBits, type), SC_OK);
    if (lenOut)
        *lenOut = len;
    return toHex(out);
}

} // namespace

TEST(Padding, AddPaddingKnownBlocks)
{
    struct Case {
        uint32_t type;
        uint32_t lastBits;
        const char* block;
        uint32_t len;
    } cases[] = {
        { 0, 8, "1122330000000000", 3 },
        { 1, 8, "1122330505050505", 8 },
        { 3, 8, "1122330000000005", 8 },
        { 4, 8, "1122330000000000", 8 },
        { 5, 8, "1122332020202020", 8 },
        { 8, 8, "1122330404040404", 8 },
        { 2, 0, "1122338000000000", 8 },
        { 2, 8, "1122338000000000", 8 },
        { 2, 3, "1122300000000000", 8 },
        { 7, 8, "1122330505050505", 8 },
        { 6, 8, "1122338000000000", 8 },
    };
    for (const auto& c : cases) {
        uint32_t len = 0;
        EXPECT_EQ(pad<8>("112233", c.type, c.lastBits, &len), c.block) << "type " << c.type;
        EXPECT_EQ(len, c.len) << "type " << c.type;
    }
    EXPECT_EQ(pad<8>("", 1), "0808080808080808");
    EXPECT_EQ(pad<8>("", 10, 3), "8000000000000000");
    EXPECT_EQ(pad<8>("", 3), "0000000000000008");
    EXPECT_EQ(pad<16>("000102030405060708090A0B0C0D0E", 1), "000102030405060708090A0B0C0D0E01");
    std::string all80;
    for (int i = 0; i < 128; ++i)
        all80 += "80";
    EXPECT_EQ(pad<128>("", 1), all80);
}

TEST(Padding, UnknownTypeWritesNothing)
{
    uint8_t block[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    uint32_t len = 77, dataLen = 77, lastBits = 77;
    const uint8_t tail[2] = { 9, 9 };
    EXPECT_EQ(AddPadding<8>(block, &len, tail, 2, 8, 16), SC_OK);
    EXPECT_EQ(len, 77u);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(RemovePadding<8>(&dataLen, &lastBits, block, 8, 16), SC_OK);
    EXPECT_EQ(dataLen, 77u);
}

// Every type pads and unpads back to the tail length, on every block size.
template <uint32_t B>
void roundTripAll()
{
    for (uint32_t type = 0; type <= 15; ++type) {
        for (uint32_t n = 0; n < B; ++n) {
            std::vector<uint8_t> tail(n);
            for (uint32_t i = 0; i < n; ++i)
                tail[i] = uint8_t(0x41 + i % 23); // never 0x00 or 0x20 last
            std::vector<uint8_t> block(B);
            uint32_t len = 0, dataLen = 0, lastBits = 0;
            AddPadding<B>(block.data(), &len, tail.data(), n, 8, type);
            const int rc = RemovePadding<B>(&dataLen, &lastBits, block.data(), type == 0 ? n : B, type);
            ASSERT_EQ(rc, SC_OK) << "B " << B << " type " << type << " n " << n;
            ASSERT_EQ(dataLen, n) << "B " << B << " type " << type << " n " << n;
            ASSERT_EQ(lastBits, 8u);
            ASSERT_TRUE(std::equal(tail.begin(), tail.end(), block.begin()));
        }
    }
    if constexpr (B == 16 || B == 32 || B == 64) {
        for (uint32_t type = 0; type <= 15; ++type) {
            const bool bits = type == 2 || type == 6 || type == 10 || type == 14;
            for (uint32_t n = 1; n < B; ++n) {
                std::vector<uint8_t> tail(n);
                for (uint32_t i = 0; i < n; ++i)
                    tail[i] = uint8_t(0x41 + i % 23);
                std::vector<uint8_t> block(B);
                uint32_t len = 0, dataLen = 0, lastBits = 0;
                AddPaddingRight<B>(block.data(), &len, tail.data(), n, 8, type);
                if (type == 0)
                    continue; // type 0 keeps the length; the caller knows it
                ASSERT_EQ(RemovePaddingRight<B>(&dataLen, &lastBits, block.data(), B, type), SC_OK);
                ASSERT_EQ(dataLen, n) << "right B " << B << " type " << type;
                const uint8_t* data = bits ? block.data() : block.data() + B - n;
                ASSERT_EQ(std::memcmp(data, tail.data(), n), 0);
            }
        }
    }
}

TEST(Padding, RoundTripEveryTypeAndBlockSize)
{
    roundTripAll<8>();
    roundTripAll<16>();
    roundTripAll<32>();
    roundTripAll<64>();
    roundTripAll<128>();
}

TEST(Padding, BitPaddingPartialByte)
{
    auto block = fromHex("1122300000000000");
    uint32_t dataLen = 0, lastBits = 0;
    ASSERT_EQ(RemovePadding<8>(&dataLen, &lastBits, block.data(), 8, 2), SC_OK);
    EXPECT_EQ(dataLen, 3u);
    EXPECT_EQ(lastBits, 3u);
    EXPECT_EQ(toHex(block), "1122200000000000");
}

TEST(Padding, LenientRemovals)
{
    struct Case {
        const char* block;
        uint32_t type;
        uint32_t dataLen;
        int rc;
    } cases[] = {
        { "4142202020202020", 5, 2, SC_OK },
        { "4142434445464747", 5, 6, SC_OK },
        { "1122330500000005", 1, 0, SC_BAD_ENCODING }, // every pad byte is compared
        { "0000000000000000", 10, 8, SC_OK },
        { "0000000000000000", 4, 0, SC_OK },
        { "0000000000000000", 2, 0, SC_BAD_ENCODING },
        { "0000000000000000", 14, 0, SC_BAD_ENCODING },
        { "1122330404040404", 8, 3, SC_OK },
        { "1122334455667700", 8, 7, SC_OK },    // type 8: a count of 0 strips one byte
    };
    for (const auto& c : cases) {
        auto block = fromHex(c.block);
        uint32_t dataLen = 99, lastBits = 0;
        EXPECT_EQ(RemovePadding<8>(&dataLen, &lastBits, block.data(), 8, c.type), c.rc) << c.block;
        EXPECT_EQ(dataLen, c.dataLen) << c.block << " type " << c.type;
    }
}

// A tampered or wrongly decrypted last block must not produce a length below zero.
TEST(Padding, MalformedCountsAreRefused)
{
    struct Case {
        const char* block;
        uint32_t len;
        uint32_t type;
    } cases[] = {
        { "1122334455667700", 8, 1 },  // count 0
        { "1122334455667709", 8, 1 },  // count past the block
        { "11223344556677FF", 8, 9 },
        { "1122334455667709", 8, 3 },
        { "1122334455667700", 8, 11 },
        { "1122334455667708", 8, 8 },  // type 8 strips count + 1
        { "11223344556677FF", 8, 15 },
        { "05", 1, 7 },
        { "", 0, 2 },
    };
    for (const auto& c : cases) {
        auto block = fromHex(c.block);
        uint32_t dataLen = 99, lastBits = 0;
        EXPECT_EQ(RemovePadding<8>(&dataLen, &lastBits, block.data(), c.len, c.type), SC_BAD_ENCODING)
            << c.block << " type " << c.type;
        EXPECT_EQ(dataLen, 0u);
    }
    // Right-aligned instances read the count from byte 0.
    auto right = fromHex("11000000000000000000000000000041");
    uint32_t dataLen = 99, lastBits = 0;
    EXPECT_EQ(RemovePaddingRight<16>(&dataLen, &lastBits, right.data(), 16, 1), SC_BAD_ENCODING);
    right[0] = 0;
    EXPECT_EQ(RemovePaddingRight<16>(&dataLen, &lastBits, right.data(), 16, 3), SC_BAD_ENCODING);
}

TEST(Padding, RightAlignedLayouts)
{
    const auto tail = fromHex("112233");
    std::vector<uint8_t> out(16);
    uint32_t len = 0;
    AddPaddingRight<16>(out.data(), &len, tail.data(), 3, 8, 1);
    EXPECT_EQ(toHex(out), "0D0D0D0D0D0D0D0D0D0D0D0D0D112233");
    AddPaddingRight<16>(out.data(), &len, tail.data(), 3, 8, 3);
    EXPECT_EQ(toHex(out), "0D000000000000000000000000112233");
    AddPaddingRight<16>(out.data(), &len, tail.data(), 3, 8, 8);
    EXPECT_EQ(toHex(out), "0C0C0C0C0C0C0C0C0C0C0C0C0C112233");
    AddPaddingRight<16>(out.data(), &len, tail.data(), 3, 8, 2);
    EXPECT_EQ(toHex(out), "11223380000000000000000000000000");
}

namespace {

// Every count-type padding of every length, with each of its bytes wrong in turn: the
// intact block gives the data length, every damaged one SC_BAD_ENCODING and length 0.
template <uint32_t B, bool right>
void checkEveryPaddingByte()
{
    const std::vector<uint8_t> data(2 * B, 0x5A);
    for (uint32_t type : {1u, 3u, 7u, 8u, 9u, 11u, 15u}) {
        for (uint32_t p = 1; p <= B; ++p) {
            // Two whole blocks of data before the padded block, as a decrypted message has.
            std::vector<uint8_t> msg(data);
            std::vector<uint8_t> block(B);
            uint32_t outLen = 0;
            const uint32_t n = B - p;
            if constexpr (right)
                ASSERT_EQ(AddPaddingRight<B>(block.data(), &outLen, data.data(), n, 8, type), SC_OK);
            else
                ASSERT_EQ(AddPadding<B>(block.data(), &outLen, data.data(), n, 8, type), SC_OK);
            msg.insert(msg.end(), block.begin(), block.end());
            const uint32_t len = uint32_t(msg.size());
            uint32_t dataLen = 0, bits = 0;
            auto unpad = [&](std::vector<uint8_t>& m) {
                if constexpr (right)
                    return RemovePaddingRight<B>(&dataLen, &bits, m.data() + len - B, B, type);
                else
                    return RemovePadding<B>(&dataLen, &bits, m.data(), len, type);
            };
            ASSERT_EQ(unpad(msg), SC_OK) << B << " type " << type << " p " << p;
            EXPECT_EQ(dataLen, right ? n : len - p);
            for (uint32_t k = 0; k < p; ++k) {
                std::vector<uint8_t> bad(msg);
                const uint32_t at = right ? len - B + k : len - 1 - k;
                for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
                    bad[at] = uint8_t(msg[at] ^ flip);
                    const int rc = unpad(bad);
                    // A damaged count byte may still describe a valid shorter padding.
                    if (k == 0 && rc == SC_OK) {
                        EXPECT_LT(dataLen, len) << B << " type " << type;
                        continue;
                    }
                    EXPECT_EQ(rc, SC_BAD_ENCODING) << B << " type " << type << " p " << p << " byte " << k;
                    EXPECT_EQ(dataLen, 0u);
                }
            }
        }
    }
}

} // namespace

TEST(Padding, EveryPaddingByteIsChecked)
{
    checkEveryPaddingByte<8, false>();
    checkEveryPaddingByte<16, false>();
    checkEveryPaddingByte<32, false>();
    checkEveryPaddingByte<64, false>();
    checkEveryPaddingByte<128, false>();
    checkEveryPaddingByte<16, true>();
    checkEveryPaddingByte<32, true>();
    checkEveryPaddingByte<64, true>();
}

TEST(Padding, CountBeyondTheBlockOrTheDataIsRefused)
{
    std::vector<uint8_t> block(16, 0x20); // count 32 in a 16-byte block of 0x20 bytes
    uint32_t len = 0, bits = 0;
    EXPECT_EQ(RemovePadding<16>(&len, &bits, block.data(), 16, 1), SC_BAD_ENCODING);
    std::vector<uint8_t> two(32, 0x11); // count 17 over 32 bytes: longer than a block
    EXPECT_EQ(RemovePadding<16>(&len, &bits, two.data(), 32, 1), SC_BAD_ENCODING);
    std::vector<uint8_t> zero(16, 0);
    EXPECT_EQ(RemovePadding<16>(&len, &bits, zero.data(), 16, 1), SC_BAD_ENCODING);
}
