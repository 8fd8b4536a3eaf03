// Block ciphers on 16 KiB buffers: the library's objects beside OpenSSL (stock, and with its
// CPU extensions masked through OPENSSL_ia32cap in a child process, since OpenSSL reads that
// variable once at load) and libgcrypt's GOST 28147-89.
//   build/bench/orvane_bench --benchmark_filter=Cipher
#include "symmetric/symcipher_factory.h"

#include "masked_openssl.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#ifdef ORVANE_HAVE_GCRYPT
#include <gcrypt.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>


namespace {

// Times encryption of one fixed-size buffer per iteration in three ways: through ISymCipher,
// through OpenSSL in this process, and through OpenSSL in a masked child. The child is recognised
// during static initialisation by kChild, which times the named cipher and reports back before any
// benchmark runs. The parent feeds that figure to the benchmark library as manual time. Key set-up
// stays outside the timed loops, and the rows at the end pair the same algorithm, key length and
// IV length across the implementations.
constexpr size_t kBuf = 16384;
// AES-NI, PCLMULQDQ, SHA-NI, AVX and the other vector extensions off: OpenSSL's integer code.

struct OpenSslAlg {
    // The name is used both to fetch the cipher and to find the entry again in the child, so it
    // must be unique in the table. Lengths are in bytes; aead makes each call a complete message.
    const char* name;
    int keyLen;
    int ivLen;
    bool aead;
};

// Seconds per 16 KiB call of one OpenSSL cipher, over `calls` calls.
double timeOpenSsl(const OpenSslAlg& a, long calls)
{
    // The 32 spare output bytes leave room beyond the input length, as EVP_EncryptUpdate may write
    // up to a block more than it is given.
    std::vector<uint8_t> key(size_t(a.keyLen), 0x11), iv(size_t(a.ivLen), 0x22), in(kBuf, 0x33), out(kBuf + 32);
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, a.name, nullptr);
    if (c == nullptr)
        return -1;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), iv.data());
    int len = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) {
        // Each GCM call is a new message: passing just the IV restarts the counter and tag but
        // keeps the expanded key. CTR and CBC skip this and carry their state from call to call.
        if (a.aead)
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
        EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), int(in.size()));
        if (a.aead)
            EVP_EncryptFinal_ex(ctx, out.data() + len, &len);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
    return s / double(calls);
}

const OpenSslAlg kOpenSsl[] = {
    { "AES-128-CTR", 16, 16, false },
    { "AES-256-GCM", 32, 12, true },
    { "DES-EDE3-CBC", 24, 8, false },
};

// Child mode: time one OpenSSL cipher and report seconds per call.
const bool kChild = [] {
    // Null means an ordinary run, and registration goes on as usual. Otherwise finishChild must
    // not return, or the loop would go on and report a second result.
    const char* name = benchmask::childArgument("cipher");
    if (name == nullptr)
        return false;
    for (const auto& a : kOpenSsl)
        if (std::strcmp(a.name, name) == 0) {
            // The first 50 calls are thrown away so that start-up costs stay out of the 2000 that
            // count, about 32.8 MB of input.
            timeOpenSsl(a, 50); // warm up
            benchmask::finishChild(timeOpenSsl(a, 2000));
        }
    benchmask::finishChild(-1);
}();

// The tag "cipher" must match the one kChild asks for, or the child would not see its request.
double timeMaskedChild(const char* alg) { return benchmask::runMaskedChild("cipher", alg, benchmask::kPortable); }

void BM_CipherOpenSsl(benchmark::State& state, const OpenSslAlg& a)
{
    // A short trial whose time is discarded; only a negative result matters, meaning the fetch
    // failed. The fetch below relies on this check.
    const double perCall = timeOpenSsl(a, 20);
    if (perCall < 0) {
        state.SkipWithError("cipher not available");
        return;
    }
    std::vector<uint8_t> key(size_t(a.keyLen), 0x11), iv(size_t(a.ivLen), 0x22), in(kBuf, 0x33), out(kBuf + 32);
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, a.name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), iv.data());
    int len = 0;
    for (auto _ : state) {
        if (a.aead)
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
        EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), int(in.size()));
        if (a.aead)
            EVP_EncryptFinal_ex(ctx, out.data() + len, &len);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuf));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
}

void BM_CipherOpenSslMasked(benchmark::State& state, const OpenSslAlg& a)
{
    const double perCall = timeMaskedChild(a.name);
    // Zero is refused along with -1, since a zero time per call would give no meaningful
    // throughput.
    if (perCall <= 0) {
        state.SkipWithError("masked OpenSSL child failed");
        return;
    }
    // No encryption happens here; each iteration is credited with the child's average. At 10
    // microseconds per call, 16384 bytes come out as about 1.64 GB/s, whatever the iteration
    // count.
    for (auto _ : state)
        state.SetIterationTime(perCall);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuf));
}

