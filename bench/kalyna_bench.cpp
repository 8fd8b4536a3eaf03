// Kalyna, Strumok and ChaCha20-Poly1305 throughput on 16 KiB buffers, beside OpenSSL's
// ChaCha20-Poly1305 (stock, and with OPENSSL_ia32cap masking every CPU extension so that its
// portable C code runs). OpenSSL reads OPENSSL_ia32cap once when it loads, so the masked figure
// comes from a child run of this program started with that variable set.
#include "symmetric/symcipher_factory.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It must stay outside the unnamed namespace to name
// the C library's variable.
extern char** environ;

namespace {

constexpr size_t kBuf = 16384;

// Returns one shared, writable buffer, filled on first use so that the child can reach it during
// static initialisation. BM_Library enciphers it in place, so later benchmarks see whatever bytes
// earlier ones left; only the size matters to them.
std::vector<uint8_t>& buffer()
{
    static std::vector<uint8_t> b = [] {
        std::vector<uint8_t> v(kBuf + 64);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = uint8_t(i * 151 + 3);
        return v;
    }();
    return b;
}

// Keystream and block modes: one SetIV, then whole blocks.
void BM_Library(benchmark::State& state, AlgId id)
{
    ISymCipher* c = nullptr;
    if (createSymCipherCtx(id, nullptr, &c) != 0) {
        state.SkipWithError("no object");
        return;
    }
    const std::vector<uint8_t> key(size_t(c->GetKeySize()), 0x5A), iv(size_t(c->GetIVSize()), 0xA5);
    c->SetKey(key.data(), uint32_t(key.size() * 8), true);
    c->SetIV(iv.data(), uint32_t(iv.size()));
    auto& b = buffer();
    // Whole blocks in 16 KiB: a 16-byte block gives 1024 and a 32-byte block 512. The object must
    // report a nonzero block size, and one that divides 16,384 for the byte count below to be
    // exact.
    const uint32_t blocks = uint32_t(kBuf / uint32_t(c->GetBlockSize()));
    for (auto _ : state) {
        // Input and output are the same buffer, so each pass enciphers the previous result.
        // ClobberMemory makes the compiler treat those writes as observed.
        c->ProcessBlocks(b.data(), b.data(), blocks);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuf));
    c->Release();
}

// The AEAD: one message (nonce, 16 KiB, tag) per iteration.
void BM_LibraryAead(benchmark::State& state)
{
    ISymCipher* c = nullptr;
    if (createSymCipherCtx(0x0C29900F, nullptr, &c) != 0) {
        state.SkipWithError("no object");
        return;
    }
    const uint8_t key[32] = {1}, nonce[12] = {2}, aad[12] = {3};
    c->SetParam(0, aad, sizeof(aad), 0);
    c->SetKey(key, 256, true);
    auto& b = buffer();
    // The 16 extra bytes are room for the Poly1305 tag after the ciphertext.
    std::vector<uint8_t> out(kBuf + 16);
    for (auto _ : state) {
        uint32_t len = 0;
        // The nonce is set again for every message, while the key and associated data are given
        // once before the loop.
        c->SetIV(nonce, 12);
        c->ProcessFinal(out.data(), &len, b.data(), kBuf, 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuf));
    c->Release();
}

// Seals one message with the same key, nonce and associated data as BM_LibraryAead. The order is
// fixed by EVP: associated data goes in first, with a null output, then the plaintext, and the tag
// can be read only after the final call. Both BM_OpenSslAead and the child use this function, so
// their figures cover the same work.
void openSslSeal(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, uint8_t* out)
{
    static const uint8_t key[32] = {1}, nonce[12] = {2}, aad[12] = {3};
    int len = 0;
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key, nonce);
    EVP_EncryptUpdate(ctx, nullptr, &len, aad, sizeof(aad));
    EVP_EncryptUpdate(ctx, out, &len, buffer().data(), int(kBuf));
    EVP_EncryptFinal_ex(ctx, out + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, out + kBuf);
}

