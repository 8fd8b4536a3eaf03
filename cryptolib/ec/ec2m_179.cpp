// Binary curves over GF(2^179).
#include "ec/ec2m_curve_impl.h"

ORVANE_EC2M_INSTANTIATE(179);
ORVANE_EC2M_INSTANTIATE_DSTU(179);
