// The real service program against many admitted users: what root writes and keeps for each
// of them stays within her budget and her bound, and a flood by some of them does not wash
// the service's own history out of its log.
#include "service_log.h"
#include "service_users.h"
#include "tessaly.h"
#include "write_budget.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <iostream>

using fakevpn::residentKiB;
using fakevpn::waitUntil;

namespace {

using svcusers::Client;
using svcusers::User;

class ServiceBudgets : public svcusers::Fixture {
protected:
    struct Caller {
        User user;
        QString home;
        std::unique_ptr<Client> client;
    };
    // `count` users of the test's own ("orvt-s01" on), each with a home and a client.
    void makeCallers(int count, std::vector<Caller>& callers)
    {
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("orvt-s%1").arg(i + 1, 2, 10, QLatin1Char('0'));
            const auto user = svcusers::ensureUser(name);
            ASSERT_TRUE(user) << "cannot make the user " << name.toStdString();
            Caller c{*user, home(name, *user), std::make_unique<Client>(socket, *user, group)};
            ASSERT_FALSE(c.client->expect({"ready"}).isEmpty()) << c.client->lines().join('\n').toStdString();
            callers.push_back(std::move(c));
        }
    }
};

} // namespace

// Thirteen users call checkCorrectness as fast as the answers come, most on long names that
// cannot be opened (each refusal a line in the service log), some into a file of their own.
// The log, near the size at which it is moved aside, is moved aside meanwhile: the service's
// start is still in the newest file; each user's lines in the log stay within her share of it;
// each report file is hers and within her budget.
TEST_F(ServiceBudgets, ThirteenUsersFloodingKeepTheServicesStartAndTheirBudgets)
{
    constexpr int kUsers = 13;
    constexpr int kSeconds = 6;
    ASSERT_NO_FATAL_FAILURE(fillServiceLog(ServiceLog::kMaxFileBytes - (1 << 20)));
    ASSERT_NO_FATAL_FAILURE(startService());
    std::vector<Caller> callers;
    ASSERT_NO_FATAL_FAILURE(makeCallers(kUsers, callers));
    QElapsedTimer clock;
    clock.start();
    // Rounds of flooding until the log has been moved aside: a loaded machine answers fewer
    // calls a round.
    for (int round = 0; round < 10 && (round == 0 || !QFile::exists(path(QStringLiteral("log.txt.1")))); ++round) {
        for (int i = 0; i < kUsers; ++i) {
            Caller& c = callers[size_t(i)];
            const QString target = i % 4 == 3 ? c.home + QStringLiteral("/check.log")
                                              : c.home + QStringLiteral("/no/such/") + QString(3000, QLatin1Char('x'));
            c.client->send({"flood", QString::number(kSeconds), target});
        }
        for (Caller& c : callers)
            ASSERT_FALSE(c.client->expect({"flood"}, 120000).isEmpty()) << c.client->lines().join('\n').toStdString();
    }
    const qint64 seconds = clock.elapsed() / 1000 + 1;
    ASSERT_EQ(service.state(), QProcess::Running) << read(QStringLiteral("service.out")).right(4000).constData();

    const QByteArray current = read(QStringLiteral("log.txt"));
    const QByteArray both = read(QStringLiteral("log.txt.1")) + current;
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("log.txt.1")))) << "the flood did not move the log aside";
    EXPECT_TRUE(current.contains(QStringLiteral("Serving on %1\n").arg(socket).toUtf8())) << current.left(2000).constData();
    for (int i = 0; i < kUsers; ++i) {
        const Caller& c = callers[size_t(i)];
        qint64 bytes = 0;
        for (const QByteArray& line : both.split('\n'))
            bytes += line.contains(QFile::encodeName(c.home + QLatin1Char('/'))) ? line.size() + 1 : 0;
        EXPECT_LE(bytes, UserWriteBudget::kServiceLog.bytesWithin(seconds)) << c.user.uid;
        if (i % 4 == 3) {
            const QFileInfo report(c.home + QStringLiteral("/check.log"));
            EXPECT_GT(report.size(), 0) << c.user.uid;
            EXPECT_LE(report.size(), UserWriteBudget::kUser.bytesWithin(seconds)) << c.user.uid;
            EXPECT_EQ(report.ownerId(), c.user.uid);
        }
    }
}

