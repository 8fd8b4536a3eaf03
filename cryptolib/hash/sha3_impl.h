#pragma once
// Member definitions of TSha3, included only by the files that instantiate it (one per rate).
#include "hash/sha3.h"

#include <bit>

namespace keccakdetail {

constexpr uint64_t RC[24] = {
    0x0000000000000001ull, 0x0000000000008082ull, 0x800000000000808aull, 0x8000000080008000ull,
    0x000000000000808bull, 0x0000000080000001ull, 0x8000000080008081ull, 0x8000000000008009ull,
    0x000000000000008aull, 0x0000000000000088ull, 0x0000000080008009ull, 0x000000008000000aull,
    0x000000008000808bull, 0x800000000000008bull, 0x8000000000008089ull, 0x8000000000008003ull,
    0x8000000000008002ull, 0x8000000000000080ull, 0x000000000000800aull, 0x800000008000000aull,
    0x8000000080008081ull, 0x8000000000008080ull, 0x0000000080000001ull, 0x8000000080008008ull,
};

// One round from lanes A into lanes E (lane (x, y) at index x + 5y): theta, then rho and pi
// plane by plane with chi and iota right behind, so only five rotated lanes are live at once.
// The lanes 1, 7, 8, 14, 17 and 22 are kept complemented between rounds (lane complementing, as
// in the Keccak team's implementation notes): with this set chi needs six NOTs per round, not 25.
#define KECCAK_ROUND(A, E, rc)                                                                                         \
    {                                                                                                                  \
        const uint64_t c0 = A[0] ^ A[5] ^ A[10] ^ A[15] ^ A[20];                                                       \
        const uint64_t c1 = A[1] ^ A[6] ^ A[11] ^ A[16] ^ A[21];                                                       \
        const uint64_t c2 = A[2] ^ A[7] ^ A[12] ^ A[17] ^ A[22];                                                       \
        const uint64_t c3 = A[3] ^ A[8] ^ A[13] ^ A[18] ^ A[23];                                                       \
        const uint64_t c4 = A[4] ^ A[9] ^ A[14] ^ A[19] ^ A[24];                                                       \
        const uint64_t d0 = c4 ^ std::rotl(c1, 1);                                                                     \
        const uint64_t d1 = c0 ^ std::rotl(c2, 1);                                                                     \
        const uint64_t d2 = c1 ^ std::rotl(c3, 1);                                                                     \
        const uint64_t d3 = c2 ^ std::rotl(c4, 1);                                                                     \
        const uint64_t d4 = c3 ^ std::rotl(c0, 1);                                                                     \
        {                                                                                                              \
            const uint64_t b0 = A[0] ^ d0, b1 = std::rotl(A[6] ^ d1, 44), b2 = std::rotl(A[12] ^ d2, 43),              \
                           b3 = std::rotl(A[18] ^ d3, 21), b4 = std::rotl(A[24] ^ d4, 14);                             \
            E[0] = b0 ^ (b1 & b2) ^ (rc);                                                                              \
            E[1] = b1 ^ (~b2 & b3);                                                                                    \
            E[2] = ~b2 ^ (b3 | b4);                                                                                     \
            E[3] = b3 ^ (b4 & b0);                                                                                     \
            E[4] = b4 ^ (b0 | b1);                                                                                     \
        }                                                                                                              \
        {                                                                                                              \
            const uint64_t b0 = std::rotl(A[3] ^ d3, 28), b1 = std::rotl(A[9] ^ d4, 20), b2 = std::rotl(A[10] ^ d0, 3), \
                           b3 = std::rotl(A[16] ^ d1, 45), b4 = std::rotl(A[22] ^ d2, 61);                             \
            E[5] = b0 ^ (b1 & b2);                                                                                     \
            E[6] = b1 ^ (b2 | b3);                                                                                     \
            E[7] = b2 ^ (~b3 | b4);                                                                                    \
            E[8] = b3 ^ (b4 & b0);                                                                                     \
            E[9] = b4 ^ (b0 | b1);                                                                                     \
        }                                                                                                              \
        {                                                                                                              \
            const uint64_t b0 = std::rotl(A[1] ^ d1, 1), b1 = std::rotl(A[7] ^ d2, 6), b2 = std::rotl(A[13] ^ d3, 25),  \
                           b3 = std::rotl(A[19] ^ d4, 8), b4 = std::rotl(A[20] ^ d0, 18);                              \
            E[10] = b0 ^ (b1 & b2);                                                                                    \
            E[11] = b1 ^ (b2 | b3);                                                                                    \
            E[12] = b2 ^ (b3 & b4);                                                                                   \
            E[13] = b3 ^ (b4 | ~b0);                                                                                   \
            E[14] = b4 ^ (b0 | b1);                                                                                    \
        }                                                                                                              \
        {                                                                                                              \
            const uint64_t b0 = std::rotl(A[4] ^ d4, 27), b1 = std::rotl(A[5] ^ d0, 36), b2 = std::rotl(A[11] ^ d1, 10), \
                           b3 = std::rotl(A[17] ^ d2, 15), b4 = std::rotl(A[23] ^ d3, 56);                             \
            E[15] = b0 ^ (b1 | b2);                                                                                    \
            E[16] = b1 ^ (b2 & ~b3);                                                                                    \
            E[17] = b2 ^ (b3 & b4);                                                                                   \
            E[18] = b3 ^ (b4 | b0);                                                                                   \
            E[19] = b4 ^ (b0 & b1);                                                                                    \
        }                                                                                                              \
        {                                                                                                              \
            const uint64_t b0 = std::rotl(A[2] ^ d2, 62), b1 = std::rotl(A[8] ^ d3, 55), b2 = std::rotl(A[14] ^ d4, 39), \
                           b3 = std::rotl(A[15] ^ d0, 41), b4 = std::rotl(A[21] ^ d1, 2);                              \
            E[20] = b0 ^ (b1 & b2);                                                                                   \
            E[21] = b1 ^ (b2 | ~b3);                                                                                   \
            E[22] = b2 ^ (b3 | b4);                                                                                    \
            E[23] = b3 ^ (b4 & b0);                                                                                    \
            E[24] = b4 ^ (b0 | b1);                                                                                    \
        }                                                                                                              \
    }

constexpr int kComplemented[6] = { 1, 7, 8, 14, 17, 22 };

// Keccak-f[1600]: 24 rounds, alternating between the state and a second set of lanes.
inline void permute(uint64_t* s)
{
    for (int i : kComplemented)
        s[i] = ~s[i];
    uint64_t e[25];
#pragma GCC unroll 1
    for (int round = 0; round < 24; round += 2) {
        KECCAK_ROUND(s, e, RC[round])
        KECCAK_ROUND(e, s, RC[round + 1])
    }
    for (int i : kComplemented)
        s[i] = ~s[i];
}

#undef KECCAK_ROUND

} // namespace keccakdetail

