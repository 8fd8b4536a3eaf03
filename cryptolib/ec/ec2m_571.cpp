// Binary curves over GF(2^571).
#include "ec/ec2m_curve_impl.h"

ORVANE_EC2M_INSTANTIATE(571);
