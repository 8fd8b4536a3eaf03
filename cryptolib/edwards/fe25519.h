#pragma once
// GF(2^255 - 19) in radix 2^51: five 64-bit limbs, 128-bit products, carries left out of sums
// and differences until the next product. No operation branches on or indexes by a value.
//
// Bounds: a product's output is "tight" (limbs below 2^51 + 2^15); a product takes limbs up
// to 2^56; sub(a, b) takes b below 2^54 - 152 (it adds 8p), so a sum of two tight values or
// any tight value may be subtracted.
#include <cstdint>
#include <cstring>

namespace fe25519 {

using u64 = uint64_t;
using u128 = unsigned __int128;

struct Fe {
    u64 v[5];
};

constexpr u64 kMask = (u64(1) << 51) - 1;

inline Fe word(u64 w) { return { { w, 0, 0, 0, 0 } }; }

inline Fe carryWide(const u128* t)
{
    // Each carry below 2^67 for inputs below 2^56, so the chain stays in 128 bits; the last
    // one comes back times 19.
    const u64 r0 = u64(t[0]) & kMask;
    const u128 a1 = t[1] + (t[0] >> 51);
    const u64 r1 = u64(a1) & kMask;
    const u128 a2 = t[2] + (a1 >> 51);
    const u64 r2 = u64(a2) & kMask;
    const u128 a3 = t[3] + (a2 >> 51);
    const u64 r3 = u64(a3) & kMask;
    const u128 a4 = t[4] + (a3 >> 51);
    const u64 r4 = u64(a4) & kMask;
    const u128 x = u128(r0) + (a4 >> 51) * 19;
    return { { u64(x) & kMask, r1 + u64(x >> 51), r2, r3, r4 } };
}

inline Fe mul(const Fe& a, const Fe& b)
{
    const u64 b1 = 19 * b.v[1], b2 = 19 * b.v[2], b3 = 19 * b.v[3], b4 = 19 * b.v[4];
    u128 t[5];
    t[0] = u128(a.v[0]) * b.v[0] + u128(a.v[1]) * b4 + u128(a.v[2]) * b3 + u128(a.v[3]) * b2 + u128(a.v[4]) * b1;
    t[1] = u128(a.v[0]) * b.v[1] + u128(a.v[1]) * b.v[0] + u128(a.v[2]) * b4 + u128(a.v[3]) * b3 + u128(a.v[4]) * b2;
    t[2] = u128(a.v[0]) * b.v[2] + u128(a.v[1]) * b.v[1] + u128(a.v[2]) * b.v[0] + u128(a.v[3]) * b4 + u128(a.v[4]) * b3;
    t[3] = u128(a.v[0]) * b.v[3] + u128(a.v[1]) * b.v[2] + u128(a.v[2]) * b.v[1] + u128(a.v[3]) * b.v[0] + u128(a.v[4]) * b4;
    t[4] = u128(a.v[0]) * b.v[4] + u128(a.v[1]) * b.v[3] + u128(a.v[2]) * b.v[2] + u128(a.v[3]) * b.v[1] + u128(a.v[4]) * b.v[0];
    return carryWide(t);
}

// Fifteen products instead of twenty-five.
inline Fe sqr(const Fe& a)
{
    const u64 d0 = 2 * a.v[0], d1 = 2 * a.v[1], d2 = 2 * a.v[2];
    const u64 a3 = 19 * a.v[3], a4 = 19 * a.v[4];
    u128 t[5];
    t[0] = u128(a.v[0]) * a.v[0] + u128(d1) * a4 + u128(d2) * a3;
    t[1] = u128(d0) * a.v[1] + u128(d2) * a4 + u128(a.v[3]) * a3;
    t[2] = u128(d0) * a.v[2] + u128(a.v[1]) * a.v[1] + u128(2 * a.v[3]) * a4;
    t[3] = u128(d0) * a.v[3] + u128(d1) * a.v[2] + u128(a.v[4]) * a4;
    t[4] = u128(d0) * a.v[4] + u128(d1) * a.v[3] + u128(a.v[2]) * a.v[2];
    return carryWide(t);
}

inline Fe mulSmall(const Fe& a, u64 w)
{
    u128 t[5];
    #pragma GCC unroll 16
    for (int i = 0; i < 5; ++i)
        t[i] = u128(a.v[i]) * w;
    return carryWide(t);
}

inline Fe add(const Fe& a, const Fe& b)
{
    Fe r;
    #pragma GCC unroll 16
    for (int i = 0; i < 5; ++i)
        r.v[i] = a.v[i] + b.v[i];
    return r;
}

inline Fe sub(const Fe& a, const Fe& b)
{
    constexpr u64 p0 = 8 * ((u64(1) << 51) - 19), pi = 8 * kMask;
    Fe r;
    r.v[0] = a.v[0] + p0 - b.v[0];
    #pragma GCC unroll 16
    for (int i = 1; i < 5; ++i)
        r.v[i] = a.v[i] + pi - b.v[i];
    return r;
}

inline Fe neg(const Fe& a) { return sub(word(0), a); }

// Limbs of any value below 2^63 back to tight ones.
inline Fe carry(Fe a)
{
    #pragma GCC unroll 16
    for (int i = 0; i < 4; ++i) {
        a.v[i + 1] += a.v[i] >> 51;
        a.v[i] &= kMask;
    }
    a.v[0] += 19 * (a.v[4] >> 51);
    a.v[4] &= kMask;
    a.v[1] += a.v[0] >> 51;
    a.v[0] &= kMask;
    return a;
}

// The canonical residue below p, as four 64-bit words.
inline void freeze(Fe a, u64* out)
{
    a = carry(carry(a));
    // q = 1 exactly when a >= p.
    u64 q = (a.v[0] + 19) >> 51;
    #pragma GCC unroll 16
    for (int i = 1; i < 5; ++i)
        q = (a.v[i] + q) >> 51;
    a.v[0] += 19 * q;
    #pragma GCC unroll 16
    for (int i = 0; i < 4; ++i) {
        a.v[i + 1] += a.v[i] >> 51;
        a.v[i] &= kMask;
    }
    a.v[4] &= kMask;
    out[0] = a.v[0] | (a.v[1] << 51);
    out[1] = (a.v[1] >> 13) | (a.v[2] << 38);
    out[2] = (a.v[2] >> 26) | (a.v[3] << 25);
    out[3] = (a.v[3] >> 39) | (a.v[4] << 12);
}

// From four 64-bit words (bit 255 ignored).
inline Fe fromU64(const u64* x)
{
    return { { x[0] & kMask, ((x[0] >> 51) | (x[1] << 13)) & kMask, ((x[1] >> 38) | (x[2] << 26)) & kMask,
        ((x[2] >> 25) | (x[3] << 39)) & kMask, (x[3] >> 12) & kMask } };
}

// From and to the little-endian 32-bit words of a field element (eight used, the ninth zero).
inline Fe fromWords(const uint32_t* w)
{
    u64 x[4];
    #pragma GCC unroll 16
    for (int i = 0; i < 4; ++i)
        x[i] = u64(w[2 * i]) | (u64(w[2 * i + 1]) << 32);
    return fromU64(x);
}
inline void toWords(const Fe& a, uint32_t* w)
{
    u64 x[4];
    freeze(a, x);
    #pragma GCC unroll 16
    for (int i = 0; i < 4; ++i) {
        w[2 * i] = uint32_t(x[i]);
        w[2 * i + 1] = uint32_t(x[i] >> 32);
    }
    w[8] = 0;
}

inline bool isZero(const Fe& a)
{
    u64 x[4];
    freeze(a, x);
    return (x[0] | x[1] | x[2] | x[3]) == 0;
}

// dst = src where mask is all ones.
inline void cmov(Fe& dst, const Fe& src, u64 mask)
{
    #pragma GCC unroll 16
    for (int i = 0; i < 5; ++i)
        dst.v[i] ^= (dst.v[i] ^ src.v[i]) & mask;
}

inline void cswap(Fe& a, Fe& b, u64 mask)
{
    #pragma GCC unroll 16
    for (int i = 0; i < 5; ++i) {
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

// z^(2^250 - 1) and z^11, the common part of the inversion and square-root chains.
inline Fe pow250(const Fe& z, Fe& z11)
{
    const Fe z2 = sqr(z);
    const Fe z9 = mul(sqrn(z2, 2), z);
    z11 = mul(z9, z2);
    const Fe z5 = mul(sqr(z11), z9);
    const Fe z10 = mul(sqrn(z5, 5), z5);
    const Fe z20 = mul(sqrn(z10, 10), z10);
    const Fe z40 = mul(sqrn(z20, 20), z20);
    const Fe z50 = mul(sqrn(z40, 10), z10);
    const Fe z100 = mul(sqrn(z50, 50), z50);
    const Fe z200 = mul(sqrn(z100, 100), z100);
    return mul(sqrn(z200, 50), z50);
}

// z^(p - 2): the same steps for every element (0 gives 0).
inline Fe invert(const Fe& z)
{
    Fe z11;
    const Fe t = pow250(z, z11);
    return mul(sqrn(t, 5), z11);
}

// z^((p - 5) / 8) = z^(2^252 - 3).
inline Fe pow22523(const Fe& z)
{
    Fe z11;
    const Fe t = pow250(z, z11);
    return mul(sqrn(t, 2), z);
}

// sqrt(-1) mod p.
inline Fe sqrtM1()
{
    constexpr u64 w[4] = { 0xC4EE1B274A0EA0B0ull, 0x2F431806AD2FE478ull, 0x2B4D00993DFBD7A7ull, 0x2B8324804FC1DF0Bull };
    return fromU64(w);
}

// x with x^2 = u / v when one exists (public data: branches).
inline bool sqrtRatio(const Fe& u, const Fe& v, Fe& x)
{
    const Fe v3 = mul(sqr(v), v);
    const Fe v7 = mul(sqr(v3), v);
    Fe r = mul(mul(u, v3), pow22523(mul(u, v7)));
    const Fe check = mul(v, sqr(r));
    if (isZero(sub(check, u))) {
        x = r;
        return true;
    }
    if (isZero(add(check, u))) {
        x = mul(r, sqrtM1());
        return true;
    }
    return false;
}

// Operations in the form the Edwards template reads.
struct Ops {
    using Elem = Fe;
    static constexpr unsigned kBits = 255;
    static Elem add(const Elem& a, const Elem& b) { return fe25519::add(a, b); }
    static Elem sub(const Elem& a, const Elem& b) { return fe25519::sub(a, b); }
    static Elem mul(const Elem& a, const Elem& b) { return fe25519::mul(a, b); }
    static Elem sqr(const Elem& a) { return fe25519::sqr(a); }
    static Elem carry(const Elem& a) { return fe25519::carry(a); }
    static Elem neg(const Elem& a) { return fe25519::carry(fe25519::neg(a)); }
    static Elem invert(const Elem& a) { return fe25519::invert(a); }
    static void cmov(Elem& d, const Elem& s, u64 m) { fe25519::cmov(d, s, m); }
    static void cswap(Elem& a, Elem& b, u64 m) { fe25519::cswap(a, b, m); }
    static Elem mulSmall(const Elem& a, u64 w) { return fe25519::mulSmall(a, w); }
    static bool isZero(const Elem& a) { return fe25519::isZero(a); }
    static Elem word(u64 w) { return fe25519::word(w); }
};

} // namespace fe25519
