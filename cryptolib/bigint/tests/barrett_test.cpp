// Barrett constant and the three reducer forms at every ring size, against GMP; the
// parallel forms must give the serial words whatever the team size.
#include "bigint/barrett.h"
#include "gmp_oracle.h"

#include <cstring>
#include <memory>
#include <thread>

namespace {

template <class T>
class BarrettTest : public ::testing::Test {
public:
    static constexpr unsigned N = T::value;
    using Reg = TBigReg<N>;
    static constexpr unsigned V = Reg::V, W = Reg::W, D = Reg::D;
    using Serial = TBarrettReducer<N, TLargeNum<N>>;
    using Two = TBarrettReducer2x<N, TLargeNum2x<N>>;
    using Multi = TBarrettReducerMx<N, TLargeNumMx<N>>;

    void SetUp() override { setThreads(1); }

    std::mt19937_64 rng{N * 104729u};

    static Reg garbage()
    {
        Reg r;
        std::memset(&r, 0xA5, sizeof r);
        return r;
    }
    static Reg regOf(const Z& z, unsigned words)
    {
        Reg r = garbage();
        toWords(z, r.w, words);
        return r;
    }
    static Z single(const Reg& r) { return fromWords(r.w, W); }

    // Moduli that stress the constant and the reduction: powers of two, 2^N - 1, one word,
    // short moduli (k < V) and full-length random ones.
    std::vector<Z> moduli()
    {
        std::vector<Z> ms{Z(1),
                          Z(3),
                          pow2(31),
                          pow2(32),
                          pow2(32) + 1,
                          pow2(N) - 1,
                          pow2(N - 1),
                          pow2(N - 32),
                          pow2(N - 1) + 1,
                          pow2(N) - pow2(32) + 1,
                          pow2(N) - pow2(N / 2) + 1,
                          pow2(192),
                          pow2(N - 32) - pow2(96) + 1,
                          Z(0xFFFFFFFFul)};
        for (int t = 0; t < (N > 4096 ? 1 : 2); ++t) {
            ms.push_back(pow2(N - 1) + randomBelowBits(N - 1, rng));
            ms.push_back(randomBelowBits(unsigned(33 + rng() % (N - 64)), rng) + 1);
        }
        return ms;
    }

