// The key-agreement factories of the Weierstrass curve families: size table, parameter
// set, then the party of the scheme byte over it.
#include "keyagreement/ecka_factory.h"
#include "common/object.h"
#include "ec/params/ecparams_sets.h"
#include "keyagreement/ecka_instances.h"

namespace {

constexpr uint8_t kFirstScheme = 0x40;
constexpr uint8_t kLastScheme = 0x48;

bool knownScheme(AlgId id)
{
    return algNumber(id) >= kFirstScheme && algNumber(id) <= kLastScheme;
}

// The party over a parameter set that `build` makes (build returns a status and fills the
// shared pointer).
template <unsigned N, class Num, class Params, class Curve, class Build>
int makeParty(AlgId id, IRNG* rng, IKASPrivateKey** out, Build build)
{
    if (!knownScheme(id))
        return SC_UNSUPPORTED;
    std::shared_ptr<Params> params;
    const int rc = build(params);
    if (rc != SC_OK)
        return rc;
    if (!params)
        return SC_ALLOC_FAILED;
    bool known = false;
    *out = createKasParty<N, Num, Params, Curve>(algNumber(id), id, rng, std::move(params), &known);
    if (!known)
        return SC_UNSUPPORTED;
    return *out != nullptr ? SC_OK : SC_ALLOC_FAILED;
}

template <unsigned M, class Set>
int binaryParty(AlgId id, IRNG* rng, uint8_t precompute, int32_t parallelType, IKASPrivateKey** out)
{
    using Iface = IECSystemParams<M, TBigPoly<M>>;
    return makeParty<ORVANE_KAS_F2M_ARGS(M)>(id, rng, out, [&](std::shared_ptr<Iface>& p) {
        return Set::Create(precompute, parallelType, false, p);
    });
}
template <unsigned M, class Set>
int binaryPartyEx(AlgId id, IRNG* rng, const ICommonSystemParams* cp, IKASPrivateKey** out)
{
    using Iface = IECSystemParams<M, TBigPoly<M>>;
    return makeParty<ORVANE_KAS_F2M_ARGS(M)>(id, rng, out,
                                             [&](std::shared_ptr<Iface>& p) { return Set::Create(cp, false, false, p); });
}

template <unsigned N, class Set>
int primeParty(AlgId id, IRNG* rng, uint8_t precompute, int32_t parallelType, IKASPrivateKey** out)
{
    using Iface = IECSystemParams<N, TBigNum<N>>;
    return makeParty<ORVANE_KAS_FP_ARGS(N)>(
        id, rng, out, [&](std::shared_ptr<Iface>& p) { return Set::Create(precompute, parallelType, p); });
}
template <unsigned N, class Set>
int primePartyEx(AlgId id, IRNG* rng, const ICommonSystemParams* cp, IKASPrivateKey** out)
{
    using Iface = IECSystemParams<N, TBigNum<N>>;
    return makeParty<ORVANE_KAS_FP_ARGS(N)>(id, rng, out,
                                            [&](std::shared_ptr<Iface>& p) { return Set::Create(cp, false, p); });
}

template <unsigned N>
int brainpoolRParty(AlgId id, IRNG* rng, uint8_t precompute, int32_t parallelType, IKASPrivateKey** out)
{
    return makeParty<ORVANE_KAS_BR_ARGS(N)>(id, rng, out, [&](std::shared_ptr<IECBrSystemParams<N>>& p) {
        return TRFC5639FpRSystemParams<N>::Create(precompute, parallelType, p);
    });
}
template <unsigned N>
int brainpoolRPartyEx(AlgId id, IRNG* rng, const ICommonSystemParams* cp, IKASPrivateKey** out)
{
    return makeParty<ORVANE_KAS_BR_ARGS(N)>(id, rng, out, [&](std::shared_ptr<IECBrSystemParams<N>>& p) {
        return TRFC5639FpRSystemParams<N>::Create(cp, p);
    });
}

template <unsigned N>
int koblitzParty(AlgId id, IRNG* rng, uint8_t precompute, int32_t parallelType, IKASPrivateKey** out)
{
    return makeParty<ORVANE_KAS_KC_ARGS(N)>(id, rng, out, [&](std::shared_ptr<IKCSystemParams<N>>& p) {
        return TSEC2FpSystemParams<N>::Create(precompute, parallelType, p);
    });
}
template <unsigned N>
int koblitzPartyEx(AlgId id, IRNG* rng, const ICommonSystemParams* cp, IKASPrivateKey** out)
{
    return makeParty<ORVANE_KAS_KC_ARGS(N)>(id, rng, out, [&](std::shared_ptr<IKCSystemParams<N>>& p) {
        return TSEC2FpSystemParams<N>::Create(cp, p);
    });
}

// The family factories' common start: null arguments, then *out = null.
int prologue(IRNG* rng, IKASPrivateKey** out)
{
    if (out == nullptr || rng == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    return SC_OK;
}

int32_t parallelArg(uint32_t parallelType)
{
    return parallelType > 0x7FFFFFFFu ? -1 : int32_t(parallelType);
}

} // namespace

int createKeyAgreementCtxDSTU4145(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                  IKASPrivateKey** out)
{
    int rc = prologue(rng, out);
    if (rc != SC_OK)
        return rc;
    if (algMode(id) != ALGFAM_DSTU4145)
        return SC_UNKNOWN_FAMILY;
    const int32_t par = parallelArg(parallelType);
    // The two largest curves always take their stored comb table.
    const uint8_t pre = (bits == 257 || bits == 431) ? 1 : precompute;
    switch (bits) {
#define ORVANE_KAS_DSTU_CASE(m)                                                                                    \
    case m: return binaryParty<m, TDSTU4145SystemParams<m>>(id, rng, pre, par, out);
        ORVANE_ECPARAMS_DSTU_SIZES(ORVANE_KAS_DSTU_CASE)
#undef ORVANE_KAS_DSTU_CASE
    default: return SC_BAD_SIZE;
    }
}

int createKeyAgreementCtxFIPS1863(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                  IKASPrivateKey** out)
{
    int rc = prologue(rng, out);
    if (rc != SC_OK)
        return rc;
    const int32_t par = parallelArg(parallelType);
    if (algMode(id) == ALGFAM_FIPS_BINARY) {
        const uint8_t pre = (bits == 283 || bits == 571) ? 1 : precompute;
        switch (bits) {
#define ORVANE_KAS_FIPS_F2M_CASE(m)                                                                                \
    case m: return binaryParty<m, TFIPS1863F2mSystemParams<m>>(id, rng, pre, par, out);
            ORVANE_ECPARAMS_FIPS_F2M_SIZES(ORVANE_KAS_FIPS_F2M_CASE)
#undef ORVANE_KAS_FIPS_F2M_CASE
        default: return SC_BAD_SIZE;
        }
    }
    if (algMode(id) == ALGFAM_FIPS_PRIME) {
        const uint8_t pre = (bits == 256 || bits == 521) ? 1 : precompute;
        switch (bits) {
#define ORVANE_KAS_FIPS_FP_CASE(n)                                                                                 \
    case n: return primeParty<n, TFIPS1863FpSystemParams<n>>(id, rng, pre, par, out);
            ORVANE_ECPARAMS_FIPS_FP_SIZES(ORVANE_KAS_FIPS_FP_CASE)
#undef ORVANE_KAS_FIPS_FP_CASE
        default: return SC_BAD_SIZE;
        }
    }
    return SC_UNKNOWN_FAMILY;
}

int createKeyAgreementCtxRFC5639(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                 IKASPrivateKey** out)
{
    int rc = prologue(rng, out);
    if (rc != SC_OK)
        return rc;
    const int32_t par = parallelArg(parallelType);
    if (algMode(id) == ALGFAM_BRAINPOOL_T1) {
        switch (bits) {
#define ORVANE_KAS_T1_CASE(n)                                                                                      \
    case n: return primeParty<n, TRFC5639FpTSystemParams<n>>(id, rng, precompute, par, out);
            ORVANE_ECPARAMS_RFC5639_SIZES(ORVANE_KAS_T1_CASE)
#undef ORVANE_KAS_T1_CASE
        default: return SC_BAD_SIZE;
        }
    }
    if (algMode(id) == ALGFAM_BRAINPOOL_R1) {
        switch (bits) {
#define ORVANE_KAS_R1_CASE(n)                                                                                      \
    case n: return brainpoolRParty<n>(id, rng, precompute, par, out);
            ORVANE_ECPARAMS_RFC5639_SIZES(ORVANE_KAS_R1_CASE)
#undef ORVANE_KAS_R1_CASE
        default: return SC_BAD_SIZE;
        }
    }
    return SC_UNSUPPORTED;
}

int createKeyAgreementCtxSEC2(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                              IKASPrivateKey** out)
{
    int rc = prologue(rng, out);
    if (rc != SC_OK)
        return rc;
    if (algMode(id) != ALGFAM_SEC2_KOBLITZ)
        return SC_UNSUPPORTED;
    const int32_t par = parallelArg(parallelType);
    switch (bits) {
    case 192: return koblitzParty<192>(id, rng, precompute, par, out);
    // secp224k1 has a 225-bit order: its numbers are always 225 bits wide.
    case 224:
    case 225: return koblitzParty<225>(id, rng, precompute, par, out);
    case 256: return koblitzParty<256>(id, rng, precompute, par, out);
    default: return SC_BAD_SIZE;
    }
}

namespace {

int prologueEx(IRNG* rng, ICommonSystemParams* cp, IKASPrivateKey** out)
{
    if (out == nullptr || rng == nullptr || cp == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    return SC_OK;
}

} // namespace

int createKeyAgreementCtxExDSTU4145(AlgId id, IRNG* rng, ICommonSystemParams* cp, IKASPrivateKey** out)
{
    int rc = prologueEx(rng, cp, out);
    if (rc != SC_OK)
        return rc;
    if (algMode(id) != ALGFAM_DSTU4145)
        return SC_UNKNOWN_FAMILY;
    const int32_t bits = cp->GetFieldBits();
    if (bits == 257 || bits == 431)
        cp->SetPrecompute(true);
    switch (bits) {
#define ORVANE_KAS_DSTU_EX_CASE(m)                                                                                 \
    case m: return binaryPartyEx<m, TDSTU4145SystemParams<m>>(id, rng, cp, out);
        ORVANE_ECPARAMS_DSTU_SIZES(ORVANE_KAS_DSTU_EX_CASE)
#undef ORVANE_KAS_DSTU_EX_CASE
    default: return SC_BAD_SIZE;
    }
}

int createKeyAgreementCtxExFIPS1863(AlgId id, IRNG* rng, ICommonSystemParams* cp, IKASPrivateKey** out)
{
    int rc = prologueEx(rng, cp, out);
    if (rc != SC_OK)
        return rc;
    const int32_t bits = cp->GetFieldBits();
    if (algMode(id) == ALGFAM_FIPS_BINARY) {
        if (bits == 283 || bits == 571)
            cp->SetPrecompute(true);
        switch (bits) {
#define ORVANE_KAS_FIPS_F2M_EX_CASE(m)                                                                             \
    case m: return binaryPartyEx<m, TFIPS1863F2mSystemParams<m>>(id, rng, cp, out);
            ORVANE_ECPARAMS_FIPS_F2M_SIZES(ORVANE_KAS_FIPS_F2M_EX_CASE)
#undef ORVANE_KAS_FIPS_F2M_EX_CASE
        default: return SC_BAD_SIZE;
        }
    }
    if (algMode(id) == ALGFAM_FIPS_PRIME) {
        if (bits == 256 || bits == 521)
            cp->SetPrecompute(true);
        switch (bits) {
#define ORVANE_KAS_FIPS_FP_EX_CASE(n)                                                                              \
    case n: return primePartyEx<n, TFIPS1863FpSystemParams<n>>(id, rng, cp, out);
            ORVANE_ECPARAMS_FIPS_FP_SIZES(ORVANE_KAS_FIPS_FP_EX_CASE)
#undef ORVANE_KAS_FIPS_FP_EX_CASE
        default: return SC_BAD_SIZE;
        }
    }
    return SC_UNKNOWN_FAMILY;
}

int createKeyAgreementCtxExRFC5639(AlgId id, IRNG* rng, ICommonSystemParams* cp, IKASPrivateKey** out)
{
    int rc = prologueEx(rng, cp, out);
    if (rc != SC_OK)
        return rc;
    const int32_t bits = cp->GetFieldBits();
    if (algMode(id) == ALGFAM_BRAINPOOL_T1) {
        switch (bits) {
#define ORVANE_KAS_T1_EX_CASE(n)                                                                                   \
    case n: return primePartyEx<n, TRFC5639FpTSystemParams<n>>(id, rng, cp, out);
            ORVANE_ECPARAMS_RFC5639_SIZES(ORVANE_KAS_T1_EX_CASE)
#undef ORVANE_KAS_T1_EX_CASE
        default: return SC_BAD_SIZE;
        }
    }
    if (algMode(id) == ALGFAM_BRAINPOOL_R1) {
        switch (bits) {
#define ORVANE_KAS_R1_EX_CASE(n)                                                                                   \
    case n: return brainpoolRPartyEx<n>(id, rng, cp, out);
            ORVANE_ECPARAMS_RFC5639_SIZES(ORVANE_KAS_R1_EX_CASE)
#undef ORVANE_KAS_R1_EX_CASE
        default: return SC_BAD_SIZE;
        }
    }
    return SC_REJECTED;
}

int createKeyAgreementCtxExSEC2(AlgId id, IRNG* rng, ICommonSystemParams* cp, IKASPrivateKey** out)
{
    int rc = prologueEx(rng, cp, out);
    if (rc != SC_OK)
        return rc;
    if (algMode(id) != ALGFAM_SEC2_KOBLITZ)
        return SC_REJECTED;
    switch (cp->GetFieldBits()) {
    case 192: return koblitzPartyEx<192>(id, rng, cp, out);
    case 224:
    case 225: return koblitzPartyEx<225>(id, rng, cp, out);
    case 256: return koblitzPartyEx<256>(id, rng, cp, out);
    default: return SC_BAD_SIZE;
    }
}
