/*
 * Implements signing and verifying keys as thin stateful shells around the equations in
 * ecdsa_core.h. A signer gets its scalar from Load or Generate, and a verifier gets its point from
 * Load, from Clone or from the signer's GetPublicKey; until then the calls that need a key return
 * SC_NOT_READY or another refusal. Each call checks its arguments and the key flag, borrows the
 * field, group and curve from the shared parameter set as a TECDomain, and hands the work to
 * ecSign, ecVerify or ecPublicKey. Signers, verifiers and clones share that set, while each holds
 * its own copy of the key. The macros at the end create the class instances that ecdsa_factory.cpp
 * links against.
 */
#pragma once
// Bodies of the ECDSA / EC-GDSA key templates (ecdsa.h), instantiated per size and
// parameter interface in ecdsa_<kind>_<N>.cpp.
#include "common/keysave.h"
#include "common/wipe.h"
#include "ec/ecpoint_io.h"
#include "rng/irng.h"
#include "signature/ecdsa.h"

#include <cstring>

namespace ecdsa_detail {

// Words above the value words of a number: zero for a number below 2^(32 L). A long key or
// signature half would otherwise pass the range checks with bits the arithmetic ignores.
template <unsigned N>
bool highWordsClear(const TBigNum<N>& v)
{
    // The words are OR-ed together without an early exit because private keys pass through here
    // too: the running time does not show which word was set.
    uint32_t acc = 0;
    for (unsigned i = TBigNum<N>::kValueWords; i < TBigNum<N>::kStorageWords; ++i)
        acc |= v.words[i];
    return acc == 0;
}

// The result holds three bare pointers into the parameter set and owns nothing. It is built anew
// in each call and must not outlive the m_params it came from. The initialisers follow the member
// order of TECDomain: order field, group, curve.
template <unsigned N, class Num, class Params, class Curve>
TECDomain<N, TAffineECPoint<N, Num>, Curve> coreDomain(const Params& p)
{
    return {p.GetOrderField(), p.GetGroup(), p.GetCurve()};
}

} // namespace ecdsa_detail

