// Random bytes: the library's generator against OpenSSL's default DRBG.
#include "rng/irng.h"

#include <benchmark/benchmark.h>
#include <openssl/rand.h>

#include <vector>

static void BM_LibraryRng(benchmark::State& state)
{
    IRNG* rng = nullptr;
    createRngCtx(0x07000661, &rng);
    rng->Init(nullptr, 0);
    std::vector<uint8_t> buf(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(rng->Generate(buf.data(), uint32_t(buf.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    rng->Release();
}
BENCHMARK(BM_LibraryRng)->Arg(32)->Arg(4096);

static void BM_OpenSslRand(benchmark::State& state)
{
    std::vector<uint8_t> buf(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RAND_bytes(buf.data(), int(buf.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslRand)->Arg(32)->Arg(4096);
