// Signature factories: category 0x04, routed by the family byte to each family's creator,
// over the library's built-in parameter sets or over a caller's common parameters.
#include "common/object.h"
#include "ec/params/commonparams.h"
#include "edwards/eddsa.h"
#include "signature/dstu4145_factory.h"
#include "signature/ecdsa.h"
#include "signature/isignature.h"
#include "signature/rsasig.h"

namespace {

// A route that reports success must hand out a signer.
int handedOut(int rc, IDSPrivateKey** out)
{
    // Only the pair of SC_OK and a null pointer is changed, to SC_ALLOC_FAILED. A creator's own
    // error code passes through as it is, so callers can use the pointer whenever they see SC_OK.
    return rc == SC_OK && *out == nullptr ? SC_ALLOC_FAILED : rc;
}

} // namespace

int createDigitalSignatureCtx(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                              IDSPrivateKey** out)
{
    // The category is settled before any family is looked at, because the switch below reads only
    // the family byte.
    const int rc = factoryPrologue(id, out, ALGCAT_SIGNATURE);
    if (rc != SC_OK)
        return rc;
    int made = SC_UNKNOWN_FAMILY;
    switch (algMode(id)) {
    case ALGFAM_IF:
        made = createDigitalSignatureCtxRSA(id, rng, bits, precompute, parallelType, out);
        break;
    case ALGFAM_DSTU4145:
        made = createDigitalSignatureCtxDSTU4145(id, rng, bits, precompute, parallelType, out);
        break;
    // Both FIPS families share one creator, as the two Brainpool families do below. The whole
    // identifier goes along, so the creator can still tell them apart.
    case ALGFAM_FIPS_BINARY:
    case ALGFAM_FIPS_PRIME:
        made = createDigitalSignatureCtxFIPS1863(id, rng, bits, precompute, parallelType, out);
        break;
    case ALGFAM_BRAINPOOL_T1:
    case ALGFAM_BRAINPOOL_R1:
        made = createDigitalSignatureCtxRFC5639(id, rng, bits, precompute, parallelType, out);
        break;
    case ALGFAM_RFC8032:
        made = createDigitalSignatureCtxRFC8032(id, rng, bits, precompute, parallelType, out);
        break;
    case ALGFAM_SEC2_KOBLITZ:
        made = createDigitalSignatureCtxSEC2(id, rng, bits, precompute, parallelType, out);
        break;
    default:
        // No creator has run at this point, so there is no result for handedOut to check.
        return SC_UNKNOWN_FAMILY;
    }
    return handedOut(made, out);
}

// Size, precompute and parallel type come from the parameter object, which stays the caller's.
int createDigitalSignatureCtxEx(AlgId id, IRNG* rng, ICommonSystemParams* params, IDSPrivateKey** out)
{
    // This check comes first, so a null params gives SC_NULL_ARG even when the identifier is wrong
    // as well.
    if (params == nullptr)
        return SC_NULL_ARG;
    const int rc = factoryPrologue(id, out, ALGCAT_SIGNATURE);
    if (rc != SC_OK)
        return rc;
    int made = SC_UNKNOWN_FAMILY;
    // The set of families differs from the switch above. The GENERIC, BARRETT and CP variants are
    // served only here, with the caller's parameters, while ALGFAM_RFC8032 has no case and ends in
    // SC_UNKNOWN_FAMILY. A new family has to be added to each switch that should serve it.
    switch (algMode(id)) {
    case ALGFAM_IF:
        made = createDigitalSignatureCtxExIF(id, rng, params, out);
        break;
    case ALGFAM_DSTU4145:
    case ALGFAM_DSTU4145_GENERIC:
        made = createDigitalSignatureCtxExDSTU4145(id, rng, params, out);
        break;
    case ALGFAM_FIPS_BINARY:
    case ALGFAM_FIPS_PRIME:
    case ALGFAM_FIPS_BINARY_GENERIC:
    case ALGFAM_FIPS_PRIME_BARRETT:
        made = createDigitalSignatureCtxExFIPS1863(id, rng, params, out);
        break;
    case ALGFAM_BRAINPOOL_T1:
    case ALGFAM_BRAINPOOL_R1_CP:
    case ALGFAM_BRAINPOOL_T1_CP:
    case ALGFAM_BRAINPOOL_R1:
        made = createDigitalSignatureCtxExRFC5639(id, rng, params, out);
        break;
    case ALGFAM_SEC2_KOBLITZ:
    case ALGFAM_SEC2_KOBLITZ_CP:
        made = createDigitalSignatureCtxExSEC2(id, rng, params, out);
        break;
    default:
        return SC_UNKNOWN_FAMILY;
    }
    return handedOut(made, out);
}
