// What root writes for a user comes out of one budget of hers (UserWriteBudget), whatever she
// does: starting a connection again and again, or asking for the self-test again and again
// from several links; and the self-test's report is written by a child that has her rights.
#include "as_user.h"
#include "service_users.h"
#include "write_budget.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <sys/stat.h>
#include <unistd.h>

using fakevpn::waitUntil;

namespace {

struct Clock {
    qint64 now = 0;
    std::function<qint64()> fn()
    {
        return [this] { return now; };
    }
};

// A report of a kilobyte, as the engine's is.
int kilobyteReport(char** text, int* length)
{
    static const std::string report = std::string(1023, 'r') + '\n';
    return fakevpn::stubSelfTest(text, length, report.c_str(), 0);
}

class WriteBudget : public fakevpn::ControllerFixture {
protected:
    // A folder of `u`'s own that only she may write, in a folder everyone may enter.
    QString homeOf(const svcusers::User& u, const QString& name)
    {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        const QString home = path(name);
        EXPECT_TRUE(QDir().mkpath(home));
        EXPECT_EQ(::chown(QFile::encodeName(home).constData(), u.uid, u.gid), 0);
        ::chmod(QFile::encodeName(home).constData(), 0700);
        return home;
    }
};

} // namespace

// A user who starts one connection again and again, each run logging a few hundred lines: her
// log takes no more than her budget allows over the time of all starts together, the budget is
// used, not starved, and the log says what went.
TEST_F(WriteBudget, StartingAgainAndAgainKeepsHerLogWithinHerBudget)
{
    Clock clock;
    constexpr ByteBudget::Limits kSmall{16 << 10, 36 << 10};
    t->setWriteBudget(std::make_shared<UserWriteBudget>(clock.fn(), kSmall));
    const qint64 id = t->create();
    t->setConfig(id, script(QStringLiteral("cycle.ovpn"),
                            {"listen", "accept", "send >HOLD:w Waiting for hold release:0", "expect hold release",
                             "burst 300 >STATE:w 1,WAIT,waiting for the server", "burst 300 >LOG:w 1,I,a line like the others",
                             "exit 0"}));
    t->setLog(id, path(QStringLiteral("cycle.log")));
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    constexpr int kStarts = 30;
    for (int i = 0; i < kStarts; ++i) {
        t->connect(id);
        ASSERT_TRUE(waitUntil([&] { return disconnected.size() >= i + 1; }, 20000)) << "start " << i;
        clock.now += 1000;
    }
    const QByteArray log = read(QStringLiteral("cycle.log"));
    EXPECT_LE(log.size(), kSmall.bytesWithin(kStarts + 1));
    EXPECT_GE(log.size(), kSmall.burst - 4096);
    EXPECT_TRUE(log.contains("SELFTEST all passed"));
    EXPECT_TRUE(log.contains("were dropped: this user's logs passed")) << log.right(1000).constData();
}

// Two users keep as many self-tests in flight as they may, each into a file of her own: each
// file is hers (made by her child, mode 0600) and takes no more than her budget over the time
// of the calls; every call is answered, and passes. A file she could not write herself (in
// another user's folder, read-only for her, behind a link, in a folder others may write) is
// not written, and the call fails.
TEST_F(WriteBudget, SelfTestReportsAreWrittenAsTheirUserAndWithinHerBudget)
{
    const auto alice = svcusers::ensureUser(QStringLiteral("orvt-alice"));
    const auto bob = svcusers::ensureUser(QStringLiteral("orvt-bob"));
    ASSERT_TRUE(alice && bob) << "cannot make the test's users";
    setSelfTestFunction(kilobyteReport);
    Clock clock;
    constexpr ByteBudget::Limits kSmall{8 << 10, 36 << 10};
    auto registry = std::make_shared<ConnectionRegistry>();
    const auto work = UserWork::create();
    struct Caller {
        svcusers::User user;
        QString report;
        std::unique_ptr<Tessaly> controller;
        int issued = 0, answered = 0, passed = 0;
    };
    std::vector<Caller> callers;
    for (const auto& [u, name] : {std::pair{*alice, QStringLiteral("alice")}, std::pair{*bob, QStringLiteral("bob")}}) {
        Caller c;
        c.user = u;
        c.report = homeOf(u, name) + QStringLiteral("/check.log");
        c.controller = std::make_unique<Tessaly>(registry, u.uid, work);
        c.controller->setAnswersLater(true);
        c.controller->setWriteBudget(std::make_shared<UserWriteBudget>(clock.fn(), kSmall));
        callers.push_back(std::move(c));
    }
    const auto call = [](Caller& c, const QString& file, std::function<void(bool)> answer) {
        EXPECT_FALSE(c.controller->checkCorrectness(file));
        EXPECT_TRUE(c.controller->holdReply([answer](const QVariant& r) {
            answer(r.toBool());
            return true;
        }));
    };
    constexpr int kCalls = 40;
    const bool done = waitUntil([&] {
        clock.now += 50;
        bool all = true;
        for (Caller& c : callers) {
            while (c.issued < kCalls && c.controller->pendingAnswers() < std::size_t(Tessaly::kMaxPendingChecks)) {
                ++c.issued;
                call(c, c.report, [&c](bool ok) {
                    ++c.answered;
                    c.passed += ok ? 1 : 0;
                });
            }
            all = all && c.answered == kCalls;
        }
        return all;
    }, 120000);
    ASSERT_TRUE(done) << callers[0].answered << " and " << callers[1].answered << " of " << kCalls << " answered";
    for (const Caller& c : callers) {
        const QFileInfo file(c.report);
        EXPECT_EQ(c.passed, kCalls);
        EXPECT_LE(file.size(), kSmall.bytesWithin(clock.now / 1000 + 1)) << c.user.uid;
        EXPECT_GE(file.size(), kSmall.burst - 1024) << c.user.uid;
        EXPECT_EQ(file.ownerId(), c.user.uid);
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    }

    // Files only root could write for her.
    Caller& a = callers[0];
    const QString home = QFileInfo(a.report).path();
    const QString readOnly = home + QStringLiteral("/read-only.log");
    {
        QFile f(readOnly);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hers\n");
    }
    ASSERT_EQ(::chown(QFile::encodeName(readOnly).constData(), a.user.uid, a.user.gid), 0);
    ::chmod(QFile::encodeName(readOnly).constData(), 0400);
    const QString link = home + QStringLiteral("/link.log");
    ASSERT_TRUE(QFile::link(callers[1].report, link));
    const QString shared = path(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), a.user.uid, a.user.gid), 0);
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    const QByteArray bobs = QFileInfo(callers[1].report).exists() ? [&] {
        QFile f(callers[1].report);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }() : QByteArray();
    clock.now += 3600 * 1000; // her budget is full again: only her rights stand in the way
    for (const QString& file : {callers[1].report, QFileInfo(callers[1].report).path() + QStringLiteral("/new.log"), readOnly,
                                link, shared + QStringLiteral("/check.log")}) {
        std::optional<bool> result;
        call(a, file, [&result](bool ok) { result = ok; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 30000)) << file.toStdString();
        EXPECT_FALSE(*result) << file.toStdString();
    }
    QFile bobsFile(callers[1].report);
    ASSERT_TRUE(bobsFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(bobsFile.readAll(), bobs);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(callers[1].report).path() + QStringLiteral("/new.log")));
    QFile hers(readOnly);
    ASSERT_TRUE(hers.open(QIODevice::ReadOnly));
    EXPECT_EQ(hers.readAll(), QByteArray("hers\n"));
    EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/check.log")));
}
