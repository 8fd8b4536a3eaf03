// Connect on loopback as the client's Connect button does it, against plain openvpn on the same
// configuration file. One round is:
//   service  the real service program (OrvaneVPNSvc, started once, reached over its peer-checked
//            Qt Remote Objects socket): connect(id) until the service's `connected` signal, which
//            it sends on openvpn's CONNECTED state ("Initialization Sequence Completed"); it
//            includes the self-test, the configuration check, Tessaly_serv and openvpn starts
//            and the management conversation;
//   plain    `openvpn --config` on the same file until it prints "Initialization Sequence
//            Completed".
// Rounds alternate (service first in even rounds, plain first in odd ones), so a drift of the
// machine's load falls on both sides alike. The server is Debian's openvpn on 127.0.0.1 with no
// device; the certificates are P-256, made with the `openssl` tool.
// Run: build/bench/service/orvane_connect_compare [rounds] (default 20); as root or as a user
// in the group named by ORVANE_BENCH_GROUP (default: the service admits its own user).
// ORVANE_BENCH_SERVICE and ORVANE_BENCH_ENGINE name another build's service program (in its
// own folder, with its Tessaly_serv and engine module beside it) and engine module, to compare
// builds. With ORVANE_BENCH_ATTACH set it prints the service's pid and waits 5 s before the
// rounds (to attach strace or perf), and prints the end of the last connection log.
#include "correctness_check.h"
#include "loopback_support.h"
#include "rep_TessalyInterface_replica.h"
#include "ro_local/ro_local.h"
#include "service_paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRemoteObjectNode>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <unistd.h>
#include <vector>

