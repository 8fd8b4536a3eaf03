// Asymmetric-encryption factory: category 0x05, routed by the algorithm number.
#include "common/iencryption.h"
#include "edwards/dstu9041.h"
#include "rsa/rsa_keys.h"

int createEncryptionCtx(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                        IEPrivateKey** out)
{
    if (out == nullptr || rng == nullptr)
        return SC_NULL_ARG;
    if (algCategory(id) != ALGCAT_ENCRYPTION)
        return SC_NOT_PROVIDED;
    *out = nullptr;
    const uint8_t alg = algNumber(id);
    int rc = SC_UNSUPPORTED;
    if (alg == ALG_RSA_ENC)
        rc = createEncryptionCtxRSA(id, rng, bits, parallelType, out);
    else if (alg >= ALG_DSTU9041_1 && alg <= ALG_DSTU9041_5)
        rc = createEncryptionCtxDSTU9041(id, rng, bits, precompute, parallelType, out);
    // A route that reports success hands out an object; a failed one leaves none.
    if (rc == SC_OK && *out == nullptr)
        return SC_ALLOC_FAILED;
    if (rc != SC_OK && *out != nullptr) {
        (*out)->Release();
        *out = nullptr;
    }
    return rc;
}
