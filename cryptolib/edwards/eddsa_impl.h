#pragma once
// Bodies of the EdDSA signer and verifier; included by eddsa_<N>.cpp.
#include "common/status.h"
#include "common/wipe.h"
#include "edwards/eddsa.h"
#include "rng/irng.h"

#include <cstring>
#include <new>

// ---------------------------------------------------------------- hashing

template <unsigned N>
int TEdDSAHashing<N>::checkMode(uint32_t msgLen) const
{
    const bool known = m_mode == EDDSA_MODE_CTX || m_mode == EDDSA_MODE_PH || (Traits::kPureMode && m_mode == EDDSA_MODE_PURE);
    if (!known)
        return SC_BAD_PARAM_LENGTH;
    if (N == 255 && m_mode == EDDSA_MODE_CTX && m_ctxLen == 0)
        return SC_BAD_PARAM_LENGTH;
    if (m_mode == EDDSA_MODE_PH && msgLen != 64)
        return SC_BAD_LENGTH;
    return SC_OK;
}

template <unsigned N>
void TEdDSAHashing<N>::hashToScalar(const Params& params, const uint8_t* a, uint32_t aLen, const uint8_t* b,
                                    uint32_t bLen, const uint8_t* msg, uint32_t msgLen, Fe& out, bool secret)
{
    m_hash.begin();
    if (!(Traits::kPureMode && m_mode == EDDSA_MODE_PURE)) {
        const uint8_t flags[2] = { uint8_t(m_mode), uint8_t(m_ctxLen) };
        m_hash.update(reinterpret_cast<const uint8_t*>(Traits::kDom), Traits::kDomLen);
        m_hash.update(flags, 2);
        if (m_ctxLen != 0)
            m_hash.update(m_ctx, m_ctxLen);
    }
    m_hash.update(a, aLen);
    if (bLen != 0)
        m_hash.update(b, bLen);
    if (msgLen != 0)
        m_hash.update(msg, msgLen);
    uint8_t digest[Traits::kDigest];
    m_hash.finish(digest);
    if (secret)
        params.ReduceBytes(digest, Traits::kDigest, out);
    else
        params.ReducePublicBytes(digest, Traits::kDigest, out);
    secureWipe(digest, sizeof(digest));
}

template <unsigned N>
int TEdDSAHashing<N>::setMode(const uint8_t* data, uint32_t len)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < len; ++i)
        v |= uint32_t(data[i]) << (8 * i);
    // A mode without a definition (plain Ed448 among them) is refused here rather than at the
    // first signature; the mode in force stays.
    const bool known = v == EDDSA_MODE_CTX || v == EDDSA_MODE_PH || (Traits::kPureMode && v == EDDSA_MODE_PURE);
    if (!known)
        return SC_BAD_PARAM_LENGTH;
    m_mode = v;
    return SC_OK;
}

template <unsigned N>
int TEdDSAHashing<N>::setContext(const uint8_t* data, uint32_t len)
{
    secureWipe(m_ctx, sizeof(m_ctx));
    std::memcpy(m_ctx, data, len);
    m_ctxLen = len;
    return SC_OK;
}

// ---------------------------------------------------------------- point input

