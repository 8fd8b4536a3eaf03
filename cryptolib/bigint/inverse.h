#pragma once
// Modular inversion on fixed-width word arrays. Both routines write their output once,
// at the end, and only when the inverse exists; out may be the operand itself.
#include "bigint/words.h"

#include <cstring>

namespace mpw {

namespace inv64 {

using u128 = unsigned __int128;
using i128 = __int128;

// a - b - borrow, the borrow out replacing borrow.
[[gnu::always_inline]] inline uint64_t subBorrow(uint64_t a, uint64_t b, uint64_t& borrow)
{
    uint64_t d;
    const bool b1 = __builtin_sub_overflow(a, b, &d);
    const bool b2 = __builtin_sub_overflow(d, borrow, &d);
    borrow = uint64_t(b1 | b2);
    return d;
}

// Steps per round: the update factors stay within 32 signed bits.
constexpr unsigned kRoundSteps = 31;

template <unsigned L>
inline unsigned bitLength(const uint64_t* x)
{
    for (unsigned i = L; i-- > 0;) {
        if (x[i] != 0)
            return 64 * i + 64 - unsigned(__builtin_clzll(x[i]));
    }
    return 0;
}

// The 33 bits of x from bit s up.
template <unsigned L>
inline uint64_t bitsFrom(const uint64_t* x, unsigned s)
{
    const unsigned word = s / 64, off = s % 64;
    uint64_t v = x[word] >> off;
    if (off != 0 && word + 1 < L)
        v |= x[word + 1] << (64 - off);
    return v & ((uint64_t(1) << 33) - 1);
}

// x = (x·f + y·g) / 2^31 for the exact division the round's factors give; a negative
// result is negated, and so are f and g with it.
template <unsigned L>
inline void combine(uint64_t* x, const uint64_t* y, int64_t& f, int64_t& g)
{
    uint64_t t[L];
    i128 acc = 0;
    for (unsigned i = 0; i < L; ++i) {
        acc += i128(x[i]) * f + i128(y[i]) * g;
        t[i] = uint64_t(acc);
        acc >>= 64;
    }
    const uint64_t top = uint64_t(int64_t(acc));
    for (unsigned i = 0; i + 1 < L; ++i)
        x[i] = (t[i] >> kRoundSteps) | (t[i + 1] << (64 - kRoundSteps));
    x[L - 1] = (t[L - 1] >> kRoundSteps) | (top << (64 - kRoundSteps));
    const uint64_t neg = uint64_t(0) - (top >> 63);
    uint64_t carry = neg & 1;
    for (unsigned i = 0; i < L; ++i) {
        const u128 s = u128(x[i] ^ neg) + carry;
        x[i] = uint64_t(s);
        carry = uint64_t(s >> 64);
    }
    f = (f ^ int64_t(neg)) - int64_t(neg);
    g = (g ^ int64_t(neg)) - int64_t(neg);
}

// x = (x·f + y·g) / 2^31 mod m for x, y in [0, m): a negative factor takes m - x (or
// m - y) with its magnitude, the multiple q of m that clears the low 31 bits is added in
// the same pass, which also shifts; the quotient, below 3m, loses m or 2m by mask.
template <unsigned L>
inline void combineMod(uint64_t* x, const uint64_t* y, int64_t f, int64_t g, const uint64_t* m, const uint64_t* m2,
                       uint64_t n0)
{
    const uint64_t fNeg = uint64_t(0) - uint64_t(f < 0), gNeg = uint64_t(0) - uint64_t(g < 0);
    const uint64_t fa = uint64_t((f ^ int64_t(fNeg)) - int64_t(fNeg));
    const uint64_t ga = uint64_t((g ^ int64_t(gNeg)) - int64_t(gNeg));
    // the operands' low limbs fix q before the pass
    const uint64_t x0 = ((m[0] - x[0]) & fNeg) | (x[0] & ~fNeg);
    const uint64_t y0 = ((m[0] - y[0]) & gNeg) | (y[0] & ~gNeg);
    const uint64_t q = ((x0 * fa + y0 * ga) * n0) & ((uint64_t(1) << kRoundSteps) - 1);
    uint64_t bx = 0, by = 0;  // borrows of m - x, m - y
    u128 acc = 0;
    uint64_t prev = 0;
    for (unsigned i = 0; i < L; ++i) {
        const uint64_t dx = subBorrow(m[i], x[i], bx);
        const uint64_t dy = subBorrow(m[i], y[i], by);
        const uint64_t xs = (dx & fNeg) | (x[i] & ~fNeg);
        const uint64_t ys = (dy & gNeg) | (y[i] & ~gNeg);
        // acc < 2^64·(3·2^31 + 1): the three products and the carry fit
        acc += u128(xs) * fa;
        acc += u128(ys) * ga;
        acc += u128(q) * m[i];
        const uint64_t limb = uint64_t(acc);
        acc >>= 64;
        if (i != 0)
            x[i - 1] = (prev >> kRoundSteps) | (limb << (64 - kRoundSteps));
        prev = limb;
    }
    x[L - 1] = (prev >> kRoundSteps) | (uint64_t(acc) << (64 - kRoundSteps));
    // x - m and x - 2m side by side; the last that did not borrow is kept.
    uint64_t d1[L], d2[L], b1 = 0, b2 = 0;
    for (unsigned i = 0; i < L; ++i) {
        d1[i] = subBorrow(x[i], m[i], b1);
        d2[i] = subBorrow(x[i], m2[i], b2);
    }
    const uint64_t take2 = b2 - 1, take1 = (b1 - 1) & ~take2, keep = ~(take1 | take2);
    for (unsigned i = 0; i < L; ++i)
        x[i] = (x[i] & keep) | (d1[i] & take1) | (d2[i] & take2);
}

template <unsigned L>
inline bool isZero(const uint64_t* x)
{
    uint64_t acc = 0;
    for (unsigned i = 0; i < L; ++i)
        acc |= x[i];
    return acc == 0;
}

} // namespace inv64

// out = x^-1 mod m for an odd m (x need not be below m). Binary gcd with the cofactors
// of x modulo m (a = u·x, b = v·x mod m), in rounds of 31 steps: each round runs on the
// low 31 and top 33 bits of a and b only, collecting the steps as a matrix of small
// factors, then applies the matrix to the full numbers and, divided by 2^31 modulo m, to
// the cofactors. The step count, the same for every operand of the size, bounds the
// binary gcd's, and within a round the steps select by mask. Returns false, out
// untouched, when gcd(x, m) > 1, x = 0 included.
template <unsigned n>
bool inverseOdd(const word* x, const word* m, word* out)
{
    if ((m[0] & 1) == 0 || isZero<n>(x))
        return false;
    using namespace inv64;
    constexpr unsigned L = n / 2 + 1;  // at least 32 bits above m: the sums below 3m fit
    constexpr unsigned kRounds = (2 * 64 * L - 1 + kRoundSteps - 1) / kRoundSteps;
    uint64_t a[L], b[L], u[L], v[L], M[L];
    a[L - 1] = b[L - 1] = 0;
    std::memcpy(a, x, 4 * n);
    std::memcpy(b, m, 4 * n);
    std::memcpy(M, b, sizeof M);
    uint64_t M2[L];  // 2m, within the limbs' headroom
    for (unsigned i = 0; i < L; ++i)
        M2[i] = (M[i] << 1) | (i != 0 ? M[i - 1] >> 63 : 0);
    uint64_t inv = 1;  // m^-1 mod 2^64 by Newton's iteration
    for (int i = 0; i < 6; ++i)
        inv *= 2 - M[0] * inv;
    const uint64_t n0 = uint64_t(0) - inv;
    for (unsigned i = 0; i < L; ++i)
        u[i] = v[i] = 0;
    u[0] = M[0] == 1 && isZero<L - 1>(M + 1) ? 0 : 1;  // 1 mod m
    constexpr uint64_t lowMask = (uint64_t(1) << kRoundSteps) - 1;
    for (unsigned round = 0; round < kRounds; ++round) {
        const unsigned la = bitLength<L>(a), lb = bitLength<L>(b);
        const unsigned len = la > lb ? (la > 64 ? la : 64) : (lb > 64 ? lb : 64);
        uint64_t ab = (bitsFrom<L>(a, len - 33) << kRoundSteps) | (a[0] & lowMask);
        uint64_t bb = (bitsFrom<L>(b, len - 33) << kRoundSteps) | (b[0] & lowMask);
        int64_t f0 = 1, g0 = 0, f1 = 0, g1 = 1;
        for (unsigned j = 0; j < kRoundSteps; ++j) {
            const uint64_t odd = uint64_t(0) - (ab & 1);
            const uint64_t sw = odd & (uint64_t(0) - uint64_t(ab < bb));
            const uint64_t t = (ab ^ bb) & sw;
            ab ^= t;
            bb ^= t;
            const int64_t tf = (f0 ^ f1) & int64_t(sw), tg = (g0 ^ g1) & int64_t(sw);
            f0 ^= tf;
            f1 ^= tf;
            g0 ^= tg;
            g1 ^= tg;
            ab -= bb & odd;
            f0 -= f1 & int64_t(odd);
            g0 -= g1 & int64_t(odd);
            ab >>= 1;
            f1 *= 2;
            g1 *= 2;
        }
        uint64_t a0[L];
        std::memcpy(a0, a, sizeof a0);
        combine<L>(a, b, f0, g0);
        combine<L>(b, a0, g1, f1);
        uint64_t u0[L];
        std::memcpy(u0, u, sizeof u0);
        combineMod<L>(u, v, f0, g0, M, M2, n0);
        combineMod<L>(v, u0, g1, f1, M, M2, n0);
    }
    // b = gcd(x, m); m = 1 makes every value its own (zero) inverse.
    b[0] ^= 1;
    const bool one = isZero<L>(b);
    if (one)
        std::memcpy(out, v, 4 * n);
    return one;
}

} // namespace mpw
