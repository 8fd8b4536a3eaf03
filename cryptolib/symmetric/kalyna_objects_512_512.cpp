#include "symmetric/kalyna_objects.h"

template int createKalynaVariantObject<Kalyna512_512>(AlgId, ISymCipher**);
