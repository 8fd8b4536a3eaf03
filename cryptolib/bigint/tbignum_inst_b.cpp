// Explicit instantiation of one group of TBigNum sizes and their Barrett reducers.
#include "bigint/tbignum_barrett.h"
#include "bigint/tbignum_impl.h"

#define ORVANE_TBIGNUM_INSTANTIATE(n) template struct TBigNum<n>;
ORVANE_TBIGNUM_SIZES_B(ORVANE_TBIGNUM_INSTANTIATE)
#define ORVANE_TBIGNUM_BARRETT_INSTANTIATE(n) template class TBarrettReducer<n, TBigNum<n>>;
ORVANE_TBIGNUM_SIZES_B(ORVANE_TBIGNUM_BARRETT_INSTANTIATE)
