// The RSA route of the encryption-object factory.
#include "rsa/rsa_keys.h"

namespace {

template <unsigned N>
int createForSize(AlgId id, IRNG* rng, ParallelType type, IEPrivateKey** out)
{
    IFParamsPtr<N> params = makeIFSystemParams<N>(type, RSA_DEFAULT_EXPONENT);
    if (!params)
        return SC_ALLOC_FAILED;
    if (type > PARALLEL_THREAD_MAX)
        return SC_UNKNOWN_FAMILY;
    switch (type) {
    case PARALLEL_THREAD_2x:
        *out = createRSADecryptor<N, TLargeNum2x>(id, rng, params);
        break;
    case PARALLEL_THREAD_Mx:
    case PARALLEL_THREAD_Mx_ALT:
        *out = createRSADecryptor<N, TLargeNumMx>(id, rng, params);
        break;
    default:
        *out = createRSADecryptor<N, TLargeNum>(id, rng, params);
        break;
    }
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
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
