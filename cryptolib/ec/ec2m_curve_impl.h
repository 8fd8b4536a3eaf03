#pragma once
// Bodies of the binary curves; included only by ec2m_<m>.cpp.
//
// Every operation copies what it reads from its operands into locals before it writes the
// result, so a result may be the same object as any operand. Additions are XOR over the
// element's W + 1 words; zero and equality tests look at the W value words.
#include "common/status.h"
#include "common/wipe.h"
#include "ec/ec2m_curve.h"
#include "rng/irng.h"

#include <omp.h>

namespace ec2m_detail {

template <class Poly>
inline void copy(Poly* d, const Poly* s)
{
    for (unsigned i = 0; i < Poly::kWords; ++i)
        d->words[i] = s->words[i];
}
template <class Poly>
inline void setWord(Poly* d, uint32_t w)
{
    d->words[0] = w;
    for (unsigned i = 1; i < Poly::kWords; ++i)
        d->words[i] = 0;
}
template <class Poly>
inline void addIn(Poly* x, const Poly* a)
{
    for (unsigned i = 0; i < Poly::kWords; ++i)
        x->words[i] ^= a->words[i];
}
template <class Poly>
inline void add(Poly* out, const Poly* a, const Poly* b)
{
    for (unsigned i = 0; i < Poly::kWords; ++i)
        out->words[i] = a->words[i] ^ b->words[i];
}
template <class Poly>
inline bool isZero(const Poly* x)
{
    for (unsigned i = Poly::kWords - 1; i-- > 0;)
        if (x->words[i] != 0)
            return false;
    return true;
}
template <class Poly>
inline bool isOne(const Poly* x)
{
    for (unsigned i = Poly::kWords - 1; i-- > 1;)
        if (x->words[i] != 0)
            return false;
    return x->words[0] == 1;
}
template <class Poly>
inline bool equal(const Poly* a, const Poly* b)
{
    for (unsigned i = Poly::kWords - 1; i-- > 0;)
        if (a->words[i] != b->words[i])
            return false;
    return true;
}

// All-ones when the word is nonzero, else 0; no branch.
inline uint32_t nonzeroMask(uint32_t w) { return uint32_t(0) - uint32_t((uint64_t(0) - w) >> 63); }

// The empty asm keeps the compiler from turning masked forms back into branches.
inline uint32_t opaque(uint32_t m)
{
    asm("" : "+r"(m));
    return m;
}

// All ones when the value words of x are zero, read without a branch.
template <class Poly>
inline uint32_t zeroMask(const Poly* x)
{
    uint32_t acc = 0;
    for (unsigned i = 0; i + 1 < Poly::kWords; ++i)
        acc |= x->words[i];
    return opaque(~nonzeroMask(acc));
}

// out = mask ? a : b over every word (out may be a or b).
template <class Poly>
inline void select(uint32_t mask, const Poly* a, const Poly* b, Poly* out)
{
    for (unsigned i = 0; i < Poly::kWords; ++i)
        out->words[i] = (a->words[i] & mask) | (b->words[i] & ~mask);
}

// Infinity (Z = 0) in its usual form (1 : 1 : 0).
template <class Prj>
inline void normalizeInfinity(Prj* R)
{
    using Poly = std::remove_reference_t<decltype(R->Z)>;
    Poly one;
    setWord(&one, 1);
    const uint32_t inf = zeroMask(&R->Z);
    select(inf, &one, &R->X, &R->X);
    select(inf, &one, &R->Y, &R->Y);
}

// Exchanges the first `words` words of a and b when mask is all-ones.
inline void maskedSwap(uint32_t* a, uint32_t* b, unsigned words, uint32_t mask)
{
    for (unsigned i = 0; i < words; ++i) {
        const uint32_t t = (a[i] ^ b[i]) & mask;
        a[i] ^= t;
        b[i] ^= t;
    }
}

// Bit length of a W-word number, reading every word the same way.
template <unsigned W>
inline uint32_t bitLengthConst(const uint32_t* k)
{
    uint32_t len = 0;
    for (unsigned i = 0; i < W; ++i) {
        const uint32_t w = k[i];
        const uint32_t wl = uint32_t(63 - __builtin_clzll((uint64_t(w) << 1) | 1)); // 0 for w = 0
        const uint32_t m = nonzeroMask(w);
        len = (len & ~m) | ((32 * i + wl) & m);
    }
    return len;
}

// a == b over W words, reading every word.
template <unsigned W>
inline bool equalConst(const uint32_t* a, const uint32_t* b)
{
    uint32_t d = 0;
    for (unsigned i = 0; i < W; ++i)
        d |= a[i] ^ b[i];
    return nonzeroMask(d) == 0;
}

} // namespace ec2m_detail

