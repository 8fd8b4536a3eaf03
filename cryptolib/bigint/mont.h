#pragma once
// Montgomery rings: a TIntRing whose powers run in the Montgomery domain with
// R = 2^(32k), k the word count of the odd modulus m. The Barrett reducer only enters
// and leaves the domain. Pow runs a fixed window with a masked table fetch (steps and
// reads depend on the exponent's length only); PowWord, for public exponents, squares and
// multiplies. TIntMontRingPre keeps one exponent and raises to it by the same fixed window,
// with no inverse of the base; its signed window digits are recoded only on request.
//
// The serial policy forms Montgomery products by word-serial interleaved reduction on
// 64-bit limbs (32-bit limbs for an odd k); the two parallel policies keep the
// three-product form whose products their kernels spread over threads. Both give
// a·b·R^-1 mod m, fully reduced.
#include "bigint/montlimbs.h"
#include "bigint/ring.h"

#include <cstring>
#include <vector>

namespace montops {

template <unsigned N>
using Reg = TBigReg<N>;

// t (K + 2 limbs, zeroed by the caller) = a·b·2^(-bits·K) mod m, below 2m.
template <class L, class LL>
inline void cios(const L* a, const L* b, const L* m, L n0, int K, L* t)
{
    constexpr int bits = int(sizeof(L) * 8);
    for (int i = 0; i < K; ++i) {
        LL c = 0;
        const L bi = b[i];
        for (int j = 0; j < K; ++j) {
            c += LL(a[j]) * bi + t[j];
            t[j] = L(c);
            c >>= bits;
        }
        c += t[K];
        t[K] = L(c);
        t[K + 1] = L(c >> bits);
        const L q = L(t[0] * n0);
        c = (LL(q) * m[0] + t[0]) >> bits;
        for (int j = 1; j < K; ++j) {
            c += LL(q) * m[j] + t[j];
            t[j - 1] = L(c);
            c >>= bits;
        }
        c += t[K];
        t[K - 1] = L(c);
        t[K] = t[K + 1] + L(c >> bits);
    }
}

// t (2K + 1 limbs) = a², the cross products once, doubled, then the diagonal; then
// reduced in place: t[K..2K] = a²·2^(-64K) mod m, below 2m.
inline void sqrRedc64(const uint64_t* a, const uint64_t* m, uint64_t n0, int K, uint64_t* t)
{
    using u128 = unsigned __int128;
    for (int i = 0; i <= 2 * K; ++i)
        t[i] = 0;
    for (int i = 0; i < K; ++i) {
        u128 c = 0;
        for (int j = i + 1; j < K; ++j) {
            c += u128(a[i]) * a[j] + t[i + j];
            t[i + j] = uint64_t(c);
            c >>= 64;
        }
        t[i + K] = uint64_t(c);
    }
    uint64_t top = 0;
    for (int i = 0; i < 2 * K; ++i) {
        const uint64_t v = t[i];
        t[i] = (v << 1) | top;
        top = v >> 63;
    }
    u128 c = 0;
    for (int i = 0; i < K; ++i) {
        const u128 d = u128(a[i]) * a[i];
        c += u128(t[2 * i]) + uint64_t(d);
        t[2 * i] = uint64_t(c);
        c >>= 64;
        c += u128(t[2 * i + 1]) + uint64_t(d >> 64);
        t[2 * i + 1] = uint64_t(c);
        c >>= 64;
    }
    uint64_t over = 0; // carries out of the column above the window
    for (int i = 0; i < K; ++i) {
        const uint64_t q = t[i] * n0;
        u128 cc = 0;
        for (int j = 0; j < K; ++j) {
            cc += u128(q) * m[j] + t[i + j];
            t[i + j] = uint64_t(cc);
            cc >>= 64;
        }
        cc += u128(t[i + K]) + over;
        t[i + K] = uint64_t(cc);
        over = uint64_t(cc >> 64);
    }
    t[2 * K] = over;
}

// out = a·b·R^-1 mod m for a, b < m, serially. out may be a or b; its words above k
// are cleared.
template <unsigned N>
void montMulSerial(const Reg<N>* a, const Reg<N>* b, const Reg<N>* m, const Reg<N>* mPrime, int k, Reg<N>* out)
{
    constexpr unsigned V = Reg<N>::V, W = Reg<N>::W, D = Reg<N>::D;
    if constexpr (V % 2 == 0) {
        if (k == int(V)) {
            // A modulus of the ring's full width: the fixed-size kernels.
            constexpr unsigned K = V / 2;
            uint64_t A[K], B[K], M[K];
            std::memcpy(A, a->w, 4 * V);
            std::memcpy(M, m->w, 4 * V);
            const uint64_t n0 = uint64_t(mPrime->w[0]) | (uint64_t(mPrime->w[1]) << 32);
            if (a == b) {
                limb64::montSqr<K>(A, A, M, n0);
            } else {
                std::memcpy(B, b->w, 4 * V);
                limb64::montMul<K>(A, A, B, M, n0);
            }
            std::memcpy(out->w, A, 4 * V);
            for (unsigned i = V; i < D; ++i)
                out->w[i] = 0;
            return;
        }
    }
    uint32_t r[V + 2];
    if ((k & 1) == 0) {
        const int K = k / 2;
        uint64_t A[V / 2], B[V / 2], M[V / 2], t[V / 2 + 2];
        std::memcpy(A, a->w, 4 * size_t(k));
        if (a != b)
            std::memcpy(B, b->w, 4 * size_t(k));
        std::memcpy(M, m->w, 4 * size_t(k));
        std::memset(t, 0, sizeof(uint64_t) * size_t(K + 2));
        const uint64_t n0 = uint64_t(mPrime->w[0]) | (uint64_t(mPrime->w[1]) << 32);
        if (a == b) {
            uint64_t s[V + 1];
            sqrRedc64(A, M, n0, K, s);
            std::memcpy(r, s + K, 4 * size_t(k) + 4);
        } else {
            cios<uint64_t, unsigned __int128>(A, B, M, n0, K, t);
            std::memcpy(r, t, 4 * size_t(k) + 4);
        }
    } else {
        uint32_t t[V + 2];
        std::memset(t, 0, sizeof(uint32_t) * size_t(k + 2));
        cios<uint32_t, uint64_t>(a->w, b->w, m->w, mPrime->w[0], k, t);
        std::memcpy(r, t, 4 * size_t(k) + 4);
    }
    std::memcpy(out->w, r, 4 * size_t(k) + 4);
    for (unsigned i = unsigned(k) + 1; i < D; ++i)
        out->w[i] = 0;
    ringops::maskedFinalSub<W>(out->w, m->w);
}

// The three-product form: t = a·b (a full product) in, out = t·R^-1 mod m. out may be t.
template <unsigned N, class LN>
void montReduceProducts(const Reg<N>* t, const Reg<N>* m, const Reg<N>* mPrime, int k, Reg<N>* out)
{
    constexpr unsigned W = Reg<N>::W, D = Reg<N>::D;
    Reg<N> u, v, s;
    mpw::copy<D>(u.w, t->w);
    for (unsigned i = unsigned(k); i < D; ++i)
        u.w[i] = 0;
    LN::Mul(&v, mPrime, &u);
    for (unsigned i = unsigned(k); i < D; ++i)
        v.w[i] = 0;
    LN::Mul(&s, m, &v);
    mpw::add<D>(s.w, s.w, t->w);
    for (unsigned i = 0; i <= unsigned(k); ++i)
        out->w[i] = s.w[i + unsigned(k)];
    for (unsigned i = unsigned(k) + 1; i < D; ++i)
        out->w[i] = 0;
    ringops::maskedFinalSub<W>(out->w, m->w);
}

} // namespace montops

