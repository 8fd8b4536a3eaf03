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

// Keccak-f[1600] on 25 lanes, lane (x, y) at index x + 5y. The lanes live in locals for the
// whole permutation; each round is theta, rho and pi fused, then chi and iota.
inline void permute(uint64_t* s)
{
    uint64_t a00 = s[0], a01 = s[1], a02 = s[2], a03 = s[3], a04 = s[4];
    uint64_t a05 = s[5], a06 = s[6], a07 = s[7], a08 = s[8], a09 = s[9];
    uint64_t a10 = s[10], a11 = s[11], a12 = s[12], a13 = s[13], a14 = s[14];
    uint64_t a15 = s[15], a16 = s[16], a17 = s[17], a18 = s[18], a19 = s[19];
    uint64_t a20 = s[20], a21 = s[21], a22 = s[22], a23 = s[23], a24 = s[24];

#pragma GCC unroll 24
    for (int round = 0; round < 24; ++round) {
        const uint64_t c0 = a00 ^ a05 ^ a10 ^ a15 ^ a20;
        const uint64_t c1 = a01 ^ a06 ^ a11 ^ a16 ^ a21;
        const uint64_t c2 = a02 ^ a07 ^ a12 ^ a17 ^ a22;
        const uint64_t c3 = a03 ^ a08 ^ a13 ^ a18 ^ a23;
        const uint64_t c4 = a04 ^ a09 ^ a14 ^ a19 ^ a24;
        const uint64_t d0 = c4 ^ std::rotl(c1, 1);
        const uint64_t d1 = c0 ^ std::rotl(c2, 1);
        const uint64_t d2 = c1 ^ std::rotl(c3, 1);
        const uint64_t d3 = c2 ^ std::rotl(c4, 1);
        const uint64_t d4 = c3 ^ std::rotl(c0, 1);

        // rho and pi: lane (x, y) rotated goes to (y, 2x + 3y); bXY is the new lane at x + 5y.
        const uint64_t b00 = a00 ^ d0;
        const uint64_t b01 = std::rotl(a06 ^ d1, 44);
        const uint64_t b02 = std::rotl(a12 ^ d2, 43);
        const uint64_t b03 = std::rotl(a18 ^ d3, 21);
        const uint64_t b04 = std::rotl(a24 ^ d4, 14);
        const uint64_t b05 = std::rotl(a03 ^ d3, 28);
        const uint64_t b06 = std::rotl(a09 ^ d4, 20);
        const uint64_t b07 = std::rotl(a10 ^ d0, 3);
        const uint64_t b08 = std::rotl(a16 ^ d1, 45);
        const uint64_t b09 = std::rotl(a22 ^ d2, 61);
        const uint64_t b10 = std::rotl(a01 ^ d1, 1);
        const uint64_t b11 = std::rotl(a07 ^ d2, 6);
        const uint64_t b12 = std::rotl(a13 ^ d3, 25);
        const uint64_t b13 = std::rotl(a19 ^ d4, 8);
        const uint64_t b14 = std::rotl(a20 ^ d0, 18);
        const uint64_t b15 = std::rotl(a04 ^ d4, 27);
        const uint64_t b16 = std::rotl(a05 ^ d0, 36);
        const uint64_t b17 = std::rotl(a11 ^ d1, 10);
        const uint64_t b18 = std::rotl(a17 ^ d2, 15);
        const uint64_t b19 = std::rotl(a23 ^ d3, 56);
        const uint64_t b20 = std::rotl(a02 ^ d2, 62);
        const uint64_t b21 = std::rotl(a08 ^ d3, 55);
        const uint64_t b22 = std::rotl(a14 ^ d4, 39);
        const uint64_t b23 = std::rotl(a15 ^ d0, 41);
        const uint64_t b24 = std::rotl(a21 ^ d1, 2);

        // chi, one plane at a time; iota on lane (0, 0).
        a00 = b00 ^ (~b01 & b02) ^ RC[round];
        a01 = b01 ^ (~b02 & b03);
        a02 = b02 ^ (~b03 & b04);
        a03 = b03 ^ (~b04 & b00);
        a04 = b04 ^ (~b00 & b01);
        a05 = b05 ^ (~b06 & b07);
        a06 = b06 ^ (~b07 & b08);
        a07 = b07 ^ (~b08 & b09);
        a08 = b08 ^ (~b09 & b05);
        a09 = b09 ^ (~b05 & b06);
        a10 = b10 ^ (~b11 & b12);
        a11 = b11 ^ (~b12 & b13);
        a12 = b12 ^ (~b13 & b14);
        a13 = b13 ^ (~b14 & b10);
        a14 = b14 ^ (~b10 & b11);
        a15 = b15 ^ (~b16 & b17);
        a16 = b16 ^ (~b17 & b18);
        a17 = b17 ^ (~b18 & b19);
        a18 = b18 ^ (~b19 & b15);
        a19 = b19 ^ (~b15 & b16);
        a20 = b20 ^ (~b21 & b22);
        a21 = b21 ^ (~b22 & b23);
        a22 = b22 ^ (~b23 & b24);
        a23 = b23 ^ (~b24 & b20);
        a24 = b24 ^ (~b20 & b21);
    }

    s[0] = a00, s[1] = a01, s[2] = a02, s[3] = a03, s[4] = a04;
    s[5] = a05, s[6] = a06, s[7] = a07, s[8] = a08, s[9] = a09;
    s[10] = a10, s[11] = a11, s[12] = a12, s[13] = a13, s[14] = a14;
    s[15] = a15, s[16] = a16, s[17] = a17, s[18] = a18, s[19] = a19;
    s[20] = a20, s[21] = a21, s[22] = a22, s[23] = a23, s[24] = a24;
}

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
