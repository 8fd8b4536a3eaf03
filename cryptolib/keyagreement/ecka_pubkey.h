#pragma once
// Public keys of the elliptic-curve key-agreement schemes: one point Q of a parameter set,
// loaded from bytes (with or without validation) and written out in the four PointFormat
// forms. Seven classes, one per scheme, share one implementation; they differ only in
// their type, so the class of a key tells which kind of party made it. A party reads a
// peer's key only through Save format 0 and validates the point itself, so a key of any
// class serves any party over the same parameters.
//
// Params is the domain-parameter interface of the size (GetCurve, GetGroup, ...), Curve
// the curve interface (IEllipticCurveEquation or IKoblitzCurveEquation).
#include "common/memaligner.h"
#include "common/status.h"
#include "ec/ecpoint_io.h"
#include "keyagreement/ikas.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace ecka_detail {

// The parameter objects may hand out raw or owning pointers.
template <class T>
T* raw(T* p)
{
    return p;
}
template <class T>
T* raw(const std::shared_ptr<T>& p)
{
    return p.get();
}
template <class T>
T* raw(const std::unique_ptr<T>& p)
{
    return p.get();
}

} // namespace ecka_detail

enum class KasKeyClass { DH1, DH2, DH2U, EGU, MQV1, MQV1U, MQV2U };

template <unsigned N, class Num, class Params, class Curve, KasKeyClass K>
class TECKASPublicKey final : public IKASPublicKey, public TMemAligner16 {
public:
    using Affine = TAffineECPoint<N, Num>;
    static constexpr uint32_t kCoordBytes = (N + 7) / 8;

    // A new, unset key holding one more reference to the parameters; null when memory runs out.
    static TECKASPublicKey* Create(AlgId id, std::shared_ptr<Params> params)
    {
        return new TECKASPublicKey(id, std::move(params));
    }

    int Release() override
    {
        delete this;
        return SC_OK;
    }

    int Load(const uint8_t* data, uint32_t length, uint8_t validate, uint8_t prefixed) override
    {
        if (data == nullptr)
            return SC_NULL_ARG;
        const Curve* curve = ecka_detail::raw(m_params->GetCurve());
        if (curve == nullptr)
            return fail(SC_NOT_SUPPORTED);
        Affine p;
        p.SetZero();
        if (validate == 1) {
            // The one strict way in: exact length, reduced, canonical, on the curve, not
            // infinity, and of order n where the curve has a cofactor.
            const uint32_t h = m_params->GetCofactor();
            const int rc = loadPublicPoint(curve, data, length, prefixed == 1, h > 1, &p, h);
            if (rc != SC_OK)
                return fail(rc);
            m_point = p;
            m_keySet = true;
            return SC_OK;
        }
        // Unvalidated: an empty encoding is x alone (x = 0), prefixed or not; the party
        // validates the point itself before any use.
        int rc = p.Load(data, length, prefixed == 1 && length > 0);
        if (rc != SC_OK)
            return fail(rc);
        const IField<N>* field = curve->GetField();
        const uint8_t form = p.GetForm();
        if (form != 4) {
            const Num x = p.X;
            rc = curve->Decompress(&x, &p, form);
            if (rc != SC_OK)
                return fail(rc);
        }
        // Coordinates from outside never enter the field arithmetic unreduced.
        if (!ecpoint_io_detail::isReduced(field, p.X) || !ecpoint_io_detail::isReduced(field, p.Y))
            return fail(SC_BAD_POINT);
        p.SetUncompressed();
        m_point = p;
        m_keySet = true;
        return SC_OK;
    }

    int Save(uint8_t* out, uint32_t* length, uint32_t format) const override
    {
        if (format > POINT_FORMAT_COMPRESSED)
            return SC_BAD_FORMAT;
        if (!m_keySet)
            return SC_NOT_READY;
        if (length == nullptr)
            return SC_NULL_ARG;
        const Curve* curve = ecka_detail::raw(m_params->GetCurve());
        if (curve == nullptr)
            return SC_NOT_SUPPORTED;
        return savePublicPoint(m_point, out, length, curve, format);
    }

    AlgId GetAlgId() const override { return m_algId; }
    uint32_t GetKeyBits() const override { return 2 * N; }

    int Clone(IKASPublicKey** out) const override
    {
        if (out == nullptr)
            return SC_NULL_ARG;
        *out = nullptr;
        TECKASPublicKey* copy = Create(m_algId, m_params);
        if (copy == nullptr)
            return SC_ALLOC_FAILED;
        if (m_keySet)
            copy->m_point = m_point;
        copy->m_keySet = m_keySet;
        *out = copy;
        return SC_OK;
    }

private:
    TECKASPublicKey(AlgId id, std::shared_ptr<Params> params) : m_algId(id), m_params(std::move(params))
    {
        m_point.SetZero();
    }
    ~TECKASPublicKey() = default;

    int fail(int rc)
    {
        m_keySet = false;
        return rc;
    }

    AlgId m_algId;
    Affine m_point;
    bool m_keySet = false;
    std::shared_ptr<Params> m_params;
};

template <unsigned N, class Num, class Params, class Curve>
using TECKASDH1PublicKey = TECKASPublicKey<N, Num, Params, Curve, KasKeyClass::DH1>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASDH2PublicKey = TECKASPublicKey<N, Num, Params, Curve, KasKeyClass::DH2>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASDH2UPublicKey = TECKASPublicKey<N, Num, Params, Curve, KasKeyClass::DH2U>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASEGUPublicKey = TECKASPublicKey<N, Num, Params, Curve, KasKeyClass::EGU>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASMQV1PublicKey = TECKASPublicKey<N, Num, Params, Curve, KasKeyClass::MQV1>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASMQV1UPublicKey = TECKASPublicKey<N, Num, Params, Curve, KasKeyClass::MQV1U>;
template <unsigned N, class Num, class Params, class Curve>
using TECKASMQV2UPublicKey = TECKASPublicKey<N, Num, Params, Curve, KasKeyClass::MQV2U>;
