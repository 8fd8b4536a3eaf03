#pragma once
// Lookup tables of the DSTU 7624 round: eight tables of 256 64-bit words, table c entry x
// holding column c of the matrix scaled by S-box (c mod 4) of x. Kalyna, Strumok and Kupyna
// share the standard sets, built at compile time.
#include <cstdint>

struct KalynaTables {
    alignas(64) uint64_t t[8][256];
};

// tables[256*c + x], byte r = matrix[8r + c] * sboxes[256*(c mod 4) + x] in GF(2^8) modulo 0x11D.
void BuildTables(const uint8_t* matrix, const uint8_t* sboxes, uint64_t* tables);

extern const KalynaTables kKalynaEncTables; // standard MDS matrix and S-boxes
extern const KalynaTables kKalynaDecTables; // inverse matrix and inverse S-boxes
