// Key-agreement factories: category 0x06, routed by the family byte to each family's creator.
#include "common/object.h"
#include "edwards/xdh.h"
#include "keyagreement/ecka_factory.h"
#include "keyagreement/ikas.h"

int createKeyAgreementCtx(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                          IKASPrivateKey** out)
{
    // Null pointers are refused before the identifier is examined, so they win over a wrong
    // category or family.
    if (out == nullptr || rng == nullptr)
        return SC_NULL_ARG;
    const int rc = factoryPrologue(id, out, ALGCAT_KEY_AGREEMENT);
    if (rc != SC_OK)
        return rc;
    // No initial value is needed: each case assigns result, and the default branch returns before
    // it is read. A new case must assign it too.
    int result;
    switch (algMode(id)) {
    case ALGFAM_DSTU4145:
        result = createKeyAgreementCtxDSTU4145(id, rng, bits, precompute, parallelType, out);
        break;
    case ALGFAM_FIPS_BINARY:
    case ALGFAM_FIPS_PRIME:
        result = createKeyAgreementCtxFIPS1863(id, rng, bits, precompute, parallelType, out);
        break;
    case ALGFAM_BRAINPOOL_T1:
    case ALGFAM_BRAINPOOL_R1:
        result = createKeyAgreementCtxRFC5639(id, rng, bits, precompute, parallelType, out);
        break;
    case ALGFAM_SEC2_KOBLITZ:
        result = createKeyAgreementCtxSEC2(id, rng, bits, precompute, parallelType, out);
        break;
    // Only this function routes ALGFAM_RFC7748; the variant with caller parameters answers
    // SC_UNKNOWN_FAMILY for it.
    case ALGFAM_RFC7748:
        result = createKeyAgreementCtxRFC7748(id, rng, bits, precompute, parallelType, out);
        break;
    default:
        return SC_UNKNOWN_FAMILY;
    }
    // Success without an object becomes SC_ALLOC_FAILED, so a caller who sees SC_OK can use the
    // pointer without a check of its own.
    if (result == SC_OK && *out == nullptr)
        return SC_ALLOC_FAILED;
    return result;
}

int createKeyAgreementCtxEx(AlgId id, IRNG* rng, ICommonSystemParams* params, IKASPrivateKey** out)
{
    // params is checked here together with the other pointers, before any creator can receive it.
    if (out == nullptr || rng == nullptr || params == nullptr)
        return SC_NULL_ARG;
    const int rc = factoryPrologue(id, out, ALGCAT_KEY_AGREEMENT);
    if (rc != SC_OK)
        return rc;
    int result;
    // The generic and CP family variants that the signature factory accepts with caller parameters
    // have no case here and count as unknown.
    switch (algMode(id)) {
    case ALGFAM_DSTU4145:
        result = createKeyAgreementCtxExDSTU4145(id, rng, params, out);
        break;
    case ALGFAM_FIPS_BINARY:
    case ALGFAM_FIPS_PRIME:
        result = createKeyAgreementCtxExFIPS1863(id, rng, params, out);
        break;
    case ALGFAM_BRAINPOOL_T1:
    case ALGFAM_BRAINPOOL_R1:
        result = createKeyAgreementCtxExRFC5639(id, rng, params, out);
        break;
    case ALGFAM_SEC2_KOBLITZ:
        result = createKeyAgreementCtxExSEC2(id, rng, params, out);
        break;
    default:
        return SC_UNKNOWN_FAMILY;
    }
    if (result == SC_OK && *out == nullptr)
        return SC_ALLOC_FAILED;
    return result;
}
