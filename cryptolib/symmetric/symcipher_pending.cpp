// Rows of the cipher factory whose objects live with the stream ciphers.
// Until those objects exist the rows answer SC_UNSUPPORTED.
#include "symmetric/symcipher_factory.h"

int createStrumokCipherObject(AlgId, ISymCipher**) { return SC_UNSUPPORTED; }
int createChaCha20CipherObject(AlgId, ISymCipher**) { return SC_UNSUPPORTED; }
