// Built-in elliptic-curve domain parameters: one row per named curve. Every number is a
// little-endian byte string of its own length (top zero bytes dropped). Rows are constant
// data; `combTable` is the stored fixed-base comb table of G, or null when the group
// computes it on first use.
#pragma once

#include <cstdint>

// Curves whose a is a small integer (binary curves: 0 or 1; prime curves: -3).
struct SECCommonSystemParams {
    uint32_t bits; // degree m, or bit length of p
    int32_t a;
    const uint8_t* b;
    uint32_t bLen;
    uint32_t cofactor;
    const uint8_t* gx;
    uint32_t gxLen;
    const uint8_t* gy;
    uint32_t gyLen;
    const uint8_t* n;
    uint32_t nLen;
    const uint8_t* modulus; // p, or the field polynomial with bit i for x^i
    uint32_t modulusLen;
    const uint8_t* combTable;
};

// RFC 5639 random curves: a is a full field element.
struct SECBrCommonSystemParams {
    uint32_t bits;
    const uint8_t* a;
    uint32_t aLen;
    const uint8_t* b;
    uint32_t bLen;
    uint32_t cofactor;
    const uint8_t* gx;
    uint32_t gxLen;
    const uint8_t* gy;
    uint32_t gyLen;
    const uint8_t* n;
    uint32_t nLen;
    const uint8_t* modulus;
    uint32_t modulusLen;
    const uint8_t* combTable;
};

// SEC 2 Koblitz curves y^2 = x^3 + b over GF(p): b is a small integer.
struct SKCCommonSystemParams {
    uint32_t bits;
    int32_t b;
    uint32_t cofactor;
    const uint8_t* gx;
    uint32_t gxLen;
    const uint8_t* gy;
    uint32_t gyLen;
    const uint8_t* n;
    uint32_t nLen;
    const uint8_t* modulus;
    uint32_t modulusLen;
    const uint8_t* combTable;
};

// DSTU 4145 polynomial-basis curves, m = 163, 167, 173, 179, 191, 233, 257, 307, 367, 431.
extern const SECCommonSystemParams kDstu4145Rows[10];
// FIPS 186-3: P-192, P-224, P-256, P-384, P-521; B-163, B-233, B-283, B-409, B-571.
extern const SECCommonSystemParams kFips1863PrimeRows[5];
extern const SECCommonSystemParams kFips1863BinaryRows[5];
// RFC 5639 brainpoolP{160,192,224,256,320,384,512}r1 and t1.
extern const SECBrCommonSystemParams kRfc5639RandomRows[7];
extern const SECCommonSystemParams kRfc5639TwistedRows[7];
// SEC 2 secp192k1, secp224k1 (225-bit order, stored in a 225-bit field), secp256k1.
extern const SKCCommonSystemParams kSec2KoblitzRows[3];
