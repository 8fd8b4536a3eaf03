// The real service program where the machine has no room for another process or thread (a pids
// cgroup around it held at what it has): the start that needs one is refused by that cause, the
// service answers throughout and goes on, and once there is room again the start connects. Under
// systemd only the service's own process talks to the notify socket.
#include "pids_group.h"
#include "service_users.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <csignal>
#include <iostream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using fakevpn::waitUntil;

namespace {

using svcusers::Client;
using testpids::PidsGroup;

class ServiceRoom : public svcusers::Fixture {
protected:
    // Her next connection, made and set up, not started: its id.
    QString prepared(Client& c, const QString& log)
    {
        c.send({"create"});
        const QString id = c.expect({"create"}).section(QLatin1Char('\t'), 1);
        c.send({"password", realvpn::kKeyPassword});
        c.send({"setConfig", id, aliceHome + QStringLiteral("/client.ovpn")});
        c.send({"setLog", id, aliceHome + QLatin1Char('/') + log});
        return id;
    }
};

} // namespace

// The service's group is held at the tasks it has: as it has just started (no thread of its
// queue, self-test or readers made yet), once a connection has come and gone (her next log's
// writer cannot be forked), with room for her log's writer and the VPN program alone (which
// cannot fork the keeper of openvpn's group), and with room for the keeper too (openvpn is not
// forked, before the VPN program's event loop runs), three times. Each time Alice's start ends
// at once told that the machine has no room for another process (not that her log, her rights
// or the VPN program are at fault), its end told once; the service answers her meanwhile and
// runs on, and with room again the same connection connects.
TEST_F(ServiceRoom, AStartTheMachineHasNoRoomForIsToldSoAndTheServiceGoesOn)
{
    PidsGroup pids;
    if (!pids.ok())
        GTEST_SKIP() << pids.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(serveAliceATunnel());
    ASSERT_NO_FATAL_FAILURE(startService());
    ASSERT_TRUE(pids.join(service.processId()));
    Client c(socket, alice, group);
    ASSERT_FALSE(c.expect({"ready"}).isEmpty()) << c.lines().join('\n').toStdString();
    const struct {
        const char* when;
        int room; // tasks the group may take on
    } times[] = {{"as it starts", 0},
                 {"after a connection", 0},
                 {"for the VPN program alone", 2},
                 {"for the VPN program and its keeper", 3},
                 {"for the VPN program and its keeper again", 3},
                 {"for the VPN program and its keeper a third time", 3}};
    for (const auto& [when, room] : times) {
        SCOPED_TRACE(when);
        const QString id = prepared(c, QStringLiteral("%1.log").arg(QString::fromLatin1(when).replace(' ', '-')));
        ASSERT_FALSE(id.isEmpty()) << c.lines().join('\n').toStdString();
        ASSERT_TRUE(pids.setMax(QByteArray::number(pids.current() + room)));
        QElapsedTimer clock;
        clock.start();
        c.send({"connect", id});
        const QString told = c.expect({"signal", "fatalError", id});
        EXPECT_LT(clock.elapsed(), 10000) << "the refused start was not told at once";
        EXPECT_TRUE(told.contains(QLatin1String("the machine has no room for another process now"))) << told.toStdString() << read(QStringLiteral("service.out")).right(3000).constData();
        EXPECT_FALSE(told.contains(QLatin1String("cannot act as user"))) << told.toStdString();
        std::cout << "[ no room ] " << when << ": " << told.section(QLatin1Char('\t'), 3).toStdString() << std::endl;
        EXPECT_TRUE(c.lines().contains(QStringList{"signal", "reported", id, "no-room"}.join(QLatin1Char('\t'))))
            << c.lines().join('\n').toStdString();
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << "the refused start's end was not told";
        // Calls are answered while there is no room.
        c.send({"create"});
        EXPECT_FALSE(c.expect({"create"}).isEmpty()) << c.lines().join('\n').toStdString();
        EXPECT_EQ(c.lines().count(QStringList{"signal", "disconnected", id}.join(QLatin1Char('\t'))), 1)
            << c.lines().join('\n').toStdString();
        ASSERT_EQ(service.state(), QProcess::Running) << read(QStringLiteral("service.out")).right(4000).constData();

        ASSERT_TRUE(pids.setMax("max"));
        c.send({"connect", id});
        ASSERT_FALSE(c.expect({"signal", "connected", id}, 60000).isEmpty()) << c.lines().join('\n').toStdString();
        // Its end: nothing of the attempt's is left to take a task the next time.
        c.send({"disconnect", id});
        ASSERT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << c.lines().join('\n').toStdString();
        ASSERT_TRUE(waitUntil([&] { return realvpn::descendants(service.processId()).isEmpty(); }, 15000));
    }
    const QByteArray out = read(QStringLiteral("service.out"));
    EXPECT_FALSE(out.contains("terminate called")) << out.right(4000).constData();
    EXPECT_EQ(service.state(), QProcess::Running) << out.right(4000).constData();
    c.quit();
    fakevpn::stopProcess(service);
}