    // Dividends below b^(2k) for a modulus m of k words, edge values first.
    std::vector<Z> dividends(const Z& m)
    {
        const unsigned long k = (mpz_sizeinbase(m, 2) + 31) / 32;
        const Z top = pow2(64 * k);
        std::vector<Z> xs{Z(0), m, m - 1, m * m - 1, m * 5, top - 1, m * pow2(32) + pow2(40) + 12345};
        for (int t = 0; t < trialsFor(N); ++t)
            xs.push_back(randomBelowBits(unsigned(64 * k), rng));
        std::vector<Z> kept;
        for (auto& x : xs)
            if (mpz_cmp(x, top) < 0)
                kept.push_back(x);
        return kept;
    }
};

TYPED_TEST_SUITE(BarrettTest, ::testing::Types<BIGINT_SIZE_TYPES>, SizeNames);

TYPED_TEST(BarrettTest, ConstantIsFloorOfPowerOverModulus)
{
    using Reg = typename TestFixture::Reg;
    using Serial = typename TestFixture::Serial;
    constexpr unsigned D = TestFixture::D, W = TestFixture::W;
    for (const Z& m : this->moduli()) {
        const Reg mr = this->regOf(m, W);
        ASSERT_EQ(Serial::CheckModulus(&mr), SC_OK);
        Serial red(&mr);
        const int bits = int(mpz_sizeinbase(m, 2));
        EXPECT_EQ(red.GetBitLength(), bits);
        EXPECT_EQ(red.GetTopBit(), bits - 1);
        EXPECT_EQ(red.GetWordCount(), (bits + 31) / 32);
        Z mu;
        mpz_fdiv_q(mu, pow2(64ul * red.GetWordCount()), m);
        EXPECT_EQ(hex(fromWords(red.GetMu()->w, D)), hex(mu)) << "m = " << hex(m);
        EXPECT_EQ(hex(this->single(*red.GetModulus())), hex(m));
    }
    // The constant of 2^(N-32) is b^(N/32+1): it needs the word above the single width.
    const Reg mr = this->regOf(pow2(TestFixture::N - 32), W);
    Serial red(&mr);
    EXPECT_EQ(red.GetMu()->w[W], 1u);
}

// The serial form gives GMP's remainder; the parallel forms give the serial words: the
// multi-thread form on every pair with a team of one, both forms on the edge pairs with
// teams of one, two and eight (teams on a loaded machine cost milliseconds per region, so
// they get few calls).
TYPED_TEST(BarrettTest, ReduceMatchesGmpInEveryFormAndTeamSize)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N, W = TestFixture::W;
    const std::vector<Z> ms = this->moduli();
    for (size_t j = 0; j < ms.size(); ++j) {
        const Z& m = ms[j];
        const Reg mr = this->regOf(m, W);
        const typename TestFixture::Serial serial(&mr);
        const TBarrettReducer2x<N, TLargeNum<N>> two(&mr);
        const TBarrettReducerMx<N, TLargeNum2x<N>> multi(&mr);
        const int k = serial.GetWordCount();
        const std::vector<Z> xs = this->dividends(m);
        for (size_t i = 0; i < xs.size(); ++i) {
            const Z& x = xs[i];
            Reg xr = this->garbage();
            toWords(x, xr.w, 2 * TestFixture::V);
            Z r;
            mpz_fdiv_r(r, x, m);
            Reg expect = this->garbage();
            serial.Reduce(&xr, &expect);
            ASSERT_EQ(hex(this->single(expect)), hex(r)) << "m = " << hex(m) << " x = " << hex(x);
            ASSERT_EQ(expect.w[W], 0xA5A5A5A5u) << "words above the single width are not touched";
            for (unsigned w = unsigned(k) + 1; w < W; ++w)
                ASSERT_EQ(expect.w[w], 0u);
            Reg same = xr;
            serial.Reduce(&same, &same);
            ASSERT_EQ(std::memcmp(same.w, expect.w, W * 4), 0) << "in place";
            const bool edgePair = (j == 5 || j == 7) && (i == 3 || i == 5); // 2^N - 1, 2^(N-32)
            for (int threads : threadCounts()) {
                if (threads > 1 && !edgePair)
                    continue;
                setThreads(threads);
                Reg out = this->garbage();
                if (edgePair || i % 4 == 0) { // always a team of two
                    two.Reduce(&xr, &out);
                    ASSERT_EQ(std::memcmp(&out, &expect, sizeof out), 0) << "two-thread, " << threads;
                }
                out = this->garbage();
                multi.Reduce(&xr, &out);
                ASSERT_EQ(std::memcmp(&out, &expect, sizeof out), 0) << "multi-thread, " << threads;
                same = xr;
                multi.Reduce(&same, &same);
                ASSERT_EQ(std::memcmp(same.w, expect.w, W * 4), 0) << "multi-thread in place";
            }
            setThreads(1);
        }
    }
}

// The same reducers called from inside an outer parallel region, nesting off and on, and
// from several threads at once on one reducer object.
TYPED_TEST(BarrettTest, ReduceInsideParallelRegionsAndFromManyThreads)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N, W = TestFixture::W, V = TestFixture::V;
    const Z m = pow2(N - 1) + randomBelowBits(N - 1, this->rng);
    const Reg mr = this->regOf(m, W);
    const typename TestFixture::Two two(&mr);
    const typename TestFixture::Multi multi(&mr);
    constexpr int jobs = 4;
    Reg xs[jobs];
    Z rs[jobs];
    for (int j = 0; j < jobs; ++j) {
        const Z x = randomBelowBits(2 * N, this->rng);
        toWords(x, xs[j].w, 2 * V);
        mpz_fdiv_r(rs[j], x, m);
    }
#if defined(_OPENMP)
    for (int levels : {1, 2}) {
        omp_set_max_active_levels(levels);
        Reg outs[2 * jobs];
#pragma omp parallel for num_threads(2)
        for (int j = 0; j < 2 * jobs; ++j) {
            if (j % 2 == 0)
                two.Reduce(&xs[j / 2], &outs[j]);
            else
                multi.Reduce(&xs[j / 2], &outs[j]);
        }
        for (int j = 0; j < 2 * jobs; ++j)
            EXPECT_EQ(hex(this->single(outs[j])), hex(rs[j / 2])) << "nesting levels " << levels;
    }
    omp_set_max_active_levels(1);
