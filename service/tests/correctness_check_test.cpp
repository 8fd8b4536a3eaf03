/*
 * Exercises the correctness check and the self-test sharing beneath it, mostly with stub
 * self-tests in place of the engine's. The stubs hand back a canned report and result, and the
 * tests then compare the return code, the log file's text and the count of stub calls. Stub,
 * engine path and counters outlive a single test, so the fixture clears them around each one. The
 * last test holds its runs at a gate, which fixes the order in which callers on several threads
 * arrive.
 */
#include "correctness_check.h"
#include "service_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <cstdlib>
#include <sys/stat.h>
#include <cstring>
#include <gtest/gtest.h>

namespace {

int g_calls = 0;

// The text is malloc'd here and not freed here, so it passes to the caller. The copy includes the
// terminating zero but the length does not: "all passed\n" copies 12 bytes and reports 11.
int stubReport(char** text, int* length, const char* report, int result)
{
    ++g_calls;
    const size_t n = std::strlen(report);
    *text = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(*text, report, n + 1);
    *length = int(n);
    return result;
}

int passing(char** text, int* length) { return stubReport(text, length, "all passed\n", 0); }
int failing(char** text, int* length) { return stubReport(text, length, "Kupyna-256 FAILED\n", -31); }

// A file that cannot be opened reads as empty, so a missing log fails the comparison with expected
// text.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CorrectnessCheck : public ::testing::Test {
protected:
    void SetUp() override { g_calls = 0; }
    // Without this a stub or a bogus engine path would carry over into the next test, and two of
    // the tests install no stub.
    void TearDown() override
    {
        setSelfTestFunction(nullptr);
        servicepaths::setEnginePath(QString());
    }
    QTemporaryDir dir;
};

} // namespace

// Both runs write to one log, so the second must add to the first's text, and the self-test's own
// result, -31, must come back unchanged.
TEST_F(CorrectnessCheck, PassAndFailAppendTheReport)
{
    const QString log = dir.filePath(QStringLiteral("conn.log"));
    setSelfTestFunction(passing);
    EXPECT_EQ(runCorrectnessCheck(log), 0);
    setSelfTestFunction(failing);
    EXPECT_EQ(runCorrectnessCheck(log), -31);
    EXPECT_EQ(contents(log), QByteArray("all passed\nKupyna-256 FAILED\n"));
}

namespace {
QStringList g_messages;
void capture(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg)
        g_messages << message;
}
} // namespace

TEST_F(CorrectnessCheck, UnopenableFileIsThreeWithoutCallingTheEngine)
{
    setSelfTestFunction(passing);
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    const QString path = dir.filePath(QStringLiteral("missing/conn.log"));
    EXPECT_EQ(runCorrectnessCheck(path), kCheckFileNotOpened);
    // Put back before the expectations, so that nothing later is captured.
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_calls, 0);
    // The quotation marks are part of the logged text, and exactly one critical message is
    // expected.
    EXPECT_EQ(g_messages, QStringList{QStringLiteral("\"Failed to open %1 file\"").arg(path)});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

