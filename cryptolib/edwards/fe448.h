#pragma once
// GF(2^448 - 2^224 - 1) in radix 2^56: eight 64-bit limbs, 128-bit products, carries left out
// of sums and differences until the next product; 2^448 = 2^224 + 1 folds limb 8 + i into
// limbs i and i + 4. No operation branches on or indexes by a value.
//
// Bounds: a product's output is "tight" (limbs below 2^56 + 2^17); a product takes limbs up
// to 2^60; sub(a, b) takes b below 2^58 - 8 (it adds 4p).
#include <cstdint>
#include <cstring>

namespace fe448 {

using u64 = uint64_t;
using u128 = unsigned __int128;

struct Fe {
    u64 v[8];
};

constexpr u64 kMask = (u64(1) << 56) - 1;

inline Fe word(u64 w) { return { { w, 0, 0, 0, 0, 0, 0, 0 } }; }

inline Fe carry8(u128* c);

inline Fe carryWide(u128* c)
{
    #pragma GCC unroll 16
    for (int i = 14; i >= 8; --i) {
        c[i - 4] += c[i];
        c[i - 8] += c[i];
    }
    return carry8(c);
}

// Eight columns (each below 2^127) to tight limbs; the carry out of 2^448 comes back at
// limbs 0 and 4.
inline Fe carry8(u128* c)
{
    u64 l[8];
#pragma GCC unroll 8
    for (int i = 0; i < 7; ++i) {
        c[i + 1] += c[i] >> 56;
        l[i] = u64(c[i]) & kMask;
    }
    l[7] = u64(c[7]) & kMask;
    const u128 top = c[7] >> 56;
    const u128 x0 = u128(l[0]) + top, x4 = u128(l[4]) + top;
    l[0] = u64(x0) & kMask;
    l[1] += u64(x0 >> 56);
    l[4] = u64(x4) & kMask;
    l[5] += u64(x4 >> 56);
    Fe r;
    std::memcpy(r.v, l, sizeof(l));
    return r;
}

// Products by halves (Karatsuba over phi = 2^224, phi^2 = phi + 1): with a = A0 + A1*phi,
// X = A0*B0, Y = A1*B1, Z = (A0 + A1)(B0 + B1), each split as low + high*phi,
// a*b = (Xl + Yl + Zh - Xh) + (Yh + Zl + Zh - Xl)*phi. Z's parts dominate X's, so no column
// goes negative. Forty-eight products instead of sixty-four.
inline void mul4(const u64* a, const u64* b, u128* r)
{
#pragma GCC unroll 7
    for (int i = 0; i < 7; ++i)
        r[i] = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            r[i + j] += u128(a[i]) * b[j];
}

inline void sqr4(const u64* a, u128* r)
{
#pragma GCC unroll 7
    for (int i = 0; i < 7; ++i)
        r[i] = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        r[2 * i] += u128(a[i]) * a[i];
#pragma GCC unroll 4
        for (int j = i + 1; j < 4; ++j)
            r[i + j] += u128(2 * a[i]) * a[j];
    }
}

inline Fe combine(const u128* x, const u128* y, const u128* z)
{
    u128 c[8];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        const u128 xh = j < 3 ? x[4 + j] : 0, yh = j < 3 ? y[4 + j] : 0, zh = j < 3 ? z[4 + j] : 0;
        c[j] = x[j] + y[j] + zh - xh;
        c[4 + j] = yh + z[j] + zh - x[j];
    }
    return carry8(c);
}

inline Fe mul(const Fe& a, const Fe& b)
{
    u64 as[4], bs[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        as[i] = a.v[i] + a.v[4 + i];
        bs[i] = b.v[i] + b.v[4 + i];
    }
    u128 x[7], y[7], z[7];
    mul4(a.v, b.v, x);
    mul4(a.v + 4, b.v + 4, y);
    mul4(as, bs, z);
    return combine(x, y, z);
}

