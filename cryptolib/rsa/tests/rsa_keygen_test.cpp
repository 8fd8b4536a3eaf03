// Key-pair generation: replayed streams give exactly the key GMP predicts, the draw count
// pins the order of the candidate tests, generated keys pass OpenSSL's key check in
// every parallel type, Miller-Rabin refuses Carmichael numbers, and broken generators
// end generation with a status.
#include "rng/simple_rng.h"
#include "rsa/rsa_keygen.h"
#include "rsa/tests/rsa_test_util.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstdlib>
#if defined(_OPENMP)
#include <omp.h>
#endif

using namespace rsatest;

namespace {

constexpr uint32_t kRounds = 50;

// The numbers of a format-1 block, as GMP values.
struct SavedKey {
    Z n, d, p, q, dP, dQ, qInv;
    uint32_t e = 0;
};

SavedKey parseFull(const Bytes& b, unsigned bits)
{
    const size_t L = bits / 8;
    SavedKey k;
    k.n = fromLE(b.data(), L);
    k.e = uint32_t(b[L]) | uint32_t(b[L + 1]) << 8 | uint32_t(b[L + 2]) << 16 | uint32_t(b[L + 3]) << 24;
    k.d = fromLE(b.data() + L + 4, L);
    Z* half[] = {&k.p, &k.q, &k.dP, &k.dQ, &k.qInv};
    for (size_t i = 0; i < 5; ++i)
        *half[i] = fromLE(b.data() + (i + 2) * L + 4, L);
    return k;
}

// Every relation of a complete key, checked with GMP.
void expectKeyFromPrimes(const SavedKey& k, const Z& p, const Z& q, uint32_t e, unsigned bits)
{
    EXPECT_EQ(k.e, e);
    EXPECT_EQ(k.p, p);
    EXPECT_EQ(k.q, q);
    EXPECT_EQ(k.n, p * q);
    EXPECT_EQ(mpz_sizeinbase(k.n, 2), size_t(bits));
    Z lam, pm1 = p - 1, qm1 = q - 1;
    mpz_lcm(lam, pm1, qm1);
    EXPECT_EQ(k.d, invert(Z(e), lam));
    EXPECT_EQ(k.dP, mod(k.d, pm1));
    EXPECT_EQ(k.dQ, mod(k.d, qm1));
    EXPECT_EQ(k.qInv, invert(q, p));
}

Bytes filler(size_t len, uint8_t v = 0x5A) { return Bytes(len, v); }

void append(Bytes& s, const Bytes& more) { s.insert(s.end(), more.begin(), more.end()); }

// p's start, then one base per Miller-Rabin round; q likewise.
Bytes primeStream(const Z& p, const Z& q, unsigned bits)
{
    const size_t h = bits / 16;
    Bytes s;
    append(s, toLE(p, h));
    append(s, filler(h * kRounds));
    append(s, toLE(q, h));
    append(s, filler(h * kRounds));
    return s;
}

struct ReplayCase {
    unsigned bits;
    uint32_t e; // 0: drawn from the stream
};

class ReplayGeneration : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(ReplayGeneration, GivesThePredictedKeyTwice)
{
    const auto [bits, e] = GetParam();
    const uint32_t keyE = e == 0 ? 65537 : e;
    gmp_randstate_t st;
    gmp_randinit_default(st);
    gmp_randseed_ui(st, bits * 7 + e);
    const Z p = randomPrime(st, bits / 2, keyE);
    Z q;
    do
        q = randomPrime(st, bits / 2, keyE);
    while (q == p);
    Bytes stream;
    if (e == 0)
        append(stream, Bytes {0x00, 0x00, 0x01, 0x00}); // 65536, made odd
    append(stream, primeStream(p, q, bits));

