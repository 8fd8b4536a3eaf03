#pragma once
// Elliptic curves y^2 + xy = x^3 + a x^2 + b over GF(2^m), polynomial basis.
//
// One class template over the size m, the compression rule and the threading of Mul:
//   TF2mEllipticCurveEquationW      generic rules (FIPS 186-3 binary curves), serial Mul
//   TF2mEllipticCurveEquationWMx    generic rules, the two ladder operations of a step in two
//                                   OpenMP threads
//   TUAF2mEllipticCurveEquationW    DSTU 4145-2002 rules for Compress (one-number form),
//   TUAF2mEllipticCurveEquationWMx  Decompress, RandomPoint and XModOrder; serial / two threads
// Sizes: 163, 167, 173, 179, 191, 233, 257, 283, 307, 367, 409, 431, 571 (DSTU rules on the
// ten DSTU 4145 sizes). Bodies in ec2m_curve_impl.h, instantiated in ec2m_<m>.cpp.
//
// Coordinates: affine (x, y) with infinity (0, 0); projective Lopez-Dahab x = X/Z,
// y = Y/Z^2 with infinity Z = 0, written (1 : 1 : 0). The affine additions take any point
// with x = 0 for infinity (the only curve point with x = 0 has order two).
//
// Mul is an x-only Montgomery ladder that runs a fixed number of steps (the bit length of n,
// or of k when k is longer) from (infinity, P) and exchanges the pair by a masked swap, so
// its sequence of field operations does not depend on the bits of k. Only k in {0, n} is
// answered apart (equality tested over every word): 0 gives (0, 0), n the affine
// double-and-add; k = 1 runs the ladder and takes P by a masked select. The inversion at the
// end (LadderToAffine) is a fixed chain of squarings and products, not the field's binary
// Euclid, and its infinity cases (k = n - 1 among them) are masked selects too.
//
// DoubleProjective, AddMixed and AddProjective, which the groups' comb runs on secret
// scalars, take no branch on an operand at infinity (masked selects instead) nor on Z = 1;
// only equal finite operands branch to the doubling, a case the comb never meets.
#include "common/memaligner.h"
#include "ec/ecurve.h"
#include "field/gf2m_poly.h"
#include "field/ifield.h"

#include <cstdint>
#include <type_traits>

enum class F2mCurveRule : uint8_t { Generic = 0, Dstu4145 = 1 };

// Solves z^2 + z = w in GF(2^m), m odd: Tr(w) = 1 has no root; otherwise z = HalfTrace(w),
// checked. The other root is z + 1.
template <unsigned M>
class TF2mQuadraticSolver {
public:
    using Poly = TBigPoly<M>;
    static_assert(M % 2 == 1, "the half-trace solves the equation only for odd m");
    explicit TF2mQuadraticSolver(const IField<M>* field) : m_field(field) {}
    // True with a root in z; false (z untouched) when there is none.
    bool Solve(const Poly* w, Poly* z) const;

private:
    const IField<M>* m_field;
};

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
class TF2mCurve final : public IEllipticCurveEquation<M, E>, public TMemAligner<16> {
    static_assert(std::is_same_v<E, TBigPoly<M>>);

public:
    using Poly = TBigPoly<M>;
    using Base = IEllipticCurveEquation<M, E>;
    using typename Base::Affine;
    using typename Base::Projective;
    using typename Base::Scalar;
    static constexpr unsigned kWords = Poly::kWords;      // copied and added
    static constexpr unsigned kValueWords = kWords - 1;   // tested and compared
    static constexpr F2mCurveRule kRule = Rule;
    static constexpr bool kThreads = Threads;
    // Attempts of RandomPoint before it gives up (about half of all x have a point).
    static constexpr unsigned kMaxRandomAttempts = 256;

    // Stores the fields (not owned; they must outlive the curve) and a, copies b. Checks
    // nothing: the parameter sets validate what they build.
    TF2mCurve(int32_t a, const Poly* b, IField<M>* field, IField<M>* orderField);

