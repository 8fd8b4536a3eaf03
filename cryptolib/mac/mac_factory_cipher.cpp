// CBC-MAC over DES, triple DES and GOST 28147-89; KMAC over Kupyna; Poly1305.
#include "common/object.h"
#include "hash/msg_digest.h"
#include "mac/block_macs.h"
#include "mac/hash_macs.h"
#include "mac/mac_factory.h"

// The mode is tested before the number: an unlisted mode gives SC_UNKNOWN_FAMILY, a number that
// does not fit the mode SC_UNSUPPORTED. For example, ALG_DES is accepted under MAC-CBC but refused
// under KMAC. The caller must have checked out, which is passed on as it is.
int createCipherHashMacCtx(AlgId algId, IKeyedDigest** out)
{
    const uint8_t n = algNumber(algId);
    switch (algMode(algId)) {
    case ALGMODE_MAC_CBC:
    case ALGMODE_MAC_CBC2:
        switch (n) {
        case ALG_DES: return makeLibObject<TKeyedDigest<TMAC_CBC<CDes>>>(out, algId);
        case ALG_TDES: return makeLibObject<TKeyedDigest<TMAC_CBC<CTripleDes>>>(out, algId);
        case ALG_GOST28147: return makeLibObject<TKeyedDigest<TMAC_CBC<CGOST2814789>>>(out, algId);
        default: return SC_UNSUPPORTED;
        }
    case ALGMODE_KMAC:
        switch (n) {
        case ALG_KUPYNA256: return makeLibObject<TKeyedDigest<T_DSTU7564_KMAC<CKupyna256>>>(out, algId);
        case ALG_KUPYNA384: return makeLibObject<TKeyedDigest<T_DSTU7564_KMAC<CKupyna384>>>(out, algId);
        case ALG_KUPYNA512: return makeLibObject<TKeyedDigest<T_DSTU7564_KMAC<CKupyna512>>>(out, algId);
        default: return SC_UNSUPPORTED;
        }
    // The algorithm number is not consulted in this mode, so any value of n yields the same class.
    case ALGMODE_CHACHA20_POLY1305: return makeLibObject<TKeyedDigest<CPoly1305Mac>>(out, algId);
    default: return SC_UNKNOWN_FAMILY;
    }
}
