#pragma once
// Bodies of TFpCurveEquation; included only by ecp_<N>.cpp.
#include "bigint/words.h"
#include "common/status.h"
#include "common/wipe.h"
#include "ec/ecp_curve.h"
#include "rng/irng.h"

namespace ecp_detail {

// Masks are all ones or all zeros; the empty asm keeps the compiler from turning the
// masked forms back into branches.
inline uint32_t opaque(uint32_t m)
{
    asm("" : "+r"(m));
    return m;
}

// All ones when the n words are zero.
template <unsigned n>
inline uint32_t zeroMask(const uint32_t* a)
{
    uint32_t acc = 0;
    for (unsigned i = 0; i < n; ++i)
        acc |= a[i];
    return opaque(uint32_t((uint64_t(acc) - 1) >> 32));
}

// out = mask ? a : b, word by word (out may be a or b).
template <unsigned n>
inline void select(uint32_t mask, const uint32_t* a, const uint32_t* b, uint32_t* out)
{
    for (unsigned i = 0; i < n; ++i)
        out[i] = (a[i] & mask) | (b[i] & ~mask);
}

template <unsigned n>
inline void swap(uint32_t mask, uint32_t* a, uint32_t* b)
{
    for (unsigned i = 0; i < n; ++i) {
        const uint32_t t = (a[i] ^ b[i]) & mask;
        a[i] ^= t;
        b[i] ^= t;
    }
}

template <unsigned n>
inline bool isOne(const uint32_t* a)
{
    return a[0] == 1 && mpw::isZero<n - 1>(a + 1);
}

template <class Prj>
inline void wipePrj(Prj& P)
{
    secureWipeObject(P.X);
    secureWipeObject(P.Y);
    secureWipeObject(P.Z);
}

template <class Num>
inline void setWord(Num& x, uint32_t w)
{
    mpw::zero<Num::kStorageWords>(x.words);
    x.words[0] = w;
}

} // namespace ecp_detail

// ------------------------------------------------------------------- construction

template <unsigned N, EcpCoef Coef, class Iface>
TFpCurveEquation<N, Coef, Iface>::TFpCurveEquation(int32_t smallA, const Num* a, const Num* b, uint32_t bWord,
                                                   IField<N>* field, IField<N>* order)
    : m_smallA(smallA), m_bWord(bWord), m_field(field), m_order(order)
{
    mpw::zero<Num::kStorageWords>(m_a.words);
    if (a != nullptr)
        Num::Copy(&m_a, a);
    if constexpr (Coef == EcpCoef::Koblitz) {
        ecp_detail::setWord(m_b, bWord);
    } else {
        mpw::zero<Num::kStorageWords>(m_b.words);
        if (b != nullptr)
            Num::Copy(&m_b, b);
    }
    mpw::zero<Num::kStorageWords>(m_pMinus2.words);
    if (field != nullptr) {
        mpw::copy<kWords>(m_pMinus2.words, field->GetModulus());
        Num::SubWordInPlace(&m_pMinus2, 2);
    }
}

template <unsigned N, EcpCoef Coef, class Iface>
bool TFpCurveEquation<N, Coef, Iface>::belowP(const Num& x) const
{
    return mpw::compare<kWords>(x.words, m_field->GetModulus()) < 0;
}

