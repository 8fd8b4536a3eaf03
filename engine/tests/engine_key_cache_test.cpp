// Library objects kept with OpenSSL keys: an operation always uses the key's present
// material (a key whose scalar, point or modulus is replaced is served by new objects), a
// copied key works on its own after the original is freed, and concurrent operations on one
// key each get an object of their own. Results are checked with OpenSSL's own code.
#include "engine/tests/bound_engine.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdh.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using enginetest::engine;

struct KeyFree {
    void operator()(EC_KEY* k) const { EC_KEY_free(k); }
    void operator()(RSA* k) const { RSA_free(k); }
};
using EcPtr = std::unique_ptr<EC_KEY, KeyFree>;
using RsaPtr = std::unique_ptr<RSA, KeyFree>;

EcPtr opensslKey(int nid)
{
    EcPtr k(EC_KEY_new_by_curve_name(nid));
    EC_KEY_set_method(k.get(), EC_KEY_OpenSSL());
    EXPECT_EQ(EC_KEY_generate_key(k.get()), 1);
    return k;
}

// Gives `dst` (a key of the engine's method) the scalar and point of `src`.
void takeKey(EC_KEY* dst, const EC_KEY* src)
{
    ASSERT_EQ(EC_KEY_set_private_key(dst, EC_KEY_get0_private_key(src)), 1);
    ASSERT_EQ(EC_KEY_set_public_key(dst, EC_KEY_get0_public_key(src)), 1);
}

EcPtr engineKey(int nid)
{
    EcPtr k(EC_KEY_new_method(engine()));
    EC_GROUP* g = EC_GROUP_new_by_curve_name(nid);
    EC_KEY_set_group(k.get(), g);
    EC_GROUP_free(g);
    return k;
}

// 1 when the engine key's signature over `digest` verifies under `check` (OpenSSL's code).
int signedUnder(EC_KEY* signer, EC_KEY* check, const unsigned char* digest)
{
    ECDSA_SIG* s = ECDSA_do_sign(digest, 32, signer);
    const int r = s != nullptr ? ECDSA_do_verify(digest, 32, s, check) : -1;
    ECDSA_SIG_free(s);
    return r;
}

// 1 when OpenSSL's signature by `signer` verifies under the engine key `check`.
int verifiedBy(EC_KEY* check, EC_KEY* signer, const unsigned char* digest)
{
    ECDSA_SIG* s = ECDSA_do_sign(digest, 32, signer);
    const int r = s != nullptr ? ECDSA_do_verify(digest, 32, s, check) : -1;
    ECDSA_SIG_free(s);
    return r;
}

class EngineKeyCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(engine(), nullptr);
        ERR_clear_error();
        RAND_bytes(digest, sizeof digest);
    }
    unsigned char digest[32] = {};
};

} // namespace

// On a prime and a binary curve: after the key is given another scalar and point, signing
// and verification follow the new ones, and back again.
TEST_F(EngineKeyCache, EcKeyFollowsReplacedMaterial)
{
    for (int nid : {NID_X9_62_prime256v1, NID_sect283r1}) {
        SCOPED_TRACE(nid);
        EcPtr a = opensslKey(nid), b = opensslKey(nid);
        EcPtr k = engineKey(nid);
        for (EC_KEY* now : {a.get(), b.get(), a.get()}) {
            EC_KEY* other = now == a.get() ? b.get() : a.get();
            takeKey(k.get(), now);
            EXPECT_EQ(signedUnder(k.get(), now, digest), 1);
            EXPECT_EQ(signedUnder(k.get(), other, digest), 0);
            EXPECT_EQ(verifiedBy(k.get(), now, digest), 1);
            EXPECT_EQ(verifiedBy(k.get(), other, digest), 0);
        }
    }
}

