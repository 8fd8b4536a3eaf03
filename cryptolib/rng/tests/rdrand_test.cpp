// The RDRAND generator, held directly (the factory refuses the kind: the feature query
// reports no RDRAND). Skipped where the processor lacks the instruction.
#include "rng/irng.h"
#include "rng/rdrand_rng.h"
#include "rng/trng.h"

#include <gtest/gtest.h>

#include <vector>

using CRdRandRng = TRNG<TRdRandRand<512>>;

TEST(RdRand, FactoryRefusesTheKind)
{
    IRNG* out = nullptr;
    EXPECT_EQ(createRngCtx(makeAlgId(ALGCAT_RNG, 0, 0, RNG_FAMILY_RDRAND), &out), SC_UNSUPPORTED);
    EXPECT_EQ(out, nullptr);
}

TEST(RdRand, ServesRequestsFromAFullCache)
{
    if (!cpuExecutesRdRand())
        GTEST_SKIP() << "no RDRAND on this processor";
    auto* rng = new CRdRandRng(makeAlgId(ALGCAT_RNG, 0, 0, RNG_FAMILY_RDRAND));
    ASSERT_NE(rng, nullptr);
    EXPECT_EQ(rng->GetStrength(), 128u);
    EXPECT_EQ(rng->GetParamCount(), 0u);
    EXPECT_EQ(rng->SetParam(0, "x", 1, 0), SC_BAD_PARAM_TYPE);
    uint8_t b[4];
    EXPECT_EQ(rng->Generate(b, 4), SC_BAD_SEQUENCE);
    const uint8_t seed[3] = { 1, 2, 3 };
    ASSERT_EQ(rng->Init(seed, 3), SC_OK) << "the seed is ignored";
    ASSERT_EQ(rng->Init(nullptr, 0), SC_OK);
    EXPECT_EQ(rng->Generator().fill, 512u);

    EXPECT_EQ(rng->Generate(b, 1), SC_OK);
    EXPECT_EQ(rng->Generator().fill, 512u) << "every request leaves the cache full";
    std::vector<uint8_t> big(1000, 0), again(1000, 0);
    ASSERT_EQ(rng->Generate(big.data(), 1000), SC_OK);
    ASSERT_EQ(rng->Generate(again.data(), 1000), SC_OK);
    EXPECT_NE(big, again);
    // 1000 random bytes hold every byte value far from evenly only by a fault.
    int counts[256] = {};
    for (uint8_t x : big)
        ++counts[x];
    for (int c : counts)
        EXPECT_LT(c, 20);
    rng->Release();
}
