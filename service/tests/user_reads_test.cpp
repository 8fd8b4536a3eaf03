// The service reads a user's files with her rights, yet never lends her a thread of its own:
// while a read of hers hangs (a FUSE file that never answers), she can neither signal, limit
// nor trace any thread of the service; the read ends within its time with a message, her next
// call is served, and a stop ends the service at once.
#include "as_user.h"
#include "service_users.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <grp.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using fakevpn::waitUntil;

namespace {

using svcusers::Client;
using svcusers::User;

QList<pid_t> threadsOf(qint64 pid)
{
    QList<pid_t> out;
    for (const QString& tid : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        out << pid_t(tid.toInt());
    return out;
}

// The "Uid:" or "Gid:" line of a task's status: real, effective, saved and file-system ids.
QString idsOf(const QString& statusFile, const char* which)
{
    QFile f(statusFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(which))
            return QString::fromLatin1(line.mid(int(qstrlen(which)))).simplified();
    return {};
}

// A child of the service's that wears `uid`'s ids: a read in progress.
bool readerOf(qint64 service, uid_t uid)
{
    const QString want = QStringLiteral("%1 %1 %1 %1").arg(uid);
    for (qint64 child : realvpn::childrenOf(service))
        if (idsOf(QStringLiteral("/proc/%1/status").arg(child), "Uid:") == want)
            return true;
    return false;
}

// As `user`, against every thread of process `pid`: SIGSTOP and SIGKILL, ptrace, and
// prlimit lowering the open-files and file-size limits. The attempts that were not refused.
int attackAs(User user, qint64 pid)
{
    const QList<pid_t> tids = threadsOf(pid);
    std::vector<pid_t> list(tids.begin(), tids.end());
    const pid_t child = ::fork();
    if (child == 0) {
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, user.gid, user.gid, user.gid) != 0 ||
            ::syscall(SYS_setresuid, user.uid, user.uid, user.uid) != 0)
            ::_exit(255);
        int allowed = 0;
        for (pid_t tid : list) {
            for (int sig : {SIGSTOP, SIGKILL})
                allowed += ::syscall(SYS_tgkill, pid_t(pid), tid, sig) == 0 || errno != EPERM;
            if (::ptrace(PTRACE_ATTACH, tid, nullptr, nullptr) == 0) {
                ++allowed;
                ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
            } else if (errno != EPERM) {
                ++allowed;
            }
            const rlimit none{0, 0}, few{8, 8};
            allowed += ::prlimit(tid, RLIMIT_FSIZE, &none, nullptr) == 0 || errno != EPERM;
            allowed += ::prlimit(tid, RLIMIT_NOFILE, &few, nullptr) == 0 || errno != EPERM;
        }
        ::_exit(allowed > 250 ? 250 : allowed);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

QByteArray limitsOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/limits").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class UserReads : public svcusers::Fixture {
protected:
    void SetUp() override
    {
#ifndef ORVANE_SILENT_FUSE
        GTEST_SKIP() << "built without libfuse3 (libfuse3-dev)";
#else
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            GTEST_SKIP() << "needs /dev/fuse";
        svcusers::Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        mount = aliceHome + QStringLiteral("/fuse");
        QDir().mkpath(mount);
        ASSERT_EQ(::chown(QFile::encodeName(mount).constData(), alice.uid, alice.gid), 0);
        fuse.setProcessChannelMode(QProcess::MergedChannels);
        fuse.start(QStringLiteral(ORVANE_SILENT_FUSE), {mount, QString::number(alice.uid)});
        ASSERT_TRUE(fuse.waitForStarted());
        struct stat st {};
        if (!waitUntil([&] {
                return ::stat(QFile::encodeName(mount + "/stuck.ovpn").constData(), &st) == 0 ||
                       fuse.state() == QProcess::NotRunning;
            }) ||
            fuse.state() == QProcess::NotRunning)
            GTEST_SKIP() << "cannot mount a FUSE file system here: " << fuse.readAll().constData();
#endif
    }
    void TearDown() override
    {
        // The file system goes first: its reads then end in every mount namespace.
        fuse.kill();
        fuse.waitForFinished(5000);
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mount});
        svcusers::Fixture::TearDown();
    }

    // Alice connects with `config`; the connection's id.
    QString connectWith(Client& c, const QString& config)
    {
        c.send({"create"});
        const QString id = c.expect({"create"}).section(QLatin1Char('\t'), 1);
        c.send({"setConfig", id, config});
        c.send({"setLog", id, aliceHome + QStringLiteral("/connection.log")});
        c.send({"connect", id});
        return id;
    }

    // While a read of Alice's hangs: no thread of the service wears her ids, and none of her
    // attempts on it goes through.
    void attackDuringRead()
    {
        const qint64 pid = service.processId();
        ASSERT_TRUE(waitUntil([&] { return readerOf(pid, alice.uid); }, 20000)) << "no read of Alice's in progress";
        for (pid_t tid : threadsOf(pid)) {
            const QString status = QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(tid);
            EXPECT_EQ(idsOf(status, "Uid:"), "0 0 0 0") << tid;
            EXPECT_EQ(idsOf(status, "Gid:").section(' ', 0, 2), idsOf(QStringLiteral("/proc/%1/status").arg(pid), "Gid:").section(' ', 0, 2));
        }
        const QByteArray limits = limitsOf(pid);
        EXPECT_EQ(attackAs(alice, pid), 0);
        EXPECT_EQ(service.state(), QProcess::Running);
        EXPECT_EQ(limitsOf(pid), limits);
        EXPECT_FALSE(idsOf(QStringLiteral("/proc/%1/status").arg(pid), "State:").startsWith('T'));
    }

    QString mount;
    QProcess fuse;
};

} // namespace

