// DSTU 4145 signature classes at m = 431.
#include "signature/dstu4145_impl.h"

ORVANE_DSTU4145_INSTANTIATE(431)
