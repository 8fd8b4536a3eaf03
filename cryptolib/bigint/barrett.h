#pragma once
// Barrett reduction: a reducer built once from a fixed modulus m brings every
// double-width value x back to x mod m. The serial, two-thread and multi-thread forms
// give the same words for every input; only the two long products of the method differ
// in how they are spread over threads.
#include "bigint/bigreg.h"
#include "bigint/limbs64.h"
#include "common/memaligner.h"
#include "common/status.h"
#include "common/wipe.h"

#include <cstdint>
#include <type_traits>

// The register type a reducer works on. Rings pass a multiplication policy and get
// TBigReg<N>; a field-element type specialises this for itself. The register must be
// plain words, least significant first, with room for the double width.
template <unsigned N, class Num>
struct TReducerRegister {
    using type = TBigReg<N>;
};

template <class Reg>
inline uint32_t* regWords(Reg* r)
{
    static_assert(std::is_standard_layout_v<Reg> && std::is_trivial_v<Reg>);
    return reinterpret_cast<uint32_t*>(r);
}

template <class Reg>
inline const uint32_t* regWords(const Reg* r)
{
    static_assert(std::is_standard_layout_v<Reg> && std::is_trivial_v<Reg>);
    return reinterpret_cast<const uint32_t*>(r);
}

template <unsigned N, class Num>
class IReducer {
public:
    using Reg = typename TReducerRegister<N, Num>::type;
    // out = x mod m for a double-width x; out may be x itself. Words of out above the
    // modulus' word count end zero.
    virtual void Reduce(const Reg* x, Reg* out) const = 0;
    virtual ~IReducer() = default;
};

namespace mpw {

// What the three forms share before their products: a zero modulus yields zero, and a
// modulus beyond N bits or a dividend at or above b^(2k), which Barrett's bound does not
// cover, is reduced by long division. Returns true when out is final.
template <unsigned V>
inline bool barrettOutsideBound(const word* m, int k, const word* x, word* out)
{
    if (k == 0) {
        zero<V + 1>(out);
        return true;
    }
    bool high = k > int(V);
    for (int i = 2 * k; !high && i < int(2 * V); ++i)
        high = x[i] != 0;
    if (high)
        divide<2 * V, V + 1>(x, m, nullptr, out);
    return high;
}

// r = (x mod b^(k+1) - r2) mod b^(k+1), then at most two subtractions of m. Reads each
// word of x before writing that word of out.
template <unsigned V>
inline void barrettTail(const word* m, int k, const word* x, const word* r2, word* out)
{
    sub(out, x, r2, unsigned(k) + 1);
    for (unsigned i = unsigned(k) + 1; i <= V; ++i)
        out[i] = 0;
    // Barrett's bound leaves out below 3m: two subtractions, each kept by a mask, so that a
    // secret modulus or residue shows in no branch.
    for (int pass = 0; pass < 2; ++pass) {
        word d[V + 1];
        word keep = 0u - sub<V + 1>(d, out, m); // all ones when out < m
        asm("" : "+r"(keep));
        for (unsigned i = 0; i <= V; ++i)
            out[i] = (out[i] & keep) | (d[i] & ~keep);
    }
}

// The serial form for a modulus of all V words: both products whole on 64-bit limbs
// (fewer multiplications than the partial 32-bit columns, the same q3 and r2).
template <unsigned V>
inline void barrettReduceFullWidth(const word* mu, const word* m, const word* x, word* out)
{
    // mu takes V + 2 words when m is 2^(32(V-1)) exactly; q1, q3 and m take V + 1.
    constexpr unsigned K1 = V + 1, n = (K1 + 2) / 2;
    uint64_t a[n], b[n], r[2 * n];
    word prod[4 * n];
    a[n - 1] = 0;
    limb64::load<K1>(a, x + V - 1);
    limb64::load<K1 + 1>(b, mu);
    limb64::mul<n>(r, a, b);
    limb64::store<4 * n>(prod, r);
    a[n - 1] = b[n - 1] = 0;
    limb64::load<K1>(a, prod + V + 1);  // q3
    limb64::load<K1>(b, m);
    limb64::mul<n>(r, a, b);
    word r2[2 * n];
    limb64::store<2 * n>(r2, r);
    barrettTail<V>(m, int(V), x, r2, out);
}

template <unsigned V>
void barrettReduceSerial(const word* mu, const word* m, int k, const word* x, word* out)
{
    if (barrettOutsideBound<V>(m, k, x, out))
        return;
    if (k == int(V)) {
        barrettReduceFullWidth<V>(mu, m, x, out);
        return;
    }
    // q3 = words k+1..2k+1 of q1*mu with q1 = x / b^(k-1); lower columns only feed carries.
    word q2[3 * V];
    mulColumns(x + k - 1, int(2 * V) - k + 1, mu, int(2 * V), 0, 2 * k + 2, q2, 0);
    word r2[V + 1];
    mulColumns(q2 + k + 1, k + 1, m, k, 0, k + 1, r2, 0);
    barrettTail<V>(m, k, x, r2, out);
}

template <unsigned V>
void barrettReduce2x(const word* mu, const word* m, int k, const word* x, word* out)
{
    if (barrettOutsideBound<V>(m, k, x, out))
        return;
    constexpr int v = int(V);
    const word* q1 = x + k - 1;
    const int nq1 = 2 * v - k + 1;
    word q2[3 * V];
    uint64_t cell = 0;
    twoSections([&] { cell = mulColumns(q1, nq1, mu, 2 * v, 0, 2 * v, q2, 0); },
                [&] { mulColumns(q1, nq1, mu, 2 * v, 2 * v, 3 * v, q2, 0); });
    addCarry(q2, 2 * V, 3 * V, cell);

    const word* q3 = q2 + k + 1;
    word r2[V + 1];
    twoSections([&] { cell = mulColumns(q3, k + 1, m, v, 0, v, r2, 0); },
                [&] {
                    if (k == v) {
                        uint64_t lo = 0, hi = 0;
                        mulColumn(q3, k + 1, m, v, v, lo, hi);
                        r2[V] = word(lo);
                    }
                });
    if (k == v)
        r2[V] += word(cell);
    barrettTail<V>(m, k, x, r2, out);
}

template <unsigned V>
void barrettReduceMx(const word* mu, const word* m, int k, const word* x, word* out)
{
    if (barrettOutsideBound<V>(m, k, x, out))
        return;
    constexpr int v = int(V);
    const word* q1 = x + k - 1;
    const int nq1 = 2 * v - k + 1;
    uint64_t lo[3 * V], hi[3 * V];
    word q2[3 * V];
    columnSumsParallel(lo, hi, 2 * v, 3 * v,
                       [&](int c, uint64_t& l, uint64_t& h) { mulColumn(q1, nq1, mu, 2 * v, c, l, h); });
    carryPass(lo, hi, 0, 3 * v, q2, 0);

    const word* q3 = q2 + k + 1;
    word r2[V + 1];
    columnSumsParallel(lo, hi, v, k == v ? v + 1 : v,
                       [&](int c, uint64_t& l, uint64_t& h) { mulColumn(q3, k + 1, m, v, c, l, h); });
    carryPass(lo, hi, 0, k + 1, r2, 0);
    barrettTail<V>(m, k, x, r2, out);
}

} // namespace mpw

