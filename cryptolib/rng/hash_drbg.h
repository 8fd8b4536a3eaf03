#pragma once
// The hash-based generators over any library hash (chosen at run time by hash number):
// Hash_DRBG (family 0x64, little-endian arithmetic on V and C), HMAC_DRBG (0x65, the
// SP 800-90A update and output) and the GOST 34.311-95 generator (0x60, V = H(V) chain, each
// block handed out as H(V || 0x02) so that no output reveals the chain).
// The entropy source is a template argument so tests can feed fixed bytes.
#include "common/algid.h"
#include "hash/ihash.h"
#include "rng/entropy.h"
#include "rng/irng.h"
#include "rng/rand_cache.h"

#include <cstdint>
#include <vector>

enum class HashRngKind { Hash, Hmac, Gost };

// Whether a family (0x60, 0x64, 0x65) serves a hash number.
bool hashRngServes(uint8_t family, uint8_t hashNo);
// Entropy bytes per seeding for a digest length: 16 for 20, 24 for 28, 12 for 16, else the length.
uint32_t hashRngEntropyBytes(uint32_t outlen);

// Everything but the entropy source.
class CHashRngCore : public TRandCache<512> {
public:
    static constexpr uint32_t kMaxW = 144;

    CHashRngCore(HashRngKind kind, uint8_t hashNo);
    ~CHashRngCore() override;
    CHashRngCore(const CHashRngCore&) = delete;
    CHashRngCore& operator=(const CHashRngCore&) = delete;

    bool Constructed() const;
    uint32_t Strength() const { return 8 * m_outlen; }
    uint32_t ParamCount() const { return m_kind == HashRngKind::Hash ? 2 : 7; }
    const uint8_t* AdditionalInput() const { return m_kind == HashRngKind::Hash ? nullptr : m_addIn.data(); }
    uint32_t AdditionalInputLength() const
    {
        return m_kind == HashRngKind::Hash ? 0 : uint32_t(m_addIn.size());
    }
    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format);

    int UpdateState(const uint8_t* data, uint32_t len) override;
    int NextChunk() override;
    int FillBlock() override;

    uint32_t OutLen() const { return m_outlen; }
    uint32_t EntropyBytes() const { return hashRngEntropyBytes(m_outlen); }

    uint8_t V[kMaxW] = {};
    uint8_t C[kMaxW] = {};
    uint8_t K[64] = {};
    uint8_t data[kMaxW] = {};
    uint32_t seedBits = 440;
    uint64_t reseedInterval = RNG_DEFAULT_RESEED_INTERVAL;
    uint64_t maxRequestSize = RNG_DEFAULT_MAX_REQUEST;
    uint32_t reseedCounter = 0;

protected:
    // Seeding and reseeding with the entropy already drawn; commit the new state.
    int Seed(const uint8_t* entropy, const uint8_t* seed, uint32_t seedLen);
    int Reseed(const uint8_t* entropy);

private:
    using Inputs = std::initializer_list<std::pair<const uint8_t*, size_t>>;
    // Bytes of V and data that enter a hash (Hash_DRBG): seedlen / 8 + 1.
    uint32_t L() const { return seedBits == 888 ? 112 : 56; }
    void Digest(IDigest* d, uint8_t* out, Inputs inputs);
    void Hash(uint8_t* out, Inputs inputs);
    void Hmac(uint8_t* out, Inputs inputs);
    void HashDf(uint8_t* out, Inputs inputs);
    // The SP 800-90A update with provided data given in pieces, so that seed material is
    // never copied into a buffer of its own.
    void HmacUpdate(Inputs provided);
    // V = H(E || P || V || 0x00 || A), then V = H(V || 0x01 || A) when A is not empty; E and P
    // (entropy and personalisation) only at seeding.
    void GostUpdate(const uint8_t* entropy, size_t entropyLen, const uint8_t* pers, size_t persLen);

    HashRngKind m_kind;
    uint32_t m_outlen = 0;
    IHash* m_hash = nullptr;
    IKeyedDigest* m_hmac = nullptr;
    bool m_firstChunk = true;
    std::vector<uint8_t> m_addIn;
    std::vector<uint8_t> m_pers;
};

template <HashRngKind Kind, class Source>
class THashRng final : public CHashRngCore {
public:
    template <class... SourceArgs>
    explicit THashRng(uint8_t hashNo, SourceArgs&&... sourceArgs)
        : CHashRngCore(Kind, hashNo), entropy(std::forward<SourceArgs>(sourceArgs)...)
    {
    }

    int Instantiate(const uint8_t* seed, uint32_t seedLen)
    {
        if (Kind == HashRngKind::Gost && seed != nullptr)
            return SC_BAD_SEQUENCE; // this generator takes no caller seed
        TWipedArray<uint8_t, 64> e;
        const int status = entropy.GetEntropy(e.data, EntropyBytes());
        if (status != SC_OK)
            return status;
        return Seed(e.data, seed, seedLen);
    }

    int BeginRequest() override
    {
        if (rngCountRequest(&reseedCounter, reseedInterval))
            return SC_OK;
        TWipedArray<uint8_t, 64> e;
        const int status = entropy.GetEntropy(e.data, EntropyBytes());
        if (status != SC_OK)
            return status; // the state stays as it was; the next request tries again
        return Reseed(e.data);
    }

    Source entropy;
};

template <class Source>
using THashDRBG = THashRng<HashRngKind::Hash, Source>;
template <class Source>
using THMACDRBG = THashRng<HashRngKind::Hmac, Source>;
template <class Source>
using TGOST3431095DRBG = THashRng<HashRngKind::Gost, Source>;
