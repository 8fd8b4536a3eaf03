// Keyed digests by AlgId: HMAC over the SHA-3 and SHAKE cores.
#include "common/algid.h"
#include "common/object.h"
#include "hash/hmac.h"
#include "hash/msg_digest.h"
#include "hash/sha3.h"

int createKeyedDigestCtx(AlgId algId, IKeyedDigest** out)
{
    const int rc = factoryPrologue(algId, out, ALGCAT_MAC, ALGCAT_AUTHENTICATED);
    if (rc != SC_OK)
        return rc;
    if (algMode(algId) != ALGMODE_HMAC)
        return SC_UNKNOWN_FAMILY;
    switch (algNumber(algId)) {
    case ALG_SHA3_224:
        return makeLibObject<TKeyedDigest<THMAC<CSHA3_224>>>(out, algId);
    case ALG_SHA3_256:
        return makeLibObject<TKeyedDigest<THMAC<CSHA3_256>>>(out, algId);
    case ALG_SHA3_384:
        return makeLibObject<TKeyedDigest<THMAC<CSHA3_384>>>(out, algId);
    case ALG_SHA3_512:
        return makeLibObject<TKeyedDigest<THMAC<CSHA3_512>>>(out, algId);
    case ALG_SHAKE128:
        return makeLibObject<TKeyedDigest<THMAC<CSHAKE_128>>>(out, algId);
    case ALG_SHAKE256:
        return makeLibObject<TKeyedDigest<THMAC<CSHAKE_256>>>(out, algId);
    default:
        return SC_UNSUPPORTED;
    }
}
