#pragma once
// Keys on curves the library does not serve (secp256k1, the Koblitz binary curves, ...) go to
// OpenSSL's own EC method, so that making the engine the EC default takes no curve away.
#include <openssl/ec.h>

namespace orvane {

// Wraps the key generation, signing, verification and ECDH callbacks of `m`: a key for
// which `served` answers false is handed to OpenSSL's built-in method instead. Call once,
// after the callbacks of `m` are set.
void installEcFallback(EC_KEY_METHOD* m, bool (*served)(const EC_KEY*));

} // namespace orvane
