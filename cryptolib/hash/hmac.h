#pragma once
// HMAC (FIPS 198-1) core over any hash core H: the two key blocks kept beside the core, the
// inner hash run in the core as an ordinary message, and the outer hash finished in place so
// that the MAC is read where the digest would be. Cores without parameters (SHA-1, SHA-2, SHA-3)
// also keep the chaining states after the two key blocks, prepared when the key is set, so a
// message costs two compressions fewer; cores with a starting vector or S-boxes, which may change
// between messages, run the key blocks per message.
#include "common/status.h"
#include "common/wipe.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <class H>
class THMAC : public H {
public:
    static constexpr uint32_t B = H::BLOCK_SIZE;
    static constexpr uint32_t D = H::DIGEST_SIZE;

    // Key blocks start zeroed: nothing of earlier storage can leak through an unkeyed object.
    THMAC() : inner {}, outer {} { prepare(); }
    ~THMAC() override
    {
        secureWipe(inner, B);
        secureWipe(outer, B);
    }

    // K0 is the key, or its digest when longer than the block; 0 or a partial byte is refused.
    int SetKey(const uint8_t* key, uint32_t bits)
    {
        if (bits == 0 || bits % 8 != 0)
            return SC_BAD_LENGTH;
        if (key == nullptr)
            return SC_NULL_ARG;
        const size_t n = bits / 8;
        size_t k = n;
        if (n <= B) {
            for (size_t i = 0; i < n; ++i) {
                inner[i] = uint8_t(key[i] ^ 0x36);
                outer[i] = uint8_t(key[i] ^ 0x5C);
            }
        } else {
            H::Init();
            H::Update(key, n);
            H::FinalBits(0, 0);
            H::GetDigest(inner, D);
            H::Init(); // the key's digest does not stay in the core
            for (size_t i = 0; i < D; ++i) {
                outer[i] = uint8_t(inner[i] ^ 0x5C);
                inner[i] ^= 0x36;
            }
            k = D;
        }
        std::memset(inner + k, 0x36, B - k);
        std::memset(outer + k, 0x5C, B - k);
        prepare();
        return SC_OK;
    }

    // The object's Init: a new message under the current key. The hash core's own start rule
    // applies to the arguments (GOST 34.311-95 takes a starting vector for the inner hash only;
    // the others ignore them).
    int Start(const uint8_t* param, size_t paramLen)
    {
        if constexpr (PREPARED) {
            H::Assign(innerStart);
            return SC_OK;
        } else {
            const int rc = H::Start(param, paramLen);
            if (rc != SC_OK)
                return rc;
            H::Update(inner, B);
            return SC_OK;
        }
    }

    // Finishes the inner hash and, when that succeeded, the outer one.
    int FinalBits(uint8_t lastByte, uint32_t bitCount)
    {
        const int rc = H::FinalBits(lastByte, bitCount);
        if (rc == SC_OK)
            FinalOuter();
        return rc;
    }

    void FinalOuter()
    {
        uint8_t innerDigest[D];
        H::GetDigest(innerDigest, D);
        if constexpr (PREPARED) {
            H::Assign(outerStart);
        } else {
            H::Init();
            H::Update(outer, B);
        }
        H::Update(innerDigest, D);
        H::FinalBits(0, 0);
        secureWipe(innerDigest, D);
    }

    void Assign(const THMAC& src)
    {
        H::Assign(src);
        std::memcpy(inner, src.inner, B);
        std::memcpy(outer, src.outer, B);
        if constexpr (PREPARED) {
            innerStart.Assign(src.innerStart);
            outerStart.Assign(src.outerStart);
        }
    }

    alignas(16) uint8_t inner[B]; // K0 ^ ipad
    alignas(16) uint8_t outer[B]; // K0 ^ opad

private:
    static constexpr bool PREPARED = H::PARAM_COUNT == 0;
    struct SNone { };
    using Prepared = std::conditional_t<PREPARED, H, SNone>;

    // The cores after the inner and the outer key block (they wipe themselves on destruction).
    void prepare()
    {
        if constexpr (PREPARED) {
            innerStart.Init();
            innerStart.Update(inner, B);
            outerStart.Init();
            outerStart.Update(outer, B);
        }
    }

    Prepared innerStart;
    Prepared outerStart;
};