    Bytes first;
    for (int run = 0; run < 2; ++run) {
        ReplayRng rng(stream);
        PrivPtr key = makeKey(&rng, bits);
        ASSERT_EQ(setExponent(key.get(), e), SC_OK);
        ASSERT_EQ(key->Generate(), SC_OK);
        EXPECT_EQ(rng.Remaining(), 0u);
        EXPECT_EQ(rng.Failures(), 0u);
        EXPECT_EQ(getExponent(key.get()), keyE);
        const Bytes saved = saveKey(key.get(), RSA_KEY_FMT_FULL);
        expectKeyFromPrimes(parseFull(saved, bits), p, q, keyE, bits);
        if (run == 0)
            first = saved;
        else
            EXPECT_EQ(saved, first);
        // The generated key works: public operation, then the private one.
        IEPublicKey* pubRaw = nullptr;
        ASSERT_EQ(key->GetPublicKey(&pubRaw), SC_OK);
        PubPtr pub(pubRaw);
        const Bytes m = toLE(Z(123456789), bits / 8);
        EXPECT_EQ(decrypt(key.get(), encrypt(pub.get(), m)), m);
    }
    gmp_randclear(st);
}

INSTANTIATE_TEST_SUITE_P(Streams, ReplayGeneration,
                         ::testing::Values(ReplayCase {512, 3}, ReplayCase {512, 65537}, ReplayCase {512, 0},
                                           ReplayCase {1024, 3}, ReplayCase {1024, 65537}, ReplayCase {1024, 0}),
                         [](const auto& info) {
                             return std::to_string(info.param.bits) + "_e" + std::to_string(info.param.e);
                         });

bool hasSmallFactor(const Z& c)
{
    unsigned long found = 0;
    for (unsigned long f = 2; f <= 1619 && found == 0; ++f) {
        bool prime = true;
        for (unsigned long g = 2; g * g <= f && prime; ++g)
            prime = f % g != 0;
        if (prime && mpz_divisible_ui_p(c, f))
            found = f;
    }
    return found != 0;
}

// Independent model of one Miller-Rabin round with base a: true when it passes.
bool mrRound(const Z& n, const Z& a)
{
    Z m = n - 1, d = m;
    const unsigned long s = mpz_scan1(m, 0);
    mpz_fdiv_q_2exp(d, m, s);
    Z y = powm(a, d, n);
    if (mpz_cmp_ui(y.v, 1) == 0 || y == m)
        return true;
    for (unsigned long j = 1; j < s; ++j) {
        mpz_powm_ui(y, y, 2, n);
        if (y == m)
            return true;
        if (mpz_cmp_ui(y.v, 1) == 0)
            return false;
    }
    return false;
}

// A start below p walks over composites to p: candidates failing the gcd test or the
// trial division draw nothing, the others draw one base each before they are refused.
TEST(PrimeSearchOrder, DrawCountFollowsGcdThenTrialDivisionThenMillerRabin)
{
    constexpr unsigned bits = 512, H = 256;
    constexpr uint32_t e = 3;
    gmp_randstate_t st;
    gmp_randinit_default(st);
    gmp_randseed_ui(st, 4242);
    Z below, p;
    for (;;) {
        mpz_urandomb(below, st, H);
        mpz_setbit(below, H - 1);
        mpz_setbit(below, H - 2);
        mpz_nextprime(below, below);
        mpz_nextprime(p, below);
        Z g, pm1 = p - 1;
        mpz_gcd_ui(g, pm1, e);
        if (mpz_cmp_ui(g.v, 1) == 0 && mpz_sizeinbase(p, 2) == H && mpz_cmp(p.v, below.v) > 0)
            break;
    }
    const Z start = below + 2;
    const Z base = fromLE(filler(H / 8));
    size_t gcdSkips = 0, divisionSkips = 0, mrRefusals = 0;
    for (Z c = start; mpz_cmp(c.v, p.v) < 0; c = c + 2) {
        Z g, cm1 = c - 1;
        mpz_gcd_ui(g, cm1, e);
        if (mpz_cmp_ui(g.v, 1) != 0)
            ++gcdSkips;
        else if (hasSmallFactor(c))
            ++divisionSkips;
        else {
            ASSERT_FALSE(mrRound(c, base)) << "the fixed base is a liar for a composite; pick another seed";
            ++mrRefusals;
        }
    }
    ASSERT_GT(gcdSkips, 0u);
    ASSERT_GT(divisionSkips, 0u);
    ASSERT_GT(mrRefusals, 0u);
    const Z q = randomPrime(st, H, e);

    Bytes stream = toLE(start, H / 8);
    append(stream, filler(H / 8 * (mrRefusals + kRounds)));
    append(stream, toLE(q, H / 8));
    append(stream, filler(H / 8 * kRounds));
    ReplayRng rng(stream);
    PrivPtr key = makeKey(&rng, bits);
    ASSERT_EQ(key->Generate(), SC_OK);
    EXPECT_EQ(rng.Failures(), 0u);
    EXPECT_EQ(rng.Remaining(), 0u);
    EXPECT_EQ(rng.Draws(), 2 + mrRefusals + 2 * kRounds);
    expectKeyFromPrimes(parseFull(saveKey(key.get(), RSA_KEY_FMT_FULL), bits), p, q, e, bits);
    gmp_randclear(st);
}

// A first q whose product with p is one bit short: the larger prime stays as p and only
// q is searched again.
TEST(PrimeSearchOrder, ShortModulusKeepsTheLargerPrime)
{
    constexpr unsigned bits = 512, H = 256;
    gmp_randstate_t st;
    gmp_randinit_default(st);
    gmp_randseed_ui(st, 77);
    Z small1, small2, big;
    auto prime = [&](Z& out, bool high) {
        for (;;) {
            mpz_urandomb(out, st, H - 2);
            mpz_setbit(out, H - 1);
            if (high)
                mpz_setbit(out, H - 2);
            mpz_nextprime(out, out);
            Z g, m1 = out - 1;
            mpz_gcd_ui(g, m1, 3);
            if (mpz_cmp_ui(g.v, 1) == 0 && mpz_sizeinbase(out, 2) == H)
                return;
        }
    };
    do {
        prime(small1, false);
        prime(small2, false);
    } while (mpz_sizeinbase((small1 * small2).v, 2) == bits || small1 == small2);
    prime(big, true);
    // Start with the smaller of the short pair as p so that the swap shows.
    if (mpz_cmp(small1.v, small2.v) > 0)
        std::swap(small1, small2);
    Bytes stream = primeStream(small1, small2, bits);
    append(stream, toLE(big, H / 8));
    append(stream, filler(H / 8 * kRounds));
    ReplayRng rng(stream);
    PrivPtr key = makeKey(&rng, bits);
    ASSERT_EQ(key->Generate(), SC_OK);
    EXPECT_EQ(rng.Remaining(), 0u);
    expectKeyFromPrimes(parseFull(saveKey(key.get(), RSA_KEY_FMT_FULL), bits), small2, big, 3, bits);
    gmp_randclear(st);
}

class KeyCheckByOpenSSL : public ::testing::TestWithParam<std::tuple<unsigned, ParallelType>> {};

TEST_P(KeyCheckByOpenSSL, GeneratedKeyPassesRsaCheckKey)
{
    const auto [bits, type] = GetParam();
    // The two-thread and multi-thread kernels open a nested region per product inside
    // the two sections, which costs minutes per key on a shared machine. By default the
    // nested regions run on one thread (the sections still run on two) and the others
    // on two; with
    // ORVANE_SLOW_TESTS=1 they run nested as configured.
    const bool slow = std::getenv("ORVANE_SLOW_TESTS") != nullptr;
    if (type >= PARALLEL_THREAD_2x && bits > 1024 && !slow)
        GTEST_SKIP() << "set ORVANE_SLOW_TESTS=1 to run";
    OpenSSLRng rng;
    PrivPtr key = makeKey(&rng, bits, type);
    ASSERT_EQ(setExponent(key.get(), 65537), SC_OK);
#if defined(_OPENMP)
    const int levels = omp_get_max_active_levels(), threads = omp_get_max_threads();
    if (!slow) {
        omp_set_max_active_levels(1);
        omp_set_num_threads(2);
    }
#endif
    const int rc = key->Generate();
#if defined(_OPENMP)
    omp_set_max_active_levels(levels);
    omp_set_num_threads(threads);
#endif
    ASSERT_EQ(rc, SC_OK);
    const Bytes b = saveKey(key.get(), RSA_KEY_FMT_FULL);
    const size_t L = bits / 8;
    auto bn = [&](size_t off, size_t len) { return BN_lebin2bn(b.data() + off, int(len), nullptr); };
    RSA* rsa = RSA_new();
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    ASSERT_EQ(RSA_set0_key(rsa, bn(0, L), e, bn(L + 4, L)), 1);
    ASSERT_EQ(RSA_set0_factors(rsa, bn(2 * L + 4, L), bn(3 * L + 4, L)), 1);
    ASSERT_EQ(RSA_set0_crt_params(rsa, bn(4 * L + 4, L), bn(5 * L + 4, L), bn(6 * L + 4, L)), 1);
    EXPECT_EQ(RSA_check_key(rsa), 1);
    EXPECT_EQ(RSA_bits(rsa), int(bits));
    RSA_free(rsa);
}

INSTANTIATE_TEST_SUITE_P(Types, KeyCheckByOpenSSL,
                         ::testing::Combine(::testing::Values(1024u, 2048u), ::testing::Values(0u, 1u, 2u, 3u, 4u)),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "_type" +
                                 std::to_string(std::get<1>(info.param));
                         });

