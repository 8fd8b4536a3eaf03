// Binary curves over GF(2^257).
#include "ec/ec2m_curve_impl.h"

ORVANE_EC2M_INSTANTIATE(257);
ORVANE_EC2M_INSTANTIATE_DSTU(257);