    IField<M>* GetField() const override { return m_field; }
    IField<M>* GetOrderField() const override { return m_orderField; }
    void ToAffine(const Projective* P, Affine* R) const override;
    void AddProjective(const Projective* P, const Projective* Q, Projective* R) const override;
    void AddAffine(const Affine* P, const Affine* Q, Affine* R) const override;
    void SubAffine(const Affine* P, const Affine* Q, Affine* R) const override;
    void DoubleProjective(const Projective* P, Projective* R) const override;
    void DoubleAffine(const Affine* P, Affine* R) const override;
    void AddMixed(const Projective* P, const Affine* Q, Projective* R) const override;
    void AddProjectiveZ1(const Projective* P, const Projective* Q, Projective* R) const override;
    void NegProjective(Projective* P) const override;
    void NegAffine(Affine* P) const override;
    // Generic: bit = lowest coefficient of y/x; separateBit -> out = x, form 2 + bit;
    // otherwise out = x*t + bit. DSTU 4145 (separateBit clear): out = x with its lowest
    // coefficient replaced by Tr(y/x). x = 0: out = 0, 0.
    int32_t Compress(const Affine* P, Poly* out, bool separateBit) const override;
    int Decompress(const Poly* x, Affine* R, int32_t form) const override;
    int RandomPoint(IRNG* rng, Affine* R) const override;
    int IsOnCurveAffine(const Affine* P) const override;
    int IsOnCurveProjective(const Projective* P) const override;
    // Generic: x mod n. DSTU 4145: x unreduced (the signature's field element Fe).
    void XModOrder(const Affine* P, Scalar* out) const override;
    void MulWord(const Affine* P, uint32_t k, Affine* R) const override;
    void Mul(const Affine* P, const Scalar* k, Affine* R) const override;
    // Cofactor 2 or 4 by traces (P in 2E exactly when Tr(x) = Tr(a), and in 4E when, besides,
    // a half of P is in 2E); any other cofactor by n*P.
    bool HasOrderN(const Affine* P, uint32_t h) const override;

    // Affine double-and-add from the top bit of k (public scalars: the order check).
    void MulAffine(const Affine* P, const Scalar* k, Affine* R) const;
    // (Xa : Za) += (Xb : Zb), x being the affine x of their difference.
    void LadderAdd(const Poly* x, Poly* Xa, Poly* Za, const Poly* Xb, const Poly* Zb) const;
    // (X : Z) = 2 (X : Z).
    void LadderDouble(Poly* X, Poly* Z) const;
    // From (X1 : Z1) = kP and (X2 : Z2) = (k + 1)P leaves x(kP) in X2 and y(kP) in Z2.
    void LadderToAffine(const Poly* x, const Poly* y, Poly* X1, Poly* Z1, Poly* X2, Poly* Z2) const;

    // out = a^-1 = a^(2^m - 2) by Itoh-Tsujii: a fixed sequence of squarings and products,
    // for values derived from a secret scalar (0 gives 0, as the field's inversion).
    void InvertFixed(const Poly* a, Poly* out) const;

    int32_t GetA() const { return m_a; }
    const Poly* GetB() const { return &m_b; }

private:
    // The ladder proper over `steps` bits of k (a fixed count), leaving kP and (k + 1)P.
    void ladder(const Poly* x, const Scalar* k, unsigned steps, Poly* X1, Poly* Z1, Poly* X2, Poly* Z2) const;
    int decompressGeneric(const Poly* x, Affine* R, int32_t form) const;
    int decompressDstu(const Poly* x, Affine* R) const;
    // Core of decompression for X != 0 in R->X: a root z of z^2 + z = X + a + b/X^2.
    bool solveForX(const Poly* X, Poly* z) const;
    void sqrtB(Poly* out) const;

    void mul(const Poly* a, const Poly* b, Poly* out) const { m_field->Mul(a->words, b->words, out->words); }
    void sqr(const Poly* a, Poly* out) const { m_field->Sqr(a->words, out->words); }
    void inv(const Poly* a, Poly* out) const { m_field->Inverse(a->words, out->words); }

