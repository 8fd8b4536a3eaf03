// The DSTU 4145 signer factories: a parameter set per call, from the built-in row of the
// degree or from caller-described common parameters, shared by the signer and everything
// made from it.
#include "signature/dstu4145_factory.h"
#include "common/algid.h"
#include "ec/params/ecparams_sets.h"
#include "signature/dstu4145.h"

namespace {

// The two largest curves always take the comb table (the built-in rows carry one).
constexpr bool forcedPrecompute(uint32_t m) { return m == 257 || m == 431; }

template <unsigned M>
int makeSigner(AlgId id, IRNG* rng, int st, std::shared_ptr<TDstu4145Params<M>> params, IDSPrivateKey** out)
{
    if (st != SC_OK)
        return st;
    *out = createDSTU4145Signer<M>(id, rng, std::move(params));
    return *out != nullptr ? SC_OK : SC_ALLOC_FAILED;
}

template <unsigned M>
int fromRow(AlgId id, IRNG* rng, uint8_t precompute, int32_t parallelType, IDSPrivateKey** out)
{
    std::shared_ptr<TDstu4145Params<M>> params;
    const uint8_t pre = forcedPrecompute(M) ? 1 : uint8_t(precompute == 1);
    const int st = TDSTU4145SystemParams<M>::Create(pre, parallelType, false, params);
    return makeSigner<M>(id, rng, st, std::move(params), out);
}

template <unsigned M>
int fromCommon(AlgId id, IRNG* rng, const ICommonSystemParams* cp, bool generic, IDSPrivateKey** out)
{
    std::shared_ptr<TDstu4145Params<M>> params;
    const int st = TDSTU4145SystemParams<M>::Create(cp, generic, false, params);
    return makeSigner<M>(id, rng, st, std::move(params), out);
}

// Calls f.template operator()<m>() for the ten degrees; SC_BAD_SIZE for any other.
template <class F>
int byDegree(uint32_t m, F f)
{
    switch (m) {
    case 163: return f.template operator()<163>();
    case 167: return f.template operator()<167>();
    case 173: return f.template operator()<173>();
    case 179: return f.template operator()<179>();
    case 191: return f.template operator()<191>();
    case 233: return f.template operator()<233>();
    case 257: return f.template operator()<257>();
    case 307: return f.template operator()<307>();
    case 367: return f.template operator()<367>();
    case 431: return f.template operator()<431>();
    default: return SC_BAD_SIZE;
    }
}

bool knownDegree(uint32_t m)
{
    return byDegree(m, []<unsigned>() { return SC_OK; }) == SC_OK;
}

} // namespace

int createDigitalSignatureCtxDSTU4145(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                      IDSPrivateKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (algMode(id) != ALGFAM_DSTU4145)
        return SC_UNKNOWN_FAMILY;
    if (!knownDegree(bits))
        return SC_BAD_SIZE;
    if ((id & 0xFF) != 0x20)
        return SC_UNSUPPORTED;
    // Other parallel types would give a set without curve and group: refused here.
    if (parallelType != PARALLEL_THREAD_1x && parallelType != PARALLEL_THREAD_1x_ALT &&
        parallelType != PARALLEL_THREAD_Mx_ALT)
        return SC_UNSUPPORTED;
    return byDegree(bits, [&]<unsigned M>() { return fromRow<M>(id, rng, precompute, int32_t(parallelType), out); });
}

int createDigitalSignatureCtxExDSTU4145(AlgId id, IRNG* rng, ICommonSystemParams* cp, IDSPrivateKey** out)
{
    if (out == nullptr || cp == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    const int32_t m = cp->GetFieldBits();
    const uint8_t family = algMode(id);
    if (family != ALGFAM_DSTU4145 && family != ALGFAM_DSTU4145_GENERIC)
        return SC_UNKNOWN_FAMILY;
    if (m < 0 || !knownDegree(uint32_t(m)))
        return SC_BAD_SIZE;
    if (forcedPrecompute(uint32_t(m)))
        cp->SetPrecompute(true);
    // The algorithm is tested before the set is built: nothing is built for nothing.
    if ((id & 0xFF) != 0x20)
        return SC_UNSUPPORTED;
    return byDegree(uint32_t(m), [&]<unsigned M>() {
        return fromCommon<M>(id, rng, cp, family == ALGFAM_DSTU4145_GENERIC, out);
    });
}
