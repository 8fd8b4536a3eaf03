// Parameter sets of 283-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TF2mSystemParams<283, F2mFamily::Fips1863>;
