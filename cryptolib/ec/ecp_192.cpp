// Prime-field curves of 192-bit elements (small-a, Brainpool r, Koblitz).
#include "ec/ecp_curve_impl.h"

ORVANE_ECP_INSTANTIATE_W(192)
ORVANE_ECP_INSTANTIATE_BR(192)
ORVANE_ECP_INSTANTIATE_KOBLITZ(192)
