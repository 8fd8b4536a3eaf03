// GF(p) fields of 255-bit elements: reducers and field classes of this size.
#include "field/fpfield_impl.h"

ORVANE_FP_INSTANTIATE_BARRETT(255)
template class TGMersenneReducer<255, 0, 19>;
ORVANE_FP_INSTANTIATE(255, TGMersenneReducer<255, 0, 19>);
