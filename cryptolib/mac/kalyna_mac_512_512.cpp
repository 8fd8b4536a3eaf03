/*
 * Wraps createKalynaMac for Kalyna512_512, passing its status back unchanged.
 */
#include "mac/kalyna_mac_factory.h"
#include "mac/mac_factory.h"

int createKalynaMacCtx512_512(AlgId algId, IKeyedDigest** out)
{
    return createKalynaMac<Kalyna512_512>(algId, out);
}
