#include "edwards/xdh_impl.h"
#include "edwards/montcurve_impl.h"

template class TRFC7748Params<448>;
template class TEdCKASDH1PublicKey<448>;
template class TEdCKASDH1Initiator<448>;
template struct TAffineMCFpPoint<448>;
template class TFpMontgomeryCurveEquation<448>;

bool x448(const uint8_t scalar[56], const uint8_t u[56], uint8_t out[56])
{
    return xdhFunction<448>(scalar, u, out);
}
