#pragma once
// GF(2^255 - 19) on four 64-bit limbs, behind IField<255> with the element layout of
// TBigNum<255> (nine 32-bit words, reduced below p, top word zero). The operations of the
// curve and ladder inner loops (products, sums, differences, powers) run here without
// branches on the values; the rest is handed to the general field over the same prime.
// Built for the Ed25519 and X25519 parameter sets, where field products dominate.
#include "edwards/fastfield.h"

#include <memory>

class CFastField25519 final : public TFastFieldBase<255, CFastField25519> {
public:
    // null when the general field cannot be made.
    static std::unique_ptr<IField<255>> create();

    void MulWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Mul(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    void Sqr(const uint32_t* a, uint32_t* out) const override;
    void AddWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Add(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    void SubWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Sub(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    // By Fermat's exponent p - 2: the same steps for every element (0 gives 0).
    void Inverse(const uint32_t* a, uint32_t* out) const override;
    // Atkin's square root for p = 5 mod 8.
    bool Sqrt(const uint32_t* a, uint32_t* out) const override;
    void Neg(const uint32_t* a, uint32_t* out) const override;
    void PowWord(const uint32_t* a, uint32_t e, uint32_t* out) const override;
    void Pow(const uint32_t* a, const TBigNum<255>* e, uint32_t* out) const override;
    int32_t LegendreSymbol(const uint32_t* a) const override;

    // The x-only Montgomery ladder of Curve25519 (a24 = (A - 2) / 4) on the limbs directly:
    // (x2 : z2) = k*(x1 : 1) over every bit of the kLen-byte scalar k, masked swaps.
    void Ladder(const uint32_t* x1, const uint8_t* k, uint32_t kLen, uint32_t a24, uint32_t* x2, uint32_t* z2) const;
    // u = x2 / z2 of the same ladder, inverted on the limbs (0 when z2 = 0).
    void LadderU(const uint32_t* x1, const uint8_t* k, uint32_t kLen, uint32_t a24, uint32_t* u) const;

private:
    explicit CFastField25519(std::unique_ptr<IField<255>> general) : TFastFieldBase(std::move(general)) {}
};