// The library's object through ISymCipher, as the engine drives it: whole blocks, then the tail.
void BM_CipherLibrary(benchmark::State& state, AlgId id, int keyBytes, int ivBytes)
{
    ISymCipher* c = nullptr;
    if (createSymCipherCtx(id, nullptr, &c) != SC_OK) {
        state.SkipWithError("no object");
        return;
    }
    std::vector<uint8_t> key(size_t(keyBytes), 0x11), iv(size_t(ivBytes), 0x22), in(kBuf, 0x33), out(kBuf + 32);
    // SetKey counts in bits and SetIV in bytes: 16 key bytes are passed as 128.
    c->SetKey(key.data(), uint32_t(keyBytes * 8), true);
    c->SetIV(iv.data(), uint32_t(ivBytes));
    const bool aead = algMode(id) == ALGMODE_GCM;
    uint32_t len = 0;
    for (auto _ : state) {
        if (aead) {
            // As on the OpenSSL side, GCM sets its IV again for each message, so both sides time
            // whole messages.
            c->SetIV(iv.data(), uint32_t(ivBytes));
            c->ProcessFinal(out.data(), &len, in.data(), uint32_t(kBuf), 8, 0);
        } else {
            // The length is given in blocks: a block size of 16 makes 1024, one of 8 makes 2048,
            // with no remainder in either case.
            c->ProcessBlocks(out.data(), in.data(), uint32_t(kBuf / uint32_t(c->GetBlockSize())));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuf));
    c->Release();
}

#ifdef ORVANE_HAVE_GCRYPT
// libgcrypt's GOST 28147-89 in the given mode; its ECB is the peer of the gamma mode too, which
// libgcrypt lacks (one block encryption per 8 bytes either way).
void BM_CipherLibgcryptGost(benchmark::State& state, int mode)
{
    // libgcrypt wants the version check before other calls, and its secure memory setting before
    // initialisation is declared finished.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    gcry_cipher_hd_t h;
    if (gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, mode, 0) != 0) {
        state.SkipWithError("no GOST 28147-89 in libgcrypt");
        return;
    }
    std::vector<uint8_t> key(32, 0x11), iv(8, 0x22), in(kBuf, 0x33), out(kBuf);
    gcry_cipher_setkey(h, key.data(), key.size());
    // ECB takes no IV. In CFB the IV is set once, and the chaining then runs on across iterations.
    if (mode != GCRY_CIPHER_MODE_ECB)
        gcry_cipher_setiv(h, iv.data(), iv.size());
    for (auto _ : state) {
        gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuf));
    gcry_cipher_close(h);
}
BENCHMARK_CAPTURE(BM_CipherLibgcryptGost, CFB, GCRY_CIPHER_MODE_CFB);
BENCHMARK_CAPTURE(BM_CipherLibgcryptGost, ECB, GCRY_CIPHER_MODE_ECB);
#endif

} // namespace

BENCHMARK_CAPTURE(BM_CipherLibrary, AES_128_CTR, makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_CTR, 0, ALG_AES128), 16, 16);
// The rows pick their entry by index, so reordering kOpenSsl would put the wrong cipher under a
// label.
BENCHMARK_CAPTURE(BM_CipherOpenSsl, AES_128_CTR, kOpenSsl[0]);
// The fixed iteration count keeps the benchmark library from calling the body again with growing
// counts, each of which would start another child.
BENCHMARK_CAPTURE(BM_CipherOpenSslMasked, AES_128_CTR, kOpenSsl[0])->UseManualTime()->Iterations(1000);
BENCHMARK_CAPTURE(BM_CipherLibrary, AES_256_GCM, makeAlgId(ALGCAT_AUTHENTICATED, ALGMODE_GCM, 0, ALG_AES256), 32, 12);
BENCHMARK_CAPTURE(BM_CipherOpenSsl, AES_256_GCM, kOpenSsl[1]);
BENCHMARK_CAPTURE(BM_CipherOpenSslMasked, AES_256_GCM, kOpenSsl[1])->UseManualTime()->Iterations(1000);
BENCHMARK_CAPTURE(BM_CipherLibrary, DES_EDE3_CBC, makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_CBC, 0, ALG_TDES), 24, 8);
BENCHMARK_CAPTURE(BM_CipherOpenSsl, DES_EDE3_CBC, kOpenSsl[2]);
BENCHMARK_CAPTURE(BM_CipherOpenSslMasked, DES_EDE3_CBC, kOpenSsl[2])->UseManualTime()->Iterations(1000);
BENCHMARK_CAPTURE(BM_CipherLibrary, GOST28147_CFB, makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_CFB, 0, ALG_GOST28147), 32, 8);
BENCHMARK_CAPTURE(BM_CipherLibrary, GOST28147_ECB, makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_ECB, 0, ALG_GOST28147), 32, 0);
BENCHMARK_CAPTURE(BM_CipherLibrary, GOST28147_CTR, makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_CTR, 0, ALG_GOST28147), 32, 8);
