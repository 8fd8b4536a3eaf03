// Binary curves over GF(2^233).
#include "ec/ec2m_curve_impl.h"

ORVANE_EC2M_INSTANTIATE(233);
ORVANE_EC2M_INSTANTIATE_DSTU(233);
