// Parameter sets of 173-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TF2mSystemParams<173, F2mFamily::Dstu4145>;
