// Prime-field curves of 256-bit elements (small-a, Brainpool r, Koblitz).
#include "ec/ecp_curve_impl.h"

ORVANE_ECP_INSTANTIATE_W(256)
ORVANE_ECP_INSTANTIATE_BR(256)
ORVANE_ECP_INSTANTIATE_KOBLITZ(256)
