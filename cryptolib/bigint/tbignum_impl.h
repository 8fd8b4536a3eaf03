#pragma once
// Out-of-line TBigNum kernels; included only by the files that instantiate the sizes.
#include "bigint/limbs64.h"
#include "bigint/tbignum.h"

// Products on 64-bit limbs over the L value words (an odd L padded with a zero half);
// the top word of the operands is ignored and word 2L is cleared.
template <unsigned N>
TBigNum<N>* TBigNum<N>::Mul(TBigNum* out, const TBigNum* a, const TBigNum* b)
{
    constexpr unsigned L = kValueWords, n = (L + 1) / 2;
    uint64_t x[n], y[n], r[2 * n];
    limb64::load<L>(x, a->words);
    limb64::load<L>(y, b->words);
    limb64::mul<n>(r, x, y);
    limb64::store<2 * L>(out->words, r);
    out->words[2 * L] = 0;
    return out;
}

// Cross products once and doubled, the diagonal once: the same words as Mul(out, a, a).
template <unsigned N>
TBigNum<N>* TBigNum<N>::Sqr(TBigNum* out, const TBigNum* a)
{
    constexpr unsigned L = kValueWords, n = (L + 1) / 2;
    uint64_t x[n], r[2 * n];
    limb64::load<L>(x, a->words);
    limb64::sqr<n>(r, x);
    limb64::store<2 * L>(out->words, r);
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
