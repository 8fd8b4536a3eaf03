// The engine's cost over the library at 8 KiB blocks: Kupyna-256, GOST 34.311-95, Kalyna-128
// CTR and GOST 28147-89 CFB through OpenSSL's EVP interface with the engine module loaded as
// OpenSSL loads it, beside the same library objects called directly. bench/engine_speed.sh
// gives the same comparison through "openssl speed".
#include "common/algid.h"
#include "hash/ihash.h"
#include "symmetric/symcipher_factory.h"

#include "engine_module.h"

#include <benchmark/benchmark.h>
#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 8192;

const std::vector<uint8_t>& block()
{
    static const std::vector<uint8_t> b(kBlock, 0x5A);
    return b;
}

// Forwards to the loader's function-local static, so a failed load stays null for the whole
// process and the engine benchmarks below report an error instead of running.
ENGINE* engine() { return benchengine::engine(); }

void BM_LibraryDigest(benchmark::State& state, AlgId id)
{
    IHash* h = nullptr;
    createHashCtx(id, &h);
    uint8_t out[64];
    for (auto _ : state) {
        // Init inside the loop makes each iteration a complete digest of one 8 KiB block, matching
        // the engine loop, which also initialises its context every time.
        h->Init(nullptr, 0);
        h->Update(block().data(), kBlock);
        h->Final();
        h->GetDigest(out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    h->Release();
    // The count is widened to 64 bits before multiplying: 1000 iterations give 8,192,000 bytes,
    // which the framework divides by the elapsed time.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

void BM_EngineDigest(benchmark::State& state, const char* name)
{
    // Testing engine() first also loads the module before OBJ_sn2nid runs, so short names
    // registered during loading can be found. An unknown name ends as a null digest and is skipped
    // below.
    const EVP_MD* md = engine() ? ENGINE_get_digest(engine(), OBJ_sn2nid(name)) : nullptr;
    if (md == nullptr) {
        state.SkipWithError("engine digest not available");
        return;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t out[64];
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, engine());
        EVP_DigestUpdate(ctx, block().data(), kBlock);
        EVP_DigestFinal_ex(ctx, out, nullptr);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

// A keyed stream object; each iteration enciphers one more 8 KiB chunk of one long message.
void BM_LibraryCipher(benchmark::State& state, AlgId id, uint32_t keyBytes, uint32_t ivBytes)
{
    ISymCipher* c = nullptr;
    createSymCipherCtx(id, nullptr, &c);
    const std::vector<uint8_t> key(keyBytes, 1), iv(ivBytes, 2);
    // SetKey takes the length in bits, so 16 bytes become 128 and 32 become 256, while SetIV takes
    // bytes. Both stay outside the loop, leaving only enciphering to be timed.
    c->SetKey(key.data(), keyBytes * 8, true);
    c->SetIV(iv.data(), ivBytes);
    std::vector<uint8_t> out(kBlock);
    for (auto _ : state) {
        uint32_t len = 0;
        c->ProcessFinal(out.data(), &len, block().data(), uint32_t(kBlock), 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    c->Release();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

void BM_EngineCipher(benchmark::State& state, const char* name, uint32_t keyBytes, uint32_t ivBytes)
{
    const EVP_CIPHER* cipher = engine() ? ENGINE_get_cipher(engine(), OBJ_sn2nid(name)) : nullptr;
    if (cipher == nullptr) {
        state.SkipWithError("engine cipher not available");
        return;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const std::vector<uint8_t> key(keyBytes, 1), iv(ivBytes, 2);
    // Key and IV are set once and no Final call follows, so successive updates continue one
    // stream, as in the library benchmark.
    EVP_EncryptInit_ex(ctx, cipher, engine(), key.data(), iv.data());
    // EVP_EncryptUpdate may write up to one cipher block less a byte beyond its input length, and
    // the 64 spare bytes leave room for that.
    std::vector<uint8_t> out(kBlock + 64);
    for (auto _ : state) {
        int len = 0;
        EVP_EncryptUpdate(ctx, out.data(), &len, block().data(), int(kBlock));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

BENCHMARK_CAPTURE(BM_LibraryDigest, Kupyna256, AlgId(0x02000019));
BENCHMARK_CAPTURE(BM_EngineDigest, Kupyna256, "Dstu7564_256");
BENCHMARK_CAPTURE(BM_LibraryDigest, Gost34311, AlgId(0x02000010));
BENCHMARK_CAPTURE(BM_EngineDigest, Gost34311, "dstu34311");
BENCHMARK_CAPTURE(BM_LibraryCipher, Kalyna128Ctr, AlgId(0x01050007), 16u, 16u);
BENCHMARK_CAPTURE(BM_EngineCipher, Kalyna128Ctr, "Dstu7624ctr_128", 16u, 16u);
BENCHMARK_CAPTURE(BM_LibraryCipher, Gost28147Cfb, AlgId(0x01030003), 32u, 8u);
BENCHMARK_CAPTURE(BM_EngineCipher, Gost28147Cfb, "dstu28147-cfb", 32u, 8u);

} // namespace
