// Temporary rows for the block ciphers still being built.
#include "symmetric/symcipher_factory.h"

int createDesCipherObject(AlgId, ISymCipher**) { return SC_UNSUPPORTED; }
int createTripleDesCipherObject(AlgId, ISymCipher**) { return SC_UNSUPPORTED; }
int createGost28147CipherObject(AlgId, ISymCipher**) { return SC_UNSUPPORTED; }
int createRC2CipherObject(AlgId, ISymCipher**) { return SC_UNSUPPORTED; }
