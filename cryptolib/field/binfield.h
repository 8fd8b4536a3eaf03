#pragma once
// Binary fields GF(2^m) in polynomial basis behind IField<m>.
//
// One class per size m and reduction kind (gf2m_polys.h): kind 0 (DSTU 4145) and kind 1
// (FIPS 186-3) reduce by their fixed polynomial, kind 255 by a polynomial given at run
// time. Elements are TBigPoly<m> objects (whole objects wherever a result is reduced).
// Sizes: 163, 167, 173, 179, 191, 233, 257, 283, 307, 367, 409, 431, 571; the bodies live
// in binfield_impl.h and are instantiated per size in binfield_<m>.cpp.
//
// Not constant time: inversion is a binary Euclid, powers are square-and-multiply, and the
// kind-255 fold tests bit by bit. The fixed reductions and the kernels are branch-free.
#include "bigint/tbignum.h"
#include "field/gf2m_poly.h"
#include "field/gf2m_reducer.h"
#include "field/ifield.h"

#include <cstdint>
#include <memory>
#include <utility>

template <unsigned M, class R, class E = TBigPoly<M>>
class TF2mField final : public IField<M>, public R {
public:
    using Poly = E;
    static constexpr unsigned kWords = E::kWords;
    static constexpr unsigned kExpWords = TBigNum<M>::kWords;

    // f: W words of the field polynomial. Nothing is checked here: createF2mField does.
    explicit TF2mField(const uint32_t* f) : R(f) {}

    using R::Reduce;
    const uint32_t* GetModulus() const override { return this->m_poly.words; }
    int32_t GetBitLength() const override { return this->m_bitLength; }
    void Reduce(const uint32_t* x, uint32_t* out) const override { this->fold(x, out); }
    void MulWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Mul(const uint32_t* a, const uint32_t* b, uint32_t* out) const override;
    void Sqr(const uint32_t* a, uint32_t* out) const override;
    void ShiftLeft1(const uint32_t* a, uint32_t* out) const override;
    void ShiftLeft(const uint32_t* a, uint32_t n, uint32_t* out) const override;
    void ShiftRight1(const uint32_t* a, uint32_t* out) const override { E::ShiftRight1(out, a); }
    void ShiftRight(const uint32_t* a, uint32_t n, uint32_t* out) const override { E::ShiftRight(out, n, a); }
    void AddWord(const uint32_t* a, uint32_t w, uint32_t* out) const override;
    void Add(const uint32_t* a, const uint32_t* b, uint32_t* out) const override { E::Add(out, a, b); }
    void AddWordInPlace(uint32_t w, uint32_t* x) const override { x[0] ^= w; }
    void AddInPlace(const uint32_t* a, uint32_t* x) const override { E::AddInPlace(x, a); }
    // Subtraction is addition in characteristic 2.
    void SubWord(const uint32_t* a, uint32_t w, uint32_t* out) const override { AddWord(a, w, out); }
    void Sub(const uint32_t* a, const uint32_t* b, uint32_t* out) const override { E::Add(out, a, b); }
    void SubWordInPlace(uint32_t w, uint32_t* x) const override { x[0] ^= w; }
    void SubInPlace(const uint32_t* a, uint32_t* x) const override { E::AddInPlace(x, a); }
    void Inverse(const uint32_t* a, uint32_t* out) const override;
    bool Sqrt(const uint32_t* a, uint32_t* out) const override;
    void RandomWeak(uint32_t* out) const override;
    [[nodiscard]] int Random(IRNG* rng, uint32_t* out) const override;
    // Every element is its own negative.
    void Neg(const uint32_t* a, uint32_t* out) const override;
    void NegInPlace(uint32_t*) const override {}
    void PowWord(const uint32_t* a, uint32_t e, uint32_t* out) const override;
    void Pow(const uint32_t* a, const TBigNum<M>* e, uint32_t* out) const override;
    bool Trace(const uint32_t* a) const override;
    void HalfTrace(const uint32_t* a, uint32_t* out) const override;
    int32_t LegendreSymbol(const uint32_t*) const override { return 2; }

private:
    void copy(const uint32_t* a, uint32_t* out) const
    {
        for (unsigned i = 0; i < kWords; ++i)
            out[i] = a[i];
    }
    void setWord(uint32_t w, uint32_t* out) const
    {
        out[0] = w;
        for (unsigned i = 1; i < kWords; ++i)
            out[i] = 0;
    }
};

