#pragma once
// Bodies of the group templates (ecgroup.h).
#include "ec/ecgroup.h"

#include <algorithm>
#include <new>
#include <omp.h>

namespace ecgroup_detail {

template <unsigned W>
inline bool wordsZero(const uint32_t* w)
{
    uint32_t acc = 0;
    for (unsigned i = 0; i < W; ++i)
        acc |= w[i];
    return acc == 0;
}

// Highest set bit + 1 over every word (0 for zero). Public scalars only.
template <unsigned W>
inline unsigned bitLength(const uint32_t* w)
{
    for (unsigned i = W; i-- > 0;)
        if (w[i] != 0)
            return 32 * i + 32 - unsigned(__builtin_clz(w[i]));
    return 0;
}

inline uint32_t bitAt(const uint32_t* w, unsigned p) { return (w[p >> 5] >> (p & 31)) & 1u; }

template <class PrjPoint>
inline void selectPrj(PrjPoint& dst, const PrjPoint& src, uint32_t mask)
{
    constexpr unsigned S = sizeof(dst.X.words) / sizeof(uint32_t);
    for (unsigned i = 0; i < S; ++i) {
        dst.X.words[i] ^= mask & (dst.X.words[i] ^ src.X.words[i]);
        dst.Y.words[i] ^= mask & (dst.Y.words[i] ^ src.Y.words[i]);
        dst.Z.words[i] ^= mask & (dst.Z.words[i] ^ src.Z.words[i]);
    }
}

// Sums of table entries chosen by the secret scalar.
template <class PrjPoint>
inline void wipePrj(PrjPoint& p)
{
    volatile uint32_t* w[3] = {p.X.words, p.Y.words, p.Z.words};
    constexpr unsigned S = sizeof(p.X.words) / sizeof(uint32_t);
    for (auto* c : w)
        for (unsigned i = 0; i < S; ++i)
            c[i] = 0;
}

// dst = table[stride * idx] for the one idx in 1..count - 1 equal to c (infinity for c = 0):
// every entry is read and OR-ed in under its mask, four words at a time in vector registers,
// so neither the memory touched nor the work depends on c.
template <class AffinePoint>
inline void scanAffine(AffinePoint& dst, const AffinePoint* table, unsigned count, unsigned stride, uint32_t c)
{
    typedef uint32_t V4 __attribute__((vector_size(16)));
    // Table coordinates are reduced elements below 2^N: the words above N bits are zero
    // and are written, not read.
    constexpr unsigned Full = AffinePoint::S;
    constexpr unsigned S = std::min(Full, (AffinePoint::kBits + 31) / 32);
    constexpr unsigned C = S / 4; // whole vectors per coordinate; the rest word by word
    V4 x[C ? C : 1] = {}, y[C ? C : 1] = {};
    uint32_t xr[4] = {}, yr[4] = {};
    for (unsigned idx = 1; idx < count; ++idx) {
        const uint32_t d = idx ^ c;
        const uint32_t mask = ((d | (0u - d)) >> 31) - 1u;
        const V4 vm = {mask, mask, mask, mask};
        const AffinePoint& e = table[stride * idx];
        for (unsigned v = 0; v < C; ++v) {
            V4 ex, ey;
            __builtin_memcpy(&ex, e.X.words + 4 * v, 16);
            __builtin_memcpy(&ey, e.Y.words + 4 * v, 16);
            x[v] |= ex & vm;
            y[v] |= ey & vm;
        }
        for (unsigned i = 4 * C; i < S; ++i) {
            xr[i - 4 * C] |= e.X.words[i] & mask;
            yr[i - 4 * C] |= e.Y.words[i] & mask;
        }
    }
    for (unsigned v = 0; v < C; ++v) {
        __builtin_memcpy(dst.X.words + 4 * v, &x[v], 16);
        __builtin_memcpy(dst.Y.words + 4 * v, &y[v], 16);
    }
    for (unsigned i = 4 * C; i < S; ++i) {
        dst.X.words[i] = xr[i - 4 * C];
        dst.Y.words[i] = yr[i - 4 * C];
    }
    for (unsigned i = S; i < Full; ++i)
        dst.X.words[i] = dst.Y.words[i] = 0;
}

// All ones when a == b, without a branch.
inline uint32_t eqMask(uint32_t a, uint32_t b)
{
    const uint32_t d = a ^ b;
    return uint32_t(0) - (((d | (0u - d)) >> 31) ^ 1u);
}

} // namespace ecgroup_detail

