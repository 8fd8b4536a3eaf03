// GF(2^571): kernels, reducers and fields of this size.
#include "field/binfield_impl.h"

ORVANE_INSTANTIATE_F2M_SIZE(571);
ORVANE_INSTANTIATE_F2M_FIXED(571, F2M_KIND_FIPS186);
