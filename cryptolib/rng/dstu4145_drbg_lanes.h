#pragma once
// Eight DSTU 4145-2002 generators over AES-256 stepped together, for callers that draw many
// short values (signature nonces). Each lane is the standard's generator: key K, seed block
// S, intermediate block I; a step is x = E(I ^ S), S = E(x ^ I) with one output bit (bit 0
// of x[0]) per step, eight per byte, first bit most significant. The lanes share K and
// differ in S (each drawn with its own D) and I, and each step encrypts the eight lanes'
// blocks as one run: the bit-sliced AES costs about as much for eight blocks as for one,
// so the lanes give eight times the bytes for the same work. A refill appends four bytes of
// each lane in turn. Reseeding (a new K, new I per lane, one step) follows the reseed
// interval of the single generator.
#include "rng/entropy.h"
#include "rng/irng.h"
#include "rng/rand_cache.h"
#include "symmetric/isymcipher.h"

#include <cstdint>

class CDstu4145AesLanesCore : public TRandCache<512> {
public:
    static constexpr uint32_t kLanes = 8;
    static constexpr uint32_t kBlock = 16;
    static constexpr uint32_t kKey = 32;
    static constexpr uint32_t kBytesPerLane = 4; // per refill block

    CDstu4145AesLanesCore();
    ~CDstu4145AesLanesCore() override;
    CDstu4145AesLanesCore(const CDstu4145AesLanesCore&) = delete;
    CDstu4145AesLanesCore& operator=(const CDstu4145AesLanesCore&) = delete;

    bool Constructed() const { return m_cipher != nullptr; }
    uint32_t Strength() const { return 8 * kKey; }
    uint32_t ParamCount() const { return 7; }
    const uint8_t* AdditionalInput() const { return nullptr; }
    uint32_t AdditionalInputLength() const { return 0; }
    // Types 5 and 6 (reseed interval, largest request) as the single generator takes them.
    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format);

    int UpdateState(const uint8_t* data, uint32_t len) override;
    int NextChunk() override { return SC_OK; }
    int FillBlock() override;

    uint64_t maxRequestSize = RNG_DEFAULT_MAX_REQUEST;
    uint64_t reseedInterval = RNG_DEFAULT_RESEED_INTERVAL;
    uint32_t reseedCounter = 0;

protected:
    // key: K; seeds: the lanes' S (already XORed with their D), one after another. I = E(S).
    int CommitInstantiate(const uint8_t* key, const uint8_t* seeds);
    // key: the new K; blocks: the lanes' new I; then one step.
    int CommitReseed(const uint8_t* key, const uint8_t* blocks);

private:
    void Step();

    alignas(16) uint8_t m_I[kLanes * kBlock] = {};
    alignas(16) uint8_t m_S[kLanes * kBlock] = {};
    alignas(16) uint8_t m_x[kLanes * kBlock] = {};
    ISymCipher* m_cipher = nullptr;
};

template <class Source>
class TDstu4145AesLanes final : public CDstu4145AesLanesCore {
public:
    template <class... SourceArgs>
    explicit TDstu4145AesLanes(SourceArgs&&... sourceArgs) : entropy(std::forward<SourceArgs>(sourceArgs)...)
    {
    }

    // Draws K, then for each lane S and D; a caller's seed (its first 16 bytes) is XORed into
    // every lane's S as well. Nothing changes unless every draw succeeded.
    int Instantiate(const uint8_t* seed, uint32_t seedLen)
    {
        TWipedArray<uint8_t, kKey> key;
        TWipedArray<uint8_t, kLanes * kBlock> seeds;
        TWipedArray<uint8_t, kBlock> d;
        int status = entropy.GetEntropy(key.data, kKey);
        for (uint32_t lane = 0; lane < kLanes && status == SC_OK; ++lane) {
            uint8_t* s = seeds.data + lane * kBlock;
            status = entropy.GetEntropy(s, kBlock);
            if (status == SC_OK)
                status = entropy.GetEntropy(d.data, kBlock);
            for (uint32_t i = 0; i < kBlock && status == SC_OK; ++i)
                s[i] ^= uint8_t(d[i] ^ (seed != nullptr && i < seedLen ? seed[i] : 0));
        }
        return status == SC_OK ? CommitInstantiate(key.data, seeds.data) : status;
    }

    int BeginRequest() override
    {
        if (rngCountRequest(&reseedCounter, reseedInterval))
            return SC_OK;
        TWipedArray<uint8_t, kKey> key;
        TWipedArray<uint8_t, kLanes * kBlock> blocks;
        int status = entropy.GetEntropy(key.data, kKey);
        if (status == SC_OK)
            status = entropy.GetEntropy(blocks.data, kLanes * kBlock);
        return status == SC_OK ? CommitReseed(key.data, blocks.data) : status;
    }

    Source entropy;
};

// The lanes over the operating system's entropy behind IRNG (locking, fork handling); the
// caller seeds it with Init. SC_OK or SC_ALLOC_FAILED.
int createDstu4145AesLanesRng(IRNG** out);
