// Prime-field curves of 384-bit elements (small-a, Brainpool r).
#include "ec/ecp_curve_impl.h"

ORVANE_ECP_INSTANTIATE_W(384)
ORVANE_ECP_INSTANTIATE_BR(384)
