// Parameter sets of 512-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TFpSystemParams<512, FpFamily::Rfc5639T>;
template class TRFC5639FpRSystemParams<512>;
