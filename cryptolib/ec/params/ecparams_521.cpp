// Parameter sets of 521-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TFpSystemParams<521, FpFamily::Fips1863>;
