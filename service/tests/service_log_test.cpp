#include "service_log.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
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
    EXPECT_EQ(readFd(err.handle()), QByteArray("one\none\ntwo\ntwo\n"));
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
