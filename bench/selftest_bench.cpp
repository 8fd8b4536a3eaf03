// The known-answer self-test that the service runs before every connection: the whole run
// (aim: under 250 ms once the public-key suites are in) and each suite on its own.
#include "selftest/selftest.h"

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

void BM_SelfTestFull(benchmark::State& state)
{
    for (auto _ : state) {
        std::ostringstream out;
        benchmark::DoNotOptimize(runSelfTests(out, 0));
    }
}
BENCHMARK(BM_SelfTestFull)->Unit(benchmark::kMillisecond);

// One algorithm number per suite of the full run and of the selector-only suites built.
void BM_SelfTestSuite(benchmark::State& state)
{
    const unsigned selector = unsigned(state.range(0));
    for (auto _ : state) {
        std::ostringstream out;
        benchmark::DoNotOptimize(runSelfTests(out, selector));
    }
}
BENCHMARK(BM_SelfTestSuite)
    ->ArgName("selector")
    ->Args({1})   // DES
    ->Args({2})   // triple DES
    ->Args({3})   // GOST 28147-89
    ->Args({4})   // AES
    ->Args({7})   // DSTU 7624
    ->Args({12})  // DSTU 8845
    ->Args({14})  // RC2
    ->Args({15})  // ChaCha20 and the AEAD
    ->Args({16})  // GOST 34.311-95
    ->Args({18})  // SHA-1 and HMAC-SHA-1
    ->Args({19})  // SHA-2
    ->Args({25})  // DSTU 7564 and its KMAC
    ->Args({28})  // SHA-3 and SHAKE
    ->Args({120}) // KDF1
    ->Args({121}) // KDF2
    ->Args({122}) // KDF3
    ->Args({126}) // PBKDF1
    ->Args({127}) // PBKDF2
    ->Args({128}) // PFX derivation
    ->Args({131}) // PBES2
    ->Args({132}) // PBMAC1
    ->Args({134}) // EMSA1
    ->Args({135}) // EMSA2
    ->Args({136}) // EMSA3
    ->Args({137}) // EMSA4
    ->Args({138}) // EMSR1
    ->Args({140}) // EMSR3
    ->Args({141}) // EME1
    ->Args({142}) // EME2 (OAEP)
    ->Args({143}) // DSTU 9041 encoding
    ->Args({144}) // Poly1305
    ->Unit(benchmark::kMicrosecond);

} // namespace
