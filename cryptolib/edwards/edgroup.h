#pragma once
// Points and curve adapter through which the shared group templates (ec/ecgroup.h: plain,
// Mx, and the comb classes Pre and PreMx) serve the Edwards curves (RFC 8032, DSTU 9041)
// over the shared Edwards arithmetic (edcurve.h). The comb reads every table entry under
// masks and adds in every step (complete formulas: no neutral-element branch), so
// base-point products of secret scalars take the same steps for every scalar.
//
// The neutral element is (0, 1). Group points hold x in X and y in Y, except DSTU 9041
// points (kExchanged), which keep the standard's coordinates exchanged (dstu9041.h).
#include "bigint/tbignum.h"
#include "common/status.h"
#include "common/wipe.h"
#include "ec/ecgroup.h"
#include "edwards/edbytes.h"
#include "edwards/edcurve.h"
#include "edwards/edinterfaces.h"

#include <cstring>
#include <iomanip>
#include <memory>
#include <type_traits>

// Iface: IAEdCPoint, or IAMCPoint for the Montgomery points (mcgroup.h), which share the
// layout (u in X, v in Y).
// The compressed form of these groups: one coordinate and the parity bit of the other,
// either folded in below the coordinate (form 0) or given as form 2 + bit.
template <class Num>
int32_t packCompressed(const Num& coord, uint32_t bit, Num* out, bool separateBit)
{
    *out = coord;
    if (separateBit)
        return int32_t(2 + bit);
    Num::ShiftLeft1(out, out);
    out->words[0] |= bit;
    return 0;
}
// Splits a compressed value back into its coordinate and parity bit; SC_BAD_FORMAT for another form.
template <class Num>
int unpackCompressed(const Num* x, int32_t form, Num* coord, uint32_t* bit)
{
    *coord = *x;
    if (form == 0) {
        *bit = coord->words[0] & 1;
        Num::ShiftRight1(coord, coord);
    } else if (form == 2 || form == 3) {
        *bit = uint32_t(form - 2);
    } else {
        return SC_BAD_FORMAT;
    }
    return SC_OK;
}

template <unsigned N, class Num, bool kExchanged, class Iface = IAEdCPoint>
struct TEdCGroupPoint final : Iface {
    static constexpr unsigned S = Num::kWords;
    static constexpr unsigned kBits = N;
    static constexpr uint32_t kCoordBytes = (N + 7) / 8;
    // The RFC 7748 points save and load u alone (IAMCPoint).
    static constexpr bool kMontgomery = std::is_same_v<Iface, IAMCPoint>;
    Num X {}, Y {};
    uint8_t form = 0;

    TEdCGroupPoint() = default;
    TEdCGroupPoint(const TEdCGroupPoint& o) : Iface(), X(o.X), Y(o.Y), form(o.form) {}
    TEdCGroupPoint& operator=(const TEdCGroupPoint& o)
    {
        X = o.X;
        Y = o.Y;
        form = o.form;
        return *this;
    }

