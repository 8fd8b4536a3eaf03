#pragma once
// Point arithmetic of the twisted Edwards curves a*x^2 + y^2 = 1 + d*x^2*y^2 over a prime
// field: the RFC 8032 curves (edwards25519 with a = -1, edwards448 with a = 1) and, with the
// coordinates exchanged, the DSTU 9041 curves (a = 2), in homogeneous projective coordinates
// (X : Y : Z), x = X/Z, y = Y/Z. Neutral element (0, 1).
//
// The addition law is complete on the RFC 8032 curves (a is a square and d is not), and on
// the DSTU 9041 curves for every pair of points of odd order, so one formula
// serves every pair of points, the neutral element and doubling included, and scalar
// multiplication needs no branch on the points. Secret scalars go through fixed 4-bit
// windows with masked table lookups and a fixed number of additions; projective-to-affine
// conversion of secret-derived points inverts by a fixed exponentiation.
//
// This class works through IField and serves DSTU 9041, point decoding and validation, and
// random points; the base-point and verification products of Ed25519 and Ed448 run on the
// limb fields (edext.h, edfast.h).
#include "bigint/tbignum.h"
#include "common/status.h"
#include "common/wipe.h"
#include "edwards/edbytes.h"
#include "field/ifield.h"
#include "rng/irng.h"

#include <cstdint>
#include <cstring>

template <unsigned N>
class TEdCurve {
public:
    using Fe = TBigNum<N>;
    static constexpr unsigned W = Fe::kWords;
    static constexpr uint32_t kCoordBytes = (N + 7) / 8;   // 32, 56
    static constexpr uint32_t kEncBytes = N / 8 + 1;       // 32, 57

    struct Prj {
        Fe X, Y, Z;
    };
    struct Aff {
        Fe x, y;
    };
    // f: GF(p); a: -1 or 1; d: the curve constant. The field must outlive the curve.
    TEdCurve(const IField<N>* f, int a, const Fe& d) : m_f(f), m_a(a), m_d(d) {}

    const IField<N>* field() const { return m_f; }

    static void setWord(Fe& x, uint32_t v)
    {
        std::memset(&x, 0, sizeof(x));
        x.words[0] = v;
    }
    void neutral(Prj& P) const
    {
        setWord(P.X, 0);
        setWord(P.Y, 1);
        setWord(P.Z, 1);
    }
    void neutral(Aff& P) const
    {
        setWord(P.x, 0);
        setWord(P.y, 1);
    }
    void fromAffine(const Aff& A, Prj& P) const
    {
        P.X = A.x;
        P.Y = A.y;
        setWord(P.Z, 1);
    }

    // R = P + Q (R may be P or Q).
    void add(const Prj& P, const Prj& Q, Prj& R) const
    {
        Fe A, B, C, D, E, F, G, H, t;
        m_f->Mul(P.Z.words, Q.Z.words, A.words);
        m_f->Sqr(A.words, B.words);
        m_f->Mul(P.X.words, Q.X.words, C.words);
        m_f->Mul(P.Y.words, Q.Y.words, D.words);
        m_f->Mul(C.words, D.words, t.words);
        m_f->Mul(m_d.words, t.words, E.words);
        m_f->Sub(B.words, E.words, F.words);
        m_f->Add(B.words, E.words, G.words);
        m_f->Add(P.X.words, P.Y.words, t.words);
        m_f->Add(Q.X.words, Q.Y.words, H.words);
        m_f->Mul(t.words, H.words, H.words);
        m_f->SubInPlace(C.words, H.words);
        m_f->SubInPlace(D.words, H.words); // H - C - D
        // D - a*C
        if (m_a == -1) {
            m_f->AddInPlace(C.words, D.words);
        } else if (m_a == 1) {
            m_f->SubInPlace(C.words, D.words);
        } else {
            mulA(C, t);
            m_f->SubInPlace(t.words, D.words);
        }
        m_f->Mul(A.words, F.words, t.words);
        m_f->Mul(t.words, H.words, R.X.words);
        m_f->Mul(A.words, G.words, t.words);
        m_f->Mul(t.words, D.words, R.Y.words);
        m_f->Mul(F.words, G.words, R.Z.words);
    }

