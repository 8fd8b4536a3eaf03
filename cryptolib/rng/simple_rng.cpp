#include "rng/rng_factory.h"

int createSimpleRngCtx(AlgId, IRNG** out)
{
    *out = nullptr;
    return SC_UNSUPPORTED;
}
