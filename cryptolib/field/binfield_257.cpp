// GF(2^257): kernels, reducers and fields of this size.
#include "field/binfield_impl.h"

ORVANE_INSTANTIATE_F2M_SIZE(257);
ORVANE_INSTANTIATE_F2M_FIXED(257, F2M_KIND_DSTU4145);