    // R = 2P (R may be P); exact for the neutral element.
    void dbl(const Prj& P, Prj& R) const
    {
        Fe B, C, D, H, F, J, t;
        m_f->Add(P.X.words, P.Y.words, t.words);
        m_f->Sqr(t.words, B.words);
        m_f->Sqr(P.X.words, C.words);
        m_f->Sqr(P.Y.words, D.words);
        m_f->Sqr(P.Z.words, H.words);
        // F = a*C + D, t = a*C - D
        if (m_a == -1) {
            m_f->Sub(D.words, C.words, F.words);
            m_f->Add(C.words, D.words, t.words);
            m_f->NegInPlace(t.words); // -(C + D)
        } else if (m_a == 1) {
            m_f->Add(C.words, D.words, F.words);
            m_f->Sub(C.words, D.words, t.words);
        } else {
            Fe aC;
            mulA(C, aC);
            m_f->Add(aC.words, D.words, F.words);
            m_f->Sub(aC.words, D.words, t.words);
        }
        Fe y3;
        m_f->Mul(F.words, t.words, y3.words);
        m_f->Add(H.words, H.words, J.words);
        m_f->Sub(F.words, J.words, J.words);
        m_f->SubInPlace(C.words, B.words);
        m_f->SubInPlace(D.words, B.words); // B - C - D
        m_f->Mul(B.words, J.words, R.X.words);
        m_f->Mul(F.words, J.words, R.Z.words);
        R.Y = y3;
    }

    void neg(Prj& P) const { m_f->NegInPlace(P.X.words); }

    // Affine form. secret: invert by Fermat's fixed exponentiation (timing independent of Z).
    void toAffine(const Prj& P, Aff& A, bool secret) const
    {
        Fe zi;
        if (secret) {
            Fe e = *reinterpret_cast<const Fe*>(m_f->GetModulus());
            Fe::SubWordInPlace(&e, 2);
            m_f->Pow(P.Z.words, &e, zi.words);
        } else {
            m_f->Inverse(P.Z.words, zi.words);
        }
        m_f->Mul(P.X.words, zi.words, A.x.words);
        m_f->Mul(P.Y.words, zi.words, A.y.words);
    }

    // P == Q as points (public data).
    bool equal(const Prj& P, const Prj& Q) const
    {
        Fe a, b;
        m_f->Mul(P.X.words, Q.Z.words, a.words);
        m_f->Mul(Q.X.words, P.Z.words, b.words);
        if (Fe::Compare(&a, &b) != 0)
            return false;
        m_f->Mul(P.Y.words, Q.Z.words, a.words);
        m_f->Mul(Q.Y.words, P.Z.words, b.words);
        return Fe::Compare(&a, &b) == 0;
    }
    bool isNeutral(const Prj& P) const { return Fe::IsZero(&P.X) && Fe::Compare(&P.Y, &P.Z) == 0; }
    bool isNeutralAff(const Aff& P) const
    {
        Fe one;
        setWord(one, 1);
        return Fe::IsZero(&P.x) && Fe::Compare(&P.y, &one) == 0;
    }

    // a*x^2 + y^2 == 1 + d*x^2*y^2 (coordinates below p).
    bool onCurve(const Aff& A) const
    {
        Fe x2, y2, l, r;
        m_f->Sqr(A.x.words, x2.words);
        m_f->Sqr(A.y.words, y2.words);
        if (m_a == -1) {
            m_f->Sub(y2.words, x2.words, l.words);
        } else {
            mulA(x2, l);
            m_f->AddInPlace(y2.words, l.words);
        }
        m_f->Mul(x2.words, y2.words, r.words);
        m_f->Mul(m_d.words, r.words, r.words);
        m_f->AddWordInPlace(1, r.words);
        return Fe::Compare(&l, &r) == 0;
    }

    bool belowP(const Fe& v) const { return Fe::Compare(&v, reinterpret_cast<const Fe*>(m_f->GetModulus())) < 0; }

    // RFC 8032 encoding: y little-endian, the top bit of the last byte = x mod 2.
    void encode(const Aff& A, uint8_t* out) const
    {
        std::memset(out, 0, kEncBytes);
        edw::storeLE(A.y, out, kCoordBytes);
        out[kEncBytes - 1] |= uint8_t((A.x.words[0] & 1) << 7);
    }

