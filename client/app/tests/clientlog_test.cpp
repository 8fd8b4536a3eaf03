/*
 * Checks how a log line is built, that lines from several threads reach the file whole, and that a
 * log which can't be opened creates no file. The message handler and the open log are shared by
 * the whole process, so the tests that touch them put them back before they end. Each of those
 * tests works in its own IsolatedHome.
 */
#include "clientlog.h"
#include "test_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ClientLogTest, LineFormat)
{
    const QDateTime when(QDate(2024, 5, 6), QTime(14, 3, 7, 125));
    EXPECT_EQ(clientLogLine(QtInfoMsg, when, QStringLiteral("\"Starting OrvaneVPN Client...\"")),
              QStringLiteral("2024-05-06 14:03:07.125 INF : \"Starting OrvaneVPN Client...\""));
    const struct {
        QtMsgType type;
        const char* tag;
    } tags[] = {{QtDebugMsg, "DBG "}, {QtInfoMsg, "INF "}, {QtWarningMsg, "WRN "}, {QtCriticalMsg, "CRT "},
                {QtFatalMsg, "FTL "}};
    // An empty message still gets the full prefix: the tag "DBG " followed by ": " ends the line
    // as "DBG : ".
    for (const auto& t : tags)
        EXPECT_EQ(clientLogLine(t.type, when, QString()), QStringLiteral("2024-05-06 14:03:07.125 ") +
                                                                QLatin1String(t.tag) + QStringLiteral(": "));
}

TEST(ClientLogTest, HandlerAppendsWholeLinesFromManyThreads)
{
    IsolatedHome home;
    const QString file = home.path(QStringLiteral("Tessaly_Client.log"));
    ASSERT_TRUE(writeFile(file, "earlier line\n"));
    ASSERT_TRUE(openClientLog(file));
    const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);

    qInfo() << QStringLiteral("Starting OrvaneVPN Client...");
    qCritical("Orvane engine is invalid");
    // An empty message must still take a line of its own, checked below as lines[3].
    qWarning("%s", "");
    qDebug().noquote() << QStringLiteral("ünïcödé");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                qInfo("thread %d message %d %s", t, i, "padding-padding-padding-padding");
        });
    for (auto& th : threads)
        th.join();

    // Restored before the log is closed, and after the threads are joined, so no later message
    // goes to a handler whose log is closed.
    qInstallMessageHandler(previous);
    closeClientLog();

    const QStringList lines = QString::fromUtf8(readFile(file)).split(QLatin1Char('\n'));
    // One earlier line, four single messages, 4 x 200 from the threads, and the empty piece that
    // split() leaves after the last newline: 806.
    ASSERT_EQ(lines.size(), 1 + 4 + 800 + 1);
    EXPECT_EQ(lines[0], QStringLiteral("earlier line"));
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    EXPECT_TRUE(stamp.match(lines[1]).hasMatch()) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("INF : \"Starting OrvaneVPN Client...\"")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("CRT : Orvane engine is invalid")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("WRN : ")));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral("DBG : ünïcödé")));
    // Anchored at both ends, so a line mixed from two threads fails. The order of the threads'
    // lines is left open.
    const QRegularExpression whole(
        QStringLiteral("^\\S+ \\S+ INF : thread \\d message \\d+ padding-padding-padding-padding$"));
    for (int i = 5; i < 805; ++i)
        ASSERT_TRUE(whole.match(lines[i]).hasMatch()) << qPrintable(lines[i]);
    EXPECT_TRUE(lines.last().isEmpty());
}

TEST(ClientLogTest, MissingFolderOpensNothing)
{
    IsolatedHome home;
    const QString file = home.path(QStringLiteral("missing/Tessaly_Client.log"));
    EXPECT_FALSE(openClientLog(file));
    // Called directly, without being installed: with no log open the message must not create the
    // file.
    logMessageHandler(QtInfoMsg, QMessageLogContext(), QStringLiteral("dropped"));
    EXPECT_FALSE(QFile::exists(file));
    closeClientLog();
}

} // namespace
