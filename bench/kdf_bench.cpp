// PBKDF2 with 10 000 iterations, the cost of every key-container open: HMAC-SHA-256 beside
// OpenSSL's PKCS5_PBKDF2_HMAC and HMAC-GOST 34.311-95 beside libgcrypt's PBKDF2 over its
// GOST R 34.11-94 (a different S-box, the same amount of work).
#include "kdf/ikdf.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#if defined(ORVANE_HAVE_GCRYPT)
#include <gcrypt.h>
#endif

#include <cstdint>

namespace {

constexpr uint32_t ITERATIONS = 10000;
constexpr char PASSWORD[] = "container password";
constexpr uint8_t SALT[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };

// Times one full derivation per iteration. Salt and iteration count are set once before the loop,
// so Derive has to keep using them across calls.
void ours(benchmark::State& state, uint8_t hash)
{
    IKDF* k = nullptr;
    if (createKDFCtx(makeAlgId(ALGCAT_KDF, 0, hash, KDF_KIND_PBKDF2), &k) != SC_OK) {
        state.SkipWithError("no PBKDF2 object");
        return;
    }
    // SetParam takes an address and a byte length, so the constant is copied to a 4-byte variable
    // that can be pointed to.
    uint32_t iterations = ITERATIONS;
    k->SetParam(2, SALT, sizeof(SALT), 0);
    k->SetParam(3, &iterations, 4, 0);
    // With a 32-byte hash this is exactly one PBKDF2 block, or 10,000 HMAC computations; a 33-byte
    // key would need a second block and double the work. The other benchmarks here use the same
    // size.
    uint8_t key[32];
    for (auto _ : state) {
        // sizeof(PASSWORD) is 19 because it counts the terminating zero; subtracting 1 passes the
        // 18 characters alone, as the OpenSSL and libgcrypt calls do.
        k->Derive(PASSWORD, sizeof(PASSWORD) - 1, key, sizeof(key));
        benchmark::DoNotOptimize(key);
    }
    k->Release();
}

void BM_Pbkdf2_HmacSha256_Orvane(benchmark::State& state) { ours(state, ALG_SHA256); }
void BM_Pbkdf2_HmacGost34311_Orvane(benchmark::State& state) { ours(state, ALG_GOST34311); }

void BM_Pbkdf2_HmacSha256_OpenSSL(benchmark::State& state)
{
    uint8_t key[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(PASSWORD, int(sizeof(PASSWORD) - 1), SALT, int(sizeof(SALT)), int(ITERATIONS), EVP_sha256(),
            int(sizeof(key)), key);
        benchmark::DoNotOptimize(key);
    }
}

// One derivation is long enough that milliseconds read better than the default nanoseconds.
BENCHMARK(BM_Pbkdf2_HmacSha256_Orvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pbkdf2_HmacSha256_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pbkdf2_HmacGost34311_Orvane)->Unit(benchmark::kMillisecond);

#if defined(ORVANE_HAVE_GCRYPT)
void BM_Pbkdf2_HmacGost34311_Gcrypt(benchmark::State& state)
{
    uint8_t key[32];
    for (auto _ : state) {
        gcry_kdf_derive(PASSWORD, sizeof(PASSWORD) - 1, GCRY_KDF_PBKDF2, GCRY_MD_GOSTR3411_94, SALT, sizeof(SALT),
            ITERATIONS, sizeof(key), key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_Pbkdf2_HmacGost34311_Gcrypt)->Unit(benchmark::kMillisecond);
#endif

} // namespace