// ---------------------------------------------------------------------------------------
// Quadratic solver

template <unsigned M>
bool TF2mQuadraticSolver<M>::Solve(const Poly* w, Poly* z) const
{
    if (m_field->Trace(w->words))
        return false;
    Poly h, s;
    m_field->HalfTrace(w->words, h.words);
    m_field->Sqr(h.words, s.words);
    ec2m_detail::addIn(&s, &h);
    if (!ec2m_detail::equal(&s, w))
        return false;
    ec2m_detail::copy(z, &h);
    return true;
}

// ---------------------------------------------------------------------------------------
// Construction, conversion, negation, membership

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
TF2mCurve<M, E, Rule, Threads>::TF2mCurve(int32_t a, const Poly* b, IField<M>* field, IField<M>* orderField)
    : m_field(field), m_orderField(orderField), m_a(a)
{
    for (unsigned i = 0; i < sizeof(m_b.words) / 4; ++i)
        m_b.words[i] = 0;
    ec2m_detail::copy(&m_b, b);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::ToAffine(const Projective* P, Affine* R) const
{
    // Z comes from secret scalars too (the comb's k*G): the fixed inversion chain. Infinity
    // needs no branch: the chain maps 0 to 0, which gives (0, 0).
    Poly t, x, y;
    InvertFixed(&P->Z, &t);
    mul(&t, &P->X, &x);
    sqr(&t, &t);
    mul(&t, &P->Y, &y);
    ec2m_detail::copy(&R->X, &x);
    ec2m_detail::copy(&R->Y, &y);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::NegProjective(Projective* P) const
{
    Poly t;
    mul(&P->Z, &P->X, &t);
    ec2m_detail::addIn(&P->Y, &t);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::NegAffine(Affine* P) const
{
    ec2m_detail::addIn(&P->Y, &P->X);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
int TF2mCurve<M, E, Rule, Threads>::IsOnCurveAffine(const Affine* P) const
{
    using namespace ec2m_detail;
    Poly t1, t2, t3;
    if (isZero(&P->X)) {
        sqr(&P->Y, &t1);
        return equal(&t1, &m_b) ? SC_OK : SC_NO_ROOT;
    }
    sqr(&P->X, &t1);
    mul(&P->X, &t1, &t2);
    addIn(&t2, &m_b);
    if (m_a != 0)
        addIn(&t2, &t1);
    sqr(&P->Y, &t3);
    mul(&P->X, &P->Y, &t1);
    addIn(&t3, &t1);
    return equal(&t3, &t2) ? SC_OK : SC_NO_ROOT;
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
int TF2mCurve<M, E, Rule, Threads>::IsOnCurveProjective(const Projective* P) const
{
    using namespace ec2m_detail;
    if (P->IsZero())
        return SC_OK;
    Poly t1, t2, t3, t4;
    sqr(&P->Z, &t1);
    sqr(&t1, &t2);
    mul(&t2, &m_b, &t2);
    sqr(&P->X, &t3);
    mul(&P->X, &t3, &t4);
    mul(&P->Z, &t4, &t4);
    addIn(&t4, &t2);
    if (m_a != 0) {
        mul(&t3, &t1, &t3);
        addIn(&t4, &t3);
    }
    sqr(&P->Y, &t1);
    mul(&P->X, &P->Y, &t3);
    mul(&t3, &P->Z, &t3);
    addIn(&t3, &t1);
    return equal(&t3, &t4) ? SC_OK : SC_NO_ROOT;
}

// ---------------------------------------------------------------------------------------
// Group law

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::AddAffine(const Affine* P, const Affine* Q, Affine* R) const
{
    using namespace ec2m_detail;
    if (isZero(&P->X)) {
        *R = *Q;
        return;
    }
    if (isZero(&Q->X)) {
        *R = *P;
        return;
    }
    Poly x1, y1, x2, y2, t1, t2, t3;
    copy(&x1, &P->X);
    copy(&y1, &P->Y);
    copy(&x2, &Q->X);
    copy(&y2, &Q->Y);
    if (!equal(&x1, &x2)) {
        add(&t1, &x1, &x2);
        add(&t2, &y1, &y2);
        inv(&t1, &t1);
        mul(&t2, &t1, &t2); // lambda
        sqr(&t2, &t1);
        add(&t3, &t1, &t2);
        addIn(&t3, &x1);
        addIn(&t3, &x2);
    } else if (!equal(&y1, &y2)) {
        R->SetZero(); // Q = -P
        return;
    } else {
        inv(&x1, &t2);
        mul(&t2, &y1, &t2);
        addIn(&t2, &x1); // lambda = x1 + y1/x1
        sqr(&t2, &t1);
        add(&t3, &t1, &t2);
    }
    t3.words[0] ^= uint32_t(m_a);
    add(&t1, &x2, &t3);
    mul(&t1, &t2, &t1);
    add(&t2, &t1, &t3);
    add(&R->Y, &y2, &t2);
    copy(&R->X, &t3);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::SubAffine(const Affine* P, const Affine* Q, Affine* R) const
{
    using namespace ec2m_detail;
    if (isZero(&P->X)) {
        *R = *Q;
        addIn(&R->Y, &R->X);
        return;
    }
    if (isZero(&Q->X)) {
        *R = *P;
        return;
    }
    Affine n;
    copy(&n.X, &Q->X);
    add(&n.Y, &Q->X, &Q->Y);
    AddAffine(P, &n, R);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::AddProjective(const Projective* P, const Projective* Q, Projective* R) const
{
    using namespace ec2m_detail;
    // The threaded comb sums its columns here, some of them infinity or with Z = 1 for a
    // sparse scalar: the general formula runs for every pair, masked selects answer an
    // operand at infinity, and opposite points give Z3 = 0 by themselves. Only P = Q (both
    // finite) branches, to the doubling; the comb never meets it (ecgroup_impl.h).
    const uint32_t pInf = zeroMask(&P->Z);
    const uint32_t qInf = zeroMask(&Q->Z);
    Poly A, B, C, Ee, F, G;
    mul(&Q->X, &P->Z, &A);
    mul(&P->X, &Q->Z, &B);
    add(&C, &A, &B);
    sqr(&P->Z, &Ee);
    mul(&Ee, &Q->Y, &Ee);
    sqr(&Q->Z, &F);
    mul(&F, &P->Y, &F);
    add(&G, &Ee, &F);
    if ((zeroMask(&C) & zeroMask(&G) & ~pInf & ~qInf) != 0) {
        DoubleProjective(P, R);
        return;
    }
    Poly H, I, J, K, L, Mm, X3, Y3, Z3, S, T, Vv;
    sqr(&A, &H);
    sqr(&B, &I);
    add(&J, &H, &I); // C^2
    mul(&G, &C, &K);
    add(&L, &F, &I);
    mul(&L, &A, &L);
    add(&Mm, &Ee, &H);
    mul(&Mm, &B, &X3);
    addIn(&X3, &L);
    mul(&P->Z, &Q->Z, &Z3);
    mul(&Z3, &J, &Z3);
    mul(&A, &K, &S);
    mul(&Ee, &J, &T);
    add(&Y3, &S, &T);
    mul(&Y3, &J, &Y3);
    add(&Vv, &K, &Z3);
    mul(&Vv, &X3, &Vv);
    addIn(&Y3, &Vv);
    select(pInf, &Q->X, &X3, &X3);
    select(pInf, &Q->Y, &Y3, &Y3);
    select(pInf, &Q->Z, &Z3, &Z3);
    select(qInf, &P->X, &X3, &R->X);
    select(qInf, &P->Y, &Y3, &R->Y);
    select(qInf, &P->Z, &Z3, &R->Z);
    normalizeInfinity(R);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::DoubleProjective(const Projective* P, Projective* R) const
{
    using namespace ec2m_detail;
    // Infinity and the point of order two (X = 0) give Z3 = X^2 Z^2 = 0 by themselves: no
    // branch, as the comb's accumulator is infinity while the scalar's top digits are zero.
    Poly t1, t2, t3, t4, X3, Y3, Z3;
    sqr(&P->Z, &t1);
    sqr(&t1, &t2);
    mul(&t2, &m_b, &t2); // b Z^4
    sqr(&P->X, &t3);
    mul(&t1, &t3, &Z3);
    sqr(&t3, &X3);
    addIn(&X3, &t2);
    sqr(&P->Y, &t4);
    addIn(&t4, &t2);
    if (m_a != 0)
        addIn(&t4, &Z3);
    mul(&t4, &X3, &Y3);
    mul(&t2, &Z3, &t4);
    addIn(&Y3, &t4);
    copy(&R->X, &X3);
    copy(&R->Y, &Y3);
    copy(&R->Z, &Z3);
    normalizeInfinity(R);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::DoubleAffine(const Affine* P, Affine* R) const
{
    using namespace ec2m_detail;
    if (isZero(&P->X)) {
        R->SetZero(); // infinity, or the point of order two
        return;
    }
    Poly x1, y1, t1, t2, t3;
    copy(&x1, &P->X);
    copy(&y1, &P->Y);
    inv(&x1, &t1);
    mul(&t1, &y1, &t1);
    addIn(&t1, &x1); // lambda
    sqr(&t1, &t2);
    add(&t3, &t2, &t1);
    t3.words[0] ^= uint32_t(m_a);
    add(&t2, &x1, &t3);
    mul(&t2, &t1, &t2);
    add(&t1, &t2, &t3);
    add(&R->Y, &y1, &t1);
    copy(&R->X, &t3);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::AddMixed(const Projective* P, const Affine* Q, Projective* R) const
{
    using namespace ec2m_detail;
    // The comb adds a table entry, the affine infinity (0, 0) for a zero digit, to an
    // accumulator that is infinity until the first nonzero digit: the formula runs for every
    // pair and masked selects answer an operand at infinity; opposite points give Z3 = 0 by
    // themselves. Only P = Q (both finite) branches, to the doubling, and the comb never
    // meets it for a scalar below n (ecgroup_impl.h).
    const uint32_t pInf = zeroMask(&P->Z);
    const uint32_t qInf = zeroMask(&Q->X) & zeroMask(&Q->Y);
    Poly x2, y2, t1, t2, t3, t4, X3, Y3, Z3;
    copy(&x2, &Q->X);
    copy(&y2, &Q->Y);
    mul(&x2, &P->Z, &t1);
    addIn(&t1, &P->X); // B
    sqr(&P->Z, &t2);
    mul(&t2, &y2, &t2);
    addIn(&t2, &P->Y); // A
    if ((zeroMask(&t1) & zeroMask(&t2) & ~pInf & ~qInf) != 0) {
        DoubleProjective(P, R);
        return;
    }
    mul(&P->Z, &t1, &t3); // C
    sqr(&t3, &Z3);
    sqr(&t1, &t4);
    addIn(&t4, &t2);
    mul(&t4, &t3, &X3);
    sqr(&t2, &t4);
    addIn(&X3, &t4);
    if (m_a != 0)
        addIn(&X3, &Z3);
    mul(&x2, &Z3, &t4);
    addIn(&t4, &X3);
    mul(&t2, &t3, &Y3);
    addIn(&Y3, &Z3);
    mul(&Y3, &t4, &Y3);
    add(&t4, &x2, &y2);
    sqr(&Z3, &t3);
    mul(&t4, &t3, &t4);
    addIn(&Y3, &t4);
    setWord(&t1, 1);
    select(pInf, &x2, &X3, &X3);
    select(pInf, &y2, &Y3, &Y3);
    select(pInf, &t1, &Z3, &Z3);
    select(qInf, &P->X, &X3, &R->X);
    select(qInf, &P->Y, &Y3, &R->Y);
    select(qInf, &P->Z, &Z3, &R->Z);
    normalizeInfinity(R);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::AddProjectiveZ1(const Projective* P, const Projective* Q, Projective* R) const
{
    using namespace ec2m_detail;
    if (P->IsZero()) {
        *R = *Q;
        return;
    }
    Poly x2, y2, t1, t2, t3, t4, X3, Y3, Z3;
    copy(&x2, &Q->X);
    copy(&y2, &Q->Y);
    mul(&x2, &P->Z, &t1);
    addIn(&t1, &P->X);
    sqr(&P->Z, &t2);
    mul(&t2, &y2, &t2);
    addIn(&t2, &P->Y);
    if (isZero(&t1)) {
        if (isZero(&t2))
            DoubleProjective(P, R);
        else
            R->SetZero();
        return;
    }
    mul(&P->Z, &t1, &t3);
    sqr(&t3, &Z3);
    sqr(&t1, &t4);
    addIn(&t4, &t2);
    mul(&t4, &t3, &X3);
    sqr(&t2, &t4);
    addIn(&X3, &t4);
    if (m_a != 0)
        addIn(&X3, &Z3);
    mul(&y2, &Z3, &t4);
    mul(&t2, &t3, &t1); // A C
    mul(&t1, &x2, &Y3);
    addIn(&t4, &Y3);
    mul(&t4, &Z3, &Y3);
    add(&t3, &t1, &Z3);
    mul(&X3, &t3, &t4);
    addIn(&Y3, &t4);
    copy(&R->X, &X3);
    copy(&R->Y, &Y3);
    copy(&R->Z, &Z3);
}

// ---------------------------------------------------------------------------------------
// Compression, decompression, random points, x as an integer

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
int32_t TF2mCurve<M, E, Rule, Threads>::Compress(const Affine* P, Poly* out, bool separateBit) const
{
    using namespace ec2m_detail;
    if (isZero(&P->X)) {
        setWord(out, 0);
        return 0;
    }
    Poly u, x;
    copy(&x, &P->X);
    inv(&x, &u);
    mul(&u, &P->Y, &u); // y/x
    if (Rule == F2mCurveRule::Dstu4145 && !separateBit) {
        const uint32_t tr = m_field->Trace(u.words) ? 1 : 0;
        copy(out, &x);
        out->words[0] = (out->words[0] & ~uint32_t(1)) | tr;
        return 0;
    }
    const uint32_t bit = u.words[0] & 1;
    if (separateBit) {
        copy(out, &x);
        return int32_t(2 + bit);
    }
    Poly::ShiftLeft1(out->words, x.words);
    out->words[0] |= bit;
    return 0;
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::sqrtB(Poly* out) const
{
    Poly r;
    m_field->Sqrt(m_b.words, r.words);
    ec2m_detail::copy(out, &r);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
bool TF2mCurve<M, E, Rule, Threads>::solveForX(const Poly* X, Poly* z) const
{
    using namespace ec2m_detail;
    Poly s, r, w;
    sqr(X, &s);
    mul(&s, X, &r);
    addIn(&r, &m_b);
    if (m_a != 0)
        addIn(&r, &s);
    inv(&s, &s);
    mul(&s, &r, &w); // X + a + b/X^2
    return TF2mQuadraticSolver<M>(m_field).Solve(&w, z);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
int TF2mCurve<M, E, Rule, Threads>::decompressGeneric(const Poly* xin, Affine* R, int32_t form) const
{
    using namespace ec2m_detail;
    Poly X, z;
    uint32_t bit;
    if (form != 0) {
        bit = uint32_t(form) & 1;
        copy(&X, xin);
    } else {
        bit = xin->words[0] & 1;
        Poly::ShiftRight1(X.words, xin->words);
    }
    copy(&R->X, &X);
    if (isZero(&X)) {
        sqrtB(&z);
        if (isZero(&z))
            return SC_NO_ROOT; // b = 0: the point would be (0, 0)
        copy(&R->Y, &z);
        R->SetUncompressed();
        return SC_OK;
    }
    if (!solveForX(&X, &z))
        return SC_NO_ROOT;
    z.words[0] = (z.words[0] & ~uint32_t(1)) | bit;
    mul(&X, &z, &R->Y);
    R->SetUncompressed();
    return SC_OK;
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
int TF2mCurve<M, E, Rule, Threads>::decompressDstu(const Poly* xin, Affine* R) const
{
    using namespace ec2m_detail;
    Poly X, z;
    copy(&X, xin);
    if (isZero(&X)) {
        sqrtB(&z);
        copy(&R->X, &X);
        if (isZero(&z))
            return SC_NO_ROOT;
        copy(&R->Y, &z);
        R->SetUncompressed();
        return SC_OK;
    }
    const bool k = (X.words[0] & 1) != 0;
    X.words[0] &= ~uint32_t(1);
    if (m_field->Trace(X.words) != (m_a != 0))
        X.words[0] |= 1;
    copy(&R->X, &X);
    // Input 1 with Tr(a) = 0 restores x = 0, which no compressed point other than the
    // value 0 itself stands for: refuse it instead of producing (0, 0).
    if (isZero(&X))
        return SC_NO_ROOT;
    if (!solveForX(&X, &z))
        return SC_NO_ROOT;
    if (m_field->Trace(z.words) != k)
        z.words[0] ^= 1;
    mul(&X, &z, &R->Y);
    R->SetUncompressed();
    return SC_OK;
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
int TF2mCurve<M, E, Rule, Threads>::Decompress(const Poly* x, Affine* R, int32_t form) const
{
    if (Rule == F2mCurveRule::Dstu4145 && form == 0)
        return decompressDstu(x, R);
    return decompressGeneric(x, R, form);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
int TF2mCurve<M, E, Rule, Threads>::RandomPoint(IRNG* rng, Affine* R) const
{
    using namespace ec2m_detail;
    Poly X, s, w, v, z;
    for (unsigned attempt = 0; attempt < kMaxRandomAttempts; ++attempt) {
        const int rc = m_field->Random(rng, X.words);
        if (rc != SC_OK) {
            R->SetZero();
            return rc;
        }
        if (isZero(&X)) {
            sqrtB(&z);
            copy(&R->X, &X);
            copy(&R->Y, &z);
            return SC_OK;
        }
        sqr(&X, &s);
        mul(&X, &s, &w);
        addIn(&w, &m_b);
        if (m_a != 0)
            addIn(&w, &s);
        if (isZero(&w)) {
            copy(&R->X, &X);
            setWord(&R->Y, 0);
            return SC_OK;
        }
        inv(&s, &s);
        mul(&w, &s, &v);
        if (!TF2mQuadraticSolver<M>(m_field).Solve(&v, &z))
            continue;
        if (Rule == F2mCurveRule::Generic)
            z.words[0] ^= rng->GenerateBit() ? 1 : 0;
        copy(&R->X, &X);
        mul(&z, &X, &R->Y);
        return SC_OK;
    }
    R->SetZero();
    return SC_REJECTED;
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::XModOrder(const Affine* P, Scalar* out) const
{
    // The polynomial's value words read as an integer (coefficient i = bit i).
    constexpr unsigned n = kValueWords < Scalar::kWords ? kValueWords : Scalar::kWords;
    static_assert(kValueWords <= Scalar::kWords, "x fits the integer type");
    Scalar t;
    for (unsigned i = 0; i < sizeof(t.words) / 4; ++i)
        t.words[i] = i < n ? P->X.words[i] : 0;
    if (Rule == F2mCurveRule::Generic) {
        const auto* order = reinterpret_cast<const Scalar*>(m_orderField->GetModulus());
        if (Scalar::Compare(&t, order) >= 0) {
            m_orderField->Reduce(t.words, out->words);
            return;
        }
    }
    for (unsigned i = 0; i < Scalar::kWords; ++i)
        out->words[i] = t.words[i];
}

// ---------------------------------------------------------------------------------------
// Scalar multiplication

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::MulWord(const Affine* P, uint32_t k, Affine* R) const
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
    Affine q = *P;
    Projective A;
    A.SetZero();
    for (int i = 31 - __builtin_clz(k); i >= 0; --i) {
        DoubleProjective(&A, &A);
        if ((k >> i) & 1)
            AddMixed(&A, &q, &A);
    }
    ToAffine(&A, R);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::MulAffine(const Affine* P, const Scalar* k, Affine* R) const
{
    const int top = Scalar::HighestBit(k);
    if (top < 0) {
        R->SetZero();
        return;
    }
    if (top == 0) {
        *R = *P;
        return;
    }
    const Affine p = *P;
    Affine A;
    A.SetZero();
    for (int i = top; i >= 0; --i) {
        DoubleAffine(&A, &A);
        if ((k->words[i / 32] >> (i % 32)) & 1)
            AddAffine(&A, &p, &A);
    }
    *R = A;
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::LadderAdd(const Poly* x, Poly* Xa, Poly* Za, const Poly* Xb,
                                               const Poly* Zb) const
{
    Poly T;
    ec2m_detail::copy(&T, Xb);
    mul(Xa, Zb, Xa);
    mul(Za, &T, Za);
    mul(Xa, Za, &T);
    ec2m_detail::addIn(Za, Xa);
    sqr(Za, Za);
    mul(Za, x, Xa);
    ec2m_detail::addIn(Xa, &T);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::LadderDouble(Poly* X, Poly* Z) const
{
    Poly T;
    sqr(X, X);
    sqr(Z, &T);
    mul(&T, X, Z);
    sqr(X, X);
    sqr(&T, &T);
    mul(&T, &m_b, &T);
    ec2m_detail::addIn(X, &T);
}

// beta_k = a^(2^k - 1) grows along the bits of m - 1: beta_2k = beta_k^(2^k) beta_k and
// beta_(k+1) = beta_k^2 a; then a^-1 = beta_(m-1)^2. The steps depend on m only.
template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::InvertFixed(const Poly* a, Poly* out) const
{
    constexpr unsigned n = M - 1;
    Poly beta, t, base;
    ec2m_detail::copy(&base, a);
    ec2m_detail::copy(&beta, a);
    unsigned k = 1;
    for (int i = 30 - __builtin_clz(n); i >= 0; --i) {
        ec2m_detail::copy(&t, &beta);
        for (unsigned s = 0; s < k; ++s)
            sqr(&t, &t);
        mul(&t, &beta, &beta);
        k *= 2;
        if ((n >> i) & 1) {
            sqr(&beta, &beta);
            mul(&beta, &base, &beta);
            k += 1;
        }
    }
    sqr(&beta, out);
    secureWipeObject(beta);
    secureWipeObject(t);
    secureWipeObject(base);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::LadderToAffine(const Poly* x, const Poly* y, Poly* X1, Poly* Z1, Poly* X2,
                                                    Poly* Z2) const
{
    using namespace ec2m_detail;
    // kP = infinity (Z1 = 0) and (k + 1)P = infinity (Z2 = 0, k = n - 1) are answered by
    // masked selects after the general formula, which then inverts 0 to 0.
    const uint32_t inf1 = zeroMask(Z1);
    const uint32_t inf2 = zeroMask(Z2);
    Poly T1, T2;
    mul(Z1, Z2, &T1);
    mul(Z1, x, Z1);
    addIn(Z1, X1);
    mul(Z2, x, Z2);
    mul(X1, Z2, X1);
    addIn(Z2, X2);
    mul(Z2, Z1, Z2);
    sqr(x, &T2);
    addIn(&T2, y);
    mul(&T2, &T1, &T2);
    addIn(&T2, Z2);
    mul(&T1, x, &T1);
    InvertFixed(&T1, &T1);
    mul(&T2, &T1, &T2);
    mul(X1, &T1, X2);
    add(Z2, x, X2);
    mul(Z2, &T2, Z2);
    addIn(Z2, y);
    // Z2 = 0: -P = (x, x + y).
    add(&T1, x, y);
    select(inf2, x, X2, X2);
    select(inf2, &T1, Z2, Z2);
    setWord(&T1, 0);
    select(inf1, &T1, X2, X2);
    select(inf1, &T1, Z2, Z2);
    secureWipeObject(T1);
    secureWipeObject(T2);
}

// Each step exchanges the pair by mask so that R2 = R1 + R2 and R1 = 2 R1 always, then
// exchanges back; the swap of one step and the unswap of the previous are merged.
template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::ladder(const Poly* x, const Scalar* k, unsigned steps, Poly* X1, Poly* Z1,
                                            Poly* X2, Poly* Z2) const
{
    using namespace ec2m_detail;
    // A region of two threads per step costs far more than the step's few products: the
    // two-thread form runs its steps on the calling thread (whole multiplications, such as
    // a verification's two, are what its callers run side by side).
    constexpr bool kStepThreads = false;
    uint32_t prev = 0;
    Poly X1s, Z1s;
    for (unsigned i = steps; i-- > 0;) {
        const uint32_t bit = (k->words[i / 32] >> (i % 32)) & 1;
        const uint32_t mask = uint32_t(0) - (bit ^ prev);
        prev = bit;
        maskedSwap(X1->words, X2->words, kWords, mask);
        maskedSwap(Z1->words, Z2->words, kWords, mask);
        if constexpr (!Threads || !kStepThreads) {
            LadderAdd(x, X2, Z2, X1, Z1);
            LadderDouble(X1, Z1);
        } else {
            // The addition reads a snapshot of the pair that the doubling overwrites.
            copy(&X1s, X1);
            copy(&Z1s, Z1);
#pragma omp parallel num_threads(2)
            {
#pragma omp sections
                {
#pragma omp section
                    LadderAdd(x, X2, Z2, &X1s, &Z1s);
#pragma omp section
                    LadderDouble(X1, Z1);
                }
            }
        }
    }
    const uint32_t mask = uint32_t(0) - prev;
    maskedSwap(X1->words, X2->words, kWords, mask);
    maskedSwap(Z1->words, Z2->words, kWords, mask);
    secureWipeObject(X1s);
    secureWipeObject(Z1s);
}

template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
void TF2mCurve<M, E, Rule, Threads>::Mul(const Affine* P, const Scalar* k, Affine* R) const
{
    using namespace ec2m_detail;
    constexpr unsigned W = Scalar::kWords;
    const uint32_t* n = m_orderField->GetModulus();
    // 0 and n are answered apart (each test reads every word, so only the fact that k is
    // one of them shows); 1 runs the ladder and takes P by a masked select at the end.
    uint32_t one[W] = {1};
    const uint32_t kIsOne = opaque(0u - uint32_t(equalConst<W>(k->words, one)));
    const uint32_t kBits = bitLengthConst<W>(k->words);
    if (kBits == 0) {
        R->SetZero();
        return;
    }
    if (equalConst<W>(k->words, n)) {
        MulAffine(P, k, R);
        return;
    }
    const uint32_t orderBits = uint32_t(m_orderField->GetBitLength());
    const unsigned steps = kBits > orderBits ? kBits : orderBits;

    Poly x, y, X1, Z1, X2, Z2;
    copy(&x, &P->X);
    copy(&y, &P->Y);
    setWord(&X1, 1); // R1 = infinity
    setWord(&Z1, 0);
    copy(&X2, &x); // R2 = P
    setWord(&Z2, 1);
    ladder(&x, k, steps, &X1, &Z1, &X2, &Z2);
    LadderToAffine(&x, &y, &X1, &Z1, &X2, &Z2);
    select(kIsOne, &x, &X2, &R->X);
    select(kIsOne, &y, &Z2, &R->Y);
    R->form = uint8_t((P->form & kIsOne) | (R->form & ~kIsOne));
    secureWipeObject(X1);
    secureWipeObject(Z1);
    secureWipeObject(X2);
    secureWipeObject(Z2);
}

// #E = h*n with n odd. The map P -> Tr(x) + Tr(a) (infinity -> 0) is a homomorphism onto
// GF(2) whose kernel is 2E, so with h = 2 (then Tr(a) = 1) the points of order n are those
// with Tr(x) = 1. With h = 4 (then Tr(a) = 0; the 2-part is cyclic, the curve having one
// point of order two) a point of 2E is in 4E when a half Q of it is in 2E. From
// x(2Q) = x(Q)^2 + b/x(Q)^2, u = x(Q)^2 solves u^2 + x u + b = 0, so u = x z with
// z^2 + z = b/x^2 = (y/x)^2 + y/x + x + a, i.e. z = y/x + w, w^2 + w = x + a; then
// Tr(x(Q)) = Tr(u) = Tr(y + x w). The other half, Q + (0, sqrt b), gives the same trace.
template <unsigned M, class E, F2mCurveRule Rule, bool Threads>
bool TF2mCurve<M, E, Rule, Threads>::HasOrderN(const Affine* P, uint32_t h) const
{
    using namespace ec2m_detail;
    if (isZero(&P->X))
        return false; // (0, sqrt b) has order two
    Poly a;
    setWord(&a, uint32_t(m_a));
    const bool trA = m_field->Trace(a.words);
    const bool trX = m_field->Trace(P->X.words);
    if (h == 2 && trA)
        return trX;
    if (h == 4 && !trA) {
        if (trX)
            return false;
        Poly w, t;
        add(&t, &P->X, &a);
        m_field->HalfTrace(t.words, w.words);
        mul(&P->X, &w, &t);
        addIn(&t, &P->Y);
        return !m_field->Trace(t.words);
    }
    return Base::HasOrderN(P, h);
}

template <unsigned M>
IEllipticCurveEquation<M, TBigPoly<M>>* newF2mCurve(F2mCurveRule rule, bool threads, int32_t a, const TBigPoly<M>* b,
                                                     IField<M>* field, IField<M>* orderField)
{
    using P = TBigPoly<M>;
    if (b == nullptr || field == nullptr || orderField == nullptr)
        return nullptr;
    if (threads && omp_get_max_active_levels() < 2)
        omp_set_max_active_levels(2);
    if (rule == F2mCurveRule::Generic) {
        if (threads)
            return new TF2mCurve<M, P, F2mCurveRule::Generic, true>(a, b, field, orderField);
        return new TF2mCurve<M, P, F2mCurveRule::Generic, false>(a, b, field, orderField);
    }
    if constexpr (f2mDstuSize(M)) {
        if (threads)
            return new TF2mCurve<M, P, F2mCurveRule::Dstu4145, true>(a, b, field, orderField);
        return new TF2mCurve<M, P, F2mCurveRule::Dstu4145, false>(a, b, field, orderField);
    }
    return nullptr;
}

#define ORVANE_EC2M_INSTANTIATE(m)                                                                                   \
    template class TF2mQuadraticSolver<m>;                                                                         \
    template class TF2mCurve<m, TBigPoly<m>, F2mCurveRule::Generic, false>;                                        \
    template class TF2mCurve<m, TBigPoly<m>, F2mCurveRule::Generic, true>;                                         \
    template IEllipticCurveEquation<m, TBigPoly<m>>* newF2mCurve<m>(F2mCurveRule, bool, int32_t, const TBigPoly<m>*, \
                                                                     IField<m>*, IField<m>*)
#define ORVANE_EC2M_INSTANTIATE_DSTU(m)                                                                              \
    template class TF2mCurve<m, TBigPoly<m>, F2mCurveRule::Dstu4145, false>;                                       \
    template class TF2mCurve<m, TBigPoly<m>, F2mCurveRule::Dstu4145, true>
