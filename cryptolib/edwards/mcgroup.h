#pragma once
// The RFC 7748 point groups: the shared plain group templates (ec/ecgroup.h: TAdditiveGroup
// and TAdditiveGroupMx) over the Montgomery curves through an adapter. Products carry both
// coordinates: the ladder gives u of k*P and of (k+1)*P, and v follows by the Okeya-Sakurai
// recovery, so sums of products (MulAdd) are right as well as u alone.
//
// The comb groups need complete projective additions, which the x-only Montgomery
// arithmetic does not have; these sets build no comb (X25519 runs the limb ladder anyway).
#include "bigint/tbignum.h"
#include "common/status.h"
#include "common/wipe.h"
#include "ec/ecgroup.h"
#include "edwards/edbytes.h"
#include "edwards/edgroup.h"
#include "edwards/montcurve.h"
#include "field/secret_inverse.h"

#include <cstring>

namespace xdhdetail {
template <unsigned N>
void ladderXZ(const IField<N>& f, const TBigNum<N>& x1, const uint8_t* k, uint32_t kLen, TBigNum<N>& x2,
              TBigNum<N>& z2);
} // namespace xdhdetail

// (u, v) in X and Y; the neutral element is (0, 1), not a point of the curve.
template <unsigned N, class Num = TBigNum<N>>
using TRFC7748GroupPoint = TEdCGroupPoint<N, Num, false, IAMCPoint>;

// Public sums only (MulAdd): the "projective" point is an affine one, added and doubled by
// the curve's affine formulas.
template <unsigned N, class Num = TBigNum<N>>
struct TRFC7748GroupSum {
    TRFC7748GroupPoint<N, Num> P;
    void SetZero() { P.SetZero(); }
};