// The link's target is never created, so following the link while creating the log would make it
// appear. The fifo has no reader, and a plain blocking open for writing would hang on it.
TEST_F(CorrectnessCheck, RefusesLinksAndNonRegularFiles)
{
    setSelfTestFunction(passing);
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString link = dir.filePath(QStringLiteral("link.log"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo.log"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {link, fifo, dir.path(), QString()})
        EXPECT_EQ(runCorrectnessCheck(path), kCheckFileNotOpened) << path.toStdString();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(g_calls, 0);
}

TEST_F(CorrectnessCheck, MissingEngineNeverPasses)
{
    servicepaths::setEnginePath(dir.filePath(QStringLiteral("no_engine.so")));
    const QString log = dir.filePath(QStringLiteral("conn.log"));
    // The log itself can be opened here, so the code differs from the unopenable case and the
    // reason lands in the log.
    EXPECT_EQ(runCorrectnessCheck(log), kCheckEngineUnavailable);
    EXPECT_TRUE(contents(log).contains("could not load the engine"));
}

TEST_F(CorrectnessCheck, RealEngineReportsItsSelfTest)
{
    servicepaths::setEnginePath(QStringLiteral(ORVANE_ENGINE_MODULE));
    const QString log = dir.filePath(QStringLiteral("conn.log"));
    const int result = runCorrectnessCheck(log);
    EXPECT_EQ(result, 0);
    // The whole report: its header and one passing line per family, the public-key ones
    // included.
    const QList<QByteArray> lines = contents(log).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.front().startsWith("Testing Orvane Cryptographic Performance Primitives Library v"));
    // Splitting text that ends in a newline leaves an empty last element, which the bound skips: a
    // header and two results give four elements, and 1 and 2 are checked.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith("    [Ok]    ")) << lines[i].toStdString();
    for (const char* family : {"DSTU 4145:2002 over GF(2^163)",
                               "ECDSA based on IEEE P1363-2000 with NIST FIPS 186-3 over GF(p), p=192, 256, 384 and SEC2 "
                               "over GF(p), p=224, 256",
                               "RSA1 Signature based on IEEE P1363-2000",
                               "RSA Encryption based on PKCS#1 v2.2", "DSTU 9041:2020 Encryption",
                               "ECKAS-DH1 based on IEEE P1363-2000 with NIST FIPS186-3 over GF(2^m) and GF(p), on "
                               "RFC5639-r and RFC5639-t over GF(p)",
                               "EdCKAS-DH1 based on RFC 7748 over GF(p255) and GF(p448)"})
        EXPECT_TRUE(lines.contains(QByteArray("    [Ok]    ") + family)) << family;
}

namespace {
// Held until the test lets it go; each run's report names its number.
std::mutex g_gateLock;
std::condition_variable g_gateOpened;
bool g_gateOpen = false;
std::atomic<int> g_runsBegun{0};

int gatedRun(char** text, int* length)
{
    // Numbered before the wait, so the test can see that a run has begun while it is still held.
    const int run = ++g_runsBegun;
    {
        std::unique_lock<std::mutex> guard(g_gateLock);
        g_gateOpened.wait(guard, [] { return g_gateOpen; });
    }
    const std::string report = "run " + std::to_string(run) + "\n";
    return stubReport(text, length, report.c_str(), 0);
}

// Gives up after 20 seconds, so a condition that never comes true fails the test instead of
// hanging it.
template <typename Ready>
bool waitFor(Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
} // namespace

// A caller who asks while a runner is free gets a run at once; callers who ask while every
// runner is under way share the next run, not one under way, which began before they asked.
TEST_F(CorrectnessCheck, CallersAtOnceShareTheNextRun)
{
    g_runsBegun = 0;
    g_gateOpen = false;
    setSelfTestFunction(gatedRun);
    const auto open = [] {
        std::lock_guard<std::mutex> guard(g_gateLock);
        g_gateOpen = true;
        g_gateOpened.notify_all();
    };
    QByteArray early[2];
    std::vector<std::thread> callers;
    callers.emplace_back([&] { runSelfTest(&early[0]); });
    // The second caller starts only once run 1 is under way, which ties each early caller to its
    // run number.
    const bool firstBegun = waitFor([] { return g_runsBegun == 1; });
    callers.emplace_back([&] { runSelfTest(&early[1]); });
    const bool secondBegun = waitFor([] { return g_runsBegun == 2; });
    constexpr int kLate = 3;
    QByteArray late[kLate];
    for (QByteArray& report : late)
        callers.emplace_back([&report] { runSelfTest(&report); });
    // The gate stays shut until all three are queued; one arriving after it opened could get a
    // separate run.
    const bool queued = waitFor([] { return selfTestsWaiting() == kLate; });
    // Opened and joined before any ASSERT, because an early return would destroy joinable threads
    // and end the process.
    open();
    for (std::thread& caller : callers)
        caller.join();
    ASSERT_TRUE(firstBegun);
    ASSERT_TRUE(secondBegun) << "the second caller waited for the first one's run";
    ASSERT_TRUE(queued);
    EXPECT_EQ(early[0], QByteArray("run 1\n"));
    EXPECT_EQ(early[1], QByteArray("run 2\n"));
    for (const QByteArray& report : late)
        EXPECT_EQ(report, QByteArray("run 3\n"));
    EXPECT_EQ(g_runsBegun, 3);
    // Once done, a caller gets a run of its own.
    QByteArray after;
    // The gate is still open, so this run does not block.
    EXPECT_EQ(runSelfTest(&after), 0);
    EXPECT_EQ(after, QByteArray("run 4\n"));
}
