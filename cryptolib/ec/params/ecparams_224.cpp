// Parameter sets of 224-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TFpSystemParams<224, FpFamily::Fips1863>;
template class TFpSystemParams<224, FpFamily::Rfc5639T>;
template class TRFC5639FpRSystemParams<224>;
