#pragma once
// Point arithmetic of NIST P-256 (y^2 = x^3 - 3x + b) on the dedicated field (p256_fe.h), in
// homogeneous projective coordinates (x = X/Z, y = Y/Z) with the complete formulas of Renes,
// Costello and Batina for a = -3 (Algorithms 4, 5 and 6 of ePrint 2015/1060): every sum,
// infinity and equal or opposite operands included, comes out of the same field operations.
// The mixed addition's affine operand cannot be infinity; the multiplications mask it.
//
// F is the field: the real one (TP256Field) or, in tests, one that records what it is asked.
// The scalar multiplications:
//   mulSecret   k P, k first reduced mod n, then signed 5-bit windows over a 16-entry
//               Jacobian table read by masked scans: 52 windows, 255 doublings and 51
//               additions in Jacobian coordinates for every k, infinity on either side of an
//               addition taken under masks (addJacobian says why no other exception occurs).
//   mulBaseSecret  k G, signed 6-bit windows over 43 tables of 32 affine multiples of G
//               (j 2^(6i) G): 43 mixed additions, no doubling, each entry read by a masked
//               scan of its table and the sum kept under a mask for a zero digit.
//   mulAddPublic   u1 G + u2 Q for public scalars: a width-5 NAF of u2 over odd multiples
//               of Q and the fixed-base windows of u1 read by index, in Jacobian coordinates
//               with branches on the (public) operands: zero digits, infinity, equal points.
// Scalars are 256-bit values as four little-endian limbs; bits above them are the callers'
// (p256_curve.cpp) to handle.
#include "common/wipe.h"
#include "field/p256_fe.h"
#include "field/p256_scalar.h"

#include <cstdint>
#include <cstring>

namespace p256 {

using p256fe::Fe;
using p256fe::u64;

// The field as the point code calls it.
struct TP256Field {
    [[gnu::always_inline]] static void mul(Fe& r, const Fe& a, const Fe& b) { p256fe::mul(r, a, b); }
    [[gnu::always_inline]] static void sqr(Fe& r, const Fe& a) { p256fe::sqr(r, a); }
    [[gnu::always_inline]] static void add(Fe& r, const Fe& a, const Fe& b) { p256fe::add(r, a, b); }
    [[gnu::always_inline]] static void sub(Fe& r, const Fe& a, const Fe& b) { p256fe::sub(r, a, b); }
    [[gnu::always_inline]] static void neg(Fe& r, const Fe& a) { p256fe::neg(r, a); }
    [[gnu::always_inline]] static void half(Fe& r, const Fe& a) { p256fe::half(r, a); }
    static void inv(Fe& r, const Fe& a) { p256fe::inv(r, a); }
    // A masked scan of `count` table entries (the test field records it).
    static void scan(unsigned) {}
};

struct Prj {
    Fe X, Y, Z;
};
struct Aff {
    Fe x, y;
};

// b and 1 in the Montgomery domain.
inline constexpr Fe kB {{0xd89cdf6229c4bddfull, 0xacf005cd78843090ull, 0xe5a220abf7212ed6ull, 0xdc30061d04874834ull}};
inline constexpr Fe kOne {{0x0000000000000001ull, 0xffffffff00000000ull, 0xffffffffffffffffull, 0x00000000fffffffeull}};

inline constexpr unsigned kVarWindow = 5, kVarWindows = 52, kVarEntries = 16;
inline constexpr unsigned kBaseWindow = 6, kBaseWindows = 43, kBaseEntries = 32;

// The fixed-base table: entry [i][j] = (j + 1) 2^(6i) G, affine, in the Montgomery domain.
struct BaseTable {
    Aff e[kBaseWindows][kBaseEntries];
};

// w + 1 bits of k from bit position `pos` - 1 (bit -1 and bits above 256 read as 0); pos is
// public, so the indexing is.
inline unsigned windowBits(const u64 k[4], unsigned pos, unsigned w)
{
    const u64 ext[5] = {k[0], k[1], k[2], k[3], 0};
    if (pos == 0)
        return unsigned(k[0] << 1) & ((1u << (w + 1)) - 1);
    const unsigned at = pos - 1, limb = at / 64, shift = at % 64;
    u64 bits = ext[limb] >> shift;
    if (shift + w + 1 > 64 && limb + 1 < 5)
        bits |= ext[limb + 1] << (64 - shift);
    return unsigned(bits) & ((1u << (w + 1)) - 1);
}

// The signed digit of a window of w + 1 bits as magnitude (0..2^(w-1)) and sign mask (all
// ones for a negative digit), without a branch.
inline void boothDigit(unsigned v, unsigned w, unsigned& mag, u64& negMask)
{
    const unsigned t = (v >> 1) + (v & 1);
    const unsigned s = v >> w;
    const unsigned m = 0u - s;
    mag = (t & ~m) | (((1u << w) - t) & m);
    negMask = 0 - u64(s);
}

// All ones when a == b.
inline u64 eqMask(unsigned a, unsigned b)
{
    const u64 d = u64(a ^ b);
    return ((d | (0 - d)) >> 63) - 1;
}

template <class T>
inline void wipe(T& v)
{
    secureWipeObject(v);
}

template <class F>
struct TP256Arith {
    static void setInfinity(Prj& r)
    {
        r.X = Fe {};
        r.Y = kOne;
        r.Z = Fe {};
    }

