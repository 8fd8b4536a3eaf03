// Temporary row for the GOST 28147-89 objects, whose core is still being built.
#include "symmetric/symcipher_factory.h"

int createGost28147CipherObject(AlgId, ISymCipher**) { return SC_UNSUPPORTED; }
