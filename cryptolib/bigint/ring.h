#pragma once
// Integer rings: arithmetic modulo a fixed m of up to N bits on residues held in
// TBigReg<N> registers that the caller owns. TIntRing reduces every product with the
// Barrett reducer it derives from; the policy LN picks the serial, two-thread or
// multi-thread product kernels. Operations read only the W = N/32 + 1 low words of an
// element and report nothing, except Inverse (was an inverse written) and Random (the
// generator's status).
//
// The size-dependent work lives in routines over N alone (ringops namespace), so the
// nine policy/reducer pairings of one size share one copy of it.
#include "bigint/barrett.h"
#include "bigint/bigreg.h"
#include "bigint/inverse.h"
#include "common/object.h"
#include "common/wipe.h"
#include "rng/crt_rand.h"
#include "rng/irng.h"

#include <cstdint>
#include <cstdlib>
#include <type_traits>

template <unsigned N, class LN>
class IRing {
public:
    using Reg = TBigReg<N>;
    virtual ~IRing() = default;

    virtual const Reg* GetModulus() const = 0;
    virtual int GetBitLength() const = 0;
    virtual void Reduce(const Reg* x, Reg* out) const = 0;
    virtual void MulWord(const Reg* a, uint32_t w, Reg* out) const = 0;
    virtual void Mul(const Reg* a, const Reg* b, Reg* out) const = 0;
    virtual void Sqr(const Reg* a, Reg* out) const = 0;
    virtual void ShiftLeft1(const Reg* a, Reg* out) const = 0;
    virtual void ShiftLeft(const Reg* a, uint32_t count, Reg* out) const = 0;
    virtual void ShiftRight1(const Reg* a, Reg* out) const = 0;
    virtual void ShiftRight(const Reg* a, uint32_t count, Reg* out) const = 0;
    virtual void AddWord(const Reg* a, uint32_t w, Reg* out) const = 0;
    virtual void Add(const Reg* a, const Reg* b, Reg* out) const = 0;
    virtual void AddWordInPlace(uint32_t w, Reg* a) const = 0;
    virtual void AddInPlace(const Reg* b, Reg* a) const = 0;
    virtual void SubWord(const Reg* a, uint32_t w, Reg* out) const = 0;
    virtual void Sub(const Reg* a, const Reg* b, Reg* out) const = 0;
    virtual void SubWordInPlace(uint32_t w, Reg* a) const = 0;
    virtual void SubInPlace(const Reg* b, Reg* a) const = 0;
    // out = a^-1 mod m; false, out untouched, when gcd(a, m) > 1 (a = 0 included).
    virtual bool Inverse(const Reg* a, Reg* out) const = 0;
    // A residue from the calling thread's weak generator (crtRand); never for secrets.
    virtual void RandomWeak(Reg* out) const = 0;
    // A residue from rng; when the generator fails, out becomes 0 and its status returns.
    virtual int Random(IRNG* rng, Reg* out) const = 0;
    virtual void Neg(const Reg* a, Reg* out) const = 0;
    virtual void NegInPlace(Reg* a) const = 0;
    // Powers: the precomputed-exponent ring keeps per-call tables in the object, so a
    // power may write the ring.
    virtual void PowWord(const Reg* a, uint32_t w, Reg* out) = 0;
    virtual void PowStored(const Reg* a, Reg* out) = 0;
    virtual void Pow(const Reg* a, const Reg* e, Reg* out) = 0;
};

