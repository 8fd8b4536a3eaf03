// ECDSA and EC-GDSA keys over the binary curves of degree 163.
#include "signature/ecdsa_impl.h"

ORVANE_ECDSA_BINARY_INSTANTIATE(163)
