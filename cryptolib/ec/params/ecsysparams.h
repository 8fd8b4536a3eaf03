#pragma once
// Domain-parameter sets: one elliptic curve with its fields, base point and point group,
// shared (through std::shared_ptr) by every signer, verifier and key-agreement party made
// over it.
//
//   IECSystemParams<N, Num>  Weierstrass curves whose a is a small integer: DSTU 4145 and
//                            FIPS 186-3 binary curves (Num = TBigPoly<m>), FIPS 186-3 prime
//                            curves and RFC 5639 t-curves (Num = TBigNum<N>)
//   IECBrSystemParams<N>     RFC 5639 r-curves: a is a field element
//   IKCSystemParams<N>       SEC 2 Koblitz curves y^2 = x^3 + b, b a small integer
//
// A set is complete when its creator returns SC_OK (the creators are in the family headers:
// dstu4145_params.h, fips1863_params.h, rfc5639_params.h, sec2_params.h); it always has a
// curve and a group. Getters return objects the set keeps owning. Domain parameters are
// public: nothing here is secret and nothing is wiped.
//
// Threads: a finished set is read-only and may be used by any number of threads at once,
// except GenerateBasePoint, which replaces the base point and the group and must not overlap
// any other use of the set.
#include "bigint/tbignum.h"
#include "ec/ecgroup.h"
#include "ec/ecp_curve.h"
#include "ec/ecpoint.h"
#include "ec/ecurve.h"
#include "field/gf2m_poly.h"
#include "field/ifield.h"

#include <cstdint>

class IRNG;

template <unsigned N, class Num>
class IECSystemParams {
public:
    using Affine = TAffineECPoint<N, Num>;
    using Curve = IEllipticCurveEquation<N, Num>;
    using Group = IAdditiveGroup<N, Affine>;

    virtual ~IECSystemParams() {}
    // m, or the bit length of p.
    virtual int32_t GetFieldBits() const = 0;
    virtual uint8_t GetPrecompute() const = 0;
    virtual int32_t GetParallelType() const = 0;
    // Binary-curve sets: the option byte given at creation; prime-curve sets: false.
    virtual bool GetOption() const = 0;
    // GF(p) or GF(2^m), and GF(n).
    virtual IField<N>* GetField() const = 0;
    virtual IField<N>* GetOrderField() const = 0;
    virtual const Affine* GetBasePoint() const = 0;
    // A new random base point of order n; the group is rebuilt over it, so that MulBase and
    // GetBasePoint stay the same point. SC_GROUP_CHECK_FAILED (or the generator's status)
    // leaves the set unchanged; SC_ALLOC_FAILED likewise.
    virtual int GenerateBasePoint(IRNG* rng) = 0;
    virtual Curve* GetCurve() const = 0;
    virtual int32_t GetA() const = 0;
    virtual const Num* GetB() const = 0;
    virtual uint32_t GetCofactor() const = 0;
    // p, or the field polynomial f (bit i for x^i).
    virtual const Num* GetModulus() const = 0;
    virtual const TBigNum<N>* GetOrder() const = 0;
    virtual Group* GetGroup() const = 0;
};

template <unsigned N>
class IECBrSystemParams {
public:
    using Num = TBigNum<N>;
    using Affine = TAffineECPoint<N, Num>;
    using Curve = IEllipticCurveEquation<N, Num>;
    using Group = IAdditiveGroup<N, Affine>;

    virtual ~IECBrSystemParams() {}
    virtual int32_t GetFieldBits() const = 0;
    virtual uint8_t GetPrecompute() const = 0;
    virtual int32_t GetParallelType() const = 0;
    virtual bool GetOption() const = 0;
    virtual IField<N>* GetField() const = 0;
    virtual IField<N>* GetOrderField() const = 0;
    virtual const Affine* GetBasePoint() const = 0;
    virtual int GenerateBasePoint(IRNG* rng) = 0;
    virtual Curve* GetCurve() const = 0;
    virtual const Num* GetA() const = 0;
    virtual const Num* GetB() const = 0;
    virtual uint32_t GetCofactor() const = 0;
    virtual const Num* GetModulus() const = 0;
    virtual const TBigNum<N>* GetOrder() const = 0;
    virtual Group* GetGroup() const = 0;
};

template <unsigned N>
class IKCSystemParams {
public:
    using Num = TBigNum<N>;
    using Affine = TAffineECPoint<N, Num>;
    using Curve = IKoblitzCurveEquation<N>;
    using Group = IAdditiveGroup<N, Affine>;

    virtual ~IKCSystemParams() {}
    virtual int32_t GetFieldBits() const = 0;
    virtual uint8_t GetPrecompute() const = 0;
    virtual int32_t GetParallelType() const = 0;
    virtual bool GetOption() const = 0;
    virtual IField<N>* GetField() const = 0;
    virtual IField<N>* GetOrderField() const = 0;
    virtual const Affine* GetBasePoint() const = 0;
    virtual int GenerateBasePoint(IRNG* rng) = 0;
    virtual Curve* GetCurve() const = 0;
    virtual int32_t GetB() const = 0;
    virtual uint32_t GetCofactor() const = 0;
    virtual const Num* GetModulus() const = 0;
    virtual const TBigNum<N>* GetOrder() const = 0;
    virtual Group* GetGroup() const = 0;
};