    // r = 2p (Algorithm 6). r may be p.
    static void dbl(Prj& r, const Prj& p)
    {
        Fe t0, t1, t2, t3, X3, Y3, Z3;
        F::sqr(t0, p.X);
        F::sqr(t1, p.Y);
        F::sqr(t2, p.Z);
        F::mul(t3, p.X, p.Y);
        F::add(t3, t3, t3);
        F::mul(Z3, p.X, p.Z);
        F::add(Z3, Z3, Z3);
        F::mul(Y3, kB, t2);
        F::sub(Y3, Y3, Z3);
        F::add(X3, Y3, Y3);
        F::add(Y3, X3, Y3);
        F::sub(X3, t1, Y3);
        F::add(Y3, t1, Y3);
        F::mul(Y3, X3, Y3);
        F::mul(X3, X3, t3);
        F::add(t3, t2, t2);
        F::add(t2, t2, t3);
        F::mul(Z3, kB, Z3);
        F::sub(Z3, Z3, t2);
        F::sub(Z3, Z3, t0);
        F::add(t3, Z3, Z3);
        F::add(Z3, Z3, t3);
        F::add(t3, t0, t0);
        F::add(t0, t3, t0);
        F::sub(t0, t0, t2);
        F::mul(t0, t0, Z3);
        F::add(Y3, Y3, t0);
        F::mul(t0, p.Y, p.Z);
        F::add(t0, t0, t0);
        F::mul(Z3, t0, Z3);
        F::sub(X3, X3, Z3);
        F::mul(Z3, t0, t1);
        F::add(Z3, Z3, Z3);
        F::add(Z3, Z3, Z3);
        r.X = X3;
        r.Y = Y3;
        r.Z = Z3;
    }

