// Parameter sets of 192-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TFpSystemParams<192, FpFamily::Fips1863>;
template class TFpSystemParams<192, FpFamily::Rfc5639T>;
template class TRFC5639FpRSystemParams<192>;
template class TSEC2FpSystemParams<192>;
