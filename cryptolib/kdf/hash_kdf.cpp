// KDF1, KDF2 and KDF3 objects for createKDFCtx.
#include "kdf/hash_kdf.h"

namespace {

template <template <class> class K>
struct Maker {
    template <class H>
    struct For {
        static int create(AlgId id, IKDF** out) { return makeLibObject<K<H>>(out, id); }
    };
};

} // namespace

int createHashKdfObject(uint8_t kind, uint8_t hh, IKDF** out)
{
    switch (kind) {
    case KDF_KIND_KDF1:
    case KDF_KIND_MGF1: // MGF1 is KDF1 and reports itself as such
        return createOverHash<Maker<TKDF1>::For>(hh, makeAlgId(ALGCAT_KDF, 0, hh, KDF_KIND_KDF1), out);
    case KDF_KIND_KDF2:
        return createOverHash<Maker<TKDF2>::For>(hh, makeAlgId(ALGCAT_KDF, 0, hh, KDF_KIND_KDF2), out);
    case KDF_KIND_KDF3:
        return createOverHash<Maker<TKDF3>::For>(hh, makeAlgId(ALGCAT_KDF, 0, hh, KDF_KIND_KDF3), out);
    default: return SC_UNSUPPORTED;
    }
}
