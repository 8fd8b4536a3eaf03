#pragma once
// The parts of createKeyedDigestCtx (keyed_digest_factory.cpp), one per family of cores, so
// that the families compile in parallel. Each expects out checked and *out null.
#include "common/algid.h"
#include "hash/ihash.h"

// HMAC over SHA-1 and SHA-2 (algorithm numbers 18..24, mode 8).
int createSHAHMACCtx(AlgId algId, IKeyedDigest** out);
// HMAC over GOST 34.311-95, Kupyna, SHA-3 and SHAKE; Poly1305 as HMAC number 144.
int createHashHMACCtx(AlgId algId, IKeyedDigest** out);
// CBC-MAC, GMAC and CCM over AES-128/192/256 (numbers 4..6); GCM over AES is refused.
int createAESKeyedDigestCtx(AlgId algId, IKeyedDigest** out);
// CBC-MAC over DES, triple DES and GOST 28147-89; KMAC over Kupyna; Poly1305.
int createCipherHashMacCtx(AlgId algId, IKeyedDigest** out);
// MAC-CBC, GMAC, GCM and CCM over one Kalyna variant (number 7..11).
int createKalynaMacCtx128_128(AlgId algId, IKeyedDigest** out);
int createKalynaMacCtx128_256(AlgId algId, IKeyedDigest** out);
int createKalynaMacCtx256_256(AlgId algId, IKeyedDigest** out);
int createKalynaMacCtx256_512(AlgId algId, IKeyedDigest** out);
int createKalynaMacCtx512_512(AlgId algId, IKeyedDigest** out);
