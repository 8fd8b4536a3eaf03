// Key-agreement factory: category 0x06, routed by the family byte to each family's creator.
#include "common/object.h"
#include "edwards/xdh.h"
#include "keyagreement/ikas.h"

int createKeyAgreementCtx(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                          IKASPrivateKey** out)
{
    const int rc = factoryPrologue(id, out, ALGCAT_KEY_AGREEMENT);
    if (rc != SC_OK)
        return rc;
    switch (algMode(id)) {
    case ALGFAM_RFC7748:
        return createKeyAgreementCtxRFC7748(id, rng, bits, precompute, parallelType, out);
    default:
        return SC_UNKNOWN_FAMILY;
    }
}