    // r = p + q (Algorithm 4), complete. r may be p or q.
    static void add(Prj& r, const Prj& p, const Prj& q)
    {
        Fe t0, t1, t2, t3, t4, X3, Y3, Z3;
        F::mul(t0, p.X, q.X);
        F::mul(t1, p.Y, q.Y);
        F::mul(t2, p.Z, q.Z);
        F::add(t3, p.X, p.Y);
        F::add(t4, q.X, q.Y);
        F::mul(t3, t3, t4);
        F::add(t4, t0, t1);
        F::sub(t3, t3, t4);
        F::add(t4, p.Y, p.Z);
        F::add(X3, q.Y, q.Z);
        F::mul(t4, t4, X3);
        F::add(X3, t1, t2);
        F::sub(t4, t4, X3);
        F::add(X3, p.X, p.Z);
        F::add(Y3, q.X, q.Z);
        F::mul(X3, X3, Y3);
        F::add(Y3, t0, t2);
        F::sub(Y3, X3, Y3);
        F::mul(Z3, kB, t2);
        F::sub(X3, Y3, Z3);
        F::add(Z3, X3, X3);
        F::add(X3, X3, Z3);
        F::sub(Z3, t1, X3);
        F::add(X3, t1, X3);
        F::mul(Y3, kB, Y3);
        F::add(t1, t2, t2);
        F::add(t2, t1, t2);
        F::sub(Y3, Y3, t2);
        F::sub(Y3, Y3, t0);
        F::add(t1, Y3, Y3);
        F::add(Y3, t1, Y3);
        F::add(t1, t0, t0);
        F::add(t0, t1, t0);
        F::sub(t0, t0, t2);
        F::mul(t1, t4, Y3);
        F::mul(t2, t0, Y3);
        F::mul(Y3, X3, Z3);
        F::add(Y3, Y3, t2);
        F::mul(X3, t3, X3);
        F::sub(X3, X3, t1);
        F::mul(Z3, t4, Z3);
        F::mul(t1, t3, t0);
        F::add(Z3, Z3, t1);
        r.X = X3;
        r.Y = Y3;
        r.Z = Z3;
    }

    // r = p + q, q affine and finite (Algorithm 5); complete for every projective p. r may be p.
    static void addMixed(Prj& r, const Prj& p, const Aff& q)
    {
        Fe t0, t1, t2, t3, t4, X3, Y3, Z3;
        F::mul(t0, p.X, q.x);
        F::mul(t1, p.Y, q.y);
        F::add(t3, q.x, q.y);
        F::add(t4, p.X, p.Y);
        F::mul(t3, t3, t4);
        F::add(t4, t0, t1);
        F::sub(t3, t3, t4);
        F::mul(t4, q.y, p.Z);
        F::add(t4, t4, p.Y);
        F::mul(Y3, q.x, p.Z);
        F::add(Y3, Y3, p.X);
        F::mul(Z3, kB, p.Z);
        F::sub(X3, Y3, Z3);
        F::add(Z3, X3, X3);
        F::add(X3, X3, Z3);
        F::sub(Z3, t1, X3);
        F::add(X3, t1, X3);
        F::mul(Y3, kB, Y3);
        F::add(t1, p.Z, p.Z);
        F::add(t2, t1, p.Z);
        F::sub(Y3, Y3, t2);
        F::sub(Y3, Y3, t0);
        F::add(t1, Y3, Y3);
        F::add(Y3, t1, Y3);
        F::add(t1, t0, t0);
        F::add(t0, t1, t0);
        F::sub(t0, t0, t2);
        F::mul(t1, t4, Y3);
        F::mul(t2, t0, Y3);
        F::mul(Y3, X3, Z3);
        F::add(Y3, Y3, t2);
        F::mul(X3, t3, X3);
        F::sub(X3, X3, t1);
        F::mul(Z3, t4, Z3);
        F::mul(t1, t3, t0);
        F::add(Z3, Z3, t1);
        r.X = X3;
        r.Y = Y3;
        r.Z = Z3;
    }

    // (X, Y, Z) = 2 (X, Y, Z) in Jacobian coordinates (x = X/Z^2, y = Y/Z^3; a = -3):
    // S = 4 X Y^2, M = 3 (X - Z^2)(X + Z^2), X' = M^2 - 2S, Y' = M (S - X') - 8 Y^4,
    // Z' = 2 Y Z. 4M + 4S and ten additions (8 Y^4 as half of (2Y)^4). No exception on a
    // curve of odd order: infinity (Z = 0) stays Z = 0.
    [[gnu::always_inline]] static void dblJacobian(Fe& X, Fe& Y, Fe& Z)
    {
        Fe delta, t, s, m;
        F::sqr(delta, Z);
        F::add(t, Y, Y);
        F::mul(Z, t, Z); // 2 Y Z
        F::sqr(t, t);
        F::mul(s, t, X); // 4 X Y^2
        F::sqr(t, t);
        F::half(t, t); // 8 Y^4
        F::sub(m, X, delta);
        F::add(delta, X, delta);
        F::mul(m, m, delta);
        F::add(delta, m, m);
        F::add(m, m, delta); // 3 (X - Z^2)(X + Z^2)
        F::sqr(X, m);
        F::add(delta, s, s);
        F::sub(X, X, delta); // M^2 - 2S
        F::sub(s, s, X);
        F::mul(Y, m, s);
        F::sub(Y, Y, t);
    }