// ---------------------------------------------------------------- verifier

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
TECVerifier<S, N, Num, Params, Curve>::TECVerifier(AlgId id, std::shared_ptr<const Params> params)
    : m_id(id), m_params(std::move(params))
{
    // Starts at infinity with m_keySet false, so Save and Verify refuse until a point is set.
    m_Q.SetZero();
    m_Q.form = 4;
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECVerifier<S, N, Num, Params, Curve>::Release()
{
    // The object must have come from new, and nothing may touch it after this call. Its share of
    // the parameter set goes with it.
    delete this;
    return SC_OK;
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECVerifier<S, N, Num, Params, Curve>::Load(const uint8_t* data, uint32_t length, uint8_t, uint8_t prefixed)
{
    if (data == nullptr)
        return SC_NULL_ARG;
    // The old key is dropped before decoding, so a rejected string cannot leave the previous point
    // in use. A null data pointer returns earlier and leaves the old key in place.
    m_keySet = false;
    m_Q.SetZero();
    // On a curve of cofactor 1 every finite point of the curve has order n; otherwise the
    // small subgroups are shut out by n*Q = O.
    Affine p;
    // The point is decoded into a local and copied to m_Q on success. Only prefixed == 1 selects
    // the prefixed form; other values mean unprefixed. The order check costs a scalar
    // multiplication, so it is asked for just where the cofactor needs it: B-163, with cofactor 2,
    // gets it, and P-256, with cofactor 1, does not.
    const int rc = loadPublicPoint(m_params->GetCurve(), data, length, prefixed == 1, m_params->GetCofactor() > 1, &p);
    if (rc != SC_OK)
        return rc;
    m_Q = p;
    m_keySet = true;
    return SC_OK;
}

// Skips the curve and order checks of Load, so it may be given only points computed from the
// group's own G, as GetPublicKey does. Bytes from outside must go through Load.
template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECVerifier<S, N, Num, Params, Curve>::SetOwnPoint(const Affine& Q)
{
    m_keySet = false;
    if (Q.IsZero())
        return SC_INFINITY;
    m_Q = Q;
    m_Q.form = 4;
    m_keySet = true;
    return SC_OK;
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECVerifier<S, N, Num, Params, Curve>::Save(uint8_t* out, uint32_t* length, uint32_t format) const
{
    // The format is judged before the key: format 4 on an empty verifier gives SC_BAD_FORMAT, not
    // SC_NOT_READY.
    if (format > 3)
        return SC_BAD_FORMAT;
    if (!m_keySet)
        return SC_NOT_READY;
    return savePublicPoint(m_Q, out, length, m_params->GetCurve(), format);
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECVerifier<S, N, Num, Params, Curve>::CreateSignature(ISignature** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = new TECSignature<N>();
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECVerifier<S, N, Num, Params, Curve>::Verify(const uint8_t* msg, uint32_t length, const ISignature* signature)
{
    if (msg == nullptr)
        return SC_NULL_ARG;
    if (!m_keySet)
        return SC_NOT_READY;
    if (signature == nullptr)
        return SC_NULL_ARG;
    // The signature must be of this size's own type: one made for 192 bits is refused by a 256-bit
    // verifier with SC_BAD_PARAM_TYPE, before its numbers are read.
    const auto* sig = dynamic_cast<const TECSignature<N>*>(signature);
    if (sig == nullptr)
        return SC_BAD_PARAM_TYPE;
    // The range check in ecVerify compares kWords words and would not see anything above them.
    // Without this test, r plus a multiple of a high power of two could pass as a second form of
    // the same signature.
    if (!ecdsa_detail::highWordsClear<N>(sig->R()) || !ecdsa_detail::highWordsClear<N>(sig->S()))
        return SC_BAD_LENGTH;
    const auto dom = ecdsa_detail::coreDomain<N, Num, Params, Curve>(*m_params);
    return ecVerify<S>(dom, m_Q, msg, length, sig->R(), sig->S());
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECVerifier<S, N, Num, Params, Curve>::Clone(IDSPublicKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    // The clone shares the parameter set by reference count but has its own point, so a later Load
    // on either object leaves the other alone.
    auto* c = new TECVerifier(m_id, m_params);
    if (c == nullptr)
        return SC_ALLOC_FAILED;
    if (m_keySet) {
        c->m_Q = m_Q;
        c->m_keySet = true;
    }
    *out = c;
    return SC_OK;
}

// ---------------------------------------------------------------- signer

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
TECSigner<S, N, Num, Params, Curve>::TECSigner(AlgId id, IRNG* rng, std::shared_ptr<const Params> params)
    : m_id(id), m_rng(rng), m_params(std::move(params))
{
    // Zero lies outside [1, n - 1], so even a signer without a key holds a value that ecSign and
    // ecPublicKey refuse.
    std::memset(m_d.words, 0, sizeof(m_d.words));
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
TECSigner<S, N, Num, Params, Curve>::~TECSigner()
{
    wipeKey();
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
void TECSigner<S, N, Num, Params, Curve>::wipeKey()
{
    // Clears the number but not m_keySet. A caller that goes on using the object must set the flag
    // itself, as Load and Generate do.
    secureWipeObject(m_d);
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECSigner<S, N, Num, Params, Curve>::Release()
{
    delete this;
    return SC_OK;
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECSigner<S, N, Num, Params, Curve>::Load(const uint8_t* data, uint32_t length, uint8_t, uint32_t)
{
    // FromBytes must be able to take the longest string admitted below. For N = 521 that is 8 * 17
    // = 136 bytes.
    static_assert(kLoadLimit <= Scalar::kMaxLoadBytes);
    if (data == nullptr)
        return SC_NULL_ARG;
    // A null pointer or an overlong string returns before the old key is touched. A string of
    // valid length with a bad value, by contrast, removes the old key as well.
    if (length > kLoadLimit)
        return SC_BAD_LENGTH;
    Scalar t;
    // Gives the words a defined value before the checks below read them. An empty string therefore
    // counts as d = 0 and ends in SC_BAD_KEY.
    std::memset(t.words, 0, sizeof(t.words));
    (void)Scalar::FromBytes(&t, data, length);
    // 1 <= d <= n - 1 always: d = 0 signs nothing sound (and hangs the equations), d >= n
    // names a key of another length than the one saved.
    const bool ok = ecdsa_detail::highWordsClear<N>(t) && ecsig_detail::inRange(t, *m_params->GetOrder());
    wipeKey();
    m_keySet = false;
    if (ok) {
        m_d = t;
        m_keySet = true;
    }
    // t is a second copy of the private key, or of a rejected candidate, so it is wiped on both
    // outcomes.
    secureWipeObject(t);
    return ok ? SC_OK : SC_BAD_KEY;
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECSigner<S, N, Num, Params, Curve>::Save(uint8_t* out, uint32_t* length, uint32_t) const
{
    if (const int rc = checkKeySave(m_keySet, out, length, kB); rc != SC_OK)
        return rc;
    // Copies the words as they lie in memory, which on a little-endian machine is the byte order
    // Load reads. Since d < n, kB bytes hold the whole value: 66 for N = 521, 21 for N = 163.
    std::memcpy(out, m_d.words, kB);
    *length = kB;
    return SC_OK;
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECSigner<S, N, Num, Params, Curve>::Generate()
{
    if (m_rng == nullptr)
        return SC_BAD_SEQUENCE;
    const IField<N>* F = m_params->GetOrderField();
    Scalar u, d;
    std::memset(u.words, 0, sizeof(u.words));
    std::memset(d.words, 0, sizeof(d.words));
    // This status survives if no draw gives a usable key. A generator error replaces it below.
    int rc = SC_REJECTED;
    for (unsigned i = 0; i < kMaxDraws; ++i) {
        // Uniform in [0, n) (rejection sampling); the key is its inverse.
        const int drc = F->Random(m_rng, u.words);
        if (drc != SC_OK) {
            rc = drc;
            break;
        }
        // Inversion maps [1, n - 1] one to one onto itself, so d is as uniform as u. With n = 7, u
        // = 3 gives d = 5, because 3 * 5 = 15 = 1 mod 7. A draw of u = 0 gives d = 0, which the
        // next test turns into another draw.
        ecSecretInverse(*F, u, d);
        if (!Scalar::IsZero(&d)) {
            // The old key is replaced only once a new one is ready; after a failed Generate the
            // signer still holds the key it had.
            wipeKey();
            m_d = d;
            m_keySet = true;
            rc = SC_OK;
            break;
        }
    }
    // u has to go as well as d, since anyone who knows it gets the key by one inversion.
    secureWipeObject(u);
    secureWipeObject(d);
    return rc;
}

// Makes an empty verifier, to be filled by its Load. It carries nothing of this signer's key and
// works without one; GetPublicKey returns the matching public key.
template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECSigner<S, N, Num, Params, Curve>::CreatePublicKey(IDSPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = new Verifier(m_id, m_params);
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECSigner<S, N, Num, Params, Curve>::GetPublicKey(IDSPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    if (!m_keySet)
        return SC_NOT_READY;
    *out = nullptr;
    Affine Q;
    Q.SetZero();
    const auto dom = ecdsa_detail::coreDomain<N, Num, Params, Curve>(*m_params);
    // Nothing is cached: each call repeats the base-point multiplication, and for EC-GDSA the
    // inversion of d before it.
    int rc = ecPublicKey<S>(dom, m_d, Q);
    if (rc != SC_OK)
        return rc;
    auto* v = new Verifier(m_id, m_params);
    if (v == nullptr)
        return SC_ALLOC_FAILED;
    if (v->SetOwnPoint(Q) != SC_OK) {
        // The verifier has not been handed out yet, so it must be released here. *out stays null.
        v->Release();
        return SC_INFINITY;
    }
    *out = v;
    return SC_OK;
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECSigner<S, N, Num, Params, Curve>::CreateSignature(ISignature** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = new TECSignature<N>();
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECSigner<S, N, Num, Params, Curve>::Sign(const uint8_t* msg, uint32_t length, ISignature* signature)
{
    if (msg == nullptr)
        return SC_NULL_ARG;
    if (!m_keySet)
        return SC_NOT_READY;
    if (m_rng == nullptr)
        return SC_BAD_SEQUENCE;
    if (signature == nullptr)
        return SC_NULL_ARG;
    auto* sig = dynamic_cast<TECSignature<N>*>(signature);
    if (sig == nullptr)
        return SC_BAD_PARAM_TYPE;
    Scalar& r = sig->R();
    Scalar& s = sig->S();
    // ecSign returns before it writes r and s when the digest is too long, so without this
    // clearing an earlier signature would stay in the object. EC-GDSA at N = 192 takes at most 8 *
    // 6 = 48 bytes: a SHA-384 digest fits, a 64-byte SHA-512 digest is refused and leaves r = s =
    // 0.
    std::memset(r.words, 0, sizeof(r.words));
    std::memset(s.words, 0, sizeof(s.words));
    const auto dom = ecdsa_detail::coreDomain<N, Num, Params, Curve>(*m_params);
    // r and s refer to the numbers inside the caller's signature object, so the result is written
    // in place.
    return ecSign<S>(dom, m_rng, m_d, msg, length, r, s);
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECSigner<S, N, Num, Params, Curve>::GetParam(uint32_t type, uint8_t* out, uint32_t* length,
                                                  uint32_t format) const
{
    // Type 0, the base point, is the one parameter there is, in line with GetParamCount.
    if (type >= 1)
        return SC_BAD_PARAM_TYPE;
    if (format >= 2)
        return SC_BAD_FORMAT;
    if (length == nullptr)
        return SC_NULL_ARG;
    return m_params->GetBasePoint()->Save(out, length, format == 1);
}

// The domain is shared and its group keeps its own G: a new base point would be reported
// by GetParam but never used by keys and signatures, so it is refused.
template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECSigner<S, N, Num, Params, Curve>::GenerateParam(uint32_t type)
{
    if (type >= 1)
        return SC_BAD_PARAM_TYPE;
    if (m_rng == nullptr)
        return SC_BAD_SEQUENCE;
    return SC_NOT_SUPPORTED;
}

// Changes nothing on any path; the arguments merely decide which refusal is returned. Formats 0
// and 1 give SC_NOT_SUPPORTED, higher ones SC_BAD_ENCODING.
template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECSigner<S, N, Num, Params, Curve>::SetParam(uint32_t type, const uint8_t* data, uint32_t, uint32_t format)
{
    if (type >= 1)
        return SC_BAD_PARAM_TYPE;
    if (data == nullptr)
        return SC_NULL_ARG;
    return format <= 1 ? SC_NOT_SUPPORTED : SC_BAD_ENCODING;
}

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
int TECSigner<S, N, Num, Params, Curve>::Clone(IDSPrivateKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    // The clone draws from the same generator object and shares the parameter set, but holds its
    // own copy of d. The secret then exists twice, and each signer wipes its copy when it is
    // destroyed.
    auto* c = new TECSigner(m_id, m_rng, m_params);
    if (c == nullptr)
        return SC_ALLOC_FAILED;
    if (m_keySet)
        c->m_d = m_d;
    c->m_keySet = m_keySet;
    *out = c;
    return SC_OK;
}

// ---------------------------------------------------------------- instances

namespace ecdsa_detail {
// Short names for the macros below. An alias is the same type as what it stands for, so these
// instances match the ones the factory names through its own aliases.
template <unsigned N>
using PrimeIface = IEllipticCurveEquation<N, TBigNum<N>>;
template <unsigned M>
using BinaryIface = IEllipticCurveEquation<M, TBigPoly<M>>;
// The parameter interface is part of the class type, so the prime and r-curve macros can both be
// used for one size, as for 160 and 192, without defining a class twice. A given macro and size
// may appear in one source file only, since a second explicit instantiation in the program is an
// error.
template <unsigned N>
using PrimeParams = IECSystemParams<N, TBigNum<N>>;
template <unsigned M>
using BinaryParams = IECSystemParams<M, TBigPoly<M>>;
} // namespace ecdsa_detail

// FIPS 186-3 prime curves and RFC 5639 t-curves.
#define ORVANE_ECDSA_PRIME_INSTANTIATE(n)                                                                              \
    template class TECVerifier<ECScheme::ECDSA, n, TBigNum<n>, ecdsa_detail::PrimeParams<n>,                           \
                               ecdsa_detail::PrimeIface<n>>;                                                           \
    template class TECSigner<ECScheme::ECDSA, n, TBigNum<n>, ecdsa_detail::PrimeParams<n>, ecdsa_detail::PrimeIface<n>>; \
    template class TECVerifier<ECScheme::ECGDSA, n, TBigNum<n>, ecdsa_detail::PrimeParams<n>,                          \
                               ecdsa_detail::PrimeIface<n>>;                                                           \
    template class TECSigner<ECScheme::ECGDSA, n, TBigNum<n>, ecdsa_detail::PrimeParams<n>,                            \
                             ecdsa_detail::PrimeIface<n>>;

// RFC 5639 r-curves.
#define ORVANE_ECDSA_BRAINPOOL_R_INSTANTIATE(n)                                                                        \
    template class TECVerifier<ECScheme::ECDSA, n, TBigNum<n>, IECBrSystemParams<n>, ecdsa_detail::PrimeIface<n>>;    \
    template class TECSigner<ECScheme::ECDSA, n, TBigNum<n>, IECBrSystemParams<n>, ecdsa_detail::PrimeIface<n>>;      \
    template class TECVerifier<ECScheme::ECGDSA, n, TBigNum<n>, IECBrSystemParams<n>, ecdsa_detail::PrimeIface<n>>;   \
    template class TECSigner<ECScheme::ECGDSA, n, TBigNum<n>, IECBrSystemParams<n>, ecdsa_detail::PrimeIface<n>>;

// SEC 2 Koblitz curves (ECDSA only).
#define ORVANE_ECDSA_KOBLITZ_INSTANTIATE(n)                                                                            \
    template class TECVerifier<ECScheme::ECDSA, n, TBigNum<n>, IKCSystemParams<n>, IKoblitzCurveEquation<n>>;         \
    template class TECSigner<ECScheme::ECDSA, n, TBigNum<n>, IKCSystemParams<n>, IKoblitzCurveEquation<n>>;

// FIPS 186-3 binary curves.
#define ORVANE_ECDSA_BINARY_INSTANTIATE(m)                                                                             \
    template class TECVerifier<ECScheme::ECDSA, m, TBigPoly<m>, ecdsa_detail::BinaryParams<m>,                         \
                               ecdsa_detail::BinaryIface<m>>;                                                          \
    template class TECSigner<ECScheme::ECDSA, m, TBigPoly<m>, ecdsa_detail::BinaryParams<m>,                           \
                             ecdsa_detail::BinaryIface<m>>;                                                            \
    template class TECVerifier<ECScheme::ECGDSA, m, TBigPoly<m>, ecdsa_detail::BinaryParams<m>,                        \
                               ecdsa_detail::BinaryIface<m>>;                                                          \
    template class TECSigner<ECScheme::ECGDSA, m, TBigPoly<m>, ecdsa_detail::BinaryParams<m>,                          \
                             ecdsa_detail::BinaryIface<m>>;