template <unsigned N, class Num = TBigNum<N>>
class TMCGroupCurve final
    : public IFpEdCCurveEquation<N, TRFC7748GroupPoint<N, Num>, TRFC7748GroupSum<N, Num>, Num> {
public:
    using Aff = TRFC7748GroupPoint<N, Num>;
    using Prj = TRFC7748GroupSum<N, Num>;
    using Curve = TFpMontgomeryCurveEquation<N, Num>;

    // The fields must outlive the adapter (the parameter set owns them and the curve).
    TMCGroupCurve(const Curve* curve, IField<N>* field, IField<N>* orderField)
        : m_c(curve), m_f(field), m_order(orderField)
    {
    }

    IField<N>* GetField() const override { return m_f; }
    IField<N>* GetOrderField() const override { return m_order; }

    // R = k*P for any k of the element width: two ladders and fixed-time inverses. The
    // division in the recovery is by 2v of P (public). The recovery runs for every k, and a
    // product at infinity (k*P, or (k+1)*P, when k*P = -P) is taken in its place under masks,
    // so k = 0 or n - 1 runs the steps of any other scalar. Only P (public) is branched on.
    void Mul(const Aff* P, const TBigNum<N>* k, Aff* R) const override
    {
        if (P->IsZero()) {
            R->SetZero();
            return;
        }
        if (Num::IsZero(&P->Y)) {
            // (0, 0), of order two: k*P is P for odd k.
            if (k->words[0] & 1)
                *R = *P;
            else
                R->SetZero();
            return;
        }
        constexpr uint32_t K = N / 8 + 2;
        uint8_t k0[K] = {}, k1[K] = {};
        edw::storeLE(*k, k0, N / 8 + 1);
        unsigned carry = 1;
        for (uint32_t i = 0; i < K; ++i) {
            const unsigned s = k0[i] + carry;
            k1[i] = uint8_t(s);
            carry = s >> 8;
        }
        Num x1, z1, x2, z2;
        xdhdetail::ladderXZ<N>(*m_f, P->X, k0, K, x1, z1);
        xdhdetail::ladderXZ<N>(*m_f, P->X, k1, K, x2, z2);
        secureWipe(k0, sizeof(k0));
        secureWipe(k1, sizeof(k1));
        // A zero Z inverts to zero: the recovery then gives a value that is masked away.
        Aff rec, minusP;
        recoverV(*P, x1, z1, x2, z2, rec);
        minusP.X = P->X;
        m_f->Neg(P->Y.words, minusP.Y.words);
        const uint32_t atInfinity = zeroMask(z1);                 // k*P = O
        const uint32_t minus = zeroMask(z2) & ~atInfinity;        // (k+1)*P = O: k*P = -P
        constexpr unsigned W = Num::kWords;
        Num zero {}, one {};
        one.words[0] = 1;
        edw::maskedCopy<W>(rec.X.words, minusP.X.words, minus);
        edw::maskedCopy<W>(rec.Y.words, minusP.Y.words, minus);
        edw::maskedCopy<W>(rec.X.words, zero.words, atInfinity);
        edw::maskedCopy<W>(rec.Y.words, one.words, atInfinity);
        R->X = rec.X;
        R->Y = rec.Y;
        rec.Clear();
        minusP.Clear();
        secureWipeObject(x1);
        secureWipeObject(z1);
        secureWipeObject(x2);
        secureWipeObject(z2);
    }
    void MulWord(const Aff* P, uint32_t k, Aff* R) const override
    {
        Num kk {};
        kk.words[0] = k;
        Mul(P, &kk, R);
    }
    void AddAffine(const Aff* P, const Aff* Q, Aff* R) const override
    {
        typename Curve::Aff a = mc(*P), b = mc(*Q), r;
        m_c->AddAffine(a, b, r);
        back(r, *R);
    }
    void DoubleProjective(const Prj* P, Prj* R) const override
    {
        typename Curve::Aff r;
        m_c->DoubleAffine(mc(P->P), r);
        back(r, R->P);
    }
    void AddMixed(const Prj* P, const Aff* Q, Prj* R) const override { AddAffine(&P->P, Q, &R->P); }
    void AddProjective(const Prj* P, const Prj* Q, Prj* R) const override { AddAffine(&P->P, &Q->P, &R->P); }
    void AddProjectiveZ1(const Prj* P, const Prj* Q, Prj* R) const override { AddProjective(P, Q, R); }
    void SubProjective(const Prj* P, const Prj* Q, Prj* R) const override { SubAffine(&P->P, &Q->P, &R->P); }
    void SubAffine(const Aff* P, const Aff* Q, Aff* R) const override
    {
        typename Curve::Aff r;
        m_c->SubAffine(mc(*P), mc(*Q), r);
        back(r, *R);
    }
    void DoubleAffine(const Aff* P, Aff* R) const override
    {
        typename Curve::Aff r;
        m_c->DoubleAffine(mc(*P), r);
        back(r, *R);
    }
    void NegProjective(Prj* P) const override { NegAffine(&P->P); }
    void NegAffine(Aff* P) const override
    {
        if (!P->IsZero())
            m_f->NegInPlace(P->Y.words);
    }
    void ToAffine(const Prj* P, Aff* R) const override { *R = P->P; }
    // The u-only form of RFC 7748: out = u, whatever separateBit; result 0. No sign of v is
    // carried, so Decompress gives P or -P.
    int32_t Compress(const Aff* P, Num* out, bool) const override
    {
        *out = P->X;
        return 0;
    }
    // v from u (either root; form not used); SC_NO_ROOT for a u of the twist.
    int Decompress(const Num* x, Aff* R, int32_t) const override
    {
        typename Curve::Aff a;
        const int rc = m_c->Decompress(*x, a);
        if (rc != SC_OK)
            return rc;
        back(a, *R);
        R->form = 4;
        return SC_OK;
    }
    int IsOnCurveProjective(const Prj* P) const override { return IsOnCurveAffine(&P->P); }
    // u itself, as RFC 7748 hands a point on: not reduced modulo n.
    void XModOrder(const Aff* P, TBigNum<N>* out) const override { *out = P->X; }
    // The neutral element (0, 1), no point of the curve, counts as on it, as on the other
    // curves of the library (the group's order checks meet it).
    int IsOnCurveAffine(const Aff* P) const override
    {
        if (P->IsZero())
            return SC_OK;
        return m_c->IsOnCurveAffine(mc(*P));
    }
    int RandomPoint(IRNG* rng, Aff* P) const override
    {
        typename Curve::Aff a;
        const int rc = m_c->RandomPoint(rng, a);
        if (rc == SC_OK)
            back(a, *P);
        return rc;
    }

private:
    // All ones when every word of v is zero, without a branch.
    static uint32_t zeroMask(const Num& v)
    {
        uint32_t acc = 0;
        for (unsigned i = 0; i < Num::kWords; ++i)
            acc |= v.words[i];
        return edw::eqMask(acc, 0);
    }
    // Okeya-Sakurai: for P = (x, y), Q = k*P = (x1, y1) and x2 = u(P + Q),
    // y1 = ((x1 x + 1)(x1 + x + 2A) - 2A - (x1 - x)^2 x2) / (2y).
    void recoverV(const Aff& P, const Num& X1, const Num& Z1, const Num& X2, const Num& Z2, Aff& R) const
    {
        Num x1, x2, t, s, w, d;
        invertSecret(*m_f, Z1.words, t.words);
        m_f->Mul(X1.words, t.words, x1.words);
        invertSecret(*m_f, Z2.words, t.words);
        m_f->Mul(X2.words, t.words, x2.words);
        const uint32_t a = m_c->GetA();
        m_f->Mul(x1.words, P.X.words, t.words);
        m_f->AddWordInPlace(1, t.words);             // x1 x + 1
        m_f->Add(x1.words, P.X.words, s.words);
        m_f->AddWordInPlace(a, s.words);
        m_f->AddWordInPlace(a, s.words);             // x1 + x + 2A
        m_f->Mul(t.words, s.words, w.words);
        Num twoA {};
        twoA.words[0] = 2 * a;
        m_f->Sub(w.words, twoA.words, w.words);      // - 2A
        m_f->Sub(x1.words, P.X.words, d.words);
        m_f->Sqr(d.words, d.words);
        m_f->Mul(d.words, x2.words, d.words);
        m_f->Sub(w.words, d.words, w.words);         // - (x1 - x)^2 x2
        m_f->Add(P.Y.words, P.Y.words, t.words);
        m_f->Inverse(t.words, t.words);              // public: 1 / 2y
        m_f->Mul(w.words, t.words, R.Y.words);
        R.X = x1;
        secureWipeObject(x1);
        secureWipeObject(x2);
        secureWipeObject(w);
        secureWipeObject(d);
        secureWipeObject(s);
    }
    static typename Curve::Aff mc(const Aff& p)
    {
        typename Curve::Aff a;
        a.u = p.X;
        a.v = p.Y;
        a.form = 4;
        return a;
    }
    static void back(const typename Curve::Aff& a, Aff& p)
    {
        p.X = a.u;
        p.Y = a.v;
    }

    const Curve* m_c;
    IField<N>* m_f;
    IField<N>* m_order;
};

// The curve-equation interface of the Montgomery family.
template <unsigned N, class Num = TBigNum<N>>
using IFpMontgomeryCurveEquation = IFpEdCCurveEquation<N, TRFC7748GroupPoint<N, Num>, TRFC7748GroupSum<N, Num>, Num>;

template <unsigned N>
using TRFC7748Group = IAdditiveGroup<N, TRFC7748GroupPoint<N>>;
