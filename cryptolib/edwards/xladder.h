#pragma once
// The x-only Montgomery ladder over a limb type Fe of a fast field: (x2 : z2) = k*(x1 : 1)
// over every bit of the kLen-byte scalar k, with masked swaps. The field operations add, sub,
// mul and sqr are found next to Fe (instantiated inside the field's own file).
#include <cstdint>
#include <iterator>

namespace xladder {

template <class Fe>
inline void cswap(Fe& a, Fe& b, uint64_t mask)
{
    for (unsigned i = 0; i < std::size(a.v); ++i) {
        const uint64_t t = (a.v[i] ^ b.v[i]) & mask;
        a.v[i] ^= t;
        b.v[i] ^= t;
    }
}

// one, zero and a24 as field elements.
template <class Fe>
void ladder(const Fe& x1, const uint8_t* k, uint32_t kLen, const Fe& small, const Fe& one, const Fe& zero, Fe& x2,
            Fe& z2)
{
    Fe x3 = x1, z3 = one;
    x2 = one;
    z2 = zero;
    uint64_t swap = 0;
    for (int i = int(8 * kLen) - 1; i >= 0; --i) {
        const uint64_t bit = (k[i / 8] >> (i % 8)) & 1;
        swap ^= bit;
        cswap(x2, x3, 0 - swap);
        cswap(z2, z3, 0 - swap);
        swap = bit;
        const Fe A = add(x2, z2), B = sub(x2, z2), C = add(x3, z3), D = sub(x3, z3);
        const Fe AA = sqr(A), BB = sqr(B), DA = mul(D, A), CB = mul(C, B);
        const Fe E = sub(AA, BB);
        x3 = sqr(add(DA, CB));
        z3 = mul(x1, sqr(sub(DA, CB)));
        x2 = mul(AA, BB);
        z2 = mul(E, add(AA, mul(small, E)));
    }
    cswap(x2, x3, 0 - swap);
    cswap(z2, z3, 0 - swap);
}

} // namespace xladder