template <unsigned N, class LN, class Reducer>
class TIntMontRing : public TIntRing<N, LN, Reducer> {
public:
    using Base = TIntRing<N, LN, Reducer>;
    using Reg = TBigReg<N>;
    static constexpr unsigned V = N / 32, W = V + 1, D = 2 * V + 1;
    // Window width of Pow: the table of 2^w powers against w squarings per product.
    static constexpr unsigned kPowWindow = N <= 512 ? 4 : 5;

    // The creators refuse an even modulus or one below 3 before building; built on one
    // anyway, the ring's Montgomery constants are zero.
    explicit TIntMontRing(const Reg* modulus) : Base(modulus) { InitMontgomery(); }
    TIntMontRing(const Reg* modulus, const Reg* exponent) : Base(modulus, exponent) { InitMontgomery(); }
    // The constants follow from the modulus, which may be secret (p, q, a prime candidate).
    ~TIntMontRing() override
    {
        secureWipeObject(m_rModM);
        secureWipeObject(m_rInvModM);
        secureWipeObject(m_mPrime);
        secureWipeObject(m_r2ModM);
    }

    // out = x·R mod m for x below R; out may be x. A value of k words enters by one
    // Montgomery product with R² mod m, which gives the reducer's result.
    void ToMont(const Reg* x, Reg* out) const
    {
        const unsigned k = m_montWordCount;
        bool shortValue = k >= 1;
        for (unsigned i = k; i < W && shortValue; ++i)
            shortValue = x->w[i] == 0;
        if (shortValue) {
            Reg t;
            mpw::zero<D>(t.w);
            mpw::copy<W>(t.w, x->w);
            MontMul(&t, &m_r2ModM, out);
            return;
        }
        Reg t;
        mpw::zero<D>(t.w);
        for (unsigned i = 0; i < W && i + k < D; ++i)
            t.w[i + k] = x->w[i];
        Reducer::Reduce(&t, out);
        mpw::zero<D - W>(out->w + W);
    }
    void MontMul(const Reg* a, const Reg* b, Reg* out) const
    {
        if constexpr (kSerialProducts<N, LN>) {
            montops::montMulSerial<N>(a, b, &this->m_modulus, &m_mPrime, int(m_montWordCount), out);
        } else {
            Reg t;
            LN::Mul(&t, a, b);
            montops::montReduceProducts<N, LN>(&t, &this->m_modulus, &m_mPrime, int(m_montWordCount), out);
        }
    }
    void MontSqr(const Reg* a, Reg* out) const
    {
        if constexpr (kSerialProducts<N, LN>) {
            montops::montMulSerial<N>(a, a, &this->m_modulus, &m_mPrime, int(m_montWordCount), out);
        } else {
            Reg t;
            LN::Sqr(&t, a);
            montops::montReduceProducts<N, LN>(&t, &this->m_modulus, &m_mPrime, int(m_montWordCount), out);
        }
    }

