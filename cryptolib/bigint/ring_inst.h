#pragma once
// Explicit instantiation of the rings of one size: every policy/reducer pairing as a
// plain and as a Montgomery ring, and the precomputed-exponent ring of each matched pair.
#include "bigint/mont.h"

#define BIGINT_RING_INST_PAIR(n, P, R)                                                                 \
    template class TIntRing<n, P<n>, R<n, P<n>>>;                                                      \
    template class TIntMontRing<n, P<n>, R<n, P<n>>>;
#define BIGINT_RING_INSTANTIATE(n)                                                                     \
    BIGINT_RING_OPS(template, n)                                                                       \
    BIGINT_RING_PAIRS(BIGINT_RING_INST_PAIR, n)                                                        \
    template class TIntMontRingPre<n, TLargeNum<n>, TBarrettReducer<n, TLargeNum<n>>>;                 \
    template class TIntMontRingPre<n, TLargeNum2x<n>, TBarrettReducer2x<n, TLargeNum2x<n>>>;           \
    template class TIntMontRingPre<n, TLargeNumMx<n>, TBarrettReducerMx<n, TLargeNumMx<n>>>;