    TEdCGroupPoint* SetZero() override
    {
        std::memset(&X, 0, sizeof(X));
        std::memset(&Y, 0, sizeof(Y));
        Y.words[0] = 1;
        return this;
    }
    void Clear() override
    {
        secureWipeObject(X);
        secureWipeObject(Y);
    }
    bool IsZero() const override
    {
        Num one {};
        one.words[0] = 1;
        return Num::IsZero(&X) && Num::Compare(&Y, &one) == 0;
    }
    bool IsEqual(const TEdCGroupPoint& o) const
    {
        return Num::Compare(&X, &o.X) == 0 && Num::Compare(&Y, &o.Y) == 0;
    }
    bool IsEqual(const Iface& other) const override
    {
        const auto* o = dynamic_cast<const TEdCGroupPoint*>(&other);
        return o != nullptr && IsEqual(*o);
    }
    // x then y, little-endian (DSTU 9041 points store them exchanged).
    int SetCoordinates(const uint8_t* x, uint32_t xLen, const uint8_t* y, uint32_t yLen) override
    {
        if (x == nullptr || (yLen != 0 && y == nullptr))
            return SC_NULL_ARG;
        if (xLen > kCoordBytes || yLen > kCoordBytes)
            return SC_BAD_LENGTH;
        edw::loadLE(kExchanged ? Y : X, x, xLen);
        if (yLen != 0)
            edw::loadLE(kExchanged ? X : Y, y, yLen);
        return SC_OK;
    }
    int GetCoordinates(uint8_t* x, uint32_t* xLen, uint8_t* y, uint32_t* yLen) const override
    {
        if (xLen == nullptr || yLen == nullptr)
            return SC_NULL_ARG;
        if (x == nullptr || y == nullptr || *xLen < kCoordBytes || *yLen < kCoordBytes) {
            *xLen = *yLen = kCoordBytes;
            return SC_BAD_LENGTH;
        }
        edw::storeLE(kExchanged ? Y : X, x, kCoordBytes);
        edw::storeLE(kExchanged ? X : Y, y, kCoordBytes);
        *xLen = *yLen = kCoordBytes;
        return SC_OK;
    }
    int Save(uint8_t* out, uint32_t* len, bool withPrefix) const override
    {
        if (len == nullptr)
            return SC_NULL_ARG;
        if constexpr (kMontgomery) {
            // RFC 7748 hands on u alone (L bytes); the flag is not used.
            (void)withPrefix;
            if (out == nullptr || *len < kCoordBytes) {
                *len = kCoordBytes;
                return SC_BAD_LENGTH;
            }
            edw::storeLE(X, out, kCoordBytes);
            *len = kCoordBytes;
            return SC_OK;
        }
        const uint32_t need = 2 * kCoordBytes + (withPrefix ? 1 : 0);
        if (out == nullptr || *len < need) {
            *len = need;
            return SC_BAD_LENGTH;
        }
        if (withPrefix)
            *out++ = 0x04;
        uint32_t l = kCoordBytes, m = kCoordBytes;
        GetCoordinates(out, &l, out + kCoordBytes, &m);
        *len = need;
        return SC_OK;
    }
    int Load(const uint8_t* data, uint32_t len, bool withPrefix) override
    {
        if (data == nullptr)
            return SC_NULL_ARG;
        if constexpr (kMontgomery) {
            // u alone (form 0: v still to be derived, set to 0), or from 2L - 1 bytes on
            // (63 for Curve25519, 112 for Curve448: the shortest pair of whole coordinates the
            // curve allows) u and v as the two halves, a last odd byte ignored (form 4). The
            // flag is not used. A part longer than L bytes is refused.
            (void)withPrefix;
            const uint32_t pairFrom = N == 255 ? 2 * kCoordBytes - 1 : 2 * kCoordBytes;
            const uint32_t part = len >= pairFrom ? len / 2 : len;
            if (part > kCoordBytes)
                return SC_BAD_LENGTH;
            if (len >= pairFrom) {
                SetCoordinates(data, part, data + part, part);
                form = 4;
            } else {
                SetCoordinates(data, part, nullptr, 0);
                std::memset(&Y, 0, sizeof(Y));
                form = 0;
            }
            return SC_OK;
        }
        if (withPrefix && len > 0) {
            if (data[0] != 0x04)
                return SC_BAD_FORMAT;
            ++data;
            --len;
        }
        if (len != 2 * kCoordBytes)
            return SC_BAD_LENGTH;
        SetCoordinates(data, kCoordBytes, data + kCoordBytes, kCoordBytes);
        form = 4;
        return SC_OK;
    }
    uint8_t GetForm() const override { return form; }
    TEdCGroupPoint* SetUncompressed() override
    {
        form = 4;
        return this;
    }
    std::ostream& Print(std::ostream& os) const override
    {
        const auto hex = [&os](const Num& v) {
            for (unsigned i = (N + 31) / 32; i-- > 0;)
                os << std::hex << std::setw(8) << std::setfill('0') << v.words[i];
            os << std::dec;
        };
        os << "(";
        hex(kExchanged ? Y : X);
        os << ", ";
        hex(kExchanged ? X : Y);
        return os << ")";
    }
};

template <unsigned N, class Num>
struct TEdCGroupPrjPoint final : IPEdCPoint {
    Num X {}, Y {}, Z {};
    TEdCGroupPrjPoint() = default;
    TEdCGroupPrjPoint(const TEdCGroupPrjPoint& o) : IPEdCPoint(), X(o.X), Y(o.Y), Z(o.Z) {}
    TEdCGroupPrjPoint& operator=(const TEdCGroupPrjPoint& o)
    {
        X = o.X;
        Y = o.Y;
        Z = o.Z;
        return *this;
    }
    TEdCGroupPrjPoint* SetZero() override
    {
        std::memset(&X, 0, sizeof(X));
        std::memset(&Y, 0, sizeof(Y));
        std::memset(&Z, 0, sizeof(Z));
        Y.words[0] = 1;
        Z.words[0] = 1;
        return this;
    }
    bool IsZero() const override { return Num::IsZero(&X) && Num::Compare(&Y, &Z) == 0; }
};

