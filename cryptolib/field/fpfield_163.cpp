// GF(p) fields of 163-bit elements: reducers and field classes of this size.
#include "field/fpfield_impl.h"

ORVANE_FP_INSTANTIATE_BARRETT(163)