void BM_OpenSslAead(benchmark::State& state)
{
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<uint8_t> out(kBuf + 16);
    for (auto _ : state) {
        openSslSeal(ctx, cipher, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuf));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}

// Integer code only: no SSSE3/AVX/AVX2/AVX-512/BMI/ADX, no AES-NI/PCLMUL/SHA-NI.
const char* const kMaskPortable = "~0x1200020200000000:~0xF0290128";

// Nanoseconds per 16 KiB message measured by a child started with OPENSSL_ia32cap set.
double maskedNanos()
{
    // Zero means not measured yet. The framework may call the benchmark repeatedly, and the saved
    // figure avoids another half-second child each time.
    static double cached = 0;
    if (cached != 0)
        return cached;
    char tmpl[] = "/tmp/orvane_kalyna_bench_XXXXXX";
    // mkstemp replaces the X characters in tmpl with the real name. Only the path is needed, since
    // the child reopens the file itself.
    const int fd = mkstemp(tmpl);
    if (fd < 0)
        return -1;
    close(fd);
    std::vector<std::string> env;
    // An inherited OPENSSL_ia32cap entry is dropped so that the one added below is the only one;
    // 16 is the length of the name with its equals sign.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OPENSSL_ia32cap=", 16) != 0)
            env.emplace_back(*e);
    env.push_back(std::string("OPENSSL_ia32cap=") + kMaskPortable);
    env.push_back(std::string("ORVANE_AEAD_BENCH_CHILD=") + tmpl);
    // The pointers are taken only once env is complete, because a growing vector can move its
    // strings and leave earlier pointers dangling. The array must end with a null pointer.
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = 0;
    double ns = -1;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) == 0) {
        int status = 0;
        // Waiting for the child to exit ensures its result is written before the file is read.
        waitpid(pid, &status, 0);
        std::ifstream in(tmpl);
        in >> ns;
    }
    unlink(tmpl);
    cached = ns;
    return ns;
}

void BM_OpenSslAeadMasked(benchmark::State& state)
{
    const double ns = maskedNanos();
    if (ns <= 0) {
        state.SkipWithError("child run failed");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(ns * 1e-9);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBuf));
}

// The child: seal messages for about half a second and write ns per message.
struct ChildRun {
    // Runs during static initialisation. Without the variable it returns at once and the program
    // goes on to main; with it, the process measures, writes its result and exits.
    ChildRun()
    {
        const char* path = std::getenv("ORVANE_AEAD_BENCH_CHILD");
        if (path == nullptr)
            return;
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        std::vector<uint8_t> out(kBuf + 16);
        size_t n = 0;
        const auto start = std::chrono::steady_clock::now();
        std::chrono::duration<double, std::nano> spent {};
        do {
            for (int i = 0; i < 16; ++i, ++n)
                openSslSeal(ctx, cipher, out.data());
            spent = std::chrono::steady_clock::now() - start;
        } while (spent.count() < 5e8);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file. That matters because _Exit runs no destructors and flushes nothing.
        std::ofstream(path) << spent.count() / double(n) << "\n";
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        std::_Exit(0);
    }
} childRun;

} // namespace

BENCHMARK_CAPTURE(BM_Library, kalyna128_128_ecb, 0x01010007);
BENCHMARK_CAPTURE(BM_Library, kalyna128_128_ctr, 0x01050007);
BENCHMARK_CAPTURE(BM_Library, kalyna256_256_ecb, 0x01010009);
BENCHMARK_CAPTURE(BM_Library, kalyna256_256_ctr, 0x01050009);
BENCHMARK_CAPTURE(BM_Library, strumok256, 0x011C000C);
BENCHMARK_CAPTURE(BM_Library, chacha20, 0x011C000F);
BENCHMARK(BM_LibraryAead);
BENCHMARK(BM_OpenSslAead);
BENCHMARK(BM_OpenSslAeadMasked)->UseManualTime();
