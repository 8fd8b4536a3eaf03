/*
 * Defines the field factory and a macro that instantiates kernel, reducer and field together, so
 * that each including source emits one field size.
 */
#pragma once
// Bodies of the GMAC, GCM and XTS fields; included only by gf2n_field_<m>.cpp.
#include "field/binfield_impl.h"
#include "symmetric/gf2n_field.h"

template <unsigned B, unsigned K, unsigned R>
std::unique_ptr<IField<B>> createGaloisMacField()
{
    // K and R are only checked here; variants with equal B get the same field.
    static_assert((B == 128 && ((K == 128 && R == 10) || (K == 256 && R == 14))) ||
                      (B == 256 && ((K == 256 && R == 14) || (K == 512 && R == 18))) ||
                      (B == 512 && K == 512 && R == 18),
                  "not a Kalyna variant");
    uint32_t f[TBigPoly<B>::kWords] = {};
    // The polynomial as words: low terms in word 0, x^B as bit 0 of word B / 32 (word 4 for B =
    // 128).
    f[0] = TGaloisField<B>::PolyLow;
    f[B / 32] = 1;
    return std::unique_ptr<IField<B>>(new TGaloisMacField<B>(f));
}

#define ORVANE_INSTANTIATE_GALOIS_MAC_FIELD(m)                                                                       \
    template struct TBigPoly<m>;                                                                                   \
    template class TPolynomialReducer<m, F2M_KIND_DSTU7624>;                                                       \
    template class TF2mField<m, TPolynomialReducer<m, F2M_KIND_DSTU7624>, TBigPoly<m>>
