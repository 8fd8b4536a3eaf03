// Rows of the cipher factory for the Kalyna variants (cipher numbers 7 to 11).
#include "symmetric/kalyna_objects.h"
#include "symmetric/symcipher_factory.h"

int createKalynaCipherObject(AlgId algId, ISymCipher** out)
{
    switch (algNumber(algId)) {
    case ALG_KALYNA_128_128: return createKalynaVariantObject<Kalyna128_128>(algId, out);
    case ALG_KALYNA_128_256: return createKalynaVariantObject<Kalyna128_256>(algId, out);
    case ALG_KALYNA_256_256: return createKalynaVariantObject<Kalyna256_256>(algId, out);
    case ALG_KALYNA_256_512: return createKalynaVariantObject<Kalyna256_512>(algId, out);
    case ALG_KALYNA_512_512: return createKalynaVariantObject<Kalyna512_512>(algId, out);
    default: return SC_UNSUPPORTED;
    }
}