    void PowWord(const Reg* x, uint32_t w, Reg* out) override
    {
        if (w == 0) {
            ringops::setOne<N>(out);
            return;
        }
        if (w == 1) {
            mpw::copy<W>(out->w, x->w);
            return;
        }
        if (w == 2) {
            this->Sqr(x, out);
            return;
        }
        PowBits(x, &w, 31 - __builtin_clz(w), out);
    }
    void PowStored(const Reg* x, Reg* out) override { this->Pow(x, &this->m_exponent, out); }
    void Pow(const Reg* x, const Reg* e, Reg* out) override
    {
        const int h = Reg::HighestBit(e);
        if (h < 0) {
            ringops::setOne<N>(out);
            return;
        }
        if (h == 0) {
            mpw::copy<W>(out->w, x->w);
            return;
        }
        PowWindow(x, e->w, h, out);
    }

    const Reg* GetRModM() const { return &m_rModM; }
    const Reg* GetRInvModM() const { return &m_rInvModM; }
    const Reg* GetMPrime() const { return &m_mPrime; }
    uint32_t GetMontWordCount() const { return m_montWordCount; }

protected:
    // out = A·R^-1 mod m: the Montgomery product with 1 (the same value as the full
    // product with R^-1 followed by a reduction).
    void LeaveMont(const Reg* a, Reg* out) const
    {
        Reg one;
        mpw::zero<D>(one.w);
        one.w[0] = 1;
        MontMul(a, &one, out);
    }