// (6k+1)(12k+1)(18k+1) with all three factors prime, of exactly H bits.
Z carmichael(unsigned H, unsigned long seed)
{
    gmp_randstate_t st;
    gmp_randinit_default(st);
    gmp_randseed_ui(st, seed);
    // n ≈ 1296 k³: start k just above the cube root of 2^(H-1)·1.1 / 1296, at a random offset.
    Z k, n, target = pow2(H - 1) * 11;
    mpz_fdiv_q_ui(target, target, 10 * 1296);
    mpz_root(k, target, 3);
    Z off;
    mpz_urandomb(off, st, 40);
    k = k + off;
    for (;; mpz_add_ui(k, k, 1)) {
        const Z a = k * 6 + 1, b = k * 12 + 1, c = k * 18 + 1;
        if (mpz_probab_prime_p(a, 20) == 0 || mpz_probab_prime_p(b, 20) == 0 || mpz_probab_prime_p(c, 20) == 0)
            continue;
        n = a * b * c;
        EXPECT_EQ(mpz_sizeinbase(n, 2), size_t(H));
        break;
    }
    gmp_randclear(st);
    return n;
}

template <unsigned H>
TBigReg<H> reg(const Z& z)
{
    TBigReg<H> r {};
    toWords(z, r.w, TBigReg<H>::W);
    return r;
}

