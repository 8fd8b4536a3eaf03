// Each start is told its end once, whoever ends it: the check, openvpn, the server, her, the
// service. Debian's openvpn behind Tessaly_serv, counted on the service's `disconnected`.
#include "real_openvpn.h"
#include "rep_TessalyInterface_replica.h"
#include "ro_local/ro_local.h"

#include <QRemoteObjectNode>
#include <QSignalSpy>
#include <QUdpSocket>
#include <sys/stat.h>

using fakevpn::waitUntil;

namespace {

struct EndCase {
    const char* name;
    // Her lines beside the client's ordinary ones; {port} is the server's port.
    QStringList lines;
    bool server;        // a server runs, with the CA that signed her certificate
    bool foreignServer; // a server runs that trusts another CA only
    bool herDisconnect; // she stops the connected tunnel
};

class AttemptEnd : public realvpn::Fixture, public ::testing::WithParamInterface<EndCase> {};

const EndCase kCases[] = {
    // A line the check refuses (it would run a program as root): nothing runs.
    {"RefusedByTheCheck", {"dev null", "remote 127.0.0.1 {port}", "up /bin/true"}, false, false, false},
    // A text the check takes and openvpn refuses as it reads its options ("Options error"), and
    // one it ends on as it starts (a fatal line: a server's port no service has, not tried again).
    {"RefusedByOpenvpn", {"dev null", "remote 127.0.0.1 {port}", "auth-user-pass"}, false, false, false},
    {"FatalAsOpenvpnStarts", {"dev null", "remote 127.0.0.1 no-such-port", "resolv-retry 0"}, false, false, false},
    // The server refuses her certificate (over UDP she hears nothing of it); openvpn gives up
    // after its one try.
    {"ServerRefusesTheCertificate", {"dev null", "remote 127.0.0.1 {port}", "connect-retry-max 1", "hand-window 2"},
     false, true, false},
    // Nothing answers at the server's port; openvpn's handshake window ends its one try.
    {"ServerNeverAnswers", {"dev null", "remote 127.0.0.1 {port}", "connect-retry-max 1", "hand-window 2"}, false,
     false, false},
    {"HerDisconnect", {"dev null", "remote 127.0.0.1 {port}"}, true, false, true},
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Ways, AttemptEnd, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(AttemptEnd, IsToldOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    const EndCase& c = GetParam();
    int port = 0;
    QUdpSocket silent; // bound, never read: nothing answers
    if (c.server) {
        ASSERT_NO_FATAL_FAILURE(startLoopbackServer(port));
    } else if (c.foreignServer) {
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 path("other-ca.key"), "-out", path("other-ca.crt"), "-subj", "/CN=Other CA", "-days", "2"});
        port = realvpn::freeUdpPort();
        ASSERT_NE(port, 0);
        // A server like the others, trusting another CA than the one of her certificate.
        const QStringList args{"--dev", "null", "--local", "127.0.0.1", "--lport", QString::number(port), "--tls-server",
                               "--dh", "none", "--proto", "udp", "--ca", path("other-ca.crt"), "--cert", path("server.crt"),
                               "--key", path("server.key"), "--verb", "3"};
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.setStandardOutputFile(path("server.log"));
        server.start(QString::fromLatin1(realvpn::kOpenvpn), args);
        ASSERT_TRUE(server.waitForStarted(5000));
    } else {
        ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
        port = silent.localPort();
    }

    // Her configuration in her folder, checked as hers.
    const uid_t user = 65534;
    const QString home = path(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkdir(home));
    QStringList lines;
    for (const QString& l : c.lines)
        lines << QString(l).replace(QStringLiteral("{port}"), QString::number(port));
    clientConfig(lines);
    ASSERT_NO_FATAL_FAILURE(copyAsHers(home, user, clientFiles()));
    ASSERT_NO_FATAL_FAILURE(makeHers(home, user));