// One user stores the longest names a call carries on as many connections as she may hold,
// twice each: the service keeps at most her bound of them (the rest refused, with a reason),
// so its resident size grows by no more than that beyond what as many connections with short
// names take; twelve users, by no more than twelve bounds. When she goes, her connections that
// run nothing go with what they hold: back again, she has all of them and her bound anew.
TEST_F(ServiceBudgets, StoredNamesHoldAtMostTheirUsersBound)
{
    constexpr int kLength = 500000; // a name of a call that fills a packet
    // What the allocator keeps of what it was given and took back.
    constexpr qint64 kNoiseKiB = 4 * 1024;
    constexpr qint64 kBoundKiB = Tessaly::kMaxStoredBytes / 1024;
    ASSERT_NO_FATAL_FAILURE(startService());
    const qint64 pid = service.processId();
    std::vector<Caller> callers;
    ASSERT_NO_FATAL_FAILURE(makeCallers(13, callers));
    // Her names are stored, then her link goes; what is left once the service has let go of
    // her link settles within a moment.
    const auto storeAndGo = [&](Caller& c, int length) {
        c.client->send({"store", QString::number(Tessaly::kMaxConnections), QString::number(length)});
        const QStringList result = c.client->expect({"store"}, 240000).split(QLatin1Char('\t'));
        EXPECT_EQ(result.value(1), QString::number(Tessaly::kMaxConnections)) << c.client->lines().join('\n').toStdString();
        c.client.reset();
        waitUntil([] { return false; }, 1500);
        return result.value(2).toInt();
    };
    waitUntil([] { return false; }, 1000);
    const qint64 before = residentKiB(pid);
    EXPECT_EQ(storeAndGo(callers[0], 64), 0);
    const qint64 connections = residentKiB(pid) - before; // a user's connections with short names
    const int refused = storeAndGo(callers[1], kLength);
    const qint64 one = residentKiB(pid) - before - connections;
    EXPECT_GT(refused, 2 * int(Tessaly::kMaxConnections) - 4) << "her long names were kept";
    EXPECT_LE(one - connections, kBoundKiB + kNoiseKiB) << connections << " KiB for a user's connections";
    for (size_t i = 2; i < callers.size(); ++i)
        storeAndGo(callers[i], kLength);
    const qint64 twelve = residentKiB(pid) - before - connections;
    std::cout << "[ stored names ] resident " << before << " KiB, " << connections
              << " KiB more for a user's connections with short names; with long names " << one
              << " KiB more for one user, " << twelve << " KiB for twelve" << std::endl;
    EXPECT_LE(twelve - 12 * connections, 12 * kBoundKiB + kNoiseKiB) << connections << " KiB for a user's connections";
    callers[1].client = std::make_unique<Client>(socket, callers[1].user, group);
    ASSERT_FALSE(callers[1].client->expect({"ready"}).isEmpty()) << callers[1].client->lines().join('\n').toStdString();
    EXPECT_EQ(storeAndGo(callers[1], kLength), refused) << "what she stored before she went was kept";
    ASSERT_EQ(service.state(), QProcess::Running);
}