template <unsigned N, class AffinePoint, class PrjPoint, class Curve>
int TAdditiveGroup<N, AffinePoint, PrjPoint, Curve>::GenerateRandomPoint(IRNG* rng, const Scalar* order,
                                                                       AffinePoint* out) const
{
    if (rng == nullptr || order == nullptr || out == nullptr)
        return SC_NULL_ARG;
    AffinePoint T;
    for (unsigned draw = 0; draw < kMaxDraws; ++draw) {
        AffinePoint& R = m_h <= 1 ? *out : T;
        const int rc = m_curve->RandomPoint(rng, &R);
        if (rc != SC_OK) {
            out->SetZero();
            return rc;
        }
        if (m_h >= 2) {
            m_curve->MulWord(&T, m_h, out);
            if (out->IsZero())
                continue;
        }
        AffinePoint check;
        m_curve->Mul(out, order, &check);
        if (!check.IsZero()) {
            if (m_h >= 2)
                break; // h*R outside the subgroup of this order: wrong parameters
            continue;
        }
        if (m_curve->IsOnCurveAffine(out) != SC_OK)
            break;
        return SC_OK;
    }
    out->SetZero();
    return SC_GROUP_CHECK_FAILED;
}

template <unsigned N, class AffinePoint, class PrjPoint, class Curve>
bool TAdditiveGroup<N, AffinePoint, PrjPoint, Curve>::CheckOrder(const AffinePoint& P) const
{
    // A key that is the neutral element or off the curve is no member of the group, whatever
    // n times it gives (off the curve the formulas work on another curve).
    if (P.IsZero() || m_curve->IsOnCurveAffine(&P) != SC_OK)
        return false;
    // The curves' Mul multiplies by every scalar, n included, without a shortcut.
    AffinePoint T;
    m_curve->Mul(&P, &m_n, &T);
    return T.IsZero();
}

template <unsigned N, class AffinePoint, class PrjPoint, class Curve>
int TAdditiveGroup<N, AffinePoint, PrjPoint, Curve>::MulAdd(const Scalar& k1, const AffinePoint& P1, const Scalar& k2,
                                                          const AffinePoint& P2, AffinePoint& out) const
{
    using namespace ecgroup_detail;
    constexpr unsigned W = Scalar::kWords;
    // An operand at infinity contributes nothing (the binary curves' mixed addition would
    // read (0, 0) as a point).
    const bool use1 = !P1.IsZero() && !wordsZero<W>(k1.words);
    const bool use2 = !P2.IsZero() && !wordsZero<W>(k2.words);
    if (!use1 && !use2) {
        out.SetZero();
        return SC_OK;
    }
    if (!use2) {
        m_curve->Mul(&P1, &k1, &out);
        return SC_OK;
    }
    if (!use1) {
        m_curve->Mul(&P2, &k2, &out);
        return SC_OK;
    }
    const unsigned t = std::max(bitLength<W>(k1.words), bitLength<W>(k2.words));
    if (bitLength<W>(k1.words) == 1) {
        // k1 = 1: P1 + k2*P2.
        AffinePoint S2;
        m_curve->Mul(&P2, &k2, &S2);
        if (S2.IsZero())
            out = P1;
        else
            m_curve->AddAffine(&P1, &S2, &out);
        return SC_OK;
    }
    AffinePoint S;
    m_curve->AddAffine(&P1, &P2, &S);
    const bool sumZero = S.IsZero();
    PrjPoint R;
    R.SetZero();
    for (unsigned b = t; b-- > 0;) {
        m_curve->DoubleProjective(&R, &R);
        const uint32_t b1 = bitAt(k1.words, b), b2 = bitAt(k2.words, b);
        if (b1 && b2) {
            if (!sumZero)
                m_curve->AddMixed(&R, &S, &R);
        } else if (b1) {
            m_curve->AddMixed(&R, &P1, &R);
        } else if (b2) {
            m_curve->AddMixed(&R, &P2, &R);
        }
    }
    const uint8_t form = out.form;
    m_curve->ToAffine(&R, &out);
    out.form = form;
    return SC_OK;
}

