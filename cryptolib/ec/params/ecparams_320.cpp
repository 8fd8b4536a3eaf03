// Parameter sets of 320-bit fields.
#include "ec/params/ecparams_sets_impl.h"

template class TFpSystemParams<320, FpFamily::Rfc5639T>;
template class TRFC5639FpRSystemParams<320>;