    // Left-to-right square and multiply over bits h..0 of the exponent words.
    void PowBits(const Reg* x, const uint32_t* e, int h, Reg* out) const
    {
        Reg X, A;
        ToMont(x, &X);
        mpw::copy<D>(A.w, m_rModM.w);
        for (int i = h; i >= 0; --i) {
            MontSqr(&A, &A);
            if ((e[i / 32] >> (i % 32)) & 1)
                MontMul(&A, &X, &A);
        }
        LeaveMont(&A, out);
    }

    // Fixed window over bits h..0: per window w squarings and one product with a table
    // entry fetched by a masked scan of the whole table, so the sequence of operations and
    // memory reads depends on the exponent's length only, never on its bits.
    void PowWindow(const Reg* x, const uint32_t* e, int h, Reg* out) const
    {
        if constexpr (kSerialProducts<N, LN> && V % 2 == 0) {
            if (m_montWordCount == V) {
                PowWindowLimbs(x, e, h, out);
                return;
            }
        }
        constexpr unsigned w = kPowWindow;
        constexpr unsigned T = 1u << w;
        const unsigned k = m_montWordCount;
        std::vector<Reg> table(T);  // on the heap: the largest rings' tables are big for a thread's stack
        mpw::copy<D>(table[0].w, m_rModM.w);
        ToMont(x, &table[1]);
        for (unsigned i = 2; i < T; ++i)
            MontMul(&table[i - 1], &table[1], &table[i]);
        const auto window = [e](int lo, unsigned width) {
            uint32_t d = 0;
            for (unsigned b = width; b-- > 0;)
                d = (d << 1) | ((e[(lo + int(b)) / 32] >> ((lo + int(b)) % 32)) & 1);
            return d;
        };
        Reg A, S;
        mpw::zero<D>(S.w);
        const auto select = [&](uint32_t d) {
            for (unsigned j = 0; j <= k; ++j)
                S.w[j] = 0;
            for (uint32_t i = 0; i < T; ++i) {
                const uint32_t eq = uint32_t(0) - uint32_t((uint64_t(i ^ d) - 1) >> 63);  // all ones at i == d
                for (unsigned j = 0; j <= k; ++j)
                    S.w[j] |= table[i].w[j] & eq;
            }
        };
        const unsigned bits = unsigned(h) + 1;
        const unsigned first = bits % w == 0 ? w : bits % w;
        int lo = int(bits - first);
        select(window(lo, first));
        mpw::copy<D>(A.w, S.w);
        while (lo > 0) {
            lo -= int(w);
            for (unsigned s = 0; s < w; ++s)
                MontSqr(&A, &A);
            select(window(lo, w));
            MontMul(&A, &S, &A);
        }
        LeaveMont(&A, out);
        for (auto& t : table)
            mpw::zero<D>(t.w);
        mpw::zero<D>(S.w);
    }

