// Random bytes: the library's generators (the engine's process-wide block-cipher generator
// over AES-256 first) against OpenSSL's default DRBG, at short and long requests.
#include "rng/irng.h"

#include <benchmark/benchmark.h>
#include <openssl/rand.h>

#include <vector>

static void BM_LibraryRng(benchmark::State& state, AlgId id)
{
    IRNG* rng = nullptr;
    if (createRngCtx(id, &rng) != 0 || rng->Init(nullptr, 0) != 0) {
        state.SkipWithError("generator unavailable");
        return;
    }
    std::vector<uint8_t> buf(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(rng->Generate(buf.data(), uint32_t(buf.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    rng->Release();
}
BENCHMARK_CAPTURE(BM_LibraryRng, process_dstu4145_aes256, AlgId(0x07000661))->Arg(32)->Arg(4096);
BENCHMARK_CAPTURE(BM_LibraryRng, hmac_drbg_sha256, AlgId(0x07001465))->Arg(32)->Arg(4096);
BENCHMARK_CAPTURE(BM_LibraryRng, hash_drbg_sha256, AlgId(0x07001464))->Arg(32)->Arg(4096);

static void BM_OpenSslRand(benchmark::State& state)
{
    std::vector<uint8_t> buf(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RAND_bytes(buf.data(), int(buf.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslRand)->Arg(32)->Arg(4096);
