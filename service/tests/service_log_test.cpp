#include "service_log.h"
#include "write_budget.h"

#include "fake_vpn_fixture.h"
#include "rep_TessalyInterface_source.h"
#include "ro_local/ro_local.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QRemoteObjectHost>
#include <QtEndian>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Record {
    std::string source;
    eventsink::EventType type;
    std::string line, raw;
};

class FakeSink : public eventsink::IEventSink {
public:
    explicit FakeSink(bool available) : m_available(available) {}
    bool report(const std::string& source, eventsink::EventType type, const std::string& line,
                const std::string& raw) override
    {
        if (!m_available)
            return false;
        records.push_back({source, type, line, raw});
        return true;
    }
    std::vector<Record> records;

private:
    bool m_available;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray readFd(int fd)
{
    QByteArray out;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, n);
    return out;
}

QMessageLogContext releaseContext()
{
    return QMessageLogContext(nullptr, 0, nullptr, "default");
}

} // namespace

TEST(ServiceLog, FileStandardErrorAndEventLog)
{
    QTemporaryDir dir;
    auto sink = std::make_shared<FakeSink>(true);
    QFile err(dir.filePath(QStringLiteral("stderr")));
    ASSERT_TRUE(err.open(QIODevice::ReadWrite));
    {
        QFile old(dir.filePath(QStringLiteral("log.txt")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier run\n");
    }
    ServiceLog log(dir.path(), QStringLiteral("OrvaneVpnService"), sink, err.handle());
    const QMessageLogContext ctx = releaseContext();
    log.handle(QtCriticalMsg, ctx, QStringLiteral("Failed to set host url fro remoteobject"));
    log.handle(QtInfoMsg, ctx, QStringLiteral("привіт"));

    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("log.txt"))),
              QByteArray("earlier run\nFailed to set host url fro remoteobject\n") + QStringLiteral("привіт\n").toUtf8());
    EXPECT_EQ(readFd(err.handle()), QByteArray("Failed to set host url fro remoteobject\n") + QStringLiteral("привіт\n").toUtf8());
    ASSERT_EQ(sink->records.size(), 2u);
    EXPECT_EQ(sink->records[0].source, "OrvaneVpnService");
    EXPECT_EQ(sink->records[0].type, eventsink::EventType::Error);
    EXPECT_EQ(sink->records[0].line, "Failed to set host url fro remoteobject");
    EXPECT_EQ(sink->records[0].raw, "CATEGORY: default\nFILE: \nFUNCTION: \nLINE: 0\nVERSION: 2");
    EXPECT_EQ(sink->records[1].type, eventsink::EventType::Success);
}

TEST(ServiceLog, LevelsMapToEventTypes)
{
    EXPECT_EQ(ServiceLog::eventType(QtDebugMsg), eventsink::EventType::Information);
    EXPECT_EQ(ServiceLog::eventType(QtWarningMsg), eventsink::EventType::Warning);
    EXPECT_EQ(ServiceLog::eventType(QtCriticalMsg), eventsink::EventType::Error);
    EXPECT_EQ(ServiceLog::eventType(QtFatalMsg), eventsink::EventType::Error);
    EXPECT_EQ(ServiceLog::eventType(QtInfoMsg), eventsink::EventType::Success);
    EXPECT_EQ(eventsink::syslogPriority(eventsink::EventType::Error), 3);
}

TEST(ServiceLog, MissingFolderAndMissingEventLogFallBackToStandardError)
{
    QTemporaryDir dir;
    auto sink = std::make_shared<FakeSink>(false);
    QFile err(dir.filePath(QStringLiteral("stderr")));
    ASSERT_TRUE(err.open(QIODevice::ReadWrite));
    ServiceLog log(dir.filePath(QStringLiteral("gone")), QStringLiteral("OrvaneVpnService"), sink, err.handle());
    log.handle(QtWarningMsg, releaseContext(), QStringLiteral("one"));
    log.handle(QtWarningMsg, releaseContext(), QStringLiteral("two"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("gone/log.txt"))));
    EXPECT_EQ(readFd(err.handle()), QByteArray("one\ntwo\n"));
}