namespace ringops {

template <unsigned N>
using Reg = TBigReg<N>;

// r - m when r is not below m, over W words. Residues may be secret (RSA's CRT halves):
// the difference is always formed and kept by a mask, not by a branch on the comparison.
template <unsigned W>
inline void maskedFinalSub(uint32_t* r, const uint32_t* m)
{
    uint32_t d[W];
    uint32_t keep = 0u - mpw::sub<W>(d, r, m); // all ones when r < m
    asm("" : "+r"(keep));
    for (unsigned i = 0; i < W; ++i)
        r[i] = (r[i] & keep) | (d[i] & ~keep);
    secureWipe(d, sizeof d);
}

// The final subtraction: one subtraction of m when r is not below m.
template <unsigned N>
void finalSub(Reg<N>* r, const Reg<N>* m)
{
    maskedFinalSub<Reg<N>::W>(r->w, m->w);
}

template <unsigned N>
void addWordInto(Reg<N>* r, uint32_t w)
{
    uint64_t c = w;
    for (unsigned i = 0; i < Reg<N>::W; ++i) {
        c += r->w[i];
        r->w[i] = uint32_t(c);
        c >>= 32;
    }
}

template <unsigned N>
void subWordFrom(Reg<N>* r, uint32_t w)
{
    uint32_t borrow = w;
    for (unsigned i = 0; i < Reg<N>::W; ++i) {
        const uint64_t d = uint64_t(r->w[i]) - borrow;
        r->w[i] = uint32_t(d);
        borrow = uint32_t(d >> 63);
    }
}

template <unsigned N>
bool belowWord(const Reg<N>* a, uint32_t w)
{
    for (unsigned i = Reg<N>::W - 1; i > 0; --i)
        if (a->w[i] != 0)
            return false;
    return a->w[0] < w;
}

template <unsigned N>
void setOne(Reg<N>* r)
{
    mpw::zero<Reg<N>::W>(r->w);
    r->w[0] = 1;
}

template <unsigned N>
void sub(const Reg<N>* a, const Reg<N>* b, Reg<N>* out, const Reg<N>* m)
{
    if (Reg<N>::Compare(a, b) >= 0) {
        Reg<N>::Sub(out, a, b);
    } else {
        Reg<N> t;
        Reg<N>::Sub(&t, m, b);
        Reg<N>::Add(out, a, &t);
    }
}

template <unsigned N>
void subWord(const Reg<N>* a, uint32_t w, Reg<N>* out, const Reg<N>* m)
{
    if (belowWord<N>(a, w)) {
        Reg<N> t;
        mpw::copy<Reg<N>::W>(t.w, m->w);
        subWordFrom<N>(&t, w);
        Reg<N>::Add(out, a, &t);
    } else {
        mpw::copy<Reg<N>::W>(out->w, a->w);
        subWordFrom<N>(out, w);
    }
}

template <unsigned N>
void randomCut(Reg<N>* out, const Reg<N>* m, int topBit)
{
    out->w[Reg<N>::W - 1] = 0;
    if (topBit < 0) {
        mpw::zero<Reg<N>::W>(out->w);
        return;
    }
    Reg<N>::Truncate(out, uint32_t(topBit));
    finalSub<N>(out, m);
}

template <unsigned N>
void randomWeak(Reg<N>* out, const Reg<N>* m, int topBit)
{
    for (unsigned i = 0; i < Reg<N>::V; ++i) {
        const uint32_t hi = crtRand();
        const uint32_t lo = crtRand();
        out->w[i] = (hi << 16) | lo;
    }
    randomCut<N>(out, m, topBit);
}

template <unsigned N>
int random(IRNG* rng, Reg<N>* out, const Reg<N>* m, int topBit)
{
    const int rc = rng == nullptr ? SC_NULL_ARG : rng->Generate(reinterpret_cast<uint8_t*>(out->w), N / 8);
    if (rc != SC_OK) {
        // Never hand out the register's old contents as a fresh value.
        mpw::zero<Reg<N>::W>(out->w);
        return rc;
    }
    randomCut<N>(out, m, topBit);
    return SC_OK;
}

// Any modulus. For an even m the inverse of an odd x comes from the odd routine with
// the roles swapped: with t = m^-1 mod x, m·t - 1 = x·s and m - s is x^-1 mod m.
template <unsigned N>
bool inverseGeneral(const Reg<N>* x, const Reg<N>* m, Reg<N>* out)
{
    constexpr unsigned W = Reg<N>::W, D = Reg<N>::D;
    if (m->w[0] & 1)
        return mpw::inverseOdd<W>(x->w, m->w, out->w);
    Reg<N> xr, t, p;
    mpw::zero<D>(t.w);
    mpw::copy<W>(t.w, x->w);
    Reg<N>::Mod(&t, m, &xr); // x mod m, W words
    if ((xr.w[0] & 1) == 0)
        return false; // x even (or zero) shares the factor 2 with m
    mpw::zero<D - W>(xr.w + W);
    mpw::zero<D>(t.w);
    mpw::copy<W>(t.w, m->w);
    Reg<N> mm;
    Reg<N>::Mod(&t, &xr, &mm); // m mod x
    Reg<N> inv;
    if (xr.w[0] == 1 && mpw::isZero<W - 1>(xr.w + 1)) {
        setOne<N>(&inv);
    } else {
        if (!mpw::inverseOdd<W>(mm.w, xr.w, inv.w))
            return false;
        mpw::zero<D>(p.w);
        mpw::zero<D - W>(inv.w + W);
        mpw::zero<D - W>(mm.w + W);
        mpw::copy<W>(mm.w, m->w);
        TLargeNum<N>::Mul(&p, &mm, &inv); // m·t < m·x < 2^(2N)
        mpw::decrement<D>(p.w);
        Reg<N> s;
        Reg<N>::Divide(&p, &xr, &s);
        Reg<N>::Sub(&inv, m, &s);
    }
    mpw::copy<W>(out->w, inv.w);
    return true;
}

template <unsigned N>
bool inverse(const Reg<N>* x, const Reg<N>* m, Reg<N>* out)
{
    if (m->w[0] & 1)
        return mpw::inverseOdd<Reg<N>::W>(x->w, m->w, out->w);
    return inverseGeneral<N>(x, m, out);
}

} // namespace ringops

