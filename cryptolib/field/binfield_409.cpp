// GF(2^409): kernels, reducers and fields of this size.
#include "field/binfield_impl.h"

ORVANE_INSTANTIATE_F2M_SIZE(409);
ORVANE_INSTANTIATE_F2M_FIXED(409, F2M_KIND_FIPS186);
