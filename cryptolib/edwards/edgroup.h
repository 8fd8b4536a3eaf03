#pragma once
// Points and curve adapter through which the shared group templates (ec/ecgroup.h: plain,
// Mx, and the comb classes Pre and PreMx) serve the Edwards curves (RFC 8032, DSTU 9041)
// over the shared Edwards arithmetic (edcurve.h). The comb reads every table entry under
// masks and adds in every step (complete formulas: no neutral-element branch), so
// base-point products of secret scalars take the same steps for every scalar.
//
// The neutral element is (0, 1). Group points hold x in X and y in Y, except DSTU 9041
// points (kExchanged), which keep the standard's coordinates exchanged (dstu9041.h).
#include "bigint/tbignum.h"
#include "common/status.h"
#include "common/wipe.h"
#include "ec/ecgroup.h"
#include "edwards/edbytes.h"
#include "edwards/edcurve.h"

#include <cstring>
#include <memory>

template <unsigned N, class Num, bool kExchanged>
struct TEdCGroupPoint {
    static constexpr unsigned S = Num::kWords;
    static constexpr unsigned kBits = N;
    Num X {}, Y {};
    uint8_t form = 0;

    void SetZero()
    {
        std::memset(&X, 0, sizeof(X));
        std::memset(&Y, 0, sizeof(Y));
        Y.words[0] = 1;
    }
    bool IsZero() const
    {
        Num one {};
        one.words[0] = 1;
        return Num::IsZero(&X) && Num::Compare(&Y, &one) == 0;
    }
    bool IsEqual(const TEdCGroupPoint& o) const
    {
        return Num::Compare(&X, &o.X) == 0 && Num::Compare(&Y, &o.Y) == 0;
    }
    // x then y, little-endian (DSTU 9041 points store them exchanged).
    int SetCoordinates(const uint8_t* x, uint32_t xLen, const uint8_t* y, uint32_t yLen)
    {
        if (xLen > (N + 7) / 8 || yLen > (N + 7) / 8)
            return SC_BAD_LENGTH;
        edw::loadLE(kExchanged ? Y : X, x, xLen);
        edw::loadLE(kExchanged ? X : Y, y, yLen);
        return SC_OK;
    }
};

template <unsigned N, class Num>
struct TEdCGroupPrjPoint {
    Num X {}, Y {}, Z {};
    void SetZero()
    {
        std::memset(this, 0, sizeof(*this));
        Y.words[0] = 1;
        Z.words[0] = 1;
    }
};

// An Edwards curve in the form the group templates call (pointer arguments, the result may
// be an argument). Results that may derive from secrets are made affine by the fixed
// exponentiation.
template <unsigned N, class Num, bool kExchanged>
class TEdCGroupCurve {
public:
    using Aff = TEdCGroupPoint<N, Num, kExchanged>;
    using Prj = TEdCGroupPrjPoint<N, Num>;
    using Curve = TEdCurve<N>;

    explicit TEdCGroupCurve(const Curve* curve) : m_c(curve) {}

    void Mul(const Aff* P, const Num* k, Aff* R) const
    {
        uint8_t kb[sizeof(Num)];
        edw::storeLE(*k, kb, sizeof(Num));
        typename Curve::Prj q = prj(*P);
        m_c->mul(q, kb, sizeof(Num), q);
        affine(q, *R);
        secureWipe(kb, sizeof(kb));
        secureWipeObject(q);
    }
    void MulWord(const Aff* P, uint32_t k, Aff* R) const
    {
        Num kk {};
        kk.words[0] = k;
        Mul(P, &kk, R);
    }
    void AddAffine(const Aff* P, const Aff* Q, Aff* R) const
    {
        // Public points only (table building, sums of public points): the faster inverse.
        typename Curve::Prj a = prj(*P), b = prj(*Q);
        m_c->add(a, b, a);
        typename Curve::Aff r;
        m_c->toAffine(a, r, false);
        R->X = r.x;
        R->Y = r.y;
    }
    void AddMixed(const Prj* P, const Aff* Q, Prj* R) const
    {
        const Prj q = tmp(*Q);
        AddProjective(P, &q, R);
    }
    void AddProjective(const Prj* P, const Prj* Q, Prj* R) const
    {
        typename Curve::Prj a = cast(*P), b = cast(*Q);
        m_c->add(a, b, a);
        *R = back(a);
    }
    void DoubleProjective(const Prj* P, Prj* R) const
    {
        typename Curve::Prj a = cast(*P);
        m_c->dbl(a, a);
        *R = back(a);
    }
    void ToAffine(const Prj* P, Aff* R) const { affine(cast(*P), *R); }
    int IsOnCurveAffine(const Aff* P) const
    {
        typename Curve::Aff a { P->X, P->Y };
        return m_c->belowP(a.x) && m_c->belowP(a.y) && m_c->onCurve(a) ? SC_OK : SC_NO_ROOT;
    }
    int RandomPoint(IRNG* rng, Aff* P) const
    {
        typename Curve::Aff a;
        const int rc = m_c->randomPoint(rng, a);
        if (rc == SC_OK) {
            P->X = a.x;
            P->Y = a.y;
        }
        return rc;
    }

private:
    static typename Curve::Prj cast(const Prj& p) { return { p.X, p.Y, p.Z }; }
    static Prj back(const typename Curve::Prj& p)
    {
        Prj r;
        r.X = p.X;
        r.Y = p.Y;
        r.Z = p.Z;
        return r;
    }
    static Prj tmp(const Aff& a)
    {
        Prj r;
        r.X = a.X;
        r.Y = a.Y;
        std::memset(&r.Z, 0, sizeof(r.Z));
        r.Z.words[0] = 1;
        return r;
    }
    static typename Curve::Prj prj(const Aff& a) { return cast(tmp(a)); }
    void affine(const typename Curve::Prj& q, Aff& R) const
    {
        typename Curve::Aff a;
        m_c->toAffine(q, a, true);
        R.X = a.x;
        R.Y = a.y;
    }

    const Curve* m_c;
};

