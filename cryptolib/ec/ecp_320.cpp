// Prime-field curves of 320-bit elements (small-a, Brainpool r).
#include "ec/ecp_curve_impl.h"

ORVANE_ECP_INSTANTIATE_W(320)
ORVANE_ECP_INSTANTIATE_BR(320)
