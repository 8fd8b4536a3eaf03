#pragma once
// Bodies of TF2mField and createF2mField; included only by binfield_<m>.cpp.
#include "common/status.h"
#include "field/binfield.h"
#include "field/gf2m_poly_impl.h"
#include "rng/irng.h"

#include <algorithm>
#include <memory>

template <unsigned M, class R, class E>
void TF2mField<M, R, E>::MulWord(const uint32_t* a, uint32_t w, uint32_t* out) const
{
    E t;
    for (unsigned i = 0; i < E::kDoubleWords; ++i)
        t.words[i] = 0;
    E::MulWord(t.words, a, w);
    this->fold(t.words, out);
}

template <unsigned M, class R, class E>
void TF2mField<M, R, E>::Mul(const uint32_t* a, const uint32_t* b, uint32_t* out) const
{
    E t;
    E::Mul(t.words, a, b);
    for (unsigned i = 4 * E::kLimbs + 2; i < E::kDoubleWords; ++i)
        t.words[i] = 0;
    this->fold(t.words, out);
}

template <unsigned M, class R, class E>
void TF2mField<M, R, E>::Sqr(const uint32_t* a, uint32_t* out) const
{
    E t;
    E::Sqr(t.words, a);
    for (unsigned i = 4 * E::kLimbs; i < E::kDoubleWords; ++i)
        t.words[i] = 0;
    this->fold(t.words, out);
}

template <unsigned M, class R, class E>
void TF2mField<M, R, E>::ShiftLeft1(const uint32_t* a, uint32_t* out) const
{
    E::ShiftLeft1(out, a);
    const int d = this->m_degree;
    if (d >= 0 && ((out[d / 32] >> (d % 32)) & 1))
        E::AddInPlace(out, this->m_poly.words);
}

template <unsigned M, class R, class E>
void TF2mField<M, R, E>::ShiftLeft(const uint32_t* a, uint32_t n, uint32_t* out) const
{
    E t;
    for (unsigned i = 0; i < E::kDoubleWords; ++i)
        t.words[i] = i + 1 < kWords ? a[i] : 0;
    // The reducer takes degrees up to 2d - 2, so a reduced a moves at most d - 1 bits at a time.
    const int d = this->m_degree;
    const uint32_t step = d >= 2 ? uint32_t(d - 1) : n;
    while (n > step) {
        E::ShiftLeftWide(t.words, t.words, step, E::kDoubleWords);
        this->fold(t.words, t.words);
        for (unsigned i = kWords; i < E::kDoubleWords; ++i)
            t.words[i] = 0;
        n -= step;
    }
    E::ShiftLeftWide(t.words, t.words, n, E::kDoubleWords);
    this->fold(t.words, out);
}

template <unsigned M, class R, class E>
void TF2mField<M, R, E>::AddWord(const uint32_t* a, uint32_t w, uint32_t* out) const
{
    copy(a, out);
    out[0] ^= w;
}

template <unsigned M, class R, class E>
void TF2mField<M, R, E>::Neg(const uint32_t* a, uint32_t* out) const
{
    if (out != a)
        copy(a, out);
}

// Extended Euclid for binary polynomials, shifting by the degree difference:
// g1*a = u and g2*a = v (mod f) throughout; u = 1 leaves the inverse in g1.
template <unsigned M, class R, class E>
void TF2mField<M, R, E>::Inverse(const uint32_t* a, uint32_t* out) const
{
    constexpr unsigned W = kWords;
    const int d = this->m_degree;
    uint32_t bufU[W], bufV[W], bufG1[W], bufG2[W];
    copy(a, bufU);
    bufU[W - 1] = 0;
    copy(this->m_poly.words, bufV);
    setWord(1, bufG1);
    setWord(0, bufG2);
    uint32_t *u = bufU, *v = bufV, *g1 = bufG1, *g2 = bufG2;
    int du = E::Degree(u);
    // No inverse of 0 (or of anything in a degenerate field): the result is 0, as in GF(p).
    if (du < 0 || d < 1) {
        setWord(0, out);
        return;
    }
    int dv = d;
    while (du > 0) {
        int j;
        if (du < dv) {
            std::swap(u, v);
            std::swap(g1, g2);
            j = dv - du;
            std::swap(du, dv);
        } else {
            j = du - dv;
        }
        E::XorShiftedLeft(u, v, uint32_t(j), W);
        E::XorShiftedLeft(g1, g2, uint32_t(j), W);
        du = E::Degree(u);
        if (du < 0) {
            // u = 0: a shares a factor with f (a multiple of f, or f reducible).
            setWord(0, out);
            return;
        }
    }
    copy(g1, out);
}

