// createMEMCtx: byte 0 names the method, byte 1 the hash (not read by EME1), byte 2 the size
// of the DSTU 9041 encoding (kept unread in the identifier of every other method).
#include "encoding/mem_common.h"

int createMEMCtx(AlgId id, IMEM** out)
{
    if (const int rc = factoryPrologue(id, out, ALGCAT_MEM); rc != SC_OK)
        return rc;
    const uint8_t hh = algPrimitive(id);
    switch (algNumber(id)) {
    case ALG_EMSA1: return createEMSA1(hh, id, out);
    case ALG_EMSA2: return createEMSA2(hh, id, out);
    case ALG_EMSA3: return createEMSA3(hh, id, out);
    case ALG_EMSA4: return createEMSA4(hh, id, out);
    case ALG_EMSR1: return createEMSR1(hh, id, out);
    case ALG_EMSR3: return createEMSR3(hh, id, out);
    case ALG_EME1: return createEME1(id, out);
    case ALG_EME2: return createEME2(hh, id, out);
    case ALG_EME_DSTU9041: return createEMEDSTU9041(hh, algMode(id), id, out);
    default: return SC_UNSUPPORTED;
    }
}
