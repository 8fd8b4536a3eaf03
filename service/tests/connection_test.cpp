// The controller and its connections against the fake VPN program, in one process.
#include "connection_log_limit.h"
#include "fake_vpn_fixture.h"
#include "management_interface.h"
#include "service_reports.h"
#include "tessaly.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using fakevpn::waitUntil;

namespace {

const QStringList kFixedFlags = {"--management-query-passwords", "--management-query-remote", "--management-hold",
                                  "--management-signal", "--management-forget-disconnect", "--auth-retry", "interact",
                                  "--lport", "0", "--verb"};

class ConnectionTest : public fakevpn::ControllerFixture {
protected:
    // A connection ready to start with `lines` as the program's script.
    qint64 prepare(const QStringList& lines)
    {
        const qint64 id = t->create();
        t->setConfig(id, script(QStringLiteral("conn%1.ovpn").arg(id), lines));
        t->setLog(id, path(QStringLiteral("conn%1.log").arg(id)));
        return id;
    }
    static QStringList held(const QStringList& rest)
    {
        return QStringList{"listen", "accept", "send >HOLD:w Waiting for hold release:0", "expect hold release"} + rest;
    }
};

} // namespace

TEST_F(ConnectionTest, FullSessionWithPromptsStateCountersAndStop)
{
    const qint64 id = prepare(held({
        "send >INFO:w OpenVPN Management Interface Version 5",
        "send >PASSWORD:w Need 'Private Key' password",
        "expect password 'Private Key' \"se\\\"c\\\\ret\"",
        "send >PASSWORD:w Need 'Card1 token' password",
        "expect password 'Card1 token' \"1234\"",
        "send >PASSWORD:w Need 'Auth' username/password SC:1,Enter code",
        "expect password \"Auth\" \"9%1\"",
        "send >PASSWORD:w Need 'HTTP Proxy' username/password",
        "expect password \"HTTP Proxy\" \"pp\"",
        "send >STATE:w 1000,CONNECTED,SUCCESS,10.8.0.6,10.0.0.1",
        "send >BYTECOUNT:w 5000000000,10",
        "serve",
    }));
    t->setVerboseMode(id, QStringLiteral("4"));

    QSignalSpy connectedSpy(t.get(), &Tessaly::connected);
    QSignalSpy bytesSpy(t.get(), &Tessaly::bytesCount);
    QSignalSpy disconnectedSpy(t.get(), &Tessaly::disconnected);
    QSignalSpy infoSpy(t.get(), &Tessaly::logInfo);
    QSignalSpy fatalSpy(t.get(), &Tessaly::fatalError);
    QStringList prompts;
    // The client answers later, through the event loop, as it would over the interface.
    QObject::connect(t.get(), &Tessaly::needPassword, t.get(), [&](qint64 who, const QString& token) {
        prompts << QStringLiteral("password:") + token;
        if (token.isEmpty())
            t->replyPassword(who, QStringLiteral("se\"c\\ret"));
        else
            t->replyPasswordToken(who, token, QStringLiteral("1234"));
    }, Qt::QueuedConnection);
    QObject::connect(t.get(), &Tessaly::need2fa, t.get(), [&](qint64 who, const QString& challenge) {
        prompts << QStringLiteral("2fa:") + challenge;
        t->reply2fa(who, QStringLiteral("bob"), QStringLiteral("9%1"));
    }, Qt::QueuedConnection);
    QObject::connect(t.get(), &Tessaly::needProxyCredentials, t.get(), [&](qint64 who) {
        prompts << QStringLiteral("proxy");
        t->replyProxyCredentials(who, QStringLiteral("user"), QStringLiteral("pp"));
    }, Qt::QueuedConnection);

    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return bytesSpy.size() == 1; }));
    // The second factor carries the server's challenge text.
    EXPECT_EQ(prompts, (QStringList{"password:", "password:Card1 token", "2fa:Enter code", "proxy"}));
    ASSERT_EQ(connectedSpy.size(), 1);
    EXPECT_EQ(connectedSpy[0][0].toLongLong(), id);
    EXPECT_EQ(connectedSpy[0][1].toString(), QStringLiteral("1000,CONNECTED,SUCCESS,10.8.0.6,10.0.0.1"));
    EXPECT_EQ(bytesSpy[0][1].toULongLong(), 5000000000ULL);
    EXPECT_EQ(bytesSpy[0][2].toULongLong(), 10u);
    ASSERT_EQ(infoSpy.size(), 1);
    EXPECT_EQ(infoSpy[0][1].toString(), QStringLiteral(">INFO:OpenVPN Management Interface Version 5"));
    EXPECT_TRUE(fatalSpy.isEmpty());
    EXPECT_TRUE(disconnectedSpy.isEmpty());

    t->disconnect(id);
    ASSERT_TRUE(waitUntil([&] { return !disconnectedSpy.isEmpty(); }));
    EXPECT_EQ(disconnectedSpy[0][0].toLongLong(), id);
    EXPECT_FALSE(waitUntil([&] { return !fatalSpy.isEmpty(); }, 300));

    EXPECT_EQ(lines(QStringLiteral("commands.log")),
              (QStringList{"log on all", "state on", "echo all", "bytecount 1", "hold release",
                           "password 'Private Key' \"se\\\"c\\\\ret\"", "password 'Card1 token' \"1234\"",
                           "username \"Auth\" \"bob\"", "password \"Auth\" \"9%1\"",
                           "username \"HTTP Proxy\" \"user\"", "password \"HTTP Proxy\" \"pp\"", "signal SIGTERM"}));
    const QStringList argv = lines(QStringLiteral("argv.txt"));
    ASSERT_EQ(argv.size(), 5 + kFixedFlags.size() + 1);
    EXPECT_EQ(argv.mid(0, 3), (QStringList{"--config", path("conn0.ovpn"), "--management"}));
    EXPECT_EQ(argv.mid(4), QStringList{"unix"} + kFixedFlags + QStringList{"4"});
    // The management socket lay in a folder of the run's own in the service's private folder,
    // gone with the program.
    EXPECT_TRUE(argv[3].startsWith(servicepaths::privateDir() + QStringLiteral("/tessaly-run-"))) << argv[3].toStdString();
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(QFileInfo(argv[3]).path()); }));

    // The log: the self-test report first, then every management line; no answer ever.
    const QByteArray log = read(QStringLiteral("conn0.log"));
    EXPECT_TRUE(log.startsWith("SELFTEST all passed\n>HOLD:w Waiting for hold release:0\n")) << log.constData();
    EXPECT_TRUE(log.contains(">STATE:w 1000,CONNECTED,SUCCESS,10.8.0.6,10.0.0.1\n"));
    EXPECT_FALSE(log.contains(">BYTECOUNT:")) << "counted in the window, not written";
    for (const char* secret : {"se\\\"c", "1234", "9%1", "\"pp\""})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST_F(ConnectionTest, OptionErrorsOnTheProgramOutput)
{
    struct Case {
        const char* message;
        bool noClientAuth;
    } cases[] = {
        {"No client-side authentication method is specified. You must use either --cert/--key, --pkcs12, or --auth-user-pass", true},
        {"no client-side authentication method is specified. You must use either --cert/--key, --pkcs12, or --auth-user-pass", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const qint64 id = prepare({QStringLiteral("rawout first\\nOptions error: w %1\\nthird\\n").arg(c.message), "sleep 300", "exit 1"});
        QSignalSpy noAuth(t.get(), &Tessaly::noClientSideAuthSpecified);
        QSignalSpy fatal(t.get(), &Tessaly::fatalError);
        QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
        t->connect(id);
        ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));
        EXPECT_FALSE(waitUntil([&] { return fatal.size() > (c.noClientAuth ? 0 : 1); }, 500)); // connect failure stays silent
        EXPECT_EQ(noAuth.size(), c.noClientAuth ? 1 : 0);
        if (!c.noClientAuth) {
            ASSERT_EQ(fatal.size(), 1);
            EXPECT_EQ(fatal[0][1].toString(), QString::fromLatin1(c.message));
        }
        const QByteArray log = read(QStringLiteral("conn%1.log").arg(id));
        EXPECT_TRUE(log.contains("first\nOptions error: w "));
        EXPECT_FALSE(log.contains("third"));
    }
}

