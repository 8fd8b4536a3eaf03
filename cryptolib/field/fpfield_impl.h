#pragma once
// Bodies of TFpField and createFpField; included only by fpfield_<N>.cpp.
#include "common/status.h"
#include "field/fpfield.h"
#include "field/fpreducers_impl.h"
#include "hash/sha.h"
#include "rng/crt_rand.h"
#include "rng/irng.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

namespace fpfield_detail {

namespace w = mpw;

template <unsigned W>
inline void setWord(uint32_t* x, uint32_t v)
{
    x[0] = v;
    for (unsigned i = 1; i < W; ++i)
        x[i] = 0;
}

template <unsigned W>
inline constexpr uint32_t kZeroWords[W] = {};

template <unsigned W>
inline bool isWord(const uint32_t* x, uint32_t v)
{
    return x[0] == v && w::isZero<W - 1>(x + 1);
}

} // namespace fpfield_detail

template <unsigned N, class R>
void TFpField<N, R>::subtractOnce(uint32_t* x) const
{
    Ops::add(x, fpfield_detail::kZeroWords<kWords>, p(), x);
}

// ---------------------------------------------------------------- products

template <unsigned N, class R>
void TFpField<N, R>::reduceProduct(const uint64_t* t, uint32_t* out) const
{
    constexpr unsigned n = kLimbs, L = Num::kValueWords;
    if constexpr (requires(const R& r, const uint64_t* x, uint32_t* o) { r.ReduceLimbs(x, o); }) {
        R::ReduceLimbs(t, out);
        return;
    } else {
        if constexpr (kBarrett) {
            if (m_limbs.usable) {  // a property of the modulus, not of the operands
                uint64_t r[n];
                m_limbs.reduce(t, r);
                fplimbs::storeWords<L>(out, r);
                out[L] = 0;
                return;
            }
        }
        Num x;
        fplimbs::storeWords<2 * L>(x.words, t);
        x.words[2 * L] = 0;
        reduce(x.words, out);
    }
}

template <unsigned N, class R>
void TFpField<N, R>::MulWord(const uint32_t* a, uint32_t w, uint32_t* out) const
{
    Num t;
    Num::ClearDouble(&t);
    Num::MulWord(&t, reinterpret_cast<const Num*>(a), w);
    reduce(t.words, out);
}

template <unsigned N, class R>
void TFpField<N, R>::Mul(const uint32_t* a, const uint32_t* b, uint32_t* out) const
{
    constexpr unsigned n = kLimbs, L = Num::kValueWords;
    uint64_t x[n], y[n], t[2 * n];
    fplimbs::loadWords<L>(x, a);
    fplimbs::loadWords<L>(y, b);
    if constexpr (n <= fplimbs::kColumnLimbs)
        limb64::mulColumns<n>(t, x, y);
    else
        limb64::mul<n>(t, x, y);
    reduceProduct(t, out);
}

template <unsigned N, class R>
void TFpField<N, R>::Sqr(const uint32_t* a, uint32_t* out) const
{
    constexpr unsigned n = kLimbs, L = Num::kValueWords;
    uint64_t x[n], t[2 * n];
    fplimbs::loadWords<L>(x, a);
    // Small counts: the product-scanning product beats the doubled-cross-product square.
    if constexpr (n <= fplimbs::kColumnLimbs)
        limb64::mulColumns<n>(t, x, x);
    else
        limb64::sqr<n>(t, x);
    reduceProduct(t, out);
}

// ---------------------------------------------------------------- shifts

template <unsigned N, class R>
void TFpField<N, R>::ShiftLeft1(const uint32_t* a, uint32_t* out) const
{
    Ops::add(a, a, p(), out);  // 2a over W words, as the shift gives it
}

