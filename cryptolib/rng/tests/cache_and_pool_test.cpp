// The request routine's passes over the output cache and the entropy pool's hand-out
// order, with generators and readings that only count and number their bytes.
#include "rng/entropy.h"
#include "rng/rand_cache.h"
#include "rng/tests/rng_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Appends blocks whose bytes carry a running number; counts every step.
class CCountingGen : public TRandCache<512> {
public:
    explicit CCountingGen(uint32_t b) : TRandCache(b) {}
    int UpdateState(const uint8_t* data, uint32_t len) override
    {
        updates.push_back(data != nullptr && len != 0);
        return SC_OK;
    }
    int NextChunk() override
    {
        ++chunks;
        return SC_OK;
    }
    int FillBlock() override
    {
        ++fills;
        std::vector<uint8_t> block(BlockSize());
        for (auto& x : block)
            x = uint8_t(next++);
        if (fill < kSize)
            Append(block.data());
        return SC_OK;
    }
    int BeginRequest() override { return beginStatus; }

    std::vector<bool> updates;
    int chunks = 0, fills = 0, beginStatus = SC_OK;
    uint32_t next = 0;
};

TEST(RandCache, PassesAndRefillCounts)
{
    CCountingGen g(16); // empty cache, 10 bytes: an empty pass then one of 10 bytes
    uint8_t out[700];
    EXPECT_EQ(g.Generate(out, 10, nullptr, 5), SC_OK);
    EXPECT_EQ(g.chunks, 2);
    EXPECT_EQ(g.fills, 33);
    EXPECT_EQ(g.updates, std::vector<bool>{false});
    EXPECT_EQ(out[0], uint8_t(502)); // cache[502..511], newest block first
    EXPECT_EQ(g.fill, 512u);

    CCountingGen h(20);
    ASSERT_EQ(h.Generate(out, 1, nullptr, 0), SC_OK);
    h.fills = h.chunks = 0;
    const uint8_t addIn[1] = {1};
    EXPECT_EQ(h.Generate(out, 100, addIn, 1), SC_OK);
    EXPECT_EQ(h.chunks, 1);
    EXPECT_EQ(h.fills, 5);
    EXPECT_EQ(h.updates.back(), false);
    EXPECT_EQ(h.updates[h.updates.size() - 2], true);

    CCountingGen k(128);
    ASSERT_EQ(k.Generate(out, 1, nullptr, 0), SC_OK);
    k.fill = 300; // 300 bytes left from earlier requests
    k.fills = 0;
    EXPECT_EQ(k.Generate(out, 700, nullptr, 0), SC_OK);
    EXPECT_EQ(k.fills, 8); // 4 whole blocks, then 3 whole and one cut to 16 bytes
    EXPECT_EQ(k.fill, 512u);
}

TEST(RandCache, FailedBeginGivesZerosAndTheStatus)
{
    CCountingGen g(16);
    g.beginStatus = SC_REJECTED;
    uint8_t out[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(g.Generate(out, 8, nullptr, 0), SC_REJECTED);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(g.fills, 0);
}

class CFakeReadings : public IEntropyReadings {
public:
    uint64_t Counter() override { return 0x1000 + counter++; }
    void Yield() override { ++yields; }
    void MemoryStatus(uint32_t s[8]) override
    {
        for (int i = 1; i < 8; ++i)
            s[i] = uint32_t(0x200 + i);
    }
    bool ProcessTimes(uint64_t* c, uint64_t* k, uint64_t* u) override
    {
        if (failTimes)
            return false;
        *c = 0xC0C0, *k = 0xE0E0, *u = 0xF0F0;
        return true;
    }
    uint32_t ProcessId() override { return 4242; }
    uint64_t counter = 0;
    int yields = 0;
    bool failTimes = false;
};

uint64_t le(const uint8_t* p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

TEST(EntropyRecord, LayoutAndPoolOrder)
{
    CFakeReadings r;
    uint8_t rec[OS_ENTROPY_RECORD_SIZE];
    ASSERT_EQ(buildOsEntropyRecord(r, rec), SC_OK);
    const uint64_t expect[][3] = {{0, 8, 0x1000}, {8, 8, 0x1001}, {16, 4, 32}, {20, 4, 0x201}, {44, 4, 0x207},
        {48, 8, 0x1002}, {56, 8, 0xC0C0}, {64, 8, 0xE0E0}, {72, 8, 0xF0F0}, {80, 4, 4242}, {84, 8, 0x1003},
        {92, 8, 0x1004}, {100, 8, 0x1005}};
    for (const auto& e : expect)
        EXPECT_EQ(le(rec + e[0], int(e[1])), e[2]) << "offset " << e[0];
    EXPECT_EQ(r.yields, 4);

    // Empty pool: five records (the last cut after the user time); 32 bytes from the top
    // are bytes 48..79 of the fifth record.
    CFakeReadings r2;
    CReadingsRandomize pool(r2);
    uint8_t out[32];
    ASSERT_EQ(pool.GetEntropy(out, 32), SC_OK);
    EXPECT_EQ(pool.fill, 480u);
    EXPECT_EQ(le(out, 8), 0x1000u + 4 * 6 + 2); // third reading of the fifth record
    EXPECT_EQ(le(out + 8, 8), 0xC0C0u);
    ASSERT_EQ(pool.GetEntropy(out, 16), SC_OK);
    EXPECT_EQ(le(out, 4), 0x204u);
    EXPECT_EQ(pool.fill, 464u);

    CFakeReadings r3;
    r3.failTimes = true;
    CReadingsRandomize failing(r3);
    EXPECT_EQ(failing.GetEntropy(out, 4), SC_REJECTED);
    EXPECT_EQ(failing.fill, 0u);
}

TEST(EntropyPool, ShortPoolHandsOutRestThenTopOfRefill)
{
    CFixedEntropy e;
    uint8_t out[512];
    ASSERT_EQ(e.GetEntropy(out, 502), SC_OK); // leaves 10 bytes
    ASSERT_EQ(e.fill, 10u);
    ASSERT_EQ(e.GetEntropy(out, 32), SC_OK);
    EXPECT_EQ(out[0], fixedEntropyByte(0));
    EXPECT_EQ(out[10], fixedEntropyByte(512 + 490));
    EXPECT_EQ(e.fill, 490u);
    COSRandomize os;
    ASSERT_EQ(os.GetEntropy(out, 32), SC_OK);
    EXPECT_EQ(os.fill, 480u);
}

} // namespace
