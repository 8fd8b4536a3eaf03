#include "symmetric/kalyna_objects.h"

template int createKalynaVariantObject<Kalyna256_256>(AlgId, ISymCipher**);
