#pragma once
// The x-only Montgomery ladder over a limb field's Ops (fe25519.h, fe448.h, or a wrapper that
// counts them): (x2 : z2) = k*(x1 : 1) over every bit of the kLen-byte scalar k, with masked
// swaps. Sums and differences stay uncarried: each feeds a product or a squaring directly,
// within the bounds of the field's header.
#include "common/wipe.h"

#include <cstdint>

namespace xladder {

template <class F>
void ladder(const typename F::Elem& x1, const uint8_t* k, uint32_t kLen, uint64_t a24, typename F::Elem& x2,
            typename F::Elem& z2)
{
    using Fe = typename F::Elem;
    Fe x3 = x1, z3 = F::word(1);
    x2 = F::word(1);
    z2 = F::word(0);
    uint64_t swap = 0;
    for (int i = int(8 * kLen) - 1; i >= 0; --i) {
        const uint64_t bit = (k[i / 8] >> (i % 8)) & 1;
        swap ^= bit;
        F::cswap(x2, x3, 0 - swap);
        F::cswap(z2, z3, 0 - swap);
        swap = bit;
        const Fe A = F::add(x2, z2), B = F::sub(x2, z2), C = F::add(x3, z3), D = F::sub(x3, z3);
        const Fe AA = F::sqr(A), BB = F::sqr(B), DA = F::mul(D, A), CB = F::mul(C, B);
        const Fe E = F::sub(AA, BB);
        x3 = F::sqr(F::add(DA, CB));
        z3 = F::mul(x1, F::sqr(F::sub(DA, CB)));
        x2 = F::mul(AA, BB);
        z2 = F::mul(E, F::add(AA, F::mulSmall(E, a24)));
    }
    F::cswap(x2, x3, 0 - swap);
    F::cswap(z2, z3, 0 - swap);
    secureWipeObject(x3);
    secureWipeObject(z3);
}

// u = x2 / z2 after the ladder, the inversion by Fermat's fixed exponent (0 when z2 = 0).
template <class F>
typename F::Elem ladderU(const typename F::Elem& x1, const uint8_t* k, uint32_t kLen, uint64_t a24)
{
    typename F::Elem x2, z2;
    ladder<F>(x1, k, kLen, a24, x2, z2);
    const typename F::Elem u = F::mul(x2, F::invert(z2));
    secureWipeObject(x2);
    secureWipeObject(z2);
    return u;
}

} // namespace xladder
