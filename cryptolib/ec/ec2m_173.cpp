// Binary curves over GF(2^173).
#include "ec/ec2m_curve_impl.h"

ORVANE_EC2M_INSTANTIATE(173);
ORVANE_EC2M_INSTANTIATE_DSTU(173);
