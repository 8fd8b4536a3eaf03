#pragma once
// A service folder in a temporary directory with the fake VPN program in it, a passing
// self-test, and helpers to script the program and wait for the service's reactions.
#include "correctness_check.h"
#include "management_interface.h"
#include "service_paths.h"
#include "tessaly.h"

#include "qt_app.h"
#include "support/temp_files.h"
#include "support/test_leftovers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fakevpn {

inline int stubSelfTest(char** text, int* length, const char* report, int result)
{
    const size_t n = std::strlen(report);
    *text = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(*text, report, n + 1);
    *length = int(n);
    return result;
}
inline int passingSelfTest(char** text, int* length) { return stubSelfTest(text, length, "SELFTEST all passed\n", 0); }
inline int failingSelfTest(char** text, int* length) { return stubSelfTest(text, length, "SELFTEST Kupyna FAILED\n", -31); }

// Ends a child: asked to go first, killed if it has not gone within `graceMs`.
inline void stopProcess(QProcess& p, int graceMs = 10000)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(graceMs))
        p.kill();
    p.waitForFinished(2000);
}

// A process's resident size in KiB, -1 when it cannot be read.
inline qint64 residentKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// CPU time (user and system) the process `pid` has used, in milliseconds; -1 when unknown.
inline qint64 cpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    const QByteArray stat = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// Runs the event loop until `done` holds or `ms` pass.
inline bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        ASSERT_TRUE(dir.isValid());
        servicepaths::setProgramDir(dir.path());
        ASSERT_TRUE(QFile::link(QStringLiteral(ORVANE_FAKE_VPN), servicepaths::vpnProgramPath()));
        setSelfTestFunction(passingSelfTest);
    }
    void TearDown() override
    {
        setSelfTestFunction(nullptr);
        servicepaths::setProgramDir(QString());
    }

    // Writes the script the fake program runs and returns its path (the "configuration").
    QString script(const QString& name, const QStringList& lines)
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(lines.join(QLatin1Char('\n')).toUtf8());
        return f.fileName();
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // The writers of the connection logs this process closed have written all first.
    QByteArray read(const QString& name) const
    {
        endLogWriters(std::chrono::seconds(5));
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList lines(const QString& name) const
    {
        return QString::fromUtf8(read(name)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir{testleftovers::folderTemplate()}; // named by pid: a killed run's is swept
    // Its files go by their bytes (a name in another encoding too) before the folder.
    testfiles::RemovesTree removal{QFile::encodeName(dir.path()).toStdString()};
};

// A controller whose connections have a short management-connection budget.
class ControllerFixture : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        t = std::make_unique<Tessaly>(nullptr);
        t->setConnectionSetup([](ManagementInterface& c) { c.setConnectBudget(5, 2000); });
    }
    void TearDown() override
    {
        t.reset();
        Fixture::TearDown();
    }

    std::unique_ptr<Tessaly> t;
};

} // namespace fakevpn
