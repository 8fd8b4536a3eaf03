#pragma once
// GMP as the independent oracle for the word-array arithmetic, and the operand shapes
// that exercise carries: random words, all-ones words, a single word, a zero top word.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#if defined(_OPENMP)
#include <omp.h>
#endif

struct Z {
    mpz_t v;
    Z() { mpz_init(v); }
    explicit Z(unsigned long x) { mpz_init_set_ui(v, x); }
    Z(const Z& o) { mpz_init_set(v, o.v); }
    Z& operator=(const Z& o)
    {
        mpz_set(v, o.v);
        return *this;
    }
    ~Z() { mpz_clear(v); }
    operator mpz_ptr() { return v; }
    operator mpz_srcptr() const { return v; }
};

inline int sgn(const Z& z)
{
    return mpz_sgn(z.v);
}

inline Z fromWords(const uint32_t* w, unsigned n)
{
    Z z;
    mpz_import(z, n, -1, sizeof(uint32_t), 0, 0, w);
    return z;
}

// Writes z into n words; z must fit.
inline void toWords(const Z& z, uint32_t* w, unsigned n)
{
    ASSERT_LE(mpz_sizeinbase(z, 2), size_t(32) * n) << "value does not fit " << n << " words";
    std::vector<uint32_t> tmp(n + 1, 0);
    size_t count = 0;
    if (mpz_sgn(z.v) != 0)
        mpz_export(tmp.data(), &count, -1, sizeof(uint32_t), 0, 0, z);
    for (unsigned i = 0; i < n; ++i)
        w[i] = tmp[i];
}

inline Z pow2(unsigned long e)
{
    Z z;
    mpz_ui_pow_ui(z, 2, e);
    return z;
}

inline Z operator+(const Z& a, const Z& b)
{
    Z r;
    mpz_add(r, a, b);
    return r;
}

inline Z operator-(const Z& a, const Z& b)
{
    Z r;
    mpz_sub(r, a, b);
    return r;
}

inline Z operator*(const Z& a, const Z& b)
{
    Z r;
    mpz_mul(r, a, b);
    return r;
}

inline Z operator+(const Z& a, unsigned long b)
{
    Z r;
    mpz_add_ui(r, a, b);
    return r;
}

inline Z operator-(const Z& a, unsigned long b)
{
    Z r;
    mpz_sub_ui(r, a, b);
    return r;
}

inline Z operator*(const Z& a, unsigned long b)
{
    Z r;
    mpz_mul_ui(r, a, b);
    return r;
}

inline bool operator==(const Z& a, const Z& b)
{
    return mpz_cmp(a, b) == 0;
}

// z mod 2^bits
inline Z low(const Z& z, unsigned long bits)
{
    Z r;
    mpz_fdiv_r_2exp(r, z, bits);
    return r;
}

inline std::string hex(const Z& z)
{
    char* s = mpz_get_str(nullptr, 16, z);
    std::string r(s);
    void (*freefunc)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freefunc);
    freefunc(s, r.size() + 1);
    return r;
}

// Operand shapes. Each fills words 0..n-1 of w.
enum Shape { RANDOM, ALL_ONES, SINGLE_WORD, TOP_ZERO, SPARSE, SHAPE_COUNT };

inline void fillShape(uint32_t* w, unsigned n, Shape s, std::mt19937_64& rng)
{
    for (unsigned i = 0; i < n; ++i)
        w[i] = uint32_t(rng());
    switch (s) {
    case RANDOM:
        break;
    case ALL_ONES:
        for (unsigned i = 0; i < n; ++i)
            w[i] = 0xFFFFFFFFu;
        break;
    case SINGLE_WORD:
        for (unsigned i = 1; i < n; ++i)
            w[i] = 0;
        break;
    case TOP_ZERO:
        w[n - 1] = 0;
        break;
    case SPARSE: // runs of all-ones and zero words: long carry and borrow chains
        for (unsigned i = 0; i < n; ++i)
            w[i] = (rng() & 1) ? 0xFFFFFFFFu : 0;
        w[0] |= 1;
        break;
    default:
        break;
    }
}

inline Z randomBelowBits(unsigned bits, std::mt19937_64& rng)
{
    std::vector<uint32_t> w((bits + 31) / 32 + 1, 0);
    for (auto& x : w)
        x = uint32_t(rng());
    return low(fromWords(w.data(), unsigned(w.size())), bits);
}

// Thread counts the parallel forms must be indifferent to.
inline const std::vector<int>& threadCounts()
{
    static const std::vector<int> counts{1, 2, 8};
    return counts;
}

inline void setThreads(int n)
{
#if defined(_OPENMP)
    omp_set_num_threads(n);
#else
    (void)n;
#endif
}

// Trials per size: many at small sizes, a few at the largest, to keep the run short.
inline int trialsFor(unsigned n)
{
    const int t = int(16 * 256 / n);
    return t < 2 ? 2 : t;
}

#define BIGINT_SIZE_TYPES                                                                              \
    std::integral_constant<unsigned, 256>, std::integral_constant<unsigned, 512>,                     \
        std::integral_constant<unsigned, 768>, std::integral_constant<unsigned, 1024>,                \
        std::integral_constant<unsigned, 1536>, std::integral_constant<unsigned, 2048>,               \
        std::integral_constant<unsigned, 3072>, std::integral_constant<unsigned, 3584>,               \
        std::integral_constant<unsigned, 3840>, std::integral_constant<unsigned, 4096>,               \
        std::integral_constant<unsigned, 7168>, std::integral_constant<unsigned, 7680>,               \
        std::integral_constant<unsigned, 8192>, std::integral_constant<unsigned, 15360>,              \
        std::integral_constant<unsigned, 16384>

struct SizeNames {
    template <class T>
    static std::string GetName(int)
    {
        return std::to_string(T::value);
    }
};
