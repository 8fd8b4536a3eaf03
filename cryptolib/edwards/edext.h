#pragma once
// Twisted Edwards arithmetic a*x^2 + y^2 = 1 + d*x^2*y^2 (a = -1 for edwards25519, 1 for
// edwards448) in extended coordinates (X : Y : Z : T), x = X/Z, y = Y/Z, T = XY/Z, over the
// limb fields of fe25519.h / fe448.h (F is their Ops, or a wrapper that counts them).
//
// One unified addition (Hisil-Wong-Carter-Dawson) serves every pair of points, the neutral
// element and equal points included: it is complete on both curves (a square, d not). Sums
// and doublings come out "completed" (E, F, G, H) and are converted to the form the next
// step needs, so a doubling followed by a doubling skips T.
//
// Secret scalars: the fixed base goes through a signed radix-16 comb whose eight-entry rows
// are read whole with masked moves; the work is the same for every scalar. Public scalars
// (verification): sliding windows with branches.
#include <cstdint>
#include <cstring>

template <class Ops, int A>
struct TEdExt {
    using F = Ops;
    using Fe = typename Ops::Elem;
    using u64 = uint64_t;

    struct P2 {
        Fe X, Y, Z;
    };
    struct P3 {
        Fe X, Y, Z, T;
    };
    struct Completed {
        Fe E, F, G, H; // X = EF, Y = GH, Z = FG, T = EH
    };
    // A point ready to be added: dT = d*T.
    struct Cached {
        Fe X, Y, Z, dT;
    };
    // The same with Z = 1, for tables.
    struct Affine {
        Fe X, Y, dT;
    };

    static void neutral(P3& p)
    {
        p.X = F::word(0);
        p.Y = F::word(1);
        p.Z = F::word(1);
        p.T = F::word(0);
    }
    static void neutral(Affine& p)
    {
        p.X = F::word(0);
        p.Y = F::word(1);
        p.dT = F::word(0);
    }

    static void toP2(const Completed& c, P2& r)
    {
        r.X = F::mul(c.E, c.F);
        r.Y = F::mul(c.G, c.H);
        r.Z = F::mul(c.F, c.G);
    }
    static void toP3(const Completed& c, P3& r)
    {
        r.X = F::mul(c.E, c.F);
        r.Y = F::mul(c.G, c.H);
        r.Z = F::mul(c.F, c.G);
        r.T = F::mul(c.E, c.H);
    }
    static void toP2(const P3& p, P2& r)
    {
        r.X = p.X;
        r.Y = p.Y;
        r.Z = p.Z;
    }
    static void toCached(const P3& p, const Fe& d, Cached& c)
    {
        c.X = p.X;
        c.Y = p.Y;
        c.Z = p.Z;
        c.dT = F::mul(p.T, d);
    }

    // r = 2p: 4 squarings, 1 product before the conversion.
    static void dbl(const P2& p, Completed& r)
    {
        const Fe a = F::sqr(p.X), b = F::sqr(p.Y), zz = F::sqr(p.Z);
        const Fe c = F::add(zz, zz);
        const Fe ab = F::add(a, b);
        r.E = F::sub(F::sqr(F::add(p.X, p.Y)), ab);
        if constexpr (A == -1) {
            r.G = F::sub(b, a);
            r.H = F::sub(F::word(0), ab);
        } else {
            r.G = ab;
            r.H = F::sub(a, b);
        }
        r.F = F::sub(r.G, c);
    }

    // The rest of an addition once X1*X2, Y1*Y2, T1*dT2, Z1*Z2 and (X1+Y1)(X2+Y2) are known.
    static void finish(const Fe& xx, const Fe& yy, const Fe& tt, const Fe& zz, const Fe& sum, Completed& r)
    {
        r.E = F::sub(sum, F::add(xx, yy));
        r.F = F::sub(zz, tt);
        r.G = F::add(zz, tt);
        if constexpr (A == -1)
            r.H = F::add(yy, xx);
        else
            r.H = F::sub(yy, xx);
    }

