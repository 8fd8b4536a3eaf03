#pragma once
// Domain parameters of EdDSA after RFC 8032: edwards25519 (Ed25519, N = 255) and
// edwards448 (Ed448, N = 448). A set owns GF(p), the integers modulo the group order L,
// the curve and the base point B, and shares one fixed-base table per curve (built once per
// process; nothing in a set changes after construction, so sets and tables are read by any
// number of threads).
#include "bigint/tbignum.h"
#include "common/memaligner.h"
#include "edwards/edcurve.h"
#include "edwards/scalarmodl.h"
#include "field/fpfield.h"

#include <cstdint>
#include <memory>

template <unsigned N>
class TRFC8032Params : public TMemAligner16 {
public:
    using Curve = TEdCurve<N>;
    using Fe = TBigNum<N>;
    using Aff = typename Curve::Aff;
    using Prj = typename Curve::Prj;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;

    static constexpr uint32_t kScalarBytes = N == 255 ? 32 : 56; // bytes of a scalar below L

    // Builds the set; false (a member could not be made) leaves it unusable.
    TRFC8032Params();
    bool ok() const { return m_curve != nullptr; }

    uint32_t GetFieldBits() const { return N; }
    int32_t GetA() const { return N == 255 ? -1 : 1; }
    uint32_t GetCofactor() const { return N == 255 ? 8 : 4; }
    const Fe* GetD() const { return &m_d; }
    const Fe* GetModulus() const { return reinterpret_cast<const Fe*>(m_field->GetModulus()); }
    const Fe* GetOrder() const { return &m_order; }
    const IField<N>* GetField() const { return m_field.get(); }
    const IField<N>* GetOrderField() const { return m_orderField.get(); }
    const Curve* GetCurve() const { return m_curve.get(); }
    const Aff& GetBasePoint() const { return m_base; }

    // R = k*B for a scalar below L (kScalarBytes little-endian bytes) in affine form, constant
    // time: the limb field's comb (edfast.h), or the curve's fixed windows should its
    // per-process table be missing.
    void MulBaseAffine(const uint8_t* k, Aff& R) const;
    // s*B == R + h*A (s and h below L as scalar bytes; public data).
    bool VerifyEquation(const uint8_t* s, const uint8_t* h, const Aff& A, const Aff& R) const;
    // The scalar of a little-endian string of any length, modulo L, in constant time.
    void ReduceBytes(const uint8_t* data, uint32_t len, Fe& out) const;
    // The same for public data (the challenge hash): faster, with branches.
    void ReducePublicBytes(const uint8_t* data, uint32_t len, Fe& out) const;
    // out = (a*b + c) mod L for a, b, c below L, in constant time.
    void MulAdd(const Fe& a, const Fe& b, const Fe& c, Fe& out) const;
    // L*P is the neutral element, for a public P on the curve (variable time).
    bool HasOrderL(const Aff& P) const;

private:
    std::unique_ptr<IField<N>> m_field;
    std::unique_ptr<IField<N>> m_orderField;
    std::unique_ptr<Curve> m_curve;
    Fe m_d;
    Fe m_order;
    Aff m_base;
    TScalarModL<N == 255 ? 4 : 7> m_modL;
};

// The parameter set under its long class name.
template <unsigned N, class Num = TBigNum<N>>
using TRFC8032FpSystemParams = TRFC8032Params<N>;

extern template class TRFC8032Params<255>;
extern template class TRFC8032Params<448>;
