#pragma once
// Domain parameters of EdDSA after RFC 8032: edwards25519 (Ed25519, N = 255) and
// edwards448 (Ed448, N = 448). A set owns GF(p), the integers modulo the group order L,
// the curve and the base point B, and shares one fixed-base table per curve (built once per
// process; nothing in a set changes after construction, so sets and tables are read by any
// number of threads).
#include "bigint/tbignum.h"
#include "common/memaligner.h"
#include "edwards/edcurve.h"
#include "edwards/edgroup.h"
#include "edwards/scalarmodl.h"
#include "field/fpfield.h"

#include <cstdint>
#include <memory>

class IRNG;

// One row of the built-in table: the RFC 8032 (sections 5.1, 5.2) constants of a curve,
// numbers as big-endian hex.
struct SEdCRFC8032CommonSystemParams {
    uint32_t bits;      // N
    int32_t a;          // -1 or 1
    const char* d;
    uint32_t c;         // p = 2^N - c; 0 for edwards448, whose p is not of that form
    uint32_t cofactor;
    const char* bx;     // the base point B
    const char* by;
    const char* L;      // the group order
    const char* p;
    // A stored comb table of the row (none: the comb groups compute theirs).
    const uint8_t* combTable = nullptr;
};

// clang-format off
inline constexpr SEdCRFC8032CommonSystemParams kRFC8032Rows[2] = {
    { 255, -1, "52036CEE2B6FFE738CC740797779E89800700A4D4141D8AB75EB4DCA135978A3", 19, 8,
      "216936D3CD6E53FEC0A4E231FDD6DC5C692CC7609525A7B2C9562D608F25D51A",
      "6666666666666666666666666666666666666666666666666666666666666658",
      "1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED",
      "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED" },
    { 448, 1, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6756", 0, 4,
      "4F1970C66BED0DED221D15A622BF36DA9E146570470F1767EA6DE324A3D3A46412AE1AF72AB66511433B80E18B00938E2626A82BC70CC05E",
      "693F46716EB6BC248876203756C9C7624BEA73736CA3984087789C1E05A0C2D73AD3FF1CE67C39C4FDBD132C4ED7C8AD9808795BF230FA14",
      "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7CCA23E9C44EDB49AED63690216CC2728DC58F552378C292AB5844F3",
      "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF" },
};
// clang-format on

// Points of the RFC 8032 point groups (x in X, y in Y).
template <unsigned N, class Num = TBigNum<N>>
using TRFC8032GroupPoint = TEdCGroupPoint<N, Num, false>;
template <unsigned N>
using TRFC8032Group = IAdditiveGroup<N, TRFC8032GroupPoint<N>>;
template <unsigned N, class Num = TBigNum<N>>
using IFpRFC8032EdCSystemParams =
    IFpEdCSystemParams<N, IFpRFC8032EdwardsCurveEquation<N, Num>, TRFC8032GroupPoint<N, Num>, const Num*, Num>;

template <unsigned N>
class TRFC8032Params final : public IFpRFC8032EdCSystemParams<N>, public TMemAligner16 {
public:
    using Curve = TEdCurve<N>;
    using Fe = TBigNum<N>;
    using Aff = typename Curve::Aff;
    using Prj = typename Curve::Prj;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;

    static constexpr uint32_t kScalarBytes = N == 255 ? 32 : 56; // bytes of a scalar below L

    // Builds the set from its row. The point group: precompute 1 a comb over B (built here),
    // parallelType 1 or 4 its multi-thread form; other values, or a member that could not
    // be made, leave the set unusable (ok() false). Signing and verification do not use the
    // group: they run on the limb field (edfast.h), whatever the group's kind.
    explicit TRFC8032Params(uint8_t precompute = 0, uint32_t parallelType = 0);
    bool ok() const { return m_curve != nullptr && m_group != nullptr; }
    static const SEdCRFC8032CommonSystemParams& Row() { return kRFC8032Rows[N == 255 ? 0 : 1]; }
    uint32_t GetParallelType() const { return m_parallelType; }

    // ---- IFpRFC8032EdCSystemParams
    uint32_t GetFieldBits() const override { return N; }
    bool GetPrecompute() const override { return m_precompute != 0; }
    const IField<N>* GetField() const override { return m_field.get(); }
    const IField<N>* GetOrderField() const override { return m_orderField.get(); }
    // The set's own base point: B unless replaced (GenerateBasePoint, or a point loaded into
    // it). The group, and so every key and signature, keeps B.
    IAEdCPoint* GetBasePoint() override { return &m_base; }
    // A random point of order L from the group into the set's own base point; on failure the
    // point is left as it was.
    int GenerateBasePoint(IRNG* rng) override;
    // The curve as the group sees it (group points, pointer arguments).
    const IFpRFC8032EdwardsCurveEquation<N>* GetCurve() const override { return m_groupCurve.get(); }
    int32_t GetA() const override { return N == 255 ? -1 : 1; }
    const Fe* GetD() const override { return &m_d; }
    uint32_t GetModulusOffset() const override { return Row().c; }
    uint32_t GetCofactor() const override { return N == 255 ? 8 : 4; }
    const Fe* GetModulus() const override { return reinterpret_cast<const Fe*>(m_field->GetModulus()); }
    const Fe* GetOrder() const override { return &m_order; }
    // The group of order L generated by B; it keeps its own copy of B.
    const TRFC8032Group<N>* GetGroup() const override { return m_group.get(); }

    // The curve's own arithmetic, which the algorithms use.
    const Curve* GetArithmetic() const { return m_curve.get(); }
    // The set's own base point in the arithmetic's form.
    Aff BasePoint() const
    {
        Aff a;
        a.x = m_base.X;
        a.y = m_base.Y;
        return a;
    }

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
    std::shared_ptr<TEdCGroupCurve<N, Fe, false>> m_groupCurve;
    std::unique_ptr<TRFC8032Group<N>> m_group;
    uint8_t m_precompute;
    uint32_t m_parallelType;
    Fe m_d;
    Fe m_order;
    Aff m_B;                        // the curve's base point, for the arithmetic
    TRFC8032GroupPoint<N> m_base;   // the set's own
    TScalarModL<N == 255 ? 4 : 7> m_modL;
};

// The parameter set under its long class name.
template <unsigned N, class Num = TBigNum<N>>
using TRFC8032FpSystemParams = TRFC8032Params<N>;

extern template class TRFC8032Params<255>;
extern template class TRFC8032Params<448>;
