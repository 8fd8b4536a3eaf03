#pragma once
// NIST P-256 on its dedicated arithmetic (p256_point.h), behind the prime-curve interfaces:
// the parameter sets of the FIPS 186-3 family build these whenever their curve is P-256
// (p, a = -3 and b of the standard), so every signer, verifier and key-agreement party over
// P-256 runs on them.
//
//   TP256CurveEquation  the small-a curve class with Mul (secret scalars) on the dedicated
//                       windows; every other operation is the generic class's
//   TP256Group          k G by the process-wide fixed-base table when G is the standard base
//                       point (by Mul otherwise), u1 G + u2 Q by public windows, the order
//                       check by the generic ladder (Mul reduces its scalar modulo n)
// Both take no thread form: one serial multiplication costs less than any split of it.
#include "bigint/tbignum.h"
#include "ec/ecgroup.h"
#include "ec/ecp_curve.h"
#include "ec/ecpoint.h"

#include <memory>

class TP256CurveEquation final : public TFpEllipticCurveEquationW<256> {
public:
    using Num = TBigNum<256>;
    using Affine = TAffineECPoint<256, Num>;
    using TFpEllipticCurveEquationW<256>::TFpEllipticCurveEquationW;

    // R = k P for a secret k, P on the curve (infinity gives infinity). A k with bits above
    // 256 (no caller's) goes to the generic ladder.
    void Mul(const Affine* P, const Num* k, Affine* R) const override;

    // p, a and b are P-256's.
    static bool Matches(const Num& p, int32_t a, const Num& b);
};

class TP256Group final
    : public TAdditiveGroup<256, TAffineECPoint<256, TBigNum<256>>, TPrjECPoint<256, TBigNum<256>>,
                            IEllipticCurveEquation<256, TBigNum<256>>> {
public:
    using Affine = TAffineECPoint<256, TBigNum<256>>;
    using Curve = IEllipticCurveEquation<256, TBigNum<256>>;
    using Base = TAdditiveGroup<256, Affine, TPrjECPoint<256, TBigNum<256>>, Curve>;

    // curve must be a TP256CurveEquation.
    TP256Group(const Affine& G, const Scalar& n, std::shared_ptr<Curve> curve, uint32_t h);

    bool CheckOrder(const Affine& P) const override;
    int MulAdd(const Scalar& k1, const Affine& P1, const Scalar& k2, const Affine& P2, Affine& out) const override;
    int MulBase(const Scalar& k, Affine& out) const override;

    // The group uses the shared fixed-base table (G is the standard base point).
    bool UsesBaseTable() const { return m_standardBase; }

private:
    bool m_standardBase;
};
