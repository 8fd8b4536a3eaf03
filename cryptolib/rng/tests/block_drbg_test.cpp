// The block-cipher generator beside a model written from the algorithm: OpenSSL provides
// AES and triple DES; the other ciphers come from the library's own cipher objects, which
// carry their own known-answer tests.
#include "rng/dstu4145_drbg.h"
#include "rng/rng_factory.h"
#include "rng/tests/rng_test_util.h"
#include "rng/trng.h"
#include "symmetric/symcipher_factory.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using CTestBlockRng = TRNG<TDSTU41452002_DRBG<512, CFixedEntropy>>;

// The deleter ends the generator through Release, so a test that returns early from a failed
// ASSERT still gives it up.
std::unique_ptr<CTestBlockRng, void (*)(CTestBlockRng*)> makeTestRng(uint8_t cipher)
{
    auto* p = new CTestBlockRng(makeAlgId(ALGCAT_RNG, 0, cipher, RNG_FAMILY_BLOCK), cipher);
    return {p, [](CTestBlockRng* r) { r->Release(); }};
}

// One block of E under a fresh key: OpenSSL where it has the cipher, else the library object.
class ModelCipher {
public:
    // The destructor frees the context and releases the cipher object, so a copy would end both
    // twice.
    ModelCipher(const ModelCipher&) = delete;
    ModelCipher& operator=(const ModelCipher&) = delete;
    ModelCipher(uint8_t cipher, uint32_t block) : m_cipher(cipher), m_block(block) {}
    ~ModelCipher()
    {
        if (m_ctx)
            EVP_CIPHER_CTX_free(m_ctx);
        if (m_obj)
            m_obj->Release();
    }
    // Called again at every reseed: the OpenSSL context is kept and rekeyed, while a library
    // object is released and created anew. It returns void because the ASSERT macros leave the
    // function with a plain return.
    void Key(const Bytes& key)
    {
        const EVP_CIPHER* evp = m_cipher == 4 ? EVP_aes_128_ecb()
            : m_cipher == 5                   ? EVP_aes_192_ecb()
            : m_cipher == 6                   ? EVP_aes_256_ecb()
            : m_cipher == 2                   ? EVP_des_ede3_ecb()
                                              : nullptr;
        if (evp != nullptr) {
            if (!m_ctx)
                m_ctx = EVP_CIPHER_CTX_new();
            ASSERT_EQ(EVP_EncryptInit_ex(m_ctx, evp, nullptr, key.data(), nullptr), 1);
            EVP_CIPHER_CTX_set_padding(m_ctx, 0);
            return;
        }
        if (m_obj)
            m_obj->Release();
        m_obj = nullptr;
        // Cipher numbers from 12 up are opened in stream mode and get a 32-byte zero IV after the
        // key; the others run in ECB mode.
        const bool strumok = m_cipher >= 12;
        ASSERT_EQ(createSymCipherCtx(makeAlgId(ALGCAT_SYMMETRIC, strumok ? ALGMODE_STREAM : ALGMODE_ECB, 0, m_cipher),
                      nullptr, &m_obj),
            SC_OK);
        // The key length is passed in bits: a 32-byte key gives 256.
        ASSERT_EQ(m_obj->SetKey(key.data(), uint32_t(8 * key.size()), true), SC_OK);
        if (strumok) {
            const uint8_t iv[32] = {};
            ASSERT_EQ(m_obj->SetIV(iv, 32), SC_OK);
        }
    }
    // The input must be exactly one block, since the output has room for m_block bytes and no
    // more.
    Bytes E(const Bytes& in)
    {
        Bytes out(m_block);
        if (m_ctx) {
            int n = 0;
            EVP_EncryptUpdate(m_ctx, out.data(), &n, in.data(), int(in.size()));
        } else {
            m_obj->ProcessBlocks(out.data(), in.data(), 1);
        }
        return out;
    }

private:
    uint8_t m_cipher;
    uint32_t m_block;
    EVP_CIPHER_CTX* m_ctx = nullptr;
    ISymCipher* m_obj = nullptr;
};