// Started by systemd (the notify socket in its environment): the service tells it READY=1, and
// none of the processes it starts for an attempt (its VPN program, openvpn, her log's writer)
// inherits the socket, from which systemd would take no message but the service's own. It says
// once that it serves.
TEST_F(ServiceRoom, OnlyTheServiceItselfTalksToSystemdAndSaysOnceThatItServes)
{
    const QString notifyPath = path(QStringLiteral("notify"));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(notifyPath);
    ASSERT_LT(size_t(name.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    struct timeval wait {15, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), notifyPath);
    service.setProcessEnvironment(env);

    ASSERT_NO_FATAL_FAILURE(serveAliceATunnel());
    ASSERT_NO_FATAL_FAILURE(startService({"--backend", "systemd"}));
    char said[256] = {};
    const ssize_t n = ::recv(fd, said, sizeof said - 1, 0);
    ::close(fd);
    EXPECT_EQ(QByteArray(said, int(std::max<ssize_t>(n, 0))), QByteArray("READY=1"));
    Client c(socket, alice, group);
    ASSERT_FALSE(svcusers::connectUp(c, aliceHome).isEmpty()) << c.lines().join('\n').toStdString();

    const QList<qint64> children = realvpn::descendants(service.processId());
    EXPECT_GE(children.size(), 3) << "its VPN program, openvpn and the log's writer";
    for (qint64 child : children) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(child));
        if (!environ.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        const QList<QByteArray> variables = environ.readAll().split('\0');
        EXPECT_FALSE(std::any_of(variables.begin(), variables.end(),
                                 [](const QByteArray& v) { return v.startsWith("NOTIFY_SOCKET="); }))
            << "process " << child << " inherited the notify socket";
    }
    const QByteArray out = read(QStringLiteral("service.out"));
    EXPECT_EQ(out.count(QStringLiteral("Serving on %1\n").arg(socket).toUtf8()), 1) << out.constData();
    c.quit();
    fakevpn::stopProcess(service);
}

// The service killed (SIGKILL, as an OOM kill does) while her tunnel is up: her client is told
// within a few seconds that it is gone, though what the service started ends only in its own time.
TEST_F(ServiceRoom, AServiceKilledIsSeenGoneByHerClientWithinAFewSeconds)
{
    ASSERT_NO_FATAL_FAILURE(serveAliceATunnel());
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, alice, group);
    ASSERT_FALSE(svcusers::connectUp(c, aliceHome).isEmpty()) << c.lines().join('\n').toStdString();
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::kill(pid_t(service.processId()), SIGKILL), 0);
    EXPECT_FALSE(c.expect({"lost"}, 30000).isEmpty()) << c.lines().join('\n').toStdString();
    EXPECT_LT(clock.elapsed(), 5000) << "her client was not told within a few seconds";
    service.waitForFinished(5000);
    c.quit();
}