// Serial Barrett reducer; also the base of the two parallel forms, which add no data.
// The policy argument only keeps the reducer's type in step with its ring.
template <unsigned N, class Num>
class TBarrettReducer : public IReducer<N, Num>, public TMemAligner16 {
public:
    using Reg = typename IReducer<N, Num>::Reg;
    static constexpr unsigned V = (N + 31) / 32; // value words; N need not be a multiple of 32
    static constexpr unsigned W = V + 1;
    static constexpr unsigned D = 2 * V + 1;
    static_assert(sizeof(Reg) >= D * sizeof(uint32_t), "a register must hold the double width");

    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;

    // Reads the low W words of the modulus. Call CheckModulus first: a zero modulus
    // builds a reducer that yields zero, one of more than N bits one that divides.
    explicit TBarrettReducer(const Reg* modulus);
    // The modulus may be a secret prime (RSA's p and q, Miller-Rabin candidates): wiped
    // with its constant before the memory is freed.
    ~TBarrettReducer() override
    {
        secureWipeObject(m_mu);
        secureWipeObject(m_modulus);
    }

    void Reduce(const Reg* x, Reg* out) const override;

    // out = floor(dividend / divisor): double-width dividend, single-width divisor, the
    // whole quotient kept (for m = 2^(N-32) it needs word W).
    static void ComputeMu(const Reg* dividend, const Reg* divisor, Reg* out);

    // SC_OK for 1 <= m < 2^N, SC_BAD_KEY otherwise.
    static int CheckModulus(const Reg* modulus);

    const Reg* GetModulus() const { return &m_modulus; }
    const Reg* GetMu() const { return &m_mu; }
    int GetBitLength() const { return m_bitLength; }
    int GetTopBit() const { return m_topBit; }
    int GetWordCount() const { return m_wordCount; }

protected:
    Reg m_mu;
    Reg m_modulus;
    int32_t m_wordCount;
    int32_t m_wordCountLess1;
    int32_t m_wordCountPlus1;
    int32_t m_bitLength;
    int32_t m_topBit;
};

