// The holder of her agent ends her tree while her processes free pids and others take them: no
// signal it sends reaches a process that is not hers, root's or another user's, and nothing of
// hers is left. Run in a pid namespace of its own, where ns_last_pid brings the others' new
// processes onto the pids she frees.
#include "qt_app.h"
#include "service_users.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(HolderPidReuse, PidsHerTreeFreesAsItEndsNeverLeadItsSignalsToAnotherUsersOrRootsProcess)
{
    testApp();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: users and a pid namespace";
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {"--pid", "--fork", "--mount-proc", "true"});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no pid namespace can be made here: " << probe.readAllStandardError().constData();
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-reuse-her"));
    const auto other = svcusers::ensureUser(QStringLiteral("orvt-reuse-other"));
    ASSERT_TRUE(her && other);

    constexpr int kTrials = 3;
    QProcess run;
    run.setProcessChannelMode(QProcess::SeparateChannels);
    // --kill-child: the namespace, and all in it, ends with the test's process.
    run.start(QStringLiteral("unshare"),
              {"--pid", "--fork", "--mount-proc", "--kill-child", QStringLiteral(ORVANE_PID_REUSE), QString::number(her->uid),
               QString::number(her->gid), QString::number(other->uid), QString::number(other->gid),
               QString::number(kTrials), QStringLiteral("600")});
    ASSERT_TRUE(run.waitForFinished(180000)) << "the trials did not end";
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    ASSERT_EQ(run.exitCode(), 0) << out.toStdString() << run.readAllStandardError().constData();

    static const QRegularExpression line(QStringLiteral(
        "^trial (\\d+) spawned (\\d+) took-root (\\d+) took-other (\\d+) killed-root (\\d+) killed-other (\\d+) hers-left (\\d+)$"),
                                         QRegularExpression::MultilineOption);
    int trials = 0, tookRoot = 0, tookOther = 0;
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        SCOPED_TRACE(m.captured(0).toStdString());
        ++trials;
        // The race was run: her freed pids went to their processes while the holder was at work.
        EXPECT_GT(m.captured(3).toInt() + m.captured(4).toInt(), 0);
        EXPECT_EQ(m.captured(5).toInt(), 0) << "root's processes were killed";
        EXPECT_EQ(m.captured(6).toInt(), 0) << "another user's processes were killed";
        EXPECT_EQ(m.captured(7).toInt(), 0) << "processes of hers outlived the attempt";
        tookRoot += m.captured(3).toInt();
        tookOther += m.captured(4).toInt();
    }
    EXPECT_EQ(trials, kTrials) << out.toStdString();
    EXPECT_GT(tookRoot, 0) << out.toStdString();
    EXPECT_GT(tookOther, 0) << out.toStdString();
}
