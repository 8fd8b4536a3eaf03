// Field-element routines at 256, 384, 512 and 768 bits against GMP.
#include "bigint/fieldwords.h"
#include "gmp_oracle.h"

#include <array>

namespace {

template <class T>
class FieldWordsTest : public ::testing::Test {
public:
    static constexpr unsigned N = T::value;
    static constexpr unsigned W = N / 32 + 1;
    using F = TFieldWords<W>;
    using Value = std::array<uint32_t, W>;
    std::mt19937_64 rng{N};

    static Value of(const Z& z)
    {
        Value v{};
        toWords(z, v.data(), W);
        return v;
    }
    static Z z(const Value& v) { return fromWords(v.data(), W); }
    Z oddBelow2N()
    {
        Z n = randomBelowBits(N, rng);
        mpz_setbit(n, 0);
        return n;
    }
};

using FieldSizes = ::testing::Types<std::integral_constant<unsigned, 256>, std::integral_constant<unsigned, 384>,
                                    std::integral_constant<unsigned, 512>, std::integral_constant<unsigned, 768>>;
TYPED_TEST_SUITE(FieldWordsTest, FieldSizes, SizeNames);

TYPED_TEST(FieldWordsTest, JacobiMatchesGmp)
{
    using F = typename TestFixture::F;
    constexpr unsigned N = TestFixture::N;
    for (int t = 0; t < 40; ++t) {
        const Z n = this->oddBelow2N();
        Z a = randomBelowBits(unsigned(1 + this->rng() % N), this->rng);
        if (mpz_cmp(a, n) > 0)
            mpz_mod(a, a, n);
        if (t % 4 == 0) { // a shared factor gives 0
            Z g = this->oddBelow2N();
            mpz_mod_ui(g, g, 1000003);
            mpz_setbit(g, 0);
            a = low(a * g, N);
            if (mpz_cmp(a, n) > 0)
                mpz_mod(a, a, n);
        }
        const auto av = this->of(a), nv = this->of(n);
        ASSERT_EQ(F::Jacobi(av.data(), nv.data()), mpz_jacobi(a, n)) << hex(a) << " / " << hex(n);
    }
    Z p; // squares and non-squares modulo a prime
    mpz_nextprime(p, pow2(N - 1) + randomBelowBits(N - 2, this->rng));
    const auto pv = this->of(p);
    for (unsigned long s : {2ul, 3ul, 5ul, 7ul}) {
        Z sq;
        mpz_powm_ui(sq, Z(s), 2, p);
        EXPECT_EQ(F::Jacobi(this->of(sq).data(), pv.data()), 1);
        EXPECT_EQ(F::Jacobi(this->of(Z(s)).data(), pv.data()), mpz_legendre(Z(s), p));
    }
}

TYPED_TEST(FieldWordsTest, JacobiRefusesAndEdgeCases)
{
    using F = typename TestFixture::F;
    const Z n = this->oddBelow2N();
    const auto nv = this->of(n), zero = this->of(Z(0)), one = this->of(Z(1));
    EXPECT_EQ(F::Jacobi(this->of(n + 2).data(), nv.data()), 2) << "a > p";
    EXPECT_EQ(F::Jacobi(this->of(Z(5)).data(), this->of(Z(4)).data()), 2) << "a > p, p even";
    EXPECT_EQ(F::Jacobi(zero.data(), this->of(n + 1).data()), 2) << "p even";
    EXPECT_EQ(F::Jacobi(nv.data(), nv.data()), 0);
    EXPECT_EQ(F::Jacobi(zero.data(), nv.data()), 0);
    EXPECT_EQ(F::Jacobi(one.data(), nv.data()), 1);
    EXPECT_EQ(F::Jacobi(zero.data(), one.data()), 1);
    EXPECT_EQ(F::Jacobi(one.data(), one.data()), 1);
    const int table[][3] = {{2, 7, 1}, {2, 3, -1}, {3, 7, -1}, {8, 9, 1}, {6, 9, 0}, {5, 21, 1}};
    for (const auto& c : table)
        EXPECT_EQ(F::JacobiSymbol(this->of(Z(c[0])).data(), this->of(Z(c[1])).data()), c[2]) << c[0] << "/" << c[1];
}

TYPED_TEST(FieldWordsTest, ModAddCompare)
{
    using F = typename TestFixture::F;
    constexpr unsigned N = TestFixture::N, W = TestFixture::W;
    auto mod = [&](const Z& x, const Z& m) {
        auto xv = this->of(x), mv = this->of(m);
        typename TestFixture::Value out;
        out.fill(0xA5A5A5A5u);
        F::Mod(xv.data(), mv.data(), out.data());
        F::Mod(xv.data(), mv.data(), xv.data()); // into the dividend's storage
        EXPECT_EQ(out, xv);
        return hex(this->z(out));
    };
    Z r;
    for (int t = 0; t < 20; ++t) {
        const Z x = randomBelowBits(N, this->rng), m = randomBelowBits(unsigned(1 + this->rng() % N), this->rng) + 1;
        mpz_mod(r, x, m);
        EXPECT_EQ(mod(x, m), hex(r));
    }
    const Z m = this->oddBelow2N();
    EXPECT_EQ(mod(m - 1, m), hex(m - 1));
    EXPECT_EQ(mod(m, m), "0");
    EXPECT_EQ(mod(Z(0), m), "0");
    EXPECT_EQ(mod(m, Z(1)), "0");
    EXPECT_EQ(mod(pow2(N) - 1, pow2(N - 1)), hex(pow2(N - 1) - 1));
    EXPECT_EQ(mod(m, Z(0)), "0") << "a zero divisor yields zero";

    const Z a = pow2(N) - 1, b = Z(1);
    auto av = this->of(a), bv = this->of(b);
    typename TestFixture::Value c;
    F::Add(c.data(), av.data(), bv.data());
    EXPECT_EQ(c[W - 1], 1u) << "the carry reaches the top word";
    F::Add(c.data(), c.data(), c.data());
    EXPECT_EQ(hex(this->z(c)), hex(pow2(N + 1)));
    auto wrap = this->of(pow2(32 * W) - 1);
    F::Add(c.data(), wrap.data(), bv.data());
    EXPECT_EQ(hex(this->z(c)), "0") << "a sum of 2^(32W) wraps";
    if constexpr (N == 256) {
        F::AddInPlace(av.data(), bv.data());
        EXPECT_EQ(hex(this->z(av)), hex(pow2(256)));
    }

    auto x = this->of(randomBelowBits(N, this->rng)), y = x;
    EXPECT_EQ(F::Compare(x.data(), y.data()), 0);
    y[W - 1] = 1;
    EXPECT_EQ(F::Compare(x.data(), y.data()), -1);
    y = x;
    y[0] ^= 1;
    EXPECT_EQ(F::Compare(x.data(), y.data()), x[0] > y[0] ? 1 : -1);
    EXPECT_EQ(F::CompareWords(x.data(), y.data(), -1), 0);
    EXPECT_EQ(F::CompareWords(x.data(), y.data(), 0), x[0] > y[0] ? 1 : -1);
    y = x;
    y[W - 1] ^= 7;
    EXPECT_EQ(F::CompareWords(x.data(), y.data(), int(W) - 2), 0) << "words above n are ignored";
}

} // namespace