template <unsigned M, unsigned K>
using TF2mFieldOf = TF2mField<M, TPolynomialReducer<M, K>, TBigPoly<M>>;

// Builds the field of size M and reduction kind `kind` from the polynomial words `poly`
// (W = 2*ceil(M/64) + 1 words, little-endian), for polynomials that may come from outside.
//   SC_NULL_ARG        poly is null
//   SC_UNKNOWN_FAMILY  kind not served at this size
//   SC_BAD_SIZE        degree of poly is not M (zero and constant polynomials included)
//   SC_REJECTED        no constant term (divisible by x), or a fixed kind given another polynomial
//   SC_ALLOC_FAILED    no memory
// On failure `out` is left empty.
template <unsigned M>
[[nodiscard]] int createF2mField(uint8_t kind, const uint32_t* poly, std::unique_ptr<IField<M>>& out);

// Whether kind 0 or 1 has a fixed polynomial at size m (kind 255 exists at every size).
bool f2mFixedKindExists(unsigned m, uint8_t kind);

// Instantiated in binfield_<m>.cpp only.
#define ORVANE_EXTERN_F2M_SIZE(m)                                                                                    \
    extern template struct TBigPoly<m>;                                                                            \
    extern template class TPolynomialReducer<m, F2M_KIND_GENERIC>;                                                 \
    extern template class TF2mField<m, TPolynomialReducer<m, F2M_KIND_GENERIC>, TBigPoly<m>>;                       \
    extern template int createF2mField<m>(uint8_t, const uint32_t*, std::unique_ptr<IField<m>>&)
#define ORVANE_EXTERN_F2M_FIXED(m, k)                                                                                \
    extern template class TPolynomialReducer<m, k>;                                                                \
    extern template class TF2mField<m, TPolynomialReducer<m, k>, TBigPoly<m>>

ORVANE_EXTERN_F2M_SIZE(163);
ORVANE_EXTERN_F2M_SIZE(167);
ORVANE_EXTERN_F2M_SIZE(173);
ORVANE_EXTERN_F2M_SIZE(179);
ORVANE_EXTERN_F2M_SIZE(191);
ORVANE_EXTERN_F2M_SIZE(233);
ORVANE_EXTERN_F2M_SIZE(257);
ORVANE_EXTERN_F2M_SIZE(283);
ORVANE_EXTERN_F2M_SIZE(307);
ORVANE_EXTERN_F2M_SIZE(367);
ORVANE_EXTERN_F2M_SIZE(409);
ORVANE_EXTERN_F2M_SIZE(431);
ORVANE_EXTERN_F2M_SIZE(571);
ORVANE_EXTERN_F2M_FIXED(163, F2M_KIND_DSTU4145);
ORVANE_EXTERN_F2M_FIXED(167, F2M_KIND_DSTU4145);
ORVANE_EXTERN_F2M_FIXED(173, F2M_KIND_DSTU4145);
ORVANE_EXTERN_F2M_FIXED(179, F2M_KIND_DSTU4145);
ORVANE_EXTERN_F2M_FIXED(191, F2M_KIND_DSTU4145);
ORVANE_EXTERN_F2M_FIXED(233, F2M_KIND_DSTU4145);
ORVANE_EXTERN_F2M_FIXED(257, F2M_KIND_DSTU4145);
ORVANE_EXTERN_F2M_FIXED(307, F2M_KIND_DSTU4145);
ORVANE_EXTERN_F2M_FIXED(367, F2M_KIND_DSTU4145);
ORVANE_EXTERN_F2M_FIXED(431, F2M_KIND_DSTU4145);
ORVANE_EXTERN_F2M_FIXED(163, F2M_KIND_FIPS186);
ORVANE_EXTERN_F2M_FIXED(233, F2M_KIND_FIPS186);
ORVANE_EXTERN_F2M_FIXED(283, F2M_KIND_FIPS186);
ORVANE_EXTERN_F2M_FIXED(409, F2M_KIND_FIPS186);
ORVANE_EXTERN_F2M_FIXED(571, F2M_KIND_FIPS186);

#undef ORVANE_EXTERN_F2M_SIZE
#undef ORVANE_EXTERN_F2M_FIXED
