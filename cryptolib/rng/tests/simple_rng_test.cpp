#include "rng/crt_rand.h"
#include "rng/simple_rng.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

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
    EXPECT_EQ(rng->Generate(out, 3), SC_OK); // too few left: nothing taken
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
