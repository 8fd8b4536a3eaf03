#pragma once
// RSA signing and verification keys: RSA1 (RSASP1 / RSAVP1) and RSA2 (the ANSI X9.31 form:
// representatives 12 or 6 mod 16, s = min(t, n - t); the verifier takes back whichever of
// t and n - t is even). One template per role, the scheme as a
// parameter; the signers embed the private-key core that the RSA decryptor uses.
//
// Sign and Verify take an already encoded representative (little-endian bytes). A
// signature object that is not the RSA value of this size is refused with SC_BAD_FORMAT.
#include "rsa/rsa_private_core.h"
#include "rsa/rsa_public_key.h"
#include "signature/ifsignature.h"
#include "signature/isignature.h"
#include "common/object.h"

class ICommonSystemParams;

enum class RSAScheme { RSA1, RSA2 };

template <unsigned N, template <unsigned> class LN, RSAScheme S>
class TRSAVerifierT final : public TLibObject<IDSPublicKey> {
public:
    static constexpr uint32_t L = N / 8;
    using Reg = TBigReg<N>;

    TRSAVerifierT(AlgId id, IFParamsPtr<N> params);

    // (n, e) halves of floor(len / 2) bytes; n odd and above 1, e odd, 3 <= e < 2^32.
    int Load(const uint8_t* data, uint32_t len, uint8_t, uint8_t) override { return m_key.Load(data, len); }
    int Save(uint8_t* out, uint32_t* len, uint32_t) const override { return m_key.Save(out, len); }
    uint32_t GetKeyBits() const override { return N; }
    int CreateSignature(ISignature** out) override;
    int Reserved() override { return SC_OK; }
    int Verify(const uint8_t* f, uint32_t fLen, const ISignature* signature) override;
    int Clone(IDSPublicKey** out) const override;
    int SetParam(uint32_t, const uint8_t*, uint32_t, uint32_t) override { return SC_NOT_SUPPORTED; }

private:
    TRSAPublicKeyCore<N, LN> m_key;
    IFParamsPtr<N> m_params;
};

template <unsigned N, template <unsigned> class LN, RSAScheme S>
class TRSASignerT final : public TLibObject<IDSPrivateKey> {
public:
    static constexpr uint32_t L = N / 8;
    using Core = TRSAPrivateKeyCore<N, LN>;
    using Reg = TBigReg<N>;

    TRSASignerT(AlgId id, IRNG* rng, IFParamsPtr<N> params);

    int Load(const uint8_t* data, uint32_t len, uint8_t check, uint32_t format) override
    {
        return m_core.Load(data, len, check, format);
    }
    int Save(uint8_t* out, uint32_t* len, uint32_t format) const override { return m_core.Save(out, len, format); }
    int Generate() override { return m_core.Generate(); }
    int CreatePublicKey(IDSPublicKey** out) override;
    int GetPublicKey(IDSPublicKey** out) override;
    uint32_t GetKeyBits() const override { return N; }
    int CreateSignature(ISignature** out) override;
    // RSA signatures have no pre-signature.
    int CreatePreSignature(IPreSignature**) override { return SC_OK; }
    int Prepare(IPreSignature*) override { return SC_OK; }
    IPreSignature* GetPreSignature() override { return nullptr; }
    int Sign(const uint8_t* f, uint32_t fLen, ISignature* signature) override;
    int GetParam(uint32_t type, uint8_t* out, uint32_t* len, uint32_t) const override
    {
        return m_core.GetParam(type, out, len);
    }
    uint32_t GetParamCount() const override { return 1; }
    int GenerateParam(uint32_t type) override { return m_core.GenerateParam(type); }
    int SetParam(uint32_t type, const uint8_t* data, uint32_t len, uint32_t) override
    {
        return m_core.SetParam(type, data, len);
    }
    int Clone(IDSPrivateKey** out) const override;

private:
    Core m_core;
};

template <unsigned N, template <unsigned> class LN>
using TRSA1Signer = TRSASignerT<N, LN, RSAScheme::RSA1>;
template <unsigned N, template <unsigned> class LN>
using TRSA2Signer = TRSASignerT<N, LN, RSAScheme::RSA2>;
template <unsigned N, template <unsigned> class LN>
using TRSA1Verifier = TRSAVerifierT<N, LN, RSAScheme::RSA1>;
template <unsigned N, template <unsigned> class LN>
using TRSA2Verifier = TRSAVerifierT<N, LN, RSAScheme::RSA2>;

// Creators: null when no storage is available.
template <unsigned N, template <unsigned> class LN, RSAScheme S>
IDSPrivateKey* createRSASigner(AlgId id, IRNG* rng, IFParamsPtr<N> params);
template <unsigned N, template <unsigned> class LN, RSAScheme S>
IDSPublicKey* createRSAVerifier(AlgId id, IFParamsPtr<N> params);

// The RSA route of createDigitalSignatureCtx: byte 0 picks the scheme (0x27 RSA1, 0x28
// RSA2), the size is rounded up to a supported one, the backend follows the parallel type.
int createDigitalSignatureCtxRSA(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                 IDSPrivateKey** out);
// The RSA route of createDigitalSignatureCtxEx: the size and parallel type of the common
// parameters, as for createDigitalSignatureCtxRSA.
int createDigitalSignatureCtxExIF(AlgId id, IRNG* rng, ICommonSystemParams* params, IDSPrivateKey** out);

#define RSASIG_EXTERN_BACKEND(n, P)                                                                    \
    extern template class TRSASignerT<n, P, RSAScheme::RSA1>;                                          \
    extern template class TRSASignerT<n, P, RSAScheme::RSA2>;                                          \
    extern template class TRSAVerifierT<n, P, RSAScheme::RSA1>;                                        \
    extern template class TRSAVerifierT<n, P, RSAScheme::RSA2>;
#define RSASIG_EXTERN(n)                                                                               \
    RSASIG_EXTERN_BACKEND(n, TLargeNum) RSASIG_EXTERN_BACKEND(n, TLargeNum2x) RSASIG_EXTERN_BACKEND(n, TLargeNumMx) \
    extern template class TIFSignature<n>;
RSA_MODULUS_SIZES(RSASIG_EXTERN)
#undef RSASIG_EXTERN
#undef RSASIG_EXTERN_BACKEND
