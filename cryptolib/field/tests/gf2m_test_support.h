#pragma once
// Shared parts of the binary-field tests: the 28 (size, kind) classes as gtest types, a
// bit-by-bit reference model, random and edge elements, and OpenSSL's BN_GF2m_* as an
// independent implementation.
#include "field/binfield.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdint>
#include <random>
#include <vector>

namespace gf2mtest {

using Words = std::vector<uint32_t>;

// Random draws are reproducible: the seed is fixed and shown with every failure.
constexpr uint64_t kSeed = 0x6A09E667F3BCC908ull;

template <unsigned M, unsigned K>
struct Cfg {
    static constexpr unsigned m = M;
    static constexpr unsigned kind = K;
    // A generic field is built from the DSTU 4145 polynomial where there is one, else FIPS.
    static constexpr unsigned polyKind = K != F2M_KIND_GENERIC                      ? K
                                         : TF2mFixedPoly<M, F2M_KIND_DSTU4145>::kExists ? unsigned(F2M_KIND_DSTU4145)
                                                                                      : unsigned(F2M_KIND_FIPS186);
    using Poly = TBigPoly<M>;
    using Field = TF2mFieldOf<M, K>;
    using Fixed = TF2mFixedPoly<M, polyKind>;
};

// clang-format off
using AllFields = ::testing::Types<
    Cfg<163, 0>, Cfg<167, 0>, Cfg<173, 0>, Cfg<179, 0>, Cfg<191, 0>, Cfg<233, 0>, Cfg<257, 0>, Cfg<307, 0>,
    Cfg<367, 0>, Cfg<431, 0>,
    Cfg<163, 1>, Cfg<233, 1>, Cfg<283, 1>, Cfg<409, 1>, Cfg<571, 1>,
    Cfg<163, 255>, Cfg<167, 255>, Cfg<173, 255>, Cfg<179, 255>, Cfg<191, 255>, Cfg<233, 255>, Cfg<257, 255>,
    Cfg<283, 255>, Cfg<307, 255>, Cfg<367, 255>, Cfg<409, 255>, Cfg<431, 255>, Cfg<571, 255>>;
using FixedFields = ::testing::Types<
    Cfg<163, 0>, Cfg<167, 0>, Cfg<173, 0>, Cfg<179, 0>, Cfg<191, 0>, Cfg<233, 0>, Cfg<257, 0>, Cfg<307, 0>,
    Cfg<367, 0>, Cfg<431, 0>,
    Cfg<163, 1>, Cfg<233, 1>, Cfg<283, 1>, Cfg<409, 1>, Cfg<571, 1>>;
using AllSizes = ::testing::Types<
    Cfg<163, 255>, Cfg<167, 255>, Cfg<173, 255>, Cfg<179, 255>, Cfg<191, 255>, Cfg<233, 255>, Cfg<257, 255>,
    Cfg<283, 255>, Cfg<307, 255>, Cfg<367, 255>, Cfg<409, 255>, Cfg<431, 255>, Cfg<571, 255>>;
// clang-format on

struct CfgName {
    template <class C>
    static std::string GetName(int)
    {
        return "m" + std::to_string(C::m) + "_k" + std::to_string(C::kind);
    }
};

inline bool bit(const Words& a, unsigned i) { return i / 32 < a.size() && ((a[i / 32] >> (i % 32)) & 1); }
inline void flip(Words& a, unsigned i) { a[i / 32] ^= uint32_t(1) << (i % 32); }

inline int degreeOf(const Words& a)
{
    for (size_t i = a.size() * 32; i-- > 0;)
        if (bit(a, unsigned(i)))
            return int(i);
    return -1;
}

// Carry-less product, one bit at a time.
inline Words refMul(const Words& a, const Words& b)
{
    Words r(a.size() + b.size(), 0);
    for (unsigned i = 0; i < a.size() * 32; ++i)
        if (bit(a, i))
            for (unsigned j = 0; j < b.size() * 32; ++j)
                if (bit(b, j))
                    flip(r, i + j);
    return r;
}

// a mod f, one bit at a time; the result has `words` words.
inline Words refMod(Words a, const Words& f, size_t words)
{
    const int d = degreeOf(f);
    for (int i = degreeOf(a); i >= d; --i)
        if (bit(a, unsigned(i)))
            for (int j = 0; j <= d; ++j)
                if (bit(f, unsigned(j)))
                    flip(a, unsigned(i - d + j));
    a.resize(words, 0);
    return a;
}

template <class C>
Words polyWords()
{
    Words f(C::Poly::kWords, 0);
    fixedPolynomialWords<C::m, C::polyKind>(f.data(), C::Poly::kWords);
    return f;
}

template <class C>
typename C::Poly poly(const Words& v)
{
    typename C::Poly p{};
    for (size_t i = 0; i < v.size() && i < C::Poly::kStorageWords; ++i)
        p.words[i] = v[i];
    return p;
}

template <class C>
Words words(const typename C::Poly& p, size_t n = C::Poly::kWords)
{
    return Words(p.words, p.words + n);
}

template <class C>
typename C::Poly monomial(unsigned i)
{
    typename C::Poly p{};
    p.words[i / 32] = uint32_t(1) << (i % 32);
    return p;
}

// A uniformly random reduced element.
template <class C>
typename C::Poly randomElement(std::mt19937_64& rng)
{
    typename C::Poly p{};
    for (unsigned i = 0; i + 1 < C::Poly::kWords; ++i)
        p.words[i] = uint32_t(rng());
    C::Poly::Truncate(p.words, C::m - 1);
    return p;
}

// 0, 1, x, x^(m-1), all m bits set, r(x) = f - x^m.
template <class C>
std::vector<typename C::Poly> edgeElements()
{
    typename C::Poly ones{};
    for (unsigned i = 0; i + 1 < C::Poly::kWords; ++i)
        ones.words[i] = 0xFFFFFFFF;
    C::Poly::Truncate(ones.words, C::m - 1);
    typename C::Poly r = poly<C>(polyWords<C>());
    r.words[C::m / 32] ^= uint32_t(1) << (C::m % 32);
    return {typename C::Poly{}, monomial<C>(0), monomial<C>(1), monomial<C>(C::m - 1), ones, r};
}

template <class C>
std::unique_ptr<IField<C::m>> makeField()
{
    const Words f = polyWords<C>();
    std::unique_ptr<IField<C::m>> field;
    EXPECT_EQ(0, createF2mField<C::m>(uint8_t(C::kind), f.data(), field));
    return field;
}

// OpenSSL side: BIGNUMs from and to little-endian words, and the polynomial as exponents.
struct BnCtx {
    BN_CTX* ctx = BN_CTX_new();
    ~BnCtx() { BN_CTX_free(ctx); }
};

struct Bn {
    BIGNUM* bn = BN_new();
    Bn() = default;
    explicit Bn(const uint32_t* w, size_t n)
    {
        BN_lebin2bn(reinterpret_cast<const unsigned char*>(w), int(4 * n), bn);
    }
    ~Bn() { BN_free(bn); }
    Bn(const Bn&) = delete;
    Bn& operator=(const Bn&) = delete;
    Words toWords(size_t n) const
    {
        Words w(n, 0);
        EXPECT_EQ(int(4 * n), BN_bn2lebinpad(bn, reinterpret_cast<unsigned char*>(w.data()), int(4 * n)));
        return w;
    }
};

template <class C>
std::vector<int> exponentArray()
{
    std::vector<int> p{int(C::m)};
    for (unsigned e : C::Fixed::kExps)
        p.push_back(int(e));
    p.push_back(-1);
    return p;
}

// One field of each class, built through the factory, with a reproducible generator.
template <class C>
class BinFieldTest : public ::testing::Test {
protected:
    using P = typename C::Poly;
    static constexpr unsigned W = P::kWords;
    std::unique_ptr<IField<C::m>> F = makeField<C>();
    std::mt19937_64 rng{kSeed + 7 * C::m + C::kind};

    void SetUp() override { ASSERT_TRUE(F); }

    std::vector<P> samples(int randomCount)
    {
        std::vector<P> s = edgeElements<C>();
        for (int i = 0; i < randomCount; ++i)
            s.push_back(randomElement<C>(rng));
        return s;
    }
    bool isZero(const P& a) { return words<C>(a) == Words(W, 0); }
    bool isOne(const P& a) { return words<C>(a) == words<C>(monomial<C>(0)); }
};

} // namespace gf2mtest
