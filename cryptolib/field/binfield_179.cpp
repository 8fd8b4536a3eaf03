// GF(2^179): kernels, reducers and fields of this size.
#include "field/binfield_impl.h"

ORVANE_INSTANTIATE_F2M_SIZE(179);
ORVANE_INSTANTIATE_F2M_FIXED(179, F2M_KIND_DSTU4145);
