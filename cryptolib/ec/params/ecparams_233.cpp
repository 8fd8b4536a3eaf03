// Parameter sets of 233-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TF2mSystemParams<233, F2mFamily::Dstu4145>;
template class TF2mSystemParams<233, F2mFamily::Fips1863>;