TEST_F(ConnectionTest, OptionErrorSplitAcrossOutputReads)
{
    const qint64 id = prepare({"rawout Options er", "sleep 200", "rawout ror: w --bogus is not an option\\ntail", "sleep 200",
                               "exit 1"});
    QSignalSpy fatal(t.get(), &Tessaly::fatalError);
    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return !fatal.isEmpty(); }));
    EXPECT_EQ(fatal[0][1].toString(), QStringLiteral("--bogus is not an option"));
    EXPECT_FALSE(waitUntil([&] { return fatal.size() > 1; }, 300));
}

TEST_F(ConnectionTest, ExitCodesOfTheProgram)
{
    const qint64 failedCheck = prepare(held({"exit -133"}));
    QSignalSpy check(t.get(), &Tessaly::correctnessCheckFailed);
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    t->connect(failedCheck);
    ASSERT_TRUE(waitUntil([&] { return !check.isEmpty(); }));
    EXPECT_EQ(check[0][0].toLongLong(), failedCheck);
    EXPECT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));

    const qint64 plainExit = prepare(held({"exit 1"}));
    disconnected.clear();
    t->connect(plainExit);
    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); })); // the socket's end reports it
    EXPECT_EQ(disconnected[0][0].toLongLong(), plainExit);
    EXPECT_EQ(check.size(), 1);
}

// Her last link gone, a connection that runs nothing goes at once with its id and what it
// holds, and one that runs goes so when it ends; once she is back, an end takes only the
// attempt's connection: her id and what she set on it stay.
TEST_F(ConnectionTest, ConnectionsGoWhenTheyRunNothingWhileHerLinksAreGone)
{
    const qint64 idle = prepare(held({"exit 1"}));
    const qint64 running = prepare(held({"serve"}));
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    t->connect(running);
    ASSERT_TRUE(waitUntil([&] { return t->connection(running)->processId() > 0; }));
    t->forgetIdleConnections();
    EXPECT_EQ(t->connection(idle), nullptr);
    ASSERT_NE(t->connection(running), nullptr);
    t->disconnect(running);
    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return t->connection(running) == nullptr; }));
    EXPECT_EQ(t->stored(running), nullptr);

    t->userBack();
    const qint64 again = prepare(held({"exit 1"}));
    disconnected.clear();
    t->connect(again);
    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return t->connection(again) == nullptr; }));
    ASSERT_NE(t->stored(again), nullptr);
    EXPECT_FALSE(t->stored(again)->configPath.isEmpty());
}

// When every connection she may have runs, the next start is refused, told once with the bound
// and ended (no call is left waiting); a connection that ends makes room for it.
TEST_F(ConnectionTest, AStartBeyondHerRunningConnectionsIsRefusedOnce)
{
    t->setConnectionLimit(2);
    const qint64 first = prepare(held({"serve"}));
    const qint64 second = prepare(held({"serve"}));
    const qint64 third = prepare(held({"serve"})); // the idle first goes to make room...
    EXPECT_FALSE(t->connection(first));
    t->setConfig(first, script(QStringLiteral("conn%1.ovpn").arg(first), held({"serve"})));
    t->setLog(first, path(QStringLiteral("conn%1.log").arg(first)));
    EXPECT_FALSE(t->connection(second)); // ...and the idle second for the first again
    QSignalSpy reported(t.get(), &Tessaly::reported);
    QSignalSpy fatal(t.get(), &Tessaly::fatalError);
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    t->connect(first);
    t->connect(third);
    ASSERT_TRUE(waitUntil([&] { return t->connection(first)->processId() > 0 && t->connection(third)->processId() > 0; }));
    // The client's own calls for another start: settings, the start, and its reinitialize.
    t->setConfig(second, script(QStringLiteral("conn%1.ovpn").arg(second), held({"serve"})));
    t->setLog(second, path(QStringLiteral("conn%1.log").arg(second)));
    t->connect(second);
    t->reinitialize(second);
    EXPECT_FALSE(t->connection(second));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][0].toLongLong(), second);
    EXPECT_EQ(reported[0][1].toString(), QStringLiteral("too-many-connections"));
    EXPECT_EQ(reported[0][2].toStringList(), QStringList{"2"});
    ASSERT_EQ(fatal.size(), 1);
    EXPECT_EQ(fatal[0][1].toString(), QStringLiteral("Too many connections running: 2 at most at a time"));
    // Ended by the refusal, told once: the reinitialize finds its end told and tells no other.
    ASSERT_EQ(disconnected.size(), 1);
    EXPECT_EQ(disconnected[0][0].toLongLong(), second);
    t->reinitialize(second);
    QCoreApplication::processEvents();
    EXPECT_EQ(disconnected.size(), 1);

    t->disconnect(first);
    ASSERT_TRUE(waitUntil([&] { return disconnected.size() == 2; }));
    t->setConfig(second, script(QStringLiteral("conn%1.ovpn").arg(second), held({"serve"})));
    t->setLog(second, path(QStringLiteral("conn%1.log").arg(second)));
    t->connect(second);
    EXPECT_TRUE(waitUntil([&] { return t->connection(second) && t->connection(second)->processId() > 0; }));
    EXPECT_EQ(fatal.size(), 1);
    t->disconnectAll();
    EXPECT_TRUE(waitUntil([&] { return disconnected.size() == 4; }));
}

