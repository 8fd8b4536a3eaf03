#pragma once
// GF(p) for p = 2^256 - 2^224 + 2^192 + 2^96 - 1 (NIST P-256) on four 64-bit limbs, in the
// Montgomery domain (a stands for a*2^256 mod p). Every function runs the same instructions
// whatever its operands: carries through 128-bit sums, the final subtraction of p and every
// choice by masks. Values are kept fully reduced (below p) between operations.
//
// The Montgomery step needs no multiplication by -p^-1 mod 2^64: that is 1, since the low
// limb of p is 2^64 - 1. The limbs of p are 2^64 - 1, 2^32 - 1, 0 and 2^64 - 2^32 + 1.
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace p256fe {

using u64 = uint64_t;
using u128 = unsigned __int128;

struct Fe {
    u64 v[4];
};

inline constexpr u64 kP[4] = {0xffffffffffffffffull, 0x00000000ffffffffull, 0, 0xffffffff00000001ull};
// 2^512 mod p, to enter the domain by one multiplication.
inline constexpr u64 kR2[4] = {0x0000000000000003ull, 0xfffffffbffffffffull, 0xfffffffffffffffeull,
                               0x00000004fffffffdull};

// Carry and borrow chains: the compiler's add-with-carry forms on x86-64, 128-bit sums
// elsewhere.
#if defined(__x86_64__)
[[gnu::always_inline]] inline unsigned char addc(unsigned char c, u64 a, u64 b, u64& r)
{
    unsigned long long t;
    c = _addcarry_u64(c, a, b, &t);
    r = t;
    return c;
}
[[gnu::always_inline]] inline unsigned char subb(unsigned char c, u64 a, u64 b, u64& r)
{
    unsigned long long t;
    c = _subborrow_u64(c, a, b, &t);
    r = t;
    return c;
}
#else
[[gnu::always_inline]] inline unsigned char addc(unsigned char c, u64 a, u64 b, u64& r)
{
    const u128 s = u128(a) + b + c;
    r = u64(s);
    return (unsigned char)(s >> 64);
}
[[gnu::always_inline]] inline unsigned char subb(unsigned char c, u64 a, u64 b, u64& r)
{
    const u128 d = u128(a) - b - c;
    r = u64(d);
    return (unsigned char)((d >> 64) & 1);
}
#endif

// r = t + hi*2^256 - p when that is not below zero, else t (hi is 0 or 1, the value below
// 2p).
[[gnu::always_inline]] inline void subtractP(u64 r[4], const u64 t[4], u64 hi)
{
    u64 s0, s1, s2, s3, top;
    unsigned char b = subb(0, t[0], kP[0], s0);
    b = subb(b, t[1], kP[1], s1);
    b = subb(b, t[2], kP[2], s2);
    b = subb(b, t[3], kP[3], s3);
    b = subb(b, hi, 0, top);
    const u64 keep = 0 - u64(b);
    r[0] = (t[0] & keep) | (s0 & ~keep);
    r[1] = (t[1] & keep) | (s1 & ~keep);
    r[2] = (t[2] & keep) | (s2 & ~keep);
    r[3] = (t[3] & keep) | (s3 & ~keep);
}

[[gnu::always_inline]] inline void add(Fe& r, const Fe& a, const Fe& b)
{
    u64 t[4];
    unsigned char c = addc(0, a.v[0], b.v[0], t[0]);
    c = addc(c, a.v[1], b.v[1], t[1]);
    c = addc(c, a.v[2], b.v[2], t[2]);
    c = addc(c, a.v[3], b.v[3], t[3]);
    subtractP(r.v, t, c);
}

[[gnu::always_inline]] inline void sub(Fe& r, const Fe& a, const Fe& b)
{
    u64 t[4];
    unsigned char c = subb(0, a.v[0], b.v[0], t[0]);
    c = subb(c, a.v[1], b.v[1], t[1]);
    c = subb(c, a.v[2], b.v[2], t[2]);
    c = subb(c, a.v[3], b.v[3], t[3]);
    // Below zero: add p back, under the mask.
    const u64 m = 0 - u64(c);
    c = addc(0, t[0], kP[0] & m, r.v[0]);
    c = addc(c, t[1], kP[1] & m, r.v[1]);
    c = addc(c, t[2], 0, r.v[2]);
    addc(c, t[3], kP[3] & m, r.v[3]);
}

// r = a / 2: p added under a mask when a is odd, then one shift (a below p).
[[gnu::always_inline]] inline void half(Fe& r, const Fe& a)
{
    const u64 m = 0 - (a.v[0] & 1);
    u64 t0, t1, t2, t3;
    unsigned char c = addc(0, a.v[0], kP[0] & m, t0);
    c = addc(c, a.v[1], kP[1] & m, t1);
    c = addc(c, a.v[2], 0, t2);
    c = addc(c, a.v[3], kP[3] & m, t3);
    r.v[0] = (t0 >> 1) | (t1 << 63);
    r.v[1] = (t1 >> 1) | (t2 << 63);
    r.v[2] = (t2 >> 1) | (t3 << 63);
    r.v[3] = (t3 >> 1) | (u64(c) << 63);
}

[[gnu::always_inline]] inline void neg(Fe& r, const Fe& a)
{
    static constexpr Fe zero {};
    sub(r, zero, a);
}

// One Montgomery step on t0..t4: t = (t + m p) / 2^64 with m = t0. Since t0 = m,
// (t + m p) / 2^64 = (t - t0) / 2^64 + m (p + 1) / 2^64, and (p + 1) / 2^64 is
// 2^32 + 2^128 (2^64 - 2^32 + 1): two shifts of m and one product. t4 takes the carry.
[[gnu::always_inline]] inline void montStep(u64& t0, u64& t1, u64& t2, u64& t3, u64& t4)
{
    const u64 m = t0;
    const u128 h = u128(m) * kP[3];
    unsigned char c = addc(0, t1, m << 32, t0);
    c = addc(c, t2, m >> 32, t1);
    c = addc(c, t3, u64(h), t2);
    c = addc(c, t4, u64(h >> 64), t3);
    t4 = c;
}

// The portable product and square; on x86-64 mul and sqr below run the same steps in
// assembly.
[[gnu::always_inline]] inline void mulPortable(Fe& r, const Fe& a, const Fe& b)
{
    u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
#pragma GCC unroll 4
    for (unsigned i = 0; i < 4; ++i) {
        const u64 bi = b.v[i];
        const u128 p0 = u128(a.v[0]) * bi, p1 = u128(a.v[1]) * bi, p2 = u128(a.v[2]) * bi, p3 = u128(a.v[3]) * bi;
        u64 t5;
        unsigned char c = addc(0, t0, u64(p0), t0);
        c = addc(c, t1, u64(p1), t1);
        c = addc(c, t2, u64(p2), t2);
        c = addc(c, t3, u64(p3), t3);
        c = addc(c, t4, 0, t4);
        t5 = c;
        c = addc(0, t1, u64(p0 >> 64), t1);
        c = addc(c, t2, u64(p1 >> 64), t2);
        c = addc(c, t3, u64(p2 >> 64), t3);
        c = addc(c, t4, u64(p3 >> 64), t4);
        t5 += c;
        // t < 2p 2^64 + 2^320 fits t0..t5; the step leaves t < 2p in t0..t4.
        montStep(t0, t1, t2, t3, t4);
        t4 += t5;
    }
    const u64 t[4] = {t0, t1, t2, t3};
    subtractP(r.v, t, t4);
}

// The square from the ten distinct limb products, then four Montgomery steps on the low
// half and the high half added.
[[gnu::always_inline]] inline void sqrPortable(Fe& r, const Fe& a)
{
    const u64* v = a.v;
    u64 t[8];
    unsigned char c;
    // Cross products a_i a_j, i < j, into t1..t6.
    const u128 p01 = u128(v[0]) * v[1], p02 = u128(v[0]) * v[2], p03 = u128(v[0]) * v[3];
    const u128 p12 = u128(v[1]) * v[2], p13 = u128(v[1]) * v[3], p23 = u128(v[2]) * v[3];
    t[1] = u64(p01);
    c = addc(0, u64(p01 >> 64), u64(p02), t[2]);
    c = addc(c, u64(p02 >> 64), u64(p03), t[3]);
    c = addc(c, u64(p03 >> 64), u64(p13), t[4]);
    c = addc(c, u64(p13 >> 64), u64(p23), t[5]);
    t[6] = u64(p23 >> 64) + c;
    c = addc(0, t[3], u64(p12), t[3]);
    c = addc(c, t[4], u64(p12 >> 64), t[4]);
    c = addc(c, t[5], 0, t[5]);
    t[6] += c;
    // Doubled, then the squares a_i^2 added.
    t[7] = t[6] >> 63;
    t[6] = (t[6] << 1) | (t[5] >> 63);
    t[5] = (t[5] << 1) | (t[4] >> 63);
    t[4] = (t[4] << 1) | (t[3] >> 63);
    t[3] = (t[3] << 1) | (t[2] >> 63);
    t[2] = (t[2] << 1) | (t[1] >> 63);
    t[1] = t[1] << 1;
    const u128 s0 = u128(v[0]) * v[0], s1 = u128(v[1]) * v[1], s2 = u128(v[2]) * v[2], s3 = u128(v[3]) * v[3];
    t[0] = u64(s0);
    c = addc(0, t[1], u64(s0 >> 64), t[1]);
    c = addc(c, t[2], u64(s1), t[2]);
    c = addc(c, t[3], u64(s1 >> 64), t[3]);
    c = addc(c, t[4], u64(s2), t[4]);
    c = addc(c, t[5], u64(s2 >> 64), t[5]);
    c = addc(c, t[6], u64(s3), t[6]);
    addc(c, t[7], u64(s3 >> 64), t[7]);
    u64 r0 = t[0], r1 = t[1], r2 = t[2], r3 = t[3], r4 = 0;
    montStep(r0, r1, r2, r3, r4);
    montStep(r0, r1, r2, r3, r4);
    montStep(r0, r1, r2, r3, r4);
    montStep(r0, r1, r2, r3, r4);
    // The low half's reduction is at most p, the high half below p: the sum is below 2p.
    u64 lo[4];
    c = addc(0, r0, t[4], lo[0]);
    c = addc(c, r1, t[5], lo[1]);
    c = addc(c, r2, t[6], lo[2]);
    c = addc(c, r3, t[7], lo[3]);
    subtractP(r.v, lo, r4 + c);
}

// Unoptimised builds cannot allocate the registers the assembly asks for; they take the C forms.
// The choice is the build's, one for every file (cmake/CryptoBuildPolicy.cmake), so that no
// program links two bodies of these inline functions.
#if !defined(ORVANE_P256_FIELD_ASM) || !defined(ORVANE_P256_ORDER_ASM)
#error "ORVANE_P256_FIELD_ASM and ORVANE_P256_ORDER_ASM come from the build (cmake/CryptoBuildPolicy.cmake)"
#endif
#if ORVANE_P256_FIELD_ASM
// The word-by-word Montgomery product in assembly: the compiler's code for the C form keeps
// two carry chains in flags it cannot hold at once and spills them. Per word of b: a b_i
// added by mulq with the carries in rdx, then the step of montStep (m << 32, m >> 32 and
// m p3 added, m the lowest word), the words rotating through six registers; the final
// subtraction of p is kept or dropped by cmov on its borrow. No branch, no table: the same
// instructions for every operand.
#define P256FE_ROUND(A0, A1, A2, A3, A4, A5, NEXT)                                               \
    "movq %%rax, %[t1]\n\t"                                                                    \
    "mulq %[a0]\n\t"                                                                           \
    "addq %%rax, %[" A1 "]\n\t"                                                                \
    "movq %[t1], %%rax\n\t"                                                                    \
    "adcq $0, %%rdx\n\t"                                                                       \
    "movq %%rdx, %[t0]\n\t"                                                                    \
    "mulq %[a1]\n\t"                                                                           \
    "addq %[t0], %[" A2 "]\n\t"                                                                \
    "adcq $0, %%rdx\n\t"                                                                       \
    "addq %%rax, %[" A2 "]\n\t"                                                                \
    "movq %[t1], %%rax\n\t"                                                                    \
    "adcq $0, %%rdx\n\t"                                                                       \
    "movq %%rdx, %[t0]\n\t"                                                                    \
    "mulq %[a2]\n\t"                                                                           \
    "addq %[t0], %[" A3 "]\n\t"                                                                \
    "adcq $0, %%rdx\n\t"                                                                       \
    "addq %%rax, %[" A3 "]\n\t"                                                                \
    "movq %[t1], %%rax\n\t"                                                                    \
    "adcq $0, %%rdx\n\t"                                                                       \
    "movq %%rdx, %[t0]\n\t"                                                                    \
    "mulq %[a3]\n\t"                                                                           \
    "addq %[t0], %[" A4 "]\n\t"                                                                \
    "adcq $0, %%rdx\n\t"                                                                       \
    "addq %%rax, %[" A4 "]\n\t"                                                                \
    "movq %[" A1 "], %%rax\n\t"                                                                \
    "adcq %%rdx, %[" A5 "]\n\t"                                                                \
    "adcq $0, %[" A0 "]\n\t"                                                                   \
    "movq %[" A1 "], %[t1]\n\t"                                                                \
    "shlq $32, %[" A1 "]\n\t"                                                                  \
    "mulq %[p3]\n\t"                                                                           \
    "shrq $32, %[t1]\n\t"                                                                      \
    "addq %[" A1 "], %[" A2 "]\n\t"                                                            \
    "adcq %[t1], %[" A3 "]\n\t"                                                                \
    "adcq %%rax, %[" A4 "]\n\t"                                                                \
    NEXT                                                                                       \
    "adcq %%rdx, %[" A5 "]\n\t"                                                                \
    "adcq $0, %[" A0 "]\n\t"                                                                   \
    "xorl %k[" A1 "], %k[" A1 "]\n\t"

[[gnu::always_inline]] inline void mul(Fe& r, const Fe& a, const Fe& b)
{
    u64 acc0, acc1, acc2, acc3, acc4, acc5, t0, t1;
    __asm__(
        // a b_0 into acc0..acc4, then its Montgomery step.
        "movq %[b0], %%rax\n\t"
        "movq %%rax, %[t1]\n\t"
        "mulq %[a0]\n\t"
        "movq %%rax, %[acc0]\n\t"
        "movq %[t1], %%rax\n\t"
        "movq %%rdx, %[acc1]\n\t"
        "mulq %[a1]\n\t"
        "addq %%rax, %[acc1]\n\t"
        "movq %[t1], %%rax\n\t"
        "adcq $0, %%rdx\n\t"
        "movq %%rdx, %[acc2]\n\t"
        "mulq %[a2]\n\t"
        "addq %%rax, %[acc2]\n\t"
        "movq %[t1], %%rax\n\t"
        "adcq $0, %%rdx\n\t"
        "movq %%rdx, %[acc3]\n\t"
        "mulq %[a3]\n\t"
        "addq %%rax, %[acc3]\n\t"
        "movq %[acc0], %%rax\n\t"
        "adcq $0, %%rdx\n\t"
        "xorl %k[acc5], %k[acc5]\n\t"
        "movq %%rdx, %[acc4]\n\t"
        "movq %[acc0], %[t1]\n\t"
        "shlq $32, %[acc0]\n\t"
        "mulq %[p3]\n\t"
        "shrq $32, %[t1]\n\t"
        "addq %[acc0], %[acc1]\n\t"
        "adcq %[t1], %[acc2]\n\t"
        "adcq %%rax, %[acc3]\n\t"
        "movq %[b1], %%rax\n\t"
        "adcq %%rdx, %[acc4]\n\t"
        "adcq $0, %[acc5]\n\t"
        "xorl %k[acc0], %k[acc0]\n\t"
        P256FE_ROUND("acc0", "acc1", "acc2", "acc3", "acc4", "acc5", "movq %[b2], %%rax\n\t")
        P256FE_ROUND("acc1", "acc2", "acc3", "acc4", "acc5", "acc0", "movq %[b3], %%rax\n\t")
        P256FE_ROUND("acc2", "acc3", "acc4", "acc5", "acc0", "acc1", "")
        // The value (below 2p) in acc4, acc5, acc0, acc1 with its top bit in acc2.
        "movq %[acc4], %[t0]\n\t"
        "movq %[acc5], %[t1]\n\t"
        "subq $-1, %[acc4]\n\t"
        "movq %[acc0], %%rax\n\t"
        "sbbq %[p1], %[acc5]\n\t"
        "sbbq $0, %[acc0]\n\t"
        "movq %[acc1], %%rdx\n\t"
        "sbbq %[p3], %[acc1]\n\t"
        "sbbq $0, %[acc2]\n\t"
        "cmovcq %[t0], %[acc4]\n\t"
        "cmovcq %[t1], %[acc5]\n\t"
        "cmovcq %%rax, %[acc0]\n\t"
        "cmovcq %%rdx, %[acc1]\n\t"
        : [acc0] "=&r"(acc0), [acc1] "=&r"(acc1), [acc2] "=&r"(acc2), [acc3] "=&r"(acc3), [acc4] "=&r"(acc4),
          [acc5] "=&r"(acc5), [t0] "=&r"(t0), [t1] "=&r"(t1)
        : [a0] "m"(a.v[0]), [a1] "m"(a.v[1]), [a2] "m"(a.v[2]), [a3] "m"(a.v[3]), [b0] "m"(b.v[0]),
          [b1] "m"(b.v[1]), [b2] "m"(b.v[2]), [b3] "m"(b.v[3]), [p1] "m"(kP[1]), [p3] "m"(kP[3])
        : "rax", "rdx", "cc");
    r.v[0] = acc4;
    r.v[1] = acc5;
    r.v[2] = acc0;
    r.v[3] = acc1;
}
#undef P256FE_ROUND

// The 512-bit square of a (operands a0..a3) into s0..s7, t a scratch word: the six cross
// products, doubled, and the four squares added. Shared by the squarings of both P-256
// fields, which differ only in their reductions.
#define P256_WIDE_SQUARE                                                                           \
    /* Cross products a_i a_j (i < j) into s1..s6. */                                              \
    "movq %[a1], %%rax\n\t"                                                                        \
    "mulq %[a0]\n\t"                                                                               \
    "movq %%rax, %[s1]\n\t"                                                                        \
    "movq %%rdx, %[s2]\n\t"                                                                        \
    "movq %[a2], %%rax\n\t"                                                                        \
    "mulq %[a0]\n\t"                                                                               \
    "addq %%rax, %[s2]\n\t"                                                                        \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[s3]\n\t"                                                                        \
    "movq %[a3], %%rax\n\t"                                                                        \
    "mulq %[a0]\n\t"                                                                               \
    "addq %%rax, %[s3]\n\t"                                                                        \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[s4]\n\t"                                                                        \
    "movq %[a2], %%rax\n\t"                                                                        \
    "mulq %[a1]\n\t"                                                                               \
    "addq %%rax, %[s3]\n\t"                                                                        \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[t]\n\t"                                                                         \
    "movq %[a3], %%rax\n\t"                                                                        \
    "mulq %[a1]\n\t"                                                                               \
    "addq %[t], %[s4]\n\t"                                                                         \
    "adcq $0, %%rdx\n\t"                                                                           \
    "addq %%rax, %[s4]\n\t"                                                                        \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[s5]\n\t"                                                                        \
    "movq %[a3], %%rax\n\t"                                                                        \
    "mulq %[a2]\n\t"                                                                               \
    "addq %%rax, %[s5]\n\t"                                                                        \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[s6]\n\t"                                                                        \
    /* Doubled, the top bit into s7. */                                                            \
    "xorl %k[s7], %k[s7]\n\t"                                                                      \
    "addq %[s1], %[s1]\n\t"                                                                        \
    "adcq %[s2], %[s2]\n\t"                                                                        \
    "adcq %[s3], %[s3]\n\t"                                                                        \
    "adcq %[s4], %[s4]\n\t"                                                                        \
    "adcq %[s5], %[s5]\n\t"                                                                        \
    "adcq %[s6], %[s6]\n\t"                                                                        \
    "adcq $0, %[s7]\n\t"                                                                           \
    /* The squares a_i^2 added, each chain's carry taken into the next high word. */               \
    "movq %[a0], %%rax\n\t"                                                                        \
    "mulq %%rax\n\t"                                                                               \
    "movq %%rax, %[s0]\n\t"                                                                        \
    "movq %%rdx, %[t]\n\t"                                                                         \
    "movq %[a1], %%rax\n\t"                                                                        \
    "mulq %%rax\n\t"                                                                               \
    "addq %[t], %[s1]\n\t"                                                                         \
    "adcq %%rax, %[s2]\n\t"                                                                        \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[t]\n\t"                                                                         \
    "movq %[a2], %%rax\n\t"                                                                        \
    "mulq %%rax\n\t"                                                                               \
    "addq %[t], %[s3]\n\t"                                                                         \
    "adcq %%rax, %[s4]\n\t"                                                                        \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[t]\n\t"                                                                         \
    "movq %[a3], %%rax\n\t"                                                                        \
    "mulq %%rax\n\t"                                                                               \
    "addq %[t], %[s5]\n\t"                                                                         \
    "adcq %%rax, %[s6]\n\t"                                                                        \
    "adcq %%rdx, %[s7]\n\t"

// The end of both P-256 fields' Montgomery reductions: the low half's reduction (c, s0, s1,
// s2; carry s3) plus the high half (s4..s7), below twice the modulus, then the modulus
// (limbs M0..M3, each an operand or an immediate) subtracted and the sum kept instead by cmov
// where that borrows; s4..s7 hold the sum meanwhile. The value leaves in c, s0, s1, s2.
#define P256_ADD_HIGH_SUB_MODULUS(M0, M1, M2, M3)                                                  \
    "addq %[s4], %[c]\n\t"                                                                         \
    "adcq %[s5], %[s0]\n\t"                                                                        \
    "adcq %[s6], %[s1]\n\t"                                                                        \
    "adcq %[s7], %[s2]\n\t"                                                                        \
    "adcq $0, %[s3]\n\t"                                                                           \
    "movq %[c], %[s4]\n\t"                                                                         \
    "movq %[s0], %[s5]\n\t"                                                                        \
    "movq %[s1], %[s6]\n\t"                                                                        \
    "movq %[s2], %[s7]\n\t"                                                                        \
    "subq " M0 ", %[c]\n\t"                                                                        \
    "sbbq " M1 ", %[s0]\n\t"                                                                       \
    "sbbq " M2 ", %[s1]\n\t"                                                                       \
    "sbbq " M3 ", %[s2]\n\t"                                                                       \
    "sbbq $0, %[s3]\n\t"                                                                           \
    "cmovcq %[s4], %[c]\n\t"                                                                       \
    "cmovcq %[s5], %[s0]\n\t"                                                                      \
    "cmovcq %[s6], %[s1]\n\t"                                                                      \
    "cmovcq %[s7], %[s2]\n\t"

// The square as sqrPortable computes it, in assembly: the wide square above, four
// Montgomery steps on the low half with the words rotating through five registers, the
// high half added and p subtracted under cmov.
#define P256FE_MSTEP(M, A, B, C, D)                                                             \
    "movq %[" M "], %%rax\n\t"                                                                 \
    "mulq %[p3]\n\t"                                                                           \
    "movq %[" M "], %[t]\n\t"                                                                  \
    "shlq $32, %[" M "]\n\t"                                                                   \
    "shrq $32, %[t]\n\t"                                                                       \
    "addq %[" M "], %[" A "]\n\t"                                                              \
    "adcq %[t], %[" B "]\n\t"                                                                  \
    "adcq %%rax, %[" C "]\n\t"                                                                 \
    "adcq %%rdx, %[" D "]\n\t"                                                                 \
    "movl $0, %k[" M "]\n\t"                                                                   \
    "adcq $0, %[" M "]\n\t"

[[gnu::always_inline]] inline void sqr(Fe& r, const Fe& a)
{
    u64 s0, s1, s2, s3, s4, s5, s6, s7, c, t;
    __asm__(
        P256_WIDE_SQUARE
        // Four Montgomery steps on the low half, the words rotating through s0..s3 and c.
        "xorl %k[c], %k[c]\n\t"
        P256FE_MSTEP("s0", "s1", "s2", "s3", "c")
        P256FE_MSTEP("s1", "s2", "s3", "c", "s0")
        P256FE_MSTEP("s2", "s3", "c", "s0", "s1")
        P256FE_MSTEP("s3", "c", "s0", "s1", "s2")
        // Low half reduced (c, s0, s1, s2; carry s3) plus the high half: below 2p.
        P256_ADD_HIGH_SUB_MODULUS("$-1", "%[p1]", "$0", "%[p3]")
        : [s0] "=&r"(s0), [s1] "=&r"(s1), [s2] "=&r"(s2), [s3] "=&r"(s3), [s4] "=&r"(s4), [s5] "=&r"(s5),
          [s6] "=&r"(s6), [s7] "=&r"(s7), [c] "=&r"(c), [t] "=&r"(t)
        : [a0] "m"(a.v[0]), [a1] "m"(a.v[1]), [a2] "m"(a.v[2]), [a3] "m"(a.v[3]), [p1] "m"(kP[1]),
          [p3] "m"(kP[3])
        : "rax", "rdx", "cc");
    r.v[0] = c;
    r.v[1] = s0;
    r.v[2] = s1;
    r.v[3] = s2;
}
#undef P256FE_MSTEP
#else
[[gnu::always_inline]] inline void mul(Fe& r, const Fe& a, const Fe& b) { mulPortable(r, a, b); }
[[gnu::always_inline]] inline void sqr(Fe& r, const Fe& a) { sqrPortable(r, a); }
#endif

inline void sqrN(Fe& r, const Fe& a, unsigned n)
{
    sqr(r, a);
#pragma GCC unroll 4
    for (unsigned i = 1; i < n; ++i)
        sqr(r, r);
}

// a^(p - 2) = a^-1 (0 for 0), by a fixed chain of 255 squarings and 13 multiplications.
inline void inv(Fe& r, const Fe& a)
{
    Fe x2, x3, x6, x12, x15, x30, x32, t;
    sqr(x2, a);
    mul(x2, x2, a); // 2^2 - 1
    sqr(x3, x2);
    mul(x3, x3, a); // 2^3 - 1
    sqrN(x6, x3, 3);
    mul(x6, x6, x3);
    sqrN(x12, x6, 6);
    mul(x12, x12, x6);
    sqrN(x15, x12, 3);
    mul(x15, x15, x3);
    sqrN(x30, x15, 15);
    mul(x30, x30, x15);
    sqrN(x32, x30, 2);
    mul(x32, x32, x2); // 2^32 - 1
    sqrN(t, x32, 32);
    mul(t, t, a);
    sqrN(t, t, 128);
    mul(t, t, x32);
    sqrN(t, t, 32);
    mul(t, t, x32);
    sqrN(t, t, 30);
    mul(t, t, x30);
    sqrN(t, t, 2);
    mul(r, t, a);
}

// From a plain value below p (little-endian limbs) into the domain, and back.
inline void toMont(Fe& r, const Fe& a)
{
    Fe r2;
    std::memcpy(r2.v, kR2, sizeof r2.v);
    mul(r, a, r2);
}

inline void fromMont(Fe& r, const Fe& a)
{
    static constexpr Fe one {{1, 0, 0, 0}};
    mul(r, a, one);
}

// All ones for a = 0, else 0.
inline u64 isZeroMask(const Fe& a)
{
    const u64 z = a.v[0] | a.v[1] | a.v[2] | a.v[3];
    return ((z | (0 - z)) >> 63) - 1;
}

// r = mask ? a : r.
inline void select(Fe& r, const Fe& a, u64 mask)
{
#pragma GCC unroll 4
    for (unsigned i = 0; i < 4; ++i)
        r.v[i] ^= mask & (r.v[i] ^ a.v[i]);
}

} // namespace p256fe
