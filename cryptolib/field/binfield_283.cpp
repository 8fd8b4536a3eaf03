// GF(2^283): kernels, reducers and fields of this size.
#include "field/binfield_impl.h"

ORVANE_INSTANTIATE_F2M_SIZE(283);
ORVANE_INSTANTIATE_F2M_FIXED(283, F2M_KIND_FIPS186);
