#pragma once
// Arithmetic modulo the P-256 group order n on four 64-bit limbs, for the one step of a
// signature that takes a secret scalar through the order field: k^-1. Montgomery products
// (word-by-word, n' = -n^-1 mod 2^64) with a masked final subtraction, and Fermat's
// k^(n-2) by fixed 4-bit windows of the public exponent, so the instructions run do not
// depend on k.
#include "field/p256_fe.h"

#include <cstdint>
#include <cstring>

namespace p256scalar {

using p256fe::Fe;
using p256fe::u128;
using p256fe::u64;

inline constexpr u64 kN[4] = {0xf3b9cac2fc632551ull, 0xbce6faada7179e84ull, 0xffffffffffffffffull,
                              0xffffffff00000000ull};
inline constexpr u64 kNPrime = 0xccd1c8aaee00bc4full;
// 2^512 mod n.
inline constexpr u64 kR2[4] = {0x83244c95be79eea2ull, 0x4699799c49bd6fa6ull, 0x2845b2392b6bec59ull,
                               0x66e12d94f3d95620ull};

// a b 2^-256 mod n, for a, b below n.
inline void montMul(Fe& r, const Fe& a, const Fe& b)
{
    using p256fe::addc;
    u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
#pragma GCC unroll 4
    for (unsigned i = 0; i < 4; ++i) {
        const u64 bi = b.v[i];
        u128 x = u128(a.v[0]) * bi + t0;
        t0 = u64(x);
        x = u128(a.v[1]) * bi + t1 + u64(x >> 64);
        t1 = u64(x);
        x = u128(a.v[2]) * bi + t2 + u64(x >> 64);
        t2 = u64(x);
        x = u128(a.v[3]) * bi + t3 + u64(x >> 64);
        t3 = u64(x);
        unsigned char c = addc(0, t4, u64(x >> 64), t4);
        u64 t5 = c;
        const u64 m = t0 * kNPrime;
        x = u128(m) * kN[0] + t0;
        x = u128(m) * kN[1] + t1 + u64(x >> 64);
        t0 = u64(x);
        x = u128(m) * kN[2] + t2 + u64(x >> 64);
        t1 = u64(x);
        x = u128(m) * kN[3] + t3 + u64(x >> 64);
        t2 = u64(x);
        c = addc(0, t4, u64(x >> 64), t3);
        t4 = t5 + c;
    }
    // Below 2n: subtract n under a mask.
    u64 s[4];
    unsigned char bo = p256fe::subb(0, t0, kN[0], s[0]);
    bo = p256fe::subb(bo, t1, kN[1], s[1]);
    bo = p256fe::subb(bo, t2, kN[2], s[2]);
    bo = p256fe::subb(bo, t3, kN[3], s[3]);
    u64 top;
    bo = p256fe::subb(bo, t4, 0, top);
    const u64 keep = 0 - u64(bo);
    r.v[0] = (t0 & keep) | (s[0] & ~keep);
    r.v[1] = (t1 & keep) | (s[1] & ~keep);
    r.v[2] = (t2 & keep) | (s[2] & ~keep);
    r.v[3] = (t3 & keep) | (s[3] & ~keep);
}

// r = a mod n for any 256-bit a (below 2n: n subtracted under a mask). r may be a.
inline void reduceOnce(u64 r[4], const u64 a[4])
{
    u64 s[4];
    unsigned char bo = p256fe::subb(0, a[0], kN[0], s[0]);
    bo = p256fe::subb(bo, a[1], kN[1], s[1]);
    bo = p256fe::subb(bo, a[2], kN[2], s[2]);
    bo = p256fe::subb(bo, a[3], kN[3], s[3]);
    const u64 keep = 0 - u64(bo);
#pragma GCC unroll 4
    for (unsigned i = 0; i < 4; ++i)
        r[i] = (a[i] & keep) | (s[i] & ~keep);
}

// r = a^-1 mod n for a below n (0 gives 0).
inline void inv(Fe& r, const Fe& a)
{
    Fe r2, one {{1, 0, 0, 0}}, x;
    std::memcpy(r2.v, kR2, sizeof r2.v);
    montMul(x, a, r2); // a R
    // Powers x^0..x^15 in the domain.
    Fe pw[16];
    montMul(pw[0], one, r2); // R
    pw[1] = x;
    for (unsigned i = 2; i < 16; ++i)
        montMul(pw[i], pw[i - 1], x);
    // e = n - 2, public: its windows may index the table.
    u64 e[4] = {kN[0] - 2, kN[1], kN[2], kN[3]};
    Fe acc = pw[0];
    for (unsigned w = 64; w-- > 0;) {
        for (unsigned s = 0; s < 4; ++s)
            montMul(acc, acc, acc);
        montMul(acc, acc, pw[(e[w / 16] >> (4 * (w % 16))) & 15]);
    }
    montMul(r, acc, one);
    volatile u64* wipe = &pw[0].v[0];
    for (unsigned i = 0; i < 16 * 4; ++i)
        wipe[i] = 0;
    x = acc = Fe {};
}

// The little-endian words of a modulus are n's.
inline bool isOrder(const uint32_t* words)
{
    return std::memcmp(words, kN, 32) == 0 && words[8] == 0;
}

} // namespace p256scalar
