#pragma once
// The public-key encryption factory: private key objects by algorithm identifier
// (category 0x05, algorithm number in byte 0), modulus or key size in bits, and
// arithmetic mode. The precompute flag is kept for the interface; RSA ignores it.
#include "common/object.h"
#include "rsa/iencryption.h"

int createEncryptionCtx(AlgId algId, IRNG* rng, uint32_t bits, uint32_t precompute, ParallelType parallelType,
                        IEPrivateKey** out);
