#include "common/object.h"
#include "edwards/dstu9041.h"
#include "edwards/edfactory.h"

namespace {

template <unsigned N>
int makeDecryptor(AlgId id, IRNG* rng, uint32_t set, uint8_t precompute, uint32_t parallelType, IEPrivateKey** out)
{
    auto params = std::shared_ptr<TDSTU9041Params<N>>(new TDSTU9041Params<N>(set, precompute, parallelType),
                                                      [](TDSTU9041Params<N>* p) { delete p; });
    if (!params || !params->ok())
        return SC_ALLOC_FAILED;
    *out = new TDSTU9041Decryptor<N>(id, rng, std::move(params));
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

} // namespace

int createEncryptionCtxDSTU9041(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                IEPrivateKey** out)
{
    if (out == nullptr || rng == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    const uint32_t alg = algNumber(id);
    if (alg < 50 || alg > 54)
        return SC_UNSUPPORTED;
    uint32_t s;
    switch (bits) {
    case 256: s = 0; break;
    case 384: s = 1; break;
    case 512: s = 2; break;
    case 768: s = 3; break;
    default: return SC_BAD_SIZE;
    }
    if (algPrimitive(id) != (bits <= 384 ? 9 : 11))
        return SC_UNSUPPORTED;
    if (const int rc = checkGroupArgs(precompute, parallelType); rc != SC_OK)
        return rc;
    const uint32_t set = 5 * s + (alg - 50);
    switch (bits) {
    case 256: return makeDecryptor<256>(id, rng, set, precompute, parallelType, out);
    case 384: return makeDecryptor<384>(id, rng, set, precompute, parallelType, out);
    case 512: return makeDecryptor<512>(id, rng, set, precompute, parallelType, out);
    default: return makeDecryptor<768>(id, rng, set, precompute, parallelType, out);
    }
}
