#pragma once
// Lookup tables of the DSTU 7624 (Kalyna) round, shared with DSTU 7564 (Kupyna) and DSTU 8845:
// table r maps a byte x to column r of the MDS matrix scaled by S_(r mod 4)(x) in GF(2^8)
// modulo x^8 + x^4 + x^3 + x^2 + 1. Entries are 64-bit words, byte j = row j.
#include <cstdint>

using Dstu7624Tables = uint64_t[8][256];

namespace dstu7624 {

extern const uint8_t kSBoxes[1024];    // pi0..pi3 of DSTU 7624:2014
extern const uint8_t kInvSBoxes[1024]; // their inverses
extern const uint8_t kMds[64];         // row-major, row r = (01 01 05 01 08 06 07 04) rotated right by r
extern const uint8_t kInvMds[64];

// The GF(2^8) product table: byte 256a + b is a * b.
const uint8_t* gfMulTable();
// BuildTables(kMds, kSBoxes) and BuildTables(kInvMds, kInvSBoxes), built once on first use.
const Dstu7624Tables& encTables();
const Dstu7624Tables& decTables();

} // namespace dstu7624

// Builds the eight tables from a matrix (64 bytes) and four S-boxes (1024 bytes).
void BuildTables(const uint8_t* mds, const uint8_t* sboxes, Dstu7624Tables& tables);
