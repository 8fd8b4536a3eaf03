#include "common/object.h"
#include "edwards/eddsa.h"

#include <new>

namespace {

template <unsigned N>
int makeSigner(AlgId id, IRNG* rng, IDSPrivateKey** out)
{
    auto params = std::shared_ptr<TRFC8032Params<N>>(new TRFC8032Params<N>(), [](TRFC8032Params<N>* p) { delete p; });
    if (!params || !params->ok())
        return SC_ALLOC_FAILED;
    *out = new TEdDSASigner<N>(id, rng, std::move(params));
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

} // namespace

int createDigitalSignatureCtxRFC8032(AlgId id, IRNG* rng, uint32_t bits, uint8_t, uint32_t parallelType,
                                     IDSPrivateKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (algMode(id) != ALGFAM_RFC8032)
        return SC_UNKNOWN_FAMILY;
    if (bits != 255 && bits != 448)
        return SC_BAD_SIZE;
    // Parallel types 2 and 3 have no point group behind them, values above 4 no meaning.
    if (parallelType > PARALLEL_THREAD_MAX || parallelType == PARALLEL_THREAD_2x || parallelType == PARALLEL_THREAD_Mx)
        return SC_UNKNOWN_FAMILY;
    if (algNumber(id) != ALG_EDDSA)
        return SC_UNSUPPORTED;
    return bits == 255 ? makeSigner<255>(id, rng, out) : makeSigner<448>(id, rng, out);
}
