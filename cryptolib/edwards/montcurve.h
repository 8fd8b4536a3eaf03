#pragma once
// The Montgomery curves of RFC 7748, v^2 = u^3 + A*u^2 + u over GF(p): Curve25519 (N = 255,
// A = 486662) and Curve448 (N = 448, A = 156326). Affine addition, subtraction and doubling
// with both coordinates, the x-only doubling, u-compression and its inverse, random points,
// membership and the ladder.
//
// Affine operations take public points (they branch on them); the ladder reads every bit of
// the scalar with masked swaps, the same steps for every scalar. The neutral element is held
// as (0, 1), which is not a point of the curve; (0, 0) is the point of order two.
#include "bigint/tbignum.h"
#include "common/memaligner.h"
#include "field/ifield.h"

#include <cstdint>

class IRNG;

// (u, v) and a form byte (4 once decompressed).
template <unsigned N, class Num = TBigNum<N>>
struct TAffineMCFpPoint {
    Num u {}, v {};
    uint8_t form = 0;
    void SetZero();
    bool IsZero() const;
};

// An x-only projective point (X : Z), u = X/Z; (1 : 0) is the point at infinity.
template <unsigned N, class Num = TBigNum<N>>
struct TPrjShortMCFpPoint {
    Num X {}, Z {};
};

template <unsigned N, class Num = TBigNum<N>>
class TFpMontgomeryCurveEquation {
public:
    using Fe = Num;
    using Aff = TAffineMCFpPoint<N, Num>;
    using Prj = TPrjShortMCFpPoint<N, Num>;

    // f: GF(p), orderField: the integers modulo n (both outlive the curve).
    TFpMontgomeryCurveEquation(const IField<N>* f, const IField<N>* orderField);

    const IField<N>* GetField() const { return m_f; }
    const IField<N>* GetOrderField() const { return m_order; }
    uint32_t GetA() const { return kA; }

    // u = X/Z; X = 0 gives the neutral element.
    void ToAffine(const Prj& P, Aff& R) const;
    void AddAffine(const Aff& P, const Aff& Q, Aff& R) const;
    void SubAffine(const Aff& P, const Aff& Q, Aff& R) const;
    void DoubleAffine(const Aff& P, Aff& R) const;
    void NegAffine(Aff& P) const;
    // x-only: R = 2P; X = 0 or Z = 0 gives (0 : 0).
    void DoubleProjective(const Prj& P, Prj& R) const;
    // out = u (element words); always 0.
    int Compress(const Aff& P, Fe& out) const;
    // v from u (either root); SC_NO_ROOT when u is on the twist.
    int Decompress(const Fe& u, Aff& P) const;
    // A point of the whole curve (cofactor included); the generator's status on failure.
    int RandomPoint(IRNG* rng, Aff& P) const;
    // 0 on the curve (or neutral), SC_NO_ROOT otherwise.
    int IsOnCurveAffine(const Aff& P) const;
    // R's u = k*P's u by the ladder over every bit of k (u-only result: v is not written);
    // the neutral element when the result is the point at infinity or k*P = (0, 0).
    void Mul(const Aff& P, const Fe& k, Aff& R) const;
    void MulWord(const Aff& P, uint32_t k, Aff& R) const;

private:
    static constexpr uint32_t kA = N == 255 ? 486662 : 156326;
    static constexpr uint32_t kA24 = (kA + 2) / 4; // paired with BB in the doubling
    void rhs(const Fe& u, Fe& w) const;
    bool equal(const Fe& a, const Fe& b) const { return Fe::Compare(&a, &b) == 0; }

    const IField<N>* m_f;
    const IField<N>* m_order;
};

extern template struct TAffineMCFpPoint<255>;
extern template struct TAffineMCFpPoint<448>;
extern template class TFpMontgomeryCurveEquation<255>;
extern template class TFpMontgomeryCurveEquation<448>;
