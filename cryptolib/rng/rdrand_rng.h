#pragma once
// TRdRandRand: the generator whose every output byte comes from the processor's RDRAND
// instruction (32-bit form), kept in the 512-byte cache of TRandCache and refilled a whole
// cache at a time. The factory builds it only when HasRdRand() reports the instruction; the
// class itself does not check again.
#include "rng/rand_cache.h"

#include <cstdint>

// Whether this processor executes RDRAND (CPUID leaf 1, ECX bit 30); for tests and callers
// that hold the class directly.
bool cpuExecutesRdRand();

// One 32-bit RDRAND value in *value; false when the instruction gave none (carry clear).
bool rdRand32(uint32_t* value);

template <uint32_t Size = 512>
class TRdRandRand final : public TRandCache<Size> {
    using Base = TRandCache<Size>;

public:
    static constexpr int kAttempts = 10; // per 32-bit word

    TRdRandRand() : Base(16) {}

    // The wrapper's view (TRNG): no parameters, no additional input, no reseeding.
    bool Constructed() const { return true; }
    uint32_t Strength() const { return 128; }
    uint32_t ParamCount() const { return 0; }
    int SetParam(uint32_t, const void*, uint32_t, uint32_t) { return SC_BAD_PARAM_TYPE; }
    const uint8_t* AdditionalInput() const { return nullptr; }
    uint32_t AdditionalInputLength() const { return 0; }
    // The seed is ignored: Init fills the cache.
    int Instantiate(const uint8_t*, uint32_t) { return FillBlock(); }

    int UpdateState(const uint8_t*, uint32_t) override { return FillBlock(); }
    int NextChunk() override { return SC_OK; }
    int BeginRequest() override { return SC_OK; }

    // Tops the cache up to full, one RDRAND word at a time (the fill count first lowered to a
    // multiple of 4). A word that 10 attempts cannot get ends the fill with SC_REJECTED.
    int FillBlock() override
    {
        this->fill &= ~3u;
        while (this->fill < Size) {
            uint32_t word = 0;
            bool got = false;
            for (int i = 0; i < kAttempts && !got; ++i)
                got = rdRand32(&word);
            if (!got)
                return SC_REJECTED;
            for (int b = 0; b < 4; ++b)
                this->cache[this->fill + b] = uint8_t(word >> (8 * b));
            this->fill += 4;
        }
        return SC_OK;
    }

    // The request of TRandCache with one difference: the instruction failing for good ends
    // the request with SC_REJECTED and zeroed output instead of serving fewer bytes or none.
    int Generate(uint8_t* out, uint32_t length, const uint8_t*, uint32_t)
    {
        uint8_t* const start = out;
        const uint32_t total = length;
        while (length > 0) {
            if (this->fill == 0 && FillBlock() != SC_OK) {
                std::memset(start, 0, total);
                return SC_REJECTED;
            }
            const uint32_t k = length < this->fill ? length : this->fill;
            this->fill -= k;
            std::memcpy(out, this->cache + this->fill, k);
            out += k;
            length -= k;
            FillBlock();
        }
        return SC_OK;
    }

    // What the wrapper resets in a forked child: RDRAND needs no reseeding.
    struct CNoEntropy {
        void DropPool() {}
    } entropy;
    uint32_t reseedCounter = 0;
};

extern template class TRdRandRand<512>;
