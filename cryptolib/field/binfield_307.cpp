// GF(2^307): kernels, reducers and fields of this size.
#include "field/binfield_impl.h"

ORVANE_INSTANTIATE_F2M_SIZE(307);
ORVANE_INSTANTIATE_F2M_FIXED(307, F2M_KIND_DSTU4145);
