#pragma once
// The parties of the elliptic-curve key-agreement schemes (IEEE P1363 ECKAS-DH1, DH2,
// DH2U, EGU, MQV1, MQV1U, MQV2U): one template, TECKASParty, with a traits struct per
// class (ecka_traits.h). A party holds its private key, the shared parameters, a borrowed
// generator, its options and the shared point or points of its last computation.
//
// Hardening that every class shares:
//   - a peer's point is taken only as x||y of the party's exact size and is validated
//     before any multiplication: reduced coordinates, on the curve, not infinity, and
//     of order n on curves with a cofactor;
//   - a product at infinity is refused (SC_INFINITY) and leaves no secret behind;
//   - a computation is all or nothing: it first forgets the previous result, so after any
//     refusal GetSharedSecret gives SC_NOT_READY (size queries still answer); a second
//     point not computed under the first-point-only option is written as zeros, never as
//     the value of an earlier agreement;
//   - a validating private-key Load refuses zero, and GetPublicKey refuses infinity;
//   - Generate passes on the generator's failure and gives up after a bounded number of
//     draws;
//   - scalars are wiped after use, the whole key storage when the party ends.
#include "common/keysave.h"
#include "common/memaligner.h"
#include "common/status.h"
#include "common/wipe.h"
#include "ec/ecpoint_io.h"
#include "field/secret_inverse.h"
#include "keyagreement/ecka_pubkey.h"
#include "keyagreement/ecka_traits.h"
#include "keyagreement/ikas.h"

#include <cstdint>
#include <cstring>
#include <memory>

class IRNG;

template <unsigned N, class Num, class Params, class Curve, class Traits>
class TECKASParty final : public IKASPrivateKey, public TMemAligner16 {
public:
    using Scalar = TBigNum<N>;
    using Affine = TAffineECPoint<N, Num>;
    template <KasKeyClass K>
    using PublicKey = TECKASPublicKey<N, Num, Params, Curve, K>;

    static constexpr uint32_t kCoordBytes = (N + 7) / 8;                 // L
    static constexpr unsigned kKeyWords = Scalar::kWords;                 // W
    static constexpr unsigned kCloneWords = 4 * ((N + 127) / 128);        // K
    static constexpr uint32_t kTypeBase = Traits::kParamCount == 7 ? 3 : 1;
    static constexpr unsigned kMaxDraws = 64;

    // A new party without a key, or null when memory runs out.
    static TECKASParty* Create(AlgId id, IRNG* rng, std::shared_ptr<Params> params)
    {
        return new TECKASParty(id, rng, std::move(params));
    }

    // ---- IKASPrivateKey ----
    int Release() override
    {
        delete this;
        return SC_OK;
    }

    int Load(const uint8_t* data, uint32_t length, uint8_t check) override
    {
        if (data == nullptr)
            return SC_NULL_ARG;
        if (length > Scalar::kMaxLoadBytes)
            return SC_BAD_LENGTH;
        const int rc = Scalar::FromBytes(&m_key, data, length);
        if (rc != SC_OK)
            return rc;
        m_keySet = check != 1 || keyInRange();
        return m_keySet ? SC_OK : SC_BAD_KEY;
    }

    int Save(uint8_t* out, uint32_t* length) const override
    {
        if (const int rc = checkKeySave(m_keySet, out, length, kCoordBytes); rc != SC_OK)
            return rc;
        if constexpr (!Traits::kMinimalSave) {
            std::memcpy(out, m_key.words, kCoordBytes);
            *length = kCoordBytes;
            return SC_OK;
        } else {
            const int top = Scalar::HighestBit(&m_key);
            if (top < 0) {
                std::memset(out, 0, *length);
                return SC_BAD_ENCODING;
            }
            const uint32_t need = uint32_t(top) / 8 + 1;
            if (*length < need) {
                *length = need;
                return SC_BAD_LENGTH;
            }
            std::memcpy(out, m_key.words, need);
            *length = need;
            return SC_OK;
        }
    }

    AlgId GetAlgId() const override { return m_algId; }

    int Generate() override
    {
        const IField<N>* orderField = ecka_detail::raw(m_params->GetOrderField());
        if (orderField == nullptr || m_rng == nullptr)
            return SC_NOT_READY;
        Scalar d;
        std::memset(d.words, 0, sizeof(d.words));
        int rc = SC_REJECTED;
        for (unsigned i = 0; i < kMaxDraws; ++i) {
            rc = orderField->Random(m_rng, d.words);
            if (rc != SC_OK)
                break;
            invertSecret(*orderField, d.words, d.words); // the key is secret: fixed time
            if (Traits::kGenerateTruncates && m_dstu) {
                const uint32_t t = uint32_t(orderField->GetBitLength()) - 2;
                Scalar::Truncate(&d, t);
            }
            if (!Scalar::IsZero(&d)) {
                std::memcpy(m_key.words, d.words, sizeof(d.words));
                m_keySet = true;
                secureWipeObject(d);
                return SC_OK;
            }
            rc = SC_REJECTED;
        }
        secureWipeObject(d);
        return rc;
    }

