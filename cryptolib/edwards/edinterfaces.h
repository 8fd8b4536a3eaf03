#pragma once
// Interfaces of the Edwards and Montgomery curve objects, in the slot order the Weierstrass
// ones (ec/ecpoint.h, ec/ecurve.h) use, so a caller holding one family's objects holds
// another's the same way:
//   IAEdCPoint, IAMCPoint   affine points of the Edwards and Montgomery curves
//   IPEdCPoint              projective Edwards points
//   IFpEdCCurveEquation     a curve's point operations; under its family names
//                           IFpRFC8032EdwardsCurveEquation, IFpDSTU9041EdwardsCurveEquation
//                           and IFpMontgomeryCurveEquation (edgroup.h, mcgroup.h)
//   IFpRFC8032EdCSystemParams, IFpDSTU9041EdCSystemParams, IFpRFC7748MCSystemParams
//                           the parameter sets
// The implementing classes are final and the algorithms hold them by their own types, so
// the arithmetic calls no virtual function; the interfaces serve callers that take any set.
#include "bigint/tbignum.h"
#include "field/ifield.h"

#include <cstdint>
#include <ostream>

class IRNG;
template <unsigned N, class AffinePoint>
class IAdditiveGroup;

// One interface per family (Kind), so an Edwards point is never taken for a Montgomery one.
template <int Kind>
class IAEdwardsFamilyPoint {
public:
    // The neutral element (0, 1); the form byte is kept.
    virtual IAEdwardsFamilyPoint* SetZero() = 0;
    // Wipes both coordinates to zero.
    virtual void Clear() = 0;
    virtual bool IsZero() const = 0;
    // x||y (after 0x04 when withPrefix), each coordinate (N + 7) / 8 bytes little-endian. A
    // null out or a short *len: SC_BAD_LENGTH with the needed length in *len.
    virtual int Save(uint8_t* out, uint32_t* len, bool withPrefix) const = 0;
    // (N + 7) / 8 bytes each; SC_BAD_LENGTH with both lengths set when either is short.
    virtual int GetCoordinates(uint8_t* x, uint32_t* xLen, uint8_t* y, uint32_t* yLen) const = 0;
    // x||y as Save writes it (exact length); form 4. Compressed forms are read by the key
    // objects, which know the curve: SC_BAD_FORMAT here.
    virtual int Load(const uint8_t* data, uint32_t len, bool withPrefix) = 0;
    // x and (yLen != 0) y from little-endian bytes, at most (N + 7) / 8 each.
    virtual int SetCoordinates(const uint8_t* x, uint32_t xLen, const uint8_t* y, uint32_t yLen) = 0;
    virtual uint8_t GetForm() const = 0;
    virtual IAEdwardsFamilyPoint* SetUncompressed() = 0;
    virtual std::ostream& Print(std::ostream& os) const = 0;
    // Both coordinates equal; false for a point of another class.
    virtual bool IsEqual(const IAEdwardsFamilyPoint& other) const = 0;

protected:
    ~IAEdwardsFamilyPoint() = default;
};

using IAEdCPoint = IAEdwardsFamilyPoint<0>;
using IAMCPoint = IAEdwardsFamilyPoint<1>;

class IPEdCPoint {
public:
    // (0 : 1 : 1).
    virtual IPEdCPoint* SetZero() = 0;
    // X = 0 and Y = Z.
    virtual bool IsZero() const = 0;

protected:
    ~IPEdCPoint() = default;
};

