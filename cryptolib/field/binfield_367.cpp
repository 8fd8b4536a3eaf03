// GF(2^367): kernels, reducers and fields of this size.
#include "field/binfield_impl.h"

ORVANE_INSTANTIATE_F2M_SIZE(367);
ORVANE_INSTANTIATE_F2M_FIXED(367, F2M_KIND_DSTU4145);