    // The common start of Jacobian additions: U1 = X1 Z2^2, U2 = X2 Z1^2, S1 = Y1 Z2^3,
    // S2 = Y2 Z1^3.
    template <class P>
    static void jacobianTerms(const P& a, const P& e, Fe& u1, Fe& u2, Fe& s1, Fe& s2)
    {
        Fe z1z1, z2z2, t;
        F::sqr(z1z1, a.Z);
        F::sqr(z2z2, e.Z);
        F::mul(u1, a.X, z2z2);
        F::mul(u2, e.X, z1z1);
        F::mul(t, e.Z, z2z2);
        F::mul(s1, a.Y, t);
        F::mul(t, a.Z, z1z1);
        F::mul(s2, e.Y, t);
    }

    // r = a + e in Jacobian coordinates (12M + 4S); infinity is Z = 0, and either operand
    // at infinity is taken under masks. Two equal finite operands would come out as
    // infinity: mulSecret never adds such a pair. Its accumulator before window j is
    // 32 T with 0 <= 32 T <= k / 32^j + 32, the entry d P with |d| <= 16; for j > 0 that
    // sum is below n - 16, so 32 T = +-d mod n only for T = d = 0, both at infinity. At
    // j = 0, 32 T = d mod n means k = 2 d mod n, with 32 T = k - d: for k below n either
    // k = d = 0, or k = n + 2d with 32 dividing n + d, which no |d| <= 16 does (n = 17 mod
    // 32). Opposite finite operands give Z = 0, infinity, as they should. r may be a or e.
    static void addJacobian(Prj& r, const Prj& a, const Prj& e)
    {
        Fe u1, u2, s1, s2, t, h, rr, h2, h3, v;
        Prj sum;
        jacobianTerms(a, e, u1, u2, s1, s2);
        F::sub(h, u2, u1);
        F::sub(rr, s2, s1);
        F::sqr(h2, h);
        F::mul(h3, h2, h);
        F::mul(v, u1, h2);
        F::sqr(sum.X, rr);
        F::sub(sum.X, sum.X, h3);
        F::sub(sum.X, sum.X, v);
        F::sub(sum.X, sum.X, v); // R^2 - H^3 - 2 U1 H^2
        F::sub(t, v, sum.X);
        F::mul(sum.Y, rr, t);
        F::mul(t, s1, h3);
        F::sub(sum.Y, sum.Y, t);
        F::mul(sum.Z, a.Z, e.Z);
        F::mul(sum.Z, sum.Z, h);
        const u64 aInf = p256fe::isZeroMask(a.Z), eInf = p256fe::isZeroMask(e.Z);
        selectPrj(sum, e, aInf);
        selectPrj(sum, a, eInf);
        r = sum;
    }

    // Affine from projective by a Fermat inverse of Z; infinity (Z = 0) gives (0, 0).
    static void toAffine(Aff& r, const Prj& p)
    {
        Fe zi;
        F::inv(zi, p.Z);
        F::mul(r.x, p.X, zi);
        F::mul(r.y, p.Y, zi);
    }

    static void selectPrj(Prj& r, const Prj& a, u64 mask)
    {
        p256fe::select(r.X, a.X, mask);
        p256fe::select(r.Y, a.Y, mask);
        p256fe::select(r.Z, a.Z, mask);
    }

