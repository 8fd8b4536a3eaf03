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
#include "edwards/mcgroup.h"
#include "edwards/montcurve.h"
#include "field/fpfield.h"
#include "keyagreement/ikas.h"

#include <cstdint>
#include <memory>

// One row of the built-in table: the RFC 7748 (sections 4.1, 4.2) constants of a curve,
// numbers as big-endian hex.
struct SMCRFC7748CommonSystemParams {
    uint32_t bits;     // N
    uint32_t A;        // v^2 = u^3 + A*u^2 + u
    uint32_t a24;      // (A + 2) / 4, paired with BB in the doubling: z = E*(BB + a24*E)
    const char* p;
    const char* n;     // the order of the base point
    uint32_t cofactor;
    const char* u;     // the base point
    const char* v;
    // A stored comb table of the row (none; these sets build no comb).
    const uint8_t* combTable = nullptr;
};

// clang-format off
inline constexpr SMCRFC7748CommonSystemParams kRFC7748Rows[2] = {
    { 255, 486662, 121666, "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED",
      "1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED", 8, "9",
      "20AE19A1B8A086B4E01EDD2C7748D14C923D4D7E6D7C61B229E9C5A27ECED3D9" },
    { 448, 156326, 39082, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
      "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7CCA23E9C44EDB49AED63690216CC2728DC58F552378C292AB5844F3", 4, "5",
      "7D235D1295F5B1F66C98AB6E58326FCECBAE5D34F55545D060F75DC28DF3F6EDB8027E2346430D211312C4B150677AF76FD7223D457B5B1A" },
};
// clang-format on
static_assert(kRFC7748Rows[0].a24 == (kRFC7748Rows[0].A + 2) / 4 && kRFC7748Rows[1].a24 == (kRFC7748Rows[1].A + 2) / 4);

template <unsigned N, class Num = TBigNum<N>>
using IFpRFC7748MCSystemParams =
    IFpMCSystemParams<N, IFpMontgomeryCurveEquation<N, Num>, TRFC7748GroupPoint<N, Num>, Num>;

template <unsigned N>
class TRFC7748Params final : public IFpRFC7748MCSystemParams<N>, public TMemAligner16 {
public:
    using Fe = TBigNum<N>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t kBytes = N == 255 ? 32 : 56;     // u-coordinates, scalars, secrets
    static constexpr uint32_t kScalarBits = N == 255 ? 255 : 448;

    // Builds the set from its row. The point group: parallelType 1 or 4 its multi-thread
    // form; precompute 1 is recorded and builds the plain group all the same (no comb over
    // the x-only arithmetic); other values leave the set unusable (ok() false). X25519
    // itself does not use the group: it runs the limb ladder.
    explicit TRFC7748Params(uint8_t precompute = 0, uint32_t parallelType = 0);
    bool ok() const { return m_field != nullptr && m_curve != nullptr && m_group != nullptr; }
    static const SMCRFC7748CommonSystemParams& Row() { return kRFC7748Rows[N == 255 ? 0 : 1]; }
    uint32_t GetParallelType() const { return m_parallelType; }

    // ---- IFpRFC7748MCSystemParams
    uint32_t GetFieldBits() const override { return N; }
    bool GetPrecompute() const override { return m_precompute != 0; }
    const IField<N>* GetField() const override { return m_field.get(); }
    const IField<N>* GetOrderField() const override { return m_orderField.get(); }
    // The set's own base point (u, v): the RFC's unless replaced. The group keeps the RFC's.
    IAMCPoint* GetBasePoint() override { return &m_base; }
    // A random point of order n from the group into the set's own base point; on failure the
    // point is left as it was.
    int GenerateBasePoint(IRNG* rng) override;
    // The curve as the group sees it (both coordinates, pointer arguments).
    const IFpMontgomeryCurveEquation<N>* GetCurve() const override { return m_groupCurve.get(); }
    uint32_t GetA() const override { return Row().A; }
    // The row's (A + 2) / 4; the X25519 and X448 ladders keep (A - 2) / 4 of their own, which
    // pairs with AA.
    uint32_t GetA24() const override { return Row().a24; }
    uint32_t GetCofactor() const override { return Row().cofactor; }
    const Fe* GetModulus() const override { return reinterpret_cast<const Fe*>(m_field->GetModulus()); }
    const Fe* GetOrder() const override { return &m_order; }
    // The group of order n generated by the base point; it keeps its own copy of that point.
    const TRFC7748Group<N>* GetGroup() const override { return m_group.get(); }

    // The curve's own arithmetic (affine, x-only, ladder); null when it could not be made.
    const TFpMontgomeryCurveEquation<N>* GetArithmetic() const { return m_curve.get(); }
    // The set's own base point.
    const TRFC7748GroupPoint<N>& BasePoint() const { return m_base; }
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
    // The L bytes of a u (bit 255 dropped for X25519) are below p.
    bool belowP(const uint8_t* u) const;
    // The reduced u is that of a point of order 1, 2, 4 or 8 (curve or twist).
    bool smallOrder(const Fe& u) const;

private:
    std::unique_ptr<IField<N>> m_field;
    std::unique_ptr<IField<N>> m_orderField;
    std::unique_ptr<TFpMontgomeryCurveEquation<N>> m_curve;
    std::shared_ptr<TMCGroupCurve<N>> m_groupCurve;
    std::unique_ptr<TRFC7748Group<N>> m_group;
    uint8_t m_precompute;
    uint32_t m_parallelType;
    Fe m_order;
    TRFC7748GroupPoint<N> m_base;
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
    // (SC_NO_ROOT); validate also refuses a u not below p and the points of small order
    // (SC_BAD_POINT).
    int Load(const uint8_t* data, uint32_t length, uint8_t validate, uint8_t prefixed) override;
    // Formats 0 and 1: the L bytes of u.
    int Save(uint8_t* out, uint32_t* length, uint32_t format) const override;
    AlgId GetAlgId() const override { return m_algId; }
    uint32_t GetKeyBits() const override { return 2 * N; }
    int Clone(IKASPublicKey** out) const override;

    void setKey(const uint8_t* u);
    // The loaded u (L bytes), or null while no key is set.
    const uint8_t* loadedU() const { return m_keySet ? m_u : nullptr; }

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
    // Not provided; like every computation it first forgets the previous secret.
    int ComputeKeyEx(IKASPrivateKey*, IKASPublicKey*, IKASPublicKey*, IKASPublicKey*) override;
    // The peer must be a loaded public key of this class (SC_MISMATCH for another kind,
    // SC_NOT_READY for one never loaded).
    int ComputeKey(IKASPublicKey* peer) override;
    // Format 0 (and for X448 1 and 3): the L bytes of the shared u; X448 format 2: u ‖ 1.
    int GetSharedSecret(uint32_t format, uint8_t* out, uint32_t* length) const override;
    int CreatePrivateKey(IKASPrivateKey** out) override;
    int GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const override;
    int GenerateParam(uint32_t type) override;
    int Clone(IKASPrivateKey** out) const override;
    // The parameter set the object was made over (shared with what it makes).
    const Params& GetSystemParams() const { return *m_params; }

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
