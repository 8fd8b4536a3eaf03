#pragma once
// GF(2^448 - 2^224 - 1) with products on seven 64-bit limbs, behind IField<448> with the
// element layout of TBigNum<448> (fifteen 32-bit words, reduced below p, top word zero).
// Products, sums, differences and powers run here without branches on the values; the rest
// is handed to the general field over the same prime. Built for Ed448 and X448.
#include "edwards/fastfield.h"

#include <memory>

class CFastField448 final : public TFastFieldBase<448, CFastField448> {
public:
    // null when the general field cannot be made.
    static std::unique_ptr<IField<448>> create();

    void MulWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Mul(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    void Sqr(const uint32_t* a, uint32_t* out) const override { Mul(a, a, out); }
    void AddWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Add(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    void SubWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Sub(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    // By Fermat's exponent p - 2: the same steps for every element (0 gives 0).
    void Inverse(const uint32_t* a, uint32_t* out) const override;
    // p = 3 mod 4: a^((p+1)/4), checked.
    bool Sqrt(const uint32_t* a, uint32_t* out) const override;
    void Neg(const uint32_t* a, uint32_t* out) const override;
    void PowWord(const uint32_t* a, uint32_t e, uint32_t* out) const override;
    void Pow(const uint32_t* a, const TBigNum<448>* e, uint32_t* out) const override;
    int32_t LegendreSymbol(const uint32_t* a) const override;

    // The x-only Montgomery ladder of Curve448 on the limbs directly (see CFastField25519).
    void Ladder(const uint32_t* x1, const uint8_t* k, uint32_t kLen, uint32_t a24, uint32_t* x2, uint32_t* z2) const;
    // u = x2 / z2 of the same ladder, inverted on the limbs (0 when z2 = 0).
    void LadderU(const uint32_t* x1, const uint8_t* k, uint32_t kLen, uint32_t a24, uint32_t* u) const;

private:
    explicit CFastField448(std::unique_ptr<IField<448>> general) : TFastFieldBase(std::move(general)) {}
};
