#include "common/object.h"
#include "edwards/edfactory.h"
#include "edwards/xdh.h"

#include <new>

namespace {

template <unsigned N>
int makeParty(AlgId id, IRNG* rng, uint8_t precompute, uint32_t parallelType, IKASPrivateKey** out)
{
    auto params = std::shared_ptr<TRFC7748Params<N>>(new TRFC7748Params<N>(precompute, parallelType),
                                                     [](TRFC7748Params<N>* p) { delete p; });
    if (!params || !params->ok())
        return SC_ALLOC_FAILED;
    *out = new TEdCKASDH1Initiator<N>(id, rng, std::move(params));
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

} // namespace

// Family 42 (RFC 7748), algorithm 73 (EdCKAS-DH1); size 255 (X25519) or 448 (X448).
// precompute and the parallel type go to the parameter set (its point group); the
// agreement itself runs the ladder whatever they are.
int createKeyAgreementCtxRFC7748(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                 IKASPrivateKey** out)
{
    if (out == nullptr || rng == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (algMode(id) != ALGFAM_RFC7748)
        return SC_UNSUPPORTED;
    if (bits != 255 && bits != 448)
        return SC_BAD_SIZE;
    if (const int rc = checkGroupArgs(precompute, parallelType); rc != SC_OK)
        return rc;
    if (algNumber(id) != ALG_EDCKAS_DH1)
        return SC_UNSUPPORTED;
    return bits == 255 ? makeParty<255>(id, rng, precompute, parallelType, out)
                       : makeParty<448>(id, rng, precompute, parallelType, out);
}
