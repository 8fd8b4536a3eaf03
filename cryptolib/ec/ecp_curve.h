#pragma once
// Short-Weierstrass curves y^2 = x^3 + a x + b over GF(p), in Jacobian coordinates
// (x = X/Z^2, y = Y/Z^3).
//
// One class template, TFpCurveEquation<N, Coef, Iface>, carries every formula; the
// coefficient kind selects how a and b enter them:
//   EcpCoef::SmallA   a a signed 32-bit integer, b an element  TFpEllipticCurveEquationW
//                     (P-curves, Brainpool t-curves; a = -3 in the built-in sets)
//   EcpCoef::FieldA   a and b elements                         TFpBrEllipticCurveEquationW
//                     (Brainpool r-curves)
//   EcpCoef::Koblitz  a = 0, b a 32-bit word                   TFpKoblitzCurveEquation
//                     (SEC 2 secp192k1, secp224k1, secp256k1)
// Each named class has an Mx twin whose Mul runs the addition of every window and its
// doubling fallback on two threads; all other operations are shared.
//
// The curve borrows its two fields (GF(p) first, then GF(n) of the group order): whoever
// builds it keeps both alive for the curve's life. Nothing is written after construction,
// so one curve serves many threads. secp224k1 is built at N = 225, the size of its group
// order; its 224-bit instances exist for the coordinate arithmetic only.
//
// Scalar multiplication: MulWord (public 32-bit scalars: cofactors, small multiples) is a
// left-to-right double-and-add. Mul takes secret scalars: fixed 4-bit windows over a fixed
// number of bits (N + 1, or every bit of the words when k has bits above that), each window
// four doublings and one addition of a multiple of P read by a masked scan of a 16-entry
// table, the addition complete (its doubling and infinity cases by masked selects), and a
// Fermat inversion at the end, so that the sequence of field operations does not depend on k.
// The field operations themselves are not constant time (see fpfield.h).
// DoubleProjective, AddMixed and AddProjective, which the groups' comb runs on secret
// scalars, take no branch on an operand at infinity (masked selects instead) nor on Z = 1;
// AddProjective is the complete addition. ToAffine inverts by Fermat's power.
#include "bigint/tbignum.h"
#include "common/memaligner.h"
#include "ec/ecpoint.h"
#include "ec/ecurve.h"
#include "field/ifield.h"

#include <cstdint>

// The Koblitz curves' own interface: the operations of IEllipticCurveEquation (ecurve.h),
// with the same meaning and in the same order, on a separate type so that groups and
// schemes over these curves are instantiated apart from the others.
template <unsigned N>
class IKoblitzCurveEquation {
public:
    using Affine = TAffineECPoint<N, TBigNum<N>>;
    using Projective = TPrjECPoint<N, TBigNum<N>>;
    using Scalar = TBigNum<N>;

    virtual ~IKoblitzCurveEquation() = default;

    virtual IField<N>* GetField() const = 0;
    virtual IField<N>* GetOrderField() const = 0;
    virtual void ToAffine(const Projective* P, Affine* R) const = 0;
    virtual void AddProjective(const Projective* P, const Projective* Q, Projective* R) const = 0;
    virtual void AddAffine(const Affine* P, const Affine* Q, Affine* R) const = 0;
    virtual void SubAffine(const Affine* P, const Affine* Q, Affine* R) const = 0;
    virtual void DoubleProjective(const Projective* P, Projective* R) const = 0;
    virtual void DoubleAffine(const Affine* P, Affine* R) const = 0;
    virtual void AddMixed(const Projective* P, const Affine* Q, Projective* R) const = 0;
    virtual void AddProjectiveZ1(const Projective* P, const Projective* Q, Projective* R) const = 0;
    virtual void NegProjective(Projective* P) const = 0;
    virtual void NegAffine(Affine* P) const = 0;
    virtual int32_t Compress(const Affine* P, TBigNum<N>* out, bool separateBit) const = 0;
    virtual int Decompress(const TBigNum<N>* x, Affine* R, int32_t form) const = 0;
    virtual int RandomPoint(IRNG* rng, Affine* R) const = 0;
    virtual int IsOnCurveAffine(const Affine* P) const = 0;
    virtual int IsOnCurveProjective(const Projective* P) const = 0;
    virtual void XModOrder(const Affine* P, Scalar* out) const = 0;
    virtual void MulWord(const Affine* P, uint32_t k, Affine* R) const = 0;
    virtual void Mul(const Affine* P, const Scalar* k, Affine* R) const = 0;
};

enum class EcpCoef { SmallA, FieldA, Koblitz };

template <unsigned N, EcpCoef Coef, class Iface>
class TFpCurveEquation : public Iface, public TMemAligner16 {
public:
    using Num = TBigNum<N>;
    using Affine = TAffineECPoint<N, Num>;
    using Prj = TPrjECPoint<N, Num>;
    static constexpr unsigned kWords = Num::kWords;
    // Draws of RandomPoint before it gives up (each x has a root with probability 1/2).
    static constexpr unsigned kMaxRandomDraws = 256;

    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;

