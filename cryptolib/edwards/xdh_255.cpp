#include "edwards/xdh_impl.h"
#include "edwards/montcurve_impl.h"

template class TRFC7748Params<255>;
template class TEdCKASDH1PublicKey<255>;
template class TEdCKASDH1Initiator<255>;
template struct TAffineMCFpPoint<255>;
template class TFpMontgomeryCurveEquation<255>;

bool x25519(const uint8_t scalar[32], const uint8_t u[32], uint8_t out[32])
{
    return xdhFunction<255>(scalar, u, out);
}
