/*
 * Picks a generator template from the family and hash bytes of the id. createHashRngCtx is the
 * general entry: it refuses pairs that hashRngServes rejects, passes the short SHA hashes to the
 * two dedicated creators, which check the family byte again, and builds the rest itself.
 */
#include "rng/hash_drbg.h"
#include "rng/rng_factory.h"
#include "rng/trng.h"

namespace {

// Relies on the three hash numbers being consecutive.
bool isSha1Or2Short(uint8_t hashNo) { return hashNo >= ALG_SHA1 && hashNo <= ALG_SHA256; }

template <class G>
int createShortShaDrbg(AlgId id, IRNG** out, uint8_t family)
{
    *out = nullptr;
    if (algNumber(id) != family)
        return SC_UNSUPPORTED;
    if (!isSha1Or2Short(algPrimitive(id)))
        return SC_UNKNOWN_FAMILY;
    return makeRng<G>(out, id, algPrimitive(id));
}

} // namespace

int createHashDRBGCtx(AlgId id, IRNG** out)
{
    return createShortShaDrbg<THashDRBG<COSRandomize>>(id, out, RNG_FAMILY_HASH);
}

int createHMACDRBGCtx(AlgId id, IRNG** out)
{
    return createShortShaDrbg<THMACDRBG<COSRandomize>>(id, out, RNG_FAMILY_HMAC);
}

int createHashRngCtx(AlgId id, IRNG** out)
{
    *out = nullptr;
    const uint8_t family = algNumber(id), hashNo = algPrimitive(id);
    if (!hashRngServes(family, hashNo))
        return SC_UNKNOWN_FAMILY;
    // The GOST family is kept out here because both creators answer SC_UNSUPPORTED for its family
    // byte.
    if (family != RNG_FAMILY_GOST34311 && isSha1Or2Short(hashNo))
        return family == RNG_FAMILY_HASH ? createHashDRBGCtx(id, out) : createHMACDRBGCtx(id, out);
    switch (family) {
    case RNG_FAMILY_GOST34311: return makeRng<TGOST3431095DRBG<COSRandomize>>(out, id, hashNo);
    case RNG_FAMILY_HASH: return makeRng<THashDRBG<COSRandomize>>(out, id, hashNo);
    default: return makeRng<THMACDRBG<COSRandomize>>(out, id, hashNo);
    }
}