template <unsigned N, class R>
void TFpField<N, R>::ShiftLeft(const uint32_t* a, uint32_t k, uint32_t* out) const
{
    uint32_t cur[kWords];
    mpw::copy<kWords>(cur, a);
    for (;;) {
        const uint32_t s = k < 32 ? k : 32;
        k -= s;
        Num t;
        Num::ClearDouble(&t);
        mpw::copy<kWords>(t.words, cur);
        mpw::shiftLeft<kWords + 1>(t.words, s, t.words);
        if (k == 0) {
            reduce(t.words, out);
            return;
        }
        Num r;
        reduce(t.words, r.words);
        mpw::copy<kWords>(cur, r.words);
    }
}

template <unsigned N, class R>
void TFpField<N, R>::ShiftRight1(const uint32_t* a, uint32_t* out) const
{
    mpw::shiftRight1<kWords>(out, a);
}

template <unsigned N, class R>
void TFpField<N, R>::ShiftRight(const uint32_t* a, uint32_t k, uint32_t* out) const
{
    mpw::shiftRight<kWords>(out, k, a);
}

// ---------------------------------------------------------------- additions

template <unsigned N, class R>
void TFpField<N, R>::AddWord(const uint32_t* a, uint32_t w, uint32_t* out) const
{
    Ops::addWord(a, w, p(), out);
}

template <unsigned N, class R>
void TFpField<N, R>::Add(const uint32_t* a, const uint32_t* b, uint32_t* out) const
{
    Ops::add(a, b, p(), out);
}

template <unsigned N, class R>
void TFpField<N, R>::AddWordInPlace(uint32_t w, uint32_t* x) const
{
    Ops::addWord(x, w, p(), x);
}

template <unsigned N, class R>
void TFpField<N, R>::AddInPlace(const uint32_t* a, uint32_t* x) const
{
    Ops::add(x, a, p(), x);
}

// A difference that borrows gains p: for a < b that is (p - b) + a.
template <unsigned N, class R>
void TFpField<N, R>::SubWord(const uint32_t* a, uint32_t w, uint32_t* out) const
{
    Ops::subWord(a, w, p(), out);
}

template <unsigned N, class R>
void TFpField<N, R>::Sub(const uint32_t* a, const uint32_t* b, uint32_t* out) const
{
    Ops::sub(a, b, p(), out);
}

template <unsigned N, class R>
void TFpField<N, R>::SubWordInPlace(uint32_t w, uint32_t* x) const
{
    Ops::subWord(x, w, p(), x);
}

template <unsigned N, class R>
void TFpField<N, R>::SubInPlace(const uint32_t* a, uint32_t* x) const
{
    Ops::sub(x, a, p(), x);
}

template <unsigned N, class R>
void TFpField<N, R>::Neg(const uint32_t* a, uint32_t* out) const
{
    // 0 stays 0 (not p): every result is reduced.
    Ops::neg(a, p(), out);
}

// ---------------------------------------------------------------- inversion

// Binary extended Euclid with u = p, v = a; the cofactors x1 (of v) and x2 (of u, kept in
// out) stay in [0, p). Ends with v = 0, u = gcd(p, a); a multiple of p (0 included) gives 0.
template <unsigned N, class R>
void TFpField<N, R>::Inverse(const uint32_t* a, uint32_t* out) const
{
    namespace w = mpw;
    constexpr unsigned W = kWords;
    uint32_t u[W], v[W], x1[W];
    w::copy<W>(v, a);
    w::copy<W>(u, p());
    fpfield_detail::setWord<W>(x1, 1);
    fpfield_detail::setWord<W>(out, 0);
    if ((u[0] & 1) == 0)
        return;  // an even (or zero) modulus, refused by createFpField, would never halve to odd
    const auto halve = [this](uint32_t* r, uint32_t* x) {
        while ((r[0] & 1) == 0) {
            w::shiftRight1<W>(r, r);
            if ((x[0] & 1) != 0)
                w::add<W>(x, x, p());
            w::shiftRight1<W>(x, x);
        }
    };
    while (!w::isZero<W>(v)) {
        halve(v, x1);
        halve(u, out);
        if (w::compare<W>(v, u) >= 0) {
            w::sub<W>(v, v, u);
            SubInPlace(out, x1);
        } else {
            w::sub<W>(u, u, v);
            SubInPlace(x1, out);
        }
    }
}

