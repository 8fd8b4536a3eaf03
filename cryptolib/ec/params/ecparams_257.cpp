// Parameter sets of 257-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TF2mSystemParams<257, F2mFamily::Dstu4145>;
