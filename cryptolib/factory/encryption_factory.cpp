/*
 * Hands RSA identifiers of the encryption category to the RSA creator; null pointers and foreign
 * categories are refused before the caller's pointer is cleared, other algorithm numbers after.
 */
#include "factory/encryption_factory.h"
#include "rsa/rsa_keys.h"

int createEncryptionCtx(AlgId algId, IRNG* rng, uint32_t bits, uint32_t, ParallelType parallelType,
                        IEPrivateKey** out)
{
    if (out == nullptr || rng == nullptr)
        return SC_NULL_ARG;
    if (algCategory(algId) != ALGCAT_ENCRYPTION)
        return SC_NOT_PROVIDED;
    *out = nullptr;
    switch (algNumber(algId)) {
    case ALG_RSA_ENC:
        return createEncryptionCtxRSA(algId, rng, bits, parallelType, out);
    default:
        return SC_UNKNOWN_FAMILY;
    }
}
