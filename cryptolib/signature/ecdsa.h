#pragma once
// ECDSA (FIPS 186-4, SEC 1) and EC-GDSA (BSI TR-03111) key objects over the Weierstrass
// curves: prime curves (Num = TBigNum<N>), binary curves (Num = TBigPoly<N>) and the SEC 2
// Koblitz curves (Curve = IKoblitzCurveEquation<N>).
//
//   TECDSASigner / TECGDSASigner      the private key d; sign hash values into TECSignature<N>
//   TECDSAVerifier / TECGDSAVerifier  the public point Q (d*G, or d^-1*G for EC-GDSA)
//
// One template pair serves both schemes; they differ only in the equations (ecdsa_core.h),
// the public key and a few refusals. Params is the parameter-set interface (IECSystemParams,
// IECBrSystemParams or IKCSystemParams) of the set the keys share with their verifiers and
// clones through a shared pointer; one instance serves every set of its size and interface.
//
// Hash values, keys and coordinates are little-endian bytes; a caller holding a big-endian
// digest reverses it. Both schemes use the leftmost bitlen(n) bits of the digest, as the
// standards say. ECDSA takes a digest of any length; EC-GDSA refuses one longer than
// 8 * ceil(N/32) bytes.
//
// Refusals beyond the plain interface: a private key outside [1, n - 1] is never loaded; a
// public key from outside is always checked (reduced coordinates, on the curve, not
// infinity, of order n); the base point cannot be replaced (the group keeps its own G, so a
// new one would be reported but never used).
#include "ec/params/ecsysparams.h"
#include "signature/ecdsa_core.h"
#include "signature/ecsignature.h"
#include "signature/isignature.h"

#include <memory>

class IRNG;

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
class TECVerifier final : public IDSPublicKey, public TMemAligner16 {
public:
    using Affine = TAffineECPoint<N, Num>;
    using Scalar = TBigNum<N>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;

    TECVerifier(AlgId id, std::shared_ptr<const Params> params);
    ~TECVerifier() override = default;

    int Release() override;
    // Prefixed: 0x02/0x03 || x, 0x04 || x || y; unprefixed: x || y or the one-number
    // compressed value. The point is always validated, whatever `validate` says; a failed
    // load leaves no key.
    int Load(const uint8_t* data, uint32_t length, uint8_t validate, uint8_t prefixed) override;
    int Save(uint8_t* out, uint32_t* length, uint32_t format) const override;
    AlgId GetAlgId() const override { return m_id; }
    uint32_t GetKeyBits() const override { return 2 * N; }
    int CreateSignature(ISignature** out) override;
    int Reserved() override { return S == ECScheme::ECDSA ? SC_OK : SC_NOT_PROVIDED; }
    int Verify(const uint8_t* msg, uint32_t length, const ISignature* signature) override;
    int Clone(IDSPublicKey** out) const override;
    int SetParam(uint32_t, const uint8_t*, uint32_t, uint32_t) override { return SC_NOT_SUPPORTED; }

    // The signer's own public point, a group element by construction: only infinity is refused.
    int SetOwnPoint(const Affine& Q);

private:
    AlgId m_id;
    bool m_keySet = false;
    Affine m_Q;
    std::shared_ptr<const Params> m_params;
};

template <ECScheme S, unsigned N, class Num, class Params, class Curve>
class TECSigner final : public IDSPrivateKey, public TMemAligner16 {
public:
    using Affine = TAffineECPoint<N, Num>;
    using Scalar = TBigNum<N>;
    using Verifier = TECVerifier<S, N, Num, Params, Curve>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t kB = (N + 7) / 8;               // Save length
    static constexpr uint32_t kLoadLimit = 8 * ((N + 31) / 32); // longest key string
    // Draws of Generate before a generator that yields only zero is reported (SC_REJECTED).
    static constexpr unsigned kMaxDraws = 64;

    TECSigner(AlgId id, IRNG* rng, std::shared_ptr<const Params> params);
    ~TECSigner() override;

    int Release() override;
    // d from little-endian bytes; d = 0 and d >= n are refused (SC_BAD_KEY, no key), with or
    // without `check`.
    int Load(const uint8_t* data, uint32_t length, uint8_t check, uint32_t format) override;
    int Save(uint8_t* out, uint32_t* length, uint32_t format) const override;
    AlgId GetAlgId() const override { return m_id; }
    // d = u^-1 mod n for a uniform draw u in [1, n - 1].
    int Generate() override;
    int CreatePublicKey(IDSPublicKey** out) override;
    int GetPublicKey(IDSPublicKey** out) override;
    uint32_t GetKeyBits() const override { return N; }
    int CreateSignature(ISignature** out) override;
    // No pre-signature in these schemes: nothing is made and nothing consumed.
    int CreatePreSignature(IPreSignature**) override { return SC_OK; }
    int Prepare(IPreSignature*) override { return m_rng != nullptr ? SC_OK : SC_BAD_SEQUENCE; }
    IPreSignature* GetPreSignature() override { return nullptr; }
    int Sign(const uint8_t* msg, uint32_t length, ISignature* signature) override;
    int GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const override;
    uint32_t GetParamCount() const override { return 1; }
    int GenerateParam(uint32_t type) override;
    int SetParam(uint32_t type, const uint8_t* data, uint32_t length, uint32_t format) override;
    int Clone(IDSPrivateKey** out) const override;

private:
    void wipeKey();