#endif
    Reg outs[jobs];
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back([&, j] { multi.Reduce(&xs[j], &outs[j]); });
    for (auto& t : threads)
        t.join();
    for (int j = 0; j < jobs; ++j)
        EXPECT_EQ(hex(this->single(outs[j])), hex(rs[j]));
}

// Moduli a caller must refuse are reported; a reducer built from one still terminates.
TYPED_TEST(BarrettTest, InvalidModuliAreRefusedAndNeverHang)
{
    using Reg = typename TestFixture::Reg;
    using Serial = typename TestFixture::Serial;
    constexpr unsigned N = TestFixture::N, W = TestFixture::W, V = TestFixture::V;
    Reg x = this->garbage();
    fillShape(x.w, 2 * V, RANDOM, this->rng);
    const Z zx = fromWords(x.w, 2 * V);

    const Reg zero = this->regOf(Z(0), W);
    EXPECT_EQ(Serial::CheckModulus(&zero), SC_BAD_KEY);
    const typename TestFixture::Multi zeroRed(&zero);
    Reg out = this->garbage();
    zeroRed.Reduce(&x, &out);
    EXPECT_TRUE(mpw::isZero<W>(out.w));

    const Z big = pow2(N) + randomBelowBits(N, this->rng); // uses the spare word
    const Reg bigr = this->regOf(big, W);
    EXPECT_EQ(Serial::CheckModulus(&bigr), SC_BAD_KEY);
    const typename TestFixture::Two bigRed(&bigr);
    Z r;
    mpz_fdiv_r(r, zx, big);
    bigRed.Reduce(&x, &out);
    EXPECT_EQ(hex(this->single(out)), hex(r));

    // A short modulus (k < V) with a dividend at or above b^(2k): still exact.
    const Z shortM = pow2(N / 2 - 1) + 12345;
    const Reg sm = this->regOf(shortM, W);
    const Serial serial(&sm);
    const typename TestFixture::Multi multi(&sm);
    mpz_fdiv_r(r, zx, shortM);
    serial.Reduce(&x, &out);
    EXPECT_EQ(hex(this->single(out)), hex(r));
    multi.Reduce(&x, &out);
    EXPECT_EQ(hex(this->single(out)), hex(r));
}

// Only the words each routine is specified to read are written here; the rest stay
// uninitialised, which memory checkers (valgrind) report if any of them is read.
TYPED_TEST(BarrettTest, ReadsNoWordOutsideItsWidth)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N, V = TestFixture::V, W = TestFixture::W;
    const Z m = pow2(N - 1) + randomBelowBits(N - 1, this->rng), x = randomBelowBits(2 * N, this->rng);
    Reg mr, xr, a, b, out1, out2, out3, prod;
    toWords(m, mr.w, W); // words above the single width unset
    toWords(x, xr.w, 2 * V); // the top word unset
    toWords(randomBelowBits(N, this->rng), a.w, V); // spare word unset
    toWords(randomBelowBits(N, this->rng), b.w, V);
    const typename TestFixture::Serial serial(&mr);
    const typename TestFixture::Two two(&mr);
    const typename TestFixture::Multi multi(&mr);
    serial.Reduce(&xr, &out1);
    two.Reduce(&xr, &out2);
    multi.Reduce(&xr, &out3);
    Z r;
    mpz_fdiv_r(r, x, m);
    EXPECT_EQ(hex(this->single(out1)), hex(r));
    EXPECT_EQ(std::memcmp(out1.w, out2.w, W * 4), 0);
    EXPECT_EQ(std::memcmp(out1.w, out3.w, W * 4), 0);
    TLargeNum<N>::Mul(&prod, &a, &b);
    TLargeNum2x<N>::Mul(&out1, &a, &b);
    TLargeNumMx<N>::Sqr(&out2, &a);
    TLargeNum<N>::Sqr(&out3, &a);
    EXPECT_EQ(std::memcmp(prod.w, out1.w, sizeof prod.w), 0);
    EXPECT_EQ(std::memcmp(out2.w, out3.w, sizeof prod.w), 0);
}