namespace eddsadetail {

// A public point from outside: the E-byte RFC 8032 encoding, x ‖ y, or (prefixed)
// 0x04 ‖ x ‖ y. Coordinates must be below p and the point on the curve.
template <unsigned N>
int parsePoint(const TRFC8032Params<N>& params, const uint8_t* data, uint32_t len, uint8_t prefixed,
               typename TRFC8032Params<N>::Aff& A)
{
    using Curve = typename TRFC8032Params<N>::Curve;
    constexpr uint32_t E = Curve::kEncBytes;
    constexpr uint32_t C = Curve::kCoordBytes;
    const Curve& curve = *params.GetArithmetic();
    if (prefixed == 1 && len >= 1) {
        if (data[0] == 2 || data[0] == 3)
            return SC_BAD_ENCODING; // no compressed prefixed form exists for these curves
        if (data[0] == 4) {
            ++data;
            --len;
            if (len != 2 * C)
                return SC_BAD_LENGTH;
        }
    }
    if (len == E)
        return curve.decode(data, A);
    if (len != 2 * C)
        return SC_BAD_LENGTH;
    typename TRFC8032Params<N>::Aff P;
    edw::loadLE(P.x, data, C);
    edw::loadLE(P.y, data + C, C);
    if (!curve.belowP(P.x) || !curve.belowP(P.y) || !curve.onCurve(P))
        return SC_NO_ROOT;
    A = P;
    return SC_OK;
}

template <unsigned N>
int savePoint(const TRFC8032Params<N>& params, const typename TRFC8032Params<N>::Aff& A, uint8_t* out,
              uint32_t* length, uint32_t format)
{
    using Curve = typename TRFC8032Params<N>::Curve;
    constexpr uint32_t E = Curve::kEncBytes;
    constexpr uint32_t C = Curve::kCoordBytes;
    if (format > 3)
        return SC_BAD_FORMAT;
    if (length == nullptr)
        return SC_NULL_ARG;
    const uint32_t need = format == 0 ? 2 * C : format == 1 ? 2 * C + 1 : format == 2 ? E : E + 1;
    if (out == nullptr || *length < need) {
        const bool nullOut = out == nullptr;
        *length = need;
        return nullOut && format >= 2 ? SC_NULL_ARG : SC_BAD_LENGTH;
    }
    switch (format) {
    case 0:
    case 1: {
        uint8_t* p = out;
        if (format == 1)
            *p++ = 4;
        edw::storeLE(A.x, p, C);
        edw::storeLE(A.y, p + C, C);
        break;
    }
    case 2:
        params.GetArithmetic()->encode(A, out);
        break;
    default:
        out[0] = 0;
        params.GetArithmetic()->encode(A, out + 1);
        break;
    }
    *length = need;
    return SC_OK;
}

} // namespace eddsadetail

// ---------------------------------------------------------------- signer

template <unsigned N>
TEdDSASigner<N>::TEdDSASigner(AlgId id, IRNG* rng, std::shared_ptr<const Params> params)
    : m_algId(id), m_rng(rng), m_params(std::move(params))
{
    std::memset(&m_s, 0, sizeof(m_s));
    m_params->GetArithmetic()->neutral(m_A);
}

template <unsigned N>
TEdDSASigner<N>::~TEdDSASigner()
{
    wipeKey();
}

template <unsigned N>
void TEdDSASigner<N>::wipeKey()
{
    secureWipe(m_priv, sizeof(m_priv));
    secureWipe(m_prefix, sizeof(m_prefix));
    secureWipe(m_scalar, sizeof(m_scalar));
    secureWipeObject(m_s);
    m_keySet = false;
}

template <unsigned N>
int TEdDSASigner<N>::Release()
{
    delete this;
    return SC_OK;
}

template <unsigned N>
void TEdDSASigner<N>::expand()
{
    uint8_t h[Traits::kDigest];
    m_h.m_hash.begin();
    m_h.m_hash.update(m_priv, E);
    m_h.m_hash.finish(h);
    if (N == 255) {
        h[0] &= 0xF8;
        h[31] &= 0x7F;
        h[31] |= 0x40;
    } else {
        h[0] &= 0xFC;
        h[56] = 0;
        h[55] |= 0x80;
    }
    std::memcpy(m_prefix, h + E, E);
    m_params->ReduceBytes(h, E, m_s);
    edw::storeLE(m_s, m_scalar, Params::kScalarBytes);
    m_params->MulBaseAffine(m_scalar, m_A);
    m_params->GetArithmetic()->encode(m_A, m_pub);
    m_keySet = true;
    secureWipe(h, sizeof(h));
}

template <unsigned N>
int TEdDSASigner<N>::Load(const uint8_t* data, uint32_t length, uint8_t, uint32_t)
{
    if (data == nullptr)
        return SC_NULL_ARG;
    // A key shorter than the RFC 8032 length is refused, not zero-extended; bytes past the
    // key length do not count.
    if (length > Traits::kMaxKeyLoad || length < E)
        return SC_BAD_LENGTH;
    wipeKey();
    std::memcpy(m_priv, data, E);
    expand();
    return SC_OK;
}

template <unsigned N>
int TEdDSASigner<N>::Save(uint8_t* out, uint32_t* length, uint32_t) const
{
    return edw::saveFixed(m_priv, E, m_keySet, out, length);
}

