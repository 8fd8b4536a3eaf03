#pragma once
// Bodies of TRFC8032Params; included by rfc8032params_<N>.cpp.
#include "edwards/edfast.h"
#include "edwards/field25519.h"
#include "edwards/field448.h"
#include "edwards/rfc8032params.h"

#include <cstring>

namespace rfc8032detail {

template <unsigned N>
struct Reducer;
template <>
struct Reducer<255> {
    using type = TGMersenneReducer<255, 0, 19>;
};
template <>
struct Reducer<448> {
    using type = TGMersenneReducer<448, 0, 0>;
};

} // namespace rfc8032detail

template <unsigned N>
TRFC8032Params<N>::TRFC8032Params(uint8_t precompute, uint32_t parallelType)
    : m_precompute(precompute), m_parallelType(parallelType)
{
    const SEdCRFC8032CommonSystemParams& row = Row();
    const Fe p = edw::fromHex<N>(row.p);
    m_d = edw::fromHex<N>(row.d);
    m_order = edw::fromHex<N>(row.L);
    if constexpr (N == 255)
        m_field = CFastField25519::create();
    else if constexpr (N == 448)
        m_field = CFastField448::create();
    else if (createFpField<N, typename rfc8032detail::Reducer<N>::type>(p.words, m_field) != SC_OK)
        m_field.reset();
    if (!m_field)
        return;
    if (edw::builtInOrderField<N>(m_order, m_orderField) != SC_OK)
        return;
    auto curve = std::unique_ptr<Curve>(new (std::nothrow) Curve(m_field.get(), GetA(), m_d));
    if (!curve)
        return;
    // B from its y and an even x: the encoding of B decoded.
    uint8_t enc[Curve::kEncBytes] = {};
    edw::storeLE(edw::fromHex<N>(row.by), enc, Curve::kCoordBytes);
    if (curve->decode(enc, m_B) != SC_OK)
        return;
    m_base.X = m_B.x;
    m_base.Y = m_B.y;
    m_base.form = 4;
    m_modL.init(m_order.words);
    using GroupCurve = TEdCGroupCurve<N, Fe, false>;
    m_groupCurve.reset(new (std::nothrow) GroupCurve(curve.get(), m_field.get(), m_orderField.get()));
    if (!m_groupCurve)
        return;
    m_group.reset(createAdditiveGroup<N, TRFC8032GroupPoint<N>, TEdCGroupPrjPoint<N, Fe>, GroupCurve,
                                      SEdCRFC8032CommonSystemParams>(m_base, m_order, m_groupCurve, row.cofactor,
                                                                     precompute, &row, int(parallelType)));
    m_curve = std::move(curve);
}

template <unsigned N>
int TRFC8032Params<N>::GenerateBasePoint(IRNG* rng)
{
    if (!ok())
        return SC_NOT_READY;
    TRFC8032GroupPoint<N> P;
    const int rc = m_group->GenerateRandomPoint(rng, &m_order, &P);
    if (rc != SC_OK)
        return rc;
    m_base = P;
    return SC_OK;
}

template <unsigned N>
void TRFC8032Params<N>::MulBaseAffine(const uint8_t* k, Aff& R) const
{
    std::memset(&R, 0, sizeof(R));
    if (edfast::mulBase<N>(k, R.x.words, R.y.words))
        return;
    Prj P;
    m_curve->fromAffine(m_B, P);
    m_curve->mul(P, k, kScalarBytes, P);
    m_curve->toAffine(P, R, true);
    secureWipeObject(P);
}

template <unsigned N>
bool TRFC8032Params<N>::VerifyEquation(const uint8_t* s, const uint8_t* h, const Aff& A, const Aff& R) const
{
    return edfast::verifyEquation<N>(s, h, A.x.words, A.y.words, R.x.words, R.y.words);
}

template <unsigned N>
void TRFC8032Params<N>::ReduceBytes(const uint8_t* data, uint32_t len, Fe& out) const
{
    // From the top bit down: out = 2*out + bit, then out - L taken under a mask when it does
    // not borrow. The same steps for every value: digests and scalars here are secret.
    constexpr unsigned W = Fe::kWords;
    std::memset(&out, 0, sizeof(out));
    if (len <= m_modL.kMaxBytes) {
        m_modL.reduce(data, len, out.words);
        return;
    }
    uint32_t t[W];
    for (uint32_t i = 8 * len; i-- > 0;) {
        mpw::shiftLeft1<W>(out.words, out.words);
        out.words[0] |= (data[i / 8] >> (i % 8)) & 1;
        const uint32_t borrow = mpw::sub<W>(t, out.words, m_order.words);
        edw::maskedCopy<W>(out.words, t, borrow - 1);
    }
    secureWipe(t, sizeof(t));
}

template <unsigned N>
void TRFC8032Params<N>::ReducePublicBytes(const uint8_t* data, uint32_t len, Fe& out) const
{
    std::memset(&out, 0, sizeof(out));
    if (len <= m_modL.kMaxBytes) {
        m_modL.reduce(data, len, out.words);
        return;
    }
    // Horner over 32-bit words from the top: out = out * 2^32 + word (mod L).
    const uint32_t words = (len + 3) / 4;
    for (uint32_t i = words; i-- > 0;) {
        uint32_t w = 0;
        for (uint32_t b = 0; b < 4; ++b)
            if (4 * i + b < len)
                w |= uint32_t(data[4 * i + b]) << (8 * b);
        m_orderField->ShiftLeft(out.words, 32, out.words);
        m_orderField->AddWord(out.words, w, out.words);
    }
}

template <unsigned N>
void TRFC8032Params<N>::MulAdd(const Fe& a, const Fe& b, const Fe& c, Fe& out) const
{
    std::memset(&out, 0, sizeof(out));
    m_modL.mulAdd(a.words, b.words, c.words, out.words);
}

template <unsigned N>
bool TRFC8032Params<N>::HasOrderL(const Aff& P) const
{
    uint8_t l[kScalarBytes];
    edw::storeLE(m_order, l, kScalarBytes);
    // Public points only: the verification windows over the limb field.
    const int fast = edfast::isNeutralMultiple<N>(l, P.x.words, P.y.words);
    if (fast >= 0)
        return fast == 1;
    Prj q, r;
    m_curve->fromAffine(P, q);
    m_curve->mul(q, l, kScalarBytes, r);
    return m_curve->isNeutral(r);
}
