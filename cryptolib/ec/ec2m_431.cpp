// Binary curves over GF(2^431).
#include "ec/ec2m_curve_impl.h"

ORVANE_EC2M_INSTANTIATE(431);
ORVANE_EC2M_INSTANTIATE_DSTU(431);