// What she set on an id stays with it while she uses 70 others (more than the connections she
// may have at a time, some of them started): the idle id connects with her log, her verbose mode
// and her gateway choice. Only starts make connection objects, and each goes when its attempt ends.
TEST_F(ConnectionTest, HerIdleIdKeepsHerSettingsWhileSeventyOthersAreUsed)
{
    t->setConnectionLimit(2);
    const qint64 mine = prepare(held({"send >STATE:w 1,CONNECTED,SUCCESS,10.8.0.6,10.0.0.1", "serve"}));
    t->setVerboseMode(mine, QStringLiteral("6"));
    t->setRedirectGateway(mine, true);
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    QSignalSpy connected(t.get(), &Tessaly::connected);
    const quint64 madeBefore = ManagementInterface::made();
    std::vector<qint64> others;
    for (int i = 0; i < 70; ++i)
        others.push_back(prepare(held({"exit 1"})));
    for (int round = 0; round < 2; ++round)
        for (const qint64 other : others) {
            t->setConfig(other, path(QStringLiteral("conn%1.ovpn").arg(other)));
            t->setLog(other, path(QStringLiteral("conn%1.log").arg(other)));
            t->setVerboseMode(other, QStringLiteral("4"));
        }
    EXPECT_EQ(ManagementInterface::made(), madeBefore);
    EXPECT_EQ(t->connectionCount(), 0u);
    const quint64 aliveBefore = ManagementInterface::alive();
    for (int i = 0; i < 3; ++i) {
        t->connect(others[std::size_t(i)]);
        ASSERT_TRUE(waitUntil([&] { return disconnected.size() == i + 1; }));
    }
    EXPECT_EQ(ManagementInterface::made(), madeBefore + 3);
    // Each attempt's connection, with its process object, socket and timers, went when it ended.
    EXPECT_TRUE(waitUntil([&] { return ManagementInterface::alive() == aliveBefore; })) << ManagementInterface::alive();
    EXPECT_EQ(t->connectionCount(), 0u);
    // What their logs dropped stays with the ids of the latest attempts, as many as her connections.
    EXPECT_EQ(t->stored(others[0])->logLimit, nullptr);
    EXPECT_NE(t->stored(others[1])->logLimit, nullptr);
    EXPECT_NE(t->stored(others[2])->logLimit, nullptr);

    QSignalSpy fatal(t.get(), &Tessaly::fatalError);
    t->connect(mine);
    ASSERT_TRUE(waitUntil([&] { return !connected.isEmpty(); })) << fatal.size();
    EXPECT_EQ(connected[0][0].toLongLong(), mine);
    EXPECT_TRUE(fatal.isEmpty());
    const QStringList argv = lines(QStringLiteral("argv.txt"));
    const qsizetype last = argv.lastIndexOf(QStringLiteral("--config"));
    ASSERT_GE(last, 0);
    EXPECT_EQ(argv.value(last + 1), path(QStringLiteral("conn%1.ovpn").arg(mine)));
    EXPECT_EQ(argv.mid(last + 5 + kFixedFlags.size(), 3), (QStringList{"6", "--redirect-gateway", "def1"}));
    t->disconnect(mine);
    ASSERT_TRUE(waitUntil([&] { return disconnected.size() == 4; }));
    EXPECT_TRUE(read(QStringLiteral("conn%1.log").arg(mine)).contains(">STATE:w 1,CONNECTED,SUCCESS"));
    EXPECT_TRUE(waitUntil([&] { return ManagementInterface::alive() == aliveBefore; })) << ManagementInterface::alive();
    ASSERT_NE(t->stored(mine), nullptr);
    EXPECT_EQ(t->stored(mine)->logPath, path(QStringLiteral("conn%1.log").arg(mine)));
}

// A program that ends by itself always says why: openvpn's fatal line (the one before its
// "Exiting due to fatal error"), else its last line, else its exit code, also when it ends
// before its management port opens (openvpn not started), not the port's refusal. An end it
// told of through the management port is not told twice.
TEST_F(ConnectionTest, EveryEndThatWasNotAskedForIsExplained)
{
    const QString retryMax = QStringLiteral("All connections have been connect-retry-max (2) times unsuccessful, exiting");
    const struct {
        QStringList tail;
        QString fatal;
        QString kind;
        bool beforeItsPort = false; // the tail alone, no port opened
    } cases[] = {
        {{"stdout Options error: tessaly-serv cannot start /usr/sbin/openvpn: Permission denied", "exit 1"},
         QStringLiteral("cannot start /usr/sbin/openvpn: Permission denied"), QString(), true},
        {{"exit 1"}, QStringLiteral("The VPN program ended (exit 1)"), QStringLiteral("program-ended"), true},
        {{"stdout 2026-12-18 07:00:00 " + retryMax, "stdout 2026-12-18 07:00:00 Exiting due to fatal error", "exit 1"},
         retryMax, QString()},
        {{"stdout something unexpected", "exit 3"}, QStringLiteral("something unexpected"), QString()},
        {{"exit 1"}, QStringLiteral("The VPN program ended (exit 1)"), QStringLiteral("program-ended")},
        {{"send >FATAL:w " + retryMax, "stdout 2026-12-18 07:00:00 Exiting due to fatal error", "exit 1"}, retryMax,
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail.join(QLatin1String(" | ")).toStdString());
        const qint64 id = prepare(c.beforeItsPort ? c.tail : held(c.tail));
        QSignalSpy fatal(t.get(), &Tessaly::fatalError);
        QSignalSpy reported(t.get(), &Tessaly::reported);
        QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
        t->connect(id);
        ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));
        ASSERT_EQ(fatal.size(), 1);
        EXPECT_EQ(fatal[0][0].toLongLong(), id);
        EXPECT_EQ(fatal[0][1].toString().toStdString(), c.fatal.toStdString());
        EXPECT_EQ(reported.isEmpty() ? QString() : reported[0][1].toString(), c.kind);
        EXPECT_FALSE(waitUntil([&] { return fatal.size() > 1 || disconnected.size() > 1; }, 300));
    }
    // An end asked for is no failure.
    const qint64 stopped = prepare(held({"serve"}));
    QSignalSpy fatal(t.get(), &Tessaly::fatalError);
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    const auto releases = [&] { return lines(QStringLiteral("commands.log")).count(QStringLiteral("hold release")); };
    const qsizetype before = releases();
    t->connect(stopped);
    ASSERT_TRUE(waitUntil([&] { return releases() > before; }));
    t->disconnect(stopped);
    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));
    EXPECT_TRUE(fatal.isEmpty());
}

// A setting the server pushes that openvpn refuses is read after whatever time openvpn puts
// before its line (her verb, her timestamp options), told once as the server's, naming the
// option, and the connection goes on. The VPN program gives its own form ("Options error: ovpn
// ...") to a line with no time or the date alone, and passes the others on as openvpn wrote them.
TEST_F(ConnectionTest, ARefusedPushedSettingIsReadAfterEveryTimeFormOpenvpnWrites)
{
    const QString words = QStringLiteral("route-ipv6 parameter network/IP '2001:db8::/129' must be a valid address");
    for (const char* form : {"Options error: ovpn ", "2026-12-31 02:59:58 us=335748 Options error: ",
                             "Thu Dec 31 02:59:58 2026 Options error: ", "Thu Dec  3 02:59:58 2026 us=7 Options error: ",
                             "1798693198.335748 a000 Options error: "}) {
        SCOPED_TRACE(form);
        // The settings come once openvpn asked the server for them (a moment for the state line).
        const qint64 id = prepare(held({"send >STATE:w 1,GET_CONFIG,,", "sleep 300", "stdout " + QLatin1String(form) + words,
                                        "stdout " + QLatin1String(form) + words, "send >STATE:w 2,CONNECTED,SUCCESS",
                                        "serve"}));
        QSignalSpy reported(t.get(), &Tessaly::reported);
        QSignalSpy connected(t.get(), &Tessaly::connected);
        QSignalSpy fatal(t.get(), &Tessaly::fatalError);
        QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
        t->connect(id);
        ASSERT_TRUE(waitUntil([&] { return !connected.isEmpty(); }));
        const auto told = [&] {
            QList<QStringList> out;
            for (const QList<QVariant>& r : reported)
                if (r[1].toString() == QLatin1String(reports::kPushedRefused))
                    out << r[2].toStringList();
            return out;
        };
        EXPECT_TRUE(waitUntil([&] { return !told().isEmpty(); }));
        EXPECT_FALSE(waitUntil([&] { return told().size() > 1; }, 300)); // the second line is the same
        EXPECT_EQ(told(), (QList<QStringList>{{QStringLiteral("route-ipv6"), words}}));
        EXPECT_TRUE(fatal.isEmpty());
        t->disconnect(id);
        ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));
        EXPECT_EQ(disconnected.size(), 1);
    }
}