// Under systemd standard error is the journal's stream, and the event log reaches the journal
// too: each line reaches it once, through standard error only when the event log cannot take it.
TEST(ServiceLog, EachLineReachesTheJournalOnce)
{
    struct Case {
        bool sinkUp, stderrIsJournal;
        QByteArray onStderr;
        size_t reported;
    };
    const Case cases[] = {
        {true, true, "", 1},
        {false, true, "Serving on /run/test.sock\n", 0},
        {true, false, "Serving on /run/test.sock\n", 1},
        {false, false, "Serving on /run/test.sock\n", 0},
    };
    const QByteArray saved = qgetenv("JOURNAL_STREAM");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "event log " << c.sinkUp << ", journal " << c.stderrIsJournal);
        QTemporaryDir dir;
        auto sink = std::make_shared<FakeSink>(c.sinkUp);
        QFile err(dir.filePath(QStringLiteral("stderr")));
        ASSERT_TRUE(err.open(QIODevice::ReadWrite));
        struct stat st {};
        ASSERT_EQ(::fstat(err.handle(), &st), 0);
        // Another file's device and inode when standard error is not the journal's.
        qputenv("JOURNAL_STREAM", QByteArray::number(qulonglong(st.st_dev)) + ':' +
                                      QByteArray::number(qulonglong(st.st_ino) + (c.stderrIsJournal ? 0 : 1)));
        ServiceLog log(dir.path(), QStringLiteral("OrvaneVpnService"), sink, err.handle());
        log.handle(QtInfoMsg, releaseContext(), QStringLiteral("Serving on /run/test.sock"));
        EXPECT_EQ(readFd(err.handle()), c.onStderr);
        EXPECT_EQ(sink->records.size(), c.reported);
        EXPECT_EQ(readAll(dir.filePath(QStringLiteral("log.txt"))), QByteArray("Serving on /run/test.sock\n"));
    }
    if (saved.isNull())
        qunsetenv("JOURNAL_STREAM");
    else
        qputenv("JOURNAL_STREAM", saved);
}

TEST(ServiceLog, TwoLogsShareOneFile)
{
    QTemporaryDir dir;
    auto sink = std::make_shared<FakeSink>(true);
    ServiceLog first(dir.path(), QStringLiteral("s"), sink, ::open("/dev/null", O_WRONLY));
    ServiceLog second(dir.path(), QStringLiteral("s"), sink, ::open("/dev/null", O_WRONLY));
    first.handle(QtDebugMsg, releaseContext(), QStringLiteral("a"));
    second.handle(QtDebugMsg, releaseContext(), QStringLiteral("b"));
    first.handle(QtDebugMsg, releaseContext(), QStringLiteral("c"));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("log.txt"))), QByteArray("a\nb\nc\n"));
}

TEST(ServiceLog, InstalledHandlerWritesTheServiceFolder)
{
    QTemporaryDir dir;
    auto sink = std::make_shared<FakeSink>(true);
    setServiceLogFolder(dir.path());
    setServiceEventSink(sink);
    const QtMessageHandler previous = qInstallMessageHandler(ServiceLogHandler);
    qCritical("Failed to set host url for remoteobject");
    qInstallMessageHandler(previous);
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("log.txt"))), QByteArray("Failed to set host url for remoteobject\n"));
    ASSERT_EQ(sink->records.size(), 1u);
    EXPECT_EQ(sink->records[0].type, eventsink::EventType::Error);
}

