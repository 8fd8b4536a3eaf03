// Parameter sets of 571-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TF2mSystemParams<571, F2mFamily::Fips1863>;
