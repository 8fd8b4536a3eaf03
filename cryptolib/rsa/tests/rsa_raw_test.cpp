// Raw RSA (encryption and decryption without padding) against GMP at every size and
// backend, and against the published PKCS #1 v2.1 integer examples.
#include "rsa/tests/rsa_test_util.h"
#include "tests/support/vectors.h"

#include <utility>
#if defined(_OPENMP)
#include <omp.h>
#endif

using namespace rsatest;

namespace {

struct RawCase {
    unsigned bits;
    ParallelType type;
};

class RawRsaVsGmp : public ::testing::TestWithParam<RawCase> {};

// Both private paths (blinded by (r, r^-d) with only (n, d) known, by (r^e, r^-1) and
// checked once e is set) and the public operation agree with mpz_powm for 0, 1, n - 2, n - 1 and random messages.
TEST_P(RawRsaVsGmp, MatchesPowm)
{
    const auto [bits, type] = GetParam();
    const unsigned seed = 1000 + bits + type;
    SCOPED_TRACE("seed " + std::to_string(seed));
    gmp_randstate_t st;
    gmp_randinit_default(st);
    gmp_randseed_ui(st, seed);
    const GmpKey k = multiPrimeKey(st, bits, 65537);
    OpenSSLRng rng;
    PrivPtr key = makeKey(&rng, bits, type);
    ASSERT_TRUE(key);
#if defined(_OPENMP)
    // The multi-thread kernels take the default team per product; two threads keep the
    // test quick on a shared machine and still run the parallel code.
    struct TeamOfTwo {
        int saved = omp_get_max_threads();
        TeamOfTwo() { omp_set_num_threads(2); }
        ~TeamOfTwo() { omp_set_num_threads(saved); }
    } team;
#endif
    const Bytes nd = blockND(k, bits);
    ASSERT_EQ(key->Load(nd.data(), uint32_t(nd.size()), 0, RSA_KEY_FMT_ND), SC_OK);

    std::vector<Z> messages = {Z(0), Z(1), k.n - 2, k.n - 1};
    Z r;
    mpz_urandomm(r, st, k.n);
    messages.push_back(r);
    const bool big = bits > 4096;

    ASSERT_EQ(setExponent(key.get(), 65537), SC_OK);
    IEPublicKey* pubRaw = nullptr;
    ASSERT_EQ(key->GetPublicKey(&pubRaw), SC_OK);
    PubPtr pub(pubRaw);
    for (size_t i = 0; i < messages.size(); ++i) {
        const Z& m = messages[i];
        const Bytes mb = toLE(m, bits / 8);
        EXPECT_EQ(fromLE(encrypt(pub.get(), mb)), powm(m, k.e, k.n)) << "encrypt, message " << i;
        if (big && i + 1 < messages.size() && (bits > 8192 || i < 2))
            continue; // the large sizes decrypt fewer values: n - 2, n - 1 and a random one, above 8192 bits the random one
        EXPECT_EQ(fromLE(decrypt(key.get(), mb)), powm(m, k.d, k.n)) << "blinded decrypt, message " << i;
    }
    if (!big) {
        // Without e the key is blinded by the pair (r, r^-d), squared between draws: a run
        // longer than two draws agrees too (up to 2048 bits; the larger sizes run the
        // first draw).
        ASSERT_EQ(key->Load(nd.data(), uint32_t(nd.size()), 0, RSA_KEY_FMT_ND), SC_OK);
        ASSERT_EQ(getExponent(key.get()), 0u);
        const size_t ops = bits <= 2048 ? 70 : messages.size();
        for (size_t i = 0; i < ops; ++i) {
            Z m;
            if (i < messages.size())
                m = messages[i];
            else
                mpz_urandomm(m, st, k.n);
            EXPECT_EQ(fromLE(decrypt(key.get(), toLE(m, bits / 8))), powm(m, k.d, k.n)) << "(n, d), operation " << i;
        }
    }
    gmp_randclear(st);
}

std::vector<RawCase> rawCases()
{
    std::vector<RawCase> v;
    for (unsigned b : kSizes)
        v.push_back({b, 0});
    for (unsigned b : {512u, 2048u})
        for (ParallelType t : {1u, 2u, 3u, 4u})
            v.push_back({b, t});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RawRsaVsGmp, ::testing::ValuesIn(rawCases()),
                         [](const auto& info) {
                             return std::to_string(info.param.bits) + "_type" + std::to_string(info.param.type);
                         });

struct CrtCase {
    unsigned bits;    // the object's size
    unsigned keyBits; // the modulus's: below the size by more than a word, the halves are short
    ParallelType type;
};

class CrtRsaVsGmp : public ::testing::TestWithParam<CrtCase> {};

// Full keys take the CRT path with a blinding pair that is squared between draws: a run
// of operations longer than two draws, with both orders of the primes (p above q and
// below it), agrees with mpz_powm for 0, 1, n - 2, n - 1 and random messages (n itself is
// refused); a key loaded
// over another starts from a pair of its own.
TEST_P(CrtRsaVsGmp, RunsOfOperationsMatchPowm)
{
    const auto [bits, keyBits, type] = GetParam();
    const unsigned seed = 2000 + keyBits + type;
    SCOPED_TRACE("seed " + std::to_string(seed));
    gmp_randstate_t st;
    gmp_randinit_default(st);
    gmp_randseed_ui(st, seed);
    OpenSSLRng rng;
    PrivPtr key = makeKey(&rng, bits, type);
    ASSERT_TRUE(key);
    for (int round = 0; round < 2; ++round) {
        GmpKey k = twoPrimeKey(st, keyBits, 65537);
        for (int order = 0; order < 2; ++order) {
            SCOPED_TRACE("key " + std::to_string(round) + ", order " + std::to_string(order));
            if (order == 1)
                std::swap(k.p, k.q);
            const Bytes full = blockFull(k, bits);
            ASSERT_EQ(key->Load(full.data(), uint32_t(full.size()), 1, RSA_KEY_FMT_FULL), SC_OK);
            const int ops = round == 0 && order == 0 ? 70 : 6;
            for (int i = 0; i < ops; ++i) {
                Z m;
                if (i == 0 || i == 1)
                    m = Z(i);
                else if (i == 2)
                    m = k.n - 1;
                else if (i == 3)
                    m = k.n - 2;
                else
                    mpz_urandomm(m, st, k.n);
                EXPECT_EQ(fromLE(decrypt(key.get(), toLE(m, bits / 8))), powm(m, k.d, k.n)) << "operation " << i;
            }
        }
    }
    gmp_randclear(st);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CrtRsaVsGmp,
                         ::testing::Values(CrtCase {512, 512, 0}, CrtCase {1024, 1024, 0}, CrtCase {2048, 2048, 0},
                                           CrtCase {2048, 1900, 0}, CrtCase {3072, 3072, 0}, CrtCase {4096, 4096, 0},
                                           CrtCase {2048, 2048, 2}, CrtCase {2048, 2048, 3}),
                         [](const auto& info) {
                             return std::to_string(info.param.bits) + "_" + std::to_string(info.param.keyBits) +
                                    "_type" + std::to_string(info.param.type);
                         });

// PKCS #1 v2.1 examples: the encoded message and its RSA image, with the full key loaded
// (consistency check on) and with (n, d) only.
TEST(RawRsaVectors, Pkcs1Examples)
{
    const auto all = testvec::load("rsa.txt");
    int checked = 0;
    for (const auto& rec : all) {
        if (!rec.has("n") || !rec.has("em"))
            continue;
        const std::string out = rec.has("ct") ? "ct" : "sig";
        if (!rec.has(out))
            continue;
        SCOPED_TRACE(rec.text("id"));
        GmpKey k;
        k.n = fromHexBE(rec.text("n"));
        k.e = fromHexBE(rec.text("e"));
        k.d = fromHexBE(rec.text("d"));
        if (!rec.has("p")) {
            // pss-int lists its key by n, e and d alone: (n, d) is enough here.
            k.p = Z(0);
            k.q = Z(0);
        } else {
            k.p = fromHexBE(rec.text("p"));
            k.q = fromHexBE(rec.text("q"));
        }
        // OAEP: ct = em^e, so the private operation takes ct to em; PSS: sig = em^d.
        Z em = fromHexBE(rec.text("em")), ct = fromHexBE(rec.text(out));
        if (out == "sig")
            std::swap(em, ct);
        const unsigned bits = roundIFModulusBits(unsigned(mpz_sizeinbase(k.n, 2)));
        OpenSSLRng rng;
        PrivPtr key = makeKey(&rng, bits);
        if (sgn(k.p) != 0) {
            const Bytes full = blockFull(k, bits);
            ASSERT_EQ(key->Load(full.data(), uint32_t(full.size()), 1, RSA_KEY_FMT_FULL), SC_OK);
            EXPECT_EQ(fromLE(decrypt(key.get(), toLE(ct, bits / 8))), em);
            IEPublicKey* pubRaw = nullptr;
            ASSERT_EQ(key->GetPublicKey(&pubRaw), SC_OK);
            PubPtr pub(pubRaw);
            EXPECT_EQ(fromLE(encrypt(pub.get(), toLE(em, bits / 8))), ct);
        }
        const Bytes nd = blockND(k, bits);
        ASSERT_EQ(key->Load(nd.data(), uint32_t(nd.size()), 0, RSA_KEY_FMT_ND), SC_OK);
        EXPECT_EQ(fromLE(decrypt(key.get(), toLE(ct, bits / 8))), em);
        ++checked;
    }
    EXPECT_GE(checked, 4);
}

} // namespace
