#pragma once
// GF(2^130 - 5) of Poly1305 as an IField object over the Poly1305 arithmetic
// (poly1305_field.h). Elements are TBigNum<130> objects: six little-endian words, reduced
// below p, the sixth word zero. The object holds nothing but its vtable and is immutable.
#include "common/memaligner.h"
#include "field/ifield.h"

#include <cstdint>
#include <memory>

class CPoly1305PrimeField final : public IField<130>, public TMemAligner16 {
public:
    using Num = TBigNum<130>;

    const uint32_t* GetModulus() const override;
    int32_t GetBitLength() const override { return 130; }
    // x: a double-width TBigNum<130> (any value of its words).
    void Reduce(const uint32_t* x, uint32_t* out) const override;
    void MulWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Mul(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    void Sqr(const uint32_t* a, uint32_t* out) const override;
    void ShiftLeft1(const uint32_t* a, uint32_t* out) const override;
    // a * 2^k mod p, exact for every k.
    void ShiftLeft(const uint32_t* a, uint32_t k, uint32_t* out) const override;
    // Plain shifts of the six words; k >= 192 gives 0.
    void ShiftRight1(const uint32_t* a, uint32_t* out) const override;
    void ShiftRight(const uint32_t* a, uint32_t k, uint32_t* out) const override;
    void AddWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Add(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    void AddWordInPlace(uint32_t w, uint32_t* x) const override { AddWord(x, w, x); }
    void AddInPlace(const uint32_t* a, uint32_t* x) const override { Add(x, a, x); }
    void SubWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Sub(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    void SubWordInPlace(uint32_t w, uint32_t* x) const override { SubWord(x, w, x); }
    void SubInPlace(const uint32_t* a, uint32_t* x) const override { Sub(x, a, x); }
    // The inverse of 0 is 0.
    void Inverse(const uint32_t* a, uint32_t* out) const override;
    // False, out untouched, for a non-residue.
    bool Sqrt(const uint32_t* a, uint32_t* out) const override;
    void RandomWeak(uint32_t* out) const override;
    // 17 bytes from the generator, cut to 130 bits, less p once when at or above p.
    [[nodiscard]] int Random(IRNG* rng, uint32_t* out) const override;
    // Neg(0) = 0.
    void Neg(const uint32_t* a, uint32_t* out) const override;
    void NegInPlace(uint32_t* x) const override { Neg(x, x); }
    void PowWord(const uint32_t* a, uint32_t e, uint32_t* out) const override;
    void Pow(const uint32_t* a, const Num* e, uint32_t* out) const override;
    bool Trace(const uint32_t*) const override { return false; }
    void HalfTrace(const uint32_t*, uint32_t*) const override {}
    // -1, 0 or 1; 2 when a > p.
    int32_t LegendreSymbol(const uint32_t* a) const override;
};

// The Poly1305 field object; null when there is no memory. The caller owns it.
std::unique_ptr<IField<130>> createPoly1305Field();
