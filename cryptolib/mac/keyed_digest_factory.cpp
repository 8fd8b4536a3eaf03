// Keyed digests by AlgId: category 0x03 or 0x0C, the MAC mode in byte 2, the primitive's
// algorithm number in byte 0 (byte 1 is not read); the object keeps the identifier as given.
#include "common/algid.h"
#include "common/object.h"
#include "mac/mac_factory.h"

namespace {

// Also the fallback for numbers that isAes rejects, so an unknown algorithm under GMAC, GCM or CCM
// ends here as SC_UNSUPPORTED.
int createKalyna(AlgId algId, IKeyedDigest** out)
{
    switch (algNumber(algId)) {
    case ALG_KALYNA_128_128: return createKalynaMacCtx128_128(algId, out);
    case ALG_KALYNA_128_256: return createKalynaMacCtx128_256(algId, out);
    case ALG_KALYNA_256_256: return createKalynaMacCtx256_256(algId, out);
    case ALG_KALYNA_256_512: return createKalynaMacCtx256_512(algId, out);
    case ALG_KALYNA_512_512: return createKalynaMacCtx512_512(algId, out);
    default: return SC_UNSUPPORTED;
    }
}

bool isAes(uint8_t n) { return n >= ALG_AES128 && n <= ALG_AES256; }

} // namespace

int createKeyedDigestCtx(AlgId algId, IKeyedDigest** out)
{
    // Must come before the dispatch: the family creators rely on out being checked and *out being
    // null.
    const int rc = factoryPrologue(algId, out, ALGCAT_MAC, ALGCAT_AUTHENTICATED);
    if (rc != SC_OK)
        return rc;
    const uint8_t n = algNumber(algId);
    switch (algMode(algId)) {
    case ALGMODE_MAC_CBC:
    case ALGMODE_MAC_CBC2:
        // The range test depends on the numeric order of the ALG_ constants; renumbering them
        // would reroute requests.
        if (n >= ALG_DES && n <= ALG_GOST28147)
            return createCipherHashMacCtx(algId, out);
        return isAes(n) ? createAESKeyedDigestCtx(algId, out) : createKalyna(algId, out);
    case ALGMODE_HMAC:
        // Numbers outside 18..24 are not refused here but left to createHashHMACCtx.
        if (n >= ALG_SHA1 && n <= ALG_SHA512_256)
            return createSHAHMACCtx(algId, out);
        return createHashHMACCtx(algId, out);
    case ALGMODE_GMAC:
    case ALGMODE_GCM:
    case ALGMODE_CCM:
        // AES with GCM also goes this way and comes back as SC_UNKNOWN_FAMILY, while Kalyna
        // accepts all three modes.
        return isAes(n) ? createAESKeyedDigestCtx(algId, out) : createKalyna(algId, out);
    case ALGMODE_KMAC:
    case ALGMODE_CHACHA20_POLY1305:
        return createCipherHashMacCtx(algId, out);
    default:
        return SC_UNKNOWN_FAMILY;
    }
}
