// The ECDSA and EC-GDSA signer factories over the built-in curve rows: a domain per call,
// shared by the signer and everything made from it.
#include "common/algid.h"
#include "signature/ecdomain.h"
#include "signature/ecdsa.h"

namespace {

template <unsigned N>
using PrimeCurve = IEllipticCurveEquation<N, TBigNum<N>>;
template <unsigned M>
using BinaryCurve = IEllipticCurveEquation<M, TBigPoly<M>>;

// The signer of the id's scheme over a built domain (null: the domain could not be built).
template <bool WithGdsa, unsigned N, class Num, class Curve, class Domain>
int makeSigner(std::shared_ptr<const Domain> dom, AlgId id, IRNG* rng, IDSPrivateKey** out)
{
    if (!dom)
        return SC_ALLOC_FAILED;
    if constexpr (WithGdsa) {
        if (algNumber(id) == ALG_ECGDSA) {
            *out = createECGDSASigner<N, Num, Domain, Curve>(id, rng, std::move(dom));
            return *out != nullptr ? SC_OK : SC_ALLOC_FAILED;
        }
    }
    *out = createECDSASigner<N, Num, Domain, Curve>(id, rng, std::move(dom));
    return *out != nullptr ? SC_OK : SC_ALLOC_FAILED;
}

template <unsigned N>
int primeSigner(const SECCommonSystemParams& row, ECPrimeReduction red, AlgId id, IRNG* rng, uint8_t pre, int par,
                IDSPrivateKey** out)
{
    return makeSigner<true, N, TBigNum<N>, PrimeCurve<N>>(makeECPrimeDomain<N>(row, red, pre, par), id, rng, out);
}

template <unsigned N>
int brainpoolRSigner(const SECBrCommonSystemParams& row, AlgId id, IRNG* rng, uint8_t pre, int par,
                     IDSPrivateKey** out)
{
    return makeSigner<true, N, TBigNum<N>, PrimeCurve<N>>(makeECBrainpoolRDomain<N>(row, pre, par), id, rng, out);
}

template <unsigned M>
int binarySigner(const SECCommonSystemParams& row, AlgId id, IRNG* rng, uint8_t pre, int par, IDSPrivateKey** out)
{
    return makeSigner<true, M, TBigPoly<M>, BinaryCurve<M>>(makeECBinaryDomain<M>(row, pre, par), id, rng, out);
}

template <unsigned N>
int koblitzSigner(const SKCCommonSystemParams& row, AlgId id, IRNG* rng, uint8_t pre, int par, IDSPrivateKey** out)
{
    return makeSigner<false, N, TBigNum<N>, IKoblitzCurveEquation<N>>(makeECKoblitzDomain<N>(row, pre, par), id, rng,
                                                                       out);
}

// Parallel types that build a point group (0, 1, 4); -1 for the others.
int parallelKind(uint32_t parallelType)
{
    return parallelType == GROUP_SERIAL || parallelType == GROUP_TWO_THREADS || parallelType == GROUP_THREADS
               ? int(parallelType)
               : -1;
}

bool schemeKnown(AlgId id)
{
    return algNumber(id) == ALG_ECDSA || algNumber(id) == ALG_ECGDSA;
}

} // namespace

int createDigitalSignatureCtxFIPS1863(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                      IDSPrivateKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    const uint8_t family = algMode(id);
    if (family != ALGFAM_FIPS_PRIME && family != ALGFAM_FIPS_BINARY)
        return SC_UNKNOWN_FAMILY;
    const bool prime = family == ALGFAM_FIPS_PRIME;
    static constexpr uint32_t kPrime[] = {192, 224, 256, 384, 521};
    static constexpr uint32_t kBinary[] = {163, 233, 283, 409, 571};
    int row = -1;
    for (int i = 0; i < 5; ++i)
        if ((prime ? kPrime : kBinary)[i] == bits)
            row = i;
    if (row < 0)
        return SC_BAD_SIZE;
    // EC-GDSA over the binary curves only from caller-described parameters.
    if (!schemeKnown(id) || (!prime && algNumber(id) != ALG_ECDSA))
        return SC_UNSUPPORTED;
    const int par = parallelKind(parallelType);
    if (par < 0)
        return SC_UNSUPPORTED;
    // The four rows with a stored comb table always use it.
    const uint8_t pre = (bits == 256 || bits == 521 || bits == 283 || bits == 571) ? 1 : uint8_t(precompute == 1);
    if (prime) {
        const SECCommonSystemParams& r = kFips1863PrimeRows[row];
        const auto nist = ECPrimeReduction::Nist;
        switch (bits) {
        case 192: return primeSigner<192>(r, nist, id, rng, pre, par, out);
        case 224: return primeSigner<224>(r, nist, id, rng, pre, par, out);
        case 256: return primeSigner<256>(r, nist, id, rng, pre, par, out);
        case 384: return primeSigner<384>(r, nist, id, rng, pre, par, out);
        default: return primeSigner<521>(r, nist, id, rng, pre, par, out);
        }
    }
    const SECCommonSystemParams& r = kFips1863BinaryRows[row];
    switch (bits) {
    case 163: return binarySigner<163>(r, id, rng, pre, par, out);
    case 233: return binarySigner<233>(r, id, rng, pre, par, out);
    case 283: return binarySigner<283>(r, id, rng, pre, par, out);
    case 409: return binarySigner<409>(r, id, rng, pre, par, out);
    default: return binarySigner<571>(r, id, rng, pre, par, out);
    }
}

