// Prime-field curves of 512-bit elements (small-a, Brainpool r).
#include "ec/ecp_curve_impl.h"

ORVANE_ECP_INSTANTIATE_W(512)
ORVANE_ECP_INSTANTIATE_BR(512)
