// Prime-field curves of 224-bit elements (small-a, Brainpool r, Koblitz).
#include "ec/ecp_curve_impl.h"

ORVANE_ECP_INSTANTIATE_W(224)
ORVANE_ECP_INSTANTIATE_BR(224)
ORVANE_ECP_INSTANTIATE_KOBLITZ(224)