TEST_F(ConnectionTest, StartFailuresStartNoProgram)
{
    QSignalSpy fatal(t.get(), &Tessaly::fatalError);
    QSignalSpy error(t.get(), &Tessaly::error);
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);

    // A log where the service may not make it is a wrong setting, not a full disk: told with
    // its cause, and the start ends.
    QSignalSpy reported(t.get(), &Tessaly::reported);
    const qint64 noLog = prepare(held({"serve"}));
    t->setLog(noLog, path(QStringLiteral("missing/conn.log")));
    t->connect(noLog);
    ASSERT_TRUE(waitUntil([&] { return fatal.size() == 1 && disconnected.size() == 1; }));
    EXPECT_EQ(fatal[0][1].toString(), QStringLiteral("Can not write to log file ") + path(QStringLiteral("missing/conn.log")));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][1].toString(), QStringLiteral("log-refused"));
    EXPECT_EQ(reported[0][2].toStringList(), (QStringList{path(QStringLiteral("missing/conn.log")), "ENOENT"}));

    setSelfTestFunction(fakevpn::failingSelfTest);
    const qint64 badCheck = prepare(held({"serve"}));
    t->connect(badCheck);
    ASSERT_TRUE(waitUntil([&] { return fatal.size() == 2 && disconnected.size() == 2; }));
    EXPECT_EQ(fatal[1][1].toString(), QStringLiteral("Correctness check failed. Exit code: -31. Connect to support"));
    EXPECT_TRUE(read(QStringLiteral("conn%1.log").arg(badCheck)).startsWith("SELFTEST Kupyna FAILED\n"));

    setSelfTestFunction(fakevpn::passingSelfTest);
    QFile::remove(servicepaths::vpnProgramPath());
    const qint64 noProgram = prepare(held({"serve"}));
    t->connect(noProgram);
    ASSERT_TRUE(waitUntil([&] { return error.size() == 1 && disconnected.size() == 3; }));
    EXPECT_EQ(error[0][1].toString(), QStringLiteral("File does not exist:") + dir.path() + QStringLiteral("/Tessaly_serv"));

    EXPECT_EQ(disconnected.size(), 3);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("argv.txt"))));
}

TEST_F(ConnectionTest, SlowManagementPortIsWaitedFor)
{
    const qint64 id = prepare(QStringList{"sleep 1500"} + held({"serve"}));
    QSignalSpy fatal(t.get(), &Tessaly::fatalError);
    t->connect(id);
    EXPECT_TRUE(fatal.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return lines(QStringLiteral("commands.log")).contains(QStringLiteral("hold release")); }));
}

// Starting a connection returns before its program's management port is reached: the waits
// run on timers, so the calls of other clients are served meanwhile.
TEST_F(ConnectionTest, ConnectReturnsBeforeTheManagementPortIsReached)
{
    const qint64 id = prepare(QStringList{"sleep 1500"} + held({"serve"}));
    QSignalSpy fatal(t.get(), &Tessaly::fatalError);
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    t->connect(id);
    // Back from the call before the program is started, and later its port not yet open.
    const auto c = t->connection(id);
    ASSERT_TRUE(c);
    ASSERT_TRUE(waitUntil([&] { return c->processId() != 0; }));
    EXPECT_FALSE(QFileInfo::exists(c->managementSocket()));
    EXPECT_TRUE(fatal.isEmpty());
    EXPECT_TRUE(disconnected.isEmpty());
    // Another call meanwhile is answered and leaves the start alone.
    const qint64 other = t->create();
    EXPECT_GT(other, id);
    EXPECT_TRUE(waitUntil([&] { return lines(QStringLiteral("commands.log")).contains(QStringLiteral("hold release")); }));
    EXPECT_TRUE(fatal.isEmpty());
}

// A stop returns at once: while a program that ignores SIGTERM is given its second, other
// calls are answered; the end is reported once the program has been killed.
TEST_F(ConnectionTest, StopOfAProgramIgnoringSigtermHoldsUpNoOtherCall)
{
    const qint64 id = prepare(held({"ignore-term", "serve"}));
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return lines(QStringLiteral("commands.log")).contains(QStringLiteral("hold release")); }));
    const auto c = t->connection(id);
    const pid_t pid = pid_t(c->processId());
    ASSERT_GT(pid, 0);

    t->disconnect(id);
    EXPECT_TRUE(c->stopping());
    EXPECT_EQ(::kill(pid, 0), 0);
    const qint64 other = t->create(); // answered while the stop waits
    EXPECT_GT(other, id);
    EXPECT_TRUE(disconnected.isEmpty());
    EXPECT_TRUE(c->stopping());

    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));
    EXPECT_EQ(disconnected[0][0].toLongLong(), id);
    EXPECT_EQ(c->processId(), 0);
    EXPECT_FALSE(c->stopping());
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; }));
    EXPECT_TRUE(lines(QStringLiteral("commands.log")).contains(QStringLiteral("signal SIGTERM")));
    EXPECT_FALSE(waitUntil([&] { return disconnected.size() > 1; }, 300)); // reported once
}

// A reconnect while the previous run is stopping starts the program only after that run ended.
TEST_F(ConnectionTest, ReconnectWaitsForTheStop)
{
    const qint64 id = prepare(held({"ignore-term", "serve"}));
    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return lines(QStringLiteral("commands.log")).contains(QStringLiteral("hold release")); }));
    const auto c = t->connection(id);
    const pid_t first = pid_t(c->processId());
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    bool firstGoneAtSecondStart = false;
    QObject::connect(c.get(), &ManagementInterface::disconnected, t.get(), [&] { firstGoneAtSecondStart = c->processId() == 0; });

    t->disconnect(id);
    t->connect(id);
    EXPECT_EQ(lines(QStringLiteral("argv.txt")).count(QStringLiteral("--config")), 1);
    EXPECT_EQ(c->processId(), first);
    ASSERT_TRUE(waitUntil([&] { return lines(QStringLiteral("argv.txt")).count(QStringLiteral("--config")) == 2; }));
    EXPECT_EQ(disconnected.size(), 1);
    EXPECT_TRUE(firstGoneAtSecondStart);
    EXPECT_NE(c->processId(), 0);
    EXPECT_NE(c->processId(), first);
    EXPECT_TRUE(waitUntil([&] { return lines(QStringLiteral("commands.log")).count(QStringLiteral("hold release")) == 2; }));
}

