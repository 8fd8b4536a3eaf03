#include "common/object.h"
#include "edwards/eddsa.h"
#include "edwards/edfactory.h"

#include <new>

namespace {

template <unsigned N>
int makeSigner(AlgId id, IRNG* rng, uint8_t precompute, uint32_t parallelType, IDSPrivateKey** out)
{
    auto params = std::shared_ptr<TRFC8032Params<N>>(new TRFC8032Params<N>(precompute, parallelType),
                                                     [](TRFC8032Params<N>* p) { delete p; });
    if (!params || !params->ok())
        return SC_ALLOC_FAILED;
    *out = new TEdDSASigner<N>(id, rng, std::move(params));
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

} // namespace

int createDigitalSignatureCtxRFC8032(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                     IDSPrivateKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (algMode(id) != ALGFAM_RFC8032)
        return SC_UNKNOWN_FAMILY;
    if (bits != 255 && bits != 448)
        return SC_BAD_SIZE;
    if (const int rc = checkGroupArgs(precompute, parallelType); rc != SC_OK)
        return rc;
    if (algNumber(id) != ALG_EDDSA)
        return SC_UNSUPPORTED;
    return bits == 255 ? makeSigner<255>(id, rng, precompute, parallelType, out)
                       : makeSigner<448>(id, rng, precompute, parallelType, out);
}
