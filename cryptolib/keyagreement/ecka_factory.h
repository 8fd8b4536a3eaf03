#pragma once
// The per-family factories of the elliptic-curve key-agreement parties, reached through
// createKeyAgreementCtx (built-in curves) and createKeyAgreementCtxEx (curves described
// value by value). Each call builds its own parameter set; the party holds it.
#include "common/algid.h"

#include <cstdint>

class IRNG;
class IKASPrivateKey;
class ICommonSystemParams;

int createKeyAgreementCtxDSTU4145(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                  IKASPrivateKey** out);
int createKeyAgreementCtxFIPS1863(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                  IKASPrivateKey** out);
int createKeyAgreementCtxRFC5639(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                 IKASPrivateKey** out);
int createKeyAgreementCtxSEC2(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                              IKASPrivateKey** out);

int createKeyAgreementCtxExDSTU4145(AlgId id, IRNG* rng, ICommonSystemParams* params, IKASPrivateKey** out);
int createKeyAgreementCtxExFIPS1863(AlgId id, IRNG* rng, ICommonSystemParams* params, IKASPrivateKey** out);
int createKeyAgreementCtxExRFC5639(AlgId id, IRNG* rng, ICommonSystemParams* params, IKASPrivateKey** out);
int createKeyAgreementCtxExSEC2(AlgId id, IRNG* rng, ICommonSystemParams* params, IKASPrivateKey** out);