// A copy made after the key was used signs and verifies with the same key on its own, also
// once the original is gone; the original's replacement does not reach the copy.
TEST_F(EngineKeyCache, CopiedEcKeyStandsAlone)
{
    EcPtr a = opensslKey(NID_X9_62_prime256v1), b = opensslKey(NID_X9_62_prime256v1);
    EcPtr k = engineKey(NID_X9_62_prime256v1);
    takeKey(k.get(), a.get());
    ASSERT_EQ(signedUnder(k.get(), a.get(), digest), 1);
    EcPtr copy(EC_KEY_dup(k.get()));
    ASSERT_TRUE(copy);
    takeKey(k.get(), b.get());
    EXPECT_EQ(signedUnder(copy.get(), a.get(), digest), 1);
    EXPECT_EQ(signedUnder(k.get(), b.get(), digest), 1);
    k.reset();
    EXPECT_EQ(signedUnder(copy.get(), a.get(), digest), 1);
    EXPECT_EQ(verifiedBy(copy.get(), a.get(), digest), 1);
}

// Threads signing and verifying with one key at once: every signature is valid.
TEST_F(EngineKeyCache, ConcurrentOperationsOnOneKey)
{
    EcPtr a = opensslKey(NID_X9_62_prime256v1);
    EcPtr k = engineKey(NID_X9_62_prime256v1);
    takeKey(k.get(), a.get());
    std::atomic<int> bad {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                if (signedUnder(k.get(), a.get(), digest) != 1 || verifiedBy(k.get(), a.get(), digest) != 1)
                    ++bad;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

// An RSA key given another modulus verifies under the new one only.
TEST_F(EngineKeyCache, RsaKeyFollowsReplacedModulus)
{
    RsaPtr a(RSA_new()), b(RSA_new());
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    ASSERT_EQ(RSA_generate_key_ex(a.get(), 1024, e, nullptr), 1);
    ASSERT_EQ(RSA_generate_key_ex(b.get(), 1024, e, nullptr), 1);
    BN_free(e);
    RsaPtr k(RSA_new_method(engine()));
    const unsigned char msg[20] = {1, 2, 3};
    for (RSA* now : {a.get(), b.get(), a.get()}) {
        RSA* other = now == a.get() ? b.get() : a.get();
        const BIGNUM *n = nullptr, *pe = nullptr;
        RSA_get0_key(now, &n, &pe, nullptr);
        ASSERT_EQ(RSA_set0_key(k.get(), BN_dup(n), BN_dup(pe), nullptr), 1);
        std::vector<unsigned char> sig(128), out(128);
        ASSERT_EQ(RSA_private_encrypt(sizeof msg, msg, sig.data(), now, RSA_PKCS1_PADDING), 128);
        EXPECT_EQ(RSA_public_decrypt(128, sig.data(), out.data(), k.get(), RSA_PKCS1_PADDING), int(sizeof msg));
        EXPECT_EQ(std::memcmp(out.data(), msg, sizeof msg), 0);
        ASSERT_EQ(RSA_private_encrypt(sizeof msg, msg, sig.data(), other, RSA_PKCS1_PADDING), 128);
        EXPECT_LE(RSA_public_decrypt(128, sig.data(), out.data(), k.get(), RSA_PKCS1_PADDING), 0);
        // Public encryption follows the modulus too: OpenSSL's key decrypts it.
        ASSERT_EQ(RSA_public_encrypt(sizeof msg, msg, sig.data(), k.get(), RSA_PKCS1_PADDING), 128);
        EXPECT_EQ(RSA_private_decrypt(128, sig.data(), out.data(), now, RSA_PKCS1_PADDING), int(sizeof msg));
        ERR_clear_error();
    }
}

// An RSA key given another private key signs and decrypts with the new one only, and back
// again; the kept decryptor never outlives the material it was built from.
TEST_F(EngineKeyCache, RsaPrivateKeyFollowsReplacedKey)
{
    RsaPtr a(RSA_new()), b(RSA_new());
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    ASSERT_EQ(RSA_generate_key_ex(a.get(), 1024, e, nullptr), 1);
    ASSERT_EQ(RSA_generate_key_ex(b.get(), 1024, e, nullptr), 1);
    BN_free(e);
    const unsigned char msg[20] = {4, 5, 6};
    // Whole keys, then (n, e, d) alone: both forms of the decryptor are kept.
    for (bool crt : {true, false}) {
        RsaPtr k(RSA_new_method(engine()));
        for (RSA* now : {a.get(), b.get(), a.get()}) {
            RSA* other = now == a.get() ? b.get() : a.get();
            const BIGNUM *n = nullptr, *pe = nullptr, *d = nullptr, *p = nullptr, *q = nullptr;
            const BIGNUM *dp = nullptr, *dq = nullptr, *qi = nullptr;
            RSA_get0_key(now, &n, &pe, &d);
            RSA_get0_factors(now, &p, &q);
            RSA_get0_crt_params(now, &dp, &dq, &qi);
            ASSERT_EQ(RSA_set0_key(k.get(), BN_dup(n), BN_dup(pe), BN_dup(d)), 1);
            if (crt) {
                ASSERT_EQ(RSA_set0_factors(k.get(), BN_dup(p), BN_dup(q)), 1);
                ASSERT_EQ(RSA_set0_crt_params(k.get(), BN_dup(dp), BN_dup(dq), BN_dup(qi)), 1);
            }
            for (int round = 0; round < 2; ++round) {
                std::vector<unsigned char> sig(128), out(128);
                ASSERT_EQ(RSA_private_encrypt(sizeof msg, msg, sig.data(), k.get(), RSA_PKCS1_PADDING), 128);
                EXPECT_EQ(RSA_public_decrypt(128, sig.data(), out.data(), now, RSA_PKCS1_PADDING), int(sizeof msg));
                EXPECT_LE(RSA_public_decrypt(128, sig.data(), out.data(), other, RSA_PKCS1_PADDING), 0);
                ASSERT_EQ(RSA_public_encrypt(sizeof msg, msg, sig.data(), now, RSA_PKCS1_PADDING), 128);
                EXPECT_EQ(RSA_private_decrypt(128, sig.data(), out.data(), k.get(), RSA_PKCS1_PADDING), int(sizeof msg));
                EXPECT_EQ(std::memcmp(out.data(), msg, sizeof msg), 0);
            }
            ERR_clear_error();
        }
    }
}

// Keys of one curve share the curve's parameter set and comb table, made on the curve's first
// use: threads that all start on curves not used before in the process (a prime, a binary and
// a Brainpool curve) each sign, verify and agree correctly, as OpenSSL's own code checks.
TEST_F(EngineKeyCache, CurvesFirstUsedByManyThreadsAtOnce)
{
    const int nids[] = {NID_secp384r1, NID_sect163r2, NID_brainpoolP320r1};
    constexpr int kThreads = 9;
    std::atomic<int> ready {0}, failures {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const int nid = nids[t % 3];
            EcPtr mine = opensslKey(nid), peer = opensslKey(nid);
            EcPtr k(EC_KEY_new_method(engine()));
            EC_KEY_set_group(k.get(), EC_KEY_get0_group(mine.get()));
            EC_KEY_set_private_key(k.get(), EC_KEY_get0_private_key(mine.get()));
            EC_KEY_set_public_key(k.get(), EC_KEY_get0_public_key(mine.get()));
            unsigned char digest[32];
            RAND_bytes(digest, sizeof digest);
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            bool ok = signedUnder(k.get(), mine.get(), digest) == 1 && verifiedBy(k.get(), mine.get(), digest) == 1
                && verifiedBy(k.get(), peer.get(), digest) == 0;
            unsigned char ours[80] = {}, theirs[80] = {};
            const int len = (EC_GROUP_get_degree(EC_KEY_get0_group(k.get())) + 7) / 8;
            ok = ok && ECDH_compute_key(ours, sizeof ours, EC_KEY_get0_public_key(peer.get()), k.get(), nullptr) == len
                && ECDH_compute_key(theirs, sizeof theirs, EC_KEY_get0_public_key(peer.get()), mine.get(), nullptr) == len
                && std::memcmp(ours, theirs, size_t(len)) == 0;
            if (!ok)
                failures.fetch_add(1);
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}
