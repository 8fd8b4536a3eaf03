// Validation of binary-curve domain parameters that come from a caller (not a built-in row):
// every property the arithmetic relies on is checked before any key or signature uses them.
#pragma once

#include "bigint/barrett.h"
#include "common/status.h"
#include "ec/ec2m_curve.h"
#include "ec/ecp_curve.h"
#include "field/binfield.h"
#include "field/fpfield.h"

#include <memory>

namespace ecparams_detail {
// Index of the highest set bit over the words the arithmetic reads (-1 for zero).
template <class Num>
int topBit(const Num& v)
{
    for (unsigned i = Num::kWords; i-- > 0;)
        if (v.words[i] != 0)
            return int(32 * i + 31 - unsigned(__builtin_clz(v.words[i])));
    return -1;
}

template <class Num>
bool below(const Num& a, const Num& b)
{
    for (unsigned i = Num::kWords; i-- > 0;)
        if (a.words[i] != b.words[i])
            return a.words[i] < b.words[i];
    return false;
}
} // namespace ecparams_detail

// The field polynomial alone: degree m, constant term, irreducible. Run before any field
// arithmetic over a polynomial from outside (a reducible f makes inversion fail).
//   SC_BAD_SIZE  f not of degree m;  SC_REJECTED  f reducible or without constant term;
//   SC_UNSUPPORTED  m not prime
template <unsigned m>
int CheckF2mPolynomial(const TBigPoly<m>& f)
{
    using Poly = TBigPoly<m>;
    for (unsigned d = 2; d * d <= m; ++d)
        if (m % d == 0)
            return SC_UNSUPPORTED;
    if (ecparams_detail::topBit(f) != int(m))
        return SC_BAD_SIZE;
    std::unique_ptr<IField<m>> field;
    if (int st = createF2mField<m>(F2M_KIND_GENERIC, f.words, field); st != SC_OK)
        return st; // constant term
    // For prime m, f of degree m is irreducible iff x^(2^m) = x mod f and f has no root in
    // GF(2), i.e. f(0) = 1 (checked above) and an odd number of terms (f(1) = 1).
    unsigned terms = 0;
    for (uint32_t w : f.words)
        terms += static_cast<unsigned>(__builtin_popcount(w));
    if (terms % 2 == 0)
        return SC_REJECTED;
    Poly x {}, t {};
    x.words[0] = 2;
    t = x;
    for (unsigned i = 0; i < m; ++i)
        field->Sqr(t.words, t.words);
    for (unsigned i = 0; i < Poly::kWords; ++i)
        if (t.words[i] != x.words[i])
            return SC_REJECTED;
    return SC_OK;
}

// y^2 + xy = x^3 + a x^2 + b over GF(2^m) = GF(2)[x]/f, G of prime order n, cofactor h.
//   SC_BAD_SIZE   f not of degree m
//   SC_REJECTED   f reducible or without constant term, a not 0 or 1, b = 0
//   SC_BAD_KEY    n even, composite or below 2^32
//   SC_OUT_OF_RANGE  h*n outside the Hasse interval around 2^m + 1
//   SC_BAD_POINT  G missing (infinity), not on the curve, or n*G != O
//   SC_UNSUPPORTED  m not prime (the irreducibility test below needs a prime degree)
// The check multiplies in full; parameters are public, so its time may depend on them.
template <unsigned m>
int CheckF2mDomainParams(const TBigPoly<m>& f, int32_t a, const TBigPoly<m>& b, const TBigNum<m>& n, uint32_t h,
                         const TAffineECPoint<m, TBigPoly<m>>& G)
{
    using Poly = TBigPoly<m>;
    using Num = TBigNum<m>;
    if (a != 0 && a != 1)
        return SC_REJECTED;
    if (int st = CheckF2mPolynomial<m>(f); st != SC_OK)
        return st;
    std::unique_ptr<IField<m>> field;
    if (int st = createF2mField<m>(F2M_KIND_GENERIC, f.words, field); st != SC_OK)
        return st;
    // Elements from outside must be reduced: the field operations assume it.
    if (ecparams_detail::topBit(b) >= int(m) || ecparams_detail::topBit(G.X) >= int(m) ||
        ecparams_detail::topBit(G.Y) >= int(m))
        return SC_OUT_OF_RANGE;
    bool bZero = true;
    for (uint32_t w : b.words)
        bZero = bZero && w == 0;
    if (bZero)
        return SC_REJECTED;

    std::unique_ptr<IField<m>> order;
    if (int st = createFpField<m, TBarrettReducer<m, Num>>(n.words, order); st != SC_OK)
        return st; // n odd, prime, at least 2^32
    if (h == 0)
        return SC_OUT_OF_RANGE;
    // Hasse: |h*n - (2^m + 1)| <= 2^(m/2 + 1).
    Num hn {}, q {}, diff {};
    Num::MulWord(&hn, &n, h);
    q.words[m / 32] = 1u << (m % 32);
    Num::AddWordInPlace(&q, 1);
    if (Num::Compare(&hn, &q) >= 0)
        Num::Sub(&diff, &hn, &q);
    else
        Num::Sub(&diff, &q, &hn);
    if (Num::HighestBit(&diff) > static_cast<int>(m / 2 + 1))
        return SC_OUT_OF_RANGE;

    if (G.IsZero())
        return SC_BAD_POINT;
    std::unique_ptr<IEllipticCurveEquation<m, Poly>> curve(
        newF2mCurve<m>(F2mCurveRule::Generic, false, a, &b, field.get(), order.get()));
    if (!curve)
        return SC_ALLOC_FAILED;
    if (curve->IsOnCurveAffine(&G) != SC_OK)
        return SC_BAD_POINT;
    TAffineECPoint<m, Poly> r;
    curve->Mul(&G, &n, &r);
    return r.IsZero() ? SC_OK : SC_BAD_POINT;
}

