// ECDSA and EC-GDSA keys over the 521-bit prime curves.
#include "signature/ecdsa_impl.h"

ORVANE_ECDSA_PRIME_INSTANTIATE(521)
