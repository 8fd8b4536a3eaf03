// The RC2 cipher objects of the factory.
#include "symmetric/mode_objects.h"
#include "symmetric/rc2.h"
#include "symmetric/symcipher_factory.h"

int createRC2CipherObject(AlgId id, ISymCipher** out) { return buildGenericModeObject<CRC2>(id, out); }
