// P-256 curve and group classes over the dedicated arithmetic (p256_curve.h).
#include "ec/p256_curve.h"

#include "ec/ecparams_tables.h"
#include "ec/p256_point.h"

#include <cstring>
#include <new>

namespace {

using Arith = p256::TP256Arith<p256::TP256Field>;
using Num = TBigNum<256>;
using Affine = TAffineECPoint<256, Num>;

const SECCommonSystemParams& row()
{
    for (const SECCommonSystemParams& r : kFips1863PrimeRows)
        if (r.bits == 256)
            return r;
    __builtin_unreachable();
}

Num rowNumber(const uint8_t* bytes, uint32_t len)
{
    Num v {};
    ecpoint_detail::setBytes(v, bytes, len);
    return v;
}

bool sameValue(const Num& a, const Num& b) { return std::memcmp(a.words, b.words, sizeof(uint32_t) * Num::kWords) == 0; }

// Value words in, Montgomery form out (coordinates below p; the domain entry reduces any
// 256-bit value).
p256::Fe load(const Num& v)
{
    p256::Fe a, r;
    std::memcpy(a.v, v.words, 32);
    p256fe::toMont(r, a);
    return r;
}

void store(const p256::Fe& m, Num& out)
{
    p256::Fe a;
    p256fe::fromMont(a, m);
    Num::Clear(&out);
    std::memcpy(out.words, a.v, 32);
    p256::wipe(a);
}

void limbs(const Num& k, p256::u64 out[4]) { std::memcpy(out, k.words, 32); }

void toAffinePoint(const p256::Prj& R, Affine& out)
{
    p256::Aff a;
    Arith::toAffine(a, R);
    const uint8_t form = out.form;
    store(a.x, out.X);
    store(a.y, out.Y);
    out.form = form;
    p256::wipe(a);
}

p256::Aff loadPoint(const Affine& P) { return {load(P.X), load(P.Y)}; }

const Affine& standardBase()
{
    static const Affine G = [] {
        Affine g;
        g.SetCoordinates(row().gx, row().gxLen, row().gy, row().gyLen);
        g.form = 4;
        return g;
    }();
    return G;
}

// The table of the standard base point, built on first use and kept for the process (88 KB).
const p256::BaseTable& baseTable()
{
    static const p256::BaseTable* table = [] {
        auto* t = new p256::BaseTable;
        Arith::buildBaseTable(*t, loadPoint(standardBase()));
        return t;
    }();
    return *table;
}

bool highBits(const Num& k) { return k.words[Num::kWords - 1] != 0; }

} // namespace

bool TP256CurveEquation::Matches(const Num& p, int32_t a, const Num& b)
{
    return a == -3 && sameValue(p, rowNumber(row().modulus, row().modulusLen)) &&
           sameValue(b, rowNumber(row().b, row().bLen));
}

void TP256CurveEquation::Mul(const Affine* P, const Num* k, Affine* R) const
{
    if (highBits(*k)) {
        TFpEllipticCurveEquationW<256>::Mul(P, k, R);
        return;
    }
    // The point is public: infinity needs no mask.
    if (P->IsZero()) {
        R->SetZero();
        return;
    }
    p256::u64 kw[4];
    limbs(*k, kw);
    p256::Prj r;
    Arith::mulSecret(r, loadPoint(*P), kw);
    toAffinePoint(r, *R);
    p256::wipe(r);
    p256::wipe(kw);
}

TP256Group::TP256Group(const Affine& G, const Scalar& n, std::shared_ptr<Curve> curve, uint32_t h)
    : Base(G, n, std::move(curve), h), m_standardBase(G.IsEqual(standardBase()))
{
    if (m_standardBase)
        baseTable();
}

bool TP256Group::CheckOrder(const Affine& P) const
{
    if (P.IsZero() || m_curve->IsOnCurveAffine(&P) != SC_OK)
        return false;
    // The dedicated Mul reduces its scalar modulo n, which would make n P infinity for every
    // point: the generic ladder multiplies by n itself.
    Affine T;
    static_cast<const TP256CurveEquation&>(*m_curve).TFpEllipticCurveEquationW<256>::Mul(&P, &m_n, &T);
    return T.IsZero();
}

int TP256Group::MulBase(const Scalar& k, Affine& out) const
{
    if (!m_standardBase || highBits(k)) {
        m_curve->Mul(&m_G, &k, &out);
        return SC_OK;
    }
    p256::u64 kw[4];
    limbs(k, kw);
    p256::Prj r;
    Arith::mulBaseSecret(r, baseTable(), kw);
    toAffinePoint(r, out);
    p256::wipe(r);
    p256::wipe(kw);
    return SC_OK;
}

int TP256Group::MulAdd(const Scalar& k1, const Affine& P1, const Scalar& k2, const Affine& P2, Affine& out) const
{
    // Public scalars and points. Only the standard base as first point takes the table.
    if (!m_standardBase || !P1.IsEqual(m_G) || P2.IsZero() || highBits(k1) || highBits(k2))
        return Base::MulAdd(k1, P1, k2, P2, out);
    p256::u64 u1[4], u2[4];
    limbs(k1, u1);
    limbs(k2, u2);
    p256::Prj r;
    Arith::mulAddPublic(r, baseTable(), u1, loadPoint(P2), u2);
    toAffinePoint(r, out);
    return SC_OK;
}
