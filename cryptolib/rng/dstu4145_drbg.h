#pragma once
// DSTU 4145-2002 pseudo-random bit generator over a block cipher (or Strumok keystream):
// key K, seed block S, intermediate block I; each step x = E(I ^ S), S = E(x ^ I), and
// one output bit (bit 0 of x[0]) per step, eight per byte, first bit most significant.
// The cipher is chosen at run time by its number (1..13); the entropy source is a template
// argument so tests can feed fixed bytes.
#include "common/algid.h"
#include "rng/entropy.h"
#include "rng/irng.h"
#include "rng/rand_cache.h"
#include "symmetric/isymcipher.h"

#include <cstdint>

// Block and key sizes of the generator's ciphers (numbers 1..13); false for other numbers.
bool blockDrbgCipherSizes(uint8_t cipher, uint32_t* blockBytes, uint32_t* keyBytes);

// The cipher half, shared by every entropy source.
class CBlockDrbgCore : public TRandCache<512> {
public:
    static constexpr uint32_t kMaxBlock = 128;

    explicit CBlockDrbgCore(uint8_t cipher);
    ~CBlockDrbgCore() override;
    CBlockDrbgCore(const CBlockDrbgCore&) = delete;
    CBlockDrbgCore& operator=(const CBlockDrbgCore&) = delete;

    bool Constructed() const { return m_cipher != nullptr; }
    uint32_t Strength() const { return 8 * m_keyBytes; }
    uint32_t ParamCount() const { return 7; }
    const uint8_t* AdditionalInput() const { return mixBlock; }
    uint32_t AdditionalInputLength() const { return m_blockBytes; }
    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format);

    int UpdateState(const uint8_t* data, uint32_t len) override;
    int NextChunk() override { return SC_OK; }
    int FillBlock() override;

    uint32_t KeyBytes() const { return m_keyBytes; }

    uint8_t mixBlock[kMaxBlock] = {};
    uint8_t dateTimeBlock[kMaxBlock] = {};
    uint64_t maxRequestSize = RNG_DEFAULT_MAX_REQUEST;
    uint64_t reseedInterval = RNG_DEFAULT_RESEED_INTERVAL;
    uint32_t reseedCounter = 0;
    uint8_t intermediateBlock[kMaxBlock] = {};
    uint8_t seedBlock[kMaxBlock] = {};
    uint8_t outputBlock[kMaxBlock] = {};
    uint8_t mixRoundEnabled = 0;
    uint8_t dateTimeFixed = 0;

protected:
    // Keys the cipher for encryption (Strumok: key plus the all-zero IV, then its
    // initialisation rounds). SC_NOT_READY when the cipher refuses.
    int Key(const uint8_t* key);
    void Step();
    void MixStep();
    // Commits a fresh state: key, S (already XORed with D) and I = E(S).
    int CommitInstantiate(const uint8_t* key, const uint8_t* seed);
    int CommitReseed(const uint8_t* key, const uint8_t* block);

private:
    void Encrypt(uint8_t* out, const uint8_t* in);
    void StepWith(const uint8_t* mix);

    uint8_t m_cipherNo;
    uint32_t m_blockBytes = 0;
    uint32_t m_keyBytes = 0;
    ISymCipher* m_cipher = nullptr;
};

template <uint32_t CacheSize, class Source>
class TDSTU41452002_DRBG final : public CBlockDrbgCore {
    static_assert(CacheSize == 512);

public:
    template <class... SourceArgs>
    explicit TDSTU41452002_DRBG(uint8_t cipher, SourceArgs&&... sourceArgs)
        : CBlockDrbgCore(cipher), entropy(std::forward<SourceArgs>(sourceArgs)...)
    {
    }

    // Draws key, S (unless a seed is given: its first B bytes, zero-padded) and D (unless
    // fixed), then S ^= D and I = E(S). Nothing changes unless every draw succeeded.
    int Instantiate(const uint8_t* seed, uint32_t seedLen)
    {
        const uint32_t b = BlockSize();
        TWipedArray<uint8_t, 64> key;
        TWipedArray<uint8_t, kMaxBlock> s;
        TWipedArray<uint8_t, kMaxBlock> d;
        int status = entropy.GetEntropy(key.data, KeyBytes());
        if (status != SC_OK)
            return status;
        if (seed != nullptr && seedLen != 0) {
            std::memcpy(s.data, seed, seedLen < b ? seedLen : b);
        } else if ((status = entropy.GetEntropy(s.data, b)) != SC_OK) {
            return status;
        }
        if (dateTimeFixed == 0) {
            if ((status = entropy.GetEntropy(d.data, b)) != SC_OK)
                return status;
        } else {
            std::memcpy(d.data, dateTimeBlock, b);
        }
        for (uint32_t i = 0; i < b; ++i)
            s[i] ^= d[i];
        status = CommitInstantiate(key.data, s.data);
        if (status == SC_OK && dateTimeFixed == 0)
            std::memcpy(dateTimeBlock, d.data, b);
        return status;
    }

    int BeginRequest() override
    {
        if (rngCountRequest(&reseedCounter, reseedInterval))
            return SC_OK;
        TWipedArray<uint8_t, 64> key;
        TWipedArray<uint8_t, kMaxBlock> block;
        int status = entropy.GetEntropy(key.data, KeyBytes());
        if (status == SC_OK)
            status = entropy.GetEntropy(block.data, BlockSize());
        if (status != SC_OK)
            return status;
        return CommitReseed(key.data, block.data);
    }

    Source entropy;
};