namespace {

using loopback::freeUdpPort;
using loopback::runOpenssl;

template <class Ready>
bool waitFor(Ready ready, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Stats {
    std::vector<double> ms;
    double median() const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    double mean() const { return ms.empty() ? 0 : std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size()); }
};

class Bench {
public:
    bool setUp(QString* why)
    {
        const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
        if (!runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", p("ca.key"), "-out",
                         p("ca.crt"), "-subj", "/CN=CA", "-days", "2"})) {
            *why = QStringLiteral("openssl could not make the CA");
            return false;
        }
        for (const QString& n : {QStringLiteral("server"), QStringLiteral("client")}) {
            runOpenssl({"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", p(n + ".key"), "-out",
                        p(n + ".csr"), "-subj", "/CN=" + n});
            runOpenssl({"x509", "-req", "-in", p(n + ".csr"), "-CA", p("ca.crt"), "-CAkey", p("ca.key"),
                        "-CAcreateserial", "-out", p(n + ".crt"), "-days", "2"});
        }
        const int udp = freeUdpPort();
        m_server.start(QStringLiteral("/usr/sbin/openvpn"),
                       {"--dev", "null", "--tls-server", "--dh", "none", "--local", "127.0.0.1", "--lport",
                        QString::number(udp), "--proto", "udp", "--ca", p("ca.crt"), "--cert", p("server.crt"),
                        "--key", p("server.key"), "--verb", "0"});
        if (!m_server.waitForStarted(5000)) {
            *why = QStringLiteral("the openvpn server did not start");
            return false;
        }
        // One file for both sides; the service adds only its management options.
        QFile f(p("client.ovpn"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("dev null\ntls-client\nproto udp\nnobind\nremote 127.0.0.1 " + QByteArray::number(udp) +
                "\nca ca.crt\ncert client.crt\nkey client.key\nverb 3\n");
        f.close();

        // The service program through a link of its own folder, as the service tests start it.
        const QString program = p("OrvaneVPNSvc");
        QFile::link(qEnvironmentVariable("ORVANE_BENCH_SERVICE", QStringLiteral(ORVANE_SERVICE_PROGRAM)), program);
        m_socket = p("run/tessaly.sock");
        m_service.setProcessChannelMode(QProcess::MergedChannels);
        m_service.setStandardOutputFile(p("service.out"));
        const QString group = qEnvironmentVariable("ORVANE_BENCH_GROUP", QStringLiteral("orvane-bench-none"));
        m_service.start(program, {"--backend", "standard", "--socket", m_socket, "--group", group});
        if (!m_service.waitForStarted(5000) || !waitFor([&] { return QFile::exists(m_socket); }, 15000)) {
            *why = QStringLiteral("the service did not start; see ") + p("service.out");
            return false;
        }
        QString error;
        const rolocal::PeerPolicy trusted = ::geteuid() == 0 ? rolocal::superUser() : rolocal::sameUser();
        if (!rolocal::connectNode(&m_node, m_socket, trusted, 5000, &error)) {
            *why = error;
            return false;
        }
        m_replica.reset(m_node.acquire<TessalyInterfaceReplica>());
        if (!m_replica->waitForSource(5000)) {
            *why = QStringLiteral("no interface on the service's socket");
            return false;
        }
        QObject::connect(m_replica.get(), &TessalyInterfaceReplica::connected, [this](qint64 id, const QString&) {
            if (id == m_id)
                m_up = true;
        });
        QObject::connect(m_replica.get(), &TessalyInterfaceReplica::disconnected, [this](qint64 id) {
            if (id == m_id)
                m_down = true;
        });
        QObject::connect(m_replica.get(), &TessalyInterfaceReplica::fatalError, [this](qint64 id, const QString& msg) {
            if (id == m_id)
                m_fatal = msg;
        });
        auto created = m_replica->create();
        if (!waitFor([&] { return created.isFinished(); }, 5000))
            return false;
        m_id = created.returnValue();
        return true;
    }

    ~Bench()
    {
        m_replica.reset();
        m_service.terminate();
        m_service.waitForFinished(5000);
        m_server.terminate();
        m_server.waitForFinished(3000);
    }

    // The client's calls on Connect, then the wait for `connected`; a disconnect after.
    double serviceRound(QString* why)
    {
        m_up = m_down = false;
        m_fatal.clear();
        QElapsedTimer clock;
        clock.start();
        m_replica->setConfig(m_id, p("client.ovpn"));
        m_replica->setLog(m_id, p("connection.log"));
        m_replica->connect(m_id);
        if (!waitFor([&] { return m_up || !m_fatal.isEmpty(); }, 30000) || !m_up) {
            *why = QStringLiteral("no connection: ") + m_fatal;
            return -1;
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        m_replica->disconnect(m_id);
        waitFor([&] { return m_down; }, 10000);
        return ms;
    }

    double plainRound(QString* why)
    {
        QElapsedTimer clock;
        clock.start();
        QProcess vpn;
        vpn.setWorkingDirectory(m_dir.path());
        vpn.start(QStringLiteral("/usr/sbin/openvpn"), {"--config", p("client.ovpn")});
        QByteArray out;
        QDeadlineTimer deadline(30000);
        while (!out.contains("Initialization Sequence Completed") && !deadline.hasExpired() &&
               vpn.state() != QProcess::NotRunning) {
            vpn.waitForReadyRead(50);
            out += vpn.readAll();
        }
        if (!out.contains("Initialization Sequence Completed")) {
            *why = QStringLiteral("openvpn did not connect: ") + QString::fromUtf8(out.right(300));
            return -1;
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        vpn.terminate();
        vpn.waitForFinished(3000);
        return ms;
    }

    QString p(const QString& name) const { return m_dir.filePath(name); }
    qint64 servicePid() const { return m_service.processId(); }

private:
    QTemporaryDir m_dir;
    QProcess m_server, m_service;
    QString m_socket;
    QRemoteObjectNode m_node;
    std::unique_ptr<TessalyInterfaceReplica> m_replica;
    qint64 m_id = -1;
    bool m_up = false, m_down = false;
    QString m_fatal;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    // The self-test alone, in this process, through the engine module as the service loads it.
    servicepaths::setEnginePath(qEnvironmentVariable("ORVANE_BENCH_ENGINE", QStringLiteral(ORVANE_ENGINE_MODULE)));
    QTemporaryDir scratch;
    Stats selfTest;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (runCorrectnessCheck(scratch.filePath(QStringLiteral("selftest.log"))) != 0) {
            std::fprintf(stderr, "the self-test failed\n");
            return 1;
        }
        selfTest.ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }

    Bench bench;
    QString why;
    if (!bench.setUp(&why)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(why));
        return 1;
    }
    if (qEnvironmentVariableIsSet("ORVANE_BENCH_ATTACH")) {
        std::printf("service pid %lld\n", bench.servicePid());
        std::fflush(stdout);
        ::sleep(5);
    }
    // A warm-up round of each (page cache, the service's first module load).
    if (bench.serviceRound(&why) < 0 || bench.plainRound(&why) < 0) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    Stats service, plain;
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            const bool serviceSide = (side == 0) == (r % 2 == 0);
            const double ms = serviceSide ? bench.serviceRound(&why) : bench.plainRound(&why);
            if (ms < 0) {
                std::fprintf(stderr, "round %d: %s\n", r, qPrintable(why));
                return 1;
            }
            (serviceSide ? service : plain).ms.push_back(ms);
        }
    }
    if (qEnvironmentVariableIsSet("ORVANE_BENCH_ATTACH")) {
        QFile log(bench.p("connection.log"));
        log.open(QIODevice::ReadOnly);
        std::printf("%s\n", log.readAll().right(6000).constData());
    }
    std::printf("self-test (in-process, 5 runs): median %.1f ms\n", selfTest.median());
    std::printf("%d alternated rounds, connect to \"Initialization Sequence Completed\" on loopback:\n", rounds);
    std::printf("  service (Connect through OrvaneVPNSvc): median %.1f ms, mean %.1f ms\n", service.median(),
                service.mean());
    std::printf("  plain openvpn --config (same file):     median %.1f ms, mean %.1f ms\n", plain.median(),
                plain.mean());
    std::printf("  service / plain: median %.3f, mean %.3f\n", service.median() / plain.median(),
                service.mean() / plain.mean());
    return 0;
}
