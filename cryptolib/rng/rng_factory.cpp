// Generator factory: category 0x07, family in byte 0, cipher or hash number in byte 1.
// Every generator gathers its entropy from the operating system (no RDSEED source here).
#include "rng/dstu4145_drbg.h"
#include "rng/irng.h"
#include "rng/rng_factory.h"
#include "rng/trng.h"

using CBlockRng = TDSTU41452002_DRBG<512, COSRandomize>;

int createBlockDRBGCtx(AlgId id, uint32_t, IRNG** out)
{
    *out = nullptr;
    if (algNumber(id) != RNG_FAMILY_BLOCK)
        return SC_UNKNOWN_FAMILY;
    const uint8_t cipher = algPrimitive(id);
    uint32_t b = 0, k = 0;
    if (!blockDrbgCipherSizes(cipher, &b, &k))
        return SC_UNKNOWN_FAMILY;
    return makeRng<CBlockRng>(out, id, cipher);
}

int createRngCtx(AlgId id, IRNG** out)
{
    int rc = factoryPrologue(id, out, ALGCAT_RNG);
    if (rc != SC_OK)
        return rc;
    switch (algNumber(id)) {
    case RNG_FAMILY_BLOCK:
        return createBlockDRBGCtx(id, 0, out);
    case RNG_FAMILY_GOST34311:
    case RNG_FAMILY_HASH:
    case RNG_FAMILY_HMAC:
        return createHashRngCtx(id, out);
    case RNG_FAMILY_TEST:
    case RNG_FAMILY_SIMPLE:
        return createSimpleRngCtx(id, out);
    case RNG_FAMILY_NONE:
        return SC_NOT_SUPPORTED;
    default: // 0x67 (no RDRAND on this system) and everything outside 0x60..0x67
        return SC_UNSUPPORTED;
    }
}