// Creator mapping of the thread mode: which reducer form a ring gets.
enum RingReducerKind { RING_REDUCER_SERIAL = 0, RING_REDUCER_2X = 1, RING_REDUCER_MX = 2 };

inline RingReducerKind reducerKindFor(ParallelType mode)
{
    if (mode == PARALLEL_THREAD_2x)
        return RING_REDUCER_2X;
    if (mode == PARALLEL_THREAD_Mx || mode == PARALLEL_THREAD_Mx_ALT)
        return RING_REDUCER_MX;
    return RING_REDUCER_SERIAL;
}

template <unsigned N, class LN, class Reducer>
class TIntRing : public IRing<N, LN>, public Reducer {
public:
    using Reg = TBigReg<N>;
    static constexpr unsigned V = N / 32, W = V + 1, D = 2 * V + 1;
    using Reducer::operator new;
    using Reducer::operator delete;

    explicit TIntRing(const Reg* modulus) : Reducer(modulus), m_hasExponent(0)
    {
        mpw::zero<D>(m_exponent.w);
    }
    TIntRing(const Reg* modulus, const Reg* exponent) : Reducer(modulus), m_hasExponent(1)
    {
        mpw::zero<D>(m_exponent.w);
        mpw::copy<W>(m_exponent.w, exponent->w);
    }
    ~TIntRing() override { secureWipeObject(m_exponent); }

    const Reg* GetModulus() const override { return &this->m_modulus; }
    int GetBitLength() const override { return this->m_bitLength; }
    void Reduce(const Reg* x, Reg* out) const override { Reducer::Reduce(x, out); }

