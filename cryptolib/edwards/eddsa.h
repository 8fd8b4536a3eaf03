#pragma once
// EdDSA after RFC 8032: TEdDSASigner<255> signs Ed25519, Ed25519ctx and Ed25519ph,
// TEdDSASigner<448> Ed448 and Ed448ph; TEdDSAVerifier<N> verifies them. Signers come from
// createDigitalSignatureCtxRFC8032 (family 32, algorithm 42), verifiers from a signer.
//
// Variants (parameter EDDSA_PARAM_MODE): 0 with the context of EDDSA_PARAM_CONTEXT
// (Ed25519ctx, which needs a non-empty context, or Ed448), 1 prehash (the message is the
// caller's 64-byte SHA-512 or SHAKE256 digest), 2 plain Ed25519 (Ed448 refuses it). A new
// object is in mode 0.
//
// The public key is always derived from the private key (when it is loaded or generated);
// a caller-supplied key is only compared with it. Signatures export in the RFC 8032
// lengths (64, 114 bytes); verification refuses non-canonical R, A and S.
#include "common/algid.h"
#include "common/memaligner.h"
#include "edwards/rfc8032params.h"
#include "hash/sha.h"
#include "hash/sha3.h"
#include "signature/ecsignature.h"
#include "signature/isignature.h"

#include <cstdint>
#include <memory>

class IRNG;

enum : uint32_t {
    EDDSA_PARAM_BASE_POINT = 0,
    EDDSA_PARAM_MODE = 1,
    EDDSA_PARAM_CONTEXT = 2,
    EDDSA_PARAM_PUBLIC_KEY = 3,
};

enum : uint32_t {
    EDDSA_MODE_CTX = 0,
    EDDSA_MODE_PH = 1,
    EDDSA_MODE_PURE = 2,
};

template <unsigned N>
struct TEdDSATraits;

template <>
struct TEdDSATraits<255> {
    static constexpr uint32_t kEnc = 32;          // encodings of points and private keys
    static constexpr uint32_t kDigest = 64;
    static constexpr uint32_t kMaxKeyLoad = 64;
    static constexpr uint32_t kKeyBits = 255;
    static constexpr uint32_t kPublicBits = 510;
    static constexpr const char* kDom = "SigEd25519 no Ed25519 collisions";
    static constexpr uint32_t kDomLen = 32;
    static constexpr bool kPureMode = true;
    // SHA-512.
    struct Hash {
        CSHA512 core;
        void begin() { core.Init(); }
        void update(const uint8_t* p, uint32_t n) { core.Update(p, n); }
        void finish(uint8_t* out)
        {
            core.FinalBits(0, 0);
            core.GetDigest(out, kDigest);
        }
    };
};

template <>
struct TEdDSATraits<448> {
    static constexpr uint32_t kEnc = 57;
    static constexpr uint32_t kDigest = 114;
    static constexpr uint32_t kMaxKeyLoad = 120;
    static constexpr uint32_t kKeyBits = 456;
    static constexpr uint32_t kPublicBits = 896;
    static constexpr const char* kDom = "SigEd448";
    static constexpr uint32_t kDomLen = 8;
    static constexpr bool kPureMode = false;
    // SHAKE256 with 114 output bytes (one squeeze of the 136-byte rate).
    struct Hash {
        CSHAKE_256 core;
        void begin() { core.Init(); }
        void update(const uint8_t* p, uint32_t n) { core.Update(p, n); }
        void finish(uint8_t* out)
        {
            core.FinalBits(0, 0);
            std::memcpy(out, core.state, kDigest);
        }
    };
};

// Mode and context of a signer or verifier, and the hashing that depends on them.
template <unsigned N>
class TEdDSAHashing {
public:
    using Traits = TEdDSATraits<N>;
    using Params = TRFC8032Params<N>;
    using Fe = TBigNum<N>;

    ~TEdDSAHashing() { secureWipe(m_ctx, sizeof(m_ctx)); }

    // SC_BAD_PARAM_LENGTH for a mode the curve lacks or Ed25519ctx without context;
    // SC_BAD_LENGTH for a prehash message that is not 64 bytes.
    int checkMode(uint32_t msgLen) const;
    // H(dom ‖ a ‖ b ‖ msg) mod L (dom only where the variant has it); secret: the nonce,
    // reduced in constant time.
    void hashToScalar(const Params& params, const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen,
                      const uint8_t* msg, uint32_t msgLen, Fe& out, bool secret);
    int setMode(const uint8_t* data, uint32_t len);
    int setContext(const uint8_t* data, uint32_t len);
    void reset()
    {
        m_mode = 0;
        m_ctxLen = 0;
        secureWipe(m_ctx, sizeof(m_ctx));
    }

    uint32_t m_mode = 0;
    uint8_t m_ctx[32] = {};
    uint32_t m_ctxLen = 0;
    typename Traits::Hash m_hash;
};

template <unsigned N>
class TEdDSAVerifier;