// A user with a thousand configurations takes an id for each and stores her names on every one,
// as a client lists them and she uses them one after another: the service gives every id and
// refuses nothing, and holds connections for no more than its bound of them at a time.
TEST_F(ServiceBudgets, AThousandConfigurationsOfOneUserAreGivenIdsThatCostLittle)
{
    constexpr int kConfigurations = 1000;
    // What a made connection holds (a process and a socket object, timers, its wiring to the
    // controller), far above what an id alone does.
    constexpr qint64 kConnectionKiB = 12;
    ASSERT_NO_FATAL_FAILURE(startService());
    const qint64 pid = service.processId();
    std::vector<Caller> callers;
    ASSERT_NO_FATAL_FAILURE(makeCallers(1, callers));
    waitUntil([] { return false; }, 1000);
    const qint64 before = residentKiB(pid);
    callers[0].client->send({"store", QString::number(kConfigurations), "64"});
    const QStringList result = callers[0].client->expect({"store"}, 240000).split(QLatin1Char('\t'));
    ASSERT_EQ(result.value(1), QString::number(kConfigurations)) << callers[0].client->lines().join('\n').toStdString();
    EXPECT_EQ(result.value(2), QStringLiteral("0"));
    EXPECT_TRUE(callers[0].client->lines().filter(QStringLiteral("signal\terror")).isEmpty())
        << callers[0].client->lines().filter(QStringLiteral("signal\terror")).join('\n').toStdString();
    const qint64 grown = residentKiB(pid) - before;
    std::cout << "[ a thousand ids with names ] resident grew by " << grown << " KiB" << std::endl;
    EXPECT_LT(grown, kConfigurations * kConnectionKiB / 2) << "connections were kept for her idle ids";
    const QByteArray log = read(QStringLiteral("log.txt"));
    for (const char* refusal : {"no more", "does not hold", "not started"})
        EXPECT_FALSE(log.contains(refusal)) << log.right(4000).constData();
}

// A user who starts more connections at once than her queue holds: each start beyond it ends
// at once through the real service, told with its kind and the bound (which her client words
// in her language), and every start of hers is answered with its end.
TEST_F(ServiceBudgets, StartsBeyondHerQueueEndAtOnceWithTheirReason)
{
    constexpr int kStarts = Tessaly::kMaxQueuedStarts + 4;
    ASSERT_NO_FATAL_FAILURE(startService());
    std::vector<Caller> callers;
    ASSERT_NO_FATAL_FAILURE(makeCallers(1, callers));
    Client& c = *callers[0].client;
    const QString config = callers[0].home + QStringLiteral("/refused.ovpn");
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("client\nup /bin/sh\n");
    }
    ASSERT_EQ(::chown(QFile::encodeName(config).constData(), callers[0].user.uid, callers[0].user.gid), 0);
    QStringList ids;
    for (int i = 0; i < kStarts; ++i) {
        c.send({"create"});
        ids << c.expect({"create"}).section(QLatin1Char('\t'), 1);
        ASSERT_FALSE(ids.last().isEmpty()) << c.lines().join('\n').toStdString();
        c.send({"setConfig", ids.last(), config});
        c.send({"setLog", ids.last(), callers[0].home + QStringLiteral("/c%1.log").arg(i)});
    }
    for (const QString& id : ids)
        c.send({"connect", id});
    const auto ended = [&] {
        const QStringList got = c.lines().filter(QStringLiteral("signal\tdisconnected\t"));
        return std::all_of(ids.begin(), ids.end(), [&](const QString& id) {
            return got.contains(QStringLiteral("signal\tdisconnected\t") + id);
        });
    };
    EXPECT_TRUE(waitUntil(ended, 60000)) << c.lines().join('\n').toStdString();
    const QStringList lines = c.lines();
    const QStringList refused = lines.filter(QStringLiteral("\ttoo-many-starting\t"));
    EXPECT_GE(refused.size(), 1) << lines.join('\n').toStdString();
    for (const QString& line : refused) {
        const QStringList words = line.split(QLatin1Char('\t'));
        ASSERT_EQ(words.size(), 5) << line.toStdString();
        EXPECT_EQ(words[4], QString::number(Tessaly::kMaxQueuedStarts));
        EXPECT_EQ(lines.filter(QStringLiteral("signal\tfatalError\t%1\tToo many connections starting").arg(words[2])).size(), 1);
    }
    // The others went through their preparation and were refused for what they hold.
    EXPECT_EQ(lines.filter(QStringLiteral("\trefused-forbidden\tup\t")).size(), kStarts - refused.size());
    EXPECT_EQ(service.state(), QProcess::Running);
}