    static void add(const P3& p, const Cached& q, Completed& r)
    {
        const Fe xx = F::mul(p.X, q.X), yy = F::mul(p.Y, q.Y), tt = F::mul(p.T, q.dT), zz = F::mul(p.Z, q.Z);
        const Fe sum = F::mul(F::add(p.X, p.Y), F::add(q.X, q.Y));
        finish(xx, yy, tt, zz, sum, r);
    }
    static void add(const P3& p, const Affine& q, Completed& r)
    {
        const Fe xx = F::mul(p.X, q.X), yy = F::mul(p.Y, q.Y), tt = F::mul(p.T, q.dT);
        const Fe sum = F::mul(F::add(p.X, p.Y), F::add(q.X, q.Y));
        finish(xx, yy, tt, p.Z, sum, r);
    }

    static Cached negated(const Cached& q) { return { F::neg(q.X), q.Y, q.Z, F::neg(q.dT) }; }
    static Affine negated(const Affine& q) { return { F::neg(q.X), q.Y, F::neg(q.dT) }; }

    // ------------------------------------------------------------- fixed base (secret)

    // Signed radix-16 digits in [-8, 8] of a little-endian scalar of n / 2 bytes whose top
    // nibble is at most 7. Arithmetic only: no branch on the digits.
    static void recode16(const uint8_t* k, int n, int8_t* e)
    {
        for (int i = 0; i < n / 2; ++i) {
            e[2 * i] = int8_t(k[i] & 15);
            e[2 * i + 1] = int8_t(k[i] >> 4);
        }
        int carry = 0;
        for (int i = 0; i < n - 1; ++i) {
            int v = e[i] + carry;
            carry = (v + 8) >> 4;
            v -= carry * 16;
            e[i] = int8_t(v);
        }
        e[n - 1] = int8_t(e[n - 1] + carry);
    }

    // t = b * row[|b| - 1], negated when b < 0, the neutral element for b = 0: every entry of
    // the row is read.
    static void select(const Affine* row, int8_t b, Affine& t)
    {
        const int bi = b, bn = uint8_t(b) >> 7;
        const u64 neg = u64(0) - u64(bn);
        const u64 babs = u64(bi - (((-bn) & bi) * 2));
        neutral(t);
        for (u64 j = 1; j <= 8; ++j) {
            const u64 m = u64(0) - u64(((babs ^ j) - 1) >> 63);
            F::cmov(t.X, row[j - 1].X, m);
            F::cmov(t.Y, row[j - 1].Y, m);
            F::cmov(t.dT, row[j - 1].dT, m);
        }
        const Affine n = negated(t);
        F::cmov(t.X, n.X, neg);
        F::cmov(t.dT, n.dT, neg);
    }

    // r = k*B over the comb rows (rows[i][j] = (j + 1) * 16^(2i) * B), n digits.
    static void mulBase(const Affine* rows, const uint8_t* k, int n, P3& r)
    {
        int8_t e[128];
        recode16(k, n, e);
        Completed c;
        Affine t;
        P2 s;
        neutral(r);
        for (int i = 1; i < n; i += 2) {
            select(rows + 8 * (i / 2), e[i], t);
            add(r, t, c);
            toP3(c, r);
        }
        toP2(r, s);
        for (int i = 0; i < 3; ++i) {
            dbl(s, c);
            toP2(c, s);
        }
        dbl(s, c);
        toP3(c, r);
        for (int i = 0; i < n; i += 2) {
            select(rows + 8 * (i / 2), e[i], t);
            add(r, t, c);
            toP3(c, r);
        }
        std::memset(e, 0, sizeof(e));
        std::memset(&t, 0, sizeof(t));
        std::memset(&c, 0, sizeof(c));
        std::memset(&s, 0, sizeof(s));
    }

    // Affine forms of n projective points, with one inversion.
    static void batchAffine(const P3* pts, int n, const Fe& d, Affine* out, Fe* scratch)
    {
        Fe acc = F::word(1);
        for (int i = 0; i < n; ++i) {
            scratch[i] = acc;
            acc = F::mul(acc, pts[i].Z);
        }
        Fe inv = F::invert(acc);
        for (int i = n - 1; i >= 0; --i) {
            const Fe zi = F::mul(inv, scratch[i]);
            inv = F::mul(inv, pts[i].Z);
            out[i].X = F::mul(pts[i].X, zi);
            out[i].Y = F::mul(pts[i].Y, zi);
            out[i].dT = F::mul(F::mul(out[i].X, out[i].Y), d);
        }
    }

