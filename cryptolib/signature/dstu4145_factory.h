#pragma once
// The DSTU 4145 signer factory over the ten recommended curves of the standard.
#include "signature/isignature.h"

// id: family byte (bits 16..23) 17 and algorithm byte (bits 0..7) 0x20; bits: the field
// degree (163, 167, 173, 179, 191, 233, 257, 307, 367, 431); precompute asks for the comb
// table (always built for 257 and 431); parallelType 0, 1 or 4. Checks run in the order
// out (-14), family (-4), size (-9), algorithm (-13), parallel type (-13), before anything
// is built; -2 when the signer cannot be built.
int createDigitalSignatureCtxDSTU4145(AlgId id, class IRNG* rng, uint32_t bits, uint8_t precompute,
                                      uint32_t parallelType, IDSPrivateKey** out);

// The same signer over caller-described domain parameters: family byte 17 (the standard
// polynomial's reduction when f is that polynomial, else the generic one) or 22 (generic
// reduction); m from cp->GetFieldBits(). For m = 257 and 431 the precompute flag of `cp` is
// set. Every value of `cp` is validated (ec/params/ecparams_sets.h) and a bad description
// refused with its status. Order of checks: out or cp null (-14), family (-4), size (-9),
// algorithm (-13), then the set's own refusals; -2 when the signer cannot be built.
int createDigitalSignatureCtxExDSTU4145(AlgId id, class IRNG* rng, class ICommonSystemParams* cp, IDSPrivateKey** out);
