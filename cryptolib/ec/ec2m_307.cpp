// Binary curves over GF(2^307).
#include "ec/ec2m_curve_impl.h"

ORVANE_EC2M_INSTANTIATE(307);
ORVANE_EC2M_INSTANTIATE_DSTU(307);
