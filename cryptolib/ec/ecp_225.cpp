// Prime-field curves of 225-bit elements (Koblitz).
#include "ec/ecp_curve_impl.h"

ORVANE_ECP_INSTANTIATE_KOBLITZ(225)