// ---------------------------------------------------------------- powers
// Left-to-right square-and-multiply; a^0 = 1 for every a, a^1 is a copied as it is.

template <unsigned N, class R>
void TFpField<N, R>::PowWord(const uint32_t* a, uint32_t e, uint32_t* out) const
{
    Num ex;
    fpfield_detail::setWord<kWords>(ex.words, e);
    Pow(a, &ex, out);
}

template <unsigned N, class R>
void TFpField<N, R>::Pow(const uint32_t* a, const TBigNum<N>* e, uint32_t* out) const
{
    // The exponent is copied, so it may share storage with out after all.
    uint32_t ex[kWords];
    mpw::copy<kWords>(ex, reinterpret_cast<const uint32_t*>(e));
    const int top = mpw::highestBit<kWords>(ex);
    if (top <= 0) {
        if (top < 0)
            fpfield_detail::setWord<kWords>(out, 1);
        else
            mpw::copy<kWords>(out, a);
        return;
    }
    Num c;
    mpw::copy<kWords>(c.words, a);
    fpfield_detail::setWord<kWords>(out, 1);
    for (int i = top; i >= 0; --i) {
        Sqr(out, out);
        if ((ex[i / 32] >> (i % 32)) & 1)
            Mul(out, c.words, out);
    }
}

// ---------------------------------------------------------------- random elements

template <unsigned N, class R>
void TFpField<N, R>::RandomWeak(uint32_t* out) const
{
    for (unsigned i = 0; i < Num::kValueWords; ++i) {
        const uint32_t hi = crtRand();
        const uint32_t lo = crtRand();
        out[i] = (hi << 16) | lo;
    }
    out[kWords - 1] = 0;
    Num::Truncate(reinterpret_cast<Num*>(out), uint32_t(this->m_topBit));
    subtractOnce(out);
}

// Rejection sampling: a draw cut at the top bit of p is kept only when it is below p, so
// every element is equally likely; a draw already below p is kept as it is.
template <unsigned N, class R>
int TFpField<N, R>::Random(IRNG* rng, uint32_t* out) const
{
    fpfield_detail::setWord<kWords>(out, 0);
    if (rng == nullptr)
        return SC_BAD_SEQUENCE;
    for (unsigned draw = 0; draw < kMaxRandomDraws; ++draw) {
        const int rc = rng->Generate(reinterpret_cast<uint8_t*>(out), (N + 7) / 8);
        if (rc != SC_OK) {
            // Never hand out an element built from stale or partial generator output.
            fpfield_detail::setWord<kWords>(out, 0);
            return rc < 0 ? rc : SC_REJECTED;
        }
        out[kWords - 1] = 0;
        Num::Truncate(reinterpret_cast<Num*>(out), uint32_t(this->m_topBit));
        // The draw may be a secret (a nonce, a key): compared in time independent of it.
        if (mpw::lessSecret<kWords>(out, p()))
            return SC_OK;
    }
    fpfield_detail::setWord<kWords>(out, 0);
    return SC_REJECTED;
}

// ---------------------------------------------------------------- square roots

template <unsigned N, class R>
int32_t TFpField<N, R>::LegendreSymbol(const uint32_t* a) const
{
    return Num::Jacobi(reinterpret_cast<const Num*>(a), &this->m_modulus);
}

