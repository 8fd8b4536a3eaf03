#pragma once
// The domain of one Weierstrass curve as the ECDSA and EC-GDSA key objects use it: the
// coordinate field, GF(n), the curve, its point group, G, n and the cofactor. A signer, its
// verifiers and clones share one domain through a shared pointer; it is immutable once
// built, so any number of threads may use it.
//
// Built here from the built-in curve rows (ec/ecparams_tables.h): FIPS 186-3 prime curves
// with the fast reduction of their primes, Brainpool t1 and r1 curves and the SEC 2 Koblitz
// curves with Barrett reduction, FIPS 186-3 binary curves with the reduction of their
// polynomials.
#include "ec/ecgroup.h"
#include "ec/ecp_curve.h"
#include "ec/ecparams_tables.h"
#include "ec/ecpoint.h"
#include "field/gf2m_poly.h"
#include "field/ifield.h"

#include <cstdint>
#include <memory>

template <unsigned N, class Num, class Curve>
struct TECKeyDomain {
    using Affine = TAffineECPoint<N, Num>;
    using Group = IAdditiveGroup<N, Affine>;
    using Scalar = TBigNum<N>;

    // Declaration order matters: the group holds the curve, the curve the fields.
    std::unique_ptr<IField<N>> field;
    std::unique_ptr<IField<N>> orderField;
    std::shared_ptr<Curve> curve;
    std::unique_ptr<Group> group;
    Affine basePoint;
    Scalar n {};
    uint32_t cofactor = 1;

    const IField<N>* GetField() const { return field.get(); }
    const IField<N>* GetOrderField() const { return orderField.get(); }
    const Curve* GetCurve() const { return curve.get(); }
    const Group* GetGroup() const { return group.get(); }
    const Affine* GetBasePoint() const { return &basePoint; }
    const Scalar* GetOrder() const { return &n; }
    uint32_t GetCofactor() const { return cofactor; }
};

template <unsigned N>
using TECPrimeDomain = TECKeyDomain<N, TBigNum<N>, IEllipticCurveEquation<N, TBigNum<N>>>;
template <unsigned N>
using TECKoblitzDomain = TECKeyDomain<N, TBigNum<N>, IKoblitzCurveEquation<N>>;
template <unsigned M>
using TECBinaryDomain = TECKeyDomain<M, TBigPoly<M>, IEllipticCurveEquation<M, TBigPoly<M>>>;

// How the prime of a prime-curve row is reduced.
enum class ECPrimeReduction { Nist, Barrett };

// Domains from built-in rows: precompute 0 or 1, parallelType 0, 1 or 4 (GroupParallelType).
// G is checked on the curve and of order n. Null on any failure (other argument values
// included).
template <unsigned N>
std::shared_ptr<const TECPrimeDomain<N>> makeECPrimeDomain(const SECCommonSystemParams& row, ECPrimeReduction red,
                                                          uint8_t precompute, int parallelType);
template <unsigned N>
std::shared_ptr<const TECPrimeDomain<N>> makeECBrainpoolRDomain(const SECBrCommonSystemParams& row,
                                                               uint8_t precompute, int parallelType);
template <unsigned N>
std::shared_ptr<const TECKoblitzDomain<N>> makeECKoblitzDomain(const SKCCommonSystemParams& row, uint8_t precompute, int parallelType);
template <unsigned M>
std::shared_ptr<const TECBinaryDomain<M>> makeECBinaryDomain(const SECCommonSystemParams& row, uint8_t precompute,
                                                            int parallelType);
