// The eight-lane DSTU 4145-2002 generator over AES-256 beside the single generator: each
// lane, given the lanes' key and its own seed and date blocks, yields the single generator's
// bits; requests through IRNG are served, counted for reseeding, and differ after a fork.
#include "rng/dstu4145_drbg.h"
#include "rng/dstu4145_drbg_lanes.h"
#include "rng/tests/rng_test_util.h"
#include "rng/trng.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Lanes = TDstu4145AesLanes<CFixedEntropy>;

// Hands out given draws in order: the pool holds them last draw first, as GetEntropy takes
// bytes from the top; no more are gathered.
class CScriptedEntropy : public TEntropyCache<512> {
public:
    explicit CScriptedEntropy(const std::vector<Bytes>& draws)
    {
        for (auto it = draws.rbegin(); it != draws.rend(); ++it) {
            std::memcpy(pool + fill, it->data(), it->size());
            fill += uint32_t(it->size());
        }
    }
    int Gather() override { return SC_REJECTED; }
};

} // namespace

// Lane i's bytes (four per refill block, lane 0 first) are the single generator's first
// bytes for key K, seed S_i and date block D_i, the draws the lanes made.
TEST(Dstu4145AesLanes, EachLaneIsTheSingleGenerator)
{
    Lanes lanes;
    ASSERT_TRUE(lanes.Constructed());
    ASSERT_EQ(lanes.Instantiate(nullptr, 0), SC_OK);
    constexpr uint32_t kBlocks = 6; // 24 bytes per lane
    for (uint32_t b = 0; b < kBlocks; ++b)
        ASSERT_EQ(lanes.FillBlock(), SC_OK);
    ASSERT_EQ(lanes.fill, kBlocks * 32);

    CPoolModel model; // the same entropy stream the lanes drew from
    const Bytes key = model.Draw(32);
    for (uint32_t lane = 0; lane < 8; ++lane) {
        SCOPED_TRACE(lane);
        const Bytes s = model.Draw(16), d = model.Draw(16);
        TDSTU41452002_DRBG<512, CScriptedEntropy> single(uint8_t(ALG_AES256), std::vector<Bytes> {key, s, d});
        ASSERT_EQ(single.Instantiate(nullptr, 0), SC_OK);
        Bytes expected;
        while (expected.size() < 4 * kBlocks) {
            const uint32_t before = single.fill;
            ASSERT_EQ(single.FillBlock(), SC_OK);
            expected.insert(expected.end(), single.cache + before, single.cache + single.fill);
        }
        expected.resize(4 * kBlocks);
        Bytes got;
        for (uint32_t b = 0; b < kBlocks; ++b)
            got.insert(got.end(), lanes.cache + 32 * b + 4 * lane, lanes.cache + 32 * b + 4 * lane + 4);
        EXPECT_EQ(got, expected);
    }
}

// Through IRNG: refused before Init; requests of any length are filled, successive ones
// differ; a reseed interval of 1 reseeds at every request (draws new entropy).
TEST(Dstu4145AesLanes, RequestsAndReseeds)
{
    auto* rng = new TRNG<Lanes>(ALGID_RNG_DSTU4145_AES256);
    uint8_t a[33] = {}, b[33] = {};
    EXPECT_EQ(rng->Generate(a, sizeof a), SC_BAD_SEQUENCE);
    ASSERT_EQ(rng->Init(nullptr, 0), SC_OK);
    for (uint32_t len : {1u, 32u, 33u}) {
        ASSERT_EQ(rng->Generate(a, len), SC_OK);
        ASSERT_EQ(rng->Generate(b, len), SC_OK);
        if (len >= 32) {
            EXPECT_NE(std::memcmp(a, b, len), 0);
        }
    }
    const uint64_t before = rng->Generator().entropy.produced;
    const uint8_t one[8] = {1};
    ASSERT_EQ(rng->SetParam(RNG_PARAM_RESEED_INTERVAL, one, 8, 0), SC_OK);
    ASSERT_EQ(rng->Generate(a, 32), SC_OK);
    ASSERT_EQ(rng->Generate(a, 32), SC_OK);
    EXPECT_GT(rng->Generator().entropy.produced + rng->Generator().entropy.fill, before);
    EXPECT_EQ(rng->SetParam(RNG_PARAM_KEY, one, 8, 0), SC_BAD_PARAM_TYPE);
    rng->Release();
}

// A forked child does not repeat the bytes its parent hands out next.
TEST(Dstu4145AesLanes, ForkedChildDrawsOtherBytes)
{
    IRNG* rng = nullptr;
    ASSERT_EQ(createDstu4145AesLanesRng(&rng), SC_OK);
    ASSERT_EQ(rng->Init(nullptr, 0), SC_OK);
    uint8_t warm[8];
    ASSERT_EQ(rng->Generate(warm, sizeof warm), SC_OK);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        uint8_t c[32] = {};
        const bool ok = rng->Generate(c, sizeof c) == SC_OK;
        const ssize_t w = ok ? write(fds[1], c, sizeof c) : -1;
        _exit(w == ssize_t(sizeof c) ? 0 : 1);
    }
    close(fds[1]);
    uint8_t parent[32] = {}, child[32] = {};
    ASSERT_EQ(rng->Generate(parent, sizeof parent), SC_OK);
    ASSERT_EQ(read(fds[0], child, sizeof child), ssize_t(sizeof child));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_NE(std::memcmp(parent, child, sizeof child), 0);
    rng->Release();
}
