// Parameter sets of 225-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TSEC2FpSystemParams<225>;