// Lines an ordinary user's calls cause are rate-limited per user, and the log says how many
// were dropped; root's and the service's own lines are not limited.
TEST(ServiceLog, LinesOfAUserAreRateLimited)
{
    QTemporaryDir dir;
    auto sink = std::make_shared<FakeSink>(true);
    ServiceLog log(dir.path(), QStringLiteral("svc"), sink, ::open("/dev/null", O_WRONLY));
    std::optional<uid_t> who = 1000;
    qint64 now = 0;
    log.setAttribution([&] { return who; });
    log.setClock([&] { return now; });
    const int flood = 1000;
    for (int i = 0; i < flood; ++i)
        log.handle(QtWarningMsg, releaseContext(), QStringLiteral("line %1").arg(i));
    const int burst = int(ServiceLog::kBurst);
    EXPECT_EQ(sink->records.size(), size_t(burst));
    // Root and the service itself are not limited meanwhile.
    who = 0;
    log.handle(QtWarningMsg, releaseContext(), QStringLiteral("root"));
    who.reset();
    log.handle(QtWarningMsg, releaseContext(), QStringLiteral("own"));
    EXPECT_EQ(sink->records.size(), size_t(burst + 2));
    // A second later the user has a few lines again, the first telling what was dropped.
    now += 1000;
    who = 1000;
    log.handle(QtWarningMsg, releaseContext(), QStringLiteral("later"));
    const QByteArray file = readAll(dir.filePath(QStringLiteral("log.txt")));
    EXPECT_TRUE(file.contains(QStringLiteral("Dropped %1 log lines caused by uid 1000 (too many)\n").arg(flood - burst).toUtf8()))
        << file.right(300).constData();
    EXPECT_TRUE(file.endsWith("later\n"));
    // Another user has a budget of their own.
    who = 1001;
    log.handle(QtWarningMsg, releaseContext(), QStringLiteral("other"));
    EXPECT_TRUE(readAll(dir.filePath(QStringLiteral("log.txt"))).endsWith("other\n"));
}

// Work a user's calls left on her queue logs off the thread that serves the links, where the
// transport tells no user: it still counts as hers, and her long lines are cut. Root's are not.
TEST(ServiceLog, WorkOnAUsersBehalfCountsAsHers)
{
    QTemporaryDir dir;
    auto sink = std::make_shared<FakeSink>(true);
    ServiceLog log(dir.path(), QStringLiteral("svc"), sink, ::open("/dev/null", O_WRONLY));
    log.setAttribution([] { return std::optional<uid_t>(); }); // no link being handled
    log.setClock([] { return qint64(0); });
    const QString longPath = QStringLiteral("/no/such/") + QString(20000, QLatin1Char('x'));
    std::thread worker([&] {
        const ServiceLogUser user(1000);
        for (int i = 0; i < 1000; ++i)
            log.handle(QtCriticalMsg, releaseContext(), QStringLiteral("Failed to open %1 file").arg(longPath));
    });
    worker.join();
    ASSERT_EQ(sink->records.size(), size_t(ServiceLog::kBurst));
    EXPECT_LE(qsizetype(sink->records.back().line.size()), ServiceLog::kMaxUserLine);
    EXPECT_TRUE(QByteArray::fromStdString(sink->records.back().line).endsWith("..."));
    // Outside the scope the thread's lines are the service's own again.
    std::thread own([&] { log.handle(QtWarningMsg, releaseContext(), longPath); });
    own.join();
    EXPECT_EQ(sink->records.size(), size_t(ServiceLog::kBurst) + 1);
    EXPECT_EQ(sink->records.back().line, longPath.toStdString());
}

