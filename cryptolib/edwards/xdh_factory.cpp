#include "common/object.h"
#include "edwards/xdh.h"

#include <new>

namespace {

template <unsigned N>
int makeParty(AlgId id, IRNG* rng, IKASPrivateKey** out)
{
    auto params = std::shared_ptr<TRFC7748Params<N>>(new TRFC7748Params<N>(), [](TRFC7748Params<N>* p) { delete p; });
    if (!params || !params->ok())
        return SC_ALLOC_FAILED;
    *out = new TEdCKASDH1Initiator<N>(id, rng, std::move(params));
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

} // namespace

// Family 42 (RFC 7748), algorithm 73 (EdCKAS-DH1); size 255 (X25519) or 448 (X448).
// precompute is not used: the ladder serves every multiplication.
int createKeyAgreementCtxRFC7748(AlgId id, IRNG* rng, uint32_t bits, uint8_t, uint32_t parallelType,
                                 IKASPrivateKey** out)
{
    if (out == nullptr || rng == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (algMode(id) != ALGFAM_RFC7748)
        return SC_UNSUPPORTED;
    if (bits != 255 && bits != 448)
        return SC_BAD_SIZE;
    if (parallelType > PARALLEL_THREAD_MAX)
        return SC_UNSUPPORTED;
    if (algNumber(id) != ALG_EDCKAS_DH1)
        return SC_UNSUPPORTED;
    return bits == 255 ? makeParty<255>(id, rng, out) : makeParty<448>(id, rng, out);
}
