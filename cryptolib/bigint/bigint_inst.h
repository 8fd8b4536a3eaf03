/*
 * Turns one ring size into the explicit definitions that the extern template declarations in
 * bigreg.h leave to a single source file.
 */
#pragma once
// Explicit instantiation of one ring size: its registers, policies and reducers.
#include "bigint/barrett.h"
#include "bigint/bigreg.h"

// n must be a multiple of 32 and at least 64, or TBigReg's static_assert stops the build.
#define BIGINT_INSTANTIATE(n)                                                                          \
    template struct TBigReg<n>;                                                                        \
    template struct TLargeNum<n>;                                                                      \
    template struct TLargeNum2x<n>;                                                                    \
    template struct TLargeNumMx<n>;                                                                    \
    BIGINT_REDUCERS(template class, n)