// An Edwards curve in the form the group templates call (pointer arguments, the result may
// be an argument), and the curve-equation interface of its family. Results that may derive
// from secrets are made affine by the fixed exponentiation.
template <unsigned N, class Num, bool kExchanged>
class TEdCGroupCurve final
    : public IFpEdCCurveEquation<N, TEdCGroupPoint<N, Num, kExchanged>, TEdCGroupPrjPoint<N, Num>, Num> {
public:
    using Aff = TEdCGroupPoint<N, Num, kExchanged>;
    using Prj = TEdCGroupPrjPoint<N, Num>;
    using Curve = TEdCurve<N>;
    using Scalar = TBigNum<N>;

    // The fields must outlive the adapter (the parameter set owns all three).
    TEdCGroupCurve(const Curve* curve, IField<N>* field, IField<N>* orderField)
        : m_c(curve), m_field(field), m_order(orderField)
    {
    }

    IField<N>* GetField() const override { return m_field; }
    IField<N>* GetOrderField() const override { return m_order; }

    void Mul(const Aff* P, const Scalar* k, Aff* R) const override
    {
        uint8_t kb[sizeof(Scalar)];
        edw::storeLE(*k, kb, sizeof(Scalar));
        typename Curve::Prj q = prj(*P);
        m_c->mul(q, kb, sizeof(Scalar), q);
        affine(q, *R);
        secureWipe(kb, sizeof(kb));
        secureWipeObject(q);
    }
    void MulWord(const Aff* P, uint32_t k, Aff* R) const override
    {
        Scalar kk {};
        kk.words[0] = k;
        Mul(P, &kk, R);
    }
    void AddAffine(const Aff* P, const Aff* Q, Aff* R) const override
    {
        // Public points only (table building, sums of public points): the faster inverse.
        typename Curve::Prj a = prj(*P), b = prj(*Q);
        m_c->add(a, b, a);
        typename Curve::Aff r;
        m_c->toAffine(a, r, false);
        R->X = r.x;
        R->Y = r.y;
    }
    // The addition is complete: doubling is adding the point to itself.
    void DoubleAffine(const Aff* P, Aff* R) const override { AddAffine(P, P, R); }
    void SubAffine(const Aff* P, const Aff* Q, Aff* R) const override
    {
        Aff q = *Q;
        NegAffine(&q);
        AddAffine(P, &q, R);
    }
    void AddMixed(const Prj* P, const Aff* Q, Prj* R) const override
    {
        const Prj q = tmp(*Q);
        AddProjective(P, &q, R);
    }
    void AddProjective(const Prj* P, const Prj* Q, Prj* R) const override
    {
        typename Curve::Prj a = cast(*P), b = cast(*Q);
        m_c->add(a, b, a);
        back(a, *R);
    }
    void AddProjectiveZ1(const Prj* P, const Prj* Q, Prj* R) const override { AddProjective(P, Q, R); }
    void SubProjective(const Prj* P, const Prj* Q, Prj* R) const override
    {
        Prj q = *Q;
        NegProjective(&q);
        AddProjective(P, &q, R);
    }
    void DoubleProjective(const Prj* P, Prj* R) const override
    {
        typename Curve::Prj a = cast(*P);
        m_c->dbl(a, a);
        back(a, *R);
    }
    // (x, y) -> (-x, y) of the arithmetic's coordinates, the first one stored.
    void NegProjective(Prj* P) const override { m_c->field()->NegInPlace(P->X.words); }
    void NegAffine(Aff* P) const override { m_c->field()->NegInPlace(P->X.words); }
    void ToAffine(const Prj* P, Aff* R) const override { affine(cast(*P), *R); }
    // RFC 8032 curves: the point's encoding (y with the parity of x in bit 255 / 455, the
    // 32 or 57 bytes of RFC 8032 as a number), whatever separateBit; result 0. DSTU 9041
    // curves: the standard's coordinate and the parity of the other, folded in below it or
    // given as 2 + bit.
    int32_t Compress(const Aff* P, Num* out, bool separateBit) const override
    {
        if constexpr (!kExchanged) {
            (void)separateBit;
            uint8_t enc[Curve::kEncBytes] = {};
            typename Curve::Aff a { P->X, P->Y };
            m_c->encode(a, enc);
            edw::loadLE(*out, enc, Curve::kEncBytes);
            return 0;
        } else {
            return packCompressed(P->Y, P->X.words[0] & 1, out, separateBit);
        }
    }
    // The inverse of Compress. RFC 8032 curves read the encoding (form not used) as RFC 8032
    // decodes it: y below p, the bits above the encoding zero.
    int Decompress(const Num* x, Aff* R, int32_t form) const override
    {
        constexpr uint32_t kWidth = 4 * Num::kWords;
        uint8_t enc[kWidth] = {};
        if constexpr (!kExchanged) {
            (void)form;
            edw::storeLE(*x, enc, kWidth);
            for (uint32_t i = Curve::kEncBytes; i < kWidth; ++i)
                if (enc[i] != 0)
                    return SC_NO_ROOT;
        } else {
            Num y;
            uint32_t bit = 0;
            if (const int rc = unpackCompressed(x, form, &y, &bit); rc != SC_OK)
                return rc;
            edw::storeLE(y, enc, Curve::kCoordBytes);
            if (!m_c->belowP(y))
                return SC_NO_ROOT;
            enc[Curve::kEncBytes - 1] |= uint8_t(bit << 7);
        }
        typename Curve::Aff a;
        const int rc = m_c->decode(enc, a);
        if (rc != SC_OK)
            return rc;
        R->X = a.x;
        R->Y = a.y;
        R->form = 4;
        return SC_OK;
    }
    int IsOnCurveAffine(const Aff* P) const override
    {
        typename Curve::Aff a { P->X, P->Y };
        return m_c->belowP(a.x) && m_c->belowP(a.y) && m_c->onCurve(a) ? SC_OK : SC_NO_ROOT;
    }
    int IsOnCurveProjective(const Prj* P) const override
    {
        if (Num::IsZero(&P->Z))
            return SC_NO_ROOT;
        Aff a;
        affine(cast(*P), a);
        return IsOnCurveAffine(&a);
    }
    // RFC 8032 curves: the encoding, as Compress gives it. DSTU 9041 curves: the first
    // stored coordinate reduced modulo the group order.
    void XModOrder(const Aff* P, Scalar* out) const override
    {
        if constexpr (!kExchanged) {
            Compress(P, out, false);
        } else {
            uint32_t wide[2 * sizeof(P->X.words) / 4] = {};
            std::memcpy(wide, P->X.words, 4 * Scalar::kWords);
            m_order->Reduce(wide, out->words);
        }
    }
    int RandomPoint(IRNG* rng, Aff* P) const override
    {
        typename Curve::Aff a;
        const int rc = m_c->randomPoint(rng, a);
        if (rc == SC_OK) {
            P->X = a.x;
            P->Y = a.y;
        }
        return rc;
    }

private:
    static typename Curve::Prj cast(const Prj& p) { return { p.X, p.Y, p.Z }; }
    static void back(const typename Curve::Prj& p, Prj& r)
    {
        r.X = p.X;
        r.Y = p.Y;
        r.Z = p.Z;
    }
    static Prj tmp(const Aff& a)
    {
        Prj r;
        r.X = a.X;
        r.Y = a.Y;
        std::memset(&r.Z, 0, sizeof(r.Z));
        r.Z.words[0] = 1;
        return r;
    }
    static typename Curve::Prj prj(const Aff& a) { return cast(tmp(a)); }
    void affine(const typename Curve::Prj& q, Aff& R) const
    {
        typename Curve::Aff a;
        m_c->toAffine(q, a, true);
        R.X = a.x;
        R.Y = a.y;
    }

    const Curve* m_c;
    IField<N>* m_field;
    IField<N>* m_order;
};

// The curve-equation interfaces of the two Edwards families.
template <unsigned N, class Num = TBigNum<N>>
using IFpRFC8032EdwardsCurveEquation = IFpEdCCurveEquation<N, TEdCGroupPoint<N, Num, false>, TEdCGroupPrjPoint<N, Num>, Num>;
template <unsigned N, class Num = TBigNum<N>>
using IFpDSTU9041EdwardsCurveEquation = IFpEdCCurveEquation<N, TEdCGroupPoint<N, Num, true>, TEdCGroupPrjPoint<N, Num>, Num>;
