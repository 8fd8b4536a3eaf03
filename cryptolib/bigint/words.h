#pragma once
// Word-array kernels under every number type of the library: unsigned integers held as
// little-endian arrays of 32-bit words of a width fixed at compile time. Nothing here
// allocates or reports; carries and borrows out of the top word are returned or dropped.
#include "common/wipe.h"

#include <cstdint>
#include <cstring>

#if defined(_OPENMP)
#define BIGINT_OMP(directive) _Pragma(#directive)
#else
#define BIGINT_OMP(directive)
#endif

namespace mpw {

using word = uint32_t;

template <unsigned n>
inline void copy(word* out, const word* in)
{
    std::memmove(out, in, n * sizeof(word));
}

template <unsigned n>
inline void zero(word* out)
{
    std::memset(out, 0, n * sizeof(word));
}

template <unsigned n>
inline bool isZero(const word* a)
{
    for (unsigned i = 0; i < n; ++i)
        if (a[i] != 0)
            return false;
    return true;
}

// isZero and "a < b" for secret values: every word read, no branch on their values.
template <unsigned n>
inline bool isZeroSecret(const word* a)
{
    word acc = 0;
    for (unsigned i = 0; i < n; ++i)
        acc |= a[i];
    return ((uint64_t(acc) - 1) >> 63) != 0;
}

template <unsigned n>
inline bool lessSecret(const word* a, const word* b)
{
    word borrow = 0;
    for (unsigned i = 0; i < n; ++i)
        borrow = word((uint64_t(a[i]) - b[i] - borrow) >> 63);
    return borrow != 0;
}

// Index of the highest set bit (bit length - 1), -1 for zero.
inline int highestBit(const word* a, unsigned n)
{
    for (unsigned i = n; i-- > 0;)
        if (a[i] != 0)
            return int(32 * i) + 31 - __builtin_clz(a[i]);
    return -1;
}

template <unsigned n>
inline int highestBit(const word* a)
{
    return highestBit(a, n);
}

// Index of the lowest set bit, -1 for zero.
template <unsigned n>
inline int lowestBit(const word* a)
{
    for (unsigned i = 0; i < n; ++i)
        if (a[i] != 0)
            return int(32 * i) + __builtin_ctz(a[i]);
    return -1;
}

// Three-way comparison of words top..0; a negative top compares nothing.
inline int compareWords(const word* a, const word* b, int top)
{
    for (int i = top; i >= 0; --i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

template <unsigned n>
inline int compare(const word* a, const word* b)
{
    return compareWords(a, b, int(n) - 1);
}

// out = a + b; each position is read before it is written, so out may be a or b.
template <unsigned n>
inline word add(word* out, const word* a, const word* b)
{
    uint64_t c = 0;
    for (unsigned i = 0; i < n; ++i) {
        c += uint64_t(a[i]) + b[i];
        out[i] = word(c);
        c >>= 32;
    }
    return word(c);
}

// out = a - b; returns the borrow out of the top word.
inline word sub(word* out, const word* a, const word* b, unsigned n)
{
    word borrow = 0;
    for (unsigned i = 0; i < n; ++i) {
        const uint64_t d = uint64_t(a[i]) - b[i] - borrow;
        out[i] = word(d);
        borrow = word(d >> 63);
    }
    return borrow;
}

template <unsigned n>
inline word sub(word* out, const word* a, const word* b)
{
    return sub(out, a, b, n);
}

// a = a - 1; returns the borrow out of the top word (1 only for zero).
// a += w, the carry taken through all n words; returns the carry out.
template <unsigned n>
inline word addWord(word* a, word w)
{
    uint64_t c = w;
    for (unsigned i = 0; i < n; ++i) {
        c += a[i];
        a[i] = word(c);
        c >>= 32;
    }
    return word(c);
}

// a -= w, the borrow taken through all n words; returns the borrow out.
template <unsigned n>
inline word subWord(word* a, word w)
{
    uint64_t borrow = w;
    for (unsigned i = 0; i < n; ++i) {
        const uint64_t d = uint64_t(a[i]) - borrow;
        a[i] = word(d);
        borrow = (d >> 32) & 1;
    }
    return word(borrow);
}

template <unsigned n>
inline word decrement(word* a)
{
    word borrow = 1;
    for (unsigned i = 0; i < n; ++i) {
        const word old = a[i];
        a[i] = old - borrow;
        borrow = (old == 0 && borrow == 1) ? 1 : 0;
    }
    return borrow;
}

// Keeps bits 0..k; nothing changes when k lies above the value bits (32(n-1)).
template <unsigned n>
inline void truncate(word* a, uint32_t k)
{
    if (k > 32 * (n - 1))
        return;
    const unsigned j = k / 32, s = k % 32;
    a[j] &= (s == 31) ? 0xFFFFFFFFu : ((word(1) << (s + 1)) - 1);
    for (unsigned i = j + 1; i < n; ++i)
        a[i] = 0;
}

// out = in * 2^k within n words, filled from the top down so out may be in.
// Counts of 32n or more give zero.
inline void shiftLeft(word* out, uint32_t k, const word* in, unsigned n)
{
    if (k >= 32 * n) {
        std::memset(out, 0, n * sizeof(word));
        return;
    }
    const unsigned q = k / 32, s = k % 32;
    if (s == 0) {
        std::memmove(out + q, in, (n - q) * sizeof(word));
    } else {
        for (unsigned j = n - 1; j > q; --j)
            out[j] = (in[j - q] << s) | (in[j - q - 1] >> (32 - s));
        out[q] = in[0] << s;
    }
    std::memset(out, 0, q * sizeof(word));
}

template <unsigned n>
inline void shiftLeft(word* out, uint32_t k, const word* in)
{
    shiftLeft(out, k, in, n);
}

// out = floor(in / 2^k) within n words, filled from the bottom up so out may be in.
template <unsigned n>
inline void shiftRight(word* out, uint32_t k, const word* in)
{
    if (k >= 32 * n) {
        zero<n>(out);
        return;
    }
    const unsigned q = k / 32, s = k % 32;
    if (s == 0) {
        std::memmove(out, in + q, (n - q) * sizeof(word));
    } else {
        for (unsigned i = 0; i + q + 1 < n; ++i)
            out[i] = (in[i + q] >> s) | (in[i + q + 1] << (32 - s));
        out[n - 1 - q] = in[n - 1] >> s;
    }
    std::memset(out + n - q, 0, q * sizeof(word));
}

template <unsigned n>
inline void shiftLeft1(word* out, const word* in)
{
    for (unsigned j = n - 1; j > 0; --j)
        out[j] = (in[j] << 1) | (in[j - 1] >> 31);
    out[0] = in[0] << 1;
}

inline void shiftRight1(word* out, const word* in, unsigned n)
{
    for (unsigned i = 0; i + 1 < n; ++i)
        out[i] = (in[i] >> 1) | (in[i + 1] << 31);
    out[n - 1] = in[n - 1] >> 1;
}

template <unsigned n>
inline void shiftRight1(word* out, const word* in)
{
    shiftRight1(out, in, n);
}

// Column c of the product a (na words) x b (nb words) as two sums: the low halves and
// the high halves of its 32x32-bit partial products. A column has at most 1025 products,
// so neither sum can overflow and the columns need no carry between them.
inline void mulColumn(const word* a, int na, const word* b, int nb, int c, uint64_t& lo, uint64_t& hi)
{
    int i = c - (nb - 1);
    if (i < 0)
        i = 0;
    const int last = c < na - 1 ? c : na - 1;
    for (; i <= last; ++i) {
        const uint64_t p = uint64_t(a[i]) * b[c - i];
        lo += word(p);
        hi += p >> 32;
    }
}

// Column c of the square of a (n words): cross products doubled, the diagonal once.
inline void sqrColumn(const word* a, int n, int c, uint64_t& lo, uint64_t& hi)
{
    int j = c - (n - 1);
    if (j < 0)
        j = 0;
    int k = c - j;
    for (; j < k; ++j, --k) {
        const uint64_t p = uint64_t(a[j]) * a[k];
        lo += uint64_t(word(p)) << 1;
        hi += (p >> 32) << 1;
    }
    if (j == k) {
        const uint64_t p = uint64_t(a[j]) * a[j];
        lo += word(p);
        hi += p >> 32;
    }
}

// Product scanning of columns c0..c1-1 into out[c0..c1-1], starting from carry;
// returns the carry into column c1.
inline uint64_t mulColumns(const word* a, int na, const word* b, int nb, int c0, int c1, word* out, uint64_t carry)
{
    for (int c = c0; c < c1; ++c) {
        uint64_t lo = carry, hi = 0;
        mulColumn(a, na, b, nb, c, lo, hi);
        out[c] = word(lo);
        carry = (lo >> 32) + hi;
    }
    return carry;
}

inline uint64_t sqrColumns(const word* a, int n, int c0, int c1, word* out, uint64_t carry)
{
    for (int c = c0; c < c1; ++c) {
        uint64_t lo = carry, hi = 0;
        sqrColumn(a, n, c, lo, hi);
        out[c] = word(lo);
        carry = (lo >> 32) + hi;
    }
    return carry;
}

// Turns column sums lo/hi of columns c0..c1-1 into words; returns the final carry.
inline uint64_t carryPass(const uint64_t* lo, const uint64_t* hi, int c0, int c1, word* out, uint64_t carry)
{
    for (int c = c0; c < c1; ++c) {
        const uint64_t s = carry + lo[c];
        out[c] = word(s);
        carry = (s >> 32) + hi[c];
    }
    return carry;
}

// Adds a 64-bit carry into out[from..to-1], stopping as soon as nothing is left.
inline void addCarry(word* out, unsigned from, unsigned to, uint64_t carry)
{
    for (unsigned i = from; i < to && carry != 0; ++i) {
        const uint64_t s = uint64_t(out[i]) + word(carry);
        out[i] = word(s);
        carry = (carry >> 32) + (s >> 32);
    }
}

// Runs two independent jobs as the two sections of a region of two threads; with one
// thread granted (nested region, parallelism off) they run one after the other.
template <class Low, class High>
inline void twoSections(const Low& low, const High& high)
{
    BIGINT_OMP(omp parallel sections num_threads(2) default(shared))
    {
        BIGINT_OMP(omp section)
        low();
        BIGINT_OMP(omp section)
        high();
    }
}

// Column sums of columns 0..end-1 into lo/hi on the runtime's default team, in two
// statically scheduled loops (0..split-1 and split..end-1) without a barrier between
// them. Each column is written by one thread; the result does not depend on the team.
template <class Column>
inline void columnSumsParallel(uint64_t* lo, uint64_t* hi, int split, int end, const Column& column)
{
    BIGINT_OMP(omp parallel default(shared))
    {
        BIGINT_OMP(omp for schedule(static) nowait)
        for (int c = 0; c < split; ++c) {
            uint64_t l = 0, h = 0;
            column(c, l, h);
            lo[c] = l;
            hi[c] = h;
        }
        BIGINT_OMP(omp for schedule(static) nowait)
        for (int c = split; c < end; ++c) {
            uint64_t l = 0, h = 0;
            column(c, l, h);
            lo[c] = l;
            hi[c] = h;
        }
    }
}

// Long division by shift and subtract, one quotient bit per pass, the divisor image
// aligned with the remainder's highest bit. Dividend nx words, divisor nd <= nx words;
// q (nx words) and r (nd words) may be null, and are written only at the end, so they
// may share storage with either input. A zero divisor yields a zero quotient and
// remainder rather than running for ever.
template <unsigned nx, unsigned nd>
void divide(const word* x, const word* d, word* q, word* r)
{
    static_assert(nd <= nx);
    word X[nx], M[nx], S[nx], Q[nx];
    copy<nx>(X, x);
    zero<nx>(M);
    copy<nd>(M, d);
    zero<nx>(Q);
    const int hm = highestBit<nd>(M);
    if (hm >= 0) {
        // Only the words up to X's top word take part: S's top bit is level with X's.
        int hx = highestBit<nx>(X);
        while (hx > hm || (hx == hm && compareWords(X, M, hx / 32) >= 0)) {
            int e = hx - hm;
            const unsigned top = unsigned(hx) / 32 + 1;
            shiftLeft(S, uint32_t(e), M, top);
            if (compareWords(X, S, int(top) - 1) < 0) {
                --e;
                shiftRight1(S, S, top);
            }
            sub(X, X, S, top);
            Q[e / 32] |= word(1) << (e % 32);
            hx = highestBit(X, top);
        }
    } else {
        zero<nx>(X);
    }
    if (q != nullptr)
        copy<nx>(q, Q);
    if (r != nullptr)
        copy<nd>(r, X);
}

// divide's fixed-time form, for a secret dividend or divisor (RSA primes, lambda, d): one
// restoring step per dividend bit, whose trial subtraction is kept or dropped by a mask,
// so the work depends on nx and nd alone. Same contract as divide, a zero divisor
// included.
template <unsigned nx, unsigned nd>
void divideFixed(const word* x, const word* d, word* q, word* r)
{
    static_assert(nd <= nx);
    constexpr unsigned k = nd + 1; // the remainder before its trial subtraction is below 2d
    word R[k], T[k], M[k], Q[nx];
    zero<k>(R);
    copy<nd>(M, d);
    M[nd] = 0;
    zero<nx>(Q);
    word any = 0;
    for (unsigned i = 0; i < nd; ++i)
        any |= d[i];
    for (unsigned bit = 32 * nx; bit-- > 0;) {
        word in = (x[bit / 32] >> (bit % 32)) & 1;
        word borrow = 0;
        for (unsigned j = 0; j < k; ++j) {
            const word top = R[j] >> 31;
            R[j] = (R[j] << 1) | in;
            in = top;
            const uint64_t diff = uint64_t(R[j]) - M[j] - borrow;
            T[j] = word(diff);
            borrow = word(diff >> 63);
        }
        word keep = 0u - borrow; // all ones when R < d
        asm("" : "+r"(keep));
        for (unsigned j = 0; j < k; ++j)
            R[j] = (R[j] & keep) | (T[j] & ~keep);
        Q[bit / 32] |= (~keep & 1u) << (bit % 32);
    }
    // A zero divisor "divides" every step: both results are cleared by mask.
    word nonzero = 0u - ((any | (0u - any)) >> 31);
    asm("" : "+r"(nonzero));
    for (unsigned i = 0; i < nx; ++i)
        Q[i] &= nonzero;
    for (unsigned i = 0; i < k; ++i)
        R[i] &= nonzero;
    if (q != nullptr)
        copy<nx>(q, Q);
    if (r != nullptr)
        copy<nd>(r, R);
    secureWipe(R, sizeof R);
    secureWipe(T, sizeof T);
    secureWipe(Q, sizeof Q);
}

} // namespace mpw
