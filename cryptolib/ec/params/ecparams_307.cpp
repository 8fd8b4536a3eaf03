// Parameter sets of 307-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TF2mSystemParams<307, F2mFamily::Dstu4145>;
