#pragma once
// Shared helpers of the TBigNum tests: GMP conversion, operand generators that favour
// carry patterns, and the list of sizes the typed tests run over.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>

#include "bigint/tbignum.h"

namespace tbntest {

template <unsigned N>
using Size = std::integral_constant<unsigned, N>;

using AllSizes = ::testing::Types<Size<130>, Size<160>, Size<163>, Size<167>, Size<173>, Size<179>,
                                  Size<191>, Size<192>, Size<224>, Size<225>, Size<233>, Size<255>,
                                  Size<256>, Size<257>, Size<283>, Size<307>, Size<320>, Size<367>,
                                  Size<384>, Size<409>, Size<431>, Size<448>, Size<512>, Size<521>,
                                  Size<571>, Size<768>>;

struct SizeName {
    template <class T>
    static std::string GetName(int) { return std::to_string(T::value); }
};

// RAII mpz_t.
struct Z {
    mpz_t v;
    Z() { mpz_init(v); }
    explicit Z(unsigned long x) { mpz_init_set_ui(v, x); }
    Z(const Z& o) { mpz_init_set(v, o.v); }
    Z& operator=(const Z& o) { mpz_set(v, o.v); return *this; }
    ~Z() { mpz_clear(v); }
    operator mpz_ptr() { return v; }
    operator mpz_srcptr() const { return v; }
};

inline Z fromWords(const uint32_t* w, unsigned n)
{
    Z z;
    mpz_import(z, n, -1, sizeof(uint32_t), 0, 0, w);
    return z;
}

// Writes z mod 2^(32n) into n words.
inline void toWords(uint32_t* w, unsigned n, mpz_srcptr z)
{
    std::memset(w, 0, 4 * size_t(n));
    Z t;
    mpz_fdiv_r_2exp(t, z, 32 * n);
    size_t count = 0;
    mpz_export(w, &count, -1, sizeof(uint32_t), 0, 0, t);
}

inline Z pow2(unsigned k)
{
    Z z;
    mpz_setbit(z, k);
    return z;
}

inline std::string hex(mpz_srcptr z)
{
    char* s = mpz_get_str(nullptr, 16, z);
    std::string r(s);
    void (*freeFn)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freeFn);
    freeFn(s, r.size() + 1);
    return r;
}

// Operands of n words with a bias toward the shapes that break carry chains: all ones,
// zero, single words, a zero top word, runs of ones and zeros.
class Gen {
public:
    explicit Gen(uint64_t seed) : m_rng(seed) {}

    uint32_t word() { return uint32_t(m_rng()); }

    void fill(uint32_t* w, unsigned n)
    {
        switch (m_rng() % 8) {
        case 0:  // all ones
            for (unsigned i = 0; i < n; ++i)
                w[i] = 0xFFFFFFFFu;
            break;
        case 1:  // a single nonzero word
            std::memset(w, 0, 4 * size_t(n));
            w[m_rng() % n] = word();
            break;
        case 2:  // runs of all-ones and zero words
            for (unsigned i = 0; i < n; ++i)
                w[i] = (m_rng() & 1) ? 0xFFFFFFFFu : 0;
            break;
        case 3:  // ones with an odd word
            for (unsigned i = 0; i < n; ++i)
                w[i] = 0xFFFFFFFFu;
            w[m_rng() % n] = word();
            break;
        default:
            for (unsigned i = 0; i < n; ++i)
                w[i] = word();
            break;
        }
    }

    // A value of at most `bits` bits (bits >= 1), shaped as fill() does, sometimes with its
    // top bit forced on.
    void fillBits(uint32_t* w, unsigned n, unsigned bits)
    {
        fill(w, n);
        for (unsigned i = 0; i < n; ++i) {
            if (32 * i >= bits)
                w[i] = 0;
            else if (32 * (i + 1) > bits)
                w[i] &= (1u << (bits - 32 * i)) - 1;
        }
        if (m_rng() & 1)
            w[(bits - 1) / 32] |= 1u << ((bits - 1) % 32);
    }

    uint64_t next() { return m_rng(); }

private:
    std::mt19937_64 m_rng;
};

// A TBigNum whose storage words all hold a marker, to show which words a kernel writes.
template <unsigned N>
TBigNum<N> marked(uint32_t marker = 0xA5A5A5A5u)
{
    TBigNum<N> x;
    for (auto& w : x.words)
        w = marker;
    return x;
}

// Words 0 .. n-1 of got equal want modulo 2^(32n), and every storage word above them still
// holds the marker of marked() (kernels write only the words they name).
template <unsigned N>
::testing::AssertionResult matches(const TBigNum<N>& got, unsigned n, mpz_srcptr want,
                                   uint32_t marker = 0xA5A5A5A5u)
{
    uint32_t expect[TBigNum<N>::kStorageWords];
    toWords(expect, n, want);
    if (std::memcmp(got.words, expect, 4 * size_t(n)) != 0)
        return ::testing::AssertionFailure()
            << "got " << hex(fromWords(got.words, n)) << ", want " << hex(fromWords(expect, n));
    for (unsigned i = n; i < TBigNum<N>::kStorageWords; ++i) {
        if (got.words[i] != marker)
            return ::testing::AssertionFailure() << "word " << i << " written";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tbntest
