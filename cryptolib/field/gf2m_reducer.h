#pragma once
// Reduction of double-length binary polynomials modulo the field polynomial f of GF(2^m).
//
//   Kinds 0 and 1 (gf2m_polys.h): a branch-free word fold generated at compile time from
//   the exponent list of f; nothing of the object is read.
//   Kind 255: f supplied at run time; a bit-by-bit fold over a table of the 32 shifted
//   copies f*x^s, so every fold is a word-aligned XOR of W words.
//
// The reducer also keeps f, its degree d and its bit length d + 1 for the field.
// Construction checks nothing; createF2mField (binfield.h) refuses unusable polynomials.
#include "bigint/barrett.h"
#include "common/memaligner.h"
#include "field/gf2m_poly.h"
#include "field/gf2m_polys.h"

#include <cstdint>
#include <type_traits>

// The binary-field reducers work on the polynomial type itself.
template <unsigned M>
struct TReducerRegister<M, TBigPoly<M>> {
    using type = TBigPoly<M>;
};

template <unsigned M, unsigned K>
class TPolynomialReducer : public IReducer<M, TBigPoly<M>>, public TMemAligner<16> {
public:
    using Poly = TBigPoly<M>;
    static constexpr bool kGeneric = K == F2M_KIND_GENERIC;
    static_assert(kGeneric || TF2mFixedPoly<M, K>::kExists, "no fixed polynomial of this size and kind");

    // f: W words, only read.
    explicit TPolynomialReducer(const uint32_t* f);

    // out = x mod f; x is a double-length value (2W words), only read; out may be x.
    // Input range: degree at most 2d - 2 (any bits of words 0..kInWords-1 for kinds 0, 1).
    void Reduce(const Poly* x, Poly* out) const override { fold(x->words, out->words); }
    // The same on raw words; out is a whole TBigPoly object.
    void fold(const uint32_t* x, uint32_t* out) const;

    const uint32_t* polynomial() const { return m_poly.words; }
    int32_t degree() const { return m_degree; }
    int32_t bitLength() const { return m_bitLength; }

protected:
    struct NoTable {};
    [[no_unique_address]] std::conditional_t<kGeneric, Poly[32], NoTable> m_table;
    Poly m_poly;
    int32_t m_bitLength;
    int32_t m_degree;
};

// Word fold for f = x^m + r(x), r's exponents e all below m - 31: word i above m/32 is
// T*x^(32i) = T*x^(32i-m)*r(x), so T is XORed in at 32i - m + e for every e.
template <unsigned M, class P>
inline void foldFixedPolynomial(const uint32_t* x, uint32_t* out)
{
    constexpr unsigned I = P::kInWords, O = P::kOutWords, t = M / 32, h = M % 32;
    static_assert(h != 0 && I > t && O > t);
    static_assert(
        [] {
            for (unsigned e : P::kExps)
                if (e + 31 >= M)
                    return false;
            return true;
        }(),
        "every lower term must lie a full word below x^m");
    constexpr auto xorAt = [](uint32_t* v, unsigned pos, uint32_t T) {
        const unsigned q = pos / 32, b = pos % 32;
        v[q] ^= T << b;
        if (b != 0)
            v[q + 1] ^= T >> (32 - b);
    };
    uint32_t v[I];
    for (unsigned i = 0; i < I; ++i)
        v[i] = x[i];
#pragma GCC unroll 40
    for (unsigned i = I - 1; i > t; --i) {
        const uint32_t T = v[i];
        for (unsigned e : P::kExps)
            xorAt(v, 32 * i - M + e, T);
    }
    const uint32_t T = v[t] >> h;
    v[t] &= (uint32_t(1) << h) - 1;
    for (unsigned e : P::kExps)
        xorAt(v, e, T);
    for (unsigned i = 0; i <= t; ++i)
        out[i] = v[i];
    for (unsigned i = t + 1; i < O; ++i)
        out[i] = 0;
}

template <unsigned M, unsigned K>
TPolynomialReducer<M, K>::TPolynomialReducer(const uint32_t* f)
{
    constexpr unsigned W = Poly::kWords;
    for (unsigned i = 0; i < Poly::kStorageWords; ++i)
        m_poly.words[i] = i < W ? f[i] : 0;
    m_degree = Poly::Degree(m_poly.words);
    m_bitLength = m_degree + 1;
    if constexpr (kGeneric) {
        m_table[0] = m_poly;
        for (unsigned s = 1; s < 32; ++s) {
            m_table[s] = m_table[s - 1];
            Poly::ShiftLeft1(m_table[s].words, m_table[s - 1].words);
        }
    }
}

template <unsigned M, unsigned K>
void TPolynomialReducer<M, K>::fold(const uint32_t* x, uint32_t* out) const
{
    if constexpr (!kGeneric) {
        foldFixedPolynomial<M, TF2mFixedPoly<M, K>>(x, out);
    } else {
        constexpr unsigned W = Poly::kWords;
        if (out != x) {
            for (unsigned i = 0; i < 2 * W; ++i)
                out[i] = x[i];
        }
        const int d = m_degree;
        for (int i = 2 * d - 2; i >= d; --i) {
            if ((out[i / 32] >> (i % 32)) & 1) {
                const unsigned s = unsigned(i - d);
                const uint32_t* e = m_table[s % 32].words;
                uint32_t* o = out + s / 32;
                for (unsigned j = 0; j < W; ++j)
                    o[j] ^= e[j];
            }
        }
    }
}
