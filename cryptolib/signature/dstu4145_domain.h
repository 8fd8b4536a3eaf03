#pragma once
// The domain of one DSTU 4145-2002 curve as the signature objects use it: GF(2^m), GF(n),
// the curve with the DSTU compression rules, its point group and the base point. Signers,
// their verifiers and clones share one domain through a shared pointer; it is immutable.
#include "bigint/barrett.h"
#include "ec/ec2m_curve.h"
#include "ec/ecgroup.h"
#include "field/binfield.h"
#include "field/fpfield.h"

#include <cstdint>
#include <memory>

// Row type of the group factory: DSTU domains built here carry no stored comb table.
struct TDstu4145Row {
    const uint8_t* combTable;
};

template <unsigned M>
struct TDstu4145Domain {
    using Poly = TBigPoly<M>;
    using Num = TBigNum<M>;
    using Affine = TAffineECPoint<M, Poly>;
    using Curve = IEllipticCurveEquation<M, Poly>;
    using Group = IAdditiveGroup<M, Affine>;

    // Declaration order matters: the group holds the curve, the curve the fields.
    std::unique_ptr<IField<M>> field;
    std::unique_ptr<IField<M>> orderField;
    std::shared_ptr<Curve> curve;
    std::unique_ptr<Group> group;
    Affine basePoint;
    Num n {};
    uint32_t orderBits = 0; // b, the bit length of n
};

// Builds a domain from the curve numbers (little-endian words): field polynomial, a, b, n,
// G and the cofactor. precompute 0/1 and parallelType 0, 1 or 4 choose the group class.
// Validates what comes from the caller: G on the curve and of order n, n odd and longer
// than half the field. Null on any failure.
template <unsigned M>
std::shared_ptr<const TDstu4145Domain<M>> makeDstu4145Domain(const uint32_t* poly, int32_t a, const TBigPoly<M>& b,
                                                             const TBigNum<M>& n, const TAffineECPoint<M, TBigPoly<M>>& G,
                                                             uint32_t cofactor, uint8_t precompute, int parallelType);