    Poly m_b;
    IField<M>* m_field;
    IField<M>* m_orderField;
    int32_t m_a;
};

// The class names callers use; E is always TBigPoly<m>.
template <unsigned M, class E = TBigPoly<M>>
using TF2mEllipticCurveEquationW = TF2mCurve<M, E, F2mCurveRule::Generic, false>;
template <unsigned M, class E = TBigPoly<M>>
using TF2mEllipticCurveEquationWMx = TF2mCurve<M, E, F2mCurveRule::Generic, true>;
template <unsigned M, class E = TBigPoly<M>>
using TUAF2mEllipticCurveEquationW = TF2mCurve<M, E, F2mCurveRule::Dstu4145, false>;
template <unsigned M, class E = TBigPoly<M>>
using TUAF2mEllipticCurveEquationWMx = TF2mCurve<M, E, F2mCurveRule::Dstu4145, true>;

// Creates the curve class for a rule and threading (threads: the two-thread Mul; nested
// OpenMP regions are then allowed, as that Mul may run inside a caller's region). The
// fields are not owned and must outlive the curve. Null when the rule has no class at
// this size (DSTU 4145 at 283, 409, 571), for a null argument or when memory runs out.
template <unsigned M>
IEllipticCurveEquation<M, TBigPoly<M>>* newF2mCurve(F2mCurveRule rule, bool threads, int32_t a,
                                                     const TBigPoly<M>* b, IField<M>* field, IField<M>* orderField);

// Whether the DSTU 4145 rules exist at size m.
constexpr bool f2mDstuSize(unsigned m)
{
    return m == 163 || m == 167 || m == 173 || m == 179 || m == 191 || m == 233 || m == 257 || m == 307 ||
           m == 367 || m == 431;
}

#define ORVANE_EC2M_EXTERN(m)                                                                                        \
    extern template class TF2mQuadraticSolver<m>;                                                                  \
    extern template class TF2mCurve<m, TBigPoly<m>, F2mCurveRule::Generic, false>;                                 \
    extern template class TF2mCurve<m, TBigPoly<m>, F2mCurveRule::Generic, true>;                                  \
    extern template IEllipticCurveEquation<m, TBigPoly<m>>* newF2mCurve<m>(F2mCurveRule, bool, int32_t,            \
                                                                            const TBigPoly<m>*, IField<m>*,         \
                                                                            IField<m>*)
#define ORVANE_EC2M_EXTERN_DSTU(m)                                                                                   \
    extern template class TF2mCurve<m, TBigPoly<m>, F2mCurveRule::Dstu4145, false>;                                \
    extern template class TF2mCurve<m, TBigPoly<m>, F2mCurveRule::Dstu4145, true>

ORVANE_EC2M_EXTERN(163);
ORVANE_EC2M_EXTERN(167);
ORVANE_EC2M_EXTERN(173);
ORVANE_EC2M_EXTERN(179);
ORVANE_EC2M_EXTERN(191);
ORVANE_EC2M_EXTERN(233);
ORVANE_EC2M_EXTERN(257);
ORVANE_EC2M_EXTERN(283);
ORVANE_EC2M_EXTERN(307);
ORVANE_EC2M_EXTERN(367);
ORVANE_EC2M_EXTERN(409);
ORVANE_EC2M_EXTERN(431);
ORVANE_EC2M_EXTERN(571);
ORVANE_EC2M_EXTERN_DSTU(163);
ORVANE_EC2M_EXTERN_DSTU(167);
ORVANE_EC2M_EXTERN_DSTU(173);
ORVANE_EC2M_EXTERN_DSTU(179);
ORVANE_EC2M_EXTERN_DSTU(191);
ORVANE_EC2M_EXTERN_DSTU(233);
ORVANE_EC2M_EXTERN_DSTU(257);
ORVANE_EC2M_EXTERN_DSTU(307);
ORVANE_EC2M_EXTERN_DSTU(367);
ORVANE_EC2M_EXTERN_DSTU(431);

#undef ORVANE_EC2M_EXTERN
#undef ORVANE_EC2M_EXTERN_DSTU
