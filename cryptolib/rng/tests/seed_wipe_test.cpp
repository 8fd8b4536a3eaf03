// Seed material never reaches the allocator unwiped, and a failed seeding leaves the
// generator unseeded. This program's allocator can scan every freed block for byte strings
// and can be told to fail.
#include "rng/hash_drbg.h"
#include "rng/tests/rng_test_util.h"
#include "rng/trng.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <vector>

namespace {

// Replaces the program's global new and delete so that, on request, each block freed through
// delete is searched for seed bytes, or allocations fail. The forms defined here funnel into
// allocate and the plain operator delete, which share the switches and patterns in g_scan. The
// first test registers the patterns, switches scanning on, runs generators through seeding, output
// and release, and expects no hits. The second repeats Init without memory and then without
// entropy, and checks that a failed seeding takes readiness away until a later Init succeeds.
struct Scan {
    std::atomic<bool> on { false };
    std::atomic<bool> failAllocations { false };
    std::atomic<int> hits { 0 };
    const uint8_t* patterns[4] = {};
    size_t lengths[4] = {};
};
// Its initializers are constants, so it is ready before the constructor of any static object can
// call operator new.
Scan g_scan;

void inspect(void* p)
{
    if (p == nullptr || !g_scan.on.load())
        return;
    // The usable size can exceed the requested one, so spare bytes behind the object are searched
    // too.
    const size_t n = malloc_usable_size(p);
    for (int i = 0; i < 4; ++i)
        if (g_scan.patterns[i] != nullptr && memmem(p, n, g_scan.patterns[i], g_scan.lengths[i]) != nullptr)
            ++g_scan.hits;
}

void* allocate(size_t n)
{
    if (g_scan.failAllocations.load())
        return nullptr;
    // malloc(0) may return null, which operator new would report as a failed allocation, so one
    // byte is asked for instead.
    return std::malloc(n == 0 ? 1 : n);
}

} // namespace

void* operator new(size_t n)
{
    if (void* p = allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
// This file replaces the global allocator with malloc and free, so the pairing GCC checks
// is the one intended.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    // The search must come before free, while the block can still be read.
    inspect(p);
    std::free(p);
}
#pragma GCC diagnostic pop
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

template <HashRngKind Kind>
using TTestRng = TRNG<THashRng<Kind, CFixedEntropy>>;

template <HashRngKind Kind>
void seedAndUse(uint8_t hashNo, uint8_t family, const std::vector<uint8_t>& pers, const std::vector<uint8_t>& nonce)
{
    auto* rng = new TTestRng<Kind>(makeAlgId(ALGCAT_RNG, 0, hashNo, family), hashNo);
    ASSERT_NE(rng, nullptr);
    constexpr bool strings = Kind != HashRngKind::Hash; // Hash_DRBG takes neither string
    if (strings) {
        ASSERT_EQ(rng->SetParam(RNG_PARAM_PERSONALIZATION, pers.data(), uint32_t(pers.size()), 0), SC_OK);
    }
    uint8_t out[700];
    // Seeding three times replaces a state already in use, and 700 bytes per request exceed the
    // 512-byte cache, so each request also refills midway.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(rng->Init(Kind == HashRngKind::Gost ? nullptr : nonce.data(),
                            Kind == HashRngKind::Gost ? 0 : uint32_t(nonce.size())),
                  SC_OK);
        ASSERT_EQ(rng->Generate(out, sizeof out), SC_OK);
    }
    if (strings) {
        // A short replacement supersedes the long string set before while scanning is still on;
        // the marker then returns as additional input.
        const uint8_t other[3] = { 1, 2, 3 };
        ASSERT_EQ(rng->SetParam(RNG_PARAM_PERSONALIZATION, other, 3, 0), SC_OK);
        ASSERT_EQ(rng->SetParam(RNG_PARAM_ADDITIONAL_INPUT, pers.data(), uint32_t(pers.size()), 0), SC_OK);
        ASSERT_EQ(rng->Generate(out, sizeof out), SC_OK);
    }
    rng->Release();
}

} // namespace

