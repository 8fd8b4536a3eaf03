// Signature factory: category 0x04, routed by the family byte to each family's creator.
#include "common/object.h"
#include "edwards/eddsa.h"
#include "signature/dstu4145_factory.h"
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
    default:
        return SC_UNKNOWN_FAMILY;
    }
}

// Signers over common parameters: category 0x04, routed by the family byte; size, precompute
// and parallel type come from the parameter object, which stays the caller's.
int createDigitalSignatureCtxEx(AlgId id, IRNG* rng, ICommonSystemParams* params, IDSPrivateKey** out)
{
    if (params == nullptr)
        return SC_NULL_ARG;
    const int pro = factoryPrologue(id, out, ALGCAT_SIGNATURE);
    if (pro != SC_OK)
        return pro;
    int rc = SC_UNKNOWN_FAMILY;
    switch (algMode(id)) {
    case ALGFAM_IF:
        rc = createDigitalSignatureCtxExIF(id, rng, params, out);
        break;
    default:
        return SC_UNKNOWN_FAMILY;
    }
    // A route that reports success hands out a signer.
    return rc == SC_OK && *out == nullptr ? SC_ALLOC_FAILED : rc;
}
