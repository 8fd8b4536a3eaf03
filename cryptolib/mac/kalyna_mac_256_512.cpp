/*
 * Gives the Kalyna256_512 instantiation of createKalynaMac a non-template entry point.
 */
#include "mac/kalyna_mac_factory.h"
#include "mac/mac_factory.h"

int createKalynaMacCtx256_512(AlgId algId, IKeyedDigest** out)
{
    return createKalynaMac<Kalyna256_512>(algId, out);
}