TEST(SeedWiping, NoSeedMaterialInFreedMemory)
{
    const std::vector<uint8_t> pers = { 'p', 'e', 'r', 's', 'o', 'n', 'a', 'l', 'i', 's', 'a', 't', 'i', 'o', 'n',
                                        '-', 'm', 'a', 'r', 'k', 'e', 'r', '-', '7' };
    const std::vector<uint8_t> nonce = { 'n', 'o', 'n', 'c', 'e', '-', 'm', 'a', 'r', 'k' };
    // The first entropy bytes each new generator draws.
    CPoolModel pool;
    // Draws come from the top of the pool, so these are bytes 496..511 of the stream; a first draw
    // of 32 bytes covers 480..511 and still contains them.
    const std::vector<uint8_t> entropy = pool.Draw(16);
    g_scan.patterns[0] = pers.data();
    // Searching for the first 12 of 24 bytes also finds a copy that was cut short.
    g_scan.lengths[0] = 12;
    g_scan.patterns[1] = nonce.data();
    g_scan.lengths[1] = 8;
    g_scan.patterns[2] = entropy.data();
    g_scan.lengths[2] = 12;
    g_scan.hits = 0;
    g_scan.on = true;
    seedAndUse<HashRngKind::Hmac>(ALG_SHA256, RNG_FAMILY_HMAC, pers, nonce);
    seedAndUse<HashRngKind::Hmac>(ALG_SHA1, RNG_FAMILY_HMAC, pers, nonce);
    seedAndUse<HashRngKind::Gost>(ALG_GOST34311, RNG_FAMILY_GOST34311, pers, nonce);
    seedAndUse<HashRngKind::Gost>(ALG_SHA512, RNG_FAMILY_GOST34311, pers, nonce);
    seedAndUse<HashRngKind::Hash>(ALG_SHA256, RNG_FAMILY_HASH, pers, nonce);
    // Scanning must be off before the vectors above are destroyed, because they hold the patterns
    // themselves and would count as hits.
    g_scan.on = false;
    EXPECT_EQ(g_scan.hits.load(), 0);
}

TEST(SeedWiping, FailedSeedingLeavesTheGeneratorUnseeded)
{
    for (HashRngKind kind : { HashRngKind::Hmac, HashRngKind::Gost, HashRngKind::Hash }) {
        const uint8_t family = kind == HashRngKind::Hmac ? RNG_FAMILY_HMAC
            : kind == HashRngKind::Gost                  ? RNG_FAMILY_GOST34311
                                                         : RNG_FAMILY_HASH;
        // The lambda is generic because the three generators are different types, while kind is
        // known only at run time.
        auto run = [&](auto* rng) {
            const uint8_t pers[40] = { 9 };
            if (kind != HashRngKind::Hash) {
                ASSERT_EQ(rng->SetParam(RNG_PARAM_PERSONALIZATION, pers, sizeof pers, 0), SC_OK);
            }
            ASSERT_EQ(rng->Init(nullptr, 0), SC_OK);
            // Every allocation fails during a repeated seeding: it succeeds without one, or
            // it fails and the generator is no longer ready.
            g_scan.failAllocations = true;
            const int rc = rng->Init(nullptr, 0);
            // Cleared before the checks, since gtest may allocate memory for its own messages.
            g_scan.failAllocations = false;
            EXPECT_EQ(rng->CheckReady(), rc == SC_OK ? SC_OK : SC_BAD_SEQUENCE) << rc;
            // A failing entropy source: the same.
            rng->Generator().entropy.DropPool();
            // With the pool emptied, Init has to call Gather, which this flag makes fail; leftover
            // bytes could otherwise satisfy the draw.
            rng->Generator().entropy.failNext = true;
            EXPECT_EQ(rng->Init(nullptr, 0), SC_REJECTED);
            EXPECT_EQ(rng->CheckReady(), SC_BAD_SEQUENCE);
            uint8_t b[4];
            EXPECT_EQ(rng->Generate(b, 4), SC_BAD_SEQUENCE);
            rng->Generator().entropy.failNext = false;
            EXPECT_EQ(rng->Init(nullptr, 0), SC_OK);
            EXPECT_EQ(rng->Generate(b, 4), SC_OK);
            rng->Release();
        };
        if (kind == HashRngKind::Hmac)
            run(new TTestRng<HashRngKind::Hmac>(makeAlgId(ALGCAT_RNG, 0, ALG_SHA256, family), ALG_SHA256));
        else if (kind == HashRngKind::Gost)
            run(new TTestRng<HashRngKind::Gost>(makeAlgId(ALGCAT_RNG, 0, ALG_SHA256, family), ALG_SHA256));
        else
            run(new TTestRng<HashRngKind::Hash>(makeAlgId(ALGCAT_RNG, 0, ALG_SHA256, family), ALG_SHA256));
    }
}
