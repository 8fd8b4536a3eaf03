#pragma once
// Out-of-line TBigNum kernels; included only by the files that instantiate the sizes.
#include "bigint/tbignum.h"

// Product scanning over the L value words; the final carry is word 2L - 1.
template <unsigned N>
TBigNum<N>* TBigNum<N>::Mul(TBigNum* out, const TBigNum* a, const TBigNum* b)
{
    constexpr int L = int(kValueWords);
    out->words[2 * L - 1] = uint32_t(mpw::mulColumns(a->words, L, b->words, L, 0, 2 * L - 1, out->words, 0));
    out->words[2 * L] = 0;
    return out;
}

// Cross products once and doubled, the diagonal once: the same words as Mul(out, a, a).
template <unsigned N>
TBigNum<N>* TBigNum<N>::Sqr(TBigNum* out, const TBigNum* a)
{
    constexpr int L = int(kValueWords);
    out->words[2 * L - 1] = uint32_t(mpw::sqrColumns(a->words, L, 0, 2 * L - 1, out->words, 0));
    out->words[2 * L] = 0;
    return out;
}

// Reads word i of a before writing word i of out, so out may be a.
template <unsigned N>
void TBigNum<N>::MulWord(TBigNum* out, const TBigNum* a, uint32_t w)
{
    constexpr unsigned L = kValueWords;
    uint64_t carry = 0;
    for (unsigned i = 0; i < L; ++i) {
        carry += uint64_t(a->words[i]) * w;
        out->words[i] = uint32_t(carry);
        carry >>= 32;
    }
    out->words[L] = uint32_t(carry);
    out->words[L + 1] = 0;
}
