// Hash throughput on 16 KiB messages: the library's objects beside OpenSSL (stock, and with
// OPENSSL_ia32cap masking its CPU extensions), libgcrypt's and nettle's GOST R 34.11-94.
// OpenSSL reads OPENSSL_ia32cap once when it loads, so the masked figures come from a child run
// of this program (started with that variable set), timed there and reported here.
#include "common/algid.h"
#include "hash/ihash.h"

#include "masked_openssl.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#ifdef ORVANE_HAVE_GCRYPT
#include <gcrypt.h>
#endif
#ifdef ORVANE_HAVE_NETTLE
#include <nettle/gosthash94.h>
#endif


namespace {

constexpr size_t kMsg = 16384;

// Builds the input on first use. Being function-local, it is also ready when kChild asks for it
// during static initialisation. Bytes wrap modulo 256: the first three are 7, 138 and 269 - 256 =
// 13.
const std::vector<uint8_t>& message()
{
    static const std::vector<uint8_t> m = [] {
        std::vector<uint8_t> v(kMsg);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = uint8_t(i * 131 + 7);
        return v;
    }();
    return m;
}

void BM_Library(benchmark::State& state, AlgId id)
{
    IHash* h = nullptr;
    // Creation returns 0 on success. A failure is reported as a skipped benchmark, before h is
    // used.
    if (createHashCtx(id, &h) != 0) {
        state.SkipWithError("no object");
        return;
    }
    const auto& m = message();
    uint8_t out[64];
    for (auto _ : state) {
        h->Init(nullptr, 0);
        h->Update(m.data(), m.size());
        h->Final();
        h->GetDigest(out, sizeof(out));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMsg));
    h->Release();
}

void BM_OpenSsl(benchmark::State& state, const char* name)
{
    // Fetching once outside the loop keeps the algorithm lookup out of the timing. The fetched
    // object is reference counted and needs the EVP_MD_free below.
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    const auto& m = message();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(m.data(), m.size(), out, &len, md, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMsg));
    EVP_MD_free(md);
}

// Nanoseconds per 16 KiB digest of OpenSSL's `name` with its CPU extensions masked.
double maskedNanos(const char* name, const char* mask) { return benchmask::runMaskedChild("hash", name, mask); }

// Reports a time measured elsewhere: the loop hashes nothing and only hands the child's figure to
// the framework. This works only when the benchmark is registered with UseManualTime. The
// framework may call the function several times while choosing an iteration count, but
// runMaskedChild caches its result, so a measured pair of name and mask costs one child run.
void BM_OpenSslMasked(benchmark::State& state, const char* name, const char* mask)
{
    const double ns = maskedNanos(name, mask);
    if (ns <= 0) {
        state.SkipWithError("child run failed");
        return;
    }
    // SetIterationTime takes seconds. A child result of 40,000 ns becomes 0.00004 s, which over
    // 16,384 bytes is reported as about 410 MB/s.
    for (auto _ : state)
        state.SetIterationTime(ns * 1e-9);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMsg));
}

// The child: time EVP_Digest for about half a second and report ns per message.
const bool kChild = [] {
    const char* name = benchmask::childArgument("hash");
    if (name == nullptr)
        return false;
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    const auto& m = message();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    size_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double, std::nano> spent {};
    do {
        // The clock is read once per 16 digests so that its cost hardly counts. At 40,000 ns per
        // digest a batch takes 640,000 ns, so the loop stops after 782 batches, and 500,480,000 ns
        // / 12,512 digests gives 40,000 again.
        for (int i = 0; i < 16; ++i, ++n)
            EVP_Digest(m.data(), m.size(), out, &len, md, nullptr);
        spent = std::chrono::steady_clock::now() - start;
    } while (spent.count() < 5e8);
    EVP_MD_free(md);
    benchmask::finishChild(spent.count() / double(n));
}();

#ifdef ORVANE_HAVE_GCRYPT
void BM_GcryptGost(benchmark::State& state)
{
    // libgcrypt initialises itself in this call, which has to come before its other functions.
    gcry_check_version(nullptr);
    const auto& m = message();
    uint8_t out[32];
    for (auto _ : state) {
        gcry_md_hash_buffer(GCRY_MD_GOSTR3411_94, out, m.data(), m.size());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMsg));
}
BENCHMARK(BM_GcryptGost);
#endif

#ifdef ORVANE_HAVE_NETTLE
void BM_NettleGost(benchmark::State& state)
{
    const auto& m = message();
    gosthash94_ctx ctx;
    uint8_t out[GOSTHASH94_DIGEST_SIZE];
    for (auto _ : state) {
        gosthash94_init(&ctx);
        // nettle takes the length before the data pointer, the reverse of the EVP and library
        // calls above.
        gosthash94_update(&ctx, m.size(), m.data());
        gosthash94_digest(&ctx, sizeof(out), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMsg));
}
BENCHMARK(BM_NettleGost);
#endif

} // namespace

BENCHMARK_CAPTURE(BM_Library, sha256, ALGID_SHA256);
BENCHMARK_CAPTURE(BM_OpenSsl, sha256, "SHA256");
// The masked entries need UseManualTime, because the wall time of their empty loops says nothing
// about hashing.
BENCHMARK_CAPTURE(BM_OpenSslMasked, sha256_no_shani, "SHA256", benchmask::kNoShaNi)->UseManualTime();
BENCHMARK_CAPTURE(BM_OpenSslMasked, sha256_portable, "SHA256", benchmask::kPortable)->UseManualTime();
BENCHMARK_CAPTURE(BM_Library, sha512, ALGID_SHA512);
BENCHMARK_CAPTURE(BM_OpenSsl, sha512, "SHA512");
BENCHMARK_CAPTURE(BM_OpenSslMasked, sha512_portable, "SHA512", benchmask::kPortable)->UseManualTime();
BENCHMARK_CAPTURE(BM_Library, sha1, ALGID_SHA1);
BENCHMARK_CAPTURE(BM_OpenSsl, sha1, "SHA1");
BENCHMARK_CAPTURE(BM_OpenSslMasked, sha1_portable, "SHA1", benchmask::kPortable)->UseManualTime();
BENCHMARK_CAPTURE(BM_Library, sha3_256, ALGID_SHA3_256);
BENCHMARK_CAPTURE(BM_OpenSsl, sha3_256, "SHA3-256");
BENCHMARK_CAPTURE(BM_OpenSslMasked, sha3_256_portable, "SHA3-256", benchmask::kPortable)->UseManualTime();
BENCHMARK_CAPTURE(BM_Library, shake128, ALGID_SHAKE128);
BENCHMARK_CAPTURE(BM_Library, gost34311, ALGID_GOST34311);
BENCHMARK_CAPTURE(BM_Library, kupyna256, ALGID_KUPYNA256);
BENCHMARK_CAPTURE(BM_Library, kupyna512, ALGID_KUPYNA512);
