// Parameter sets of 191-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TF2mSystemParams<191, F2mFamily::Dstu4145>;