template <unsigned N, class R>
bool TFpField<N, R>::Sqrt(const uint32_t* a, uint32_t* out) const
{
    namespace w = mpw;
    constexpr unsigned W = kWords;
    if (w::compare<W>(a, p()) >= 0)
        return false;
    if (fpfield_detail::isWord<W>(a, 0) || fpfield_detail::isWord<W>(a, 1)) {
        w::copy<W>(out, a);
        return true;
    }
    // Below p, a symbol other than 1 means a non-square (0 and 2 only for a modulus that
    // is not an odd prime).
    if (LegendreSymbol(a) != 1)
        return false;
    Num c;
    w::copy<W>(c.words, a);
    const uint32_t low = p()[0];
    if ((low & 3) == 3) {
        Num e, t;
        w::shiftRight<W>(e.words, 2, p());
        w::addWord<W>(e.words, 1);
        Pow(c.words, &e, out);
        Sqr(out, t.words);
        return w::compare<W>(t.words, c.words) == 0;
    }
    if ((low & 7) == 5) {
        Num e, t, v, i, s;
        w::shiftRight<W>(e.words, 3, p());
        ShiftLeft1(c.words, t.words);
        Pow(t.words, &e, v.words);
        Sqr(v.words, i.words);
        Mul(i.words, t.words, i.words);  // i = 2a v^2
        Mul(c.words, v.words, t.words);  // a v
        SubWordInPlace(1, i.words);
        Mul(i.words, t.words, out);
        Sqr(out, s.words);
        return w::compare<W>(s.words, c.words) == 0;
    }
    return lucasRoot(c.words, out);
}

// p = 1 mod 8: for a square a and a trial P with P^2 - 4a a non-square, U_k(P, a) = 0 and
// V_k(P, a)/2 is a root (k = (p + 1)/2). About half of all P qualify.
template <unsigned N, class R>
bool TFpField<N, R>::lucasRoot(const uint32_t* a, uint32_t* out) const
{
    namespace w = mpw;
    constexpr unsigned W = kWords;
    Num k, P, V, U, r, s;
    w::copy<W>(k.words, p());
    w::addWord<W>(k.words, 1);
    w::shiftRight1<W>(k.words, k.words);
    for (unsigned trial = 0; trial < kMaxLucasTrials; ++trial) {
        RandomWeak(P.words);
        LucasSequence(P.words, a, &k, V.words, U.words);
        if (!w::isZero<W>(U.words))
            continue;  // P^2 - 4a is a square (or 0): draw again
        if ((V.words[0] & 1) != 0)
            w::add<W>(V.words, V.words, p());
        w::shiftRight1<W>(r.words, V.words);
        Sqr(r.words, s.words);
        if (w::compare<W>(s.words, a) == 0) {
            w::copy<W>(out, r.words);
            return true;
        }
    }
    fpfield_detail::setWord<W>(out, 0);
    return false;
}

// Left-to-right ladder over the bits of k above bit 0, keeping V_h, V_(h+1), U_(h+1) and
// two powers of Q whose product is Q^h; the last step takes bit 0 as 1.
template <unsigned N, class R>
void TFpField<N, R>::LucasSequence(const uint32_t* P, const uint32_t* Q, const Num* k, uint32_t* V,
                                   uint32_t* U) const
{
    constexpr unsigned W = kWords;
    Num x0, x1, u, q0, q1, t;
    fpfield_detail::setWord<W>(x0.words, 2);
    mpw::copy<W>(x1.words, P);
    fpfield_detail::setWord<W>(u.words, 1);
    fpfield_detail::setWord<W>(q0.words, 1);
    fpfield_detail::setWord<W>(q1.words, 1);
    // x = x*y - P*Q^h and x = x^2 - 2q: the steps of every doubling formula.
    const auto mulMinusPq = [&](uint32_t* x, const uint32_t* y) {
        Mul(x, y, x);
        Mul(P, q0.words, t.words);
        SubInPlace(t.words, x);
    };
    const auto sqrMinusTwice = [&](uint32_t* x, const uint32_t* q) {
        Sqr(x, x);
        ShiftLeft1(q, t.words);
        SubInPlace(t.words, x);
    };
    const int top = Num::HighestBit(k);
    for (int i = top; i >= 1; --i) {
        Mul(q0.words, q1.words, q0.words);
        if ((k->words[i / 32] >> (i % 32)) & 1) {  // h -> 2h + 1
            Mul(Q, q0.words, q1.words);
            Mul(u.words, x1.words, u.words);
            mulMinusPq(x0.words, x1.words);
            sqrMinusTwice(x1.words, q1.words);
        } else {  // h -> 2h
            mpw::copy<W>(q1.words, q0.words);
            Mul(u.words, x0.words, u.words);
            SubInPlace(q0.words, u.words);
            mulMinusPq(x1.words, x0.words);
            sqrMinusTwice(x0.words, q0.words);
        }
    }
    Mul(q0.words, q1.words, q0.words);
    Mul(u.words, x0.words, u.words);
    SubInPlace(q0.words, u.words);
    mulMinusPq(x0.words, x1.words);
    mpw::copy<W>(V, x0.words);
    mpw::copy<W>(U, u.words);
}

