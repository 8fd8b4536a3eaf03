// Binary curves over GF(2^163).
#include "ec/ec2m_curve_impl.h"

ORVANE_EC2M_INSTANTIATE(163);
ORVANE_EC2M_INSTANTIATE_DSTU(163);
