#pragma once
// Arithmetic in GF(p), p = 2^130 - 5, the field of Poly1305. Elements are six little-endian
// 32-bit words (130 bits used, the sixth word zero); double-width values hold up to nine words.
// Every result is fully reduced into [0, p).
#include <cstdint>

class Poly1305Field {
public:
    static constexpr unsigned Words = 6;
    static constexpr unsigned DoubleWords = 12;
    using Element = uint32_t[Words];

    static const uint32_t* GetModulus();
    static unsigned GetBitLength() { return 130; }

    // x: up to DoubleWords words (bits above 288 must be zero).
    static void Reduce(const uint32_t* x, uint32_t* out);
    static void Mul(const uint32_t* a, const uint32_t* b, uint32_t* out);
    static void Sqr(const uint32_t* a, uint32_t* out) { Mul(a, a, out); }
    static void MulWord(const uint32_t* a, uint32_t w, uint32_t* out);
    static void ShiftLeft1(const uint32_t* a, uint32_t* out);
    static void ShiftRight1(const uint32_t* a, uint32_t* out) { ShiftRight(a, 1, out); }
    static void ShiftRight(const uint32_t* a, unsigned k, uint32_t* out);
    static void Add(const uint32_t* a, const uint32_t* b, uint32_t* out);
    static void AddInPlace(const uint32_t* a, uint32_t* x) { Add(x, a, x); }
    static void AddWord(const uint32_t* a, uint32_t w, uint32_t* out);
    static void Sub(const uint32_t* a, const uint32_t* b, uint32_t* out);
    static void SubInPlace(const uint32_t* a, uint32_t* x) { Sub(x, a, x); }
    static void SubWord(const uint32_t* a, uint32_t w, uint32_t* out);
    static void Neg(const uint32_t* a, uint32_t* out);
    static void Inverse(const uint32_t* a, uint32_t* out); // inverse of 0 is 0
    static void Pow(const uint32_t* a, const uint32_t* e, uint32_t* out); // e: Words words
    static void PowWord(const uint32_t* a, uint32_t e, uint32_t* out);
    static bool Sqrt(const uint32_t* a, uint32_t* out); // false for a non-residue, out unchanged
    static int LegendreSymbol(const uint32_t* a);        // -1, 0, 1; 2 when a > p
};
