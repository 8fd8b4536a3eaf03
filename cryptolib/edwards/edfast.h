#pragma once
// Scalar multiplication on edwards25519 (N = 255) and edwards448 (N = 448) over the limb
// fields: the fixed-base comb for secret scalars and the double-scalar product of
// verification. Points cross this seam as affine coordinates in the little-endian 32-bit
// words of TBigNum<N> (reduced below p). Tables are built once per process, on first use.
#include <cstdint>

namespace edfast {

// (x, y) = k*B, k the little-endian scalar bytes (32 or 56) of a value below L; the same work
// for every scalar. False when the tables could not be allocated.
template <unsigned N>
bool mulBase(const uint8_t* k, uint32_t* x, uint32_t* y);

// s*B - h*A == R as points, for public s and h below L (scalar bytes) and points A and R on
// the curve: the cofactorless check of RFC 8032 signatures.
template <unsigned N>
bool verifyEquation(const uint8_t* s, const uint8_t* h, const uint32_t* ax, const uint32_t* ay, const uint32_t* rx,
                    const uint32_t* ry);

// 1 when n*P is the neutral element, 0 when not, -1 when the tables could not be allocated;
// n public (scalar bytes as above), P = (x, y) on the curve; variable time.
template <unsigned N>
int isNeutralMultiple(const uint8_t* n, const uint32_t* x, const uint32_t* y);

} // namespace edfast
