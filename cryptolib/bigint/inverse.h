#pragma once
// Modular inversion on fixed-width word arrays. Both routines write their output once,
// at the end, and only when the inverse exists; out may be the operand itself.
#include "bigint/words.h"

namespace mpw {

// half = a / 2 mod m for an odd m and 0 <= a < m; a + m fits the n words.
template <unsigned n>
inline void halveMod(word* a, const word* m)
{
    if (a[0] & 1) {
        add<n>(a, a, m);
    }
    shiftRight1<n>(a, a);
}

// a = a - b mod m for 0 <= a, b < m.
template <unsigned n>
inline void subMod(word* a, const word* b, const word* m)
{
    if (compare<n>(a, b) >= 0) {
        sub<n>(a, a, b);
    } else {
        word t[n];
        sub<n>(t, m, b);
        add<n>(a, a, t);
    }
}

// out = x^-1 mod m for an odd m (x need not be below m). Binary gcd carrying the two
// cofactors of x modulo m: A·x = u and C·x = v (mod m). Returns false, out untouched,
// when gcd(x, m) > 1, x = 0 included.
template <unsigned n>
bool inverseOdd(const word* x, const word* m, word* out)
{
    if ((m[0] & 1) == 0 || isZero<n>(x))
        return false;
    word u[n], v[n], a[n], c[n];
    copy<n>(u, x);
    copy<n>(v, m);
    zero<n>(a);
    a[0] = 1;
    zero<n>(c);
    while (!isZero<n>(u)) {
        while ((u[0] & 1) == 0) {
            shiftRight1<n>(u, u);
            halveMod<n>(a, m);
        }
        while ((v[0] & 1) == 0) {
            shiftRight1<n>(v, v);
            halveMod<n>(c, m);
        }
        if (compare<n>(u, v) >= 0) {
            sub<n>(u, u, v);
            subMod<n>(a, c, m);
        } else {
            sub<n>(v, v, u);
            subMod<n>(c, a, m);
        }
    }
    // v = gcd(x, m); m = 1 makes every value its own (zero) inverse.
    v[0] ^= 1;
    const bool one = isZero<n>(v);
    if (one)
        copy<n>(out, c);
    return one;
}

} // namespace mpw
