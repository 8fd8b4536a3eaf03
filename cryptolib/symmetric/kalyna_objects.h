#pragma once
// Cipher objects over the five Kalyna variants: ECB, OFB and CBC from the generic mode
// templates, the DSTU 7624 CFB and CTR, XTS and the two key wraps, one builder per variant
// (instantiated in its own source file).
#include "common/object.h"
#include "symmetric/isymcipher.h"
#include "symmetric/kalyna_keywrap.h"
#include "symmetric/kalyna_modes.h"
#include "symmetric/modes.h"
#include "symmetric/symcipher.h"

template <class K>
using KalynaCfb = T_DSTU7624_CFB<K, K::BlockBytes * 8>;

template <class K>
int createKalynaVariantObject(AlgId id, ISymCipher** out)
{
    switch (algMode(id)) {
    case ALGMODE_ECB: return makeLibObject<TSymCipher<T_ECB<K>>>(out, id);
    case ALGMODE_OFB: return makeLibObject<TSymCipher<T_OFB<K>>>(out, id);
    case ALGMODE_CFB: return makeLibObject<TSymCipher<KalynaCfb<K>>>(out, id);
    case ALGMODE_CBC: return makeLibObject<TSymCipher<T_CBC<K>>>(out, id);
    case ALGMODE_CTR: return makeLibObject<TSymCipher<T_DSTU7624_CTR<K>>>(out, id);
    case ALGMODE_XTS: return makeLibObject<TSymCipher<T_DSTU7624_XTS<K>>>(out, id);
    case ALGMODE_KEY_WRAP: return makeLibObject<TSymCipher<T_DSTU7624_KW<K>>>(out, id);
    case ALGMODE_KEY_WRAP_PAD: return makeLibObject<TSymCipher<T_DSTU7624_KW_P<K>>>(out, id);
    default: return SC_UNKNOWN_FAMILY;
    }
}

extern template int createKalynaVariantObject<Kalyna128_128>(AlgId, ISymCipher**);
extern template int createKalynaVariantObject<Kalyna128_256>(AlgId, ISymCipher**);
extern template int createKalynaVariantObject<Kalyna256_256>(AlgId, ISymCipher**);
extern template int createKalynaVariantObject<Kalyna256_512>(AlgId, ISymCipher**);
extern template int createKalynaVariantObject<Kalyna512_512>(AlgId, ISymCipher**);