template <unsigned Bits, unsigned Suffix, unsigned SuffixBits>
void TSha3<Bits, Suffix, SuffixBits>::Absorb(const uint8_t* block)
{
    static_assert(std::endian::native == std::endian::little, "lanes are stored least significant byte first");
#pragma GCC unroll 21
    for (unsigned i = 0; i < RATE / 8; ++i) {
        uint64_t lane;
        std::memcpy(&lane, block + 8 * i, 8);
        state[i] ^= lane;
    }
    keccakdetail::permute(state);
}

template <unsigned Bits, unsigned Suffix, unsigned SuffixBits>
int TSha3<Bits, Suffix, SuffixBits>::FinalBits(uint8_t lastByte, uint32_t bitCount)
{
    if (bitCount > 7)
        return SC_BAD_LENGTH;
    uint8_t* buf = this->buffer;
    const uint32_t p = this->count;
    buf[p] = uint8_t((lastByte & ((1u << bitCount) - 1)) | ((DOMAIN << bitCount) & 0xFF));
    uint32_t next = p + 1; // first byte still to be cleared
    if (bitCount + DOMAIN_BITS > 8) {
        // The domain bits spill into the next byte, which may start the next block.
        const uint8_t high = uint8_t(DOMAIN >> (8 - bitCount));
        if (p + 1 < RATE) {
            buf[p + 1] = high;
            next = p + 2;
        } else {
            Absorb(buf);
            std::memset(buf, 0, RATE);
            buf[0] = high;
            next = 1;
        }
    } else if (p == RATE - 1 && bitCount + DOMAIN_BITS == 8) {
        // The first padding bit is the last bit of this block; the final one needs another.
        Absorb(buf);
        next = 0;
    }
    std::memset(buf + next, 0, RATE - next);
    buf[RATE - 1] |= 0x80;
    Absorb(buf);
    this->count = RATE;
    return SC_OK;
}