// Thirty products.
inline Fe sqr(const Fe& a)
{
    u64 as[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
        as[i] = a.v[i] + a.v[4 + i];
    u128 x[7], y[7], z[7];
    sqr4(a.v, x);
    sqr4(a.v + 4, y);
    sqr4(as, z);
    return combine(x, y, z);
}

inline Fe mulSmall(const Fe& a, u64 w)
{
    u128 c[15] = {};
    #pragma GCC unroll 16
    for (int i = 0; i < 8; ++i)
        c[i] = u128(a.v[i]) * w;
    return carryWide(c);
}

inline Fe add(const Fe& a, const Fe& b)
{
    Fe r;
    #pragma GCC unroll 16
    for (int i = 0; i < 8; ++i)
        r.v[i] = a.v[i] + b.v[i];
    return r;
}

inline Fe sub(const Fe& a, const Fe& b)
{
    Fe r;
    #pragma GCC unroll 16
    for (int i = 0; i < 8; ++i)
        r.v[i] = a.v[i] + 4 * (i == 4 ? kMask - 1 : kMask) - b.v[i];
    return r;
}

inline Fe neg(const Fe& a) { return sub(word(0), a); }

// Limbs of any value below 2^63 back to tight ones.
inline Fe carry(Fe a)
{
    #pragma GCC unroll 16
    for (int i = 0; i < 7; ++i) {
        a.v[i + 1] += a.v[i] >> 56;
        a.v[i] &= kMask;
    }
    const u64 top = a.v[7] >> 56;
    a.v[7] &= kMask;
    a.v[0] += top;
    a.v[4] += top;
    a.v[1] += a.v[0] >> 56;
    a.v[0] &= kMask;
    a.v[5] += a.v[4] >> 56;
    a.v[4] &= kMask;
    return a;
}

// The canonical residue below p, as seven 64-bit words.
inline void freeze(Fe a, u64* out)
{
    a = carry(carry(a));
    #pragma GCC unroll 16
    for (int i = 0; i < 7; ++i) {
        a.v[i + 1] += a.v[i] >> 56;
        a.v[i] &= kMask;
    }
    // Now a < 2^448 + 2^225: at most one p to take away, under a mask.
    u64 x[7] = {};
    #pragma GCC unroll 16
    for (int i = 0; i < 8; ++i) {
        const int bit = 56 * i, w = bit / 64, o = bit % 64;
        x[w] |= a.v[i] << o;
        if (o > 8 && w + 1 < 7)
            x[w + 1] |= a.v[i] >> (64 - o);
    }
    const u64 over = a.v[7] >> 56; // bit 448 (a.v[7] may keep it)
    constexpr u64 p[7] = { ~0ull, ~0ull, ~0ull, 0xFFFFFFFEFFFFFFFFull, ~0ull, ~0ull, ~0ull };
    u64 t[7], borrow = 0;
    #pragma GCC unroll 16
    for (int i = 0; i < 7; ++i) {
        const u128 d = u128(x[i]) - p[i] - borrow;
        t[i] = u64(d);
        borrow = u64(d >> 64) & 1;
    }
    const u64 keep = (0 - borrow) & ~(0 - over); // x < p and nothing above 2^448
    #pragma GCC unroll 16
    for (int i = 0; i < 7; ++i)
        out[i] = (x[i] & keep) | (t[i] & ~keep);
}

inline Fe fromU64(const u64* x)
{
    Fe r;
    #pragma GCC unroll 16
    for (int i = 0; i < 8; ++i) {
        const int bit = 56 * i, w = bit / 64, o = bit % 64;
        u64 v = x[w] >> o;
        if (o > 8 && w + 1 < 7)
            v |= x[w + 1] << (64 - o);
        r.v[i] = v & kMask;
    }
    return r;
}

// From and to the little-endian 32-bit words of a field element (fourteen used, the
// fifteenth zero).
inline Fe fromWords(const uint32_t* w)
{
    u64 x[7];
    #pragma GCC unroll 16
    for (int i = 0; i < 7; ++i)
        x[i] = u64(w[2 * i]) | (u64(w[2 * i + 1]) << 32);
    return fromU64(x);
}
inline void toWords(const Fe& a, uint32_t* w)
{
    u64 x[7];
    freeze(a, x);
    #pragma GCC unroll 16
    for (int i = 0; i < 7; ++i) {
        w[2 * i] = uint32_t(x[i]);
        w[2 * i + 1] = uint32_t(x[i] >> 32);
    }
    w[14] = 0;
}

inline bool isZero(const Fe& a)
{
    u64 x[7];
    freeze(a, x);
    u64 o = 0;
    #pragma GCC unroll 16
    for (u64 v : x)
        o |= v;
    return o == 0;
}

inline void cmov(Fe& dst, const Fe& src, u64 mask)
{
    #pragma GCC unroll 16
    for (int i = 0; i < 8; ++i)
        dst.v[i] ^= (dst.v[i] ^ src.v[i]) & mask;
}

inline void cswap(Fe& a, Fe& b, u64 mask)
{
    #pragma GCC unroll 16
    for (int i = 0; i < 8; ++i) {
        const u64 t = (a.v[i] ^ b.v[i]) & mask;
        a.v[i] ^= t;
        b.v[i] ^= t;
    }
}

inline Fe sqrn(Fe x, int n)
{
    #pragma GCC unroll 16
    for (int i = 0; i < n; ++i)
        x = sqr(x);
    return x;
}

// z^((p - 3) / 4) = z^(2^446 - 2^222 - 1) = (z^(2^223 - 1))^(2^223) * z^(2^222 - 1).
inline Fe powP34(const Fe& z)
{
    const Fe t2 = mul(sqr(z), z);          // 2^2 - 1
    const Fe t3 = mul(sqr(t2), z);         // 2^3 - 1
    const Fe t6 = mul(sqrn(t3, 3), t3);
    const Fe t12 = mul(sqrn(t6, 6), t6);
    const Fe t24 = mul(sqrn(t12, 12), t12);
    const Fe t30 = mul(sqrn(t24, 6), t6);
    const Fe t48 = mul(sqrn(t24, 24), t24);
    const Fe t96 = mul(sqrn(t48, 48), t48);
    const Fe t192 = mul(sqrn(t96, 96), t96);
    const Fe t222 = mul(sqrn(t192, 30), t30);
    const Fe t223 = mul(sqr(t222), z);
    return mul(sqrn(t223, 223), t222);
}

// z^(p - 2) = (z^((p - 3) / 4))^4 * z: the same steps for every element (0 gives 0).
inline Fe invert(const Fe& z) { return mul(sqrn(powP34(z), 2), z); }

// x with x^2 = u / v when one exists (public data: branches).
inline bool sqrtRatio(const Fe& u, const Fe& v, Fe& x)
{
    const Fe u2 = sqr(u), v2 = sqr(v);
    const Fe u3v = mul(mul(u2, u), v);
    const Fe u5v3 = mul(mul(u3v, u2), v2);
    const Fe r = mul(u3v, powP34(u5v3));
    if (!isZero(sub(mul(v, sqr(r)), u)))
        return false;
    x = r;
    return true;
}

struct Ops {
    using Elem = Fe;
    static constexpr unsigned kBits = 448;
    static Elem add(const Elem& a, const Elem& b) { return fe448::add(a, b); }
    static Elem sub(const Elem& a, const Elem& b) { return fe448::sub(a, b); }
    static Elem mul(const Elem& a, const Elem& b) { return fe448::mul(a, b); }
    static Elem sqr(const Elem& a) { return fe448::sqr(a); }
    static Elem carry(const Elem& a) { return fe448::carry(a); }
    static Elem neg(const Elem& a) { return fe448::carry(fe448::neg(a)); }
    static Elem invert(const Elem& a) { return fe448::invert(a); }
    static void cmov(Elem& d, const Elem& s, u64 m) { fe448::cmov(d, s, m); }
    static void cswap(Elem& a, Elem& b, u64 m) { fe448::cswap(a, b, m); }
    static Elem mulSmall(const Elem& a, u64 w) { return fe448::mulSmall(a, w); }
    static bool isZero(const Elem& a) { return fe448::isZero(a); }
    static Elem word(u64 w) { return fe448::word(w); }
};

} // namespace fe448