TEST(ProbablePrimeTest, RefusesCarmichaelNumbersThatFoolFermat)
{
    constexpr unsigned H = 256;
    for (unsigned long seed : {1ul, 2ul, 3ul}) {
        const Z n = carmichael(H, seed);
        ASSERT_FALSE(hasSmallFactor(n));
        // A Fermat test with any coprime base passes it.
        EXPECT_EQ(powm(Z(2), n - 1, n), Z(1));
        OpenSSLRng rng;
        RSAPrimeGenerator<H, TLargeNum> gen(&rng, RING_REDUCER_SERIAL);
        const TBigReg<H> r = reg<H>(n);
        EXPECT_EQ(gen.IsProbablePrime(&r, kRounds), 0) << "seed " << seed;
    }
}

TEST(ProbablePrimeTest, CheapRefusalsDrawNothing)
{
    constexpr unsigned H = 256;
    gmp_randstate_t st;
    gmp_randinit_default(st);
    gmp_randseed_ui(st, 5);
    const Z prime = randomPrime(st, H, 3);
    Z x;
    mpz_urandomb(x, st, H - 12);
    mpz_setbit(x, H - 12);
    mpz_setbit(x, 0);
    const Z by1619 = x * 1619ul;
    ASSERT_EQ(mpz_sizeinbase(by1619, 2), size_t(H));
    // A composite whose smallest factor is above the table goes to the rounds.
    Z f1, f2;
    mpz_urandomb(f1, st, H / 2);
    mpz_setbit(f1, H / 2 - 1);
    mpz_setbit(f1, H / 2 - 2);
    mpz_nextprime(f1, f1);
    mpz_nextprime(f2, f1);
    const Z twoPrimes = f1 * f2;

    struct Row {
        const char* name;
        Z n;
        int verdict;
        size_t draws;
    };
    const Row rows[] = {
        {"even", prime + 1, 0, 0},
        {"1619 factor", by1619, 0, 0},
        {"table prime", Z(1619), 0, 0},
        {"two primes", twoPrimes, 0, 1},
        {"prime", prime, 1, kRounds},
    };
    for (const Row& row : rows) {
        ReplayRng rng(filler(H / 8 * kRounds));
        RSAPrimeGenerator<H, TLargeNum> gen(&rng, RING_REDUCER_SERIAL);
        const TBigReg<H> r = reg<H>(row.n);
        EXPECT_EQ(gen.IsProbablePrime(&r, kRounds), row.verdict) << row.name;
        EXPECT_EQ(rng.Draws(), row.draws) << row.name;
    }
    gmp_randclear(st);
}

