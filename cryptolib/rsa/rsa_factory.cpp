// The RSA route of the encryption-object factory.
#include "rsa/rsa_keys.h"
#include "rsa/rsa_object_factory.h"

namespace {

template <unsigned N>
int createForSize(AlgId id, IRNG* rng, ParallelType type, IEPrivateKey** out)
{
    return createRSAObject<N>(type, out, [&]<template <unsigned> class LN>(const IFParamsPtr<N>& params) {
        return createRSADecryptor<N, LN>(id, rng, params);
    });
}

} // namespace

int createEncryptionCtxRSA(AlgId id, IRNG* rng, uint32_t bits, uint32_t type, IEPrivateKey** out)
{
    if (out == nullptr || rng == nullptr)
        return SC_NULL_ARG;
    if (algCategory(id) != ALGCAT_ENCRYPTION)
        return SC_NOT_PROVIDED;
    *out = nullptr;
    switch (roundIFModulusBits(bits)) {
#define RSA_CREATE_CASE(n)                                                                             \
    case n:                                                                                            \
        return createForSize<n>(id, rng, type, out);
        RSA_MODULUS_SIZES(RSA_CREATE_CASE)
#undef RSA_CREATE_CASE
    default:
        return SC_BAD_SIZE;
    }
}
