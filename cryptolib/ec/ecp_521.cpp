// Prime-field curves of 521-bit elements (small-a).
#include "ec/ecp_curve_impl.h"

ORVANE_ECP_INSTANTIATE_W(521)
