#pragma once
// Definitions of the RSA signature keys; included by the instantiation files only.
#include "rsa/rsa_private_core_impl.h"
#include "rsa/rsa_public_key_impl.h"
#include "signature/rsasig.h"

namespace rsasig {

// Representative bytes into a register, zero above them.
template <unsigned N>
void loadRep(const uint8_t* f, uint32_t fLen, TBigReg<N>* x)
{
    mpw::zero<TBigReg<N>::D>(x->w);
    for (uint32_t j = 0; j < fLen; ++j)
        x->w[j / 4] |= uint32_t(f[j]) << (8 * (j % 4));
}

} // namespace rsasig

template <unsigned N, template <unsigned> class LN, RSAScheme S>
TRSAVerifierT<N, LN, S>::TRSAVerifierT(AlgId id, IFParamsPtr<N> params) : TLibObject(id), m_params(std::move(params))
{
}

template <unsigned N, template <unsigned> class LN, RSAScheme S>
int TRSAVerifierT<N, LN, S>::CreateSignature(ISignature** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = new TIFSignature<N>();
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <unsigned N, template <unsigned> class LN, RSAScheme S>
int TRSAVerifierT<N, LN, S>::Verify(const uint8_t* f, uint32_t fLen, const ISignature* signature)
{
    if (f == nullptr)
        return SC_NULL_ARG;
    if (fLen > L)
        return SC_BAD_LENGTH;
    const auto* sig = dynamic_cast<const TIFSignature<N>*>(signature);
    if (sig == nullptr)
        return SC_BAD_FORMAT;
    const Reg& s = sig->S();
    const Reg& n = m_key.Modulus();
    // A verifier without a key has n = 0 and refuses every value here.
    if (!m_key.KeySet() || Reg::Compare(&s, &n) >= 0 || mpw::isZero<Reg::W>(s.w))
        return SC_BAD_LENGTH;
    Reg fr, t;
    rsasig::loadRep<N>(f, fLen, &fr);
    if (Reg::Compare(&fr, &n) >= 0)
        return SC_OUT_OF_RANGE;
    m_key.Power(&s, &t);
    if constexpr (S == RSAScheme::RSA2) {
        // The representative is t or n - t, whichever is even (n is odd), and 12 or 6
        // mod 16: the two forms Sign takes.
        const auto isRep = [](const Reg& v) { return (v.w[0] & 15) == 12 || (v.w[0] & 15) == 6; };
        if (!isRep(t)) {
            Reg c;
            Reg::Sub(&c, &n, &t);
            mpw::copy<Reg::D>(t.w, c.w);
            if (!isRep(t))
                return SC_MISMATCH;
        }
    }
    return Reg::Compare(&fr, &t) == 0 ? SC_OK : SC_MISMATCH;
}

template <unsigned N, template <unsigned> class LN, RSAScheme S>
int TRSAVerifierT<N, LN, S>::Clone(IDSPublicKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    auto* copy = static_cast<TRSAVerifierT*>(createRSAVerifier<N, LN, S>(m_algId, m_params));
    if (copy == nullptr)
        return SC_ALLOC_FAILED;
    if (const int rc = copy->m_key.CopyFrom(m_key); rc != SC_OK) {
        copy->Release();
        return rc;
    }
    *out = copy;
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN, RSAScheme S>
TRSASignerT<N, LN, S>::TRSASignerT(AlgId id, IRNG* rng, IFParamsPtr<N> params)
    : TLibObject(id), m_core(rng, std::move(params), RSAKeyRules {true})
{
}

template <unsigned N, template <unsigned> class LN, RSAScheme S>
int TRSASignerT<N, LN, S>::CreatePublicKey(IDSPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = createRSAVerifier<N, LN, S>(m_algId, m_core.Params());
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <unsigned N, template <unsigned> class LN, RSAScheme S>
int TRSASignerT<N, LN, S>::GetPublicKey(IDSPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    uint8_t block[2 * L];
    int rc = m_core.PublicBlock(block);
    if (rc != SC_OK)
        return rc;
    IDSPublicKey* key = createRSAVerifier<N, LN, S>(m_algId, m_core.Params());
    if (key == nullptr)
        return SC_ALLOC_FAILED;
    rc = key->Load(block, 2 * L, 0, 0);
    if (rc != SC_OK) {
        key->Release();
        return rc;
    }
    *out = key;
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN, RSAScheme S>
int TRSASignerT<N, LN, S>::CreateSignature(ISignature** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = new TIFSignature<N>();
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <unsigned N, template <unsigned> class LN, RSAScheme S>
int TRSASignerT<N, LN, S>::Sign(const uint8_t* f, uint32_t fLen, ISignature* signature)
{
    if (f == nullptr)
        return SC_NULL_ARG;
    if (!m_core.KeySet())
        return SC_NOT_READY;
    if (fLen > L)
        return SC_BAD_LENGTH;
    auto* sig = dynamic_cast<TIFSignature<N>*>(signature);
    if (sig == nullptr)
        return SC_BAD_FORMAT;
    const Reg* n = &m_core.Key().first.n;
    rsagen::WipedReg<N> fr, s;
    rsasig::loadRep<N>(f, fLen, &fr);
    if constexpr (S == RSAScheme::RSA2) {
        const uint32_t low = fr.w[0] & 15;
        if (low != 6 && low != 12)
            return SC_OUT_OF_RANGE;
    }
    if (Reg::Compare(&fr, n) >= 0)
        return SC_OUT_OF_RANGE;
    // Blinded and checked by e when e is known (a fault never releases a wrong value).
    const int rc = m_core.PrivateOp(&fr, &s);
    if (rc != SC_OK)
        return rc;
    if constexpr (S == RSAScheme::RSA2) {
        rsagen::WipedReg<N> c;
        Reg::Sub(&c, n, &s);
        // min(s, n - s); a masked select, as s is still a secret here.
        const uint32_t mask = 0u - uint32_t(Reg::Compare(&s, &c) > 0);
        for (unsigned i = 0; i < Reg::W; ++i)
            s.w[i] = (s.w[i] & ~mask) | (c.w[i] & mask);
    }
    mpw::zero<Reg::D>(sig->S().w);
    mpw::copy<Reg::W>(sig->S().w, s.w);
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN, RSAScheme S>
int TRSASignerT<N, LN, S>::Clone(IDSPrivateKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    auto* copy = static_cast<TRSASignerT*>(createRSASigner<N, LN, S>(m_algId, m_core.Rng(), m_core.Params()));
    if (copy == nullptr)
        return SC_ALLOC_FAILED;
    const int rc = copy->m_core.CopyKeyFrom(m_core);
    if (rc != SC_OK) {
        copy->Release();
        return rc;
    }
    *out = copy;
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN, RSAScheme S>
IDSPrivateKey* createRSASigner(AlgId id, IRNG* rng, IFParamsPtr<N> params)
{
    return new TRSASignerT<N, LN, S>(id, rng, std::move(params));
}

template <unsigned N, template <unsigned> class LN, RSAScheme S>
IDSPublicKey* createRSAVerifier(AlgId id, IFParamsPtr<N> params)
{
    return new TRSAVerifierT<N, LN, S>(id, std::move(params));
}

#define RSASIG_INST_SCHEME(n, P, S)                                                                    \
    template class TRSASignerT<n, P, S>;                                                               \
    template class TRSAVerifierT<n, P, S>;                                                             \
    template IDSPrivateKey* createRSASigner<n, P, S>(AlgId, IRNG*, IFParamsPtr<n>);                    \
    template IDSPublicKey* createRSAVerifier<n, P, S>(AlgId, IFParamsPtr<n>);
#define RSASIG_INST_BACKEND(n, P)                                                                      \
    RSASIG_INST_SCHEME(n, P, RSAScheme::RSA1) RSASIG_INST_SCHEME(n, P, RSAScheme::RSA2)
#define RSASIG_INSTANTIATE(n)                                                                          \
    template class TIFSignature<n>;                                                                    \
    RSASIG_INST_BACKEND(n, TLargeNum) RSASIG_INST_BACKEND(n, TLargeNum2x) RSASIG_INST_BACKEND(n, TLargeNumMx)
