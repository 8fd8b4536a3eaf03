// The check of a user's configuration against its size and its shape: 4 MiB cut into lines of
// two bytes, against the same 4 MiB in lines of 254 bytes (openvpn's longest). The cost per
// byte of the short lines should stay near that of the long ones: the check is linear in the
// text, whatever its lines. The process's peak resident size is reported beside (run one case
// at a time, --benchmark_filter, to read it per case).
// Run: build/bench/service/orvane_config_check_bench
#include "config_check.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

QByteArray configuration(qsizetype lineBytes)
{
    const QByteArray line = (lineBytes <= 2 ? QByteArray("#") : "# " + QByteArray(lineBytes - 3, 'x')) + '\n';
    QByteArray text;
    text.reserve(4 << 20);
    while (text.size() + line.size() <= (4 << 20) - 16)
        text += line;
    return text + "client\n";
}

void checkText(benchmark::State& state)
{
    const QByteArray text = configuration(state.range(0));
    const ConfigFiles files; // the text names no file
    for (auto _ : state) {
        ConfigCheck r = checkConfigurationText(text, files);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kib"] = double(usage.ru_maxrss);
}
BENCHMARK(checkText)->Arg(2)->Arg(254)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