// ---------------------------------------------------------------- construction

namespace fpfield_detail {

// Miller-Rabin over the field built on the candidate p (odd, at least 2^32): eight small
// prime bases, then 24 bases drawn from SHA-256 of p, so that a composite made to pass
// fixed bases still fails. A composite passes with probability below 4^-32.
template <unsigned N, class R>
bool probablyPrime(const TFpField<N, R>& f, const TBigNum<N>& p)
{
    using Num = TBigNum<N>;
    constexpr unsigned W = Num::kWords;
    Num pm1, d, one, x, y, a;
    for (Num* v : { &pm1, &d, &one, &x, &y, &a })
        mpw::zero<Num::kStorageWords>(v->words);
    mpw::copy<W>(pm1.words, p.words);
    Num::SubWordInPlace(&pm1, 1);
    mpw::copy<W>(d.words, pm1.words);
    unsigned s = 0;
    while ((d.words[0] & 1) == 0) {
        Num::ShiftRight1(&d, &d);
        ++s;
    }
    one.words[0] = 1;
    const int top = Num::HighestBit(&p);
    static constexpr uint32_t kSmall[8] = { 2, 3, 5, 7, 11, 13, 17, 19 };
    uint8_t digest[32];
    for (uint32_t round = 0; round < 32; ++round) {
        mpw::zero<W>(a.words);
        if (round < 8) {
            a.words[0] = kSmall[round];
        } else {
            // Base bytes: SHA-256(p || round || block) for as many blocks as p has bytes.
            auto* bytes = reinterpret_cast<uint8_t*>(a.words);
            const uint32_t need = 4 * Num::kValueWords;
            for (uint32_t at = 0, block = 0; at < need; at += 32, ++block) {
                CSHA256 h;
                h.Start(nullptr, 0);
                h.Update(p.words, 4 * W);
                const uint32_t tag[2] = { round, block };
                h.Update(tag, sizeof tag);
                h.FinalBits(0, 0);
                h.GetDigest(digest, 32);
                std::memcpy(bytes + at, digest, need - at < 32 ? need - at : 32);
            }
            Num::Truncate(&a, uint32_t(top - 1)); // below p
            if (Num::Compare(&a, &one) <= 0)
                a.words[0] = 2;
        }
        f.Pow(a.words, &d, x.words);
        if (Num::Compare(&x, &one) == 0 || Num::Compare(&x, &pm1) == 0)
            continue;
        bool witness = true;
        for (unsigned i = 1; i < s && witness; ++i) {
            f.Sqr(x.words, y.words);
            mpw::copy<W>(x.words, y.words);
            if (Num::Compare(&x, &pm1) == 0)
                witness = false;
            else if (Num::Compare(&x, &one) == 0)
                break;
        }
        if (witness)
            return false;
    }
    return true;
}

// Moduli that passed the test in this process. The test is a function of p alone (its bases
// come from p), so a remembered verdict is the verdict: building the field of the same prime
// again (a curve's order for every key object, the known-answer tests before each connection)
// costs a comparison instead of 32 exponentiations. A few moduli per size, the oldest
// replaced; a modulus that failed is never kept.
template <unsigned N>
class TProvenPrimes {
public:
    static constexpr unsigned kSlots = 8;
    static constexpr unsigned W = TBigNum<N>::kWords;

