// The AES-based keyed digests.
#include "common/object.h"
#include "hash/msg_digest.h"
#include "mac/block_macs.h"
#include "mac/mac_factory.h"

namespace {

template <class C>
int createOver(AlgId algId, IKeyedDigest** out)
{
    // Both CBC mode codes build the same class; they differ only in the algId handed to the
    // object.
    switch (algMode(algId)) {
    case ALGMODE_MAC_CBC:
    case ALGMODE_MAC_CBC2: return makeLibObject<TKeyedDigest<TMAC_CBC<C>>>(out, algId);
    case ALGMODE_GMAC: return makeLibObject<TKeyedDigest<T_GMAC<C>>>(out, algId);
    case ALGMODE_CCM: return makeLibObject<TKeyedDigest<T_CCM<C>>>(out, algId);
    default: return SC_UNKNOWN_FAMILY; // no AES GCM keyed digest
    }
}

} // namespace

int createAESKeyedDigestCtx(AlgId algId, IKeyedDigest** out)
{
    // Clearing *out up front means a refusal by either switch leaves the caller with null. The
    // number is tested before the mode, so a number other than the three AES ones gives
    // SC_UNSUPPORTED whatever the mode.
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    switch (algNumber(algId)) {
    case ALG_AES128: return createOver<CAes128>(algId, out);
    case ALG_AES192: return createOver<CAes192>(algId, out);
    case ALG_AES256: return createOver<CAes256>(algId, out);
    default: return SC_UNSUPPORTED;
    }
}
