// connect to "connected" for a loopback tunnel with Debian's openvpn behind Tessaly_serv,
// split into the engine's self-test, the process start (connect until the hold is announced)
// and the tunnel set-up (hold release until CONNECTED), beside plain `openvpn --config` with
// the same tunnel. Run: build/bench/service/orvane_openvpn_bench (as any user; no device).
#include "correctness_check.h"
#include "loopback_support.h"
#include "management_interface.h"
#include "service_paths.h"
#include "tessaly.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Set-up encrypts the client key with this password and the needPassword handler answers with it,
// so both uses must keep the same value.
const QString kPassword = QStringLiteral("bench pw");

using loopback::freeUdpPort;
using loopback::runOpenssl;

// A CA, server and client certificates, a running server and two client configurations.
struct Setup {
    // The order matters: certificates first, then the server that loads them, then the client
    // files, which need the server's port.
    Setup()
    {
        const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
        // Self-signed, and its key signs both certificates made in the loop below.
        runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", p("ca.key"), "-out",
                    p("ca.crt"), "-subj", "/CN=CA", "-days", "2"});
        for (const QString& n : {QStringLiteral("server"), QStringLiteral("client")}) {
            runOpenssl({"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", p(n + ".key"), "-out",
                        p(n + ".csr"), "-subj", "/CN=" + n});
            runOpenssl({"x509", "-req", "-in", p(n + ".csr"), "-CA", p("ca.crt"), "-CAkey", p("ca.key"),
                        "-CAcreateserial", "-out", p(n + ".crt"), "-days", "2"});
        }
        // The encrypted copy is for service.ovpn, so that connect has to go through the password
        // request. The clear client.key stays for plain.ovpn, where nobody answers a prompt.
        runOpenssl({"pkcs8", "-topk8", "-in", p("client.key"), "-out", p("client.enc.key"), "-v2", "aes-256-cbc",
                    "-passout", "pass:" + kPassword});
        // The probe socket is closed by the time this returns, so the server can bind the number.
        const int udp = freeUdpPort();
        server.start(QStringLiteral("/usr/sbin/openvpn"),
                     {"--dev", "null", "--tls-server", "--dh", "none", "--local", "127.0.0.1", "--lport",
                      QString::number(udp), "--proto", "udp", "--ca", p("ca.crt"), "--cert", p("server.crt"), "--key",
                      p("server.key"), "--verb", "0"});
        server.waitForStarted(5000);
        // The certificate names are relative; the plain run resolves them by making the temporary
        // folder its working directory.
        const QByteArray common = "dev null\ntls-client\nproto udp\nremote 127.0.0.1 " + QByteArray::number(udp) +
                                  "\nca ca.crt\ncert client.crt\nverb 3\n";
        write("service.ovpn", common + "key client.enc.key\n");
        write("plain.ovpn", common + "key client.key\nnobind\n");
        // Set before vpnProgramPath() is asked for the name of the link.
        servicepaths::setProgramDir(dir.path());
        QFile::link(QStringLiteral(ORVANE_VPN_PROGRAM), servicepaths::vpnProgramPath());
        servicepaths::setEnginePath(QStringLiteral(ORVANE_ENGINE_MODULE));
    }
    ~Setup()
    {
        server.terminate();
        server.waitForFinished(3000);
    }
    QString p(const QString& name) const { return dir.filePath(name); }
    // Replaces an earlier file of that name; the QFile closes on return, so the text is on disk
    // before a process reads it.
    void write(const char* name, const QByteArray& text)
    {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    // Declared before the server, so it is destroyed after it and the files outlast the process
    // that uses them.
    QTemporaryDir dir;
    QProcess server;
};

// Built on the first call and shared by both benchmarks, so neither times the certificates or the
// server start.
Setup& setup()
{
    static Setup s;
    return s;
}

void BM_ServiceConnect(benchmark::State& state)
{
    Setup& s = setup();
    double selfTestMs = 0, startMs = 0, tunnelMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Timed separately, ahead of the restart below, so this run is not part of the iteration
        // time.
        selfTestMs += double(runCorrectnessCheck(s.p("selftest.log")) == 0 ? clock.nsecsElapsed() : 0) / 1e6;

        Tessaly t;
        const qint64 id = t.create();
        t.setConfig(id, s.p("service.ovpn"));
        t.setLog(id, s.p("service.log"));
        // Zero means "not seen yet"; the handlers store nanoseconds since the clock's restart.
        qint64 readyAt = 0, upAt = 0;
        // The handlers are attached before t.connect(id), so no signal can come too early for
        // them.
        QObject::connect(t.connection(id).get(), &ManagementInterface::ready, &t, [&](const ManagementInterface*) {
            readyAt = clock.nsecsElapsed();
        });
        QObject::connect(&t, &Tessaly::needPassword, &t, [&](qint64 who, const QString&) { t.replyPassword(who, kPassword); });
        QObject::connect(&t, &Tessaly::connected, &t, [&](qint64, const QString&) { upAt = clock.nsecsElapsed(); });
        clock.restart();
        const qint64 startAt = 0;
        t.connect(id); // includes the engine's self-test again, as every connect does
        QDeadlineTimer deadline(20000);
        // The handlers run from this event loop. Without WaitForMoreEvents, processEvents returns
        // when nothing is pending, so the loop polls instead of sleeping.
        while (!upAt && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!upAt || !readyAt) {
            state.SkipWithError("no CONNECTED state");
            break;
        }
        // Seconds, as manual timing expects. With readyAt at 40 ms and upAt at 100 ms, the
        // iteration takes 0.1 s, split into 40 ms of start and 60 ms of tunnel.
        state.SetIterationTime(double(upAt - startAt) / 1e9);
        startMs += double(readyAt - startAt) / 1e6;
        tunnelMs += double(upAt - readyAt) / 1e6;
        // Comes after the time is recorded, so the teardown is not counted.
        t.disconnect(id);
    }
    const double n = double(state.iterations());
    // Averages per iteration. start_ms and tunnel_ms add up to the reported time; selftest_ms is a
    // separate measurement and must not be added to them.
    state.counters["selftest_ms"] = selfTestMs / n;
    state.counters["start_ms"] = startMs / n; // self-test, process start, management connection, hold
    state.counters["tunnel_ms"] = tunnelMs / n;
}
// The count is fixed because each iteration starts real processes; the library would otherwise
// choose it.
BENCHMARK(BM_ServiceConnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainOpenvpnConfig(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        QElapsedTimer clock;
        // Started before the QProcess exists, so the process start is counted, as it is on the
        // service side.
        clock.start();
        QProcess vpn;
        vpn.setWorkingDirectory(s.dir.path());
        vpn.start(QStringLiteral("/usr/sbin/openvpn"), {"--config", s.p("plain.ovpn")});
        vpn.waitForStarted(5000);
        QByteArray out;
        QDeadlineTimer deadline(20000);
        // Output is gathered across reads because the message may arrive in pieces. The loop also
        // ends when openvpn exits early, without using up the 20 s.
        while (!out.contains("Initialization Sequence Completed") && !deadline.hasExpired() &&
               vpn.state() == QProcess::Running) {
            vpn.waitForReadyRead(100);
            out += vpn.readAll();
        }
        if (!out.contains("Initialization Sequence Completed")) {
            // The end of the output goes into the error; on the break, QProcess's destructor kills
            // a process still running.
            state.SkipWithError(("openvpn did not connect: " + out.right(300)).constData());
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        vpn.terminate();
        vpn.waitForFinished(3000);
    }
}
BENCHMARK(BM_PlainOpenvpnConfig)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, since they use QProcess and process events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
