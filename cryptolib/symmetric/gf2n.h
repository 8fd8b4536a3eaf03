#pragma once
// Binary fields GF(2^m), m = 128, 256, 512, with the DSTU 7624 polynomials of GMAC, GCM and
// XTS: x^128 + x^7 + x^2 + x + 1, x^256 + x^10 + x^5 + x^2 + 1, x^512 + x^8 + x^5 + x^2 + 1.
// Elements are m/32 + 1 little-endian 32-bit words (bit i = coefficient of x^i, top word
// zero); a block of m/8 bytes maps to the first m/32 words byte by byte.
// (The reflected-order GHASH of AES GCM is tagGCM_STATE_t in gcm.h.)
#include <cstdint>

template <unsigned M>
class TGaloisField {
    static_assert(M == 128 || M == 256 || M == 512);

public:
    static constexpr unsigned Words = M / 32 + 1;
    static constexpr unsigned DoubleWords = 2 * M / 32 + 1;
    // Low word of the polynomial (x^m + r(x)) and the shifts of r's non-constant terms.
    static constexpr uint32_t PolyLow = M == 128 ? 0x87 : M == 256 ? 0x425 : 0x125;
    static constexpr unsigned S1 = M == 128 ? 1 : 2;
    static constexpr unsigned S2 = M == 128 ? 2 : 5;
    static constexpr unsigned S3 = M == 128 ? 7 : M == 256 ? 10 : 8;

    static unsigned GetBitLength() { return M + 1; }
    // dbl: 2m/32 words (a spare word may follow); out: Words words, top word zero.
    static void Reduce(const uint32_t* dbl, uint32_t* out);
    static void Mul(const uint32_t* a, const uint32_t* b, uint32_t* out);
    static void MulWord(const uint32_t* a, uint32_t w, uint32_t* out);
    static void Sqr(const uint32_t* a, uint32_t* out);
    static void ShiftLeft1(const uint32_t* a, uint32_t* out); // x * a
    static void Add(const uint32_t* a, const uint32_t* b, uint32_t* out);
    static void Inverse(const uint32_t* a, uint32_t* out); // the inverse of 0 is 0
    static void PowWord(const uint32_t* a, uint32_t e, uint32_t* out);
    static void Pow(const uint32_t* a, const uint32_t* e, uint32_t* out); // e: Words words
    static bool Sqrt(const uint32_t* a, uint32_t* out);
    static bool Trace(const uint32_t* a);

    // Block bytes <-> element words.
    static void FromBytes(const uint8_t* block, uint32_t* out);
    static void ToBytes(const uint32_t* a, uint8_t* block);
};

extern template class TGaloisField<128>;
extern template class TGaloisField<256>;
extern template class TGaloisField<512>;
