#pragma once
// The running test case again, as pid 1 of a pid namespace of its own (with a mount namespace
// and its own /proc): for what a case asks of a machine whose pids are few, where the case
// sets the namespace's pid_max. The case tells the two runs apart by the environment it gives.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace testprocs {

struct CaseRun {
    bool ended = false; // within its time; otherwise it was ended with all it started
    int code = -1;
    QByteArray output;
    bool skipped() const { return output.contains("[  SKIPPED ]"); }
    bool passed() const { return ended && code == 0 && output.contains("[  PASSED  ] 1 test"); }
};

// Waited for up to `ms`; whatever is left in the namespace ends with it.
inline CaseRun runCaseInPidNamespace(const QProcessEnvironment& environment, int ms)
{
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral("unshare"), {"--pid", "--fork", "--mount-proc", "--kill-child", QCoreApplication::applicationFilePath(),
                                          QStringLiteral("--gtest_filter=%1.%2").arg(self->test_suite_name(), self->name())});
    CaseRun r;
    r.ended = run.waitForFinished(ms);
    r.code = r.ended && run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    r.output = run.readAll();
    return r;
}

} // namespace testprocs
