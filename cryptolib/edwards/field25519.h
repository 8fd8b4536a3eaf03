#pragma once
// GF(2^255 - 19) on four 64-bit limbs, behind IField<255> with the element layout of
// TBigNum<255> (nine 32-bit words, reduced below p, top word zero). The operations of the
// curve and ladder inner loops (products, sums, differences, powers) run here without
// branches on the values; the rest is handed to the general field over the same prime.
// Built for the Ed25519 and X25519 parameter sets, where field products dominate.
#include "field/fpfield.h"

#include <memory>

class CFastField25519 final : public IField<255> {
public:
    // null when the general field cannot be made.
    static std::unique_ptr<IField<255>> create();

    const uint32_t* GetModulus() const override { return m_general->GetModulus(); }
    int32_t GetBitLength() const override { return 255; }
    void Reduce(const uint32_t* x, uint32_t* out) const override { m_general->Reduce(x, out); }
    void MulWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Mul(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    void Sqr(const uint32_t* a, uint32_t* out) const override;
    void ShiftLeft1(const uint32_t* a, uint32_t* out) const override { Add(a, a, out); }
    void ShiftLeft(const uint32_t* a, uint32_t n, uint32_t* out) const override { m_general->ShiftLeft(a, n, out); }
    void ShiftRight1(const uint32_t* a, uint32_t* out) const override { m_general->ShiftRight1(a, out); }
    void ShiftRight(const uint32_t* a, uint32_t n, uint32_t* out) const override { m_general->ShiftRight(a, n, out); }
    void AddWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Add(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    void AddWordInPlace(uint32_t w, uint32_t* x) const override { AddWord(x, w, x); }
    void AddInPlace(const uint32_t* a, uint32_t* x) const override { Add(x, a, x); }
    void SubWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Sub(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    void SubWordInPlace(uint32_t w, uint32_t* x) const override { SubWord(x, w, x); }
    void SubInPlace(const uint32_t* a, uint32_t* x) const override { Sub(x, a, x); }
    // By Fermat's exponent p - 2: the same steps for every element (0 gives 0).
    void Inverse(const uint32_t* a, uint32_t* out) const override;
    // Atkin's square root for p = 5 mod 8.
    bool Sqrt(const uint32_t* a, uint32_t* out) const override;
    void RandomWeak(uint32_t* out) const override { m_general->RandomWeak(out); }
    [[nodiscard]] int Random(IRNG* rng, uint32_t* out) const override { return m_general->Random(rng, out); }
    void Neg(const uint32_t* a, uint32_t* out) const override;
    void NegInPlace(uint32_t* x) const override { Neg(x, x); }
    void PowWord(const uint32_t* a, uint32_t e, uint32_t* out) const override;
    void Pow(const uint32_t* a, const TBigNum<255>* e, uint32_t* out) const override;
    bool Trace(const uint32_t*) const override { return false; }
    void HalfTrace(const uint32_t*, uint32_t*) const override {}
    int32_t LegendreSymbol(const uint32_t* a) const override;

    // The x-only Montgomery ladder of Curve25519 (a24 = (A - 2) / 4) on the limbs directly:
    // (x2 : z2) = k*(x1 : 1) over every bit of the kLen-byte scalar k, masked swaps.
    void Ladder(const uint32_t* x1, const uint8_t* k, uint32_t kLen, uint32_t a24, uint32_t* x2, uint32_t* z2) const;

private:
    explicit CFastField25519(std::unique_ptr<IField<255>> general) : m_general(std::move(general)) {}
    std::unique_ptr<IField<255>> m_general;
};