    Tessaly t(std::make_shared<ConnectionRegistry>(), user);
    const qint64 id = t.create();
    t.setConfig(id, home + QStringLiteral("/client.ovpn"));
    t.setLog(id, home + QStringLiteral("/connection.log"));
    QSignalSpy connected(&t, &Tessaly::connected);
    QSignalSpy disconnected(&t, &Tessaly::disconnected);
    QSignalSpy fatal(&t, &Tessaly::fatalError);
    QObject::connect(&t, &Tessaly::needPassword, &t, [&t](qint64 who, const QString& token) {
        if (token.isEmpty())
            t.replyPassword(who, realvpn::kKeyPassword);
    });
    t.connect(id);
    if (c.herDisconnect) {
        ASSERT_TRUE(waitUntil([&] { return !connected.isEmpty(); }, 30000))
            << read(QStringLiteral("home/connection.log")).constData();
        t.disconnect(id);
    }
    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }, 60000))
        << read(QStringLiteral("home/connection.log")).constData();
    // Told once the attempt has ended, and never again: not by what ends late, nor by the
    // stop the client sends after a fatal error.
    EXPECT_FALSE(t.connection(id) && t.connection(id)->running());
    if (!c.herDisconnect) {
        EXPECT_FALSE(fatal.isEmpty());
    }
    t.reinitialize(id);
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(disconnected.size(), 1) << read(QStringLiteral("home/connection.log")).constData();
    EXPECT_EQ(disconnected.at(0).at(0).toLongLong(), id);
    if (c.foreignServer) {
        EXPECT_TRUE(read(QStringLiteral("server.log")).contains("VERIFY ERROR"));
    }
}

// The service itself ends: each running attempt's end reaches her client once, before the link
// goes.
class ServiceEnd : public realvpn::Fixture {};

TEST_F(ServiceEnd, AnAttemptTheServiceEndsIsToldOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the service takes a root-owned configuration of root's as it stands";
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(startLoopbackServer(port));
    const QString config = clientConfig({"dev null", "remote 127.0.0.1 " + QString::number(port)});
    const QString program = path(QStringLiteral("OrvaneVPNSvc"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_SERVICE_PROGRAM), program));
    ASSERT_TRUE(QFile::link(QStringLiteral(ORVANE_ENGINE_MODULE), path(QStringLiteral("orvane_engine.so"))));
    const QString socket = path(QStringLiteral("run/tessaly.sock"));
    QProcess service;
    service.setProcessChannelMode(QProcess::MergedChannels);
    service.setStandardOutputFile(path(QStringLiteral("service.out")));
    service.start(program, {"--backend", "standard", "--socket", socket, "--group", "no-such-group-orvt"});
    ASSERT_TRUE(service.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, 15000));

    QRemoteObjectNode node;
    ASSERT_TRUE(rolocal::connectNode(&node, socket, rolocal::superUser(), 5000));
    std::unique_ptr<TessalyInterfaceReplica> replica(node.acquire<TessalyInterfaceReplica>());
    ASSERT_TRUE(replica->waitForSource(5000));
    auto created = replica->create();
    ASSERT_TRUE(waitUntil([&] { return created.isFinished(); }));
    const qint64 id = created.returnValue();
    replica->setConfig(id, config);
    replica->setLog(id, path(QStringLiteral("connection.log")));
    QSignalSpy connected(replica.get(), &TessalyInterfaceReplica::connected);
    QSignalSpy disconnected(replica.get(), &TessalyInterfaceReplica::disconnected);
    QObject::connect(replica.get(), &TessalyInterfaceReplica::needPassword, replica.get(),
                     [&](qint64 who, const QString& token) {
                         if (token.isEmpty())
                             replica->replyPassword(who, realvpn::kKeyPassword);
                     });
    replica->connect(id);
    ASSERT_TRUE(waitUntil([&] { return !connected.isEmpty(); }, 30000))
        << read(QStringLiteral("connection.log")).constData() << read(QStringLiteral("service.out")).constData();

    service.terminate();
    EXPECT_TRUE(service.waitForFinished(15000));
    waitUntil([] { return false; }, 500);
    ASSERT_EQ(disconnected.size(), 1) << read(QStringLiteral("service.out")).constData();
    EXPECT_EQ(disconnected.at(0).at(0).toLongLong(), id);
}