// The curve's operations in IEllipticCurveEquation's order, SubProjective before SubAffine.
// Operands first, the result last (it may be the first operand). The neutral element is
// (0, 1) in both coordinate systems.
template <unsigned N, class Affine, class Projective, class Num = TBigNum<N>>
class IFpEdCCurveEquation {
public:
    using Scalar = TBigNum<N>;
    virtual ~IFpEdCCurveEquation() = default;
    virtual IField<N>* GetField() const = 0;
    virtual IField<N>* GetOrderField() const = 0;
    virtual void ToAffine(const Projective* P, Affine* R) const = 0;
    virtual void AddProjective(const Projective* P, const Projective* Q, Projective* R) const = 0;
    virtual void AddAffine(const Affine* P, const Affine* Q, Affine* R) const = 0;
    virtual void SubProjective(const Projective* P, const Projective* Q, Projective* R) const = 0;
    virtual void SubAffine(const Affine* P, const Affine* Q, Affine* R) const = 0;
    virtual void DoubleProjective(const Projective* P, Projective* R) const = 0;
    virtual void DoubleAffine(const Affine* P, Affine* R) const = 0;
    virtual void AddMixed(const Projective* P, const Affine* Q, Projective* R) const = 0;
    virtual void AddProjectiveZ1(const Projective* P, const Projective* Q, Projective* R) const = 0;
    virtual void NegProjective(Projective* P) const = 0;
    virtual void NegAffine(Affine* P) const = 0;
    // The family's compressed form: RFC 8032, the encoding (result 0); RFC 7748, u (result
    // 0); DSTU 9041, with separateBit out = the first coordinate and the result 2 + the
    // parity of the second, otherwise out = 2 * first + parity and the result 0.
    virtual int32_t Compress(const Affine* P, Num* out, bool separateBit) const = 0;
    // Inverse of Compress (the form matters to DSTU 9041 only: 0, 2 or 3); SC_NO_ROOT when
    // no point has that value. RFC 7748 gives either v.
    virtual int Decompress(const Num* x, Affine* R, int32_t form) const = 0;
    // A random point of the whole curve (cofactor included).
    virtual int RandomPoint(IRNG* rng, Affine* R) const = 0;
    // SC_OK on the curve or for the neutral element (also on a Montgomery curve, where
    // (0, 1) stands for it), SC_NO_ROOT otherwise.
    virtual int IsOnCurveAffine(const Affine* P) const = 0;
    virtual int IsOnCurveProjective(const Projective* P) const = 0;
    // RFC 8032: the encoding, as Compress; RFC 7748: u; DSTU 9041: the first coordinate
    // reduced modulo the group order.
    virtual void XModOrder(const Affine* P, Scalar* out) const = 0;
    virtual void MulWord(const Affine* P, uint32_t k, Affine* R) const = 0;
    virtual void Mul(const Affine* P, const Scalar* k, Affine* R) const = 0;
};

// The parameter sets: destructor, GetFieldBits, GetPrecompute, GetField, GetOrderField,
// GetBasePoint, GenerateBasePoint, GetCurve, the family's constants, GetModulus, GetOrder,
// GetGroup. Pointers stay the set's.
template <unsigned N, class Point, class Curve, class GroupPoint>
class IFpEdCSystemParamsHead {
public:
    virtual ~IFpEdCSystemParamsHead() = default;
    virtual uint32_t GetFieldBits() const = 0;
    virtual bool GetPrecompute() const = 0;
    virtual const IField<N>* GetField() const = 0;
    virtual const IField<N>* GetOrderField() const = 0;
    // The set's own base point, writable; the group keeps its copy.
    virtual Point* GetBasePoint() = 0;
    virtual int GenerateBasePoint(IRNG* rng) = 0;
    virtual const Curve* GetCurve() const = 0;
};

// Edwards sets (RFC 8032, DSTU 9041): a, d, the modulus offset c and the cofactor.
template <unsigned N, class Curve, class GroupPoint, class D, class Num = TBigNum<N>>
class IFpEdCSystemParams : public IFpEdCSystemParamsHead<N, IAEdCPoint, Curve, GroupPoint> {
public:
    virtual int32_t GetA() const = 0;
    virtual D GetD() const = 0;
    virtual uint32_t GetModulusOffset() const = 0;
    virtual uint32_t GetCofactor() const = 0;
    virtual const Num* GetModulus() const = 0;
    virtual const Num* GetOrder() const = 0;
    virtual const IAdditiveGroup<N, GroupPoint>* GetGroup() const = 0;
};

// Montgomery sets (RFC 7748): A, a24 and the cofactor.
template <unsigned N, class Curve, class GroupPoint, class Num = TBigNum<N>>
class IFpMCSystemParams : public IFpEdCSystemParamsHead<N, IAMCPoint, Curve, GroupPoint> {
public:
    virtual uint32_t GetA() const = 0;
    virtual uint32_t GetA24() const = 0;
    virtual uint32_t GetCofactor() const = 0;
    virtual const Num* GetModulus() const = 0;
    virtual const Num* GetOrder() const = 0;
    virtual const IAdditiveGroup<N, GroupPoint>* GetGroup() const = 0;
};
