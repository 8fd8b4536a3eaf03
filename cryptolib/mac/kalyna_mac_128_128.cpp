/*
 * Instantiates the createKalynaMac mode switch for Kalyna128_128 behind a plain function.
 */
#include "mac/kalyna_mac_factory.h"
#include "mac/mac_factory.h"

int createKalynaMacCtx128_128(AlgId algId, IKeyedDigest** out)
{
    return createKalynaMac<Kalyna128_128>(algId, out);
}
