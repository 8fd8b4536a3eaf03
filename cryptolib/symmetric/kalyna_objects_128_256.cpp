#include "symmetric/kalyna_objects.h"

template int createKalynaVariantObject<Kalyna128_256>(AlgId, ISymCipher**);
