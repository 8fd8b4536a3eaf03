#pragma once
// The PKCS#8 form of DSTU 4145 private keys that Java providers (Bouncy Castle's JCA) write:
// the curve's identifier alone as the algorithm parameters and an RFC 5915 ECPrivateKey
// (big-endian scalar) as the private key.
#include <openssl/evp.h>

namespace orvane {

// Reads that form into pkey as a key read under the identifier `type` on the named DSTU
// curve; the public key is recomputed from the scalar. False, with the engine's error raised,
// for anything else.
bool dstuReadJcaPrivateKey(EVP_PKEY* pkey, int type, const ASN1_OBJECT* curve, const unsigned char* p, int plen);

} // namespace orvane
