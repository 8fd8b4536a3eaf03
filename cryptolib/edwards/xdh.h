#pragma once
// X25519 and X448 key agreement after RFC 7748 on the Montgomery curves
// v^2 = u^3 + A*u^2 + u (Curve25519, Curve448). The party TEdCKASDH1Initiator<N> holds a
// clamped private scalar, hands out its public u-coordinate and computes the shared secret
// from a peer's TEdCKASDH1PublicKey<N>; both come from createKeyAgreementCtxRFC7748
// (family 42, algorithm 73; size 255 or 448).
//
// The ladder reads every bit of the scalar with masked swaps, so it is right for any
// scalar (the order check of a public key multiplies by the odd group order) and runs in
// the same steps for every secret. Beyond RFC 7748, a peer u on the quadratic twist is
// refused when the public key is loaded, an all-zero shared secret is refused, and the
// secret can be read only after a successful computation.
#include "bigint/tbignum.h"
#include "common/algid.h"
#include "common/memaligner.h"
#include "edwards/montcurve.h"
#include "field/fpfield.h"
#include "keyagreement/ikas.h"

#include <cstdint>
#include <memory>

template <unsigned N>
class TRFC7748Params : public TMemAligner16 {
public:
    using Fe = TBigNum<N>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t kBytes = N == 255 ? 32 : 56;     // u-coordinates, scalars, secrets
    static constexpr uint32_t kScalarBits = N == 255 ? 255 : 448;

    TRFC7748Params();
    bool ok() const { return m_field != nullptr; }

    const IField<N>* GetField() const { return m_field.get(); }
    const IField<N>* GetOrderField() const { return m_orderField.get(); }
    // The curve's point arithmetic (affine, x-only, ladder); null when it could not be made.
    const TFpMontgomeryCurveEquation<N>* GetCurve() const { return m_curve.get(); }
    const Fe* GetOrder() const { return &m_order; }
    uint32_t GetA() const { return N == 255 ? 486662 : 156326; }
    uint32_t GetBaseU() const { return N == 255 ? 9 : 5; }

    // The u-coordinate as the curve uses it: X25519 drops bit 255; reduced below p.
    void decodeU(const uint8_t* u, Fe& out) const;
    // out = u-coordinate of k*P (k: kLen little-endian bytes, every bit read); false when the
    // result is the neutral element or the point of order two (an all-zero output).
    bool ladder(const Fe& x1, const uint8_t* k, uint32_t kLen, Fe& out) const;
    // u^3 + A*u^2 + u is a square (u a point of the curve, not of the twist).
    bool onCurve(const Fe& u) const;
    // w = u^3 + A*u^2 + u.
    void curveRhs(const Fe& u, Fe& w) const;
    // n*P is the neutral element (P from its reduced u).
    bool hasOrderN(const Fe& u) const;

private:
    std::unique_ptr<IField<N>> m_field;
    std::unique_ptr<IField<N>> m_orderField;
    std::unique_ptr<TFpMontgomeryCurveEquation<N>> m_curve;
    Fe m_order;
};

// The RFC 7748 parameter set under its long class name.
template <unsigned N, class Num = TBigNum<N>>
using TRFC7748FpSystemParams = TRFC7748Params<N>;

// The X25519 / X448 functions of RFC 7748 (scalar clamped here, u decoded as the RFC
// decodes it); false when the output is all zero.
bool x25519(const uint8_t scalar[32], const uint8_t u[32], uint8_t out[32]);
bool x448(const uint8_t scalar[56], const uint8_t u[56], uint8_t out[56]);

template <unsigned N>
class TEdCKASDH1PublicKey final : public IKASPublicKey, public TMemAligner16 {
public:
    using Params = TRFC7748Params<N>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t L = Params::kBytes;

    TEdCKASDH1PublicKey(AlgId id, std::shared_ptr<const Params> params) : m_algId(id), m_params(std::move(params)) {}

    int Release() override;
    // u (L bytes), u ‖ v (2L bytes) or, prefixed, 0x04 ‖ u ‖ v. A u of the twist is refused
    // (SC_NO_ROOT); validate also refuses points outside the subgroup of order n (SC_BAD_POINT).
    int Load(const uint8_t* data, uint32_t length, uint8_t validate, uint8_t prefixed) override;
    // Formats 0 and 1: the L bytes of u.
    int Save(uint8_t* out, uint32_t* length, uint32_t format) const override;
    AlgId GetAlgId() const override { return m_algId; }
    uint32_t GetKeyBits() const override { return 2 * N; }
    int Clone(IKASPublicKey** out) const override;

    void setKey(const uint8_t* u);

private:
    AlgId m_algId;
    std::shared_ptr<const Params> m_params;
    bool m_keySet = false;
    uint8_t m_u[L] = {};
};

template <unsigned N>
class TEdCKASDH1Initiator final : public IKASPrivateKey, public TMemAligner16 {
public:
    using Params = TRFC7748Params<N>;
    using Fe = TBigNum<N>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t L = Params::kBytes;
    // Longest private-key string taken; only the first L bytes count.
    static constexpr uint32_t kMaxLoad = N == 255 ? 64 : 112;

    TEdCKASDH1Initiator(AlgId id, IRNG* rng, std::shared_ptr<const Params> params)
        : m_algId(id), m_rng(rng), m_params(std::move(params))
    {
    }
    ~TEdCKASDH1Initiator() override;

    int Release() override;
    int Load(const uint8_t* data, uint32_t length, uint8_t check) override;
    int Save(uint8_t* out, uint32_t* length) const override;
    AlgId GetAlgId() const override { return m_algId; }
    int Generate() override;
    int CreatePublicKey(IKASPublicKey** out) override;
    int GetPublicKey(IKASPublicKey** out) override;
    uint32_t GetKeyBits() const override { return N; }
    uint32_t GetParamCount() const override { return 1; }
    int SetParam(uint32_t type, const uint8_t* data, uint32_t length, uint32_t format) override;
    int ComputeKeyEx(IKASPrivateKey*, IKASPublicKey*, IKASPublicKey*, IKASPublicKey*) override { return SC_NOT_PROVIDED; }
    int ComputeKey(IKASPublicKey* peer) override;
    // Format 0 (and for X448 1 and 3): the L bytes of the shared u; X448 format 2: u ‖ 1.
    int GetSharedSecret(uint32_t format, uint8_t* out, uint32_t* length) const override;
    int CreatePrivateKey(IKASPrivateKey** out) override;
    int GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const override;
    int GenerateParam(uint32_t type) override;
    int Clone(IKASPrivateKey** out) const override;

private:
    void clamp();
    void wipeShared();

    AlgId m_algId;
    IRNG* m_rng;
    std::shared_ptr<const Params> m_params;
    bool m_keySet = false;
    bool m_sharedSet = false;
    uint8_t m_scalar[L] = {};
    uint8_t m_shared[L] = {};
};

int createKeyAgreementCtxRFC7748(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                 IKASPrivateKey** out);

extern template class TRFC7748Params<255>;
extern template class TRFC7748Params<448>;
extern template class TEdCKASDH1PublicKey<255>;
extern template class TEdCKASDH1PublicKey<448>;
extern template class TEdCKASDH1Initiator<255>;
extern template class TEdCKASDH1Initiator<448>;
