#include "rng/crt_rand.h"
#include "rng/simple_rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(TestRand, ReplaysItsDataOnceInOrder)
{
    IRNG* rng = nullptr;
    ASSERT_EQ(createRngCtx(0x070F0062, &rng), SC_OK);
    EXPECT_EQ(rng->GetAlgId(), 0x070F0062u);
    EXPECT_EQ(rng->CheckReady(), SC_OK);
    EXPECT_EQ(rng->GetStrength(), 0u);
    EXPECT_EQ(rng->GetParamCount(), 0u);
    EXPECT_EQ(rng->GenerateByte(), 0);
    const uint8_t data[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(rng->Init(data, 5), SC_OK);
    uint8_t out[3] = {};
    ASSERT_EQ(rng->Generate(out, 3), SC_OK);
    EXPECT_EQ(std::memcmp(out, data, 3), 0);
    const uint8_t marker[3] = {0xEE, 0xEE, 0xEE};
    std::memcpy(out, marker, 3);
    EXPECT_EQ(rng->Generate(out, 3), SC_MISSING_INPUT); // too few left: nothing taken, and said so
    EXPECT_EQ(std::memcmp(out, marker, 3), 0);
    EXPECT_EQ(static_cast<CTestRand*>(rng)->ShortRequests(), 2u); // with the byte asked before Init
    EXPECT_EQ(rng->Init(nullptr, 0), SC_OK); // keeps the data and its position
    EXPECT_EQ(rng->GenerateByte(), 4);
    EXPECT_TRUE(rng->GenerateBit());
    EXPECT_EQ(rng->GenerateByte(), 0);
    EXPECT_EQ(rng->Generate(nullptr, 2), SC_NULL_ARG);
    ASSERT_EQ(rng->Init(data + 3, 2), SC_OK);
    EXPECT_EQ(rng->GenerateByte(), 4);
    rng->Release();
}

// Two threads drawing at once, as the parallel key generation does: every byte of the stream
// is handed out exactly once, and a draw past its end fails.
TEST(TestRand, TwoThreadsShareTheStreamWithoutLosingOrRepeatingBytes)
{
    IRNG* rng = nullptr;
    ASSERT_EQ(createRngCtx(0x070F0062, &rng), SC_OK);
    constexpr uint32_t kDraws = 20000, kChunk = 3;
    // Chunk i of the stream holds the number i, so every chunk drawn tells where it came from.
    std::vector<uint8_t> data(2 * kDraws * kChunk);
    for (uint32_t i = 0; i < 2 * kDraws; ++i)
        for (uint32_t j = 0; j < kChunk; ++j)
            data[kChunk * i + j] = uint8_t(i >> (8 * j));
    ASSERT_EQ(rng->Init(data.data(), uint32_t(data.size())), SC_OK);
    std::vector<uint8_t> got[2];
    int failures[2] = {0, 0};
    auto draw = [&](int t) {
        for (uint32_t i = 0; i < kDraws; ++i) {
            uint8_t b[kChunk];
            if (rng->Generate(b, kChunk) != SC_OK)
                ++failures[t];
            got[t].insert(got[t].end(), b, b + kChunk);
        }
    };
    std::thread a(draw, 0), b(draw, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures[0] + failures[1], 0);
    // Every chunk whole and each exactly once.
    std::vector<uint32_t> seen;
    for (const auto& g : got)
        for (size_t i = 0; i < g.size(); i += kChunk)
            seen.push_back(uint32_t(g[i]) | uint32_t(g[i + 1]) << 8 | uint32_t(g[i + 2]) << 16);
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 2 * kDraws);
    for (uint32_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], i);
    uint8_t one = 0;
    EXPECT_EQ(rng->Generate(&one, 1), SC_MISSING_INPUT);
    rng->Release();
}

TEST(SimpleRand, CrtSequencePerThreadAndFourSeedBytes)
{
    // The C-runtime generator from seed 1 starts 41, 18467, 6334 in every new thread.
    for (int t = 0; t < 2; ++t)
        std::thread([] {
            EXPECT_EQ(crtRand(), 41u);
            EXPECT_EQ(crtRand(), 18467u);
            EXPECT_EQ(crtRand(), 6334u);
        }).join();
    IRNG* rng = nullptr;
    ASSERT_EQ(createRngCtx(0x07000063, &rng), SC_OK);
    const uint8_t seed[6] = {9, 8, 7, 6, 5, 4};
    uint8_t a[16], b[16];
    ASSERT_EQ(rng->Init(seed, 6), SC_OK);
    ASSERT_EQ(rng->Generate(a, 16), SC_OK);
    ASSERT_EQ(rng->Init(seed, 4), SC_OK);
    ASSERT_EQ(rng->Generate(b, 16), SC_OK);
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
    // A 2-byte seed reads only its own bytes.
    ASSERT_EQ(rng->Init(seed, 2), SC_OK);
    crtSrand(0x0809);
    const int expect = int(crtRand() & 0xFF);
    ASSERT_EQ(rng->Init(seed, 2), SC_OK);
    EXPECT_EQ(rng->GenerateByte(), expect);
    EXPECT_EQ(rng->Generate(nullptr, 5), SC_OK);
    rng->Release();
}

} // namespace
