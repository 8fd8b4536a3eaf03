#pragma once
// Bodies of the Montgomery curve class; included by xdh_<N>.cpp after xdh_impl.h (the ladder).
#include "common/status.h"
#include "common/wipe.h"
#include "edwards/edbytes.h"
#include "edwards/montcurve.h"
#include "rng/irng.h"

#include <cstring>

template <unsigned N, class Num>
void TAffineMCFpPoint<N, Num>::SetZero()
{
    std::memset(&u, 0, sizeof(u));
    std::memset(&v, 0, sizeof(v));
    v.words[0] = 1;
}

template <unsigned N, class Num>
bool TAffineMCFpPoint<N, Num>::IsZero() const
{
    Num one {};
    one.words[0] = 1;
    return Num::IsZero(&u) && Num::Compare(&v, &one) == 0;
}

template <unsigned N, class Num>
TFpMontgomeryCurveEquation<N, Num>::TFpMontgomeryCurveEquation(const IField<N>* f, const IField<N>* orderField)
    : m_f(f), m_order(orderField)
{
}

template <unsigned N, class Num>
void TFpMontgomeryCurveEquation<N, Num>::rhs(const Fe& u, Fe& w) const
{
    Fe t;
    m_f->AddWord(u.words, kA, t.words);   // u + A
    m_f->Mul(u.words, t.words, w.words);  // u^2 + A*u
    m_f->AddWordInPlace(1, w.words);
    m_f->Mul(u.words, w.words, w.words);  // u^3 + A*u^2 + u
}

template <unsigned N, class Num>
void TFpMontgomeryCurveEquation<N, Num>::ToAffine(const Prj& P, Aff& R) const
{
    if (Fe::IsZero(&P.X)) {
        R.SetZero();
        return;
    }
    Fe zi;
    m_f->Inverse(P.Z.words, zi.words); // 0 for Z = 0
    m_f->Mul(P.X.words, zi.words, R.u.words);
}

template <unsigned N, class Num>
void TFpMontgomeryCurveEquation<N, Num>::AddAffine(const Aff& P, const Aff& Q, Aff& R) const
{
    if (P.IsZero()) {
        R = Q;
        return;
    }
    if (Q.IsZero()) {
        R = P;
        return;
    }
    if (equal(P.u, Q.u)) {
        if (!equal(P.v, Q.v)) {
            R.SetZero(); // Q = -P
            return;
        }
        DoubleAffine(P, R);
        return;
    }
    // lambda = (v2 - v1) / (u2 - u1); u3 = lambda^2 - A - u1 - u2;
    // v3 = (2u1 + u2 + A)*lambda - lambda^3 - v1.
    Fe c, e, l, l2, l3, u3, t;
    m_f->Sub(Q.u.words, P.u.words, c.words);
    m_f->Sub(Q.v.words, P.v.words, e.words);
    m_f->Inverse(c.words, c.words);
    m_f->Mul(e.words, c.words, l.words);
    m_f->Sqr(l.words, l2.words);
    m_f->Mul(l2.words, l.words, l3.words);
    m_f->SubWord(l2.words, kA, u3.words);
    m_f->SubInPlace(P.u.words, u3.words);
    m_f->SubInPlace(Q.u.words, u3.words);
    m_f->Add(P.u.words, P.u.words, t.words);
    m_f->AddInPlace(Q.u.words, t.words);
    m_f->AddWordInPlace(kA, t.words);
    m_f->Mul(t.words, l.words, t.words);
    m_f->SubInPlace(l3.words, t.words);
    m_f->SubInPlace(P.v.words, t.words);
    R.u = u3;
    R.v = t;
}

template <unsigned N, class Num>
void TFpMontgomeryCurveEquation<N, Num>::SubAffine(const Aff& P, const Aff& Q, Aff& R) const
{
    Aff q = Q;
    NegAffine(q);
    AddAffine(P, q, R);
}

