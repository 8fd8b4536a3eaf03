// Prime-field curves of 160-bit elements (small-a, Brainpool r).
#include "ec/ecp_curve_impl.h"

ORVANE_ECP_INSTANTIATE_W(160)
ORVANE_ECP_INSTANTIATE_BR(160)
