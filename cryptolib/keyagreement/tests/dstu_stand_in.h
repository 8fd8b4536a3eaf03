/*
 * Builds DSTU 4145 curves from hex strings and serves them through the accessors a parameter
 * object needs. makeStandIn packs the polynomial's exponents and the hex values into word arrays,
 * has makeDstu4145Domain build the domain, and wraps it. The accessors give out raw pointers into
 * that shared domain, so a caller must keep an owner of it alive while using them.
 */
#pragma once
// A parameter object over the signature module's DSTU 4145 domain, with the accessors the
// key-agreement parties use. Lets the party template be tested on binary curves without
// the factories.
#include "signature/dstu4145_domain.h"

#include <cstring>
#include <initializer_list>
#include <memory>

namespace kastest {

template <unsigned M>
class TDstuStandIn {
public:
    using Affine = TAffineECPoint<M, TBigPoly<M>>;
    using Curve = IEllipticCurveEquation<M, TBigPoly<M>>;

    // m_G is read through m_d, not the moved-from d; this relies on m_d being declared before m_G.
    explicit TDstuStandIn(std::shared_ptr<const TDstu4145Domain<M>> d) : m_d(std::move(d)), m_G(m_d->basePoint) {}

    IField<M>* GetOrderField() const { return m_d->orderField.get(); }
    IField<M>* GetField() const { return m_d->field.get(); }
    Curve* GetCurve() const { return m_d->curve.get(); }
    IAdditiveGroup<M, Affine>* GetGroup() const { return m_d->group.get(); }
    uint32_t GetCofactor() const { return m_h; }
    const Affine* GetBasePoint() const { return &m_G; }
    int GenerateBasePoint(IRNG*) { return SC_NOT_SUPPORTED; }
    // makeStandIn overwrites this with the curve's own cofactor. Any value above 1 makes a
    // validating public-key Load check the point's order too.
    uint32_t m_h = 2;

private:
    std::shared_ptr<const TDstu4145Domain<M>> m_d;
    Affine m_G;
};

inline int hexDigit(char c)
{
    // Setting bit 0x20 folds 'A' to 'a', so both give 10. The character must be a hex digit;
    // nothing checks it.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}
template <class T>
void fromHex(const char* hex, T& out)
{
    // The digits are ORed in below, so the words must start at zero.
    std::memset(out.words, 0, sizeof(out.words));
    const size_t len = std::strlen(hex);
    for (size_t i = 0; i < len; ++i) {
        const size_t nib = len - 1 - i;
        // The last digit is the lowest nibble: "1A2" puts 1 at shift 8, A at 4 and 2 at 0. The
        // ninth digit from the right starts words[1].
        out.words[nib / 8] |= uint32_t(hexDigit(hex[i])) << (4 * (nib % 8));
    }
}

template <unsigned M>
std::shared_ptr<TDstuStandIn<M>> makeStandIn(std::initializer_list<unsigned> poly, int32_t a, uint32_t h,
                                             const char* b, const char* n, const char* gx, const char* gy)
{
    TBigPoly<M> f, bb;
    std::memset(f.words, 0, sizeof(f.words));
    // Exponent 163 sets bit 3 of word 5; exponent 0 sets the constant term.
    for (unsigned e : poly)
        f.words[e / 32] |= uint32_t(1) << (e % 32);
    fromHex(b, bb);
    TBigNum<M> nn;
    fromHex(n, nn);
    TAffineECPoint<M, TBigPoly<M>> G;
    fromHex(gx, G.X);
    fromHex(gy, G.Y);
    // Form 4 marks both coordinates as present, so no decompression is due.
    G.form = 4;
    auto d = makeDstu4145Domain<M>(f.words, a, bb, nn, G, h, 0, 0);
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
