#include "crashdumphandler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QStringList dumpsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.dmp")}, QDir::Files);
}

class CrashDumpTest : public ::testing::TestWithParam<int> {};

TEST_P(CrashDumpTest, FatalSignalWritesOneDumpAndStillKills)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString folder = tmp.filePath(QStringLiteral("Crashes"));
    const int sig = GetParam();
    EXPECT_EXIT(
        {
            if (!CrashDumpHandler::instance()->setDumpPath(folder))
                std::_Exit(3);
            std::raise(sig);
        },
        ::testing::KilledBySignal(sig), "");

    const QStringList dumps = dumpsIn(folder);
    ASSERT_EQ(dumps.size(), 1);
    // The name is a UUID.
    EXPECT_EQ(dumps.front().size(), 36 + 4);
    QFile f(QDir(folder).filePath(dumps.front()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("signal: " + QByteArray::number(sig) + " (")) << text.constData();
    EXPECT_TRUE(text.contains("backtrace:\n"));
    EXPECT_EQ(f.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashDumpTest, ::testing::Values(SIGSEGV, SIGABRT, SIGFPE));

// The folder is the one that was set, even when its name is swapped for a link before the
// crash: the dump never lands where the link points.
TEST(CrashDump, FolderSwappedForALinkIsNotFollowed)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("Crashes"));
    const QString moved = tmp.filePath(QStringLiteral("Moved"));
    const QString elsewhere = tmp.filePath(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    EXPECT_EXIT(
        {
            if (!CrashDumpHandler::instance()->setDumpPath(folder) || !QDir().rename(folder, moved) ||
                !QFile::link(elsewhere, folder))
                std::_Exit(3);
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(dumpsIn(elsewhere).isEmpty());
    EXPECT_EQ(dumpsIn(moved).size(), 1);
}

TEST(CrashDump, UnusableFolderIsRefused)
{
    QTemporaryDir tmp;
    QFile blocker(tmp.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(CrashDumpHandler::instance()->setDumpPath(tmp.filePath(QStringLiteral("file/sub"))));
    EXPECT_TRUE(CrashDumpHandler::instance()->nextDumpFile().isEmpty());
    EXPECT_TRUE(CrashDumpHandler::instance()->setDumpPath(tmp.path()));
    EXPECT_TRUE(CrashDumpHandler::instance()->nextDumpFile().startsWith(tmp.path()));
}

} // namespace