    int CreatePublicKey(IKASPublicKey** out) override
    {
        if (out == nullptr)
            return SC_NULL_ARG;
        *out = PublicKey<Traits::kCreateKeyClass>::Create(m_algId, m_params);
        return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
    }

    int GetPublicKey(IKASPublicKey** out) override
    {
        if (out == nullptr)
            return SC_NULL_ARG;
        if (!m_keySet)
            return SC_NOT_READY;
        const IField<N>* orderField = ecka_detail::raw(m_params->GetOrderField());
        const Curve* curve = ecka_detail::raw(m_params->GetCurve());
        const auto* group = ecka_detail::raw(m_params->GetGroup());
        if (orderField == nullptr || curve == nullptr || group == nullptr)
            return SC_NOT_SUPPORTED;
        Scalar k;
        copyKey(k, m_key);
        if (m_inverse) {
            orderField->Reduce(k.words, k.words);
            invertSecret(*orderField, k.words, k.words);
        }
        Affine Q;
        Q.SetZero();
        group->MulBase(k, Q);
        secureWipeObject(k);
        Q.SetUncompressed();
        if (m_dstu)
            curve->NegAffine(&Q);
        if (Q.IsZero()) {
            *out = nullptr;
            return SC_INFINITY;
        }
        auto* key = PublicKey<Traits::kOwnKeyClass>::Create(m_algId, m_params);
        if (key == nullptr) {
            *out = nullptr;
            return SC_ALLOC_FAILED;
        }
        uint8_t enc[1 + 2 * kCoordBytes];
        uint32_t len = sizeof(enc);
        Q.Save(enc, &len, true);
        if (key->Load(enc, len, 0, 1) != SC_OK) {
            key->Release();
            *out = nullptr;
            return SC_INFINITY;
        }
        *out = key;
        return SC_OK;
    }

    uint32_t GetKeyBits() const override { return N; }
    uint32_t GetParamCount() const override { return Traits::kParamCount; }

    int SetParam(uint32_t type, const uint8_t* data, uint32_t length, uint32_t format) override
    {
        if (type >= Traits::kParamCount)
            return SC_BAD_PARAM_TYPE;
        if (data == nullptr)
            return SC_NULL_ARG;
        if (type == kTypeBase) {
            if (format > 1)
                return Traits::kSetBaseBadFormat;
            // The parameter set keeps its group and base point coherent and has no way to
            // take a caller's point, so only the point it already holds is accepted.
            const Affine* G = m_params->GetBasePoint();
            if (G == nullptr)
                return SC_NOT_SUPPORTED;
            Affine given = *G;
            const int rc = given.Load(data, length, format == 1);
            if (rc != SC_OK)
                return rc;
            return given.GetForm() == 4 && given.IsEqual(*G) ? SC_OK : SC_NOT_SUPPORTED;
        }
        if (length != 4)
            return SC_BAD_PARAM_LENGTH;
        uint32_t v;
        std::memcpy(&v, data, 4);
        *option(type) = v != 0 ? 1 : 0;
        return SC_OK;
    }

    int ComputeKeyEx(IKASPrivateKey* ephemeral, IKASPublicKey* ownEphemeral, IKASPublicKey* peerStatic,
                     IKASPublicKey* peerEphemeral) override;

    int ComputeKey(IKASPublicKey* peer) override;

    int GetSharedSecret(uint32_t format, uint8_t* out, uint32_t* length) const override;

    int CreatePrivateKey(IKASPrivateKey** out) override
    {
        if constexpr (!Traits::kEphemeralParties) {
            if (out != nullptr)
                *out = nullptr;
            return SC_NOT_PROVIDED;
        } else {
            if (out == nullptr)
                return SC_NULL_ARG;
            *out = Create(m_algId, m_rng, m_params);
            return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
        }
    }

    int GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const override
    {
        if (type >= Traits::kParamCount)
            return SC_BAD_PARAM_TYPE;
        if (length == nullptr)
            return SC_NULL_ARG;
        if (type == kTypeBase) {
            if (format == 2)
                return Traits::kGetBaseFormat2;
            if (format > 2)
                return Traits::kGetBaseFormatHigh;
            const Affine* G = m_params->GetBasePoint();
            if (G == nullptr)
                return SC_NOT_SUPPORTED;
            return G->Save(out, length, format == 1);
        }
        if (*length < 4)
            return SC_BAD_LENGTH;
        if (out == nullptr)
            return SC_NULL_ARG;
        const uint32_t v = *const_cast<TECKASParty*>(this)->option(type);
        std::memcpy(out, &v, 4);
        *length = 4;
        return SC_OK;
    }