    // r = table[idx] for the one idx in 0..count - 1 equal to c (zero when none is): every
    // entry read, each OR-ed in under its mask. The words go two at a time through 128-bit
    // vectors (SSE2 on x86-64, the compiler's lowering elsewhere) and the mask comes from a
    // lane-wise comparison of the index: no branch.
    template <class E>
    static void scan(E& r, const E* table, unsigned count, unsigned c)
    {
        F::scan(count);
        typedef u64 V __attribute__((vector_size(16)));
        typedef uint32_t V4 __attribute__((vector_size(16)));
        static_assert(sizeof(E) % sizeof(V) == 0);
        constexpr unsigned L = sizeof(E) / sizeof(V);
        const V4 want = {c, c, c, c}, one = {1, 1, 1, 1};
        V4 at = {0, 0, 0, 0};
        V acc[L] = {};
        for (unsigned i = 0; i < count; ++i) {
            const V m = (V)(at == want);
            at += one;
            const unsigned char* w = reinterpret_cast<const unsigned char*>(&table[i]);
#pragma GCC unroll 8
            for (unsigned j = 0; j < L; ++j) {
                V x;
                std::memcpy(&x, w + j * sizeof(V), sizeof(V));
                acc[j] |= x & m;
            }
        }
        // acc stays in registers; r, which holds the same, is the caller's to wipe.
        std::memcpy(&r, acc, sizeof(E));
    }

    // y -> -y under the mask.
    static void condNegate(Fe& y, u64 mask)
    {
        Fe n;
        F::neg(n, y);
        p256fe::select(y, n, mask);
    }

    // T[j] = j P for j = 0..16 in Jacobian coordinates (T[0] infinity, Z = 0).
    static void varTable(Prj T[kVarEntries + 1], const Aff& P)
    {
        setInfinity(T[0]);
        T[1].X = P.x;
        T[1].Y = P.y;
        T[1].Z = kOne;
        T[2] = T[1];
        dblJacobian(T[2].X, T[2].Y, T[2].Z);
        for (unsigned j = 3; j <= kVarEntries; ++j)
            addJacobian(T[j], T[j - 1], T[1]);
    }

    // r = k P (homogeneous), P affine and finite, k secret. The windows run in Jacobian
    // coordinates; r leaves by (X Z, Y, Z^3), infinity put back as (0 : 1 : 0) under a mask.
    static void mulSecret(Prj& r, const Aff& P, const u64 k[4])
    {
        u64 kn[4];
        p256scalar::reduceOnce(kn, k);
        Prj T[kVarEntries + 1];
        varTable(T, P);
        Prj e, acc;
        unsigned mag;
        u64 neg;
        for (unsigned i = kVarWindows; i-- > 0;) {
            boothDigit(windowBits(kn, kVarWindow * i, kVarWindow), kVarWindow, mag, neg);
            scan(e, T, kVarEntries + 1, mag);
            condNegate(e.Y, neg);
            if (i == kVarWindows - 1) {
                acc = e;
                continue;
            }
            for (unsigned d = 0; d < kVarWindow; ++d)
                dblJacobian(acc.X, acc.Y, acc.Z);
            addJacobian(acc, acc, e);
        }
        Fe z2;
        F::sqr(z2, acc.Z);
        F::mul(r.Z, z2, acc.Z);
        F::mul(r.X, acc.X, acc.Z);
        r.Y = acc.Y;
        const u64 inf = p256fe::isZeroMask(r.Z);
        p256fe::select(r.Y, kOne, inf);
        p256fe::select(r.X, Fe {}, inf);
        mag = 0;
        wipe(e);
        wipe(acc);
        wipe(T);
        wipe(kn);
    }

