// Asymmetric-encryption factory: category 0x05, routed by the algorithm number.
#include "common/iencryption.h"
#include "common/object.h"
#include "edwards/dstu9041.h"

int createEncryptionCtx(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                        IEPrivateKey** out)
{
    if (out == nullptr || rng == nullptr)
        return SC_NULL_ARG;
    if (algCategory(id) != ALGCAT_ENCRYPTION)
        return SC_NOT_PROVIDED;
    *out = nullptr;
    const uint8_t alg = algNumber(id);
    if (alg >= 50 && alg <= 54)
        return createEncryptionCtxDSTU9041(id, rng, bits, precompute, parallelType, out);
    return SC_UNSUPPORTED;
}
