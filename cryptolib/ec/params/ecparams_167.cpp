// Parameter sets of 167-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TF2mSystemParams<167, F2mFamily::Dstu4145>;
