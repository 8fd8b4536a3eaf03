// Many admitted users against the real service program for a minute: each calls every method
// that is answered later (checkCorrectness on files that cannot be opened and on her own log,
// the adapter calls, disconnectAll) as fast as the answers come, and her client is ended and
// started anew while its calls wait; the lines their failing calls log move the service log
// aside. Beside them another user's tunnel (real openvpn) is up.
// The service must live through it, also when built with the sanitizers (label service-fuzz),
// and the tunnel must stay up.
#include "service_log.h"
#include "service_users.h"

#include <QDir>
#include <QElapsedTimer>
#include <csignal>
#include <iostream>
#include <unistd.h>

using fakevpn::waitUntil;

namespace {

using svcusers::Client;
using svcusers::connectUp;
using svcusers::User;
using realvpn::descendants;

class ServiceStress : public svcusers::Fixture {
protected:
    void TearDown() override
    {
        svcusers::Fixture::TearDown();
        // Under the sanitizers a report is a failure even where the service lived on.
        const QByteArray out = read(QStringLiteral("service.out"));
        EXPECT_FALSE(out.contains("ERROR: AddressSanitizer") || out.contains("runtime error:")) << out.constData();
    }
};

} // namespace

TEST_F(ServiceStress, ManyUsersCallingEveryLaterAnsweredMethodLeaveTheServiceAndATunnelUp)
{
    constexpr int kUsers = 12;
    constexpr int kSeconds = 60;
    ASSERT_NO_FATAL_FAILURE(serveAliceATunnel());
    QTemporaryDir adapterIds;
    qputenv("ORVANE_TAP_MAP", QFile::encodeName(adapterIds.filePath(QStringLiteral("ids"))));
    // The service log is near the size at which it is moved aside, so that the users' lines
    // move it while they call.
    ASSERT_NO_FATAL_FAILURE(fillServiceLog(ServiceLog::kMaxFileBytes - (1 << 20)));
    ASSERT_NO_FATAL_FAILURE(startService());
    qunsetenv("ORVANE_TAP_MAP");

    Client a(socket, alice, group);
    const QString id = connectUp(a, aliceHome);
    ASSERT_FALSE(id.isEmpty()) << a.lines().join('\n').toStdString() << read(QStringLiteral("service.out")).constData();
    const QList<qint64> tunnel = descendants(service.processId());

    struct Caller {
        User user;
        QString home;
        QString path; // what her checks write to
        std::unique_ptr<Client> client;
        int rounds = 0;
    };
    std::vector<Caller> callers;
    for (int i = 0; i < kUsers; ++i) {
        const QString name = QStringLiteral("orvt-s%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        const auto user = svcusers::ensureUser(name);
        ASSERT_TRUE(user) << "cannot make the user " << name.toStdString();
        Caller c;
        c.user = *user;
        c.home = home(name, *user);
        // Most fail at once (no such folder, a name of 3000 characters: long lines for the log);
        // every third runs the self-test into her own file.
        c.path = i % 3 == 2 ? c.home + QStringLiteral("/check.log")
                            : c.home + QStringLiteral("/no/such/") + QString(3000, QLatin1Char('x'));
        callers.push_back(std::move(c));
    }
    const auto start = [&](Caller& c) {
        c.client = std::make_unique<Client>(socket, c.user, group);
        ++c.rounds;
        if (c.client->expect({"ready"}).isEmpty())
            return false;
        // Some run their time out and tell what they got; the others are ended while they wait.
        c.client->send({"answers", QString::number(2 + c.rounds % 5), c.path, "6"});
        return true;
    };
    for (Caller& c : callers)
        ASSERT_TRUE(start(c)) << c.client->lines().join('\n').toStdString();

    QElapsedTimer clock;
    clock.start();
    qint64 answered = 0, unanswered = 0;
    int ended = 0;
    // kSeconds of calls, and on until the users' lines have moved the log aside (a loaded
    // machine answers fewer a second); three times that only as a guard.
    const auto going = [&] {
        return clock.elapsed() < kSeconds * 1000 ||
               (!QFile::exists(path(QStringLiteral("log.txt.1"))) && clock.elapsed() < 3 * kSeconds * 1000);
    };
    for (int turn = 0; going(); ++turn) {
        waitUntil([] { return false; }, 500);
        ASSERT_EQ(service.state(), QProcess::Running) << read(QStringLiteral("service.out")).right(4000).constData();
        for (Caller& c : callers) {
            const QString done = c.client->expect({"answers"}, 0);
            if (done.isEmpty())
                continue;
            answered += done.section(QLatin1Char('\t'), 1, 1).toLongLong();
            unanswered += done.section(QLatin1Char('\t'), 2, 2).toLongLong();
            c.client.reset();
            ASSERT_TRUE(start(c)) << c.client->lines().join('\n').toStdString();
        }
        // One client a turn goes with its calls waiting, and comes back.
        Caller& c = callers[size_t(turn % kUsers)];
        c.client.reset();
        ++ended;
        ASSERT_TRUE(start(c)) << c.client->lines().join('\n').toStdString();
    }
    int rounds = 0;
    for (Caller& c : callers) {
        rounds += c.rounds;
        c.client.reset();
    }
    std::cout << "[ stress ] " << kUsers << " users, " << rounds << " clients (" << ended << " ended while waiting) in "
              << clock.elapsed() << " ms; the clients that ran their time out had " << answered << " calls answered, "
              << unanswered << " unanswered" << std::endl;
    EXPECT_EQ(unanswered, 0);
    EXPECT_GT(answered, 0);

    ASSERT_EQ(service.state(), QProcess::Running) << read(QStringLiteral("service.out")).right(4000).constData();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("log.txt.1")))) << "the service log was not moved aside";
    // Alice's tunnel is the one she brought up: never reported down, its programs the same, and
    // the service still answers her.
    EXPECT_TRUE(a.expect({"signal", "disconnected", id}, 100).isEmpty()) << a.lines().join('\n').toStdString();
    ASSERT_EQ(tunnel.size(), 4); // the VPN program, the keeper of openvpn's group, openvpn and her log's writer
    for (qint64 p : tunnel)
        EXPECT_FALSE(realvpn::processGone(p)) << p;
    a.send({"create"});
    EXPECT_FALSE(a.expect({"create"}).isEmpty());
    a.send({"disconnect", id});
    EXPECT_FALSE(a.expect({"signal", "disconnected", id}).isEmpty()) << a.lines().join('\n').toStdString();
}
