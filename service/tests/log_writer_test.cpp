// The service's end of a connection log (LogWriter) never waits for the writer: what the
// socket does not take is dropped, counted and told where it was dropped once it takes lines
// again; lines go whole and in order, in records the writer writes with one write each; the
// writer's failed writes and its end reach the connection; and the writer a user's log gets
// (a process of hers) appends every line the service sends before it ends.
#include "as_user.h"
#include "log_writer.h"
#include "qt_app.h"

#include "fake_vpn_fixture.h"
#include "support/processes.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

using fakevpn::waitUntil;

namespace {

// A LogWriter on one end of a socket pair whose other end the test reads as the writer would.
struct Pair {
    Pair()
    {
        testApp();
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        peer = fds[1];
        log = std::make_unique<LogWriter>(LogWriterEnd(fds[0], 0), [this](int error) { failed.push_back(error); });
    }
    ~Pair()
    {
        log.reset();
        if (peer >= 0)
            ::close(peer);
    }
    // The records waiting for the writer, in order.
    QList<QByteArray> records()
    {
        QList<QByteArray> out;
        for (;;) {
            QByteArray record(kLogRecord + 1, '\0');
            const ssize_t n = ::recv(peer, record.data(), size_t(record.size()), MSG_DONTWAIT);
            if (n <= 0)
                return out;
            record.truncate(n);
            out << record;
        }
    }
    int peer = -1;
    std::vector<int> failed;
    std::unique_ptr<LogWriter> log;
};

} // namespace

TEST(LogWriter, LinesTheSocketDoesNotTakeAreCountedAndToldWhereTheyWereDropped)
{
    Pair p;
    QList<QByteArray> lines;
    for (int i = 0; i < 20000; ++i) {
        lines << QByteArray::number(i).rightJustified(5, '0') + ' ' + QByteArray(i % 300, 'x');
        p.log->append(lines.back());
    }
    // The writer was far behind. As it catches up it gets the first lines, each record whole
    // lines, then the note of the rest; the next line after it.
    QList<QByteArray> got;
    const auto note = QRegularExpression(QStringLiteral("^(\\d+) lines \\((\\d+) bytes\\) were not written"));
    const auto told = [&] { return !got.isEmpty() && note.match(QString::fromUtf8(got.back())).hasMatch(); };
    ASSERT_TRUE(waitUntil([&] {
        got += p.records();
        return told();
    }));
    p.log->append("after");
    ASSERT_TRUE(waitUntil([&] {
        got += p.records();
        return got.back().endsWith("after\n");
    }));
    QByteArray text;
    for (const QByteArray& record : got) {
        EXPECT_TRUE(record.endsWith('\n')) << record.right(40).constData();
        text += record;
    }
    QList<QByteArray> written = text.split('\n');
    ASSERT_EQ(written.takeLast(), "");
    ASSERT_EQ(written.takeLast(), "after");
    const qsizetype passed = written.size() - 1;
    ASSERT_GT(passed, 0);
    ASSERT_LT(passed, lines.size());
    EXPECT_EQ(written.mid(0, passed), lines.mid(0, passed));
    quint64 bytes = 0;
    for (qsizetype i = passed; i < lines.size(); ++i)
        bytes += quint64(lines[i].size());
    EXPECT_EQ(written.back() + '\n', LogWriter::droppedNote(quint64(lines.size() - passed), bytes));
    EXPECT_TRUE(p.failed.empty());
}

TEST(LogWriter, ALineLongerThanARecordGoesWholeBeforeTheNext)
{
    Pair p;
    QByteArray line;
    for (int i = 0; line.size() < 3 * kLogRecord / 2; ++i)
        line += QByteArray::number(i) + ',';
    p.log->append(line);
    p.log->append("next");
    QList<QByteArray> got;
    ASSERT_TRUE(waitUntil([&] {
        got += p.records();
        return got.size() >= 3;
    }));
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].size(), kLogRecord);
    EXPECT_EQ(got[0] + got[1], line + '\n');
    EXPECT_EQ(got[2], "next\n");
}

TEST(LogWriter, TheWritersFailuresReachTheConnectionAndAGoneWriterIsAnError)
{
    Pair p;
    // What the writer reports, and what a writer could not have meant (told as EIO).
    for (const int error : {ENOSPC, EDQUOT, 0, -5, 1 << 20})
        ASSERT_EQ(::send(p.peer, &error, sizeof error, 0), ssize_t(sizeof error));
    const char odd[3] = {1, 2, 3};
    ASSERT_EQ(::send(p.peer, odd, sizeof odd, 0), ssize_t(sizeof odd));
    const std::vector<int> told{ENOSPC, EDQUOT, EIO, EIO, EIO, EIO};
    EXPECT_TRUE(waitUntil([&] { return p.failed.size() >= told.size(); })) << p.failed.size();
    EXPECT_EQ(p.failed, told);

    ::close(std::exchange(p.peer, -1));
    p.log->append("lost");
    EXPECT_TRUE(waitUntil([&] { return p.failed.size() > told.size(); }));
    p.log->append("lost too");
    // Told once; and the ended writer's end is not read again and again.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    auto all = told;
    all.push_back(EPIPE);
    EXPECT_EQ(p.failed, all);
}

TEST(LogWriter, AWriterOfTheOwnersAppendsEveryLineInOrderAndEndsWithItsLog)
{
    testApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("connection.log"));
    QByteArray expected = "from before\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(expected);
    }
    const QList<qint64> before = testprocs::childrenOf(::getpid());
    std::mutex lock;
    std::optional<LogWriterEnd> end;
    int error = -1;
    openLogWriterAsUser(::geteuid(), path, std::chrono::steady_clock::now() + kUserReadTime,
                        [&](LogWriterEnd writer, int e, const QString&) {
                            std::lock_guard guard(lock);
                            end = std::move(writer);
                            error = e;
                        });
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard guard(lock);
        return end.has_value();
    }));
    ASSERT_EQ(error, 0);
    QList<qint64> writer = testprocs::childrenOf(::getpid());
    writer.removeIf([&](qint64 pid) { return before.contains(pid) || !testprocs::running(pid); });
    ASSERT_EQ(writer.size(), 1);
    std::vector<int> failed;
    auto log = std::make_unique<LogWriter>(std::move(*end), [&](int e) { failed.push_back(e); });
    const auto holds = [&](const QByteArray& text) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.readAll() == text;
    };
    // In rounds the socket takes whole, each waited for, then a last line as the log closes.
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 100; ++i) {
            const QByteArray line = QByteArray::number(round * 100 + i) + ' ' + QByteArray(i * 7, char('a' + round));
            log->append(line);
            expected += line + '\n';
        }
        ASSERT_TRUE(waitUntil([&] { return holds(expected); })) << round;
    }
    log->append("the last");
    expected += "the last\n";
    log.reset();
    EXPECT_TRUE(waitUntil([&] { return holds(expected); }));
    EXPECT_TRUE(waitUntil([&] { return !testprocs::running(writer.front()); })) << "the writer did not end with its log";
    EXPECT_TRUE(failed.empty());
}