template <unsigned N, class AffinePoint, class PrjPoint, class Curve, bool Mx>
int TAdditiveGroupComb<N, AffinePoint, PrjPoint, Curve, Mx>::MulBase(const Scalar& k, AffinePoint& out) const
{
    using namespace ecgroup_detail;
    constexpr unsigned W = Scalar::kWords;
    constexpr unsigned D = Geo::D, S = Geo::S;
    static_assert(Geo::P <= 32 * W, "the comb reads inside the scalar's words");
    // Bits above the comb are outside every caller's range (k < n); the curve answers such a
    // scalar rather than the comb dropping them.
    if constexpr (D < W) {
        if (!wordsZero<W - D>(k.words + D)) {
            this->m_curve->Mul(&this->m_G, &k, &out);
            return SC_OK;
        }
    }
    const Curve* curve = this->m_curve.get();
    const AffinePoint* table = m_table->e;
    // One column: for each table, T_j[c] picked by a scan of all 256 entries and added
    // always, the sum kept only for c != 0, so neither the memory touched nor the work
    // depends on k: the curves' doubling and additions take no branch on infinity (a zero
    // digit, or the accumulator before the first nonzero one). Their one branch, on equal
    // finite operands, is never taken here: before column i's table j the accumulator is
    // a*G and the entry e*G, with a and e made of disjoint sets of k's bits shifted down by
    // i, so 0 < a, e and a + e <= k / 2^i < n, and a = +-e mod n cannot hold. The threaded
    // sums below meet the same bound.
    const auto column = [&](unsigned i, PrjPoint& acc) {
        for (unsigned j = 4; j-- > 0;) {
            uint32_t c = 0;
            for (unsigned u = 0; u < 8; ++u)
                c |= bitAt(k.words, i + D * j + S * u) << u;
            AffinePoint e;
            scanAffine(e, table + j, 256, 4, c);
            PrjPoint sum;
            curve->AddMixed(&acc, &e, &sum);
            selectPrj(acc, sum, ~eqMask(c, 0));
        }
    };
    // The thread form's columns would run on the calling thread: a team per multiplication
    // made a DSTU 4145-257 signature hundreds of times slower than the serial comb on 8
    // shared cores. Summing the columns apart then costs D projective additions more than
    // the serial comb, so the thread form takes the serial comb.
    constexpr bool kColumnThreads = false;
    PrjPoint R;
    R.SetZero();
    if constexpr (!Mx || !kColumnThreads) {
        for (unsigned i = D; i-- > 0;) {
            curve->DoubleProjective(&R, &R);
            column(i, R);
        }
    } else {
        // Column sums on the caller's stack, so one group serves any number of threads.
        PrjPoint part[D];
        const int cols = int(D);
#pragma omp parallel for schedule(static) if (kColumnThreads)
        for (int i = cols - 1; i >= 0; --i) {
            part[i].SetZero();
            column(unsigned(i), part[i]);
        }
        for (unsigned i = D; i-- > 0;) {
            curve->DoubleProjective(&R, &R);
            curve->AddProjective(&R, &part[i], &R);
        }
        for (auto& p : part)
            wipePrj(p);
    }
    const uint8_t form = out.form;
    curve->ToAffine(&R, &out);
    out.form = form;
    wipePrj(R);
    return SC_OK;
}

template <unsigned N, class AffinePoint, class PrjPoint, class Curve, bool Mx>
void TAdditiveGroupComb<N, AffinePoint, PrjPoint, Curve, Mx>::ComputeCombTable(bool threads)
{
    constexpr unsigned D = Geo::D;
    const Curve* curve = this->m_curve.get();
    std::shared_ptr<Table> built(new Table);
    AffinePoint* t = built->e;
    for (auto& e : built->e) {
        e.form = 4;
        e.SetZero();
    }
    // The 32 single-tooth entries T_j[2^u] = 2^(D (j + 4u)) G lie on one chain of doublings.
    PrjPoint A;
    A.SetZero();
    curve->AddMixed(&A, &this->m_G, &A);
    for (unsigned step = 0; step < 32; ++step) {
        const unsigned j = step % 4, u = step / 4;
        curve->ToAffine(&A, &t[4 * (1u << u) + j]);
        t[4 * (1u << u) + j].form = 4;
        if (step + 1 < 32)
            for (unsigned d = 0; d < D; ++d)
                curve->DoubleProjective(&A, &A);
    }
    // Every other entry: T_j[c] = T_j[c - low] + T_j[low], low the lowest set bit of c.
    const auto fill = [&](unsigned j) {
        for (unsigned c = 3; c < 256; ++c) {
            const unsigned low = c & (0u - c);
            if (low == c)
                continue;
            curve->AddAffine(&t[4 * (c - low) + j], &t[4 * low + j], &t[4 * c + j]);
            t[4 * c + j].form = 4;
        }
    };
    if (threads) {
#pragma omp parallel for schedule(static)
        for (int j = 0; j < 4; ++j)
            fill(unsigned(j));
    } else {
        for (unsigned j = 0; j < 4; ++j)
            fill(j);
    }
    m_table = std::move(built);
}

