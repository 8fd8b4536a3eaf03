// The ECDSA and EC-GDSA signer factories: a parameter set per call, from a built-in row or
// from caller-described parameters, shared by the signer and everything made from it.
#include "common/algid.h"
#include "ec/params/commonparams.h"
#include "ec/params/ecparams_sets.h"
#include "signature/ecdsa.h"

namespace {

// The curve interface types handed to the creators. They must come out as the very types that
// ecdsa_impl.h instantiates, because this unit includes just the declarations in ecdsa.h: a
// different type would still compile here and then fail to link.
template <unsigned N>
using PrimeCurve = IEllipticCurveEquation<N, TBigNum<N>>;
// Point coordinates are TBigPoly<M> here, while private keys, r and s stay TBigNum<M>, since they
// are integers modulo the group order.
template <unsigned M>
using BinaryCurve = IEllipticCurveEquation<M, TBigPoly<M>>;

bool schemeKnown(AlgId id)
{
    // Used by the FIPS and RFC 5639 routes before a set is built, so that makeSigner can treat
    // whatever is not EC-GDSA as ECDSA.
    return algNumber(id) == ALG_ECDSA || algNumber(id) == ALG_ECGDSA;
}

// The signer of the id's scheme over a built set; the set's refusal is returned as it is.
template <bool WithGdsa, unsigned N, class Num, class Curve, class Params>
int makeSigner(int setStatus, std::shared_ptr<Params> params, AlgId id, IRNG* rng, IDSPrivateKey** out)
{
    // The status is tested before the pointer, so a refusal by the set is not reported as a memory
    // failure. On both early returns *out still holds the null stored by builtIn or fromCommon.
    if (setStatus != SC_OK)
        return setStatus;
    if (!params)
        return SC_ALLOC_FAILED;
    // Params is deduced from the interface pointer the caller holds, not from the concrete set
    // class, so two families with the same size and interface share one signer class. Moving
    // passes the ownership on to the signer.
    std::shared_ptr<const Params> shared(std::move(params));
    // With WithGdsa false the EC-GDSA branch is not compiled at all, so no EC-GDSA class over a
    // Koblitz curve is referenced, and none has to exist at link time.
    if constexpr (WithGdsa) {
        if (algNumber(id) == ALG_ECGDSA) {
            *out = createECGDSASigner<N, Num, Params, Curve>(id, rng, std::move(shared));
            return *out != nullptr ? SC_OK : SC_ALLOC_FAILED;
        }
    }
    *out = createECDSASigner<N, Num, Params, Curve>(id, rng, std::move(shared));
    return *out != nullptr ? SC_OK : SC_ALLOC_FAILED;
}

// Where a set comes from: a built-in row (precompute, parallel type) or the caller's object.
struct Source {
    // Null selects a built-in row. Non-null selects the caller's object, and then the Create calls
    // below read neither precompute nor parallelType.
    const ICommonSystemParams* cp;
    uint8_t precompute;
    int32_t parallelType;
    // Set by fips alone and passed on just to the Create calls that take a cp.
    bool variant; // families 24 and 25: the caller's polynomial, Barrett reduction
};

template <unsigned N>
int fipsPrime(const Source& src, AlgId id, IRNG* rng, IDSPrivateKey** out)
{
    std::shared_ptr<IECSystemParams<N, TBigNum<N>>> p;
    // Create fills p, so it has to finish before p is moved from. Written as an argument next to
    // std::move(p), its order against the move would be unspecified.
    const int rc = src.cp ? TFIPS1863FpSystemParams<N>::Create(src.cp, src.variant, p)
                          : TFIPS1863FpSystemParams<N>::Create(src.precompute, src.parallelType, p);
    return makeSigner<true, N, TBigNum<N>, PrimeCurve<N>>(rc, std::move(p), id, rng, out);
}

template <unsigned M>
int fipsBinary(const Source& src, AlgId id, IRNG* rng, IDSPrivateKey** out)
{
    std::shared_ptr<IECSystemParams<M, TBigPoly<M>>> p;
    // The carry-less multiplication option is never on.
    const int rc = src.cp ? TFIPS1863F2mSystemParams<M>::Create(src.cp, src.variant, false, p)
                          : TFIPS1863F2mSystemParams<M>::Create(src.precompute, src.parallelType, false, p);
    return makeSigner<true, M, TBigPoly<M>, BinaryCurve<M>>(rc, std::move(p), id, rng, out);
}

// The t-curves use the same parameter interface as the FIPS prime curves, so at 192, 224, 256 and
// 384 bits both families end in the same signer class and differ just in the set object behind it.
template <unsigned N>
int brainpoolT(const Source& src, AlgId id, IRNG* rng, IDSPrivateKey** out)
{
    std::shared_ptr<IECSystemParams<N, TBigNum<N>>> p;
    const int rc = src.cp ? TRFC5639FpTSystemParams<N>::Create(src.cp, false, p)
                          : TRFC5639FpTSystemParams<N>::Create(src.precompute, src.parallelType, p);
    return makeSigner<true, N, TBigNum<N>, PrimeCurve<N>>(rc, std::move(p), id, rng, out);
}

// The r-curves have a parameter interface of their own, hence a signer class apart from the
// t-curve one of equal size, though the curve interface is the same.
template <unsigned N>
int brainpoolR(const Source& src, AlgId id, IRNG* rng, IDSPrivateKey** out)
{
    std::shared_ptr<IECBrSystemParams<N>> p;
    const int rc = src.cp ? TRFC5639FpRSystemParams<N>::Create(src.cp, p)
                          : TRFC5639FpRSystemParams<N>::Create(src.precompute, src.parallelType, p);
    return makeSigner<true, N, TBigNum<N>, PrimeCurve<N>>(rc, std::move(p), id, rng, out);
}

template <unsigned N>
int koblitz(const Source& src, AlgId id, IRNG* rng, IDSPrivateKey** out)
{
    std::shared_ptr<IKCSystemParams<N>> p;
    const int rc = src.cp ? TSEC2FpSystemParams<N>::Create(src.cp, p)
                          : TSEC2FpSystemParams<N>::Create(src.precompute, src.parallelType, p);
    // WithGdsa is false: an id that names EC-GDSA still gets an ECDSA signer here.
    return makeSigner<false, N, TBigNum<N>, IKoblitzCurveEquation<N>>(rc, std::move(p), id, rng, out);
}

// FIPS 186-3, both entry points: family, size, algorithm, then the set.
int fips(AlgId id, IRNG* rng, uint32_t bits, Source src, IDSPrivateKey** out)
{
    const uint8_t family = algMode(id);
    const bool builtIn = src.cp == nullptr;
    // The Barrett and generic-polynomial families need a caller's object. Asked for through the
    // built-in entry point, they match neither flag and end in SC_UNKNOWN_FAMILY.
    const bool prime = family == ALGFAM_FIPS_PRIME || (!builtIn && family == ALGFAM_FIPS_PRIME_BARRETT);
    const bool binary = family == ALGFAM_FIPS_BINARY || (!builtIn && family == ALGFAM_FIPS_BINARY_GENERIC);
    if (!prime && !binary)
        return SC_UNKNOWN_FAMILY;
    // src is taken by value because this line and the precompute override below change it.
    src.variant = family == ALGFAM_FIPS_PRIME_BARRETT || family == ALGFAM_FIPS_BINARY_GENERIC;
    // The size must fit the kind of field: 256 is refused for a binary family and 283 for a prime
    // one. The two lists share no value, so the switch below can pick the field from the size
    // alone.
    const bool sizeKnown = prime ? (bits == 192 || bits == 224 || bits == 256 || bits == 384 || bits == 521)
                                 : (bits == 163 || bits == 233 || bits == 283 || bits == 409 || bits == 571);
    if (!sizeKnown)
        return SC_BAD_SIZE;
    // EC-GDSA over the binary curves only from caller-described parameters.
    if (!schemeKnown(id) || (binary && builtIn && algNumber(id) != ALG_ECDSA))
        return SC_UNSUPPORTED;
    // The four rows with a stored comb table always use it.
    if (builtIn && (bits == 256 || bits == 521 || bits == 283 || bits == 571))
        src.precompute = 1;
    switch (bits) {
    case 192: return fipsPrime<192>(src, id, rng, out);
    case 224: return fipsPrime<224>(src, id, rng, out);
    case 256: return fipsPrime<256>(src, id, rng, out);
    case 384: return fipsPrime<384>(src, id, rng, out);
    case 521: return fipsPrime<521>(src, id, rng, out);
    case 163: return fipsBinary<163>(src, id, rng, out);
    case 233: return fipsBinary<233>(src, id, rng, out);
    case 283: return fipsBinary<283>(src, id, rng, out);
    case 409: return fipsBinary<409>(src, id, rng, out);
    default: return fipsBinary<571>(src, id, rng, out);
    }
}

int rfc5639(AlgId id, IRNG* rng, uint32_t bits, const Source& src, IDSPrivateKey** out)
{
    const uint8_t family = algMode(id);
    const bool builtIn = src.cp == nullptr;
    // After the family check exactly one of r and t is true, so the switch can read "not r" as
    // "t".
    const bool r = family == ALGFAM_BRAINPOOL_R1 || (!builtIn && family == ALGFAM_BRAINPOOL_R1_CP);
    const bool t = family == ALGFAM_BRAINPOOL_T1 || (!builtIn && family == ALGFAM_BRAINPOOL_T1_CP);
    if (!r && !t)
        return SC_UNKNOWN_FAMILY;
    if (bits != 160 && bits != 192 && bits != 224 && bits != 256 && bits != 320 && bits != 384 && bits != 512)
        return SC_BAD_SIZE;
    if (!schemeKnown(id))
        return SC_UNSUPPORTED;
    // The size check above leaves 512 as the one value that reaches the default.
    switch (bits) {
    case 160: return r ? brainpoolR<160>(src, id, rng, out) : brainpoolT<160>(src, id, rng, out);
    case 192: return r ? brainpoolR<192>(src, id, rng, out) : brainpoolT<192>(src, id, rng, out);
    case 224: return r ? brainpoolR<224>(src, id, rng, out) : brainpoolT<224>(src, id, rng, out);
    case 256: return r ? brainpoolR<256>(src, id, rng, out) : brainpoolT<256>(src, id, rng, out);
    case 320: return r ? brainpoolR<320>(src, id, rng, out) : brainpoolT<320>(src, id, rng, out);
    case 384: return r ? brainpoolR<384>(src, id, rng, out) : brainpoolT<384>(src, id, rng, out);
    default: return r ? brainpoolR<512>(src, id, rng, out) : brainpoolT<512>(src, id, rng, out);
    }
}

// No algorithm check is made on this route. The id goes into the signer unchanged, so GetAlgId
// returns the caller's value even where its algorithm byte is not the ECDSA one.
int sec2(AlgId id, IRNG* rng, uint32_t bits, const Source& src, IDSPrivateKey** out)
{
    const uint8_t family = algMode(id);
    const bool builtIn = src.cp == nullptr;
    if (family != ALGFAM_SEC2_KOBLITZ && (builtIn || family != ALGFAM_SEC2_KOBLITZ_CP))
        return SC_UNKNOWN_FAMILY;
    // Family 40 names secp224k1 by its field size only.
    const bool size225 = bits == 225 && family == ALGFAM_SEC2_KOBLITZ;
    if (bits != 192 && bits != 224 && !size225 && bits != 256)
        return SC_BAD_SIZE;
    // Both 224 and 225 reach the default. At N = 225 a saved private key takes (225 + 7) / 8 = 29
    // bytes, one more than 224 bits would give.
    switch (bits) {
    case 192: return koblitz<192>(src, id, rng, out);
    case 256: return koblitz<256>(src, id, rng, out);
    // secp224k1 has a 225-bit order: its keys and signatures live at 225 bits.
    default: return koblitz<225>(src, id, rng, out);
    }
}

// F is a template parameter because the routes differ in type: fips takes Source by value, the
// other two by const reference, so one function pointer type would not fit them.
template <class F>
int builtIn(F route, AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
            IDSPrivateKey** out)
{
    // Nothing is written through a null out. Otherwise *out is cleared before the first refusal,
    // so a caller never finds a stale pointer after an error.
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    // Other parallel types are refused by the set; keep them out of the 32-bit signed range.
    const int32_t par = parallelType <= 4 ? int32_t(parallelType) : -1;
    return route(id, rng, bits, Source {nullptr, uint8_t(precompute == 1), par, false}, out);
}

template <class F>
int fromCommon(F route, AlgId id, IRNG* rng, const ICommonSystemParams* cp, IDSPrivateKey** out)
{
    if (out == nullptr || cp == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    // The size is signed here. Zero and negative values are refused before the conversion to
    // unsigned, and so before the family is looked at.
    const int32_t bits = cp->GetFieldBits();
    if (bits <= 0)
        return SC_BAD_SIZE;
    // The zeros for precompute and parallel type are placeholders that go unread while cp is set.
    return route(id, rng, uint32_t(bits), Source {cp, 0, 0, false}, out);
}

} // namespace

// On SC_OK the caller owns the signer and ends it with Release. The signer keeps the bare rng
// pointer and does not delete it, so the generator must outlive the signer and its clones.
int createDigitalSignatureCtxFIPS1863(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                      IDSPrivateKey** out)
{
    return builtIn(fips, id, rng, bits, precompute, parallelType, out);
}

int createDigitalSignatureCtxRFC5639(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                     IDSPrivateKey** out)
{
    return builtIn(rfc5639, id, rng, bits, precompute, parallelType, out);
}

int createDigitalSignatureCtxSEC2(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                  IDSPrivateKey** out)
{
    return builtIn(sec2, id, rng, bits, precompute, parallelType, out);
}

int createDigitalSignatureCtxExFIPS1863(AlgId id, IRNG* rng, const ICommonSystemParams* cp, IDSPrivateKey** out)
{
    return fromCommon(fips, id, rng, cp, out);
}

int createDigitalSignatureCtxExRFC5639(AlgId id, IRNG* rng, const ICommonSystemParams* cp, IDSPrivateKey** out)
{
    return fromCommon(rfc5639, id, rng, cp, out);
}

int createDigitalSignatureCtxExSEC2(AlgId id, IRNG* rng, const ICommonSystemParams* cp, IDSPrivateKey** out)
{
    return fromCommon(sec2, id, rng, cp, out);
}
