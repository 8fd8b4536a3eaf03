#pragma once
// The RSA encryption key objects: TRSADecryptor (private key, raw RSADP) and
// TRSAEncryptor (public key, raw RSAEP), one class template each over the modulus size
// and the number policy of the arithmetic backend (serial, two-thread, multi-thread).
#include "common/iencryption.h"
#include "rsa/rsa_private_core.h"
#include "rsa/rsa_public_key.h"

template <unsigned N, template <unsigned> class LN>
class TRSAEncryptor final : public TLibObject<IEPublicKey> {
public:
    static constexpr uint32_t L = N / 8;
    using Reg = TBigReg<N>;

    TRSAEncryptor(AlgId id, IFParamsPtr<N> params);

    // (n, e) halves of floor(len / 2) bytes; n odd and above 1, e odd, 3 <= e < 2^32.
    int Load(const uint8_t* data, uint32_t len, uint8_t, uint32_t) override { return m_key.Load(data, len); }
    int Save(uint8_t* out, uint32_t* len, uint32_t) const override { return m_key.Save(out, len); }
    uint32_t GetKeyBits() const override { return N; }
    int Encrypt(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen) override;
    int Clone(IEPublicKey** out) const override;

private:
    TRSAPublicKeyCore<N, LN> m_key;
    IFParamsPtr<N> m_params;
};

template <unsigned N, template <unsigned> class LN>
class TRSADecryptor final : public TLibObject<IEPrivateKey> {
public:
    static constexpr uint32_t L = N / 8;
    using Core = TRSAPrivateKeyCore<N, LN>;

    TRSADecryptor(AlgId id, IRNG* rng, IFParamsPtr<N> params);

    int Load(const uint8_t* data, uint32_t len, uint8_t check, uint32_t format) override
    {
        return m_core.Load(data, len, check, format);
    }
    int Save(uint8_t* out, uint32_t* len, uint32_t format) const override { return m_core.Save(out, len, format); }
    int Generate() override { return m_core.Generate(); }
    int CreatePublicKey(IEPublicKey** out) override;
    int GetPublicKey(IEPublicKey** out) override;
    uint32_t GetKeyBits() const override { return N; }
    int Decrypt(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen) override;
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
    int Clone(IEPrivateKey** out) const override;

    const Core& GetCore() const { return m_core; }

private:
    Core m_core;
};

// Creators: null when no storage is available.
template <unsigned N, template <unsigned> class LN>
IEPrivateKey* createRSADecryptor(AlgId id, IRNG* rng, IFParamsPtr<N> params);
template <unsigned N, template <unsigned> class LN>
IEPublicKey* createRSAEncryptor(AlgId id, IFParamsPtr<N> params);

// The RSA route of createEncryptionCtx: size rounded up to a supported one, the backend
// by parallel type (0, 1 serial; 2 two-thread; 3, 4 multi-thread).
int createEncryptionCtxRSA(AlgId id, IRNG* rng, uint32_t bits, uint32_t parallelType, IEPrivateKey** out);

#define RSA_EXTERN_KEYS(n)                                                                             \
    extern template class TRSAEncryptor<n, TLargeNum>;                                                 \
    extern template class TRSAEncryptor<n, TLargeNum2x>;                                               \
    extern template class TRSAEncryptor<n, TLargeNumMx>;                                               \
    extern template class TRSADecryptor<n, TLargeNum>;                                                 \
    extern template class TRSADecryptor<n, TLargeNum2x>;                                               \
    extern template class TRSADecryptor<n, TLargeNumMx>;
RSA_MODULUS_SIZES(RSA_EXTERN_KEYS)
#undef RSA_EXTERN_KEYS