    void MulWord(const Reg* a, uint32_t w, Reg* out) const override
    {
        Reg p;
        if constexpr (std::is_same_v<LN, TLargeNum<N>>) {
            mpw::zero<D>(p.w);
            LN::MulWord(&p, a, w);
        } else {
            Reg t;
            mpw::zero<D>(t.w);
            t.w[0] = w;
            LN::Mul(&p, a, &t);
        }
        Reducer::Reduce(&p, out);
    }
    void Mul(const Reg* a, const Reg* b, Reg* out) const override
    {
        Reg p;
        LN::Mul(&p, a, b);
        Reducer::Reduce(&p, out);
    }
    void Sqr(const Reg* a, Reg* out) const override
    {
        Reg p;
        LN::Sqr(&p, a);
        Reducer::Reduce(&p, out);
    }

    void ShiftLeft1(const Reg* a, Reg* out) const override
    {
        Reg::ShiftLeft1(out, a);
        ringops::finalSub<N>(out, &this->m_modulus);
    }
    // Counts above 32 are made exact by shifting across the double width in steps the
    // reducer reduces exactly; counts of 32W and more give 0 like the right shift.
    void ShiftLeft(const Reg* a, uint32_t count, Reg* out) const override
    {
        if (count >= 32 * W) {
            mpw::zero<W>(out->w);
            return;
        }
        Reg t;
        mpw::zero<D>(t.w);
        mpw::copy<W>(t.w, a->w);
        t.w[W - 1] = 0;
        // Steps the reducer takes exactly: a residue times 2^(32k) stays below m·2^(32k).
        const uint32_t most = uint32_t(32 * (this->m_wordCount > 0 ? this->m_wordCount : 1));
        if (count > 0 && Reg::Compare(&t, &this->m_modulus) >= 0)
            Reducer::Reduce(&t, &t);
        while (count > 0) {
            const uint32_t step = count > most ? most : count;
            Reg::ShiftLeftDouble(&t, step, &t);
            Reducer::Reduce(&t, &t);
            mpw::zero<D - W>(t.w + W);
            count -= step;
        }
        if (Reg::Compare(&t, &this->m_modulus) >= 0)
            Reducer::Reduce(&t, &t);
        mpw::copy<W>(out->w, t.w);
    }
    void ShiftRight1(const Reg* a, Reg* out) const override { Reg::ShiftRight1(out, a); }
    void ShiftRight(const Reg* a, uint32_t count, Reg* out) const override
    {
        if (count >= 32 * W)
            mpw::zero<W>(out->w);
        else
            Reg::ShiftRight(out, count, a);
    }

    void AddWord(const Reg* a, uint32_t w, Reg* out) const override
    {
        mpw::copy<W>(out->w, a->w);
        AddWordInPlace(w, out);
    }
    void Add(const Reg* a, const Reg* b, Reg* out) const override
    {
        Reg::Add(out, a, b);
        ringops::finalSub<N>(out, &this->m_modulus);
    }
    void AddWordInPlace(uint32_t w, Reg* a) const override
    {
        ringops::addWordInto<N>(a, w);
        ringops::finalSub<N>(a, &this->m_modulus);
    }
    void AddInPlace(const Reg* b, Reg* a) const override { Add(a, b, a); }

    void SubWord(const Reg* a, uint32_t w, Reg* out) const override
    {
        ringops::subWord<N>(a, w, out, &this->m_modulus);
    }
    void Sub(const Reg* a, const Reg* b, Reg* out) const override
    {
        ringops::sub<N>(a, b, out, &this->m_modulus);
    }
    void SubWordInPlace(uint32_t w, Reg* a) const override { SubWord(a, w, a); }
    void SubInPlace(const Reg* b, Reg* a) const override { Sub(a, b, a); }

    bool Inverse(const Reg* a, Reg* out) const override { return ringops::inverse<N>(a, &this->m_modulus, out); }
    bool InverseOdd(const Reg* a, Reg* out) const { return mpw::inverseOdd<W>(a->w, this->m_modulus.w, out->w); }
    bool InverseGeneral(const Reg* a, Reg* out) const
    {
        return ringops::inverseGeneral<N>(a, &this->m_modulus, out);
    }