// Removing a running connection does not wait for its program, which still goes: this one
// neither reads its management port nor heeds SIGTERM, so it is killed.
TEST_F(ConnectionTest, RemovedConnectionsProgramEndsWithoutAWait)
{
    const qint64 id = prepare(held({"ignore-term", "sleep 20000"}));
    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return lines(QStringLiteral("commands.log")).contains(QStringLiteral("hold release")); }));
    const pid_t pid = pid_t(t->connection(id)->processId());
    ASSERT_GT(pid, 0);
    t->uninitialize(id);
    EXPECT_FALSE(t->connection(id));
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; }));
}

// The service's own end waits for programs of removed connections that are still ending.
TEST_F(ConnectionTest, ServiceEndWaitsForRemovedConnectionsPrograms)
{
    const qint64 id = prepare(held({"ignore-term", "sleep 20000"}));
    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return lines(QStringLiteral("commands.log")).contains(QStringLiteral("hold release")); }));
    const pid_t pid = pid_t(t->connection(id)->processId());
    ASSERT_GT(pid, 0);
    t->uninitialize(id);
    EXPECT_EQ(::kill(pid, 0), 0);
    ManagementInterface::endRemovedPrograms();
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(ConnectionTest, ProgramThatNeverListensIsReportedWhenItEnds)
{
    const qint64 id = prepare({"sleep 300", "exit 0"});
    t->setConnectionSetup([](ManagementInterface& c) { c.setConnectBudget(5, 30000); }); // made by the start
    QSignalSpy fatal(t.get(), &Tessaly::fatalError);
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    QElapsedTimer timer;
    timer.start();
    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return !fatal.isEmpty(); }, 30000));
    EXPECT_LT(timer.elapsed(), 30000); // far from the 150 s budget: the program is gone
    ASSERT_EQ(fatal.size(), 1);
    EXPECT_FALSE(fatal[0][1].toString().isEmpty());
    EXPECT_EQ(disconnected.size(), 1);
}

TEST_F(ConnectionTest, RepeatedAndNestedCallsDoNotEndARunningConnection)
{
    const qint64 id = prepare(QStringList{"sleep 800"} + held({"serve"}));
    QSignalSpy fatal(t.get(), &Tessaly::fatalError);
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    // Arrives inside the waits of the first connect.
    QTimer::singleShot(300, t.get(), [&] { t->connect(id); });
    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return lines(QStringLiteral("commands.log")).contains(QStringLiteral("hold release")); }));
    t->connect(id); // a double click
    EXPECT_FALSE(waitUntil([&] { return !fatal.isEmpty() || !disconnected.isEmpty(); }, 300));
    EXPECT_EQ(lines(QStringLiteral("argv.txt")).count(QStringLiteral("--config")), 1);

    // Removed while its start is waiting: the start goes with it.
    const qint64 other = prepare(QStringList{"sleep 800"} + held({"serve"}));
    QTimer::singleShot(300, t.get(), [&] { t->uninitialize(other); });
    t->connect(other);
    EXPECT_TRUE(waitUntil([&] { return !t->connection(other); }));
    EXPECT_FALSE(waitUntil([&] { return !fatal.isEmpty(); }, 300));
}

TEST_F(ConnectionTest, ReloadRestartsTheProgram)
{
    const qint64 id = prepare(held({"serve"}));
    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return lines(QStringLiteral("commands.log")).contains(QStringLiteral("hold release")); }));
    t->reloadServer(id);
    ASSERT_TRUE(waitUntil([&] { return lines(QStringLiteral("commands.log")).count(QStringLiteral("hold release")) == 2; }));
    EXPECT_EQ(lines(QStringLiteral("commands.log")).count(QStringLiteral("signal SIGTERM")), 1);
    EXPECT_EQ(lines(QStringLiteral("argv.txt")).count(QStringLiteral("--config")), 2);
}

// Notifications the connection runs on are never limited (the program's chatter is: see
// ConnectionLogLimit): all of a burst are read, relayed and written.
TEST_F(ConnectionTest, BurstOfTenThousandLines)
{
    const qint64 id = prepare(held({"burst 10000 >STATE:w 1,RECONNECTING,line", "serve"}));
    QSignalSpy reconnecting(t.get(), &Tessaly::reconnecting);
    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return reconnecting.size() == 10000; }, 20000)) << reconnecting.size();
    EXPECT_EQ(reconnecting[9999][1].toString(), QStringLiteral("1,RECONNECTING,line 9999"));
    // Written by the log's writer as they come, the last of them a moment after their relay.
    EXPECT_TRUE(waitUntil([&] { return read(QStringLiteral("conn0.log")).count(">STATE:w 1,RECONNECTING,line") == 10000; }))
        << read(QStringLiteral("conn0.log")).count(">STATE:w 1,RECONNECTING,line");
}

// The program's chatter is limited per connection: of a burst of one line, the first few are
// written and relayed, and when the log closes it says how many went.
TEST_F(ConnectionTest, RepeatedLogLinesAreFoldedInTheLogAndTheRelay)
{
    const qint64 id = prepare(held({"burst 2000 >LOG:w 1,I,rejected packet from 10.0.0.1", "stdout a line of its own", "serve"}));
    QSignalSpy info(t.get(), &Tessaly::logInfo);
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return read(QStringLiteral("conn0.log")).contains("a line of its own"); }));
    // The relayed lines come on the management link, the output's line on another channel: on
    // a loaded machine they may come after it. The first few come, and then no more.
    EXPECT_TRUE(waitUntil([&] { return info.size() >= ConnectionLogLimit::kRepeats; }, 60000));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(info.size(), ConnectionLogLimit::kRepeats);
    t->disconnect(id);
    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));
    const QByteArray log = read(QStringLiteral("conn0.log"));
    // openvpn's log lines on the link are copies of its output's: counted, not written again.
    EXPECT_EQ(lines(QStringLiteral("conn0.log")).filter(QRegularExpression(QStringLiteral("^>LOG:w 1,I,rejected"))).size(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("%1 lines like the following were dropped (more than %2 in a row): >LOG:w 1,I,"
                                            "rejected packet from 10.0.0.1 1999")
                                 .arg(2000 - ConnectionLogLimit::kRepeats)
                                 .arg(ConnectionLogLimit::kRepeats)
                                 .toUtf8()))
        << log.right(2000).constData();
}

TEST_F(ConnectionTest, StopWithoutManagementStillEndsTheProgram)
{
    const qint64 id = prepare({"sleep 20000"});
    t->setConnectionSetup([](ManagementInterface& c) { c.setConnectBudget(1, 300); });
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    t->connect(id); // gives up and kills the program
    const auto started = t->connection(id);
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitUntil([&] { return disconnected.size() == 1; }));
    EXPECT_EQ(started->processId(), 0);
    // Its end is told: a stop after it tells no second one.
    t->disconnect(id);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(disconnected.size(), 1);
}

// The program splits lines at every byte position.
TEST_F(ConnectionTest, LinesSplitAtEveryBytePosition)
{
    const QByteArray message = ">PASSWORD:w Need 'Card1 token' password\r\n>STATE:w 1,CONNECTED,SUCCESS\n";
    auto escaped = [](QByteArray part) { return QString::fromUtf8(part.replace("\r", "\\r").replace("\n", "\\n")); };
    QStringList script{"listen", "accept"};
    for (int k = 1; k < message.size(); ++k)
        script << "sendraw " + escaped(message.left(k)) << "sleep 5" << "sendraw " + escaped(message.mid(k)) << "sleep 5";
    script << "serve";
    const qint64 id = prepare(script);
    QSignalSpy tokens(t.get(), &Tessaly::needPassword);
    QSignalSpy states(t.get(), &Tessaly::connected);
    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return states.size() == message.size() - 1; }, 30000)) << states.size();
    EXPECT_EQ(tokens.size(), message.size() - 1);
    for (const auto& call : tokens)
        EXPECT_EQ(call[1].toString(), QStringLiteral("Card1 token"));
    t->disconnect(id);
}

