// ECDSA and EC-GDSA keys over the 192-bit prime curves.
#include "signature/ecdsa_impl.h"

ORVANE_ECDSA_PRIME_INSTANTIATE(192)
ORVANE_ECDSA_BRAINPOOL_R_INSTANTIATE(192)
