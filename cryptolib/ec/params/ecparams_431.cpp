// Parameter sets of 431-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TF2mSystemParams<431, F2mFamily::Dstu4145>;
