#include "symmetric/kalyna_objects.h"

template int createKalynaVariantObject<Kalyna256_512>(AlgId, ISymCipher**);
