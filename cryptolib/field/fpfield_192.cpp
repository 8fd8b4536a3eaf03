// GF(p) fields of 192-bit elements: reducers and field classes of this size.
#include "field/fpfield_impl.h"

ORVANE_FP_INSTANTIATE_BARRETT(192)
ORVANE_FP_INSTANTIATE_NIST(192)
