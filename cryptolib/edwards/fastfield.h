#pragma once
// What the limb-based fields of the RFC 7748 / 8032 primes share: the operations left to the
// general field over the same prime, and the in-place and shift forms that reuse the fast
// sum, difference and negation. D is final, so those calls stay direct.
#include "field/fpfield.h"

#include <memory>

template <unsigned N, class D>
class TFastFieldBase : public IField<N> {
public:
    const uint32_t* GetModulus() const override { return m_general->GetModulus(); }
    int32_t GetBitLength() const override { return int32_t(N); }
    void Reduce(const uint32_t* x, uint32_t* out) const override { m_general->Reduce(x, out); }
    void ShiftLeft1(const uint32_t* a, uint32_t* out) const override { self().Add(a, a, out); }
    void ShiftLeft(const uint32_t* a, uint32_t n, uint32_t* out) const override { m_general->ShiftLeft(a, n, out); }
    void ShiftRight1(const uint32_t* a, uint32_t* out) const override { m_general->ShiftRight1(a, out); }
    void ShiftRight(const uint32_t* a, uint32_t n, uint32_t* out) const override { m_general->ShiftRight(a, n, out); }
    void AddWordInPlace(uint32_t w, uint32_t* x) const override { self().AddWord(x, w, x); }
    void AddInPlace(const uint32_t* a, uint32_t* x) const override { self().Add(x, a, x); }
    void SubWordInPlace(uint32_t w, uint32_t* x) const override { self().SubWord(x, w, x); }
    void SubInPlace(const uint32_t* a, uint32_t* x) const override { self().Sub(x, a, x); }
    void RandomWeak(uint32_t* out) const override { m_general->RandomWeak(out); }
    [[nodiscard]] int Random(IRNG* rng, uint32_t* out) const override { return m_general->Random(rng, out); }
    void NegInPlace(uint32_t* x) const override { self().Neg(x, x); }
    bool Trace(const uint32_t*) const override { return false; }
    void HalfTrace(const uint32_t*, uint32_t*) const override {}

protected:
    explicit TFastFieldBase(std::unique_ptr<IField<N>> general) : m_general(std::move(general)) {}
    const D& self() const { return static_cast<const D&>(*this); }
    std::unique_ptr<IField<N>> m_general;
};