    // The same fixed window for a modulus of the ring's full width, held in 64-bit limbs
    // from the first table entry to the last product.
    void PowWindowLimbs(const Reg* x, const uint32_t* e, int h, Reg* out) const
    {
        constexpr unsigned K = V / 2;
        uint64_t M[K], X[K], one[K];
        std::memcpy(M, this->m_modulus.w, 4 * V);
        std::memcpy(one, m_rModM.w, 4 * V);
        const uint64_t n0 = uint64_t(m_mPrime.w[0]) | (uint64_t(m_mPrime.w[1]) << 32);
        std::vector<uint64_t> table(size_t(1u << kPowWindow) * K);  // on the heap, as the word form's
        Reg t;
        ToMont(x, &t);
        std::memcpy(X, t.w, 4 * V);
        limb64::powWindow<K, kPowWindow>(X, X, e, unsigned(h) + 1, M, n0, one, table.data());
        uint64_t unit[K] = {1};
        limb64::montMul<K>(X, X, unit, M, n0);
        std::memcpy(out->w, X, 4 * V);
        for (unsigned i = V; i < D; ++i)
            out->w[i] = 0;
        secureWipe(table.data(), table.size() * sizeof(uint64_t));
        secureWipe(X, sizeof X);
        secureWipe(t.w, sizeof t.w);
    }

    void InitMontgomery()
    {
        const int k = this->m_wordCount;
        m_montWordCount = uint32_t(k);
        m_montWordCountPlus1 = uint32_t(k + 1);
        m_montByteCount = uint32_t(4 * k);
        m_montByteCountPlus4 = uint32_t(4 * k + 4);
        mpw::zero<D>(m_rModM.w);
        mpw::zero<D>(m_rInvModM.w);
        mpw::zero<D>(m_mPrime.w);
        mpw::zero<D>(m_r2ModM.w);
        if (k < 1 || k > int(V) || (this->m_modulus.w[0] & 1) == 0)
            return;
        m_rModM.w[k] = 1;
        Reducer::Reduce(&m_rModM, &m_rModM);
        mpw::zero<D - W>(m_rModM.w + W);
        if (!this->InverseOdd(&m_rModM, &m_rInvModM))
            return; // m = 1
        Reg t;
        mpw::zero<D>(t.w);
        mpw::copy<W>(t.w + k, m_rInvModM.w);
        mpw::decrement<D>(t.w);
        Reg::Divide(&t, &this->m_modulus, &m_mPrime);
        // R² mod m = (R mod m)·R mod m, through the reducer.
        mpw::zero<D>(t.w);
        mpw::copy<W>(t.w + k, m_rModM.w);
        Reducer::Reduce(&t, &m_r2ModM);
        mpw::zero<D - W>(m_r2ModM.w + W);
    }

    Reg m_rModM;
    uint32_t m_montWordCount;
    uint32_t m_montWordCountPlus1;
    uint32_t m_montByteCount;
    uint32_t m_montByteCountPlus4;
    Reg m_rInvModM;
    Reg m_mPrime;
    Reg m_r2ModM;
};

// Window width of the precomputed-exponent ring by size.
constexpr unsigned wnafWidth(unsigned n)
{
    return n <= 512 ? 6 : (n <= 2048 ? 7 : 8);
}

template <unsigned N, class LN, class Reducer>
class TIntMontRingPre : public TIntMontRing<N, LN, Reducer> {
public:
    using Base = TIntMontRing<N, LN, Reducer>;
    using Reg = TBigReg<N>;
    static constexpr unsigned V = N / 32, W = V + 1, D = 2 * V + 1;
    static constexpr unsigned Width = wnafWidth(N);
    static constexpr unsigned TableSize = 1u << (Width - 1);
    // Room for every exponent of W words: its bit length plus one digit.
    static constexpr unsigned MaxDigits = 32 * W + 1;

    // The power runs the base ring's fixed window over the stored exponent; the signed
    // digits are recoded only when asked for (GetDigitCount), not at every load.
    TIntMontRingPre(const Reg* modulus, const Reg* exponent) : Base(modulus, exponent) { storeExponent(exponent); }
    ~TIntMontRingPre() override
    {
        secureWipe(m_digits, sizeof m_digits);
        secureWipe(&m_digitCount, sizeof m_digitCount);
        secureWipe(&m_stored, sizeof m_stored);
    }

