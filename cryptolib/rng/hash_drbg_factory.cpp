#include "rng/hash_drbg.h"
#include "rng/rng_factory.h"
#include "rng/trng.h"

int createHashRngCtx(AlgId id, IRNG** out)
{
    *out = nullptr;
    const uint8_t family = algNumber(id), hashNo = algPrimitive(id);
    if (!hashRngServes(family, hashNo))
        return SC_UNKNOWN_FAMILY;
    switch (family) {
    case RNG_FAMILY_GOST34311: return makeRng<TGOST3431095DRBG<COSRandomize>>(out, id, hashNo);
    case RNG_FAMILY_HASH: return makeRng<THashDRBG<COSRandomize>>(out, id, hashNo);
    default: return makeRng<THMACDRBG<COSRandomize>>(out, id, hashNo);
    }
}