TYPED_TEST(BarrettTest, ReducersLiveInAlignedStorageAndDieThroughTheInterface)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N;
    const Reg mr = this->regOf(pow2(N) - 1, TestFixture::W);
    IReducer<N, TLargeNumMx<N>>* red = new TBarrettReducerMx<N, TLargeNumMx<N>>(&mr);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(red) % 16, 0u);
    Reg x = this->regOf(pow2(2 * N) - 1, 2 * TestFixture::V), out = this->garbage();
    red->Reduce(&x, &out);
    EXPECT_EQ(sgn(this->single(out)), 0);
    delete red;
}

// Worked cases at 256 bits: two final subtractions, the borrow case, a quotient of k+1
// words, and a modulus shorter than the register.
TEST(Barrett256, WorkedCases)
{
    using Reg = TBigReg<256>;
    struct Case {
        Z m, x, r;
    };
    const Z m2 = pow2(256) - pow2(128) + 1, m3 = pow2(224) - pow2(96) + 1;
    const Case cases[] = {
        {m2, (m2 - 6) * m2 + pow2(200), pow2(200)},
        {pow2(256) - 1, (pow2(256) - 1) * pow2(32) + pow2(40) + 12345, pow2(40) + 12345},
        {pow2(255) + 1, pow2(512) - 1, Z(3)},
        {pow2(256) - 1, pow2(512) - 1, Z(0)},
        {m3, m3 * pow2(32) + pow2(100) + 7, pow2(100) + 7},
        {pow2(255), pow2(255) * 5, Z(0)},
        {pow2(255) + 1, (pow2(255) + 1) * 5, Z(0)},
    };
    for (const Case& c : cases) {
        Reg m, x, out;
        std::memset(&m, 0, sizeof m);
        toWords(c.m, m.w, 9);
        toWords(c.x, x.w, 17);
        const TBarrettReducer<256, TLargeNum<256>> serial(&m);
        const TBarrettReducer2x<256, TLargeNumMx<256>> two(&m);
        const TBarrettReducerMx<256, TLargeNum<256>> multi(&m);
        using Base = IReducer<256, TLargeNum<256>>;
        const Base* const forms[] = {&serial, &multi};
        for (const Base* red : forms) {
            red->Reduce(&x, &out);
            EXPECT_EQ(hex(fromWords(out.w, 9)), hex(c.r)) << hex(c.m);
        }
        two.Reduce(&x, &out);
        EXPECT_EQ(hex(fromWords(out.w, 9)), hex(c.r)) << hex(c.m);
    }
}

// A field-element register type reaches the same reducer through its own specialisation.
template <unsigned N>
struct alignas(16) TestFieldNum {
    uint32_t words[2 * N / 32 + 1];
};

} // namespace

template <unsigned N>
struct TReducerRegister<N, TestFieldNum<N>> {
    using type = TestFieldNum<N>;
};

namespace {

TEST(BarrettFieldElements, ReducesAtTheFieldSizes)
{
    std::mt19937_64 rng(384);
    auto run = [&](auto size) {
        constexpr unsigned N = decltype(size)::value;
        using Num = TestFieldNum<N>;
        const Z m = pow2(N - 1) + randomBelowBits(N - 1, rng);
        Num mr{}, x{}, out{};
        toWords(m, mr.words, N / 32 + 1);
        const TBarrettReducer<N, Num> red(&mr);
        for (int t = 0; t < 8; ++t) {
            const Z zx = randomBelowBits(2 * N, rng);
            toWords(zx, x.words, 2 * N / 32);
            Z r;
            mpz_fdiv_r(r, zx, m);
            red.Reduce(&x, &out);
            EXPECT_EQ(hex(fromWords(out.words, N / 32 + 1)), hex(r)) << N;
        }
    };
    run(std::integral_constant<unsigned, 256>{});
    run(std::integral_constant<unsigned, 384>{});
    run(std::integral_constant<unsigned, 512>{});
    run(std::integral_constant<unsigned, 768>{});
}

} // namespace
