// Signature factory: category 0x04, routed by the family byte to each family's creator.
#include "common/object.h"
#include "edwards/eddsa.h"
#include "signature/dstu4145_factory.h"
#include "signature/ecdsa.h"
#include "signature/isignature.h"
#include "signature/rsasig.h"

namespace {

// A success must hand out a signer.
int createDstu4145Route(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                        IDSPrivateKey** out)
{
    const int rc = createDigitalSignatureCtxDSTU4145(id, rng, bits, precompute, parallelType, out);
    return rc == SC_OK && *out == nullptr ? SC_ALLOC_FAILED : rc;
}

// ECDSA and EC-GDSA routes: a success must hand out a signer as well.
using EcFactory = int (*)(AlgId, IRNG*, uint32_t, uint8_t, uint32_t, IDSPrivateKey**);
int createEcRoute(EcFactory factory, AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                  IDSPrivateKey** out)
{
    const int rc = factory(id, rng, bits, precompute, parallelType, out);
    return rc == SC_OK && *out == nullptr ? SC_ALLOC_FAILED : rc;
}

} // namespace

int createDigitalSignatureCtx(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                              IDSPrivateKey** out)
{
    const int rc = factoryPrologue(id, out, ALGCAT_SIGNATURE);
    if (rc != SC_OK)
        return rc;
    switch (algMode(id)) {
    case ALGFAM_IF:
        return createDigitalSignatureCtxRSA(id, rng, bits, precompute, parallelType, out);
    case ALGFAM_RFC8032:
        return createDigitalSignatureCtxRFC8032(id, rng, bits, precompute, parallelType, out);
    case ALGFAM_DSTU4145:
        return createDstu4145Route(id, rng, bits, precompute, parallelType, out);
    case ALGFAM_FIPS_BINARY:
    case ALGFAM_FIPS_PRIME:
        return createEcRoute(createDigitalSignatureCtxFIPS1863, id, rng, bits, precompute, parallelType, out);
    case ALGFAM_BRAINPOOL_T1:
    case ALGFAM_BRAINPOOL_R1:
        return createEcRoute(createDigitalSignatureCtxRFC5639, id, rng, bits, precompute, parallelType, out);
    case ALGFAM_SEC2_KOBLITZ:
        return createEcRoute(createDigitalSignatureCtxSEC2, id, rng, bits, precompute, parallelType, out);
    default:
        return SC_UNKNOWN_FAMILY;
    }
}

int createDigitalSignatureCtxEx(AlgId id, IRNG* rng, ICommonSystemParams* params, IDSPrivateKey** out)
{
    if (out == nullptr || params == nullptr)
        return SC_NULL_ARG;
    const int rc = factoryPrologue(id, out, ALGCAT_SIGNATURE);
    if (rc != SC_OK)
        return rc;
    int st = SC_UNKNOWN_FAMILY;
    switch (algMode(id)) {
    case ALGFAM_DSTU4145:
    case ALGFAM_DSTU4145_GENERIC:
        st = createDigitalSignatureCtxExDSTU4145(id, rng, params, out);
        break;
    case ALGFAM_FIPS_BINARY:
    case ALGFAM_FIPS_PRIME:
    case ALGFAM_FIPS_BINARY_GENERIC:
    case ALGFAM_FIPS_PRIME_BARRETT:
        st = createDigitalSignatureCtxExFIPS1863(id, rng, params, out);
        break;
    case ALGFAM_BRAINPOOL_T1:
    case ALGFAM_BRAINPOOL_R1_CP:
    case ALGFAM_BRAINPOOL_T1_CP:
    case ALGFAM_BRAINPOOL_R1:
        st = createDigitalSignatureCtxExRFC5639(id, rng, params, out);
        break;
    case ALGFAM_SEC2_KOBLITZ:
    case ALGFAM_SEC2_KOBLITZ_CP:
        st = createDigitalSignatureCtxExSEC2(id, rng, params, out);
        break;
    default:
        break;
    }
    return st == SC_OK && *out == nullptr ? SC_ALLOC_FAILED : st;
}