// The result has the length of a, so b must be at least as long.
Bytes xorOf(const Bytes& a, const Bytes& b)
{
    Bytes r(a);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] ^= b[i];
    return r;
}

// The generator as the algorithm describes it, requests of whole caches (512 bytes).
class BlockModel {
public:
    // The cipher needs its block size in the initialiser list, before the body has filled m_b, so
    // blockOf looks it up separately.
    explicit BlockModel(uint8_t cipher) : m_e(cipher, blockOf(cipher)) { blockDrbgCipherSizes(cipher, &m_b, &m_l); }
    // Model and generator read the same entropy stream, so the draws must keep this order: key,
    // seed block, date block. The counter starts at 1 because 0 would make the first request
    // reseed.
    void Instantiate()
    {
        Bytes key = m_pool.Draw(m_l);
        Bytes s = m_pool.Draw(m_b);
        Bytes d = m_pool.Draw(m_b);
        m_e.Key(key);
        m_s = xorOf(s, d);
        m_i = m_e.E(m_s);
        m_counter = 1;
    }
    void Step()
    {
        m_x = m_e.E(xorOf(m_i, m_s));
        m_s = m_e.E(xorOf(m_x, m_i));
    }
    Bytes Request(uint64_t interval)
    {
        // With interval 2 the counter goes 1 to 2 on the first request; on the second, 2 is not
        // below 2, so it reseeds and returns to 1; the third counts to 2 again.
        if (m_counter != 0 && m_counter < interval) {
            ++m_counter;
        } else {
            m_e.Key(m_pool.Draw(m_l));
            m_i = m_pool.Draw(m_b);
            Step();
            m_counter = 1;
        }
        Step(); // state update with the (ignored) additional input
        // A request returns the bytes its predecessor left in the cache; only the first has to
        // fill it before reading. Bytes made under a new key therefore appear one request after
        // the reseed.
        Bytes out = m_cache;
        if (out.empty()) {
            Refill();
            out = m_cache;
        }
        Refill();
        Step(); // closing state update
        return out;
    }

private:
    static uint32_t blockOf(uint8_t cipher)
    {
        uint32_t b = 0, l = 0;
        blockDrbgCipherSizes(cipher, &b, &l);
        return b;
    }
    void Refill()
    {
        m_cache.clear();
        // Each step yields one bit, so a full cache costs 4096 steps.
        while (m_cache.size() < 512) {
            uint8_t v = 0;
            for (int bit = 0; bit < 8; ++bit) {
                Step();
                // The lowest bit of the first byte of X is taken, earliest bit highest: the bits
                // 1,0,0,0,0,0,0,1 make 0x81.
                v = uint8_t((v << 1) | (m_x[0] & 1));
            }
            m_cache.push_back(v);
        }
    }

    ModelCipher m_e;
    CPoolModel m_pool;
    uint32_t m_b = 0, m_l = 0;
    Bytes m_i, m_s, m_x, m_cache;
    uint64_t m_counter = 0;
};

class BlockDrbgPerCipher : public ::testing::TestWithParam<int> {};

// Three requests with reseed interval 2: the second request reseeds, and every byte matches.
TEST_P(BlockDrbgPerCipher, MatchesModelAcrossReseed)
{
    const auto cipher = uint8_t(GetParam());
    auto rng = makeTestRng(cipher);
    ASSERT_TRUE(rng->Constructed());
    // Least significant byte first, the other seven zero: the value 2.
    const uint8_t interval[8] = {2};
    ASSERT_EQ(rng->SetParam(RNG_PARAM_RESEED_INTERVAL, interval, 8, 0), SC_OK);
    ASSERT_EQ(rng->Init(nullptr, 0), SC_OK);
    BlockModel model(cipher);
    model.Instantiate();
    auto& gen = rng->Generator();
    // The third request is needed to see the new key: the second reseeds but still hands out 512
    // bytes cached before that.
    for (int r = 0; r < 3; ++r) {
        // Draws lower the pool's fill, so the difference across the request is the number of
        // entropy bytes it used. For AES-256 a reseed takes 16 + 32 = 48.
        const uint32_t poolBefore = gen.entropy.fill;
        Bytes got(512);
        ASSERT_EQ(rng->Generate(got.data(), 512), SC_OK);
        EXPECT_EQ(got, model.Request(2)) << "cipher " << int(cipher) << " request " << r;
        // Only the second request (counter reached the interval) draws a fresh key and I.
        uint32_t b = 0, l = 0;
        blockDrbgCipherSizes(cipher, &b, &l);
        EXPECT_EQ(poolBefore - gen.entropy.fill, r == 1 ? b + l : 0u) << "request " << r;
    }
}