// ------------------------------------------------------------------- conversions

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::ToAffine(const Prj* P, Affine* R) const
{
    // Z comes from secret scalars too (the comb's k*G): Fermat's fixed sequence of
    // operations, not the field's variable-time inversion. Infinity (Z = 0) needs no
    // branch: 0^(p-2) = 0 gives (0, 0).
    Num t, u;
    m_field->Pow(P->Z.words, &m_pMinus2, t.words);
    sqr(t, u);
    mul(u, P->X, R->X);
    mul(t, u, t);
    mul(t, P->Y, R->Y);
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::NegProjective(Prj* P) const
{
    m_field->Neg(P->Y.words, P->Y.words);
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::NegAffine(Affine* P) const
{
    m_field->Neg(P->Y.words, P->Y.words);
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::XModOrder(const Affine* P, TBigNum<N>* r) const
{
    const uint32_t* n = m_order->GetModulus();
    if (mpw::compare<kWords>(P->X.words, n) < 0) {
        Num::Copy(r, &P->X);
        return;
    }
    Num wide;
    mpw::zero<Num::kStorageWords>(wide.words);
    mpw::copy<kWords>(wide.words, P->X.words);
    m_order->Reduce(wide.words, r->words);
}

// ------------------------------------------------------------------- doubling

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::DoubleAffine(const Affine* P, Affine* R) const
{
    if (Num::IsZero(&P->Y)) {
        R->SetZero();
        return;
    }
    Num t1, t2, t3;
    add(P->Y, P->Y, t1);
    m_field->Inverse(t1.words, t2.words);
    sqr(P->X, t1);
    add(t1, t1, t3);
    addIn(t1, t3);
    if constexpr (Coef == EcpCoef::SmallA) {
        if (m_smallA < 0)
            m_field->SubWordInPlace(0u - uint32_t(m_smallA), t3.words);
        else if (m_smallA > 0)
            m_field->AddWordInPlace(uint32_t(m_smallA), t3.words);
    } else if constexpr (Coef == EcpCoef::FieldA) {
        addIn(m_a, t3);
    }
    mul(t2, t3, t1); // lambda
    sqr(t1, t3);
    subIn(P->X, t3);
    subIn(P->X, t3); // x3
    sub(P->X, t3, t2);
    Num::Copy(&R->X, &t3);
    mul(t2, t1, t2);
    sub(t2, P->Y, R->Y);
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::DoubleProjective(const Prj* P, Prj* R) const
{
    // Y = 0 or Z = 0 give Z3 = 0 by themselves: no branch on infinity, which the comb's
    // accumulator is for as long as the scalar's top digits are zero.
    doubleFormula(*P, *R);
    normalizeInfinity(*R);
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::normalizeInfinity(Prj& R) const
{
    Num one;
    ecp_detail::setWord(one, 1);
    const uint32_t inf = ecp_detail::zeroMask<kWords>(R.Z.words);
    ecp_detail::select<kWords>(inf, one.words, R.X.words, R.X.words);
    ecp_detail::select<kWords>(inf, one.words, R.Y.words, R.Y.words);
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::doubleFormula(const Prj& P, Prj& R) const
{
    if constexpr (Coef == EcpCoef::Koblitz) {
        // a = 0: A = X^2, B = Y^2, C = B^2, D = 2((X + B)^2 - A - C), E = 3A,
        // X3 = E^2 - 2D, Y3 = E(D - X3) - 8C, Z3 = 2YZ.
        Num A, B, C, D, E, F, G;
        sqr(P.X, A);
        sqr(P.Y, B);
        sqr(B, C);
        add(P.X, B, D);
        sqr(D, D);
        subIn(A, D);
        subIn(C, D);
        addIn(D, D);
        add(A, A, E);
        addIn(A, E);
        sqr(E, F);
        sub(F, D, G);
        sub(G, D, R.X);
        add(C, C, G);
        add(G, G, G);
        add(G, G, G);
        subIn(R.X, D);
        mul(E, D, D);
        sub(D, G, F);
        mul(P.Y, P.Z, G);
        add(G, G, R.Z);
        Num::Copy(&R.Y, &F);
    } else {
        // S = 4XY^2, M = 3X^2 + a Z^4, X3 = M^2 - 2S, Y3 = M(S - X3) - 8Y^4, Z3 = 2YZ.
        Num T1, T2, T3, T4, T5;
        sqr(P.Y, T1);
        mul(P.X, T1, T2);
        addIn(T2, T2);
        addIn(T2, T2); // S
        if (Coef == EcpCoef::SmallA && m_smallA == -3) {
            // a = -3 (the P-curves): M = 3 (X - Z^2)(X + Z^2), two squarings and a word
            // product fewer.
            sqr(P.Z, T3);
            sub(P.X, T3, T4);
            add(P.X, T3, T5);
            mul(T4, T5, T3);
            add(T3, T3, T4);
            addIn(T4, T3); // M
            mul(P.Y, P.Z, R.Z);
            addIn(R.Z, R.Z);
            doubleTail(T1, T2, T3, T5, R);
            return;
        }
        sqr(P.Z, T3);
        sqr(T3, T4); // Z^4
        if constexpr (Coef == EcpCoef::SmallA) {
            if (m_smallA != 0) {
                const uint32_t absA = m_smallA < 0 ? 0u - uint32_t(m_smallA) : uint32_t(m_smallA);
                m_field->MulWord(T4.words, absA, T3.words);
            }
        } else {
            mul(T4, m_a, T3);
        }
        sqr(P.X, T5);
        add(T5, T5, T4);
        addIn(T5, T4); // 3X^2
        if constexpr (Coef == EcpCoef::SmallA) {
            if (m_smallA < 0)
                sub(T4, T3, T3);
            else if (m_smallA > 0)
                addIn(T4, T3);
            else
                Num::Copy(&T3, &T4);
        } else {
            addIn(T4, T3);
        } // M
        mul(P.Y, P.Z, R.Z);
        addIn(R.Z, R.Z);
        doubleTail(T1, T2, T3, T5, R);
    }
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::doubleTail(Num& T1, Num& T2, Num& T3, Num& T5, Prj& R) const
{
    sqr(T3, R.X);
    add(T2, T2, T5);
    subIn(T5, R.X); // X3
    subIn(R.X, T2);
    mul(T3, T2, T3);
    sqr(T1, T1);
    addIn(T1, T1);
    addIn(T1, T1);
    addIn(T1, T1); // 8Y^4
    sub(T3, T1, R.Y);
}

// ------------------------------------------------------------------- addition

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::AddProjective(const Prj* P, const Prj* Q, Prj* R) const
{
    // The threaded comb sums its columns here, some of them infinity or with Z = 1 for a
    // sparse scalar: the complete addition, no shortcut for either.
    anyAdd(*P, *Q, *R, false);
    normalizeInfinity(*R);
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::anyAdd(const Prj& P, const Prj& Q, Prj& R, bool twoThreads) const
{
    // The general formula and the doubling of P both run for every pair, and masked selects
    // pick the answer: opposite points give Z3 = H Z1 Z2 = 0 by themselves, equal finite
    // points (H = r = 0) take the doubling, an operand at infinity the other operand.
    Num A, B, C, D, E;
    Prj S, T;
    const auto general = [&] {
        sqr(P.Z, A);
        mul(Q.X, A, B);
        mul(A, P.Z, A);
        mul(A, Q.Y, A);
        sqr(Q.Z, C);
        mul(P.X, C, D);
        mul(C, Q.Z, C);
        mul(C, P.Y, C);
        subIn(D, B); // H
        subIn(C, A); // r
        mul(B, P.Z, E);
        mul(Q.Z, E, S.Z);
        sqr(B, E);
        mul(D, E, D);
        sqr(A, S.X);
        mul(B, E, E);
        subIn(E, S.X);
        subIn(D, S.X);
        subIn(D, S.X);
        subIn(S.X, D);
        mul(D, A, S.Y);
        mul(E, C, E);
        subIn(E, S.Y);
    };
    if (twoThreads) {
        mpw::twoSections(general, [&] { doubleFormula(P, T); });
    } else {
        general();
        doubleFormula(P, T);
    }

    const uint32_t pInf = ecp_detail::zeroMask<kWords>(P.Z.words);
    const uint32_t qInf = ecp_detail::zeroMask<kWords>(Q.Z.words);
    const uint32_t same = ecp_detail::zeroMask<kWords>(B.words) & ecp_detail::zeroMask<kWords>(A.words);
    ecp_detail::select<kWords>(same, T.X.words, S.X.words, S.X.words);
    ecp_detail::select<kWords>(same, T.Y.words, S.Y.words, S.Y.words);
    ecp_detail::select<kWords>(same, T.Z.words, S.Z.words, S.Z.words);
    ecp_detail::select<kWords>(qInf, P.X.words, S.X.words, S.X.words);
    ecp_detail::select<kWords>(qInf, P.Y.words, S.Y.words, S.Y.words);
    ecp_detail::select<kWords>(qInf, P.Z.words, S.Z.words, S.Z.words);
    ecp_detail::select<kWords>(pInf, Q.X.words, S.X.words, R.X.words);
    ecp_detail::select<kWords>(pInf, Q.Y.words, S.Y.words, R.Y.words);
    ecp_detail::select<kWords>(pInf, Q.Z.words, S.Z.words, R.Z.words);
    ecp_detail::wipePrj(S);
    ecp_detail::wipePrj(T);
    for (Num* t : {&A, &B, &C, &D, &E})
        secureWipeObject(*t);
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::AddAffine(const Affine* P, const Affine* Q, Affine* R) const
{
    if (P->IsZero()) {
        *R = *Q;
        return;
    }
    if (Q->IsZero()) {
        *R = *P;
        return;
    }
    Num s, t, v;
    if (Num::Compare(&P->X, &Q->X) != 0) {
        sub(P->X, Q->X, t);
        sub(P->Y, Q->Y, s);
        m_field->Inverse(t.words, v.words);
        mul(s, v, s);
    } else {
        if (Num::Compare(&P->Y, &Q->Y) != 0 || Num::IsZero(&Q->Y)) {
            R->SetZero();
            return;
        }
        add(Q->Y, Q->Y, v);
        m_field->Inverse(v.words, s.words);
        sqr(Q->X, t);
        add(t, t, v);
        addIn(t, v);
        if constexpr (Coef == EcpCoef::SmallA) {
            if (m_smallA < 0)
                m_field->SubWordInPlace(0u - uint32_t(m_smallA), v.words);
            else if (m_smallA > 0)
                m_field->AddWordInPlace(uint32_t(m_smallA), v.words);
        } else if constexpr (Coef == EcpCoef::FieldA) {
            addIn(m_a, v);
        }
        mul(s, v, s);
    }
    sqr(s, v);
    subIn(Q->X, v);
    subIn(P->X, v); // x3
    sub(Q->X, v, t);
    const Num y2 = Q->Y; // R may be Q
    Num::Copy(&R->X, &v);
    mul(t, s, t);
    sub(t, y2, R->Y);
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::SubAffine(const Affine* P, const Affine* Q, Affine* R) const
{
    Affine negQ;
    negQ = *Q;
    NegAffine(&negQ);
    AddAffine(P, &negQ, R);
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::AddMixed(const Prj* P, const Affine* Q, Prj* R) const
{
    // The comb adds a table entry, infinity for a zero digit, to an accumulator that is
    // infinity until the first nonzero digit: the formula runs for every pair and masked
    // selects answer an operand at infinity (affine (0, 0)); opposite points give Z3 = 0
    // by themselves. Only P = Q (both finite) branches, to the doubling, and the comb never
    // meets it for a scalar below n (ecgroup_impl.h).
    const uint32_t pInf = ecp_detail::zeroMask<kWords>(P->Z.words);
    const uint32_t qInf = ecp_detail::zeroMask<kWords>(Q->X.words) & ecp_detail::zeroMask<kWords>(Q->Y.words);
    Prj S;
    const uint32_t same = addZ1Formula(*P, Q->X, Q->Y, S) & ~pInf & ~qInf;
    if (same != 0) {
        DoubleProjective(P, R);
        ecp_detail::wipePrj(S);
        return;
    }
    Num one;
    ecp_detail::setWord(one, 1);
    ecp_detail::select<kWords>(pInf, Q->X.words, S.X.words, S.X.words);
    ecp_detail::select<kWords>(pInf, Q->Y.words, S.Y.words, S.Y.words);
    ecp_detail::select<kWords>(pInf, one.words, S.Z.words, S.Z.words);
    ecp_detail::select<kWords>(qInf, P->X.words, S.X.words, R->X.words);
    ecp_detail::select<kWords>(qInf, P->Y.words, S.Y.words, R->Y.words);
    ecp_detail::select<kWords>(qInf, P->Z.words, S.Z.words, R->Z.words);
    normalizeInfinity(*R);
    ecp_detail::wipePrj(S);
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::AddProjectiveZ1(const Prj* P, const Prj* Q, Prj* R) const
{
    if (P->IsZero()) {
        *R = *Q;
        return;
    }
    Prj S;
    if (addZ1Formula(*P, Q->X, Q->Y, S) != 0) {
        DoubleProjective(P, R);
        return;
    }
    *R = S;
    normalizeInfinity(*R);
}

template <unsigned N, EcpCoef Coef, class Iface>
uint32_t TFpCurveEquation<N, Coef, Iface>::addZ1Formula(const Prj& P, const Num& x2, const Num& y2, Prj& R) const
{
    // R is none of the operands. No branch: H = 0 gives Z3 = 0, and the caller tells equal
    // points from opposite ones by the mask returned.
    if constexpr (Coef == EcpCoef::Koblitz) {
        Num A, B, C, D, E, F, G;
        sqr(P.Z, A);
        mul(x2, A, B);
        mul(A, P.Z, C);
        mul(C, y2, C);
        subIn(P.X, B); // H
        sqr(B, D);     // HH
        add(D, D, E);
        addIn(E, E); // I = 4 HH
        mul(B, E, F); // J
        subIn(P.Y, C);
        addIn(C, C); // r
        const uint32_t same = ecp_detail::zeroMask<kWords>(B.words) & ecp_detail::zeroMask<kWords>(C.words);
        mul(P.X, E, G); // V
        sqr(C, E);
        subIn(F, E);
        subIn(G, E);
        sub(E, G, R.X);
        subIn(R.X, G);
        mul(P.Y, F, E);
        addIn(E, E);
        mul(C, G, G);
        sub(G, E, R.Y);
        add(P.Z, B, C);
        sqr(C, C);
        subIn(A, C);
        sub(C, D, R.Z);
        for (Num* t : {&A, &B, &C, &D, &E, &F, &G})
            secureWipeObject(*t);
        return same;
    } else {
        Num A, B, C, D;
        sqr(P.Z, A);
        mul(x2, A, B); // U2
        mul(A, P.Z, A);
        mul(A, y2, A); // S2
        subIn(P.X, B); // H
        subIn(P.Y, A); // r
        const uint32_t same = ecp_detail::zeroMask<kWords>(B.words) & ecp_detail::zeroMask<kWords>(A.words);
        mul(B, P.Z, R.Z);
        sqr(B, C);
        mul(P.X, C, D); // V
        sqr(A, R.X);
        mul(B, C, B); // H^3
        subIn(B, R.X);
        subIn(D, R.X);
        subIn(D, R.X);
        mul(B, P.Y, B);
        subIn(R.X, D);
        mul(D, A, R.Y);
        subIn(B, R.Y);
        for (Num* t : {&A, &B, &C, &D})
            secureWipeObject(*t);
        return same;
    }
}

// ------------------------------------------------------------------- the curve equation

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::rightSide(const Num& x, Num& t) const
{
    Num s;
    sqr(x, s);
    mul(x, s, t);
    if constexpr (Coef == EcpCoef::Koblitz) {
        m_field->AddWordInPlace(m_bWord, t.words);
    } else {
        addIn(m_b, t);
    }
    if constexpr (Coef == EcpCoef::SmallA) {
        if (m_smallA < 0) {
            m_field->MulWord(x.words, 0u - uint32_t(m_smallA), s.words);
            subIn(s, t);
        } else if (m_smallA > 0) {
            m_field->MulWord(x.words, uint32_t(m_smallA), s.words);
            addIn(s, t);
        }
    } else if constexpr (Coef == EcpCoef::FieldA) {
        mul(x, m_a, s);
        addIn(s, t);
    }
}

template <unsigned N, EcpCoef Coef, class Iface>
int TFpCurveEquation<N, Coef, Iface>::IsOnCurveAffine(const Affine* P) const
{
    if (!belowP(P->X) || !belowP(P->Y))
        return SC_BAD_POINT;
    Num lhs, rhs;
    sqr(P->Y, lhs);
    if (Num::IsZero(&P->X))
        Num::Copy(&rhs, &m_b);
    else
        rightSide(P->X, rhs);
    return Num::Compare(&lhs, &rhs) == 0 ? SC_OK : SC_NO_ROOT;
}

template <unsigned N, EcpCoef Coef, class Iface>
int TFpCurveEquation<N, Coef, Iface>::IsOnCurveProjective(const Prj* P) const
{
    if (Num::IsZero(&P->Z))
        return SC_OK;
    if (!belowP(P->X) || !belowP(P->Y) || !belowP(P->Z))
        return SC_BAD_POINT;
    Num z2, z4, z6, u, v;
    sqr(P->Z, z2);
    sqr(z2, z4);
    mul(z4, z2, z6);
    sqr(P->X, u);
    mul(u, P->X, u);
    if constexpr (Coef == EcpCoef::Koblitz)
        m_field->MulWord(z6.words, m_bWord, z6.words);
    else
        mul(z6, m_b, z6);
    addIn(z6, u);
    if constexpr (Coef == EcpCoef::SmallA) {
        mul(z4, P->X, z4);
        if (m_smallA < 0) {
            m_field->MulWord(z4.words, 0u - uint32_t(m_smallA), z4.words);
            subIn(z4, u);
        } else if (m_smallA > 0) {
            m_field->MulWord(z4.words, uint32_t(m_smallA), z4.words);
            addIn(z4, u);
        }
    } else if constexpr (Coef == EcpCoef::FieldA) {
        mul(z4, P->X, z4);
        mul(z4, m_a, z4);
        addIn(z4, u);
    }
    sqr(P->Y, v);
    return Num::Compare(&u, &v) == 0 ? SC_OK : SC_NO_ROOT;
}

template <unsigned N, EcpCoef Coef, class Iface>
int32_t TFpCurveEquation<N, Coef, Iface>::Compress(const Affine* P, Num* out, bool flag) const
{
    if (Num::IsZero(&P->X)) {
        Num::Clear(out);
        return 0;
    }
    const uint32_t parity = P->Y.words[0] & 1;
    if (flag) {
        Num::Copy(out, &P->X);
        return int(2 + parity);
    }
    Num::ShiftLeft1(out, &P->X);
    out->words[0] |= parity;
    return 0;
}

template <unsigned N, EcpCoef Coef, class Iface>
int TFpCurveEquation<N, Coef, Iface>::Decompress(const Num* in, Affine* P, int32_t mode) const
{
    Num x;
    mpw::zero<Num::kStorageWords>(x.words);
    uint32_t parity;
    if (mode == 0) {
        parity = in->words[0] & 1;
        Num::ShiftRight1(&x, in);
    } else {
        Num::Copy(&x, in);
        parity = uint32_t(mode) & 1;
    }
    // An x at or above p would enter the field unreduced and name no point.
    if (!belowP(x))
        return SC_BAD_POINT;
    mpw::copy<Num::kStorageWords>(P->X.words, x.words);
    if (Num::IsZero(&x))
        return SC_NO_ROOT;
    Num t, y;
    rightSide(x, t);
    if (!m_field->Sqrt(t.words, y.words))
        return SC_NO_ROOT;
    if ((y.words[0] & 1) != parity && !Num::IsZero(&y))
        m_field->NegInPlace(y.words);
    mpw::zero<Num::kStorageWords>(P->Y.words);
    Num::Copy(&P->Y, &y);
    P->SetUncompressed();
    return SC_OK;
}

template <unsigned N, EcpCoef Coef, class Iface>
int TFpCurveEquation<N, Coef, Iface>::RandomPoint(IRNG* rng, Affine* P) const
{
    if (rng == nullptr) {
        P->SetZero();
        return SC_NULL_ARG;
    }
    Num x, t, y;
    for (unsigned draw = 0; draw < kMaxRandomDraws; ++draw) {
        const int rc = m_field->Random(rng, x.words);
        if (rc != SC_OK) {
            P->SetZero();
            return rc;
        }
        if (Num::IsZero(&x))
            continue;
        rightSide(x, t);
        if (Num::IsZero(&t)) {
            Num::Clear(&y);
        } else {
            if (!m_field->Sqrt(t.words, y.words))
                continue;
            // One fresh byte decides the root, as GenerateBit would, but with the status.
            uint8_t bit = 0;
            const int brc = rng->Generate(&bit, 1);
            if (brc != SC_OK) {
                P->SetZero();
                return brc;
            }
            if ((bit & 1) != 0)
                m_field->NegInPlace(y.words);
        }
        Num::Copy(&P->X, &x);
        Num::Copy(&P->Y, &y);
        return SC_OK;
    }
    P->SetZero();
    return SC_REJECTED;
}

// ------------------------------------------------------------------- scalar multiplication

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::MulWord(const Affine* P, uint32_t k, Affine* R) const
{
    if (k == 0) {
        R->SetZero();
        return;
    }
    if (k == 1) {
        *R = *P;
        return;
    }
    if (k == 2) {
        DoubleAffine(P, R);
        return;
    }
    Prj T;
    T.SetZero();
    for (int i = 31 - __builtin_clz(k); i >= 0; --i) {
        DoubleProjective(&T, &T);
        if (((k >> i) & 1) != 0)
            AddMixed(&T, P, &T);
    }
    ToAffine(&T, R);
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::Mul(const Affine* P, const TBigNum<N>* k, Affine* R) const
{
    ladder(*P, *k, *R, false);
}

template <unsigned N, EcpCoef Coef, class Iface>
void TFpCurveEquation<N, Coef, Iface>::ladder(const Affine& P, const Num& k, Affine& R, bool twoThreads) const
{
    // Bits above N + 1 are set only in scalars that were never reduced: the run length
    // then covers every word, and the length alone tells that.
    constexpr unsigned kShortBits = N + 1;
    uint32_t above = 0;
    for (unsigned i = kShortBits / 32; i < kWords; ++i) {
        const uint32_t w = k.words[i];
        above |= i == kShortBits / 32 ? (w >> (kShortBits % 32)) : w;
    }
    const unsigned bits = above != 0 ? 32 * kWords : kShortBits;

    // k = 1 gives P with its form byte, as the plain double-and-add does: the whole
    // ladder runs and P is taken by a masked select at the end.
    uint32_t rest = k.words[0] ^ 1;
    for (unsigned i = 1; i < kWords; ++i)
        rest |= k.words[i];
    const uint32_t kIsOne = ecp_detail::zeroMask<1>(&rest);
    Affine P0;
    P0 = P;

    // Table of 0..15 P (0 P the point at infinity): even entries by doubling, odd ones by
    // complete additions, so that points of small order are served too.
    constexpr unsigned kWin = 4;
    Prj table[1u << kWin];
    table[0].SetZero();
    table[1] = P0;
    for (unsigned i = 2; i < (1u << kWin); ++i) {
        if (i % 2 == 0)
            doubleFormula(table[i / 2], table[i]);
        else
            anyAdd(table[i - 1], table[1], table[i], false);
    }

    // Fixed windows from the top: kWin doublings, then the window's multiple, picked by a
    // masked scan of the whole table, added whatever its value (0 adds infinity).
    Prj R0, E;
    R0.SetZero();
    const unsigned windows = (bits + kWin - 1) / kWin;
    for (unsigned w = windows; w-- > 0;) {
        if (w + 1 != windows)
            for (unsigned d = 0; d < kWin; ++d)
                doubleFormula(R0, R0);
        const unsigned pos = kWin * w; // windows never straddle a word
        const uint32_t digit = (k.words[pos / 32] >> (pos % 32)) & ((1u << kWin) - 1);
        for (unsigned i = 0; i < kWords; ++i)
            E.X.words[i] = E.Y.words[i] = E.Z.words[i] = 0;
        for (unsigned idx = 0; idx < (1u << kWin); ++idx) {
            const uint32_t d = idx ^ digit;
            const uint32_t m = ecp_detail::opaque(((d | (0u - d)) >> 31) - 1u);
            for (unsigned i = 0; i < kWords; ++i) {
                E.X.words[i] |= table[idx].X.words[i] & m;
                E.Y.words[i] |= table[idx].Y.words[i] & m;
                E.Z.words[i] |= table[idx].Z.words[i] & m;
            }
        }
        anyAdd(R0, E, R0, twoThreads);
    }
    static_assert(32 % kWin == 0, "windows inside words");

    // Infinity has Z = 0 here in any X and Y; the inversion is Fermat's a^(p-2), whose
    // steps depend on p only (0 maps to 0).
    const uint32_t inf = ecp_detail::zeroMask<kWords>(R0.Z.words);
    Num zi, z2;
    m_field->Pow(R0.Z.words, &m_pMinus2, zi.words);
    sqr(zi, z2);
    mul(z2, R0.X, R0.X);
    mul(zi, z2, zi);
    mul(zi, R0.Y, R0.Y);
    for (unsigned i = 0; i < kWords; ++i) {
        R.X.words[i] = R0.X.words[i] & ~inf;
        R.Y.words[i] = R0.Y.words[i] & ~inf;
    }
    constexpr unsigned kAll = sizeof(P0.X.words) / sizeof(uint32_t);
    ecp_detail::select<kAll>(kIsOne, P0.X.words, R.X.words, R.X.words);
    ecp_detail::select<kAll>(kIsOne, P0.Y.words, R.Y.words, R.Y.words);
    R.form = uint8_t((P0.form & kIsOne) | (R.form & ~kIsOne));
    ecp_detail::wipePrj(R0);
    ecp_detail::wipePrj(E);
    for (Prj& t : table)
        ecp_detail::wipePrj(t);
    secureWipeObject(zi);
    secureWipeObject(z2);
}

// ------------------------------------------------------------------- instantiation

#define ORVANE_ECP_INSTANTIATE_W(n)                                                                                    \
    template class TFpCurveEquation<n, EcpCoef::SmallA, IEllipticCurveEquation<n, TBigNum<n>>>;                       \
    template class TFpEllipticCurveEquationW<n>;                                                                       \
    template class TFpEllipticCurveEquationWMx<n>;
#define ORVANE_ECP_INSTANTIATE_BR(n)                                                                                   \
    template class TFpCurveEquation<n, EcpCoef::FieldA, IEllipticCurveEquation<n, TBigNum<n>>>;                       \
    template class TFpBrEllipticCurveEquationW<n>;                                                                     \
    template class TFpBrEllipticCurveEquationWMx<n>;
#define ORVANE_ECP_INSTANTIATE_KOBLITZ(n)                                                                              \
    template class TFpCurveEquation<n, EcpCoef::Koblitz, IKoblitzCurveEquation<n>>;                                   \
    template class TFpKoblitzCurveEquation<n>;                                                                         \
    template class TFpKoblitzCurveEquationMx<n>;
