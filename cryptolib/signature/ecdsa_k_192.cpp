// ECDSA keys over the 192-bit SEC 2 Koblitz curve.
#include "signature/ecdsa_impl.h"

ORVANE_ECDSA_KOBLITZ_INSTANTIATE(192)
