/*
 * Binds createKalynaMac to Kalyna128_256, so callers need no template code.
 */
#include "mac/kalyna_mac_factory.h"
#include "mac/mac_factory.h"

int createKalynaMacCtx128_256(AlgId algId, IKeyedDigest** out)
{
    return createKalynaMac<Kalyna128_256>(algId, out);
}