    int GenerateParam(uint32_t type) override
    {
        if (type >= Traits::kParamCount)
            return SC_BAD_PARAM_TYPE;
        if (type != kTypeBase)
            return Traits::kGenerateOtherType;
        if (m_rng == nullptr)
            return SC_NOT_READY;
        return m_params->GenerateBasePoint(m_rng);
    }

    int Clone(IKASPrivateKey** out) const override
    {
        if (out == nullptr)
            return SC_NULL_ARG;
        *out = nullptr;
        TECKASParty* copy = Create(m_algId, m_rng, m_params);
        if (copy == nullptr)
            return SC_ALLOC_FAILED;
        if (m_keySet)
            std::memcpy(copy->m_key.words, m_key.words, 4 * kCloneWords);
        copy->m_keySet = m_keySet;
        *out = copy;
        return SC_OK;
    }

    // Test and engine helpers: whether a key is set, and the option bytes as stored.
    bool HasKey() const { return m_keySet; }

private:
    TECKASParty(AlgId id, IRNG* rng, std::shared_ptr<Params> params)
        : m_algId(id), m_params(std::move(params)), m_rng(rng), m_dstu(Traits::kDstuDefault ? 1 : 0)
    {
        std::memset(m_key.words, 0, sizeof(m_key.words));
        m_shared[0].SetZero();
        m_shared[1].SetZero();
    }

    ~TECKASParty() override
    {
        secureWipeObject(m_key);
        m_shared[0].Clear();
        m_shared[1].Clear();
    }

    // The option byte of a flag type.
    uint8_t* option(uint32_t type)
    {
        if constexpr (Traits::kParamCount == 7) {
            switch (type) {
            case 0: return &m_firstPointOnly;
            case 1: return &m_noCofactor;
            case 2: return &m_noCofactor2;
            case 4: return &m_inverse;
            default: return &m_dstu;
            }
        } else {
            switch (type) {
            case 0: return &m_noCofactor;
            case 2: return &m_inverse;
            default: return &m_dstu;
            }
        }
    }

    // The W value words of src, every higher word zero.
    static void copyKey(Scalar& dst, const Scalar& src)
    {
        std::memset(dst.words, 0, sizeof(dst.words));
        std::memcpy(dst.words, src.words, 4 * kKeyWords);
    }

    bool onDstuCurve() const
    {
        const uint8_t family = algMode(m_algId);
        return family == ALGFAM_DSTU4145 || family == ALGFAM_DSTU4145_GENERIC;
    }

    // The check of a validating Load, on the W value words, in time independent of d.
    bool keyInRange() const
    {
        const IField<N>* orderField = ecka_detail::raw(m_params->GetOrderField());
        if (orderField == nullptr)
            return false;
        uint32_t any = 0;
        for (unsigned i = 0; i < kKeyWords; ++i)
            any |= m_key.words[i];
        // The DSTU bit-length rule belongs to the DSTU 4145 curves; elsewhere the key form
        // only changes the sign of the public point, and every d in [1, n) is a key.
        if (Traits::kDstuLoadRule && m_dstu && onDstuCurve()) {
            // d < 2^(bitlen(n) - 1): no bit at or above position bitlen(n) - 1.
            const uint32_t bits = uint32_t(orderField->GetBitLength());
            const uint32_t limit = bits == 0 ? 0 : bits - 1;
            uint32_t high = 0;
            for (unsigned i = 0; i < kKeyWords; ++i) {
                const uint32_t lo = 32 * i;
                uint32_t mask;
                if (lo >= limit)
                    mask = 0xFFFFFFFFu;
                else if (limit - lo >= 32)
                    mask = 0;
                else
                    mask = ~((uint32_t(1) << (limit - lo)) - 1);
                high |= m_key.words[i] & mask;
            }
            return (any != 0) & (high == 0);
        }
        // d < n by the borrow of d - n.
        const uint32_t* n = orderField->GetModulus();
        uint64_t borrow = 0;
        for (unsigned i = 0; i < kKeyWords; ++i) {
            const uint64_t diff = uint64_t(m_key.words[i]) - n[i] - borrow;
            borrow = (diff >> 32) & 1;
        }
        return (any != 0) & (borrow == 1);
    }