    // r = k G from the fixed-base table, k secret.
    static void mulBaseSecret(Prj& r, const BaseTable& tab, const u64 k[4])
    {
        setInfinity(r);
        Aff e;
        Prj sum;
        unsigned mag;
        u64 neg;
        for (unsigned i = 0; i < kBaseWindows; ++i) {
            boothDigit(windowBits(k, kBaseWindow * i, kBaseWindow), kBaseWindow, mag, neg);
            // Digit j reads entry j - 1; digit 0 reads nothing (index past the table).
            scan(e, tab.e[i], kBaseEntries, (mag - 1) & 0xff);
            condNegate(e.y, neg);
            addMixed(sum, r, e);
            selectPrj(r, sum, ~eqMask(mag, 0));
        }
        mag = 0;
        wipe(e);
        wipe(sum);
    }

    // ---- public scalars only: Jacobian coordinates and branches on the operands

    // x = X/Z^2, y = Y/Z^3; infinity is a flag (public values).
    struct Jac {
        Fe X, Y, Z;
        bool inf;
    };

    static bool isZero(const Fe& a) { return p256fe::isZeroMask(a) != 0; }

    // r = 2r (a = -3); no point of the curve has y = 0.
    static void jDbl(Jac& r)
    {
        if (r.inf)
            return;
        dblJacobian(r.X, r.Y, r.Z);
    }

    // r += (U2, S2) given r's U1 = X1, S1 = Y1 scaled to the common Z: the tail of both additions.
    // zq: the other operand's Z (null for 1). Equal points double, opposite ones give infinity.
    static void jAddTail(Jac& r, const Fe& u1, const Fe& s1, const Fe& u2, const Fe& s2, const Fe* zq)
    {
        Fe h, rr;
        F::sub(h, u2, u1);
        F::sub(rr, s2, s1);
        if (isZero(h)) {
            if (isZero(rr))
                jDbl(r);
            else
                r.inf = true;
            return;
        }
        Fe h2, h3, v, t, X3;
        F::sqr(h2, h);
        F::mul(h3, h2, h);
        F::mul(v, u1, h2);
        F::sqr(X3, rr);
        F::sub(X3, X3, h3);
        F::sub(X3, X3, v);
        F::sub(X3, X3, v);
        F::sub(t, v, X3);
        F::mul(t, rr, t);
        F::mul(h3, s1, h3);
        F::sub(r.Y, t, h3);
        r.X = X3;
        F::mul(r.Z, r.Z, h);
        if (zq != nullptr)
            F::mul(r.Z, r.Z, *zq);
    }

    // r += q, q affine and finite.
    static void jAddAffine(Jac& r, const Aff& q)
    {
        if (r.inf) {
            r = {q.x, q.y, kOne, false};
            return;
        }
        Fe z2, z3, u2, s2;
        F::sqr(z2, r.Z);
        F::mul(u2, q.x, z2);
        F::mul(z3, z2, r.Z);
        F::mul(s2, q.y, z3);
        const Fe u1 = r.X, s1 = r.Y;
        jAddTail(r, u1, s1, u2, s2, nullptr);
    }

    // r += q.
    static void jAdd(Jac& r, const Jac& q)
    {
        if (q.inf)
            return;
        if (r.inf) {
            r = q;
            return;
        }
        Fe u1, u2, s1, s2;
        jacobianTerms(r, q, u1, u2, s1, s2);
        jAddTail(r, u1, s1, u2, s2, &q.Z);
    }

    // Width-5 NAF of a public 256-bit k: digits odd in -15..15 or 0, at most 257 of them.
    static unsigned wnaf(const u64 k[4], int8_t out[258])
    {
        u64 v[5] = {k[0], k[1], k[2], k[3], 0};
        unsigned len = 0;
        for (;;) {
            if ((v[0] | v[1] | v[2] | v[3] | v[4]) == 0)
                break;
            int d = 0;
            if (v[0] & 1) {
                d = int(v[0] & 31);
                if (d >= 16)
                    d -= 32;
                // v -= d
                if (d > 0) {
                    u64 borrow = u64(d);
                    for (unsigned i = 0; i < 5 && borrow; ++i) {
                        const u64 old = v[i];
                        v[i] = old - borrow;
                        borrow = old < borrow ? 1 : 0;
                    }
                } else {
                    u64 carry = u64(-d);
                    for (unsigned i = 0; i < 5 && carry; ++i) {
                        v[i] += carry;
                        carry = v[i] < carry ? 1 : 0;
                    }
                }
            }
            out[len++] = int8_t(d);
            for (unsigned i = 0; i < 4; ++i)
                v[i] = (v[i] >> 1) | (v[i + 1] << 63);
            v[4] >>= 1;
        }
        return len;
    }

