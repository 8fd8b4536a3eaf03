#include "symmetric/kalyna_objects.h"

template int createKalynaVariantObject<Kalyna128_128>(AlgId, ISymCipher**);
