#pragma once
// Field polynomials with a fixed reduction: f = x^m + r(x), kExps the exponents of r.
//   kind 0: DSTU 4145-2002 recommended polynomial-basis curves;
//   kind 1: FIPS 186-3 (App. D) binary curves B-/K-163 ... 571.
// kInWords: words of the double-length input that the fold reads (those of a degree
// 2m - 2 product; the DSTU 233-bit routine also folds word 15). kOutWords: words of the
// output written (the residue in words 0..m/32, zeros above).
#include <cstdint>

enum : uint8_t { F2M_KIND_DSTU4145 = 0, F2M_KIND_FIPS186 = 1, F2M_KIND_GENERIC = 255 };

template <unsigned M, unsigned K>
struct TF2mFixedPoly {
    static constexpr bool kExists = false;
};

#define ORVANE_F2M_POLY(m, k, in, out, ...)                                                                          \
    template <>                                                                                                    \
    struct TF2mFixedPoly<m, k> {                                                                                   \
        static constexpr bool kExists = true;                                                                      \
        static constexpr unsigned kExps[] = {__VA_ARGS__};                                                         \
        static constexpr unsigned kInWords = in;                                                                   \
        static constexpr unsigned kOutWords = out;                                                                 \
    }

// clang-format off
//              m    kind                in  out  exponents of r(x)
ORVANE_F2M_POLY(163, F2M_KIND_DSTU4145, 11,  9,  7, 6, 3, 0);
ORVANE_F2M_POLY(167, F2M_KIND_DSTU4145, 11,  9,  6, 0);
ORVANE_F2M_POLY(173, F2M_KIND_DSTU4145, 11,  9,  10, 2, 1, 0);
ORVANE_F2M_POLY(179, F2M_KIND_DSTU4145, 12,  9,  4, 2, 1, 0);
ORVANE_F2M_POLY(191, F2M_KIND_DSTU4145, 12,  9,  9, 0);
ORVANE_F2M_POLY(233, F2M_KIND_DSTU4145, 16,  9,  9, 4, 1, 0);
ORVANE_F2M_POLY(257, F2M_KIND_DSTU4145, 17, 13,  12, 0);
ORVANE_F2M_POLY(307, F2M_KIND_DSTU4145, 20, 14,  8, 4, 2, 0);
ORVANE_F2M_POLY(367, F2M_KIND_DSTU4145, 23, 13,  21, 0);
ORVANE_F2M_POLY(431, F2M_KIND_DSTU4145, 27, 17,  5, 3, 1, 0);

ORVANE_F2M_POLY(163, F2M_KIND_FIPS186,  11,  9,  7, 6, 3, 0);
ORVANE_F2M_POLY(233, F2M_KIND_FIPS186,  15,  9,  74, 0);
ORVANE_F2M_POLY(283, F2M_KIND_FIPS186,  18, 13,  12, 7, 5, 0);
ORVANE_F2M_POLY(409, F2M_KIND_FIPS186,  26, 17,  87, 0);
ORVANE_F2M_POLY(571, F2M_KIND_FIPS186,  36, 21,  10, 5, 2, 0);
// clang-format on

#undef ORVANE_F2M_POLY

// The polynomial f = x^m + r(x) of a fixed kind as words (W = 2*ceil(m/64) + 1 of them).
template <unsigned M, unsigned K>
constexpr void fixedPolynomialWords(uint32_t* out, unsigned words)
{
    for (unsigned i = 0; i < words; ++i)
        out[i] = 0;
    out[M / 32] |= uint32_t(1) << (M % 32);
    for (unsigned e : TF2mFixedPoly<M, K>::kExps)
        out[e / 32] |= uint32_t(1) << (e % 32);
}
