#pragma once
// FIPS 202 sponge cores over Keccak-f[1600]: SHA3-224..512 and SHAKE128/256 with a fixed
// output of 16/32 bytes. The 200-byte state is the FIPS 202 state string in byte order.
#include "common/status.h"
#include "common/wipe.h"
#include "hash/hashing_cache.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Bits: security strength (the digest length); Suffix/SuffixBits: the domain bits, bit 0 first.
template <unsigned Bits, unsigned Suffix, unsigned SuffixBits>
class TSha3 : public THashingCache<200 - Bits / 4>, public CHashUnifier {
public:
    static constexpr uint32_t RATE = 200 - Bits / 4;
    static constexpr uint32_t BLOCK_SIZE = RATE;
    static constexpr uint32_t DIGEST_SIZE = Bits / 8;
    static constexpr uint32_t STATE_SIZE = Bits / 8;
    static constexpr int PARAM_COUNT = 0;
    static constexpr uint32_t KEY_BITS = Bits;
    // The suffix followed by the first padding bit: 0x06 for SHA-3, 0x1F for SHAKE.
    static constexpr uint8_t DOMAIN = uint8_t(Suffix | (1u << SuffixBits));
    static constexpr unsigned DOMAIN_BITS = SuffixBits + 1;

    TSha3() : state {} {}
    TSha3(const TSha3&) = default;
    TSha3& operator=(const TSha3&) = default;
    ~TSha3() override { secureWipe(state, sizeof(state)); }

    void ProcessBlocks(const uint8_t* data, size_t nBlocks) override
    {
        for (size_t i = 0; i < nBlocks; ++i)
            Absorb(data + i * RATE);
    }
    // The sponge starts from the zero state.
    virtual const uint8_t* InitialState() const { return nullptr; }

    // state <- Keccak-f[1600](state ^ block); reads exactly RATE bytes.
    void Absorb(const uint8_t* block);

    void Init()
    {
        std::memset(state, 0, sizeof(state));
        this->count = 0;
    }
    int Start(const uint8_t*, size_t)
    {
        Init();
        return SC_OK;
    }
    void Final() { FinalBits(0, 0); }
    // Ends the message with the bitCount low-order bits of lastByte (FIPS 202 bit order).
    int FinalBits(uint8_t lastByte, uint32_t bitCount);
    void GetDigest(uint8_t* out, size_t len) const
    {
        if (out != nullptr)
            std::memcpy(out, state, len < DIGEST_SIZE ? len : DIGEST_SIZE);
    }
    void Assign(const TSha3& src)
    {
        this->AssignCache(src);
        std::memcpy(state, src.state, sizeof(state));
    }

    alignas(16) uint64_t state[25];
};

class CSHA3_224 : public TSha3<224, 2, 2> {};
class CSHA3_256 : public TSha3<256, 2, 2> {};
class CSHA3_384 : public TSha3<384, 2, 2> {};
class CSHA3_512 : public TSha3<512, 2, 2> {};
class CSHAKE_128 : public TSha3<128, 15, 4> {};
class CSHAKE_256 : public TSha3<256, 15, 4> {};

extern template class TSha3<224, 2, 2>;
extern template class TSha3<256, 2, 2>;
extern template class TSha3<384, 2, 2>;
extern template class TSha3<512, 2, 2>;
extern template class TSha3<128, 15, 4>;
extern template class TSha3<256, 15, 4>;
