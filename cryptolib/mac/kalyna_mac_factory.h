#pragma once
// The Kalyna keyed digests of one variant, by mode; instantiated once per variant.
#include "common/object.h"
#include "hash/msg_digest.h"
#include "mac/kalyna_macs.h"

template <class K>
int createKalynaMac(AlgId algId, IKeyedDigest** out)
{
    switch (algMode(algId)) {
    case ALGMODE_MAC_CBC:
    case ALGMODE_MAC_CBC2: return makeLibObject<TKeyedDigest<T_DSTU7624_MAC_CBC<K>>>(out, algId);
    case ALGMODE_GMAC: return makeLibObject<TKeyedDigest<T_DSTU7624_GMAC<K>>>(out, algId);
    case ALGMODE_GCM: return makeLibObject<TKeyedDigest<T_DSTU7624_GCM<K>>>(out, algId);
    case ALGMODE_CCM: return makeLibObject<TKeyedDigest<T_DSTU7624_CCM<K>>>(out, algId);
    default: return SC_UNKNOWN_FAMILY;
    }
}