TEST_F(UserReads, AHangingReadLendsTheUserNoThreadEndsInTimeAndYieldsToAStop)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    Client a(socket, alice, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();

    // The configuration itself never answers. The read's time counts from when it is first
    // seen under way, not from the calls and the queue before it.
    const QString first = connectWith(a, mount + QStringLiteral("/stuck.ovpn"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return readerOf(service.processId(), alice.uid); }, 20000)) << "no read of Alice's";
    QElapsedTimer clock;
    clock.start();
    ASSERT_NO_FATAL_FAILURE(attackDuringRead());
    const qint64 limit = std::chrono::milliseconds(kUserReadTime).count();
    const QString fatal = a.expect({"signal", "fatalError", first}, int(limit) + 10000);
    EXPECT_TRUE(fatal.contains(QStringLiteral("could not be read within"))) << a.lines().join('\n').toStdString();
    EXPECT_LT(clock.elapsed(), limit + 5000);

    // Her queue moves on: a configuration of hers naming a file that never answers is read
    // in turn, and a stop during that read ends the service at once.
    const QString config = aliceHome + QStringLiteral("/named.ovpn");
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("client\nremote 127.0.0.1 1194\nca " + mount + "/stuck.crt\n").toUtf8());
    }
    ASSERT_EQ(::chown(QFile::encodeName(config).constData(), alice.uid, alice.gid), 0);
    const QString second = connectWith(a, config);
    ASSERT_NO_FATAL_FAILURE(attackDuringRead());
    clock.restart();
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(5000)) << "still running after SIGTERM";
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
}

// Every read her file system keeps hanging leaves a process behind that only her file system
// can end: a few of them, and her further reads are refused at once until they have ended.
TEST_F(UserReads, ReadsStillHangingBarFurtherReadsUntilTheyEnd)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    Client a(socket, alice, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    const int limit = int(std::chrono::milliseconds(kUserReadTime).count());
    int hanging = 0;
    for (;;) {
        const QString id = connectWith(a, mount + QStringLiteral("/stuck.ovpn"));
        const QString fatal = a.expect({"signal", "fatalError", id}, limit + 10000);
        if (fatal.contains(QStringLiteral("still hang")))
            break;
        ASSERT_TRUE(fatal.contains(QStringLiteral("could not be read within"))) << a.lines().join('\n').toStdString();
        ASSERT_LT(++hanging, 10) << "reads that still hang are never refused";
    }
    EXPECT_GE(hanging, 1);

    // Her file system gone, the hanging reads end, and her files are read again.
    fuse.kill();
    fuse.waitForFinished(5000);
    const QString config = aliceHome + QStringLiteral("/plain.ovpn");
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("client\nup /bin/sh\n");
    }
    ASSERT_EQ(::chown(QFile::encodeName(config).constData(), alice.uid, alice.gid), 0);
    QString fatal;
    EXPECT_TRUE(waitUntil([&] {
        fatal = a.expect({"signal", "fatalError", connectWith(a, config)});
        return fatal.contains(QStringLiteral("Configuration refused: up"));
    }, 20000)) << a.lines().join('\n').toStdString();
    EXPECT_EQ(service.state(), QProcess::Running);
}
