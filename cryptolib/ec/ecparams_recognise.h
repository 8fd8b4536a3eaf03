// Recognition of a built-in curve in a caller's description: only full equality of every
// value (field, a, b, n, h and both coordinates of G) names a row, so a description that
// differs anywhere never borrows a row's stored data. Describe G in full (decompress a
// compressed or x-only generator first) before asking.
#pragma once

#include "ec/ecparams_tables.h"

#include <cstddef>
#include <cstdint>

namespace ecparams_detail {
// Equal as numbers: byte strings little-endian, trailing zero bytes not significant.
inline bool sameNumber(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen)
{
    while (aLen > 0 && a[aLen - 1] == 0)
        --aLen;
    while (bLen > 0 && b[bLen - 1] == 0)
        --bLen;
    if (aLen != bLen)
        return false;
    for (uint32_t i = 0; i < aLen; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}
} // namespace ecparams_detail

// The index of the row equal to `d` in every value (its combTable is not compared), or -1.
inline int RecogniseBuiltInRow(const SECCommonSystemParams* rows, size_t count, const SECCommonSystemParams& d)
{
    using ecparams_detail::sameNumber;
    for (size_t i = 0; i < count; ++i) {
        const SECCommonSystemParams& r = rows[i];
        if (r.bits == d.bits && r.a == d.a && r.cofactor == d.cofactor && sameNumber(r.b, r.bLen, d.b, d.bLen) &&
            sameNumber(r.n, r.nLen, d.n, d.nLen) && sameNumber(r.modulus, r.modulusLen, d.modulus, d.modulusLen) &&
            sameNumber(r.gx, r.gxLen, d.gx, d.gxLen) && sameNumber(r.gy, r.gyLen, d.gy, d.gyLen))
            return static_cast<int>(i);
    }
    return -1;
}

// RFC 5639 r-curve rows: a is a number as well.
inline int RecogniseBuiltInRow(const SECBrCommonSystemParams* rows, size_t count, const SECBrCommonSystemParams& d)
{
    using ecparams_detail::sameNumber;
    for (size_t i = 0; i < count; ++i) {
        const SECBrCommonSystemParams& r = rows[i];
        if (r.bits == d.bits && r.cofactor == d.cofactor && sameNumber(r.a, r.aLen, d.a, d.aLen) &&
            sameNumber(r.b, r.bLen, d.b, d.bLen) && sameNumber(r.n, r.nLen, d.n, d.nLen) &&
            sameNumber(r.modulus, r.modulusLen, d.modulus, d.modulusLen) && sameNumber(r.gx, r.gxLen, d.gx, d.gxLen) &&
            sameNumber(r.gy, r.gyLen, d.gy, d.gyLen))
            return static_cast<int>(i);
    }
    return -1;
}

// SEC 2 Koblitz rows: b is a small integer.
inline int RecogniseBuiltInRow(const SKCCommonSystemParams* rows, size_t count, const SKCCommonSystemParams& d)
{
    using ecparams_detail::sameNumber;
    for (size_t i = 0; i < count; ++i) {
        const SKCCommonSystemParams& r = rows[i];
        if (r.bits == d.bits && r.b == d.b && r.cofactor == d.cofactor && sameNumber(r.n, r.nLen, d.n, d.nLen) &&
            sameNumber(r.modulus, r.modulusLen, d.modulus, d.modulusLen) && sameNumber(r.gx, r.gxLen, d.gx, d.gxLen) &&
            sameNumber(r.gy, r.gyLen, d.gy, d.gyLen))
            return static_cast<int>(i);
    }
    return -1;
}