int createDigitalSignatureCtxRFC5639(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                     IDSPrivateKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    const uint8_t family = algMode(id);
    if (family != ALGFAM_BRAINPOOL_R1 && family != ALGFAM_BRAINPOOL_T1)
        return SC_UNKNOWN_FAMILY;
    static constexpr uint32_t kSizes[] = {160, 192, 224, 256, 320, 384, 512};
    int row = -1;
    for (int i = 0; i < 7; ++i)
        if (kSizes[i] == bits)
            row = i;
    if (row < 0)
        return SC_BAD_SIZE;
    if (!schemeKnown(id))
        return SC_UNSUPPORTED;
    const int par = parallelKind(parallelType);
    if (par < 0)
        return SC_UNSUPPORTED;
    const uint8_t pre = uint8_t(precompute == 1);
    if (family == ALGFAM_BRAINPOOL_R1) {
        const SECBrCommonSystemParams& r = kRfc5639RandomRows[row];
        switch (bits) {
        case 160: return brainpoolRSigner<160>(r, id, rng, pre, par, out);
        case 192: return brainpoolRSigner<192>(r, id, rng, pre, par, out);
        case 224: return brainpoolRSigner<224>(r, id, rng, pre, par, out);
        case 256: return brainpoolRSigner<256>(r, id, rng, pre, par, out);
        case 320: return brainpoolRSigner<320>(r, id, rng, pre, par, out);
        case 384: return brainpoolRSigner<384>(r, id, rng, pre, par, out);
        default: return brainpoolRSigner<512>(r, id, rng, pre, par, out);
        }
    }
    const SECCommonSystemParams& r = kRfc5639TwistedRows[row];
    const auto barrett = ECPrimeReduction::Barrett;
    switch (bits) {
    case 160: return primeSigner<160>(r, barrett, id, rng, pre, par, out);
    case 192: return primeSigner<192>(r, barrett, id, rng, pre, par, out);
    case 224: return primeSigner<224>(r, barrett, id, rng, pre, par, out);
    case 256: return primeSigner<256>(r, barrett, id, rng, pre, par, out);
    case 320: return primeSigner<320>(r, barrett, id, rng, pre, par, out);
    case 384: return primeSigner<384>(r, barrett, id, rng, pre, par, out);
    default: return primeSigner<512>(r, barrett, id, rng, pre, par, out);
    }
}

int createDigitalSignatureCtxSEC2(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                  IDSPrivateKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (algMode(id) != ALGFAM_SEC2_KOBLITZ)
        return SC_UNKNOWN_FAMILY;
    if (bits != 192 && bits != 224 && bits != 225 && bits != 256)
        return SC_BAD_SIZE;
    const int par = parallelKind(parallelType);
    if (par < 0)
        return SC_UNSUPPORTED;
    const uint8_t pre = uint8_t(precompute == 1);
    switch (bits) {
    case 192: return koblitzSigner<192>(kSec2KoblitzRows[0], id, rng, pre, par, out);
    case 256: return koblitzSigner<256>(kSec2KoblitzRows[2], id, rng, pre, par, out);
    // secp224k1 has a 225-bit order: its keys and signatures live at 225 bits.
    default: return koblitzSigner<225>(kSec2KoblitzRows[1], id, rng, pre, par, out);
    }
}
