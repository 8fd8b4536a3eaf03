#include "rng/rng_factory.h"

int createHashRngCtx(AlgId, IRNG** out)
{
    *out = nullptr;
    return SC_UNKNOWN_FAMILY;
}
