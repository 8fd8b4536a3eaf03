// The AES cipher objects of the factory: five generic modes, GCM and CCM's counter half.
#include "symmetric/aes.h"
#include "symmetric/gcm.h"
#include "symmetric/modes.h"
#include "symmetric/symcipher.h"
#include "symmetric/symcipher_factory.h"

namespace {

template <class C>
int build(AlgId id, ISymCipher** out)
{
    switch (algMode(id)) {
    case ALGMODE_ECB: return makeLibObject<TSymCipher<T_ECB<C>>>(out, id);
    case ALGMODE_OFB: return makeLibObject<TSymCipher<T_OFB<C>>>(out, id);
    case ALGMODE_CFB: return makeLibObject<TSymCipher<T_CFB<C>>>(out, id);
    case ALGMODE_CBC: return makeLibObject<TSymCipher<T_CBC<C>>>(out, id);
    case ALGMODE_CTR: return makeLibObject<TSymCipher<T_CTR<C>>>(out, id);
    case ALGMODE_GCM: return makeLibObject<TSymCipher<T_GCM<C>>>(out, id);
    case ALGMODE_CCM: return makeLibObject<TSymCipher<T_CCM_CTR<C>>>(out, id);
    default: return SC_UNKNOWN_FAMILY;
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
