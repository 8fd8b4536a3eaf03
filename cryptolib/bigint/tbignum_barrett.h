#pragma once
// Barrett reducers over TBigNum: the one reducer template of barrett.h at the field
// sizes, with the Barrett constant kept whole (the modulus 2^(32(L-1)) needs L + 2 words).
#include "bigint/barrett.h"
#include "bigint/tbignum.h"

#define ORVANE_TBIGNUM_BARRETT_SIZES(X) \
    ORVANE_TBIGNUM_SIZES_A1(X) ORVANE_TBIGNUM_SIZES_B(X) ORVANE_TBIGNUM_SIZES_C(X)

#define ORVANE_TBIGNUM_BARRETT_EXTERN(n) extern template class TBarrettReducer<n, TBigNum<n>>;
ORVANE_TBIGNUM_BARRETT_SIZES(ORVANE_TBIGNUM_BARRETT_EXTERN)
#undef ORVANE_TBIGNUM_BARRETT_EXTERN
