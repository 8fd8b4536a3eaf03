#pragma once
// Out-of-line TBigNum kernels; included only by the files that instantiate the sizes.
#include <utility>

#include "bigint/tbignum.h"

// Product scanning: column c collects every a[i] * b[c - i] into a 128-bit accumulator
// (at most L products below 2^64 each, so it never overflows); the low word is stored
// and the rest carries into the next column.
template <unsigned N>
TBigNum<N>* TBigNum<N>::Mul(TBigNum* out, const TBigNum* a, const TBigNum* b)
{
    constexpr unsigned L = kValueWords;
    const uint32_t* x = a->words;
    const uint32_t* y = b->words;
    uint32_t* o = out->words;
    tbignum_words::u128 acc = 0;
#pragma GCC unroll 4
    for (unsigned c = 0; c < 2 * L - 1; ++c) {
        const unsigned i0 = c < L ? 0 : c - L + 1;
        const unsigned i1 = c < L ? c : L - 1;
        uint64_t lo = 0, hi = 0;  // sums of the low and high halves of the products
        for (unsigned i = i0; i <= i1; ++i) {
            const uint64_t p = uint64_t(x[i]) * y[c - i];
            lo += uint32_t(p);
            hi += p >> 32;
        }
        acc += lo + (tbignum_words::u128(hi) << 32);
        o[c] = uint32_t(acc);
        acc >>= 32;
    }
    o[2 * L - 1] = uint32_t(acc);
    o[2 * L] = 0;
    return out;
}

// Each cross product a[j] * a[k] (j > k) of a column is formed once and doubled; the
// diagonal square of an even column is added once.
template <unsigned N>
TBigNum<N>* TBigNum<N>::Sqr(TBigNum* out, const TBigNum* a)
{
    constexpr unsigned L = kValueWords;
    const uint32_t* x = a->words;
    uint32_t* o = out->words;
    tbignum_words::u128 acc = 0;
    for (unsigned c = 0; c < 2 * L - 1; ++c) {
        unsigned k = c < L ? 0 : c - L + 1;
        unsigned j = c - k;
        tbignum_words::u128 cross = 0;
        for (; k < j; ++k, --j)
            cross += uint64_t(x[j]) * x[k];
        acc += cross << 1;
        if ((c & 1) == 0)
            acc += uint64_t(x[c / 2]) * x[c / 2];
        o[c] = uint32_t(acc);
        acc >>= 32;
    }
    o[2 * L - 1] = uint32_t(acc);
    o[2 * L] = 0;
    return out;
}

template <unsigned N>
void TBigNum<N>::MulWord(TBigNum* out, const TBigNum* a, uint32_t w)
{
    constexpr unsigned L = kValueWords;
    uint64_t carry = 0;
    for (unsigned i = 0; i < L; ++i) {
        const uint64_t p = uint64_t(a->words[i]) * w + carry;
        out->words[i] = uint32_t(p);
        carry = p >> 32;
    }
    out->words[L] = uint32_t(carry);
    out->words[L + 1] = 0;
}

// Binary long division keeping the remainder: the divisor is aligned with the
// remainder's top bit (one bit lower when that multiple exceeds it) and subtracted,
// lowering the remainder's top bit each pass. out is written once, at the end.
template <unsigned N>
void TBigNum<N>::Mod(const TBigNum* x, const TBigNum* m, TBigNum* out)
{
    namespace w = tbignum_words;
    const int hm = HighestBit(m);
    if (hm < 0) {  // no divisor: refuse to divide, hand x back
        Copy(out, x);
        return;
    }
    uint32_t r[kWords], d[kWords];
    w::copy<kWords>(r, x->words);
    int dist = w::highestBit<kWords>(r) - hm;
    if (dist > 0)
        w::shiftLeft<kWords>(d, uint32_t(dist), m->words);
    else
        w::copy<kWords>(d, m->words);
    while (w::compare<kWords>(r, m->words) >= 0) {
        if (dist < 0)
            w::shiftRight<kWords>(d, uint32_t(-dist), d);
        if (w::compare<kWords>(r, d) < 0)
            w::shiftRight1<kWords>(d, d);
        w::sub<kWords>(r, r, d);
        dist = w::highestBit<kWords>(r) - w::highestBit<kWords>(d);
    }
    w::copy<kWords>(out->words, r);
}

// Binary Jacobi symbol: strip the factors of two with the (2/v) rule, swap with the
// reciprocity rule and reduce the old modulus by the new one.
template <unsigned N>
int TBigNum<N>::JacobiSymbol(const TBigNum* a, const TBigNum* n)
{
    TBigNum u, v;
    Copy(&u, a);
    Copy(&v, n);
    int t = 1;
    for (;;) {
        if (IsZero(&u)) {
            bool vIsOne = v.words[0] == 1;
            for (unsigned i = 1; i < kWords; ++i)
                vIsOne = vIsOne && v.words[i] == 0;
            return vIsOne ? t : 0;
        }
        uint32_t e = 0;
        unsigned wi = 0;
        while (u.words[wi] == 0) {
            ++wi;
            e += 32;
        }
        e += uint32_t(__builtin_ctz(u.words[wi]));
        if (e != 0)
            ShiftRight(&u, e, &u);
        const uint32_t v8 = v.words[0] & 7;
        if ((e & 1) != 0 && (v8 == 3 || v8 == 5))
            t = -t;
        if ((u.words[0] & 3) == 3 && (v.words[0] & 3) == 3)
            t = -t;
        Mod(&v, &u, &v);  // (u, v) := (v mod u, u)
        for (unsigned i = 0; i < kWords; ++i)
            std::swap(u.words[i], v.words[i]);
    }
}

template <unsigned N>
int TBigNum<N>::Jacobi(const TBigNum* a, const TBigNum* p)
{
    if (Compare(a, p) > 0 || (p->words[0] & 1) == 0)
        return 2;
    return JacobiSymbol(a, p);
}