    // Width-w non-adjacent form, least significant digit first; digits beyond the count
    // are zero. The exponent is secret (RSA's d): a fixed 32 W + 1 steps, each the same
    // words added and subtracted under masks, whatever its bits. digits holds 32 W + 1.
    static void RecodeWnaf(uint32_t w, const Reg* exponent, int8_t* digits, int32_t* count)
    {
        uint32_t v[W + 1], up[W + 1] = {}, down[W + 1] = {};
        mpw::copy<W>(v, exponent->w);
        v[W] = 0;
        const uint32_t half = 1u << (w - 1), full = 1u << w;
        uint32_t last = 0;
        for (uint32_t i = 0; i < 32 * W + 1; ++i) {
            const uint32_t odd = 0u - (v[0] & 1);
            const uint32_t r = v[0] & (full - 1);
            const uint32_t neg = 0u - ((r - half) >> 31 ^ 1u); // r >= half
            down[0] = r & odd & ~neg;
            up[0] = (full - r) & odd & neg;
            mpw::sub<W + 1>(v, v, down);
            mpw::add<W + 1>(v, v, up);
            const int32_t digit = int32_t(down[0]) - int32_t(up[0]);
            digits[i] = int8_t(digit);
            const uint32_t nz = 0u - (uint32_t(digit | -digit) >> 31);
            last = (last & ~nz) | ((i + 1) & nz);
            mpw::shiftRight1<W + 1>(v, v);
        }
        *count = int32_t(last);
        secureWipe(v, sizeof v);
        secureWipe(up, sizeof up);
        secureWipe(down, sizeof down);
    }

    // Raised by the base ring's fixed window: no inverse of x per call, the same steps for
    // every exponent of a length, and nothing written into the ring, so threads may share it.
    // The window runs over the modulus's bit length whatever the exponent's (RSA's d, whose
    // length would otherwise show in the time): zero windows multiply by R mod m like any
    // other. An exponent longer than the modulus runs over every word.
    void PowStored(const Reg* x, Reg* out) override
    {
        const int top = Reg::HighestBit(&this->m_modulus);
        uint32_t above = 0;
        for (unsigned i = 0; i < W; ++i)
            above |= 32 * i + 31 > unsigned(top) ? m_stored.w[i] >> (32 * i >= unsigned(top) + 1 ? 0 : (top + 1) % 32)
                                                 : 0u;
        const int h = above != 0 ? int(32 * W - 1) : (top > 0 ? top : 1);
        this->PowWindow(x, m_stored.w, h, out);
    }
    void Pow(const Reg* x, const Reg* e, Reg* out) override
    {
        storeExponent(e);
        PowStored(x, out);
    }

    // The digits of the stored exponent, recoded by this call.
    int32_t GetDigitCount()
    {
        RecodeWnaf(Width, &m_stored, m_digits, &m_digitCount);
        return m_digitCount;
    }
    const int8_t* GetDigits() const { return m_digits; }

private:
    // The W words the digits are recoded from.
    void storeExponent(const Reg* e)
    {
        mpw::zero<D>(m_stored.w);
        mpw::copy<W>(m_stored.w, e->w);
    }

    Reg m_stored;  // the exponent the digits stand for
    int8_t m_digits[MaxDigits] = {};
    int32_t m_digitCount = 0;
};

// Creators: the modulus is checked before any constant is computed. SC_NULL_ARG for a
// null argument, SC_BAD_KEY for a modulus outside 1 <= m < 2^N (Montgomery rings: an
// even m or one below 3), SC_ALLOC_FAILED when the object cannot be allocated.
template <unsigned N>
int checkMontModulus(const TBigReg<N>* m)
{
    if (TBarrettReducer<N, TLargeNum<N>>::CheckModulus(m) != SC_OK)
        return SC_BAD_KEY;
    if ((m->w[0] & 1) == 0 || TBigReg<N>::HighestBit(m) < 1)
        return SC_BAD_KEY;
    return SC_OK;
}

