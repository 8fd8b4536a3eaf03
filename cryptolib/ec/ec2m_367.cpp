// Binary curves over GF(2^367).
#include "ec/ec2m_curve_impl.h"

ORVANE_EC2M_INSTANTIATE(367);
ORVANE_EC2M_INSTANTIATE_DSTU(367);