// Generators that fail, run dry or hand out nothing: generation ends with a status and
// the key loaded before keeps working.
class ZeroRng final : public testrng::FakeRngBase {
public:
    int Generate(uint8_t* out, uint32_t len) override
    {
        std::memset(out, 0, len);
        return SC_OK;
    }
};
using testrng::FailingRng;

TEST(BrokenGenerator, GenerationEndsAndThePreviousKeyStays)
{
    constexpr unsigned bits = 512;
    gmp_randstate_t st;
    gmp_randinit_default(st);
    gmp_randseed_ui(st, 99);
    const GmpKey k = twoPrimeKey(st, bits, 65537);
    const Bytes full = blockFull(k, bits);
    const Bytes m = toLE(Z(424242), bits / 8);
    const Bytes c = toLE(powm(Z(424242), k.e, k.n), bits / 8);

    CTestRand shortStream(0x07000062);
    const Bytes part = primeStream(k.p, k.q, bits);
    ASSERT_EQ(shortStream.Init(part.data(), uint32_t(part.size() - 1)), SC_OK); // one byte short
    ZeroRng zero;
    FailingRng failing;
    ReplayRng exhausted(Bytes(3, 1)); // not even an exponent
    struct Row {
        const char* name;
        IRNG* rng;
        uint32_t e;
    };
    const Row rows[] = {
        {"replay one byte short", &shortStream, 65537},
        {"all-zero output", &zero, 65537},
        {"failing generator", &failing, 65537},
        {"exhausted before the exponent", &exhausted, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrivPtr key = makeKey(row.rng, bits);
        ASSERT_EQ(key->Load(full.data(), uint32_t(full.size()), 1, RSA_KEY_FMT_FULL), SC_OK);
        const Bytes before = saveKey(key.get(), RSA_KEY_FMT_FULL);
        ASSERT_EQ(setExponent(key.get(), row.e), SC_OK);
        EXPECT_EQ(key->Generate(), SC_BAD_SEQUENCE);
        ASSERT_EQ(setExponent(key.get(), 65537), SC_OK);
        EXPECT_EQ(saveKey(key.get(), RSA_KEY_FMT_FULL), before);
        EXPECT_EQ(decrypt(key.get(), c), m);
    }
    gmp_randclear(st);
}

} // namespace