template <unsigned N>
int TEdDSASigner<N>::Generate()
{
    if (m_rng == nullptr)
        return SC_BAD_SEQUENCE;
    constexpr int kMaxDraws = 64;
    uint8_t key[E];
    for (int i = 0; i < kMaxDraws; ++i) {
        int rc;
        if (N == 255) {
            // A value in [1, L), as 32 little-endian bytes.
            Fe v;
            rc = m_params->GetOrderField()->Random(m_rng, v.words);
            edw::storeLE(v, key, E);
            secureWipeObject(v);
        } else {
            rc = m_rng->Generate(key, E);
        }
        if (rc != SC_OK) {
            secureWipe(key, sizeof(key));
            return rc;
        }
        uint8_t any = 0;
        for (uint32_t j = 0; j < E; ++j)
            any |= key[j];
        if (any != 0) {
            wipeKey();
            std::memcpy(m_priv, key, E);
            secureWipe(key, sizeof(key));
            expand();
            return SC_OK;
        }
    }
    secureWipe(key, sizeof(key));
    return SC_REJECTED;
}

template <unsigned N>
int TEdDSASigner<N>::CreatePublicKey(IDSPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = new TEdDSAVerifier<N>(m_algId, m_params);
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <unsigned N>
int TEdDSASigner<N>::GetPublicKey(IDSPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (!m_keySet)
        return SC_NOT_READY;
    auto* v = new TEdDSAVerifier<N>(m_algId, m_params);
    if (v == nullptr)
        return SC_ALLOC_FAILED;
    v->setKey(m_A, m_pub);
    *out = v;
    return SC_OK;
}

template <unsigned N>
int TEdDSASigner<N>::CreateSignature(ISignature** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = new TECSignature<N>();
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <unsigned N>
int TEdDSASigner<N>::Sign(const uint8_t* msg, uint32_t length, ISignature* signature)
{
    if (!m_keySet)
        return SC_NOT_READY;
    if (signature == nullptr || (msg == nullptr && length != 0))
        return SC_NULL_ARG;
    auto* sig = dynamic_cast<TECSignature<N>*>(signature);
    if (sig == nullptr)
        return SC_BAD_FORMAT;
    const int rc = m_h.checkMode(length);
    if (rc != SC_OK)
        return rc;
    const Params& P = *m_params;
    const auto& curve = *P.GetArithmetic();
    Fe r, k, S;
    m_h.hashToScalar(P, m_prefix, E, nullptr, 0, msg, length, r, true);
    uint8_t rBytes[Params::kScalarBytes];
    edw::storeLE(r, rBytes, Params::kScalarBytes);
    typename Params::Aff Ra;
    P.MulBaseAffine(rBytes, Ra);
    uint8_t rEnc[E];
    curve.encode(Ra, rEnc);

    m_h.hashToScalar(P, rEnc, E, m_pub, E, msg, length, k, false);
    P.MulAdd(k, m_s, r, S);

    edw::loadLE(sig->R(), rEnc, E);
    // Only the element's words are S: the reducers may leave scratch above them, and the
    // signature value reads its whole storage.
    std::memset(&sig->S(), 0, sizeof(Fe));
    std::memcpy(sig->S().words, S.words, 4 * Fe::kWords);
    secureWipe(rBytes, sizeof(rBytes));
    secureWipeObject(r);
    secureWipeObject(Ra);
    return SC_OK;
}

template <unsigned N>
int TEdDSASigner<N>::GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const
{
    if (type > EDDSA_PARAM_PUBLIC_KEY)
        return SC_BAD_PARAM_TYPE;
    if (length == nullptr)
        return SC_NULL_ARG;
    switch (type) {
    case EDDSA_PARAM_BASE_POINT:
        if (format > 1)
            return SC_BAD_FORMAT;
        return eddsadetail::savePoint<N>(*m_params, m_params->BasePoint(), out, length, format);
    case EDDSA_PARAM_MODE:
        if (*length < 4) {
            *length = 4;
            return SC_BAD_LENGTH;
        }
        if (out == nullptr)
            return SC_NULL_ARG;
        for (int i = 0; i < 4; ++i)
            out[i] = uint8_t(m_h.m_mode >> (8 * i));
        *length = 4;
        return SC_OK;
    case EDDSA_PARAM_CONTEXT:
        if (*length < m_h.m_ctxLen) {
            *length = m_h.m_ctxLen;
            return SC_BAD_LENGTH;
        }
        if (out == nullptr)
            return SC_NULL_ARG;
        std::memcpy(out, m_h.m_ctx, m_h.m_ctxLen);
        *length = m_h.m_ctxLen;
        return SC_OK;
    default:
        if (format > 3)
            return SC_BAD_FORMAT;
        if (format != 2)
            return SC_NOT_SUPPORTED;
        if (*length < E) {
            *length = E;
            return SC_BAD_LENGTH;
        }
        if (out == nullptr)
            return SC_NULL_ARG;
        if (!m_keySet)
            return SC_NOT_READY;
        std::memcpy(out, m_pub, E);
        *length = E;
        return SC_OK;
    }
}

template <unsigned N>
int TEdDSASigner<N>::GenerateParam(uint32_t type)
{
    if (type == EDDSA_PARAM_BASE_POINT)
        return SC_NOT_SUPPORTED; // the base point is fixed by the curve
    if (type != EDDSA_PARAM_CONTEXT)
        return SC_BAD_PARAM_TYPE;
    if (m_rng == nullptr)
        return SC_BAD_SEQUENCE;
    if (m_h.m_ctxLen == 0)
        return SC_OK;
    return m_rng->Generate(m_h.m_ctx, m_h.m_ctxLen);
}

template <unsigned N>
int TEdDSASigner<N>::SetParam(uint32_t type, const uint8_t* data, uint32_t length, uint32_t format)
{
    if (type > EDDSA_PARAM_PUBLIC_KEY)
        return SC_BAD_PARAM_TYPE;
    if (data == nullptr)
        return SC_NULL_ARG;
    switch (type) {
    case EDDSA_PARAM_BASE_POINT:
        return SC_NOT_SUPPORTED;
    case EDDSA_PARAM_MODE:
        if (length > 4)
            return SC_BAD_LENGTH;
        return m_h.setMode(data, length);
    case EDDSA_PARAM_CONTEXT:
        if (length > 32)
            return SC_BAD_LENGTH;
        return m_h.setContext(data, length);
    default: {
        // The public key is derived from the private key; a supplied one is only compared.
        if (format == 1 || format == 3)
            return SC_NOT_SUPPORTED;
        if (format > 3)
            return SC_BAD_ENCODING;
        if (length > Traits::kMaxKeyLoad)
            return SC_BAD_LENGTH;
        if (!m_keySet)
            return SC_NOT_READY;
        if (format == 2) {
            if (length != E)
                return SC_BAD_LENGTH;
            return edw::equalBytes(data, m_pub, E) ? SC_OK : SC_BAD_KEY;
        }
        typename Params::Aff A;
        const int rc = eddsadetail::parsePoint<N>(*m_params, data, length, 0, A);
        if (rc != SC_OK)
            return rc;
        uint8_t enc[E];
        m_params->GetArithmetic()->encode(A, enc);
        return edw::equalBytes(enc, m_pub, E) ? SC_OK : SC_BAD_KEY;
    }
    }
}

template <unsigned N>
int TEdDSASigner<N>::Clone(IDSPrivateKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    auto* c = new TEdDSASigner<N>(m_algId, m_rng, m_params);
    if (c == nullptr)
        return SC_ALLOC_FAILED;
    if (m_keySet) {
        std::memcpy(c->m_priv, m_priv, E);
        c->expand();
    }
    *out = c;
    return SC_OK;
}

// ---------------------------------------------------------------- verifier

template <unsigned N>
TEdDSAVerifier<N>::TEdDSAVerifier(AlgId id, std::shared_ptr<const Params> params)
    : m_algId(id), m_params(std::move(params))
{
    m_params->GetArithmetic()->neutral(m_A);
}

template <unsigned N>
int TEdDSAVerifier<N>::Release()
{
    delete this;
    return SC_OK;
}

template <unsigned N>
void TEdDSAVerifier<N>::setKey(const typename Params::Aff& A, const uint8_t* enc)
{
    m_A = A;
    std::memcpy(m_pub, enc, E);
    m_keySet = true;
}

template <unsigned N>
int TEdDSAVerifier<N>::Load(const uint8_t* data, uint32_t length, uint8_t validate, uint8_t prefixed)
{
    if (data == nullptr)
        return SC_NULL_ARG;
    m_keySet = false;
    typename Params::Aff A;
    const int rc = eddsadetail::parsePoint<N>(*m_params, data, length, prefixed, A);
    if (rc != SC_OK)
        return rc;
    // Validation refuses the neutral element too: its order (1) divides L.
    if (validate == 1 && (m_params->GetArithmetic()->isNeutralAff(A) || !m_params->HasOrderL(A)))
        return SC_BAD_POINT;
    m_A = A;
    m_params->GetArithmetic()->encode(A, m_pub);
    m_keySet = true;
    return SC_OK;
}

template <unsigned N>
int TEdDSAVerifier<N>::Save(uint8_t* out, uint32_t* length, uint32_t format) const
{
    if (format > 3)
        return SC_BAD_FORMAT;
    if (!m_keySet)
        return SC_NOT_READY;
    return eddsadetail::savePoint<N>(*m_params, m_A, out, length, format);
}

template <unsigned N>
int TEdDSAVerifier<N>::CreateSignature(ISignature** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = new TECSignature<N>();
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <unsigned N>
int TEdDSAVerifier<N>::Verify(const uint8_t* msg, uint32_t length, const ISignature* signature)
{
    if (!m_keySet)
        return SC_NOT_READY;
    if (signature == nullptr || (msg == nullptr && length != 0))
        return SC_NULL_ARG;
    const auto* sig = dynamic_cast<const TECSignature<N>*>(signature);
    if (sig == nullptr)
        return SC_BAD_FORMAT;
    const Params& P = *m_params;
    const Curve& curve = *P.GetArithmetic();
    // S in [0, L - 1] (RFC 8032 allows 0), counting every byte the signature object holds.
    const Fe& S = sig->S();
    if (TECSignature<N>::minimalLength(S) > 4 * Fe::kValueWords || Fe::Compare(&S, P.GetOrder()) >= 0)
        return SC_BAD_LENGTH;
    // R must be a canonical E-byte encoding.
    if (TECSignature<N>::minimalLength(sig->R()) > E)
        return SC_NO_ROOT;
    uint8_t rEnc[E];
    edw::storeLE(sig->R(), rEnc, E);
    typename Params::Aff Ra;
    int rc = curve.decode(rEnc, Ra);
    if (rc != SC_OK)
        return rc;
    rc = m_h.checkMode(length);
    if (rc != SC_OK)
        return rc;
    Fe k;
    m_h.hashToScalar(P, rEnc, E, m_pub, E, msg, length, k, false);
    uint8_t kBytes[Params::kScalarBytes], sBytes[Params::kScalarBytes];
    edw::storeLE(k, kBytes, Params::kScalarBytes);
    edw::storeLE(S, sBytes, Params::kScalarBytes);
    return P.VerifyEquation(sBytes, kBytes, m_A, Ra) ? SC_OK : SC_MISMATCH;
}

template <unsigned N>
int TEdDSAVerifier<N>::Clone(IDSPublicKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    auto* c = new TEdDSAVerifier<N>(m_algId, m_params);
    if (c == nullptr)
        return SC_ALLOC_FAILED;
    if (m_keySet)
        c->setKey(m_A, m_pub);
    *out = c;
    return SC_OK;
}

template <unsigned N>
int TEdDSAVerifier<N>::SetParam(uint32_t type, const uint8_t* data, uint32_t length, uint32_t)
{
    if (type > EDDSA_PARAM_PUBLIC_KEY)
        return SC_BAD_PARAM_TYPE;
    if (data == nullptr)
        return SC_NULL_ARG;
    switch (type) {
    case EDDSA_PARAM_BASE_POINT:
        return SC_NOT_SUPPORTED;
    case EDDSA_PARAM_MODE:
        if (length > 4)
            return SC_BAD_PARAM_LENGTH;
        return m_h.setMode(data, length);
    case EDDSA_PARAM_CONTEXT:
        if (length > 32)
            return SC_BAD_PARAM_LENGTH;
        return m_h.setContext(data, length);
    default:
        return SC_NOT_SUPPORTED; // the public key is set through Load: nothing changes here
    }
}