// Builds the ring type of (LN, kind): Ring<N, LN, Reducer<N, LN>>.
template <template <unsigned, class, class> class Ring, unsigned N, class LN, class... Args>
IRing<N, LN>* newRing(RingReducerKind kind, const Args*... args)
{
    switch (kind) {
    case RING_REDUCER_2X:
        return new Ring<N, LN, TBarrettReducer2x<N, LN>>(args...);
    case RING_REDUCER_MX:
        return new Ring<N, LN, TBarrettReducerMx<N, LN>>(args...);
    default:
        return new Ring<N, LN, TBarrettReducer<N, LN>>(args...);
    }
}

template <unsigned N, class LN>
int createIntRing(const TBigReg<N>* modulus, RingReducerKind kind, IRing<N, LN>** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (modulus == nullptr)
        return SC_NULL_ARG;
    if (TBarrettReducer<N, LN>::CheckModulus(modulus) != SC_OK)
        return SC_BAD_KEY;
    *out = newRing<TIntRing, N, LN>(kind, modulus);
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

// exponent may be null: a ring without a stored exponent.
template <unsigned N, class LN>
int createMontRing(const TBigReg<N>* modulus, const TBigReg<N>* exponent, RingReducerKind kind,
                   IRing<N, LN>** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (modulus == nullptr)
        return SC_NULL_ARG;
    if (checkMontModulus<N>(modulus) != SC_OK)
        return SC_BAD_KEY;
    *out = exponent == nullptr ? newRing<TIntMontRing, N, LN>(kind, modulus)
                               : newRing<TIntMontRing, N, LN>(kind, modulus, exponent);
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

// The precomputed-exponent ring always pairs the policy with its own reducer form.
template <unsigned N, class LN>
int createMontRingPre(const TBigReg<N>* modulus, const TBigReg<N>* exponent, IRing<N, LN>** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (modulus == nullptr || exponent == nullptr)
        return SC_NULL_ARG;
    if (checkMontModulus<N>(modulus) != SC_OK)
        return SC_BAD_KEY;
    RingReducerKind kind = RING_REDUCER_SERIAL;
    if constexpr (std::is_same_v<LN, TLargeNum2x<N>>)
        kind = RING_REDUCER_2X;
    else if constexpr (std::is_same_v<LN, TLargeNumMx<N>>)
        kind = RING_REDUCER_MX;
    *out = newRing<TIntMontRingPre, N, LN>(kind, modulus, exponent);
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

// The 32-bit form of a public exponent for PowWord: SC_BAD_KEY when it needs more
// than one word, so a wide exponent is refused rather than cut.
template <unsigned N>
int exponentWord(const TBigReg<N>* e, uint32_t* w)
{
    if (e == nullptr || w == nullptr)
        return SC_NULL_ARG;
    if (!mpw::isZero<TBigReg<N>::W - 1>(e->w + 1))
        return SC_BAD_KEY;
    *w = e->w[0];
    return SC_OK;
}

#define BIGINT_MONT_EXTERN(n, P, R) extern template class TIntMontRing<n, P<n>, R<n, P<n>>>;
#define BIGINT_MONTS_EXTERN(n)                                                                         \
    BIGINT_RING_PAIRS(BIGINT_MONT_EXTERN, n)                                                           \
    extern template class TIntMontRingPre<n, TLargeNum<n>, TBarrettReducer<n, TLargeNum<n>>>;          \
    extern template class TIntMontRingPre<n, TLargeNum2x<n>, TBarrettReducer2x<n, TLargeNum2x<n>>>;    \
    extern template class TIntMontRingPre<n, TLargeNumMx<n>, TBarrettReducerMx<n, TLargeNumMx<n>>>;
BIGINT_RING_SIZES(BIGINT_MONTS_EXTERN)
#undef BIGINT_MONTS_EXTERN
#undef BIGINT_MONT_EXTERN
