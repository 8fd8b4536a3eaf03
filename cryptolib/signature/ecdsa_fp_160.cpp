// ECDSA and EC-GDSA keys over the 160-bit prime curves.
#include "signature/ecdsa_impl.h"

ORVANE_ECDSA_PRIME_INSTANTIATE(160)
ORVANE_ECDSA_BRAINPOOL_R_INSTANTIATE(160)
