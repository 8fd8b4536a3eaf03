// Cost of building a parameter set of a built-in curve: without a table, and with the comb
// table once the process holds it (every set after the first loads the per-process table
// and checks each point is on the curve). The first set's cost is the table computation,
// BM_GroupCombTable_* in ecgroup_bench.cpp.
#include "ec/params/ecparams_sets.h"

#include <benchmark/benchmark.h>

namespace {

template <class Create>
void build(benchmark::State& state, Create create)
{
    for (auto _ : state) {
        const int st = create();
        if (st != SC_OK) {
            state.SkipWithError("set not built");
            return;
        }
    }
}

template <unsigned M, F2mFamily F>
int binarySet(uint8_t precompute)
{
    std::shared_ptr<IECSystemParams<M, TBigPoly<M>>> s;
    return TF2mSystemParams<M, F>::Create(precompute, 0, false, s);
}

template <unsigned N>
int primeSet(uint8_t precompute)
{
    std::shared_ptr<IECSystemParams<N, TBigNum<N>>> s;
    return TFIPS1863FpSystemParams<N>::Create(precompute, 0, s);
}

void BM_ParamSet_Dstu257_NoTable(benchmark::State& st) { build(st, [] { return binarySet<257, F2mFamily::Dstu4145>(0); }); }
void BM_ParamSet_Dstu257_LoadTable(benchmark::State& st) { build(st, [] { return binarySet<257, F2mFamily::Dstu4145>(1); }); }
void BM_ParamSet_Dstu431_LoadTable(benchmark::State& st) { build(st, [] { return binarySet<431, F2mFamily::Dstu4145>(1); }); }
void BM_ParamSet_B283_LoadTable(benchmark::State& st) { build(st, [] { return binarySet<283, F2mFamily::Fips1863>(1); }); }
void BM_ParamSet_B571_LoadTable(benchmark::State& st) { build(st, [] { return binarySet<571, F2mFamily::Fips1863>(1); }); }
void BM_ParamSet_P256_NoTable(benchmark::State& st) { build(st, [] { return primeSet<256>(0); }); }
void BM_ParamSet_P256_LoadTable(benchmark::State& st) { build(st, [] { return primeSet<256>(1); }); }
void BM_ParamSet_P521_LoadTable(benchmark::State& st) { build(st, [] { return primeSet<521>(1); }); }

BENCHMARK(BM_ParamSet_Dstu257_NoTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParamSet_Dstu257_LoadTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParamSet_Dstu431_LoadTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParamSet_B283_LoadTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParamSet_B571_LoadTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParamSet_P256_NoTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParamSet_P256_LoadTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParamSet_P521_LoadTable)->Unit(benchmark::kMicrosecond);

} // namespace