// a^(2^(d-1)): squaring permutes GF(2^d) with order d, so this is the unique root.
template <unsigned M, class R, class E>
bool TF2mField<M, R, E>::Sqrt(const uint32_t* a, uint32_t* out) const
{
    copy(a, out);
    bool zero = true;
    for (unsigned i = 0; i + 1 < kWords; ++i)
        zero = zero && a[i] == 0;
    if (zero)
        return true;
    for (int i = 1; i < this->m_degree; ++i)
        Sqr(out, out);
    return true;
}

template <unsigned M, class R, class E>
void TF2mField<M, R, E>::RandomWeak(uint32_t* out) const
{
    E::RandomWeak(out);
    E::Truncate(out, uint32_t(this->m_degree - 1));
}

template <unsigned M, class R, class E>
int TF2mField<M, R, E>::Random(IRNG* rng, uint32_t* out) const
{
    setWord(0, out);
    if (rng == nullptr)
        return SC_BAD_SEQUENCE;
    const int rc = rng->Generate(reinterpret_cast<uint8_t*>(out), (M + 7) / 8);
    if (rc != SC_OK) {
        // Never hand out an element built from stale or partial generator output.
        setWord(0, out);
        return rc < 0 ? rc : SC_REJECTED;
    }
    out[kWords - 1] = 0;
    E::Truncate(out, uint32_t(this->m_degree - 1));
    return SC_OK;
}

template <unsigned M, class R, class E>
void TF2mField<M, R, E>::PowWord(const uint32_t* a, uint32_t e, uint32_t* out) const
{
    if (e == 0) {
        setWord(1, out);
        return;
    }
    if (e == 1) {
        copy(a, out);
        return;
    }
    if (e == 2) {
        Sqr(a, out);
        return;
    }
    E base;
    copy(a, base.words);
    setWord(1, out);
    for (int i = 31 - __builtin_clz(e); i >= 0; --i) {
        Sqr(out, out);
        if ((e >> i) & 1)
            Mul(out, base.words, out);
    }
}

template <unsigned M, class R, class E>
void TF2mField<M, R, E>::Pow(const uint32_t* a, const TBigNum<M>* exponent, uint32_t* out) const
{
    const uint32_t* e = exponent->words;
    int t = int(kExpWords) - 1;
    while (t >= 0 && e[t] == 0)
        --t;
    if (t < 0) {
        setWord(1, out);
        return;
    }
    const int top = 31 - __builtin_clz(e[t]);
    if (t == 0 && top == 0) {
        copy(a, out);
        return;
    }
    E base;
    copy(a, base.words);
    setWord(1, out);
    for (int word = t; word >= 0; --word) {
        const uint32_t bits = e[word];
        for (int i = word == t ? top : 31; i >= 0; --i) {
            Sqr(out, out);
            if ((bits >> i) & 1)
                Mul(out, base.words, out);
        }
    }
}

template <unsigned M, class R, class E>
bool TF2mField<M, R, E>::Trace(const uint32_t* a) const
{
    E t;
    copy(a, t.words);
    for (int i = 1; i < this->m_degree; ++i) {
        Sqr(t.words, t.words);
        AddInPlace(a, t.words);
    }
    return (t.words[0] & 1) != 0;
}

// h = a + a^4 + a^16 + ... + a^(4^((d-1)/2)); for odd d, h^2 + h = a + Tr(a).
template <unsigned M, class R, class E>
void TF2mField<M, R, E>::HalfTrace(const uint32_t* a, uint32_t* out) const
{
    E h;
    copy(a, h.words);
    const int d = this->m_degree;
    for (int i = 0; d >= 2 && i < d / 2; ++i) {
        Sqr(h.words, h.words);
        Sqr(h.words, h.words);
        AddInPlace(a, h.words);
    }
    for (unsigned i = 0; i < E::kStorageWords; ++i)
        out[i] = i < kWords ? h.words[i] : 0;
}

