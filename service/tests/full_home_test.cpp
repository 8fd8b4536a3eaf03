// A user whose connection logs lie on a full file system (a small tmpfs of her own), through the
// real service program and Debian's openvpn: a running tunnel goes on when the disk fills, a
// new one comes up on the full disk, and each time the client is told once that the log cannot
// be written because no space is left.
#include "service_users.h"

#include <QDir>
#include <QFile>

#include <csignal>

using fakevpn::waitUntil;

namespace {

using svcusers::Client;

class FullHome : public svcusers::Fixture {
protected:
    void TearDown() override
    {
        if (!logs.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), logs});
        svcusers::Fixture::TearDown();
    }
    QString logs;
};

// Makes every openvpn below the service write its statistics to its log (SIGUSR2): lines for
// the connection log while the tunnel itself is idle.
int askForStatistics(qint64 servicePid)
{
    int asked = 0;
    for (qint64 pid : realvpn::descendants(servicePid)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "openvpn" && ::kill(pid_t(pid), SIGUSR2) == 0)
            ++asked;
    }
    return asked;
}

// Signals about connection `id` received after line `from`.
QStringList signalsAbout(Client& c, qsizetype from, const QString& id)
{
    QStringList out;
    const QStringList lines = c.lines();
    for (qsizetype i = from; i < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String("signal\t")) && lines[i].section(QLatin1Char('\t'), 2, 2) == id)
            out << lines[i];
    return out;
}

} // namespace

TEST_F(FullHome, NeitherEndsNorPreventsATunnelAndIsTold)
{
    logs = path(QStringLiteral("alice-logs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    if (QProcess::execute(QStringLiteral("mount"),
                          {"-t", "tmpfs", "-o", QStringLiteral("size=256k,mode=0700,uid=%1,gid=%2").arg(alice.uid).arg(alice.gid),
                           "tmpfs", logs}) != 0) {
        logs.clear();
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    const int udp = realvpn::freeUdpPort();
    ASSERT_NE(udp, 0);
    ASSERT_NO_FATAL_FAILURE(serveAliceATunnel(udp));
    ASSERT_NO_FATAL_FAILURE(startService());

    Client a(socket, alice, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    a.send({"password", realvpn::kKeyPassword});
    const auto start = [&](const QString& log) {
        a.send({"create"});
        const QString id = a.expect({"create"}).section(QLatin1Char('\t'), 1);
        a.send({"setConfig", id, aliceHome + QStringLiteral("/client.ovpn")});
        a.send({"setLog", id, log});
        a.send({"connect", id});
        return id;
    };
    const auto notice = [](const QString& id, const QString& log) {
        return QStringList{"signal", "reported", id, "log-not-written", log, "ENOSPC"};
    };

    // Up while the disk has room; then the disk fills.
    const QString first = logs + QStringLiteral("/first.log");
    const QString running = start(first);
    ASSERT_FALSE(a.expect({"signal", "connected", running}).isEmpty())
        << a.lines().join('\n').toStdString() << read(QStringLiteral("service.out")).constData();
    {
        QFile filler(logs + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        // To the last byte: the rest of the log's own last page too, which would take many of
        // openvpn's lines.
        QFile log(first);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
        if (const qint64 rest = 4096 - log.size() % 4096; rest < 4096)
            log.write(QByteArray(rest - 1, '#') + '\n');
    }
    // The next line the log cannot take is told: openvpn's statistics, asked for.
    ASSERT_EQ(askForStatistics(service.processId()), 1);
    ASSERT_FALSE(a.expect(notice(running, first), 10000).isEmpty()) << a.lines().join('\n').toStdString();
    // The tunnel runs on: its counters keep coming, with no end and no second notice among
    // them, also when more lines find no room.
    const qsizetype told = a.lines().size();
    ASSERT_EQ(askForStatistics(service.processId()), 1);
    QStringList after;
    EXPECT_TRUE(waitUntil([&] {
        after = signalsAbout(a, told, running);
        return after.filter(QStringLiteral("signal\tbytesCount\t")).size() >= 3;
    }, 15000)) << after.join('\n').toStdString();
    after.removeIf([](const QString& l) {
        return l.startsWith(QLatin1String("signal\tbytesCount\t")) || l.startsWith(QLatin1String("signal\tlogInfo\t"));
    });
    EXPECT_TRUE(after.isEmpty()) << after.join('\n').toStdString();
    a.send({"disconnect", running});
    ASSERT_FALSE(a.expect({"signal", "disconnected", running}).isEmpty());

    // A new connection on the full disk comes up, and is told too.
    const QString second = logs + QStringLiteral("/second.log");
    const qsizetype before = a.lines().size();
    const QString fresh = start(second);
    ASSERT_FALSE(a.expect({"signal", "connected", fresh}).isEmpty()) << a.lines().join('\n').toStdString();
    const QStringList seen = signalsAbout(a, before, fresh);
    // Besides the bound of her key's password, told ahead of its question.
    QStringList reported = seen.filter(QStringLiteral("signal\treported\t"));
    reported.removeIf([](const QString& l) { return l.contains(QLatin1String("\tanswer-bytes\t")); });
    EXPECT_EQ(reported, QStringList{notice(fresh, second).join(QLatin1Char('\t'))}) << seen.join('\n').toStdString();
    EXPECT_TRUE(seen.filter(QStringLiteral("signal\tfatalError\t")).isEmpty()) << seen.join('\n').toStdString();
    EXPECT_TRUE(seen.filter(QStringLiteral("signal\terror\t")).isEmpty()) << seen.join('\n').toStdString();
    a.send({"disconnect", fresh});
    EXPECT_FALSE(a.expect({"signal", "disconnected", fresh}).isEmpty());
}
