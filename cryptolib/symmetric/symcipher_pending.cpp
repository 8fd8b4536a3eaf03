// Rows of the cipher factory whose objects live with the Kalyna and stream ciphers.
// Until those objects exist the rows answer SC_UNSUPPORTED; replace a function here with
// the real builder when its objects arrive.
#include "symmetric/symcipher_factory.h"

int createKalynaCipherObject(AlgId, ISymCipher**) { return SC_UNSUPPORTED; }
int createStrumokCipherObject(AlgId, ISymCipher**) { return SC_UNSUPPORTED; }
int createChaCha20CipherObject(AlgId, ISymCipher**) { return SC_UNSUPPORTED; }