template <unsigned N>
class TEdDSASigner final : public IDSPrivateKey, public TMemAligner16 {
public:
    using Traits = TEdDSATraits<N>;
    using Params = TRFC8032Params<N>;
    using Fe = TBigNum<N>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t E = Traits::kEnc;

    TEdDSASigner(AlgId id, IRNG* rng, std::shared_ptr<const Params> params);
    ~TEdDSASigner() override;

    int Release() override;
    int Load(const uint8_t* data, uint32_t length, uint8_t check, uint32_t format) override;
    int Save(uint8_t* out, uint32_t* length, uint32_t format) const override;
    AlgId GetAlgId() const override { return m_algId; }
    int Generate() override;
    int CreatePublicKey(IDSPublicKey** out) override;
    int GetPublicKey(IDSPublicKey** out) override;
    uint32_t GetKeyBits() const override { return Traits::kKeyBits; }
    int CreateSignature(ISignature** out) override;
    int CreatePreSignature(IPreSignature**) override { return SC_OK; }
    int Prepare(IPreSignature*) override { return SC_OK; }
    IPreSignature* GetPreSignature() override { return nullptr; }
    int Sign(const uint8_t* msg, uint32_t length, ISignature* signature) override;
    int GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const override;
    uint32_t GetParamCount() const override { return 4; }
    int GenerateParam(uint32_t type) override;
    int SetParam(uint32_t type, const uint8_t* data, uint32_t length, uint32_t format) override;
    int Clone(IDSPrivateKey** out) const override;
    // The parameter set the object was made over (shared with what it makes).
    const Params& GetSystemParams() const { return *m_params; }

private:
    // Expands the first E bytes of the private key: scalar, prefix and public key A.
    void expand();
    void wipeKey();

    AlgId m_algId;
    IRNG* m_rng;
    std::shared_ptr<const Params> m_params;
    bool m_keySet = false;
    uint8_t m_priv[E] = {};
    uint8_t m_prefix[E] = {};
    uint8_t m_scalar[Params::kScalarBytes] = {}; // s mod L, little-endian
    Fe m_s;                                      // the same as a field element
    uint8_t m_pub[E] = {};                       // the encoding of A = s*B
    typename Params::Aff m_A;
    TEdDSAHashing<N> m_h;
};

template <unsigned N>
class TEdDSAVerifier final : public IDSPublicKey, public TMemAligner16 {
public:
    using Traits = TEdDSATraits<N>;
    using Params = TRFC8032Params<N>;
    using Fe = TBigNum<N>;
    using Curve = typename Params::Curve;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t E = Traits::kEnc;
    static constexpr uint32_t kCoord = Curve::kCoordBytes;

    TEdDSAVerifier(AlgId id, std::shared_ptr<const Params> params);
    ~TEdDSAVerifier() override = default;

    int Release() override;
    // Forms: the E-byte RFC 8032 encoding; x ‖ y (2 * coordinate bytes); with the prefixed
    // flag 0x04 ‖ x ‖ y. Coordinates must be below p and on the curve; validate adds the
    // test that L*A is neutral. A failed load leaves no key.
    int Load(const uint8_t* data, uint32_t length, uint8_t validate, uint8_t prefixed) override;
    // Formats: 0 x ‖ y, 1 0x04 ‖ x ‖ y, 2 the RFC 8032 encoding, 3 a zero byte and the encoding.
    int Save(uint8_t* out, uint32_t* length, uint32_t format) const override;
    AlgId GetAlgId() const override { return m_algId; }
    uint32_t GetKeyBits() const override { return Traits::kPublicBits; }
    int CreateSignature(ISignature** out) override;
    int Reserved() override { return SC_OK; }
    int Verify(const uint8_t* msg, uint32_t length, const ISignature* signature) override;
    int Clone(IDSPublicKey** out) const override;
    int SetParam(uint32_t type, const uint8_t* data, uint32_t length, uint32_t format) override;

    // Sets A from a signer (already derived and checked).
    void setKey(const typename Params::Aff& A, const uint8_t* enc);

private:
    AlgId m_algId;
    std::shared_ptr<const Params> m_params;
    bool m_keySet = false;
    typename Params::Aff m_A;
    uint8_t m_pub[E] = {};
    TEdDSAHashing<N> m_h;
};

// Family 32 (RFC 8032), algorithm 42 (EdDSA); size 255 (Ed25519) or 448 (Ed448).
// precompute is not used: the fixed-base table is always there. Parallel types above 4 are
// refused; the others compute alike.
int createDigitalSignatureCtxRFC8032(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute,
                                     uint32_t parallelType, IDSPrivateKey** out);

extern template class TEdDSAHashing<255>;
extern template class TEdDSAHashing<448>;
extern template class TEdDSASigner<255>;
extern template class TEdDSASigner<448>;
extern template class TEdDSAVerifier<255>;
extern template class TEdDSAVerifier<448>;
