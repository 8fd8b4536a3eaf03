#pragma once
// Family entries of createRngCtx; each leaves *out null on failure.
#include "rng/irng.h"

// Family 0x61: the block-cipher generator for cipher numbers 1..13 (SC_UNKNOWN_FAMILY otherwise).
int createBlockDRBGCtx(AlgId id, uint32_t reserved, IRNG** out);
// Families 0x60 (GOST 34.311-95 generator), 0x64 (Hash_DRBG), 0x65 (HMAC_DRBG).
int createHashRngCtx(AlgId id, IRNG** out);
// Families 0x62 (replaying test generator) and 0x63 (simple generator).
int createSimpleRngCtx(AlgId id, IRNG** out);
// The Hash_DRBG and HMAC_DRBG over SHA-1, SHA-224 and SHA-256 (hash numbers 18..20):
// SC_UNSUPPORTED for another family byte, SC_UNKNOWN_FAMILY for another hash.
int createHashDRBGCtx(AlgId id, IRNG** out);
int createHMACDRBGCtx(AlgId id, IRNG** out);
