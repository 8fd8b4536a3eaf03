// Datagrams flooded at the UDP port of a user's running openvpn (anyone who reaches the port
// can send them; each makes openvpn log a rejected packet): openvpn folds them itself ("mute"
// in the checked configuration), so the service and the VPN program together spend under a
// tenth of a core on them; her connection log grows by at most its limit and says how many
// went, the lines relayed to her client are limited alike, her tunnel stays up, and another
// user's round trips stay within the service's bound.
#include "connection_log_limit.h"
#include "service_users.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <atomic>
#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using fakevpn::waitUntil;

namespace {

using svcusers::Client;
using svcusers::connectUp;
using fakevpn::cpuMs;
using realvpn::descendants;

class LogFlood : public svcusers::Fixture {};

// The local UDP port of process `pid`'s own socket, as /proc/net/udp of its namespace lists it
// (where anyone can read it); 0 when none.
int udpPortOf(qint64 pid)
{
    QSet<QByteArray> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        const qsizetype open = target.indexOf(QLatin1String("socket:["));
        if (open >= 0)
            inodes.insert(target.mid(open + 8).chopped(1).toLatin1());
    }
    QFile table(QStringLiteral("/proc/%1/net/udp").arg(pid));
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 9 && inodes.contains(f[9]))
            return int(f[1].split(':').value(1).toInt(nullptr, 16));
    }
    return 0;
}

} // namespace

TEST_F(LogFlood, DatagramsAtAUsersPortFillNeitherHerLogNorHerClientAndDelayNoOne)
{
    constexpr int kFloodSeconds = 10;
    ASSERT_NO_FATAL_FAILURE(serveAliceATunnel());
    ASSERT_NO_FATAL_FAILURE(startService());
    Client a(socket, alice, group), b(socket, bob, group);
    const QString id = connectUp(a, aliceHome);
    ASSERT_FALSE(id.isEmpty()) << a.lines().join('\n').toStdString() << read(QStringLiteral("service.out")).constData();
    ASSERT_FALSE(b.expect({"ready"}).isEmpty()) << b.lines().join('\n').toStdString();

    qint64 openvpn = 0;
    for (qint64 p : descendants(service.processId()))
        if (testprocs::sameFile(QStringLiteral("/proc/%1/exe").arg(p), QString::fromLatin1(realvpn::kOpenvpn)))
            openvpn = p;
    qint64 vpnProgram = 0;
    for (qint64 p : descendants(service.processId()))
        if (!vpnProgram && testprocs::sameFile(QStringLiteral("/proc/%1/exe").arg(p), QStringLiteral(ORVANE_VPN_PROGRAM)))
            vpnProgram = p; // the first, before its copy that keeps openvpn's group
    ASSERT_GT(vpnProgram, 0) << "no VPN program under the service";
    const int port = udpPortOf(openvpn);
    ASSERT_GT(port, 0) << "openvpn " << openvpn << " has no UDP port";
    const QString log = aliceHome + QStringLiteral("/connection.log");
    waitUntil([] { return false; }, 1500); // the start's lines are in
    const qint64 before = QFileInfo(log).size();
    const qsizetype relayedBefore = a.lines().filter(QStringLiteral("signal\tlogInfo\t")).size();

    // From the service's namespace, as fast as the socket takes them.
    std::atomic<bool> flooding{true};
    std::atomic<qint64> sent{0};
    std::thread sender([&] {
        netns::Enter there(*ns);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (!there.ok() || fd < 0)
            return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        char junk[120];
        for (char& c : junk)
            c = char(QRandomGenerator::global()->bounded(256));
        while (flooding) {
            junk[0] = char(sent.load());
            if (::sendto(fd, junk, sizeof junk, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0)
                ++sent;
        }
        ::close(fd);
    });
    // The window starts at the first datagram. The flood's cost is measured alone first, then
    // another user's round trips beside it (their answers cost the service CPU of their own).
    ASSERT_TRUE(waitUntil([&] { return sent.load() > 0; }, 10000));
    QElapsedTimer clock;
    clock.start();
    const qint64 cpuBefore = cpuMs(service.processId()), vpnBefore = cpuMs(vpnProgram);
    waitUntil([] { return false; }, kFloodSeconds * 1000);
    const qint64 elapsed = clock.elapsed();
    const qint64 cpu = cpuMs(service.processId()) - cpuBefore, vpnCpu = cpuMs(vpnProgram) - vpnBefore;
    b.send({"roundtrips", "3"});
    const svcusers::RoundTrips times = svcusers::roundTrips(b.expect({"roundtrips"}, 60000));
    flooding = false;
    sender.join();
    const qint64 seconds = (clock.elapsed() + 999) / 1000;
    waitUntil([] { return false; }, 2000); // what the service had still to read
    const qint64 grown = QFileInfo(log).size() - before;
    const qsizetype relayed = a.lines().filter(QStringLiteral("signal\tlogInfo\t")).size() - relayedBefore;

    ASSERT_TRUE(times.ok) << b.lines().join('\n').toStdString();
    const std::string& figures = times.figures;
    std::cout << "[ log flood ] " << sent.load() << " datagrams in " << seconds << " s; her log grew by " << grown
              << " bytes, " << relayed << " lines relayed, the service used " << cpu << " ms of CPU and the VPN program "
              << vpnCpu << " ms; round trips beside it: " << figures << std::endl;
    EXPECT_GT(sent.load(), 10000) << "too few datagrams to flood anything";
    // Under a tenth of a core for the two together.
    EXPECT_LT((cpu + vpnCpu) * 10, elapsed) << cpu << " + " << vpnCpu << " ms of CPU in " << elapsed << " ms";
    // The bound over the time the flood lasted, and the lines the flood's end left to tell.
    const qint64 lines = ConnectionLogLimit::linesWithin(seconds + 3);
    EXPECT_LE(grown, lines * (ConnectionLogLimit::kMaxLine + 1)) << read(QStringLiteral("alice/connection.log")).right(3000).constData();
    EXPECT_LE(relayed, lines);
    EXPECT_LT(times.p99, 100000) << figures;

    // Her tunnel is still up: never reported down, still answering.
    EXPECT_TRUE(a.expect({"signal", "disconnected", id}, 100).isEmpty()) << a.lines().join('\n').toStdString();
    EXPECT_FALSE(realvpn::processGone(openvpn));
    a.send({"disconnect", id});
    EXPECT_FALSE(a.expect({"signal", "disconnected", id}).isEmpty()) << a.lines().join('\n').toStdString();
    // The log says how many lines like the rejected packets' went: openvpn's own notes of what
    // it folded, and the service's of what it dropped.
    const QString written = QString::fromUtf8(closedLog(QStringLiteral("alice/connection.log")));
    const QRegularExpression note(QStringLiteral("(\\d+) lines like the following were dropped \\(more than \\d+ in a row\\): .*Incoming packet rejected"
                                                 "|(\\d+) variation\\(s\\) on previous \\d+ message\\(s\\) suppressed by --mute"));
    qint64 told = 0;
    for (auto m = note.globalMatch(written); m.hasNext();) {
        const QRegularExpressionMatch one = m.next();
        told += one.captured(1).toLongLong() + one.captured(2).toLongLong();
    }
    EXPECT_GT(told, sent.load() / 10) << written.right(3000).toStdString();
}
