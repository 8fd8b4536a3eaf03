#pragma once
// Lookup tables of the DSTU 7624 round: eight tables of 256 64-bit words, table c entry x
// holding column c of the matrix scaled by S-box (c mod 4) of x. Kalyna, Strumok and Kupyna
// share the standard sets, built at compile time.
#include <cstdint>

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1, the field of DSTU 7624 and DSTU 8845.
constexpr uint8_t dstu7624GfMul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1)
            r ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0x00));
        b >>= 1;
    }
    return r;
}

struct KalynaTables {
    alignas(64) uint64_t t[8][256];
};

// tables[256*c + x], byte r = matrix[8r + c] * sboxes[256*(c mod 4) + x] in GF(2^8) modulo 0x11D.
void BuildTables(const uint8_t* matrix, const uint8_t* sboxes, uint64_t* tables);

extern const KalynaTables kKalynaEncTables; // standard MDS matrix and S-boxes
extern const KalynaTables kKalynaDecTables; // inverse matrix and inverse S-boxes