    IField<N>* GetField() const override { return m_field; }
    IField<N>* GetOrderField() const override { return m_order; }
    void ToAffine(const Prj* P, Affine* R) const override;
    void AddProjective(const Prj* P, const Prj* Q, Prj* R) const override;
    void AddAffine(const Affine* P, const Affine* Q, Affine* R) const override;
    void SubAffine(const Affine* P, const Affine* Q, Affine* R) const override;
    void DoubleProjective(const Prj* P, Prj* R) const override;
    void DoubleAffine(const Affine* P, Affine* R) const override;
    void AddMixed(const Prj* P, const Affine* Q, Prj* R) const override;
    // R may be P or Q.
    void AddProjectiveZ1(const Prj* P, const Prj* Q, Prj* R) const override;
    void NegProjective(Prj* P) const override;
    void NegAffine(Affine* P) const override;
    int32_t Compress(const Affine* P, Num* out, bool flag) const override;
    // SC_BAD_POINT for an x not below p; SC_NO_ROOT for x = 0 (so never the point at
    // infinity) and for an x whose right side is not a square.
    int Decompress(const Num* in, Affine* P, int32_t mode) const override;
    // SC_NULL_ARG without a generator; the generator's status when a draw fails;
    // SC_REJECTED after kMaxRandomDraws draws without a root. On failure P is (0, 0).
    int RandomPoint(IRNG* rng, Affine* P) const override;
    // SC_BAD_POINT for a coordinate not below p, SC_NO_ROOT off the curve.
    int IsOnCurveAffine(const Affine* P) const override;
    // Z = 0 is the point at infinity (SC_OK); otherwise as IsOnCurveAffine, for
    // Y^2 = X^3 + a X Z^4 + b Z^6.
    int IsOnCurveProjective(const Prj* P) const override;
    void XModOrder(const Affine* P, TBigNum<N>* r) const override;
    void MulWord(const Affine* P, uint32_t k, Affine* R) const override;
    void Mul(const Affine* P, const TBigNum<N>* k, Affine* R) const override;

protected:
    TFpCurveEquation(int32_t smallA, const Num* a, const Num* b, uint32_t bWord, IField<N>* field,
                     IField<N>* order);
    // R = k P by fixed 4-bit windows over a fixed number of bits; twoThreads runs each
    // window's addition and its doubling fallback as two OpenMP sections (the same result).
    void ladder(const Affine& P, const Num& k, Affine& R, bool twoThreads) const;

private:
    // The right side x^3 + a x + b.
    void rightSide(const Num& x, Num& t) const;
    // 2P without the infinity test: Y = 0 or Z = 0 give Z3 = 0, itself infinity.
    void doubleFormula(const Prj& P, Prj& R) const;
    // The doubling's last steps from T1 = Y^2, T2 = S, T3 = M (all three consumed; T5 scratch):
    // X3 = M^2 - 2S, Y3 = M(S - X3) - 8Y^4.
    void doubleTail(Num& T1, Num& T2, Num& T3, Num& T5, Prj& R) const;
    // R = P + (x2, y2, 1) by the mixed formula of the class, with no branch; R must not be
    // P. Returns all ones when H = r = 0 (P = (x2, y2), whose sum the formula misses; or P
    // at infinity with X = Y = 0), else 0. Opposite points give Z3 = 0.
    uint32_t addZ1Formula(const Prj& P, const Num& x2, const Num& y2, Prj& R) const;
    // Infinity (Z = 0) in its usual form (1 : 1 : 0), by masked selects.
    void normalizeInfinity(Prj& R) const;
    // R = P + Q for any P, Q (infinity, equal and opposite points included), with the
    // same field operations whatever the operands. R may be P or Q.
    void anyAdd(const Prj& P, const Prj& Q, Prj& R, bool twoThreads) const;
    bool belowP(const Num& x) const;

    void mul(const Num& a, const Num& b, Num& out) const { m_field->Mul(a.words, b.words, out.words); }
    void sqr(const Num& a, Num& out) const { m_field->Sqr(a.words, out.words); }
    void add(const Num& a, const Num& b, Num& out) const { m_field->Add(a.words, b.words, out.words); }
    void sub(const Num& a, const Num& b, Num& out) const { m_field->Sub(a.words, b.words, out.words); }
    void addIn(const Num& a, Num& x) const { m_field->AddInPlace(a.words, x.words); }
    void subIn(const Num& a, Num& x) const { m_field->SubInPlace(a.words, x.words); }

    Num m_a;          // FieldA: a
    Num m_b;          // b as an element (Koblitz: the word b)
    Num m_pMinus2;    // p - 2, the exponent of the Fermat inversion
    int32_t m_smallA; // SmallA: a
    uint32_t m_bWord; // Koblitz: b
    IField<N>* m_field;
    IField<N>* m_order;
};

