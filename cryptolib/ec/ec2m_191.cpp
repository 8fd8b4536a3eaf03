// Binary curves over GF(2^191).
#include "ec/ec2m_curve_impl.h"

ORVANE_EC2M_INSTANTIATE(191);
ORVANE_EC2M_INSTANTIATE_DSTU(191);
