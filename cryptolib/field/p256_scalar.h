#pragma once
// Arithmetic modulo the P-256 group order n on four 64-bit limbs, for the one step of a
// signature that takes a secret scalar through the order field: k^-1. Montgomery products
// and squarings (n' = -n^-1 mod 2^64) with a masked final subtraction, and Fermat's
// k^(n-2) by a fixed chain: the exponent is public, so the sequence of squarings and
// products is the same for every k, and neither operation branches on its operands.
#include "common/wipe.h"
#include "field/p256_fe.h"

#include <cstdint>
#include <cstring>

namespace p256scalar {

using p256fe::u128;
using p256fe::u64;

// A value modulo n: a type of its own, so that it never meets the coordinate field's
// operations.
struct Fe {
    u64 v[4];
};

inline constexpr u64 kN[4] = {0xf3b9cac2fc632551ull, 0xbce6faada7179e84ull, 0xffffffffffffffffull,
                              0xffffffff00000000ull};
inline constexpr u64 kNPrime = 0xccd1c8aaee00bc4full;
// 2^512 mod n.
inline constexpr u64 kR2[4] = {0x83244c95be79eea2ull, 0x4699799c49bd6fa6ull, 0x2845b2392b6bec59ull,
                               0x66e12d94f3d95620ull};

// a b 2^-256 mod n for a below 2^256 and b below n (or the other way round): the C form,
// which other targets run; on x86-64 mul and sqr below compute the same in assembly.
inline void mulPortable(Fe& r, const Fe& a, const Fe& b)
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

// Both operations hold 12 values in registers and need one for the address of a (m is kept
// in memory, and the product copies b to the stack first), so that a build keeping a frame
// pointer has a register to spare.
// Unoptimised builds cannot allocate that many, and AddressSanitizer takes registers for its
// own frames: both take the portable product, as other targets do. The build decides, once
// for every file (ORVANE_P256_ORDER_ASM, cmake/CryptoBuildPolicy.cmake).
#if ORVANE_P256_ORDER_ASM
// Both operations form the 512-bit product in s0..s7, then reduce its low half by four
// Montgomery steps and add the high half: (lo + M n) / 2^256 + hi, below 2n when the
// product is below 2^256 n, and n is subtracted under cmov. Step i on word T0 adds m n,
// m = T0 n', to T0..T4; T0 becomes 0 and serves as the word above T4 in the next step (the
// words rotate through s0..s3 and c). Nothing carries into it: after step i the low half
// plus its multiples of n is below 2^256 + 2^(64(i+1)) n < 2^(64(i+5)). m is in %[m], t
// is scratch. No branch, no table: the same instructions for every operand.
#define P256SCALAR_MSTEP(T0, T1, T2, T3, T4)                                                       \
    "movq %[" T0 "], %%rax\n\t"                                                                    \
    "imulq %[np], %%rax\n\t"                                                                       \
    "movq %%rax, %[m]\n\t"                                                                         \
    "mulq %[n0]\n\t"                                                                               \
    "addq %%rax, %[" T0 "]\n\t"                                                                    \
    "movq %[m], %%rax\n\t"                                                                         \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[t]\n\t"                                                                         \
    "mulq %[n1]\n\t"                                                                               \
    "addq %[t], %[" T1 "]\n\t"                                                                     \
    "adcq $0, %%rdx\n\t"                                                                           \
    "addq %%rax, %[" T1 "]\n\t"                                                                    \
    "movq %[m], %%rax\n\t"                                                                         \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[t]\n\t"                                                                         \
    "mulq %[n2]\n\t"                                                                               \
    "addq %[t], %[" T2 "]\n\t"                                                                     \
    "adcq $0, %%rdx\n\t"                                                                           \
    "addq %%rax, %[" T2 "]\n\t"                                                                    \
    "movq %[m], %%rax\n\t"                                                                         \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[t]\n\t"                                                                         \
    "mulq %[n3]\n\t"                                                                               \
    "addq %[t], %[" T3 "]\n\t"                                                                     \
    "adcq $0, %%rdx\n\t"                                                                           \
    "addq %%rax, %[" T3 "]\n\t"                                                                    \
    "adcq %%rdx, %[" T4 "]\n\t"

// The four steps, then the high half added (c, s0, s1, s2, carry s3) and n subtracted
// unless that borrows; the value leaves in c, s0, s1, s2.
#define P256SCALAR_REDUCE                                                                          \
    "xorl %k[c], %k[c]\n\t"                                                                        \
    P256SCALAR_MSTEP("s0", "s1", "s2", "s3", "c")                                                  \
    P256SCALAR_MSTEP("s1", "s2", "s3", "c", "s0")                                                  \
    P256SCALAR_MSTEP("s2", "s3", "c", "s0", "s1")                                                  \
    P256SCALAR_MSTEP("s3", "c", "s0", "s1", "s2")                                                  \
    P256_ADD_HIGH_SUB_MODULUS("%[n0]", "%[n1]", "$-1", "%[n3]")

// n' and n for the assembly, with internal linkage: position-independent code then reads
// them relative to the instruction pointer, taking no register for their addresses.
namespace {
constexpr u64 kAsmConstants[5] = {kNPrime, kN[0], kN[1], kN[2], kN[3]};
}
#define P256SCALAR_CONSTANTS                                                                       \
    [np] "m"(kAsmConstants[0]), [n0] "m"(kAsmConstants[1]), [n1] "m"(kAsmConstants[2]),                \
        [n2] "m"(kAsmConstants[3]), [n3] "m"(kAsmConstants[4])

// One row of the product: a b_i added into W0..W3, its top word into W4.
#define P256SCALAR_ROW(B, W0, W1, W2, W3, W4)                                                      \
    "movq %[" B "], %%rax\n\t"                                                                     \
    "mulq %[a0]\n\t"                                                                               \
    "addq %%rax, %[" W0 "]\n\t"                                                                    \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[t]\n\t"                                                                         \
    "movq %[" B "], %%rax\n\t"                                                                     \
    "mulq %[a1]\n\t"                                                                               \
    "addq %[t], %[" W1 "]\n\t"                                                                     \
    "adcq $0, %%rdx\n\t"                                                                           \
    "addq %%rax, %[" W1 "]\n\t"                                                                    \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[t]\n\t"                                                                         \
    "movq %[" B "], %%rax\n\t"                                                                     \
    "mulq %[a2]\n\t"                                                                               \
    "addq %[t], %[" W2 "]\n\t"                                                                     \
    "adcq $0, %%rdx\n\t"                                                                           \
    "addq %%rax, %[" W2 "]\n\t"                                                                    \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[t]\n\t"                                                                         \
    "movq %[" B "], %%rax\n\t"                                                                     \
    "mulq %[a3]\n\t"                                                                               \
    "addq %[t], %[" W3 "]\n\t"                                                                     \
    "adcq $0, %%rdx\n\t"                                                                           \
    "addq %%rax, %[" W3 "]\n\t"                                                                    \
    "adcq $0, %%rdx\n\t"                                                                           \
    "movq %%rdx, %[" W4 "]\n\t"

// a b 2^-256 mod n, as mulPortable.
[[gnu::always_inline]] inline void mul(Fe& r, const Fe& a, const Fe& b)
{
    u64 s0, s1, s2, s3, s4, s5, s6, s7, c, t, m;
    u64 bl[4] = {b.v[0], b.v[1], b.v[2], b.v[3]};
    __asm__(
        // Row 0 sets s0..s4, rows 1..3 add into the words above.
        "movq %[b0], %%rax\n\t"
        "mulq %[a0]\n\t"
        "movq %%rax, %[s0]\n\t"
        "movq %%rdx, %[s1]\n\t"
        "movq %[b0], %%rax\n\t"
        "mulq %[a1]\n\t"
        "addq %%rax, %[s1]\n\t"
        "adcq $0, %%rdx\n\t"
        "movq %%rdx, %[s2]\n\t"
        "movq %[b0], %%rax\n\t"
        "mulq %[a2]\n\t"
        "addq %%rax, %[s2]\n\t"
        "adcq $0, %%rdx\n\t"
        "movq %%rdx, %[s3]\n\t"
        "movq %[b0], %%rax\n\t"
        "mulq %[a3]\n\t"
        "addq %%rax, %[s3]\n\t"
        "adcq $0, %%rdx\n\t"
        "movq %%rdx, %[s4]\n\t"
        P256SCALAR_ROW("b1", "s1", "s2", "s3", "s4", "s5")
        P256SCALAR_ROW("b2", "s2", "s3", "s4", "s5", "s6")
        P256SCALAR_ROW("b3", "s3", "s4", "s5", "s6", "s7")
        P256SCALAR_REDUCE
        : [s0] "=&r"(s0), [s1] "=&r"(s1), [s2] "=&r"(s2), [s3] "=&r"(s3), [s4] "=&r"(s4), [s5] "=&r"(s5),
          [s6] "=&r"(s6), [s7] "=&r"(s7), [c] "=&r"(c), [t] "=&r"(t), [m] "=m"(m)
        : [a0] "m"(a.v[0]), [a1] "m"(a.v[1]), [a2] "m"(a.v[2]), [a3] "m"(a.v[3]), [b0] "m"(bl[0]),
          [b1] "m"(bl[1]), [b2] "m"(bl[2]), [b3] "m"(bl[3]), P256SCALAR_CONSTANTS
        : "rax", "rdx", "cc");
    // The stack copies are cleared in place (a wiping call per product would cost more than
    // the product); the empty asm keeps the stores.
    bl[0] = bl[1] = bl[2] = bl[3] = m = 0;
    __asm__ volatile("" : : "m"(bl), "m"(m));
    r.v[0] = c;
    r.v[1] = s0;
    r.v[2] = s1;
    r.v[3] = s2;
}

// a^2 2^-256 mod n for a below n: the wide square the P-256 field's squaring uses, then
// the order's reduction.
[[gnu::always_inline]] inline void sqr(Fe& r, const Fe& a)
{
    u64 s0, s1, s2, s3, s4, s5, s6, s7, c, t, m;
    __asm__(P256_WIDE_SQUARE P256SCALAR_REDUCE
            : [s0] "=&r"(s0), [s1] "=&r"(s1), [s2] "=&r"(s2), [s3] "=&r"(s3), [s4] "=&r"(s4), [s5] "=&r"(s5),
              [s6] "=&r"(s6), [s7] "=&r"(s7), [c] "=&r"(c), [t] "=&r"(t), [m] "=m"(m)
            : [a0] "m"(a.v[0]), [a1] "m"(a.v[1]), [a2] "m"(a.v[2]), [a3] "m"(a.v[3]), P256SCALAR_CONSTANTS
            : "rax", "rdx", "cc");
    m = 0;
    __asm__ volatile("" : : "m"(m));
    r.v[0] = c;
    r.v[1] = s0;
    r.v[2] = s1;
    r.v[3] = s2;
}
#undef P256SCALAR_ROW
#undef P256SCALAR_CONSTANTS
#undef P256SCALAR_REDUCE
#undef P256SCALAR_MSTEP
#else
[[gnu::always_inline]] inline void mul(Fe& r, const Fe& a, const Fe& b) { mulPortable(r, a, b); }
[[gnu::always_inline]] inline void sqr(Fe& r, const Fe& a) { mulPortable(r, a, a); }
#endif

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

inline void sqrN(Fe& r, const Fe& a, unsigned count)
{
    sqr(r, a);
    for (unsigned i = 1; i < count; ++i)
        sqr(r, r);
}

// r = a^-1 mod n for a below n (0 gives 0): a^(n-2) in the Montgomery domain by 253
// squarings and 39 products, beside the two that enter and leave the domain. The top half of n - 2, ffffffff00000000ffffffffffffffff,
// comes from x^(2^32 - 1); the low half by windows of up to four bits ending in a one,
// over the odd powers x..x^15. The windows follow the public exponent only.
inline void inv(Fe& r, const Fe& a)
{
    static constexpr Fe kR2Fe {{kR2[0], kR2[1], kR2[2], kR2[3]}}, kOneFe {{1, 0, 0, 0}};
    static constexpr u64 kLow[2] = {kN[0] - 2, kN[1]}; // n - 2 mod 2^128 (kN[0] > 2)
    const auto bit = [](int i) { return unsigned(kLow[i / 64] >> (i % 64)) & 1; };
    Fe x, x2, odd[8], t, acc;
    mul(x, a, kR2Fe); // a R
    sqr(x2, x);
    odd[0] = x;
    for (unsigned i = 1; i < 8; ++i)
        mul(odd[i], odd[i - 1], x2); // x^(2i + 1)
    // x^(2^32 - 1) from x^15 = x^(2^4 - 1), doubling the run of ones.
    t = odd[7];
    for (unsigned ones = 4; ones < 32; ones *= 2) {
        sqrN(acc, t, ones);
        mul(t, acc, t);
    }
    // (2^32 - 1) 2^64 + 2^32 - 1 = ffffffff00000000ffffffff, then that times 2^32 plus
    // 2^32 - 1: the top half.
    sqrN(acc, t, 64);
    mul(acc, acc, t);
    sqrN(acc, acc, 32);
    mul(acc, acc, t);
    for (int i = 127; i >= 0;) {
        if (bit(i) == 0) {
            sqr(acc, acc);
            --i;
            continue;
        }
        int j = i >= 3 ? i - 3 : 0;
        while (bit(j) == 0)
            ++j;
        unsigned d = 0;
        for (int b = i; b >= j; --b) {
            sqr(acc, acc);
            d = 2 * d + bit(b);
        }
        mul(acc, acc, odd[d / 2]);
        i = j - 1;
    }
    mul(r, acc, kOneFe);
    secureWipeObject(x);
    secureWipeObject(x2);
    secureWipeObject(odd);
    secureWipeObject(t);
    secureWipeObject(acc);
}

// The little-endian words of a modulus are n's.
inline bool isOrder(const uint32_t* words)
{
    return std::memcmp(words, kN, 32) == 0 && words[8] == 0;
}

} // namespace p256scalar
