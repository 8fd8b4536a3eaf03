// HMAC keyed digests over every hash core.
#include "common/object.h"
#include "hash/gost34311.h"
#include "hash/hmac.h"
#include "hash/kupyna.h"
#include "hash/msg_digest.h"
#include "hash/sha.h"
#include "hash/sha3.h"
#include "mac/hash_macs.h"
#include "mac/mac_factory.h"

int createSHAHMACCtx(AlgId algId, IKeyedDigest** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (algMode(algId) != ALGMODE_HMAC)
        return SC_UNSUPPORTED;
    switch (algNumber(algId)) {
    case ALG_SHA1: return makeLibObject<TKeyedDigest<THMAC<CSHA160>>>(out, algId);
    case ALG_SHA224: return makeLibObject<TKeyedDigest<THMAC<CSHA224>>>(out, algId);
    case ALG_SHA256: return makeLibObject<TKeyedDigest<THMAC<CSHA256>>>(out, algId);
    case ALG_SHA384: return makeLibObject<TKeyedDigest<THMAC<CSHA384>>>(out, algId);
    case ALG_SHA512: return makeLibObject<TKeyedDigest<THMAC<CSHA512>>>(out, algId);
    case ALG_SHA512_224: return makeLibObject<TKeyedDigest<THMAC<CSHA512_224>>>(out, algId);
    case ALG_SHA512_256: return makeLibObject<TKeyedDigest<THMAC<CSHA512_256>>>(out, algId);
    default: return SC_UNSUPPORTED;
    }
}

int createHashHMACCtx(AlgId algId, IKeyedDigest** out)
{
    switch (algNumber(algId)) {
    case ALG_GOST34311: return makeLibObject<TKeyedDigest<THMAC<CGOST3431195>>>(out, algId);
    case ALG_KUPYNA256: return makeLibObject<TKeyedDigest<THMAC<CKupyna256>>>(out, algId);
    case ALG_KUPYNA384: return makeLibObject<TKeyedDigest<THMAC<CKupyna384>>>(out, algId);
    case ALG_KUPYNA512: return makeLibObject<TKeyedDigest<THMAC<CKupyna512>>>(out, algId);
    case ALG_SHA3_224: return makeLibObject<TKeyedDigest<THMAC<CSHA3_224>>>(out, algId);
    case ALG_SHA3_256: return makeLibObject<TKeyedDigest<THMAC<CSHA3_256>>>(out, algId);
    case ALG_SHA3_384: return makeLibObject<TKeyedDigest<THMAC<CSHA3_384>>>(out, algId);
    case ALG_SHA3_512: return makeLibObject<TKeyedDigest<THMAC<CSHA3_512>>>(out, algId);
    case ALG_SHAKE128: return makeLibObject<TKeyedDigest<THMAC<CSHAKE_128>>>(out, algId);
    case ALG_SHAKE256: return makeLibObject<TKeyedDigest<THMAC<CSHAKE_256>>>(out, algId);
    case ALG_POLY1305: return makeLibObject<TKeyedDigest<CPoly1305Mac>>(out, algId);
    default: return SC_UNSUPPORTED;
    }
}
