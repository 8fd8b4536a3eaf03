// Explicit instantiation of one group of TBigNum sizes (see tbignum.h).
#include "bigint/tbignum_impl.h"

#define ORVANE_TBIGNUM_INSTANTIATE(n) template struct TBigNum<n>;
ORVANE_TBIGNUM_SIZES_C(ORVANE_TBIGNUM_INSTANTIATE)
