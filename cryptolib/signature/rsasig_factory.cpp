// The RSA route of the signature factory.
#include "signature/rsasig.h"
#include "rsa/rsa_object_factory.h"
#include "ec/params/commonparams.h"

namespace {

template <unsigned N, RSAScheme S>
int createForSize(AlgId id, IRNG* rng, ParallelType type, IDSPrivateKey** out)
{
    return createRSAObject<N>(type, out, [&]<template <unsigned> class LN>(const IFParamsPtr<N>& params) {
        return createRSASigner<N, LN, S>(id, rng, params);
    });
}

template <RSAScheme S>
int createForScheme(AlgId id, IRNG* rng, uint32_t bits, ParallelType type, IDSPrivateKey** out)
{
    switch (roundIFModulusBits(bits)) {
#define RSASIG_CREATE_CASE(n)                                                                          \
    case n:                                                                                            \
        return createForSize<n, S>(id, rng, type, out);
        RSA_MODULUS_SIZES(RSASIG_CREATE_CASE)
#undef RSASIG_CREATE_CASE
    default:
        return SC_BAD_SIZE;
    }
}

} // namespace

int createDigitalSignatureCtxRSA(AlgId id, IRNG* rng, uint32_t bits, uint8_t, uint32_t parallelType,
                                 IDSPrivateKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    switch (uint8_t(id)) {
    case ALG_RSA1:
        return createForScheme<RSAScheme::RSA1>(id, rng, bits, ParallelType(parallelType), out);
    case ALG_RSA2:
        return createForScheme<RSAScheme::RSA2>(id, rng, bits, ParallelType(parallelType), out);
    default:
        return SC_UNKNOWN_FAMILY;
    }
}

int createDigitalSignatureCtxExIF(AlgId id, IRNG* rng, ICommonSystemParams* params, IDSPrivateKey** out)
{
    if (out == nullptr || params == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    // Both read before the identifier is looked at; negative values compare as large unsigned ones.
    const uint32_t bits = uint32_t(params->GetFieldBits());
    const uint32_t type = uint32_t(params->GetParallelType());
    return createDigitalSignatureCtxRSA(id, rng, bits, 0, type, out);
}
