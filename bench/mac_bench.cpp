// MAC throughput on 16 KiB messages (one Init, Update, Final per message): the library's keyed
// digests beside OpenSSL's EVP_MAC (HMAC-SHA-256, AES-128 GMAC, Poly1305) and libgcrypt's
// HMAC over GOST R 34.11-94 (OpenSSL 3 has no GOST 34.311-95 digest).
//   build/bench/orvane_bench --benchmark_filter=Mac
#include "common/algid.h"
#include "hash/ihash.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#ifdef ORVANE_HAVE_GCRYPT
#include <gcrypt.h>
#endif

#include <vector>

namespace {

constexpr size_t kMsg = 16384;

// Describes one library MAC for orvaneMac. Both sizes are in bytes, and an ivBytes of 0 means the
// algorithm is started without an IV.
struct Alg {
    AlgId id;
    size_t keyBytes;
    size_t ivBytes;
};

const Alg kHmacSha256 { makeAlgId(ALGCAT_MAC, ALGMODE_HMAC, 0, ALG_SHA256), 32, 0 };
const Alg kHmacGost { makeAlgId(ALGCAT_MAC, ALGMODE_HMAC, 0, ALG_GOST34311), 32, 0 };
const Alg kGmacAes { makeAlgId(ALGCAT_MAC, ALGMODE_GMAC, 0, ALG_AES128), 16, 12 };
const Alg kPoly1305 { makeAlgId(ALGCAT_MAC, ALGMODE_CHACHA20_POLY1305, 0, ALG_POLY1305), 32, 0 };

// GMAC over AES authenticates the message as associated data given through Update.
void orvaneMac(benchmark::State& state, const Alg& a)
{
    IKeyedDigest* m = nullptr;
    if (createKeyedDigestCtx(a.id, &m) != 0) {
        state.SkipWithError("no object");
        return;
    }
    const std::vector<uint8_t> key(a.keyBytes, 0x4B), iv(a.ivBytes, 0x1C), msg(kMsg, 0xA5);
    // The key length is in bits: 32 bytes give 256. The key is set once, so each timed pass covers
    // only Init, Update, Final and GetDigest.
    m->SetKey(key.data(), uint32_t(8 * key.size()));
    uint8_t tag[64];
    for (auto _ : state) {
        // An algorithm without an IV gets an explicit null and length 0, since data() of an empty
        // vector need not be null.
        m->Init(iv.empty() ? nullptr : iv.data(), iv.size());
        m->Update(msg.data(), msg.size());
        m->Final();
        m->GetDigest(tag, sizeof(tag));
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMsg));
    m->Release();
}

// Runs one EVP_MAC algorithm. A null cipher or digest, or an ivBytes of 0, leaves that parameter
// out, so a single function serves HMAC (digest), GMAC (cipher and IV) and Poly1305 (none).
void opensslMac(benchmark::State& state, const char* mac, const char* cipher, const char* digest, size_t keyBytes,
    size_t ivBytes)
{
    EVP_MAC* impl = EVP_MAC_fetch(nullptr, mac, nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(impl);
    const std::vector<uint8_t> key(keyBytes, 0x4B), iv(ivBytes, 0x1C), msg(kMsg, 0xA5);
    // Room for three optional entries and the end marker. GMAC fills three slots with cipher, IV
    // and end; HMAC fills two and Poly1305 one.
    OSSL_PARAM params[4];
    size_t n = 0;
    if (cipher)
        params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(cipher), 0);
    if (digest)
        params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0);
    if (ivBytes)
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_IV, const_cast<uint8_t*>(iv.data()), iv.size());
    // OpenSSL finds the end of the array by this marker, so it has to follow the last entry used.
    params[n] = OSSL_PARAM_construct_end();
    uint8_t tag[64];
    size_t len = 0;
    for (auto _ : state) {
        // Key and parameters are passed again for every message, so unlike in orvaneMac the key
        // setup is part of the timed work.
        EVP_MAC_init(ctx, key.data(), key.size(), params);
        EVP_MAC_update(ctx, msg.data(), msg.size());
        EVP_MAC_final(ctx, tag, &len, sizeof(tag));
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMsg));
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(impl);
}

// These wrappers keep "Mac" in each benchmark name, which is what the filter shown at the top
// matches.
void BM_Mac_Orvane_HmacSha256(benchmark::State& s) { orvaneMac(s, kHmacSha256); }
void BM_Mac_OpenSSL_HmacSha256(benchmark::State& s) { opensslMac(s, "HMAC", nullptr, "SHA256", 32, 0); }
void BM_Mac_Orvane_HmacGost34311(benchmark::State& s) { orvaneMac(s, kHmacGost); }
void BM_Mac_Orvane_GmacAes128(benchmark::State& s) { orvaneMac(s, kGmacAes); }
void BM_Mac_OpenSSL_GmacAes128(benchmark::State& s) { opensslMac(s, "GMAC", "AES-128-GCM", nullptr, 16, 12); }
void BM_Mac_Orvane_Poly1305(benchmark::State& s) { orvaneMac(s, kPoly1305); }
void BM_Mac_OpenSSL_Poly1305(benchmark::State& s) { opensslMac(s, "POLY1305", nullptr, nullptr, 32, 0); }

BENCHMARK(BM_Mac_Orvane_HmacSha256);
BENCHMARK(BM_Mac_OpenSSL_HmacSha256);
BENCHMARK(BM_Mac_Orvane_HmacGost34311);
BENCHMARK(BM_Mac_Orvane_GmacAes128);
BENCHMARK(BM_Mac_OpenSSL_GmacAes128);
BENCHMARK(BM_Mac_Orvane_Poly1305);
BENCHMARK(BM_Mac_OpenSSL_Poly1305);

#ifdef ORVANE_HAVE_GCRYPT
void BM_Mac_Gcrypt_HmacGostR341194(benchmark::State& state)
{
    // The version check initialises libgcrypt and must precede its other calls; the control call
    // below then marks initialisation as complete.
    if (!gcry_check_version(nullptr)) {
        state.SkipWithError("libgcrypt");
        return;
    }
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    const std::vector<uint8_t> key(32, 0x4B), msg(kMsg, 0xA5);
    gcry_mac_hd_t h;
    if (gcry_mac_open(&h, GCRY_MAC_HMAC_GOSTR3411_94, 0, nullptr) != 0) {
        state.SkipWithError("no GOST R 34.11-94 HMAC");
        return;
    }
    uint8_t tag[32];
    for (auto _ : state) {
        gcry_mac_setkey(h, key.data(), key.size());
        gcry_mac_write(h, msg.data(), msg.size());
        // gcry_mac_read uses len both as the buffer's capacity and as the count written, so it is
        // reset to 32 before each read.
        size_t len = sizeof(tag);
        gcry_mac_read(h, tag, &len);
        benchmark::DoNotOptimize(tag);
    }
    gcry_mac_close(h);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMsg));
}
BENCHMARK(BM_Mac_Gcrypt_HmacGostR341194);
#endif

} // namespace