template <unsigned N>
using TFpCurveW = TFpCurveEquation<N, EcpCoef::SmallA, IEllipticCurveEquation<N, TBigNum<N>>>;
template <unsigned N>
using TFpCurveBr = TFpCurveEquation<N, EcpCoef::FieldA, IEllipticCurveEquation<N, TBigNum<N>>>;
template <unsigned N>
using TFpCurveKoblitz = TFpCurveEquation<N, EcpCoef::Koblitz, IKoblitzCurveEquation<N>>;

// y^2 = x^3 + a x + b, a a signed 32-bit integer. Constructors store their arguments and
// check nothing: parameter sets validate before they build a curve.
template <unsigned N>
class TFpEllipticCurveEquationW : public TFpCurveW<N> {
public:
    TFpEllipticCurveEquationW(int32_t a, const TBigNum<N>& b, IField<N>* field, IField<N>* order)
        : TFpCurveW<N>(a, nullptr, &b, 0, field, order)
    {
    }
};

template <unsigned N>
class TFpEllipticCurveEquationWMx final : public TFpEllipticCurveEquationW<N> {
public:
    using TFpEllipticCurveEquationW<N>::TFpEllipticCurveEquationW;
    void Mul(const TAffineECPoint<N, TBigNum<N>>* P, const TBigNum<N>* k,
             TAffineECPoint<N, TBigNum<N>>* R) const override
    {
        this->ladder(*P, *k, *R, true);
    }
};

// y^2 = x^3 + a x + b, a and b elements.
template <unsigned N>
class TFpBrEllipticCurveEquationW : public TFpCurveBr<N> {
public:
    TFpBrEllipticCurveEquationW(const TBigNum<N>& a, const TBigNum<N>& b, IField<N>* field, IField<N>* order)
        : TFpCurveBr<N>(0, &a, &b, 0, field, order)
    {
    }
};

template <unsigned N>
class TFpBrEllipticCurveEquationWMx final : public TFpBrEllipticCurveEquationW<N> {
public:
    using TFpBrEllipticCurveEquationW<N>::TFpBrEllipticCurveEquationW;
    void Mul(const TAffineECPoint<N, TBigNum<N>>* P, const TBigNum<N>* k,
             TAffineECPoint<N, TBigNum<N>>* R) const override
    {
        this->ladder(*P, *k, *R, true);
    }
};

// y^2 = x^3 + b, b a 32-bit word.
template <unsigned N>
class TFpKoblitzCurveEquation : public TFpCurveKoblitz<N> {
public:
    TFpKoblitzCurveEquation(uint32_t b, IField<N>* field, IField<N>* order)
        : TFpCurveKoblitz<N>(0, nullptr, nullptr, b, field, order)
    {
    }
};

template <unsigned N>
class TFpKoblitzCurveEquationMx final : public TFpKoblitzCurveEquation<N> {
public:
    using TFpKoblitzCurveEquation<N>::TFpKoblitzCurveEquation;
    void Mul(const TAffineECPoint<N, TBigNum<N>>* P, const TBigNum<N>* k,
             TAffineECPoint<N, TBigNum<N>>* R) const override
    {
        this->ladder(*P, *k, *R, true);
    }
};

// The instances, one translation unit per size (ecp_<N>.cpp).
#define ORVANE_ECP_W_SIZES(X) X(160) X(192) X(224) X(256) X(320) X(384) X(512) X(521)
#define ORVANE_ECP_BR_SIZES(X) X(160) X(192) X(224) X(256) X(320) X(384) X(512)
#define ORVANE_ECP_KOBLITZ_SIZES(X) X(192) X(224) X(225) X(256)

#define ORVANE_ECP_EXTERN_W(n)                                                                                         \
    extern template class TFpCurveEquation<n, EcpCoef::SmallA, IEllipticCurveEquation<n, TBigNum<n>>>;                \
    extern template class TFpEllipticCurveEquationW<n>;                                                                \
    extern template class TFpEllipticCurveEquationWMx<n>;
#define ORVANE_ECP_EXTERN_BR(n)                                                                                        \
    extern template class TFpCurveEquation<n, EcpCoef::FieldA, IEllipticCurveEquation<n, TBigNum<n>>>;                \
    extern template class TFpBrEllipticCurveEquationW<n>;                                                              \
    extern template class TFpBrEllipticCurveEquationWMx<n>;
#define ORVANE_ECP_EXTERN_KOBLITZ(n)                                                                                   \
    extern template class TFpCurveEquation<n, EcpCoef::Koblitz, IKoblitzCurveEquation<n>>;                            \
    extern template class TFpKoblitzCurveEquation<n>;                                                                  \
    extern template class TFpKoblitzCurveEquationMx<n>;

ORVANE_ECP_W_SIZES(ORVANE_ECP_EXTERN_W)
ORVANE_ECP_BR_SIZES(ORVANE_ECP_EXTERN_BR)
ORVANE_ECP_KOBLITZ_SIZES(ORVANE_ECP_EXTERN_KOBLITZ)

#undef ORVANE_ECP_EXTERN_W
#undef ORVANE_ECP_EXTERN_BR
#undef ORVANE_ECP_EXTERN_KOBLITZ
