// Parameter sets of 160-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TFpSystemParams<160, FpFamily::Rfc5639T>;
template class TRFC5639FpRSystemParams<160>;