    void RandomWeak(Reg* out) const override { ringops::randomWeak<N>(out, &this->m_modulus, this->m_topBit); }
    int Random(IRNG* rng, Reg* out) const override
    {
        return ringops::random<N>(rng, out, &this->m_modulus, this->m_topBit);
    }

    // The negation of 0 is 0, not m: every result stays a residue.
    void Neg(const Reg* a, Reg* out) const override
    {
        if (mpw::isZero<W>(a->w))
            mpw::zero<W>(out->w);
        else
            this->Sub(&this->m_modulus, a, out);
    }
    void NegInPlace(Reg* a) const override { Neg(a, a); }

    // Left-to-right square and multiply through the ring's own Sqr and Mul.
    void PowWord(const Reg* a, uint32_t w, Reg* out) override
    {
        if (w == 0) {
            ringops::setOne<N>(out);
            return;
        }
        if (w == 1) {
            mpw::copy<W>(out->w, a->w);
            return;
        }
        Reg b;
        mpw::copy<W>(b.w, a->w);
        ringops::setOne<N>(out);
        for (int i = 31 - __builtin_clz(w); i >= 0; --i) {
            this->Sqr(out, out);
            if ((w >> i) & 1)
                this->Mul(out, &b, out);
        }
    }
    void PowStored(const Reg* a, Reg* out) override
    {
        if (m_hasExponent)
            this->Pow(a, &m_exponent, out);
    }
    // A zero exponent gives 1, as PowWord does.
    void Pow(const Reg* a, const Reg* e, Reg* out) override
    {
        const int h = Reg::HighestBit(e);
        if (h < 0) {
            ringops::setOne<N>(out);
            return;
        }
        if (h == 0) {
            mpw::copy<W>(out->w, a->w);
            return;
        }
        Reg b;
        mpw::copy<W>(b.w, a->w);
        ringops::setOne<N>(out);
        for (int i = h; i >= 0; --i) {
            this->Sqr(out, out);
            if ((e->w[i / 32] >> (i % 32)) & 1)
                this->Mul(out, &b, out);
        }
    }

    const Reg* GetExponent() const { return &m_exponent; }
    bool HasExponent() const { return m_hasExponent != 0; }

protected:
    Reg m_exponent;
    uint8_t m_hasExponent;
};

// Ring types of one size: every policy with every reducer form.
#define BIGINT_RING_PAIRS(X, n)                                                                        \
    X(n, TLargeNum, TBarrettReducer)                                                                   \
    X(n, TLargeNum, TBarrettReducer2x)                                                                 \
    X(n, TLargeNum, TBarrettReducerMx)                                                                 \
    X(n, TLargeNum2x, TBarrettReducer)                                                                 \
    X(n, TLargeNum2x, TBarrettReducer2x)                                                               \
    X(n, TLargeNum2x, TBarrettReducerMx)                                                               \
    X(n, TLargeNumMx, TBarrettReducer)                                                                 \
    X(n, TLargeNumMx, TBarrettReducer2x)                                                               \
    X(n, TLargeNumMx, TBarrettReducerMx)

#define BIGINT_RING_OPS(X, n)                                                                          \
    X bool ringops::inverseGeneral<n>(const TBigReg<n>*, const TBigReg<n>*, TBigReg<n>*);              \
    X bool mpw::inverseOdd<TBigReg<n>::W>(const mpw::word*, const mpw::word*, mpw::word*);

#define BIGINT_INTRING_EXTERN(n, P, R) extern template class TIntRing<n, P<n>, R<n, P<n>>>;
#define BIGINT_RINGS_EXTERN(n)                                                                         \
    BIGINT_RING_OPS(extern template, n)                                                                \
    BIGINT_RING_PAIRS(BIGINT_INTRING_EXTERN, n)
BIGINT_RING_SIZES(BIGINT_RINGS_EXTERN)
#undef BIGINT_RINGS_EXTERN
#undef BIGINT_INTRING_EXTERN
