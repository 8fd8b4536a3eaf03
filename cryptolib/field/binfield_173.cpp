// GF(2^173): kernels, reducers and fields of this size.
#include "field/binfield_impl.h"

ORVANE_INSTANTIATE_F2M_SIZE(173);
ORVANE_INSTANTIATE_F2M_FIXED(173, F2M_KIND_DSTU4145);
