#pragma once
// The curve interface shared by the short-Weierstrass curves over GF(2^m) (Num = TBigPoly<m>)
// and over GF(p) (Num = TBigNum<N>). Callers hold curves only through it.
//
// Operations take their operands first and the result last; unless an operation says
// otherwise the result may be the first operand. Only Decompress, RandomPoint and the two
// membership tests return a status; Compress returns a form byte. No operation validates
// its input points (loadPublicPoint in ecpoint_io.h does, for points from outside), and
// scalars are used unreduced. A curve is immutable after construction and keeps every
// temporary on the caller's stack, so any number of threads may use one curve at once.
#include "bigint/tbignum.h"
#include "ec/ecpoint.h"
#include "field/ifield.h"

#include <cstdint>

class IRNG;

template <unsigned N, class Num>
class IEllipticCurveEquation {
public:
    using Affine = TAffineECPoint<N, Num>;
    using Projective = TPrjECPoint<N, Num>;
    using Scalar = TBigNum<N>;

    virtual ~IEllipticCurveEquation() = default;

    // The coordinate field and the field of the group order n; owned by the creator.
    virtual IField<N>* GetField() const = 0;
    virtual IField<N>* GetOrderField() const = 0;
    // Projective to affine; infinity gives (0, 0). R's form byte is kept.
    virtual void ToAffine(const Projective* P, Affine* R) const = 0;
    virtual void AddProjective(const Projective* P, const Projective* Q, Projective* R) const = 0;
    virtual void AddAffine(const Affine* P, const Affine* Q, Affine* R) const = 0;
    // R = P - Q.
    virtual void SubAffine(const Affine* P, const Affine* Q, Affine* R) const = 0;
    virtual void DoubleProjective(const Projective* P, Projective* R) const = 0;
    virtual void DoubleAffine(const Affine* P, Affine* R) const = 0;
    // R = P + Q with Q affine (R may be P).
    virtual void AddMixed(const Projective* P, const Affine* Q, Projective* R) const = 0;
    // R = P + Q with Q's Z = 1 (R may be P, not Q).
    virtual void AddProjectiveZ1(const Projective* P, const Projective* Q, Projective* R) const = 0;
    // Negation in place.
    virtual void NegProjective(Projective* P) const = 0;
    virtual void NegAffine(Affine* P) const = 0;
    // x and the bit that selects y: separateBit set -> out = x, returns the form byte 2 + bit;
    // clear -> out = the curve's one-number compressed value, returns 0. x = 0 gives out = 0
    // and 0.
    virtual int32_t Compress(const Affine* P, Num* out, bool separateBit) const = 0;
    // Inverse of Compress for the form (0, 2 or 3) a loaded point carried; R gets form 4.
    // SC_NO_ROOT when no point of the curve has this encoding; never returns infinity.
    virtual int Decompress(const Num* x, Affine* R, int32_t form) const = 0;
    // A random point of the curve (not brought into the subgroup); R's form byte is kept.
    // The generator's status on its failure, SC_REJECTED when the attempts run out; R is then
    // (0, 0).
    virtual int RandomPoint(IRNG* rng, Affine* R) const = 0;
    // SC_OK on the curve, SC_NO_ROOT not on it. Affine (0, 0) is not on the curve;
    // a projective point with Z = 0 is accepted as infinity.
    virtual int IsOnCurveAffine(const Affine* P) const = 0;
    virtual int IsOnCurveProjective(const Projective* P) const = 0;
    // x(P) as an integer for the signature schemes.
    virtual void XModOrder(const Affine* P, Scalar* out) const = 0;
    // R = k*P.
    virtual void MulWord(const Affine* P, uint32_t k, Affine* R) const = 0;
    virtual void Mul(const Affine* P, const Scalar* k, Affine* R) const = 0;
    // Whether P (finite, on the curve; public) has the order n, on a curve of order h*n.
    // Here n*P is computed; a curve with a cheaper test for its cofactor overrides it (h = 0:
    // not known).
    virtual bool HasOrderN(const Affine* P, uint32_t h) const
    {
        (void)h;
        Scalar n;
        for (auto& w : n.words)
            w = 0;
        for (unsigned i = 0; i < Scalar::kWords; ++i)
            n.words[i] = GetOrderField()->GetModulus()[i];
        Affine r;
        Mul(P, &n, &r);
        return r.IsZero();
    }
};