    AlgId m_id;
    Scalar m_d;
    IRNG* m_rng;
    bool m_keySet = false;
    std::shared_ptr<const Params> m_params;
};

template <unsigned N, class Num, class Params, class Curve>
using TECDSASigner = TECSigner<ECScheme::ECDSA, N, Num, Params, Curve>;
template <unsigned N, class Num, class Params, class Curve>
using TECDSAVerifier = TECVerifier<ECScheme::ECDSA, N, Num, Params, Curve>;
template <unsigned N, class Num, class Params, class Curve>
using TECGDSASigner = TECSigner<ECScheme::ECGDSA, N, Num, Params, Curve>;
template <unsigned N, class Num, class Params, class Curve>
using TECGDSAVerifier = TECVerifier<ECScheme::ECGDSA, N, Num, Params, Curve>;

// Creators: null when memory runs out (the share of the parameters is then given up).
template <unsigned N, class Num, class Params, class Curve>
IDSPrivateKey* createECDSASigner(AlgId id, IRNG* rng, std::shared_ptr<const Params> params)
{
    return new TECDSASigner<N, Num, Params, Curve>(id, rng, std::move(params));
}
template <unsigned N, class Num, class Params, class Curve>
IDSPrivateKey* createECGDSASigner(AlgId id, IRNG* rng, std::shared_ptr<const Params> params)
{
    return new TECGDSASigner<N, Num, Params, Curve>(id, rng, std::move(params));
}
template <unsigned N, class Num, class Params, class Curve>
IDSPublicKey* createECDSAVerifier(AlgId id, std::shared_ptr<const Params> params)
{
    return new TECDSAVerifier<N, Num, Params, Curve>(id, std::move(params));
}
template <unsigned N, class Num, class Params, class Curve>
IDSPublicKey* createECGDSAVerifier(AlgId id, std::shared_ptr<const Params> params)
{
    return new TECGDSAVerifier<N, Num, Params, Curve>(id, std::move(params));
}

class ICommonSystemParams;

// The per-family signer factories. Arguments as createDigitalSignatureCtx; checks in the
// order out (-14), family (-4), size (-9), algorithm byte (-13), then the parameter set's
// own refusals (precompute not 0/1 or parallel type not 0/1/4: -13) before a signer is
// made; -2 when memory runs out.
//   FIPS 186-3: family 20 (P-192 ... P-521; ECDSA 0x21, EC-GDSA 0x22) and 19 (B-163 ...
//               B-571; ECDSA only). P-256, P-521, B-283 and B-571 always take the comb.
//   RFC 5639:   family 38 (brainpoolP160r1 ... P512r1) and 21 (the t1 curves); 0x21, 0x22.
//   SEC 2:      family 39, secp192k1, secp224k1 (224 or 225), secp256k1; ECDSA whatever
//               byte 0 holds.
int createDigitalSignatureCtxFIPS1863(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                      IDSPrivateKey** out);
int createDigitalSignatureCtxRFC5639(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                     IDSPrivateKey** out);
int createDigitalSignatureCtxSEC2(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                  IDSPrivateKey** out);

// The same from caller-described parameters (the size is the object's field size; the set
// validates every value and its refusal is returned unchanged):
//   FIPS 186-3: 19 and 24 (binary; 24 reduces by the caller's polynomial), 20 and 25
//               (prime; 25 reduces by Barrett); ECDSA and EC-GDSA on both.
//   RFC 5639:   26, 38 (r-curves), 21, 27 (t-curves).
//   SEC 2:      39 (192, 224 or 225, 256) and 40 (192, 224, 256); secp224k1 always at 225
//               bits, the size of its order.
int createDigitalSignatureCtxExFIPS1863(AlgId id, IRNG* rng, const ICommonSystemParams* cp, IDSPrivateKey** out);
int createDigitalSignatureCtxExRFC5639(AlgId id, IRNG* rng, const ICommonSystemParams* cp, IDSPrivateKey** out);
int createDigitalSignatureCtxExSEC2(AlgId id, IRNG* rng, const ICommonSystemParams* cp, IDSPrivateKey** out);
