// Parameter sets of 367-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TF2mSystemParams<367, F2mFamily::Dstu4145>;