    // rows for n digits: n / 2 rows of eight. pts and scratch hold 4n entries.
    static void buildComb(const P3& base, const Fe& d, int n, Affine* rows, P3* pts, Fe* scratch)
    {
        P3 b = base, cur;
        Cached bc;
        Completed c;
        P2 s;
        for (int i = 0; i < n / 2; ++i) {
            toCached(b, d, bc);
            cur = b;
            for (int j = 0; j < 8; ++j) {
                pts[8 * i + j] = cur;
                add(cur, bc, c);
                toP3(c, cur);
            }
            // b *= 256
            toP2(b, s);
            for (int t = 0; t < 7; ++t) {
                dbl(s, c);
                toP2(c, s);
            }
            dbl(s, c);
            toP3(c, b);
        }
        batchAffine(pts, 4 * n, d, rows, scratch);
    }

    // ------------------------------------------------------------- public scalars

    // Width-w sliding-window digits (odd, |digit| <= 2^(w-1) - 1) of a bits-long scalar.
    static void slide(const uint8_t* a, int bits, int w, int8_t* r)
    {
        const int limit = (1 << (w - 1)) - 1;
        for (int i = 0; i < bits; ++i)
            r[i] = int8_t(1 & (a[i >> 3] >> (i & 7)));
        for (int i = 0; i < bits; ++i) {
            if (r[i] == 0)
                continue;
            for (int b = 1; b < w && i + b < bits; ++b) {
                if (r[i + b] == 0)
                    continue;
                if (r[i] + (r[i + b] << b) <= limit) {
                    r[i] = int8_t(r[i] + (r[i + b] << b));
                    r[i + b] = 0;
                } else if (r[i] - (r[i + b] << b) >= -limit) {
                    r[i] = int8_t(r[i] - (r[i + b] << b));
                    for (int k = i + b; k < bits; ++k) {
                        if (r[k] == 0) {
                            r[k] = 1;
                            break;
                        }
                        r[k] = 0;
                    }
                } else {
                    break;
                }
            }
        }
    }

    // r = s*B + h*Q for public s and h of `bits` bits (the caller sizes the digit buffers):
    // bOdd[i] = (2i + 1) * B with digits of width wb, Q's odd multiples built here (width 5).
    static void doubleMulVartime(const uint8_t* s, const Affine* bOdd, int wb, const uint8_t* h, const P3& q,
                                 const Fe& d, int bits, int8_t* sd, int8_t* hd, P2& r)
    {
        slide(s, bits, wb, sd);
        slide(h, bits, 5, hd);
        Cached qOdd[8];
        Completed c;
        P3 q2, u;
        toCached(q, d, qOdd[0]);
        {
            P2 t;
            toP2(q, t);
            dbl(t, c);
            toP3(c, q2);
        }
        Cached q2c;
        toCached(q2, d, q2c);
        u = q;
        for (int i = 1; i < 8; ++i) {
            add(u, q2c, c);
            toP3(c, u);
            toCached(u, d, qOdd[i]);
        }
        int i = bits - 1;
        while (i >= 0 && sd[i] == 0 && hd[i] == 0)
            --i;
        r.X = F::word(0);
        r.Y = F::word(1);
        r.Z = F::word(1);
        for (; i >= 0; --i) {
            dbl(r, c);
            if (sd[i] != 0 || hd[i] != 0) {
                toP3(c, u);
                if (sd[i] > 0) {
                    add(u, bOdd[sd[i] / 2], c);
                    toP3(c, u);
                } else if (sd[i] < 0) {
                    add(u, negated(bOdd[-sd[i] / 2]), c);
                    toP3(c, u);
                }
                if (hd[i] > 0)
                    add(u, qOdd[hd[i] / 2], c);
                else if (hd[i] < 0)
                    add(u, negated(qOdd[-hd[i] / 2]), c);
                else {
                    toP2(u, r);
                    continue;
                }
            }
            toP2(c, r);
        }
    }
};
