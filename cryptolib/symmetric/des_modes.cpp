// The DES and triple-DES cipher objects of the factory.
#include "symmetric/des.h"
#include "symmetric/mode_objects.h"
#include "symmetric/symcipher_factory.h"

int createDesCipherObject(AlgId id, ISymCipher** out) { return buildGenericModeObject<CDes>(id, out); }
int createTripleDesCipherObject(AlgId id, ISymCipher** out) { return buildGenericModeObject<CTripleDes>(id, out); }
