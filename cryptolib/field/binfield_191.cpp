// GF(2^191): kernels, reducers and fields of this size.
#include "field/binfield_impl.h"

ORVANE_INSTANTIATE_F2M_SIZE(191);
ORVANE_INSTANTIATE_F2M_FIXED(191, F2M_KIND_DSTU4145);
