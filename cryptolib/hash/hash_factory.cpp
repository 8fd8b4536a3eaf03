// Hash objects by AlgId.
#include "common/algid.h"
#include "common/object.h"
#include "hash/gost34311.h"
#include "hash/ihash.h"
#include "hash/kupyna.h"
#include "hash/msg_digest.h"
#include "hash/sha.h"
#include "hash/sha3.h"

int createSHAHashCtx(AlgId algId, IHash** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    switch (algNumber(algId)) {
    case ALG_SHA1:
        return makeLibObject<THash<CSHA160>>(out, algId);
    case ALG_SHA224:
        return makeLibObject<THash<CSHA224>>(out, algId);
    case ALG_SHA256:
        return makeLibObject<THash<CSHA256>>(out, algId);
    case ALG_SHA384:
        return makeLibObject<THash<CSHA384>>(out, algId);
    case ALG_SHA512:
        return makeLibObject<THash<CSHA512>>(out, algId);
    case ALG_SHA512_224:
        return makeLibObject<THash<CSHA512_224>>(out, algId);
    case ALG_SHA512_256:
        return makeLibObject<THash<CSHA512_256>>(out, algId);
    default:
        return SC_UNSUPPORTED;
    }
}

int createHashCtx(AlgId algId, IHash** out)
{
    const int rc = factoryPrologue(algId, out, ALGCAT_HASH);
    if (rc != SC_OK)
        return rc;
    const uint8_t n = algNumber(algId);
    if (n >= ALG_SHA1 && n <= ALG_SHA512_256)
        return createSHAHashCtx(algId, out);
    switch (n) {
    case ALG_GOST34311:
        return makeLibObject<THash<CGOST3431195>>(out, algId);
    case ALG_KUPYNA256:
        return makeLibObject<THash<CKupyna256>>(out, algId);
    case ALG_KUPYNA384:
        return makeLibObject<THash<CKupyna384>>(out, algId);
    case ALG_KUPYNA512:
        return makeLibObject<THash<CKupyna512>>(out, algId);
    case ALG_SHA3_224:
        return makeLibObject<THash<CSHA3_224>>(out, algId);
    case ALG_SHA3_256:
        return makeLibObject<THash<CSHA3_256>>(out, algId);
    case ALG_SHA3_384:
        return makeLibObject<THash<CSHA3_384>>(out, algId);
    case ALG_SHA3_512:
        return makeLibObject<THash<CSHA3_512>>(out, algId);
    case ALG_SHAKE128:
        return makeLibObject<THash<CSHAKE_128>>(out, algId);
    case ALG_SHAKE256:
        return makeLibObject<THash<CSHAKE_256>>(out, algId);
    default:
        return SC_UNSUPPORTED;
    }
}