template <unsigned N, class AffinePoint, class PrjPoint, class Curve, bool Mx>
void TAdditiveGroupComb<N, AffinePoint, PrjPoint, Curve, Mx>::ExportCombTable(uint8_t* out) const
{
    constexpr uint32_t L = Geo::kCoordBytes;
    for (unsigned s = 0; s < Geo::kStoredEntries; ++s) {
        const AffinePoint& e = m_table->e[4 + s];
        ecpoint_detail::getBytes(e.X, out + 2 * L * s, L);
        ecpoint_detail::getBytes(e.Y, out + 2 * L * s + L, L);
    }
}

template <unsigned N, class AffinePoint, class PrjPoint, class Curve, bool Mx>
bool TAdditiveGroupComb<N, AffinePoint, PrjPoint, Curve, Mx>::LoadCombTable(const uint8_t* stored)
{
    static_assert(!Mx, "a stored table has the Pre geometry");
    constexpr uint32_t L = Geo::kCoordBytes;
    std::shared_ptr<Table> table(new (std::nothrow) Table);
    if (table == nullptr)
        return false;
    AffinePoint* loaded = table->e;
    bool ok = true;
    for (unsigned i = 0; i < 4; ++i) {
        loaded[i].form = 4;
        loaded[i].SetZero();
    }
    for (unsigned s = 0; s < Geo::kStoredEntries && ok; ++s) {
        AffinePoint& e = loaded[4 + s];
        e.form = 4;
        ok = e.SetCoordinates(stored + 2 * L * s, L, stored + 2 * L * s + L, L) == SC_OK &&
             this->m_curve->IsOnCurveAffine(&e) == SC_OK;
    }
    // The first entry is G itself: a table of another base point is not taken.
    ok = ok && loaded[4].IsEqual(this->m_G);
    if (ok)
        m_table = std::move(table);
    return ok;
}

template <unsigned N, class AffinePoint, class PrjPoint, class Curve, class Record>
IAdditiveGroup<N, AffinePoint>* createAdditiveGroup(const AffinePoint& G, const TBigNum<N>& n,
                                                    std::shared_ptr<Curve> curve, uint32_t h, uint8_t precompute,
                                                    const Record* record, int parallelType)
{
    if (curve == nullptr)
        return nullptr;
    const bool serial = parallelType == GROUP_SERIAL;
    if (!serial && parallelType != GROUP_TWO_THREADS && parallelType != GROUP_THREADS)
        return nullptr;
    if (precompute == 0) {
        if (serial)
            return new (std::nothrow) TAdditiveGroup<N, AffinePoint, PrjPoint, Curve>(G, n, std::move(curve), h);
        return new (std::nothrow) TAdditiveGroupMx<N, AffinePoint, PrjPoint, Curve>(G, n, std::move(curve), h);
    }
    if (precompute != 1)
        return nullptr;
    if (serial) {
        auto* g = new (std::nothrow)
            TAdditiveGroupPre<N, AffinePoint, PrjPoint, Curve, Record>(G, n, std::move(curve), h, record);
        if (g != nullptr)
            g->BuildCombTable();
        return g;
    }
    auto* g = new (std::nothrow) TAdditiveGroupPreMx<N, AffinePoint, PrjPoint, Curve>(G, n, std::move(curve), h);
    if (g != nullptr)
        g->BuildCombTable();
    return g;
}
