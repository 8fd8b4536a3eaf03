// GF(2^431): kernels, reducers and fields of this size.
#include "field/binfield_impl.h"

ORVANE_INSTANTIATE_F2M_SIZE(431);
ORVANE_INSTANTIATE_F2M_FIXED(431, F2M_KIND_DSTU4145);