    // r = u1 G + u2 Q for public u1, u2 (Q affine and finite): u2 Q by a width-5 NAF over the
    // odd multiples Q..15Q, u1 G from the fixed-base table read by index, in Jacobian
    // coordinates with branches on the public operands.
    static void mulAddPublic(Prj& r, const BaseTable& tab, const u64 u1[4], const Aff& Q, const u64 u2[4])
    {
        Jac odd[8];
        odd[0] = {Q.x, Q.y, kOne, false};
        Jac q2 = odd[0];
        jDbl(q2);
        for (unsigned i = 1; i < 8; ++i) {
            odd[i] = odd[i - 1];
            jAdd(odd[i], q2);
        }
        int8_t naf[258];
        const unsigned len = wnaf(u2, naf);
        Jac R {};
        R.inf = true;
        for (unsigned i = len; i-- > 0;) {
            jDbl(R);
            const int d = naf[i];
            if (d == 0)
                continue;
            Jac e = odd[(d < 0 ? -d : d) / 2];
            if (d < 0)
                F::neg(e.Y, e.Y);
            jAdd(R, e);
        }
        for (unsigned i = 0; i < kBaseWindows; ++i) {
            unsigned mag;
            u64 neg;
            boothDigit(windowBits(u1, kBaseWindow * i, kBaseWindow), kBaseWindow, mag, neg);
            if (mag == 0)
                continue;
            Aff e = tab.e[i][mag - 1];
            if (neg)
                F::neg(e.y, e.y);
            jAddAffine(R, e);
        }
        // Homogeneous: (X Z, Y, Z^3).
        if (R.inf) {
            setInfinity(r);
            return;
        }
        Fe z2;
        F::sqr(z2, R.Z);
        F::mul(r.Z, z2, R.Z);
        F::mul(r.X, R.X, R.Z);
        r.Y = R.Y;
    }

    // The fixed-base table of the affine point G (Montgomery domain): 43 chains of 32
    // multiples, brought to affine together by one inversion (Montgomery's trick).
    static void buildBaseTable(BaseTable& tab, const Aff& G)
    {
        constexpr unsigned C = kBaseWindows * kBaseEntries;
        Prj* all = new Prj[C];
        Fe* prefix = new Fe[C];
        Prj base;
        base.X = G.x;
        base.Y = G.y;
        base.Z = kOne;
        for (unsigned i = 0; i < kBaseWindows; ++i) {
            Prj* row = all + i * kBaseEntries;
            row[0] = base;
            dbl(row[1], base);
            for (unsigned j = 2; j < kBaseEntries; ++j)
                add(row[j], row[j - 1], base);
            for (unsigned d = 0; d < kBaseWindow; ++d)
                dbl(base, base);
        }
        prefix[0] = all[0].Z;
        for (unsigned i = 1; i < C; ++i)
            F::mul(prefix[i], prefix[i - 1], all[i].Z);
        Fe acc;
        F::inv(acc, prefix[C - 1]);
        for (unsigned i = C; i-- > 0;) {
            Fe zi;
            if (i > 0) {
                F::mul(zi, acc, prefix[i - 1]);
                F::mul(acc, acc, all[i].Z);
            } else {
                zi = acc;
            }
            Aff& out = tab.e[i / kBaseEntries][i % kBaseEntries];
            F::mul(out.x, all[i].X, zi);
            F::mul(out.y, all[i].Y, zi);
        }
        delete[] all;
        delete[] prefix;
    }
};

} // namespace p256
