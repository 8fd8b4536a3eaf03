// connect to "connected" with the fake VPN program, split into the engine's self-test and the
// rest (process start, management connection, hold release, state notification).
// Run: build/bench/service/orvane_service_bench (the engine module and the fake program are
// taken from the build tree).
#include "correctness_check.h"
#include "management_interface.h"
#include "service_paths.h"
#include "tessaly.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>

namespace {

int instantSelfTest(char** text, int* length)
{
    *text = static_cast<char*>(std::malloc(1));
    **text = '\0';
    *length = 0;
    return 0;
}

struct Folder {
    Folder()
    {
        servicepaths::setProgramDir(dir.path());
        servicepaths::setEnginePath(QStringLiteral(ORVANE_ENGINE_MODULE));
        QFile::link(QStringLiteral(ORVANE_FAKE_VPN), servicepaths::vpnProgramPath());
        QFile f(dir.filePath(QStringLiteral("bench.ovpn")));
        f.open(QIODevice::WriteOnly);
        f.write("listen\naccept\nsend >HOLD:w Waiting for hold release:0\nexpect hold release\n"
                "send >STATE:w 1,CONNECTED,SUCCESS\nserve\n");
    }
    QTemporaryDir dir;
};

void connectToConnected(benchmark::State& state, bool withSelfTest)
{
    Folder folder;
    setSelfTestFunction(withSelfTest ? nullptr : instantSelfTest);
    for (auto _ : state) {
        Tessaly t;
        const qint64 id = t.create();
        t.setConfig(id, folder.dir.filePath(QStringLiteral("bench.ovpn")));
        t.setLog(id, folder.dir.filePath(QStringLiteral("bench.log")));
        bool up = false;
        QObject::connect(&t, &Tessaly::connected, &t, [&](qint64, const QString&) { up = true; });
        t.connect(id);
        QDeadlineTimer deadline(10000);
        while (!up && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!up)
            state.SkipWithError("no connected state");
        state.PauseTiming();
        t.disconnect(id);
        state.ResumeTiming();
    }
    setSelfTestFunction(nullptr);
}

void BM_SelfTestOnly(benchmark::State& state)
{
    Folder folder;
    const QString log = folder.dir.filePath(QStringLiteral("selftest.log"));
    for (auto _ : state)
        benchmark::DoNotOptimize(runCorrectnessCheck(log));
}

void BM_ConnectToConnectedWithoutSelfTest(benchmark::State& state) { connectToConnected(state, false); }
void BM_ConnectToConnected(benchmark::State& state) { connectToConnected(state, true); }

} // namespace

BENCHMARK(BM_SelfTestOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectToConnectedWithoutSelfTest)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ConnectToConnected)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
