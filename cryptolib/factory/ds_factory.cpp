// Signature factory: category 0x04, routed by the family byte to each family's creator.
#include "common/object.h"
#include "edwards/eddsa.h"
#include "signature/isignature.h"
#include "signature/rsasig.h"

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
    default:
        return SC_UNKNOWN_FAMILY;
    }
}