    static bool contains(const uint32_t* p)
    {
        Store& s = store();
        std::lock_guard<std::mutex> hold(s.lock);
        for (unsigned i = 0; i < s.used; ++i)
            if (std::memcmp(s.p[i], p, sizeof s.p[i]) == 0)
                return true;
        return false;
    }

    static void add(const uint32_t* p)
    {
        Store& s = store();
        std::lock_guard<std::mutex> hold(s.lock);
        std::memcpy(s.p[s.next], p, sizeof s.p[s.next]);
        s.next = (s.next + 1) % kSlots;
        if (s.used < kSlots)
            ++s.used;
    }

private:
    struct Store {
        std::mutex lock;
        uint32_t p[kSlots][W] = {};
        unsigned used = 0, next = 0;
    };
    static Store& store()
    {
        static Store s;
        return s;
    }
};

} // namespace fpfield_detail

template <unsigned N, class R>
int createFpField(const uint32_t* modulus, std::unique_ptr<IField<N>>& out)
{
    using Num = TBigNum<N>;
    out.reset();
    if (modulus == nullptr)
        return SC_NULL_ARG;
    Num m;
    mpw::zero<Num::kStorageWords>(m.words);
    mpw::copy<Num::kWords>(m.words, modulus);
    if constexpr (std::is_same_v<R, TBarrettReducer<N, Num>>) {
        // An even or tiny modulus would make inversion and the square root loop or lie;
        // a longer one does not fit the element.
        // Below 2^32 the word forms (AddWord, SubWord) would return unreduced or wrapped
        // values.
        const int top = Num::HighestBit(&m);
        if ((m.words[0] & 1) == 0 || top < 32 || top >= int(N))
            return SC_BAD_KEY;
    } else {
        const int rc = R::CheckModulus(&m);
        if (rc != SC_OK)
            return rc;
    }
    std::unique_ptr<TFpField<N, R>> field(new TFpField<N, R>(m.words));
    if (field == nullptr)
        return SC_ALLOC_FAILED;
    // On a composite modulus Inverse gives wrong non-zero values: an outside modulus must
    // be prime. The fixed-form reducers serve their own primes only.
    if constexpr (std::is_same_v<R, TBarrettReducer<N, Num>>) {
        using Proven = fpfield_detail::TProvenPrimes<N>;
        if (!Proven::contains(m.words)) {
            if (!fpfield_detail::probablyPrime(*field, m))
                return SC_BAD_KEY;
            Proven::add(m.words);
        }
    }
    out.reset(field.release());
    return SC_OK;
}

#define ORVANE_FP_INSTANTIATE(n, ...)                                                                                  \
    template class TFpField<n, __VA_ARGS__>;                                                                       \
    template int createFpField<n, __VA_ARGS__>(const uint32_t*, std::unique_ptr<IField<n>>&)

#define ORVANE_FP_INSTANTIATE_BARRETT(n)                                                                               \
    template class TBarrettReducer<n, TBigNum<n>>;                                                                 \
    ORVANE_FP_INSTANTIATE(n, TBarrettReducer<n, TBigNum<n>>);
#define ORVANE_FP_INSTANTIATE_DSTU9041(n, c)                                                                           \
    template class TGMersenneReducer<n, 1, c>;                                                                     \
    ORVANE_FP_INSTANTIATE(n, TGMersenneReducer<n, 1, c>);
#define ORVANE_FP_INSTANTIATE_NIST(n)                                                                                  \
    template class TMersenneReducer<n, 0>;                                                                         \
    ORVANE_FP_INSTANTIATE(n, TMersenneReducer<n, 0>);