// The VPN program's own PIN questions: each token is named to the client as it names itself (a
// label of any bytes PKCS#11 allows), and answered by the question's id, never by its name
// sent back. An answer that names no open question ends the attempt and reaches nothing.
TEST_F(ConnectionTest, TokenPinsGoByTheOpenQuestionsIdAndAnUnaskedOneEndsTheAttempt)
{
    const QStringList names = {QStringLiteral("Alice  key token"), QStringLiteral("a\tb token"),
                               QStringLiteral("O'Brien \"key\" token"), QString::fromUtf8("Ключ Олени token"),
                               QStringLiteral("%1 token").arg(QString(32, QLatin1Char('W')))};
    QStringList script;
    for (qsizetype i = 0; i < names.size(); ++i)
        script << QStringLiteral("send >TOKEN-PIN:w %1:%2").arg(i + 1).arg(names[i])
               << QStringLiteral("expect token-pin %1 \"pin%1\"").arg(i + 1);
    const qint64 id = prepare(held(script + QStringList{"send >STATE:w 1,CONNECTED,SUCCESS", "serve"}));
    QStringList asked;
    QObject::connect(t.get(), &Tessaly::needPassword, t.get(), [&](qint64 who, const QString& token) {
        asked << token;
        t->replyPasswordToken(who, token, QStringLiteral("pin%1").arg(asked.size()));
    }, Qt::QueuedConnection);
    QSignalSpy connected(t.get(), &Tessaly::connected), disconnected(t.get(), &Tessaly::disconnected);
    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return !connected.isEmpty(); })) << lines(QStringLiteral("commands.log")).join('\n').toStdString();
    EXPECT_EQ(asked, names);
    t->disconnect(id);
    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));
    QObject::disconnect(t.get(), &Tessaly::needPassword, t.get(), nullptr);

    // A PIN the protocol cannot carry goes nowhere and leaves the question open for the next.
    {
        const qint64 next = prepare(held({"send >TOKEN-PIN:w 1:card token", "expect token-pin 1 \"good\"",
                                          "send >STATE:w 1,CONNECTED,SUCCESS", "serve"}));
        QSignalSpy asks(t.get(), &Tessaly::needPassword), reported(t.get(), &Tessaly::reported),
            up(t.get(), &Tessaly::connected);
        t->connect(next);
        ASSERT_TRUE(waitUntil([&] { return !asks.isEmpty(); }));
        t->replyPasswordToken(next, QStringLiteral("card token"), QStringLiteral("a\nb"));
        t->replyPasswordToken(next, QStringLiteral("card token"), QStringLiteral("good"));
        ASSERT_TRUE(waitUntil([&] { return !up.isEmpty(); }));
        EXPECT_TRUE(reported.isEmpty());
        t->disconnect(next);
        ASSERT_TRUE(waitUntil([&] { return !t->connection(next); })); // it goes with its attempt
    }

    // Answers that no open question asks for: another token's name, the question's name once
    // it was answered, a name folded as the old reading folded it.
    const struct {
        const char* what;
        QString answered;
        bool twice;
    } rows[] = {
        {"another token", QStringLiteral("work token"), false},
        {"an answered question", QStringLiteral("Alice  key token"), true},
        {"the name folded", QStringLiteral("Alice key token"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const qint64 next = prepare(held({"send >TOKEN-PIN:w 1:Alice  key token", "serve"}));
        QSignalSpy asks(t.get(), &Tessaly::needPassword), reported(t.get(), &Tessaly::reported),
            fatal(t.get(), &Tessaly::fatalError), ended(t.get(), &Tessaly::disconnected);
        t->connect(next);
        ASSERT_TRUE(waitUntil([&] { return !asks.isEmpty(); }));
        if (row.twice)
            t->replyPasswordToken(next, row.answered, QStringLiteral("first"));
        t->replyPasswordToken(next, row.answered, QStringLiteral("secret"));
        ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }));
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported[0][1].toString(), QStringLiteral("pin-unasked"));
        EXPECT_EQ(reported[0][2].toStringList(), QStringList{row.answered});
        EXPECT_EQ(fatal.size(), 1);
        const QStringList commands = lines(QStringLiteral("commands.log"));
        EXPECT_FALSE(commands.join('\n').contains(QLatin1String("secret"))) << commands.join('\n').toStdString();
    }
}

// The management socket lies in a folder only the service may enter, and that folder goes
// with the program even when the program is killed.
TEST_F(ConnectionTest, ManagementSocketFolderIsPrivateAndGoesWithTheProgram)
{
    const qint64 id = prepare(held({"send >STATE:w 1,CONNECTED,SUCCESS", "serve"}));
    QSignalSpy connected(t.get(), &Tessaly::connected);
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return !connected.isEmpty(); }));
    const auto c = t->connection(id);
    const QString folder = QFileInfo(c->managementSocket()).path();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(::kill(pid_t(c->processId()), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(folder); }));
}

namespace {
std::atomic<int> selfTests{0}, selfTestsOnCallersThread{0};

int slowSelfTest(char** text, int* length)
{
    ++selfTests;
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        ++selfTestsOnCallersThread;
    QThread::msleep(300);
    return fakevpn::passingSelfTest(text, length);
}
} // namespace