namespace f2m_detail {

constexpr bool isPrime(unsigned n)
{
    if (n < 2)
        return false;
    for (unsigned d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

// Rabin's test for a prime degree m: f is irreducible exactly when it has no root (f(0) and
// f(1) are 1) and x^(2^m) = x modulo f. Every field size served here is prime.
template <unsigned M>
bool irreducible(const IField<M>& field, const uint32_t* f)
{
    static_assert(isPrime(M), "Rabin's test as written needs a prime degree");
    using Poly = TBigPoly<M>;
    unsigned terms = 0;
    for (unsigned i = 0; i < Poly::kWords; ++i)
        terms += unsigned(__builtin_popcount(f[i]));
    if ((f[0] & 1) == 0 || terms % 2 == 0)
        return false;
    Poly x, y;
    std::fill(std::begin(x.words), std::end(x.words), 0u);
    x.words[0] = 2;
    Poly t = x;
    for (unsigned i = 0; i < M; ++i) {
        field.Sqr(t.words, y.words);
        t = y;
    }
    for (unsigned i = 0; i < Poly::kWords; ++i)
        if (t.words[i] != x.words[i])
            return false;
    return true;
}

} // namespace f2m_detail

template <unsigned M>
int createF2mField(uint8_t kind, const uint32_t* poly, std::unique_ptr<IField<M>>& out)
{
    using Poly = TBigPoly<M>;
    out.reset();
    if (poly == nullptr)
        return SC_NULL_ARG;
    const bool dstu = TF2mFixedPoly<M, F2M_KIND_DSTU4145>::kExists;
    const bool fips = TF2mFixedPoly<M, F2M_KIND_FIPS186>::kExists;
    if (!((kind == F2M_KIND_DSTU4145 && dstu) || (kind == F2M_KIND_FIPS186 && fips) || kind == F2M_KIND_GENERIC))
        return SC_UNKNOWN_FAMILY;
    // A polynomial of another degree would break the element layout and, at degree < 1,
    // leave inversion without a way to terminate.
    if (Poly::Degree(poly) != int(M) || poly[Poly::kWords - 1] != 0)
        return SC_BAD_SIZE;
    if ((poly[0] & 1) == 0)
        return SC_REJECTED;
    const auto matchesFixed = [poly](auto fixedTag) {
        constexpr unsigned K = decltype(fixedTag)::value;
        uint32_t f[Poly::kWords];
        fixedPolynomialWords<M, K>(f, Poly::kWords);
        for (unsigned i = 0; i < Poly::kWords; ++i) {
            if (f[i] != poly[i])
                return false;
        }
        return true;
    };
    IField<M>* field = nullptr;
    if constexpr (TF2mFixedPoly<M, F2M_KIND_DSTU4145>::kExists) {
        if (kind == F2M_KIND_DSTU4145) {
            if (!matchesFixed(std::integral_constant<unsigned, F2M_KIND_DSTU4145>{}))
                return SC_REJECTED;
            field = new TF2mFieldOf<M, F2M_KIND_DSTU4145>(poly);
        }
    }
    if constexpr (TF2mFixedPoly<M, F2M_KIND_FIPS186>::kExists) {
        if (kind == F2M_KIND_FIPS186) {
            if (!matchesFixed(std::integral_constant<unsigned, F2M_KIND_FIPS186>{}))
                return SC_REJECTED;
            field = new TF2mFieldOf<M, F2M_KIND_FIPS186>(poly);
        }
    }
    if (kind == F2M_KIND_GENERIC) {
        std::unique_ptr<TF2mFieldOf<M, F2M_KIND_GENERIC>> generic(new TF2mFieldOf<M, F2M_KIND_GENERIC>(poly));
        if (generic == nullptr)
            return SC_ALLOC_FAILED;
        // A reducible polynomial gives a ring with zero divisors, where inversion and
        // square roots give wrong values: an outside polynomial must be irreducible.
        if (!f2m_detail::irreducible<M>(*generic, poly))
            return SC_REJECTED;
        field = generic.release();
    }
    if (field == nullptr)
        return SC_ALLOC_FAILED;
    out.reset(field);
    return SC_OK;
}

// Explicit instantiations of one size: the polynomial type, every reducer kind served at
// that size, the fields over them and the factory.
#define ORVANE_INSTANTIATE_F2M_SIZE(m)                                                                               \
    template struct TBigPoly<m>;                                                                                   \
    template class TPolynomialReducer<m, F2M_KIND_GENERIC>;                                                        \
    template class TF2mField<m, TPolynomialReducer<m, F2M_KIND_GENERIC>, TBigPoly<m>>;                              \
    template int createF2mField<m>(uint8_t, const uint32_t*, std::unique_ptr<IField<m>>&)

#define ORVANE_INSTANTIATE_F2M_FIXED(m, k)                                                                           \
    template class TPolynomialReducer<m, k>;                                                                       \
    template class TF2mField<m, TPolynomialReducer<m, k>, TBigPoly<m>>