    // Strict RFC 8032 decoding: y must be below p and, for edwards448, the low seven bits
    // of the last byte zero; x from x^2 = (y^2 - 1) / (d*y^2 - a) with the sign bit.
    // SC_NO_ROOT when the string encodes no point.
    int decode(const uint8_t* enc, Aff& A) const
    {
        uint8_t buf[kEncBytes];
        std::memcpy(buf, enc, kEncBytes);
        const uint32_t x0 = buf[kEncBytes - 1] >> 7;
        buf[kEncBytes - 1] &= 0x7F;
        if (kEncBytes > kCoordBytes && buf[kEncBytes - 1] != 0)
            return SC_NO_ROOT;
        Fe y, u, v, s, x;
        edw::loadLE(y, buf, kCoordBytes);
        if (!belowP(y))
            return SC_NO_ROOT;
        m_f->Sqr(y.words, u.words);
        m_f->Mul(m_d.words, u.words, v.words);
        m_f->SubWordInPlace(1, u.words);
        if (m_a < 0)
            m_f->AddWordInPlace(uint32_t(-m_a), v.words);
        else
            m_f->SubWordInPlace(uint32_t(m_a), v.words);
        m_f->Inverse(v.words, s.words);
        m_f->Mul(u.words, s.words, s.words);
        if (Fe::IsZero(&s)) {
            if (x0 != 0)
                return SC_NO_ROOT;
            setWord(x, 0);
        } else {
            if (!m_f->Sqrt(s.words, x.words))
                return SC_NO_ROOT;
            if ((x.words[0] & 1) != x0)
                m_f->NegInPlace(x.words);
        }
        A.x = x;
        A.y = y;
        return SC_OK;
    }

    // A random point of the whole curve (not brought into the subgroup): y drawn from the
    // field (0 and 1 skipped), x from x^2 = (y^2 - 1) / (d*y^2 - a) and a random sign; draws
    // without a root are repeated. Public data. The generator's status when it fails.
    int randomPoint(IRNG* rng, Aff& P) const
    {
        if (rng == nullptr)
            return SC_NULL_ARG;
        Fe one, y, u, v, x;
        setWord(one, 1);
        for (;;) {
            std::memset(&y, 0, sizeof(y));
            const int rc = m_f->Random(rng, y.words);
            if (rc != SC_OK)
                return rc;
            if (Fe::IsZero(&y) || Fe::Compare(&y, &one) == 0)
                continue;
            m_f->Sqr(y.words, u.words);
            m_f->Mul(m_d.words, u.words, v.words);
            m_f->SubWordInPlace(1, u.words);
            if (m_a < 0)
                m_f->AddWordInPlace(uint32_t(-m_a), v.words);
            else
                m_f->SubWordInPlace(uint32_t(m_a), v.words);
            m_f->Inverse(v.words, v.words);
            m_f->Mul(u.words, v.words, u.words);
            if (Fe::IsZero(&u)) {
                setWord(x, 0);
                break;
            }
            if (m_f->Sqrt(u.words, x.words))
                break;
        }
        if (rng->GenerateBit())
            m_f->NegInPlace(x.words);
        P.x = x;
        P.y = y;
        return SC_OK;
    }

    // R = k*P, k the kLen little-endian bytes: one doubling per bit and one addition per
    // 4-bit window, the window's multiple of P picked from a table by masked copies.
    void mul(const Prj& P, const uint8_t* k, uint32_t kLen, Prj& R) const
    {
        Prj table[16];
        neutral(table[0]);
        table[1] = P;
        for (unsigned i = 2; i < 16; ++i) {
            if (i % 2 == 0)
                dbl(table[i / 2], table[i]);
            else
                add(table[i - 1], P, table[i]);
        }
        Prj acc, sel;
        neutral(acc);
        for (int j = int(2 * kLen) - 1; j >= 0; --j) {
            if (j != int(2 * kLen) - 1)
                for (int t = 0; t < 4; ++t)
                    dbl(acc, acc);
            const uint32_t nib = (k[j / 2] >> (4 * (j & 1))) & 15;
            std::memset(&sel, 0, sizeof(sel));
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t m = edw::eqMask(i, nib);
                edw::maskedCopy<W>(sel.X.words, table[i].X.words, m);
                edw::maskedCopy<W>(sel.Y.words, table[i].Y.words, m);
                edw::maskedCopy<W>(sel.Z.words, table[i].Z.words, m);
            }
            add(acc, sel, acc);
        }
        R = acc;
        secureWipeObject(acc);
        secureWipeObject(sel);
    }

private:
    // out = a*x for a positive a (the DSTU 9041 curves have a = 2).
    void mulA(const Fe& x, Fe& out) const { m_f->MulWord(x.words, uint32_t(m_a), out.words); }

    const IField<N>* m_f;
    int m_a;
    Fe m_d;
};

// The Edwards curve arithmetic and its points under their long class names (one template
// serves edwards25519, edwards448 and, coordinates exchanged, DSTU 9041).
template <unsigned N, class Num = TBigNum<N>>
using TFpRFC8032EdwardsCurveEquation = TEdCurve<N>;
template <unsigned N, class Num = TBigNum<N>>
using TRFC8032AffineEdCFpPoint = typename TEdCurve<N>::Aff;
template <unsigned N, class Num = TBigNum<N>>
using TRFC8032PrjEdCFpPoint = typename TEdCurve<N>::Prj;