// The file is moved aside when it reaches its limit: the log keeps the newest lines in at most
// two files of that size.
TEST(ServiceLog, FileIsMovedAsideAtItsLimit)
{
    QTemporaryDir dir;
    ServiceLog log(dir.path(), QStringLiteral("svc"), nullptr, ::open("/dev/null", O_WRONLY));
    log.setMaxFileBytes(4096);
    for (int i = 0; i < 500; ++i)
        log.handle(QtInfoMsg, releaseContext(), QStringLiteral("line %1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(40, QLatin1Char('.')));
    const QByteArray current = readAll(dir.filePath(QStringLiteral("log.txt")));
    const QByteArray previous = readAll(dir.filePath(QStringLiteral("log.txt.1")));
    EXPECT_LE(current.size(), 4096);
    EXPECT_GT(previous.size(), 4096 - 100);
    EXPECT_LE(previous.size(), 4096);
    EXPECT_TRUE(current.contains("line 0499 ")) << current.right(200).constData();
    // No line is lost at the seam: the older file ends where the newer begins.
    const QList<QByteArray> older = previous.trimmed().split('\n'), newer = current.trimmed().split('\n');
    const int last = older.last().mid(older.last().indexOf("line ") + 5, 4).toInt();
    const int first = newer.first().mid(newer.first().indexOf("line ") + 5, 4).toInt();
    EXPECT_EQ(first, last + 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

// Thirteen users flood the log for ten minutes: each user's lines stay within her share of it,
// and what went of a flooding user's is told in one line a minute, so the lines of a user under her
// share all stand in the two files; and the service's start, moved aside with the first file,
// stands again at the head of the newest.
TEST(ServiceLog, AFloodByManyUsersKeepsTheServicesStart)
{
    QTemporaryDir dir;
    ServiceLog log(dir.path(), QStringLiteral("svc"), nullptr, ::open("/dev/null", O_WRONLY));
    qint64 now = 0;
    constexpr ByteBudget::Limits kShare{2 << 10, 2 << 10};
    std::map<uid_t, std::shared_ptr<UserWriteBudget>> budgets;
    log.setClock([&] { return now; });
    log.setBudgets([&](uid_t uid) {
        auto& b = budgets[uid];
        if (!b)
            b = std::make_shared<UserWriteBudget>([&] { return now; }, UserWriteBudget::kUser, kShare);
        return b;
    });
    std::optional<uid_t> who;
    log.setAttribution([&] { return who; });
    log.setMaxFileBytes(24 << 10);
    log.handle(QtInfoMsg, releaseContext(), QStringLiteral("Serving on /run/test.sock"));
    log.markStarted();
    log.handle(QtInfoMsg, releaseContext(), QStringLiteral("after the start"));
    constexpr int kUsers = 13;
    constexpr qint64 kSeconds = 600;
    std::map<uid_t, qint64> written;
    for (qint64 ms = 0; ms < kSeconds * 1000; ms += 20) {
        now = ms;
        for (uid_t u = 2000; u < 2000 + kUsers; ++u) {
            who = u;
            log.handle(QtWarningMsg, releaseContext(), QStringLiteral("uid %1 named connection %2 of another user: refused").arg(u).arg(ms));
        }
        if (ms % 60000 == 0) {
            who = 3000; // a quiet user
            log.handle(QtWarningMsg, releaseContext(), QStringLiteral("quiet user's line %1").arg(ms));
        }
    }
    const QByteArray current = readAll(dir.filePath(QStringLiteral("log.txt")));
    const QByteArray all = readAll(dir.filePath(QStringLiteral("log.txt.1"))) + current;
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("log.txt.1")))) << "the flood did not move the log aside";
    EXPECT_TRUE(current.contains("Serving on /run/test.sock\n")) << current.left(500).constData();
    for (uid_t u = 2000; u < 2000 + kUsers; ++u) {
        qint64 bytes = 0;
        int notes = 0, passed = 0;
        const QByteArray mark = QStringLiteral("uid %1 named").arg(u).toUtf8();
        const QByteArray note = QStringLiteral("log lines caused by uid %1 (too many)").arg(u).toUtf8();
        for (const QByteArray& line : all.split('\n')) {
            bytes += line.startsWith(mark) ? line.size() + 1 : 0;
            passed += line.startsWith(mark) ? 1 : 0;
            notes += line.contains(note) ? 1 : 0;
        }
        EXPECT_LE(bytes, kShare.bytesWithin(kSeconds)) << u;
        EXPECT_GE(notes, 1) << u;
        // One a minute while she floods, and one before each line of hers that passes.
        EXPECT_LE(notes, kSeconds * 1000 / ServiceLog::kNoteEveryMs + 1 + passed) << u;
    }
    for (qint64 ms = 0; ms < kSeconds * 1000; ms += 60000)
        EXPECT_TRUE(all.contains(QStringLiteral("quiet user's line %1\n").arg(ms).toUtf8())) << ms;
}

// A log file the disk does not take: the loss is reported once on the other channels, and
// the lines still reach them.
TEST(ServiceLog, FullDiskIsReportedNotSilent)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), dir.filePath(QStringLiteral("log.txt"))));
    auto sink = std::make_shared<FakeSink>(true);
    ServiceLog log(dir.path(), QStringLiteral("svc"), sink, ::open("/dev/null", O_WRONLY));
    for (int i = 0; i < 3; ++i)
        log.handle(QtWarningMsg, releaseContext(), QStringLiteral("line %1").arg(i));
    ASSERT_EQ(sink->records.size(), 4u);
    EXPECT_NE(sink->records[0].line.find("cannot be written"), std::string::npos) << sink->records[0].line;
    EXPECT_EQ(sink->records[0].type, eventsink::EventType::Error);
    EXPECT_NE(sink->records[3].line.find("line 2"), std::string::npos);
}

