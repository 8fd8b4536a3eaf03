#pragma once
// Bodies of edfast.h; included by edfast_<N>.cpp with the limb field of the curve.
#include "edwards/edext.h"
#include "edwards/edfast.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace edfast {

// Per curve: F the limb field, kA the curve's a, kDigits the comb's radix-16 digits, kBits the
// bit length of verification scalars; d and B as field words.
template <unsigned N>
struct CurveOf;

template <unsigned N>
struct Tables {
    using C = CurveOf<N>;
    using Ext = TEdExt<typename C::F, C::kA>;
    using Fe = typename C::F::Elem;
    static constexpr int kBOdd = 32; // odd multiples of B for width-7 windows

    Fe d;
    typename Ext::Affine comb[4 * C::kDigits];
    typename Ext::Affine bOdd[kBOdd];

    bool build()
    {
        using F = typename C::F;
        d = C::fromWords(C::d());
        typename Ext::P3 b;
        b.X = C::fromWords(C::bx());
        b.Y = C::fromWords(C::by());
        b.Z = F::word(1);
        b.T = F::mul(b.X, b.Y);
        auto pts = std::unique_ptr<typename Ext::P3[]>(new (std::nothrow) typename Ext::P3[4 * C::kDigits]);
        auto scratch = std::unique_ptr<Fe[]>(new (std::nothrow) Fe[4 * C::kDigits]);
        if (!pts || !scratch)
            return false;
        Ext::buildComb(b, d, C::kDigits, comb, pts.get(), scratch.get());
        // B, 3B, 5B, ...
        typename Ext::Completed c;
        typename Ext::P3 b2;
        typename Ext::P2 s;
        Ext::toP2(b, s);
        Ext::dbl(s, c);
        Ext::toP3(c, b2);
        typename Ext::Cached b2c;
        Ext::toCached(b2, d, b2c);
        pts[0] = b;
        for (int i = 1; i < kBOdd; ++i) {
            Ext::add(pts[i - 1], b2c, c);
            Ext::toP3(c, pts[i]);
        }
        Ext::batchAffine(pts.get(), kBOdd, d, bOdd, scratch.get());
        return true;
    }

    static const Tables* get()
    {
        static std::once_flag once;
        static Tables* t = nullptr;
        std::call_once(once, [] {
            auto* n = new (std::nothrow) Tables;
            if (n != nullptr && !n->build()) {
                delete n;
                n = nullptr;
            }
            t = n;
        });
        return t;
    }
};

template <unsigned N>
bool mulBase(const uint8_t* k, uint32_t* x, uint32_t* y)
{
    using C = CurveOf<N>;
    using T = Tables<N>;
    using Ext = typename T::Ext;
    using F = typename C::F;
    const T* t = T::get();
    if (t == nullptr)
        return false;
    typename Ext::P3 r;
    Ext::mulBase(t->comb, k, C::kDigits, r);
    const typename F::Elem zi = F::invert(r.Z);
    C::toWords(F::mul(r.X, zi), x);
    C::toWords(F::mul(r.Y, zi), y);
    std::memset(&r, 0, sizeof(r));
    return true;
}

template <unsigned N>
bool verifyEquation(const uint8_t* s, const uint8_t* h, const uint32_t* ax, const uint32_t* ay, const uint32_t* rx,
                    const uint32_t* ry)
{
    using C = CurveOf<N>;
    using T = Tables<N>;
    using Ext = typename T::Ext;
    using F = typename C::F;
    const T* t = T::get();
    if (t == nullptr)
        return false;
    // -A
    typename Ext::P3 q;
    q.X = F::neg(C::fromWords(ax));
    q.Y = C::fromWords(ay);
    q.Z = F::word(1);
    q.T = F::mul(q.X, q.Y);
    int8_t sd[C::kBits], hd[C::kBits];
    typename Ext::P2 r;
    Ext::doubleMulVartime(s, t->bOdd, 7, h, q, t->d, C::kBits, sd, hd, r);
    const auto Rx = C::fromWords(rx), Ry = C::fromWords(ry);
    return F::isZero(F::sub(r.X, F::mul(Rx, r.Z))) && F::isZero(F::sub(r.Y, F::mul(Ry, r.Z)));
}

template <unsigned N>
int isNeutralMultiple(const uint8_t* n, const uint32_t* x, const uint32_t* y)
{
    using C = CurveOf<N>;
    using T = Tables<N>;
    using Ext = typename T::Ext;
    using F = typename C::F;
    const T* t = T::get();
    if (t == nullptr)
        return -1;
    typename Ext::P3 q;
    q.X = C::fromWords(x);
    q.Y = C::fromWords(y);
    q.Z = F::word(1);
    q.T = F::mul(q.X, q.Y);
    // 0*B + n*P over the verification windows.
    const uint8_t zero[C::kBits / 8] = {};
    int8_t sd[C::kBits], nd[C::kBits];
    typename Ext::P2 r;
    Ext::doubleMulVartime(zero, t->bOdd, 7, n, q, t->d, C::kBits, sd, nd, r);
    return F::isZero(r.X) && F::isZero(F::sub(r.Y, r.Z)) ? 1 : 0;
}

} // namespace edfast