// Range excludes its end, so this runs cipher numbers 1 to 13.
INSTANTIATE_TEST_SUITE_P(AllCiphers, BlockDrbgPerCipher, ::testing::Range(1, 14));

TEST(BlockDrbg, SeedAndFixedDateBlockGiveIEqualToESeed)
{
    auto rng = makeTestRng(ALG_AES256);
    const uint8_t zero[16] = {};
    ASSERT_EQ(rng->SetParam(RNG_PARAM_PERSONALIZATION, zero, 16, 0), SC_OK);
    // Longer than one block on purpose: the checks expect the first 16 bytes alone to count.
    const uint8_t seed[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    ASSERT_EQ(rng->Init(seed, sizeof seed), SC_OK);
    auto& gen = rng->Generator();
    EXPECT_EQ(0, std::memcmp(gen.seedBlock, seed, 16));
    // Key = first 32 bytes drawn from the top of the pool.
    CPoolModel pool;
    ModelCipher e(ALG_AES256, 16);
    e.Key(pool.Draw(32));
    EXPECT_EQ(Bytes(gen.intermediateBlock, gen.intermediateBlock + 16), e.E(Bytes(seed, seed + 16)));

    // A 5-byte seed is zero-padded.
    ASSERT_EQ(rng->Init(seed, 5), SC_OK);
    const uint8_t padded[16] = {1, 2, 3, 4, 5};
    EXPECT_EQ(0, std::memcmp(gen.seedBlock, padded, 16));
}

TEST(BlockDrbg, FailedEntropyKeepsStateAndGivesNoOutput)
{
    auto rng = makeTestRng(ALG_AES128);
    uint8_t buf[32];
    EXPECT_EQ(rng->Generate(buf, sizeof buf), SC_BAD_SEQUENCE);
    EXPECT_EQ(rng->GenerateByte(), 0);
    EXPECT_EQ(rng->CheckReady(), SC_BAD_SEQUENCE);
    rng->Generator().entropy.failNext = true;
    EXPECT_EQ(rng->Init(nullptr, 0), SC_REJECTED);
    EXPECT_EQ(rng->CheckReady(), SC_BAD_SEQUENCE);
    rng->Generator().entropy.failNext = false;
    ASSERT_EQ(rng->Init(nullptr, 0), SC_OK);
    ASSERT_EQ(rng->Generate(buf, sizeof buf), SC_OK);

    // Force a reseed on the next request and let the source fail: no bytes, the error.
    const uint8_t every[8] = {1};
    ASSERT_EQ(rng->SetParam(RNG_PARAM_RESEED_INTERVAL, every, 8, 0), SC_OK);
    auto& gen = rng->Generator();
    // Bytes left in the pool could serve the reseed without touching the source; emptying it
    // forces a gather, which then fails.
    gen.entropy.DropPool();
    gen.entropy.failNext = true;
    const Bytes before(gen.seedBlock, gen.seedBlock + 16);
    // The pattern shows that the zeros expected below were written by the failing call.
    std::memset(buf, 0xAA, sizeof buf);
    EXPECT_EQ(rng->Generate(buf, sizeof buf), SC_REJECTED);
    EXPECT_EQ(Bytes(buf, buf + 32), Bytes(32, 0));
    EXPECT_EQ(Bytes(gen.seedBlock, gen.seedBlock + 16), before);
    EXPECT_EQ(rng->GenerateByte(), 0);
    // A failed reseed does not undo the seeding, so requests work again once the source answers.
    EXPECT_EQ(rng->CheckReady(), SC_OK);
    gen.entropy.failNext = false;
    EXPECT_EQ(rng->Generate(buf, sizeof buf), SC_OK);
}

TEST(BlockDrbg, MixBlockEntersOnlyWhenSet)
{
    Bytes outs[3];
    for (int v = 0; v < 3; ++v) {
        auto rng = makeTestRng(ALG_AES256);
        // Runs 1 and 2 differ in this one byte; run 0 leaves the parameter unset.
        uint8_t mix[16] = {uint8_t(v)};
        if (v != 0) {
            ASSERT_EQ(rng->SetParam(RNG_PARAM_ADDITIONAL_INPUT, mix, 16, 0), SC_OK);
        }
        ASSERT_EQ(rng->Init(nullptr, 0), SC_OK);
        outs[v].resize(1024);
        ASSERT_EQ(rng->Generate(outs[v].data(), 1024), SC_OK);
    }
    // Same entropy, so only the mixing step and its block tell the outputs apart.
    EXPECT_NE(outs[0], outs[1]);
    EXPECT_NE(outs[1], outs[2]);
}

TEST(BlockDrbg, ParameterChecks)
{
    auto rng = makeTestRng(ALG_AES256);
    const uint8_t big[1024] = {};
    uint8_t v[8] = {};
    // The parameter types end at 6, so 7 is the first unknown one.
    EXPECT_EQ(rng->SetParam(7, v, 8, 0), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(rng->SetParam(RNG_PARAM_KEY, nullptr, 8, 0), SC_NULL_ARG);
    EXPECT_EQ(rng->SetParam(RNG_PARAM_SBOX, big, 1024, 0), SC_BAD_PARAM_LENGTH);
    // One byte more than an AES-256 key is refused, while a shorter key is accepted.
    EXPECT_EQ(rng->SetParam(RNG_PARAM_KEY, big, 33, 0), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(rng->SetParam(RNG_PARAM_KEY, big, 5, 0), SC_OK);
    EXPECT_EQ(rng->SetParam(RNG_PARAM_ADDITIONAL_INPUT, big, 17, 0), SC_BAD_LENGTH);
    EXPECT_EQ(rng->SetParam(RNG_PARAM_RESEED_INTERVAL, v, 7, 0), SC_BAD_LENGTH);
    v[6] = 1; // 2^48
    EXPECT_EQ(rng->SetParam(RNG_PARAM_RESEED_INTERVAL, v, 8, 0), SC_OK);
    // Byte 0 adds 1, giving 2^48 + 1, the first value above the limit.
    v[0] = 1;
    EXPECT_EQ(rng->SetParam(RNG_PARAM_RESEED_INTERVAL, v, 8, 0), SC_BAD_PARAM_LENGTH);
    // The third byte weighs 2^16, so this is 65536, the largest size allowed; the next array holds
    // 65537.
    const uint8_t max[8] = {0, 0, 1};
    EXPECT_EQ(rng->SetParam(RNG_PARAM_MAX_REQUEST_SIZE, max, 8, 0), SC_OK);
    const uint8_t over[8] = {1, 0, 1};
    EXPECT_EQ(rng->SetParam(RNG_PARAM_MAX_REQUEST_SIZE, over, 8, 0), SC_BAD_PARAM_LENGTH);
    // Bit n records that type n was accepted: bits 1, 5 and 6 give 0x62, and refused calls leave
    // no bit. The mask keeps the seven parameter types.
    EXPECT_EQ(rng->Flags() & 0x7Fu, (1u << RNG_PARAM_KEY) | (1u << RNG_PARAM_RESEED_INTERVAL)
            | (1u << RNG_PARAM_MAX_REQUEST_SIZE));
}

TEST(BlockDrbg, StrumokKeyReachesKeystream)
{
    Bytes first;
    for (int run = 0; run < 2; ++run) {
        auto rng = makeTestRng(ALG_STRUMOK256);
        // Must be set before Init, which draws the key.
        rng->Generator().entropy.produced = uint64_t(run) * 1000; // a different key per run
        ASSERT_EQ(rng->Init(nullptr, 0), SC_OK);
        Bytes out(64);
        ASSERT_EQ(rng->Generate(out.data(), 64), SC_OK);
        if (run == 0)
            first = out;
        else
            EXPECT_NE(out, first);
    }
}

} // namespace