namespace {
ServiceLog* g_forwardTo = nullptr;
void forward(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_forwardTo->handle(type, context, message);
}
} // namespace

// Links refused by the transport (each sending one malformed packet) count against their
// user's share of the log, as the user's calls do.
TEST(ServiceLog, TransportRefusalsCountAgainstTheUser)
{
    testApp();
    QTemporaryDir dir;
    auto sink = std::make_shared<FakeSink>(true);
    ServiceLog log(dir.path(), QStringLiteral("svc"), sink, ::open("/dev/null", O_WRONLY));
    log.setAttribution(rolocal::currentLinkUser);
    log.setClock([] { return qint64(0); });
    QRemoteObjectHost host;
    ASSERT_TRUE(host.setHostUrl(QUrl(rolocal::externalScheme() + QStringLiteral(":log-test")),
                                QRemoteObjectHost::AllowExternalRegistration));
    rolocal::LocalHostServer server([&](const peercred::Credentials&) { return &host; }, [](uid_t, gid_t) { return true; });
    server.setCredentialReader([](int) { return std::optional<peercred::Credentials>(peercred::Credentials{1, 1000, 1000}); });
    server.checkPackets(rolocal::interfaceOf(TessalyInterfaceSource::staticMetaObject, QStringLiteral("TessalyInterface")));
    const QString socket = dir.filePath(QStringLiteral("s"));
    ASSERT_TRUE(server.listen(socket));

    g_forwardTo = &log;
    const QtMessageHandler previous = qInstallMessageHandler(forward);
    const int links = 2 * int(ServiceLog::kBurst);
    int closed = 0;
    for (int i = 0; i < links; ++i) {
        QLocalSocket link;
        link.connectToServer(socket);
        if (!link.waitForConnected(5000))
            break;
        QByteArray packet(6, '\0');
        qToLittleEndian<qint32>(2, packet.data());
        qToLittleEndian<quint16>(999, packet.data() + 4); // no such packet type
        link.write(packet);
        link.flush();
        if (fakevpn::waitUntil([&] { return link.state() == QLocalSocket::UnconnectedState; }, 5000))
            ++closed;
    }
    qInstallMessageHandler(previous);
    g_forwardTo = nullptr;
    EXPECT_EQ(closed, links);
    size_t refusals = 0;
    for (const Record& r : sink->records)
        refusals += r.line.find("Closed the link of uid 1000") != std::string::npos;
    EXPECT_EQ(refusals, size_t(ServiceLog::kBurst));
}
