// Binary curves over GF(2^167).
#include "ec/ec2m_curve_impl.h"

ORVANE_EC2M_INSTANTIATE(167);
ORVANE_EC2M_INSTANTIATE_DSTU(167);
