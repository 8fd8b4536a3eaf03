// GF(p) fields of 448-bit elements: reducers and field classes of this size.
#include "field/fpfield_impl.h"

ORVANE_FP_INSTANTIATE_BARRETT(448)
template class TGMersenneReducer<448, 0, 0>;
ORVANE_FP_INSTANTIATE(448, TGMersenneReducer<448, 0, 0>);