    // k = d reduced by n and multiplied by the cofactor unless `skip`.
    int scalarFor(const Scalar& d, bool skip, Scalar& k) const
    {
        copyKey(k, d);
        if (skip)
            return SC_OK;
        const IField<N>* orderField = ecka_detail::raw(m_params->GetOrderField());
        if (orderField == nullptr) {
            secureWipeObject(k);
            return SC_NOT_SUPPORTED;
        }
        orderField->Reduce(k.words, k.words);
        orderField->MulWord(k.words, m_params->GetCofactor(), k.words);
        return SC_OK;
    }

    // A peer's point, taken from its key as x||y and validated.
    int importPeer(IKASPublicKey* key, Affine& P) const
    {
        const Curve* curve = ecka_detail::raw(m_params->GetCurve());
        if (curve == nullptr)
            return SC_NOT_SUPPORTED;
        uint8_t buf[256];
        uint32_t len = sizeof(buf);
        int rc = key->Save(buf, &len, POINT_FORMAT_XY);
        if (rc != SC_OK)
            return rc;
        const uint32_t h = m_params->GetCofactor();
        return loadPublicPoint(curve, buf, len, false, h > 1, &P, h);
    }

    // out = k*P; SC_INFINITY (out cleared) for the neutral element. k is wiped.
    int multiply(const Affine& P, Scalar& k, Affine& out) const
    {
        const Curve* curve = ecka_detail::raw(m_params->GetCurve());
        curve->Mul(&P, &k, &out);
        secureWipeObject(k);
        out.SetUncompressed();
        if (out.IsZero()) {
            out.Clear();
            return SC_INFINITY;
        }
        return SC_OK;
    }

    // The one-product schemes: the first shared point is d (times the cofactor unless that is
    // switched off) times the peer's validated point.
    int agreeOne(IKASPublicKey* peer, const Scalar& d)
    {
        Affine P;
        int rc = importPeer(peer, P);
        if (rc != SC_OK)
            return rc;
        Scalar k;
        rc = scalarFor(d, m_noCofactor != 0, k);
        if (rc != SC_OK)
            return rc;
        rc = multiply(P, k, m_shared[0]);
        if (rc == SC_OK)
            m_ready = 1;
        return rc;
    }

    // Every computation starts here, before any argument is looked at: a refused one leaves
    // nothing of the previous agreement to be handed out.
    void forgetResult()
    {
        m_ready = 0;
        m_shared[0].Clear();
        m_shared[1].Clear();
    }

    // The ephemeral party given to ComputeKeyEx, of this very class.
    static const TECKASParty* asOwnClass(IKASPrivateKey* p) { return dynamic_cast<const TECKASParty*>(p); }

    int computeMqv(IKASPrivateKey* ephemeral, IKASPublicKey* ownEphemeral, IKASPublicKey* peerStatic,
                   IKASPublicKey* peerEphemeral);

    int writeOnePoint(uint32_t format, uint8_t* out, uint32_t* length) const;
    int writeTwoPoints(uint32_t format, uint8_t* out, uint32_t* length) const;

    AlgId m_algId;
    Scalar m_key;
    std::shared_ptr<Params> m_params;
    IRNG* m_rng;
    uint8_t m_firstPointOnly = 0;
    uint8_t m_noCofactor = 0;
    uint8_t m_noCofactor2 = 0;
    uint8_t m_inverse = 0;
    uint8_t m_dstu;
    bool m_keySet = false;
    // 1 while the shared points hold the result of a computation that succeeded.
    uint8_t m_ready = 0;
    Affine m_shared[2];
};

template <unsigned N, class Num, class Params, class Curve>
using TECKASDH1Initiator = TECKASParty<N, Num, Params, Curve, KasTraitsDH1>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASDH2Initiator = TECKASParty<N, Num, Params, Curve, KasTraitsDH2>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASDH2UInitiator = TECKASParty<N, Num, Params, Curve, KasTraitsDH2U>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASEGUInitiator = TECKASParty<N, Num, Params, Curve, KasTraitsEGUInitiator>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASEGUResponder = TECKASParty<N, Num, Params, Curve, KasTraitsEGUResponder>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASMQV1Initiator = TECKASParty<N, Num, Params, Curve, KasTraitsMQV1>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASMQV1UInitiator = TECKASParty<N, Num, Params, Curve, KasTraitsMQV1UInitiator>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASMQV1UResponder = TECKASParty<N, Num, Params, Curve, KasTraitsMQV1UResponder>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASMQV2UInitiator = TECKASParty<N, Num, Params, Curve, KasTraitsMQV2U>;

// The party of scheme byte `scheme` (0x40 .. 0x48) over one parameter object, or null for
// another byte or when memory runs out (*known tells which).
template <unsigned N, class Num, class Params, class Curve>
IKASPrivateKey* createKasParty(uint8_t scheme, AlgId id, IRNG* rng, std::shared_ptr<Params> params, bool* known);

#include "keyagreement/ecka_party_impl.h"
