// Parameter sets of 179-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TF2mSystemParams<179, F2mFamily::Dstu4145>;
