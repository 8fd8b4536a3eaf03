#pragma once
// Builds the TSymCipher object of one of the five generic modes over core C.
#include "symmetric/modes.h"
#include "symmetric/symcipher.h"

template <class C>
int buildGenericModeObject(AlgId id, ISymCipher** out)
{
    switch (algMode(id)) {
    case ALGMODE_ECB: return makeLibObject<TSymCipher<T_ECB<C>>>(out, id);
    case ALGMODE_OFB: return makeLibObject<TSymCipher<T_OFB<C>>>(out, id);
    case ALGMODE_CFB: return makeLibObject<TSymCipher<T_CFB<C>>>(out, id);
    case ALGMODE_CBC: return makeLibObject<TSymCipher<T_CBC<C>>>(out, id);
    case ALGMODE_CTR: return makeLibObject<TSymCipher<T_CTR<C>>>(out, id);
    default: return SC_UNKNOWN_FAMILY;
    }
}
