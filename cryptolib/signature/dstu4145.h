#pragma once
// DSTU 4145-2002 signatures over the binary curves of that standard (polynomial basis,
// m = 163, 167, 173, 179, 191, 233, 257, 307, 367, 431).
//
//   TDSTU4145Signer<M>        the private key d; public key Q = -d*G; signs from a prepared
//                             pre-signature: r = trunc_{b-1}(h * x(e*G)), s = (e + d*r) mod n
//   TDSTU4145Verifier<M>      the public key Q; accepts (r, s) when trunc_{b-1}(h * x(s*G + r*Q)) = r
//   TDSTU4145PreSignature<M>  the pair (e, Fe = x(e*G)) that a Prepare computes ahead of Sign
//
// Hash values, keys and coordinates are little-endian bytes; h is the first ceil(m/8) bytes
// of the hash as a GF(2^m) element, 1 when they are all zero. b is the bit length of n.
//
// The pre-signature holds the nonce e: whoever learns e and a signature made with it learns
// d = (s - e) / r. An exported pre-signature is therefore key material, and each one may
// serve one signature only. The signer wipes its own after every Sign.
#include "ec/params/ecsysparams.h"
#include "signature/ecsignature.h"
#include "signature/isignature.h"

#include <memory>

class IRNG;

// The domain parameters the signature objects share: a DSTU 4145 parameter set
// (ec/params/ecparams_sets.h), read-only while they hold it.
template <unsigned M>
using TDstu4145Params = IECSystemParams<M, TBigPoly<M>>;

template <unsigned M>
class TDSTU4145PreSignature final : public IPreSignature, public TMemAligner16 {
public:
    using Num = TBigNum<M>;
    using Poly = TBigPoly<M>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t kB = (M + 7) / 8;
    static constexpr uint32_t kFeLimit = Poly::kMaxLoadBytes;

    TDSTU4145PreSignature();
    ~TDSTU4145PreSignature() override { Wipe(); }

    int Release() override;
    int Load(const uint8_t* data, uint32_t length) override;
    int Save(uint8_t* out, uint32_t* length) const override;
    uint32_t GetPartCount() const override { return 2; }
    int GetPart(uint32_t index, uint8_t* out, uint32_t* length) const override;
    int SetPart(uint32_t index, const uint8_t* data, uint32_t length) override;
    // Copies e and Fe from a pre-signature of this class; another class changes nothing.
    IPreSignature* Assign(const IPreSignature* other) override;

    void Wipe();

    Num e;
    Poly fe;
};

template <unsigned M>
class TDSTU4145Verifier final : public IDSPublicKey, public TMemAligner16 {
public:
    using Domain = TDstu4145Params<M>;
    using Affine = typename Domain::Affine;
    using Num = TBigNum<M>;
    using Poly = TBigPoly<M>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t kB = (M + 7) / 8;

    TDSTU4145Verifier(AlgId id, std::shared_ptr<Domain> domain);
    ~TDSTU4145Verifier() override = default;

    int Release() override;
    // The point is always checked, whatever `validate` says: reduced coordinates, on the
    // curve, not infinity, of order n. A failed load leaves no key.
    int Load(const uint8_t* data, uint32_t length, uint8_t validate, uint8_t prefixed) override;
    int Save(uint8_t* out, uint32_t* length, uint32_t format) const override;
    AlgId GetAlgId() const override { return m_id; }
    uint32_t GetKeyBits() const override { return 2 * M; }
    int CreateSignature(ISignature** out) override;
    int Reserved() override { return SC_OK; }
    int Verify(const uint8_t* msg, uint32_t length, const ISignature* signature) override;
    int Clone(IDSPublicKey** out) const override;
    int SetParam(uint32_t, const uint8_t*, uint32_t, uint32_t) override { return SC_NOT_SUPPORTED; }

    // The signer's own Q = -d*G, a group element by construction: only infinity is refused.
    int SetOwnPoint(const Affine& Q);

private:
    AlgId m_id;
    bool m_keySet = false;
    Affine m_Q;
    std::shared_ptr<Domain> m_domain;
    uint32_t m_orderBits; // b, the bit length of n
};

template <unsigned M>
class TDSTU4145Signer final : public IDSPrivateKey, public TMemAligner16 {
public:
    using Domain = TDstu4145Params<M>;
    using Affine = typename Domain::Affine;
    using Num = TBigNum<M>;
    using Poly = TBigPoly<M>;
    using Pre = TDSTU4145PreSignature<M>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t kB = (M + 7) / 8;
    static constexpr uint32_t kLoadLimit = 8 * ((M + 31) / 32);
    // Draws of Generate and Prepare before a generator that yields only unusable values is
    // reported (SC_REJECTED); an honest generator needs more than one with probability ~2^-m.
    static constexpr unsigned kMaxDraws = 64;

    TDSTU4145Signer(AlgId id, IRNG* rng, std::shared_ptr<Domain> domain);
    ~TDSTU4145Signer() override;

    int Release() override;
    int Load(const uint8_t* data, uint32_t length, uint8_t check, uint32_t format) override;
    int Save(uint8_t* out, uint32_t* length, uint32_t format) const override;
    AlgId GetAlgId() const override { return m_id; }
    int Generate() override;
    int CreatePublicKey(IDSPublicKey** out) override;
    int GetPublicKey(IDSPublicKey** out) override;
    uint32_t GetKeyBits() const override { return M; }
    int CreateSignature(ISignature** out) override;
    int CreatePreSignature(IPreSignature** out) override;
    int Prepare(IPreSignature* pre) override;
    IPreSignature* GetPreSignature() override { return &m_pre; }
    int Sign(const uint8_t* msg, uint32_t length, ISignature* signature) override;
    int GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const override;
    uint32_t GetParamCount() const override { return 1; }
    // The domain is shared and its group keeps its own G: a new base point would be
    // reported but never used, so both are refused.
    int GenerateParam(uint32_t type) override;
    int SetParam(uint32_t type, const uint8_t* data, uint32_t length, uint32_t format) override;
    int Clone(IDSPrivateKey** out) const override;

private:
    void wipeKey();

    AlgId m_id;
    Num m_d;
    Pre m_pre;
    IRNG* m_rng;
    bool m_keySet = false;
    std::shared_ptr<Domain> m_domain;
    uint32_t m_orderBits; // b, the bit length of n
    bool m_prepared = false;
    // Fe of the pre-signature used last: a caller's pre-signature equal to it is refused.
    Poly m_lastFe {};
    bool m_lastFeSet = false;
};

// Creators: null when memory runs out (the shared pointer is then given up).
template <unsigned M>
IDSPrivateKey* createDSTU4145Signer(AlgId id, IRNG* rng, std::shared_ptr<TDstu4145Params<M>> domain);
template <unsigned M>
IDSPublicKey* createDSTU4145Verifier(AlgId id, std::shared_ptr<TDstu4145Params<M>> domain);

#define ORVANE_DSTU4145_SIZES(X) X(163) X(167) X(173) X(179) X(191) X(233) X(257) X(307) X(367) X(431)
#define ORVANE_DSTU4145_EXTERN(m)                                                                                      \
    extern template class TDSTU4145PreSignature<m>;                                                                    \
    extern template class TDSTU4145Verifier<m>;                                                                        \
    extern template class TDSTU4145Signer<m>;
ORVANE_DSTU4145_SIZES(ORVANE_DSTU4145_EXTERN)
#undef ORVANE_DSTU4145_EXTERN