// The self-test and the configuration check of a start run off the serving thread, one at a
// time per user: a user starting many connections holds up neither the calls nor the starts
// of another user. A start beyond her queue's bound ends at once with its reason.
TEST_F(ConnectionTest, OneUsersStartsHoldUpNoOtherUser)
{
    setSelfTestFunction(slowSelfTest);
    auto registry = std::make_shared<ConnectionRegistry>();
    Tessaly busy(registry, ::geteuid()), other(registry, ::geteuid());
    QSignalSpy busyEnded(&busy, &Tessaly::disconnected);
    QSignalSpy busyFatal(&busy, &Tessaly::fatalError), busyReported(&busy, &Tessaly::reported);
    std::vector<qint64> ids;
    selfTests = selfTestsOnCallersThread = 0;
    const int queued = Tessaly::kMaxQueuedStarts;
    for (int i = 0; i < queued + 1; ++i) {
        const qint64 id = busy.create();
        busy.setConfig(id, script(QStringLiteral("busy%1.ovpn").arg(id), {"exit 0"}));
        busy.setLog(id, path(QStringLiteral("busy%1.log").arg(id)));
        busy.connect(id);
        ids.push_back(id);
    }
    // The calls returned with the starts still queued, none of whose self-tests ran on the
    // serving thread (which would hold it 300 ms each).
    EXPECT_EQ(selfTestsOnCallersThread.load(), 0);
    // The start beyond them ended at once, told with its kind and the bound.
    ASSERT_EQ(busyFatal.size(), 1);
    EXPECT_EQ(busyFatal.at(0).at(0).toLongLong(), ids.back());
    EXPECT_EQ(busyFatal.at(0).at(1).toString(), QStringLiteral("Too many connections starting: %1 at most at a time").arg(queued));
    ASSERT_EQ(busyReported.size(), 1);
    EXPECT_EQ(busyReported.at(0).at(0).toLongLong(), ids.back());
    EXPECT_EQ(busyReported.at(0).at(1).toString(), QStringLiteral("too-many-starting"));
    EXPECT_EQ(busyReported.at(0).at(2).toStringList(), QStringList{QString::number(queued)});
    ASSERT_EQ(busyEnded.size(), 1);
    EXPECT_EQ(busyEnded.at(0).at(0).toLongLong(), ids.back());
    const qint64 mine = other.create();
    other.setConfig(mine, script(QStringLiteral("other.ovpn"), held({"send >STATE:w 1,CONNECTED,SUCCESS", "serve"})));
    other.setLog(mine, path(QStringLiteral("other.log")));
    other.setConnectionSetup([](ManagementInterface& c) { c.setConnectBudget(5, 2000); });
    QSignalSpy connected(&other, &Tessaly::connected);
    other.connect(mine);
    ASSERT_TRUE(waitUntil([&] { return !connected.isEmpty(); }, 20000));
    // The busy user's starts were still queued when the other user's came up.
    EXPECT_LT(busyEnded.size(), queued + 1);
    EXPECT_TRUE(waitUntil([&] { return busyEnded.size() == queued + 1; }, 20000)) << busyEnded.size();
    EXPECT_GE(selfTests.load(), queued);
    EXPECT_EQ(selfTestsOnCallersThread.load(), 0);
    other.disconnect(mine);
    setSelfTestFunction(fakevpn::passingSelfTest);
}

// Loopback ports others hold (the range earlier runs used among them) touch no connection: its
// management socket is the service's own. A connection started again and again always comes up.
TEST_F(ConnectionTest, PortSquattersStopNoConnection)
{
    std::vector<std::unique_ptr<QTcpServer>> squatters;
    for (int port = 11195; port < 11195 + 100; ++port) {
        auto s = std::make_unique<QTcpServer>();
        if (s->listen(QHostAddress::Any, quint16(port)))
            squatters.push_back(std::move(s));
    }
    const qint64 id = prepare(held({"send >STATE:w 1,CONNECTED,SUCCESS", "serve"}));
    QSignalSpy connected(t.get(), &Tessaly::connected);
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    QSignalSpy fatal(t.get(), &Tessaly::fatalError);
    for (int round = 1; round <= 20; ++round) {
        t->connect(id);
        ASSERT_TRUE(waitUntil([&] { return connected.size() == round; })) << round;
        t->disconnect(id);
        ASSERT_TRUE(waitUntil([&] { return disconnected.size() == round; })) << round;
    }
    EXPECT_TRUE(fatal.isEmpty());
    for (const auto& s : squatters)
        EXPECT_FALSE(s->hasPendingConnections());
}

// A connection log the disk refuses is a notice with its cause, told once; the connection goes
// on: a disk that fills while it runs, a full disk at the start (the log is made, its lines are
// not taken, and are again once there is room) and a disk without room for the log's file
// itself (no inode left).
TEST_F(ConnectionTest, LogTheDiskRefusesIsANoticeAndTheConnectionGoesOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    const struct {
        const char* name;
        const char* options;
        bool fillFirst;
        bool resumes; // once the filler is gone, the log takes lines again
    } cases[] = {
        {"fills while connected", "size=64k,mode=0700", false, false},
        {"full at the start", "size=64k,mode=0700", true, true},
        {"no inode for the log", "size=64k,nr_inodes=2,mode=0700", true, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString small = path(QStringLiteral("small%1").arg(round++));
        ASSERT_TRUE(QDir().mkpath(small));
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", QString::fromLatin1(c.options), "tmpfs", small}) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        struct Unmount {
            QString at;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {"-l", at}); }
        } unmount{small};
        if (c.fillFirst) {
            QFile filler(small + QStringLiteral("/filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
        }
        const QString log = small + QStringLiteral("/conn.log");
        // Lines that are never limited (a state openvpn tells), so that they fill the disk.
        const qint64 id = prepare(held({"send >STATE:w 1,CONNECTED,SUCCESS,10.8.0.6,10.0.0.1",
                                        "burst 4000 >STATE:w 1,WAIT,a line that fills the small disk quickly", "expect go",
                                        "stdout the disk has room again", "serve"}));
        t->setLog(id, log);
        QSignalSpy reported(t.get(), &Tessaly::reported);
        QSignalSpy connected(t.get(), &Tessaly::connected);
        QSignalSpy errors(t.get(), &Tessaly::error);
        QSignalSpy fatal(t.get(), &Tessaly::fatalError);
        QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
        t->connect(id);
        ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty() && !connected.isEmpty(); }));
        EXPECT_EQ(reported[0][0].toLongLong(), id);
        EXPECT_EQ(reported[0][1].toString(), QStringLiteral("log-not-written"));
        EXPECT_EQ(reported[0][2].toStringList(), (QStringList{log, "ENOSPC"}));
        EXPECT_FALSE(waitUntil([&] { return reported.size() > 1 || !disconnected.isEmpty(); }, 300));
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_TRUE(fatal.isEmpty());
        QFile::remove(small + QStringLiteral("/filler"));
        t->connection(id)->sendCommand(QStringLiteral("go\n"));
        if (c.resumes) {
            EXPECT_TRUE(waitUntil([&] {
                QFile f(log);
                return f.open(QIODevice::ReadOnly) && f.readAll().contains("the disk has room again");
            }));
        }
        t->disconnect(id);
        EXPECT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));
        EXPECT_TRUE(fatal.isEmpty());
    }
}

// openvpn holds before every attempt after the first and says how long it would wait on its
// own: the first hold of a start is released at once, whatever it says; a later one after its
// seconds, with "hold release" alone (the first hold's settings last the run, and "log on all"
// would repeat the log's history). The retry's reason reaches the client before the wait, and
// a stop during the wait ends the connection; the wait's end then sends nothing.
TEST_F(ConnectionTest, LaterHoldsAreReleasedAfterTheirSeconds)
{
    const qint64 id = t->create();
    t->setConfig(id, script(QStringLiteral("conn.ovpn"),
                            {"listen", "accept", "send >HOLD:w Waiting for hold release:3", "expect hold release",
                             "send >STATE:w 1,RECONNECTING,connection-failed,,,,,",
                             "send >HOLD:w Waiting for hold release:5", "expect hold release",
                             "send >STATE:w 2,RECONNECTING,Could not determine IPv4/IPv6 protocol,,,,,",
                             "send >HOLD:w Waiting for hold release:300", "serve"}));
    t->setLog(id, path(QStringLiteral("conn.log")));
    std::vector<std::pair<int, std::function<void()>>> waits;
    QStringList reasonsAtWait;
    QSignalSpy reconnecting(t.get(), &Tessaly::reconnecting);
    t->setConnectionSetup([&](ManagementInterface& c) {
        c.setConnectBudget(5, 2000);
        c.setHoldWait([&](int seconds, std::function<void()> release) {
            waits.emplace_back(seconds, std::move(release));
            for (const QList<QVariant>& r : reconnecting)
                reasonsAtWait << r[1].toString();
        });
    });
    QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
    const auto commands = [&] { return lines(QStringLiteral("commands.log")); };
    const QStringList setup{"log on all", "state on", "echo all", "bytecount 1", "hold release"};

    t->connect(id);
    const auto started = t->connection(id); // kept here: the attempt's connection goes when it ends
    ASSERT_TRUE(waitUntil([&] { return waits.size() == 1; }));
    EXPECT_EQ(commands(), setup); // the first hold, at once
    EXPECT_EQ(waits[0].first, 5);
    EXPECT_EQ(reasonsAtWait, (QStringList{"1,RECONNECTING,connection-failed,,,,,"}));
    EXPECT_FALSE(waitUntil([&] { return commands().size() > setup.size(); }, 300));

    waits[0].second();
    ASSERT_TRUE(waitUntil([&] { return waits.size() == 2; }));
    EXPECT_EQ(commands(), setup + QStringList({"hold release"}));
    EXPECT_EQ(waits[1].first, 300);

    t->disconnect(id);
    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }, 3000));
    EXPECT_EQ(commands(), setup + QStringList({"hold release", "signal SIGTERM"}));
    waits[1].second(); // the wait of the ended run
    EXPECT_EQ(commands().size(), setup.size() + 2);
    EXPECT_EQ(started->processId(), 0);
}

