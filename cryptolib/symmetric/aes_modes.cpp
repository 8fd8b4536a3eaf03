// The AES cipher objects of the factory: five generic modes, GCM and CCM's counter half.
#include "symmetric/aes.h"
#include "symmetric/gcm.h"
#include "symmetric/mode_objects.h"
#include "symmetric/symcipher_factory.h"

namespace {

template <class C>
int build(AlgId id, ISymCipher** out)
{
    switch (algMode(id)) {
    case ALGMODE_GCM: return makeLibObject<TSymCipher<T_GCM<C>>>(out, id);
    case ALGMODE_CCM: return makeLibObject<TSymCipher<T_CCM_CTR<C>>>(out, id);
    default: return buildGenericModeObject<C>(id, out);
    }
}

} // namespace

int createAesCipherObject(AlgId id, ISymCipher** out)
{
    switch (algNumber(id)) {
    case ALG_AES128: return build<CAes128>(id, out);
    case ALG_AES192: return build<CAes192>(id, out);
    case ALG_AES256: return build<CAes256>(id, out);
    default: return SC_UNSUPPORTED;
    }
}
