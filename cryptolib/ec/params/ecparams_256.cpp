// Parameter sets of 256-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TFpSystemParams<256, FpFamily::Fips1863>;
template class TFpSystemParams<256, FpFamily::Rfc5639T>;
template class TRFC5639FpRSystemParams<256>;
template class TSEC2FpSystemParams<256>;