// The client is told how long a later hold waits, and its Reconnect (reset) during the wait
// releases the hold at once instead of restarting openvpn, whose next hold would wait longer;
// the wait's own end then sends nothing more. Outside a wait, reset restarts the attempt.
TEST_F(ConnectionTest, ResetDuringAHoldWaitTriesAtOnce)
{
    const qint64 id = t->create();
    t->setConfig(id, script(QStringLiteral("conn.ovpn"),
                            {"listen", "accept", "send >HOLD:w Waiting for hold release:0", "expect hold release",
                             "send >STATE:w 1,RECONNECTING,connection-failed,,,,,",
                             "send >HOLD:w Waiting for hold release:40", "expect hold release", "serve"}));
    t->setLog(id, path(QStringLiteral("conn.log")));
    std::vector<std::function<void()>> waits;
    t->setConnectionSetup([&](ManagementInterface& c) {
        c.setConnectBudget(5, 2000);
        c.setHoldWait([&](int, std::function<void()> release) { waits.push_back(std::move(release)); });
    });
    QSignalSpy reported(t.get(), &Tessaly::reported);
    const auto commands = [&] { return lines(QStringLiteral("commands.log")); };
    const QStringList setup{"log on all", "state on", "echo all", "bytecount 1", "hold release"};

    t->connect(id);
    ASSERT_TRUE(waitUntil([&] { return waits.size() == 1; }));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][1].toString(), QString::fromLatin1(reports::kHoldWait));
    EXPECT_EQ(reported[0][2].toStringList(), QStringList{"40"});
    t->reset(id);
    ASSERT_TRUE(waitUntil([&] { return commands().size() > setup.size(); }));
    EXPECT_EQ(commands(), setup + QStringList({"hold release"}));
    waits[0](); // the wait's own end
    t->reset(id);
    ASSERT_TRUE(waitUntil([&] { return commands().size() > setup.size() + 1; }));
    EXPECT_EQ(commands(), setup + QStringList({"hold release", "signal SIGUSR1"}));
    t->disconnect(id);
}

TEST(ManagementInterfaceArguments, OptionalGroups)
{
    ManagementInterface c;
    c.configPath = QStringLiteral("/cfg/a.ovpn");
    const QStringList fixed = QStringList{"--config", "/cfg/a.ovpn", "--management", "", "unix"} + kFixedFlags +
                              QStringList{"1"};
    EXPECT_EQ(c.arguments(), fixed);

    c.setProxyUsage(true);
    EXPECT_EQ(c.arguments(), fixed); // allowed, but no proxy host
    c.setProxy(QStringLiteral("proxy.local"), 3128, false);
    EXPECT_EQ(c.arguments(), (fixed + QStringList{"--http-proxy", "proxy.local", "3128", "stdin", "none"}));
    c.disableProxy();
    EXPECT_EQ(c.arguments(), fixed);

    c.selfOCSPCheck = true;
    c.setProxy(QStringLiteral("proxy.local"), 3128, true);
    c.setDNSUsage(true);
    c.setRedirectGateway(true);
    const QStringList all = c.arguments();
    ASSERT_EQ(all.size(), 26); // sixteen fixed, one, five proxy, two, two
    EXPECT_EQ(all.mid(16), (QStringList{"--self-ocsp-check", "--http-proxy", "proxy.local", "3128", "stdin", "basic",
                                        "--allow-pull-fqdn", "--block-outside-dns", "--redirect-gateway", "def1"}));
}

TEST(ManagementInterfaceArguments, VerbosityOnlyTakesTheClientsLevels)
{
    ManagementInterface c;
    for (const char* bad : {"7", "11", "", "4 --script-security 3", "-1"})
        EXPECT_FALSE(c.setVerboseMode(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(c.verbosity(), QStringLiteral("1"));
    EXPECT_TRUE(c.setVerboseMode(QStringLiteral("6")));
    EXPECT_EQ(c.verbosity(), QStringLiteral("6"));
}

// The management socket answered by a program other than the one the connection started gets
// no commands and no answers: one of another user (the fake program run as nobody) cannot
// open it in the service's folder at all, one of root's started below the program (a shell
// that does not exec) is not the program the kernel names as the socket's listener.
TEST_F(ConnectionTest, ManagementSocketOfAnotherProgramIsRefused)
{
    if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/setpriv")))
        GTEST_SKIP() << "needs root and setpriv to run a program as another user";
    const QByteArray wrappers[] = {
        "#!/bin/sh\nexec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " ORVANE_FAKE_VPN " \"$@\"\n",
        "#!/bin/sh\n" ORVANE_FAKE_VPN " \"$@\"\n",
    };
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther);
    const qint64 id = prepare(held({"send >PASSWORD:w Need 'Private Key' password", "serve"}));
    QFile::setPermissions(path(QStringLiteral("conn0.ovpn")), QFile::ReadOwner | QFile::ReadOther);
    for (const QByteArray& script : wrappers) {
        SCOPED_TRACE(script.constData());
        QFile::remove(servicepaths::vpnProgramPath());
        QFile wrapper(servicepaths::vpnProgramPath());
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
        wrapper.write(script);
        wrapper.close();
        wrapper.setPermissions(QFile::ReadOwner | QFile::ExeOwner);

        QSignalSpy fatal(t.get(), &Tessaly::fatalError);
        QSignalSpy needPassword(t.get(), &Tessaly::needPassword);
        QSignalSpy disconnected(t.get(), &Tessaly::disconnected);
        t->connect(id);
        ASSERT_TRUE(waitUntil([&] { return fatal.size() == 1; }));
        if (script.contains("setpriv"))
            EXPECT_FALSE(fatal[0][1].toString().isEmpty());
        else
            EXPECT_EQ(fatal[0][1].toString(), QStringLiteral("The management socket is held by another program"));
        EXPECT_TRUE(waitUntil([&] { return disconnected.size() == 1; }));
        EXPECT_FALSE(waitUntil([&] { return !needPassword.isEmpty(); }, 300));
    }
}
