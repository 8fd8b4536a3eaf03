#include "symmetric/strumok_objects.h"

#include "symmetric/symcipher_factory.h"

// Strumok-256 for cipher number 12, Strumok-512 for 13; the mode byte is not examined.
int createStrumokCipherObject(AlgId algId, ISymCipher** out)
{
    if (algNumber(algId) == ALG_STRUMOK512)
        return makeLibObject<TSymCipher<T_DSTU8845<Strumok512>>>(out, algId);
    return makeLibObject<TSymCipher<T_DSTU8845<Strumok256>>>(out, algId);
}