template <unsigned N, class Num>
void TFpMontgomeryCurveEquation<N, Num>::DoubleAffine(const Aff& P, Aff& R) const
{
    if (P.IsZero() || Fe::IsZero(&P.v)) {
        R.SetZero();
        return;
    }
    // lambda = (3u^2 + 2A*u + 1) / (2v); u3 = lambda^2 - A - 2u; v3 = (3u + A)*lambda - lambda^3 - v.
    Fe n, d, t, l, l2, l3, u3;
    m_f->Sqr(P.u.words, t.words);
    m_f->Add(t.words, t.words, n.words);
    m_f->AddInPlace(t.words, n.words);
    m_f->MulWord(P.u.words, 2 * kA, t.words);
    m_f->AddInPlace(t.words, n.words);
    m_f->AddWordInPlace(1, n.words);
    m_f->Add(P.v.words, P.v.words, d.words);
    m_f->Inverse(d.words, d.words);
    m_f->Mul(n.words, d.words, l.words);
    m_f->Sqr(l.words, l2.words);
    m_f->Mul(l2.words, l.words, l3.words);
    m_f->SubWord(l2.words, kA, u3.words);
    m_f->SubInPlace(P.u.words, u3.words);
    m_f->SubInPlace(P.u.words, u3.words);
    m_f->Add(P.u.words, P.u.words, t.words);
    m_f->AddInPlace(P.u.words, t.words);
    m_f->AddWordInPlace(kA, t.words);
    m_f->Mul(t.words, l.words, t.words);
    m_f->SubInPlace(l3.words, t.words);
    m_f->SubInPlace(P.v.words, t.words);
    R.u = u3;
    R.v = t;
}

template <unsigned N, class Num>
void TFpMontgomeryCurveEquation<N, Num>::NegAffine(Aff& P) const
{
    if (!P.IsZero())
        m_f->NegInPlace(P.v.words);
}

template <unsigned N, class Num>
void TFpMontgomeryCurveEquation<N, Num>::DoubleProjective(const Prj& P, Prj& R) const
{
    if (Fe::IsZero(&P.X) || Fe::IsZero(&P.Z)) {
        R = Prj {};
        return;
    }
    Fe aa, bb, e, t;
    m_f->Add(P.X.words, P.Z.words, t.words);
    m_f->Sqr(t.words, aa.words);
    m_f->Sub(P.X.words, P.Z.words, t.words);
    m_f->Sqr(t.words, bb.words);
    m_f->Sub(aa.words, bb.words, e.words);
    m_f->Mul(aa.words, bb.words, R.X.words);
    m_f->MulWord(e.words, kA24, t.words);
    m_f->AddInPlace(bb.words, t.words);
    m_f->Mul(e.words, t.words, R.Z.words);
}

template <unsigned N, class Num>
int TFpMontgomeryCurveEquation<N, Num>::Compress(const Aff& P, Fe& out) const
{
    std::memset(&out, 0, sizeof(out));
    out = P.u;
    return SC_OK;
}

template <unsigned N, class Num>
int TFpMontgomeryCurveEquation<N, Num>::Decompress(const Fe& u, Aff& P) const
{
    Fe w, v;
    rhs(u, w);
    if (!m_f->Sqrt(w.words, v.words))
        return SC_NO_ROOT;
    P.u = u;
    P.v = v;
    P.form = 4;
    return SC_OK;
}

template <unsigned N, class Num>
int TFpMontgomeryCurveEquation<N, Num>::RandomPoint(IRNG* rng, Aff& P) const
{
    if (rng == nullptr)
        return SC_NULL_ARG;
    Fe u, w, v;
    for (;;) {
        std::memset(&u, 0, sizeof(u));
        const int rc = m_f->Random(rng, u.words);
        if (rc != SC_OK)
            return rc;
        Fe one {};
        one.words[0] = 1;
        if (Fe::IsZero(&u) || equal(u, one))
            continue;
        rhs(u, w);
        if (m_f->Sqrt(w.words, v.words))
            break;
    }
    if (rng->GenerateBit())
        m_f->NegInPlace(v.words);
    P.u = u;
    P.v = v;
    return SC_OK;
}

template <unsigned N, class Num>
int TFpMontgomeryCurveEquation<N, Num>::IsOnCurveAffine(const Aff& P) const
{
    if (P.IsZero())
        return SC_OK;
    Fe w, v2;
    rhs(P.u, w);
    m_f->Sqr(P.v.words, v2.words);
    return equal(w, v2) ? SC_OK : SC_NO_ROOT;
}

template <unsigned N, class Num>
void TFpMontgomeryCurveEquation<N, Num>::Mul(const Aff& P, const Fe& k, Aff& R) const
{
    uint8_t kb[sizeof(Fe)];
    edw::storeLE(k, kb, N / 8 + 1);
    Prj r;
    xdhdetail::ladderXZ<N>(*m_f, P.u, kb, N / 8 + 1, r.X, r.Z);
    if (Fe::IsZero(&r.Z))
        R.SetZero(); // the point at infinity
    else
        ToAffine(r, R);
    secureWipe(kb, sizeof(kb));
    secureWipeObject(r);
}

template <unsigned N, class Num>
void TFpMontgomeryCurveEquation<N, Num>::MulWord(const Aff& P, uint32_t k, Aff& R) const
{
    Fe kk {};
    kk.words[0] = k;
    Mul(P, kk, R);
}
