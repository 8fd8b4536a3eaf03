// GF(2^167): kernels, reducers and fields of this size.
#include "field/binfield_impl.h"

ORVANE_INSTANTIATE_F2M_SIZE(167);
ORVANE_INSTANTIATE_F2M_FIXED(167, F2M_KIND_DSTU4145);
