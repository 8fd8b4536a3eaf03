// createKDFCtx: the key-derivation object for a category 0x08 identifier (byte 0 the kind,
// byte 1 the hash number). The reported identifier is normalised: byte 2 is 0 (0x11 for the
// PFX derivation) and MGF1 reports itself as KDF1.
#include "kdf/kdf_common.h"

int createKDFCtx(AlgId algId, IKDF** out)
{
    const int rc = factoryPrologue(algId, out, ALGCAT_KDF);
    if (rc != SC_OK)
        return rc;
    const uint8_t kind = algNumber(algId), hh = algPrimitive(algId);
    switch (kind) {
    case KDF_KIND_KDF1:
    case KDF_KIND_KDF2:
    case KDF_KIND_KDF3:
    case KDF_KIND_MGF1: return createHashKdfObject(kind, hh, out);
    case KDF_KIND_PBKDF1: return createPBKDF1Object(hh, out);
    case KDF_KIND_PBKDF2: return createPBKDF2Object(hh, makeAlgId(ALGCAT_KDF, 0, hh, KDF_KIND_PBKDF2), out);
    case KDF_KIND_PFX: return createPfxKdfObject(hh, makeAlgId(ALGCAT_KDF, PFX_FACTORY_MARK, hh, KDF_KIND_PFX), out);
    default: return SC_UNSUPPORTED;
    }
}