template <unsigned N, class Num>
class TBarrettReducer2x : public TBarrettReducer<N, Num> {
public:
    using Reg = typename TBarrettReducer<N, Num>::Reg;
    using TBarrettReducer<N, Num>::TBarrettReducer;
    void Reduce(const Reg* x, Reg* out) const override;
};

template <unsigned N, class Num>
class TBarrettReducerMx : public TBarrettReducer<N, Num> {
public:
    using Reg = typename TBarrettReducer<N, Num>::Reg;
    using TBarrettReducer<N, Num>::TBarrettReducer;
    void Reduce(const Reg* x, Reg* out) const override;
};

template <unsigned N, class Num>
TBarrettReducer<N, Num>::TBarrettReducer(const Reg* modulus)
{
    uint32_t* m = regWords(&m_modulus);
    mpw::copy<W>(m, regWords(modulus));
    mpw::zero<D - W>(m + W);
    m_topBit = mpw::highestBit<W>(m);
    m_bitLength = m_topBit + 1;
    const int k = int(uint32_t(m_topBit + 32) >> 5); // 0 for a zero modulus
    m_wordCount = k;
    m_wordCountLess1 = k - 1;
    m_wordCountPlus1 = k + 1;
    if (k >= 1 && k <= int(V)) {
        Reg power;
        mpw::zero<D>(regWords(&power));
        regWords(&power)[2 * k] = 1;
        ComputeMu(&power, &m_modulus, &m_mu);
    } else {
        mpw::zero<D>(regWords(&m_mu));
    }
}

template <unsigned N, class Num>
void TBarrettReducer<N, Num>::ComputeMu(const Reg* dividend, const Reg* divisor, Reg* out)
{
    // The modulus may be secret (a Miller-Rabin candidate, that is p or q).
    mpw::divideFixed<D, W>(regWords(dividend), regWords(divisor), regWords(out), nullptr);
}

template <unsigned N, class Num>
int TBarrettReducer<N, Num>::CheckModulus(const Reg* modulus)
{
    const uint32_t* m = regWords(modulus);
    if (mpw::highestBit<W>(m) >= int(N) || mpw::isZero<V>(m))
        return SC_BAD_KEY;
    return SC_OK;
}

template <unsigned N, class Num>
void TBarrettReducer<N, Num>::Reduce(const Reg* x, Reg* out) const
{
    mpw::barrettReduceSerial<V>(regWords(&m_mu), regWords(&m_modulus), m_wordCount, regWords(x), regWords(out));
}

template <unsigned N, class Num>
void TBarrettReducer2x<N, Num>::Reduce(const Reg* x, Reg* out) const
{
    if constexpr (N < kTwoThreadFromBits) {
        TBarrettReducer<N, Num>::Reduce(x, out);
        return;
    }
    mpw::barrettReduce2x<TBarrettReducer<N, Num>::V>(regWords(&this->m_mu), regWords(&this->m_modulus),
                                                     this->m_wordCount, regWords(x), regWords(out));
}

template <unsigned N, class Num>
void TBarrettReducerMx<N, Num>::Reduce(const Reg* x, Reg* out) const
{
    if constexpr (N < kMultiThreadFromBits) {
        TBarrettReducer<N, Num>::Reduce(x, out);
        return;
    }
    mpw::barrettReduceMx<TBarrettReducer<N, Num>::V>(regWords(&this->m_mu), regWords(&this->m_modulus),
                                                     this->m_wordCount, regWords(x), regWords(out));
}

#define BIGINT_REDUCER_FORMS(X, n, policy)                                                             \
    X TBarrettReducer<n, policy<n>>;                                                                   \
    X TBarrettReducer2x<n, policy<n>>;                                                                 \
    X TBarrettReducerMx<n, policy<n>>;
#define BIGINT_REDUCERS(X, n)                                                                          \
    BIGINT_REDUCER_FORMS(X, n, TLargeNum)                                                              \
    BIGINT_REDUCER_FORMS(X, n, TLargeNum2x)                                                            \
    BIGINT_REDUCER_FORMS(X, n, TLargeNumMx)
#define BIGINT_EXTERN_REDUCERS(n) BIGINT_REDUCERS(extern template class, n)
BIGINT_RING_SIZES(BIGINT_EXTERN_REDUCERS)
#undef BIGINT_EXTERN_REDUCERS
