#pragma once
// GF(2^448 - 2^224 - 1) with products on seven 64-bit limbs, behind IField<448> with the
// element layout of TBigNum<448> (fifteen 32-bit words, reduced below p, top word zero).
// Products, sums, differences and powers run here without branches on the values; the rest
// is handed to the general field over the same prime. Built for Ed448 and X448.
#include "field/fpfield.h"

#include <memory>

class CFastField448 final : public IField<448> {
public:
    // null when the general field cannot be made.
    static std::unique_ptr<IField<448>> create();

    const uint32_t* GetModulus() const override { return m_general->GetModulus(); }
    int32_t GetBitLength() const override { return 448; }
    void Reduce(const uint32_t* x, uint32_t* out) const override { m_general->Reduce(x, out); }
    void MulWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Mul(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    void Sqr(const uint32_t* a, uint32_t* out) const override { Mul(a, a, out); }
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
    // p = 3 mod 4: a^((p+1)/4), checked.
    bool Sqrt(const uint32_t* a, uint32_t* out) const override;
    void RandomWeak(uint32_t* out) const override { m_general->RandomWeak(out); }
    [[nodiscard]] int Random(IRNG* rng, uint32_t* out) const override { return m_general->Random(rng, out); }
    void Neg(const uint32_t* a, uint32_t* out) const override;
    void NegInPlace(uint32_t* x) const override { Neg(x, x); }
    void PowWord(const uint32_t* a, uint32_t e, uint32_t* out) const override;
    void Pow(const uint32_t* a, const TBigNum<448>* e, uint32_t* out) const override;
    bool Trace(const uint32_t*) const override { return false; }
    void HalfTrace(const uint32_t*, uint32_t*) const override {}
    int32_t LegendreSymbol(const uint32_t* a) const override;

private:
    explicit CFastField448(std::unique_ptr<IField<448>> general) : m_general(std::move(general)) {}
    std::unique_ptr<IField<448>> m_general;
};