// y^2 = x^3 + a x + b over GF(p). Coef picks the curve class: SmallA (a = aSmall), FieldA
// (a = *aField), Koblitz (a = 0, b a word).
//   SC_BAD_KEY    p or n even, composite or below 2^32
//   SC_REJECTED   4a^3 + 27b^2 = 0 (singular curve)
//   SC_OUT_OF_RANGE  h*n outside the Hasse interval around p + 1
//   SC_BAD_POINT  G missing (infinity), not on the curve, or n*G != O
template <unsigned N, EcpCoef Coef>
int CheckFpDomainParams(const TBigNum<N>& p, int32_t aSmall, const TBigNum<N>* aField, const TBigNum<N>& b,
                        const TBigNum<N>& n, uint32_t h, const TAffineECPoint<N, TBigNum<N>>& G)
{
    using Num = TBigNum<N>;
    std::unique_ptr<IField<N>> field, order;
    if (int st = createFpField<N, TBarrettReducer<N, Num>>(p.words, field); st != SC_OK)
        return st;
    if (int st = createFpField<N, TBarrettReducer<N, Num>>(n.words, order); st != SC_OK)
        return st;
    // Discriminant: 4a^3 + 27b^2 != 0 mod p.
    Num a {}, t {}, u {};
    if ((Coef == EcpCoef::FieldA) != (aField != nullptr))
        return SC_NULL_ARG;
    if (Coef == EcpCoef::Koblitz && (aSmall != 0 || !mpw::isZero<Num::kWords - 1>(b.words + 1)))
        return SC_UNSUPPORTED;
    if (aField != nullptr) {
        if (Num::Compare(aField, &p) >= 0)
            return SC_OUT_OF_RANGE;
        a = *aField;
    } else {
        a.words[0] = static_cast<uint32_t>(aSmall < 0 ? -aSmall : aSmall);
        if (aSmall < 0)
            field->Neg(a.words, a.words);
    }
    if (Num::Compare(&b, &p) >= 0)
        return SC_OUT_OF_RANGE;
    field->Sqr(a.words, t.words);
    field->Mul(t.words, a.words, t.words);
    field->MulWord(t.words, 4, t.words);
    field->Sqr(b.words, u.words);
    field->MulWord(u.words, 27, u.words);
    field->Add(t.words, u.words, t.words);
    if (Num::IsZero(&t))
        return SC_REJECTED;
    if (h == 0)
        return SC_OUT_OF_RANGE;
    // Hasse: |h*n - (p + 1)| <= 2 sqrt(p).
    Num hn {}, q = p, diff {};
    Num::MulWord(&hn, &n, h);
    Num::AddWordInPlace(&q, 1);
    if (Num::Compare(&hn, &q) >= 0)
        Num::Sub(&diff, &hn, &q);
    else
        Num::Sub(&diff, &q, &hn);
    if (Num::HighestBit(&diff) > (Num::HighestBit(&p) + 1) / 2 + 1)
        return SC_OUT_OF_RANGE;

    if (G.IsZero())
        return SC_BAD_POINT;
    if (!ecparams_detail::below(G.X, p) || !ecparams_detail::below(G.Y, p))
        return SC_OUT_OF_RANGE;
    auto onCurveOfOrderN = [&](const auto& curve) {
        if (curve.IsOnCurveAffine(&G) != SC_OK)
            return SC_BAD_POINT;
        TAffineECPoint<N, Num> r;
        curve.Mul(&G, &n, &r);
        return r.IsZero() ? SC_OK : SC_BAD_POINT;
    };
    if constexpr (Coef == EcpCoef::FieldA)
        return onCurveOfOrderN(TFpBrEllipticCurveEquationW<N>(a, b, field.get(), order.get()));
    else if constexpr (Coef == EcpCoef::Koblitz)
        return onCurveOfOrderN(TFpKoblitzCurveEquation<N>(b.words[0], field.get(), order.get()));
    else
        return onCurveOfOrderN(TFpEllipticCurveEquationW<N>(aSmall, b, field.get(), order.get()));
}
