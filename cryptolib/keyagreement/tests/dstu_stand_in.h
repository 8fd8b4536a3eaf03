#pragma once
// A parameter object over a DSTU 4145 parameter set, with the accessors the
// key-agreement parties use. Lets the party template be tested on binary curves without
// the factories.
#include "ec/params/ecparams_sets.h"
#include "signature/dstu4145.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace kastest {

template <unsigned M>
class TDstuStandIn {
public:
    using Affine = TAffineECPoint<M, TBigPoly<M>>;
    using Curve = IEllipticCurveEquation<M, TBigPoly<M>>;

    explicit TDstuStandIn(std::shared_ptr<TDstu4145Params<M>> d) : m_d(std::move(d)), m_G(*m_d->GetBasePoint()) {}

    IField<M>* GetOrderField() const { return m_d->GetOrderField(); }
    IField<M>* GetField() const { return m_d->GetField(); }
    Curve* GetCurve() const { return m_d->GetCurve(); }
    IAdditiveGroup<M, Affine>* GetGroup() const { return m_d->GetGroup(); }
    uint32_t GetCofactor() const { return m_h; }
    const Affine* GetBasePoint() const { return &m_G; }
    int GenerateBasePoint(IRNG*) { return SC_NOT_SUPPORTED; }
    uint32_t m_h = 2;

private:
    std::shared_ptr<TDstu4145Params<M>> m_d;
    Affine m_G;
};

// A DSTU 4145 parameter set described value by value (little-endian) through common parameters.
template <unsigned M>
std::shared_ptr<TDstu4145Params<M>> describedDstuParams(const TBigPoly<M>& f, int32_t a, const TBigPoly<M>& b,
                                                        const TBigNum<M>& n, const TAffineECPoint<M, TBigPoly<M>>& G,
                                                        uint32_t cofactor)
{
    constexpr uint32_t B = (M + 7) / 8;
    ICommonSystemParams* cp = nullptr;
    EXPECT_EQ(createCommonSystemParams(0x04110020, int32_t(M), &cp), SC_OK);
    if (cp == nullptr)
        return nullptr;
    std::vector<uint8_t> xy(2 * B);
    std::memcpy(xy.data(), G.X.words, B);
    std::memcpy(xy.data() + B, G.Y.words, B);
    const uint8_t h[4] = {uint8_t(cofactor), uint8_t(cofactor >> 8), uint8_t(cofactor >> 16), uint8_t(cofactor >> 24)};
    const uint8_t av[4] = {uint8_t(a), 0, 0, 0};
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_BASE_MODULE, reinterpret_cast<const uint8_t*>(f.words), B + 1,
                               EC_CP_FMT_GF_LE),
              SC_OK);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_ORDER, reinterpret_cast<const uint8_t*>(n.words), B,
                               EC_CP_FMT_GF_LE),
              SC_OK);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, xy.data(), 2 * B, EC_CP_FMT_ECP_XY_LE), SC_OK);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_COFACTOR, h, 4, EC_CP_FMT_GF_LE), SC_OK);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_A, av, 4, EC_CP_FMT_GF_LE), SC_OK);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_B, reinterpret_cast<const uint8_t*>(b.words), B,
                               EC_CP_FMT_GF_LE),
              SC_OK);
    std::shared_ptr<TDstu4145Params<M>> out;
    EXPECT_EQ(TDSTU4145SystemParams<M>::Create(cp, false, false, out), SC_OK);
    cp->Release();
    return out;
}

inline int hexDigit(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}
template <class T>
void fromHex(const char* hex, T& out)
{
    std::memset(out.words, 0, sizeof(out.words));
    const size_t len = std::strlen(hex);
    for (size_t i = 0; i < len; ++i) {
        const size_t nib = len - 1 - i;
        out.words[nib / 8] |= uint32_t(hexDigit(hex[i])) << (4 * (nib % 8));
    }
}

template <unsigned M>
std::shared_ptr<TDstuStandIn<M>> makeStandIn(std::initializer_list<unsigned> poly, int32_t a, uint32_t h,
                                             const char* b, const char* n, const char* gx, const char* gy)
{
    TBigPoly<M> f, bb;
    std::memset(f.words, 0, sizeof(f.words));
    for (unsigned e : poly)
        f.words[e / 32] |= uint32_t(1) << (e % 32);
    fromHex(b, bb);
    TBigNum<M> nn;
    fromHex(n, nn);
    TAffineECPoint<M, TBigPoly<M>> G;
    fromHex(gx, G.X);
    fromHex(gy, G.Y);
    G.form = 4;
    auto d = describedDstuParams<M>(f, a, bb, nn, G, h);
    if (!d)
        return nullptr;
    auto p = std::make_shared<TDstuStandIn<M>>(d);
    p->m_h = h;
    return p;
}

inline std::shared_ptr<TDstuStandIn<163>> dstu163()
{
    return makeStandIn<163>({163, 7, 6, 3, 0}, 1, 2, "05FF6108462A2DC8210AB403925E638A19C1455D21",
                            "0400000000000000000002BEC12BE2262D39BCF14D",
                            "02E2F85F5DD74CE983A5C4237229DAF8A3F35823BE",
                            "03826F008A8C51D7B95284D9D03FF0E00CE2CD723A");
}
inline std::shared_ptr<TDstuStandIn<173>> dstu173()
{
    return makeStandIn<173>({173, 10, 2, 1, 0}, 0, 4, "108576C80499DB2FC16EDDF6853BBB278F6B6FB437D9",
                            "0800000000000000000000189B4E67606E3825BB2831",
                            "04D41A619BCC6EADF0448FA22FAD567A9181D37389CA",
                            "10B51CC12849B234C75E6DD2028BF7FF5C1CE0D991A1");
}

} // namespace kastest
