// Parameter sets of 384-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TFpSystemParams<384, FpFamily::Fips1863>;
template class TFpSystemParams<384, FpFamily::Rfc5639T>;
template class TRFC5639FpRSystemParams<384>;
