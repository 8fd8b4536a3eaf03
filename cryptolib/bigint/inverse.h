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

// All ones when v is not zero.
inline uint64_t nonZeroMask(uint64_t v)
{
    return uint64_t(0) - ((v | (uint64_t(0) - v)) >> 63);
}

// The bit length of the larger of a and b, at least 64, from a scan of every limb: the
// operands are secret, so neither the scan's length nor a branch follows them.
template <unsigned L>
inline unsigned roundLength(const uint64_t* a, const uint64_t* b)
{
    uint64_t len = 64;
    for (unsigned i = 1; i < L; ++i) {
        const uint64_t c = a[i] | b[i];
        const uint64_t here = 64 * i + 64 - uint64_t(__builtin_clzll(c | 1));
        const uint64_t nz = nonZeroMask(c);
        len = (here & nz) | (len & ~nz);
    }
    return unsigned(len);
}

// The 33 bits of x from bit s up; every limb is read and the two wanted ones kept by
// masks, since s follows the operands' length.
template <unsigned L>
inline uint64_t bitsFrom(const uint64_t* x, unsigned s)
{
    const uint64_t word = s / 64, off = s % 64;
    uint64_t lo = 0, hi = 0;
    for (unsigned i = 0; i < L; ++i) {
        lo |= x[i] & ~nonZeroMask(uint64_t(i) ^ word);
        hi |= x[i] & ~nonZeroMask(uint64_t(i) ^ (word + 1));
    }
    // hi << (64 - off) in two steps, so that off = 0 gives no shift by 64
    const uint64_t v = (lo >> off) | ((hi << 1) << (63 - off));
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

// The rounds of the binary gcd over L limbs for an odd b: a ends 0 and b gcd(a, b). Each
// round runs on the low 31 and top 33 bits of a and b only, collecting its steps as a
// matrix of small factors, then applies the matrix to the full numbers and, with
// kCofactors, divided by 2^31 modulo M, to the cofactors u and v. The round count, the
// same for every operand of the size, bounds the binary gcd's steps, and within a round
// the steps select by mask.
template <unsigned L, bool kCofactors>
inline void gcdRounds(uint64_t* a, uint64_t* b, uint64_t* u, uint64_t* v, const uint64_t* M, const uint64_t* M2,
                      uint64_t n0)
{
    constexpr unsigned kRounds = (2 * 64 * L - 1 + kRoundSteps - 1) / kRoundSteps;
    constexpr uint64_t lowMask = (uint64_t(1) << kRoundSteps) - 1;
    for (unsigned round = 0; round < kRounds; ++round) {
        const unsigned len = roundLength<L>(a, b);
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
        if constexpr (kCofactors) {
            uint64_t u0[L];
            std::memcpy(u0, u, sizeof u0);
            combineMod<L>(u, v, f0, g0, M, M2, n0);
            combineMod<L>(v, u0, g1, f1, M, M2, n0);
        }
    }
}

} // namespace inv64

// out = x^-1 mod m for an odd m (x need not be below m): the gcd rounds with the
// cofactors of x modulo m (a = u·x, b = v·x mod m). Returns false, out untouched, when
// gcd(x, m) > 1, x = 0 included.
template <unsigned n>
bool inverseOdd(const word* x, const word* m, word* out)
{
    if ((m[0] & 1) == 0 || isZero<n>(x))
        return false;
    using namespace inv64;
    constexpr unsigned L = n / 2 + 1;  // at least 32 bits above m: the sums below 3m fit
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
    gcdRounds<L, true>(a, b, u, v, M, M2, n0);
    // b = gcd(x, m); m = 1 makes every value its own (zero) inverse.
    b[0] ^= 1;
    const bool one = isZero<L>(b);
    if (one)
        std::memcpy(out, v, 4 * n);
    secureWipe(a, sizeof a);
    secureWipe(u, sizeof u);
    secureWipe(v, sizeof v);
    return one;
}

namespace inv64 {

// x = x / 2^k (right) or x·2^k (left) over L limbs for a secret k below 64L: one stage per
// bit of k, each shifting by its power of two and kept by a mask.
template <unsigned L, bool kRight>
inline void shiftFixed(uint64_t* x, uint64_t k)
{
    for (unsigned j = 0; (1u << j) < 64 * L; ++j) {
        const unsigned q = (1u << j) / 64, r = (1u << j) % 64;
        uint64_t t[L];
        for (unsigned i = 0; i < L; ++i) {
            if constexpr (kRight) {
                const uint64_t lo = i + q < L ? x[i + q] : 0, hi = i + q + 1 < L ? x[i + q + 1] : 0;
                t[i] = r == 0 ? lo : (lo >> r) | (hi << (64 - r));
            } else {
                const uint64_t hi = i >= q ? x[i - q] : 0, lo = i >= q + 1 ? x[i - q - 1] : 0;
                t[i] = r == 0 ? hi : (hi << r) | (lo >> (64 - r));
            }
        }
        uint64_t take = uint64_t(0) - ((k >> j) & 1);
        asm("" : "+r"(take));
        for (unsigned i = 0; i < L; ++i)
            x[i] = (t[i] & take) | (x[i] & ~take);
    }
}

} // namespace inv64

// out = gcd(a, b) in fixed time for secret operands (gcd(0, b) = b, gcd(0, 0) = 0): the
// common power of two is counted and shifted out by masks, the odd one of the two becomes
// b by a masked swap, the gcd rounds run without cofactors, and the power of two goes
// back on. out may be a or b.
template <unsigned n>
void gcdFixed(const word* a, const word* b, word* out)
{
    using namespace inv64;
    constexpr unsigned L = n / 2 + 1;
    uint64_t A[L], B[L];
    A[L - 1] = B[L - 1] = 0;
    std::memcpy(A, a, 4 * n);
    std::memcpy(B, b, 4 * n);
    // k = trailing zeros of a | b (0 when both are zero)
    uint64_t k = 0, found = 0;
    for (unsigned i = 0; i < L; ++i) {
        const uint64_t c = A[i] | B[i];
        const uint64_t here = 64 * i + uint64_t(__builtin_ctzll(c | (uint64_t(1) << 63)));
        const uint64_t first = nonZeroMask(c) & ~found;
        k = (here & first) | (k & ~first);
        found |= first;
    }
    shiftFixed<L, true>(A, k);
    shiftFixed<L, true>(B, k);
    uint64_t swap = (B[0] & 1) - 1; // all ones when b is even
    asm("" : "+r"(swap));
    for (unsigned i = 0; i < L; ++i) {
        const uint64_t t = (A[i] ^ B[i]) & swap;
        A[i] ^= t;
        B[i] ^= t;
    }
    gcdRounds<L, false>(A, B, nullptr, nullptr, nullptr, nullptr, 0);
    shiftFixed<L, false>(B, k);
    std::memcpy(out, B, 4 * n);
    secureWipe(A, sizeof A);
    secureWipe(B, sizeof B);
}

} // namespace mpw
