// Parameter sets of 409-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TF2mSystemParams<409, F2mFamily::Fips1863>;
