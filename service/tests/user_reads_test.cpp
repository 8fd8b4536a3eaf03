// The service reads a user's files with her rights, yet never lends her a thread of its own:
// while a read of hers hangs (a FUSE file that never answers), she can neither signal, limit
// nor trace any thread of the service; the read ends within its time with a message, her next
// call is served, and a stop ends the service at once. Files that hang or answer late, and
// configurations that name one file thousands of times, cost only their user: other users'
// calls and starts go on, and the readers a start forks stay few.
#include "as_user.h"
#include "service_users.h"
#include "support/proc_events.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <iostream>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <sys/prctl.h>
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

// Counts the processes `parent` forks, from the kernel's process events (the proc connector):
// in all, and by the user each took on afterwards.
class ForkCounter {
public:
    explicit ForkCounter(pid_t parent) : m_parent(parent), m_events([this](const proc_event& e) { note(e); }) {}
    bool ok() const { return m_events.ok(); }
    int total() const { return m_total; }
    std::map<uid_t, int> byUser() const
    {
        std::lock_guard guard(m_lock);
        return m_byUser;
    }

private:
    void note(const proc_event& event)
    {
        std::lock_guard guard(m_lock);
        if (event.what == proc_event::PROC_EVENT_FORK && event.event_data.fork.parent_tgid == m_parent &&
            event.event_data.fork.child_pid == event.event_data.fork.child_tgid) {
            ++m_total;
            m_children.insert(event.event_data.fork.child_pid);
        } else if (event.what == proc_event::PROC_EVENT_UID && m_children.erase(event.event_data.id.process_pid) != 0) {
            ++m_byUser[uid_t(event.event_data.id.e.euid)];
        }
    }

    pid_t m_parent;
    std::atomic<int> m_total{0};
    mutable std::mutex m_lock;
    std::set<pid_t> m_children;
    std::map<uid_t, int> m_byUser;
    testprocs::ProcEvents m_events; // last: its thread goes before what it writes to
};

// The 1-minute load average.
double loadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// `n` processes that spin until this goes: a machine whose every core is taken by other
// programs (each in a session of its own, so the scheduler groups them apart from the service
// as it does other users' programs).
class BusyLoops {
public:
    explicit BusyLoops(int n)
    {
        for (int i = 0; i < n; ++i)
            if (const pid_t child = ::fork(); child == 0) {
                ::setsid();
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (volatile unsigned long spin = 0;;)
                    spin = spin + 1;
            } else if (child > 0) {
                m_children.push_back(child);
            }
    }
    ~BusyLoops()
    {
        for (pid_t child : m_children)
            ::kill(child, SIGKILL);
        for (pid_t child : m_children)
            ::waitpid(child, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> m_children;
};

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
        ASSERT_NO_FATAL_FAILURE(mountSilent(fuse, mount, {QString::number(alice.uid)}, alice));
#endif
    }
    void TearDown() override
    {
        // The file systems go first: their reads then end in every mount namespace.
        for (auto& [at, fs] : mounts) {
            fs->kill();
            fs->waitForFinished(5000);
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), at});
        }
        svcusers::Fixture::TearDown();
    }

    // Mounts the silent file system at `at` (made, a folder of `owner`'s) with `args` after its
    // mount point, run by `fs`; skips the test when FUSE cannot be mounted here.
    void mountSilent(QProcess& fs, const QString& at, const QStringList& args, User owner)
    {
#ifdef ORVANE_SILENT_FUSE
        QDir().mkpath(at);
        ASSERT_EQ(::chown(QFile::encodeName(at).constData(), owner.uid, owner.gid), 0);
        fs.setProcessChannelMode(QProcess::MergedChannels);
        fs.start(QStringLiteral(ORVANE_SILENT_FUSE), QStringList{at} + args);
        ASSERT_TRUE(fs.waitForStarted());
        mounts.emplace_back(at, &fs);
        if (!svcusers::waitMounted(fs, at))
            GTEST_SKIP() << "cannot mount a FUSE file system here: " << fs.readAll().constData();
#else
        (void)fs, (void)at, (void)args, (void)owner;
#endif
    }

    // A configuration of `user`'s that the service refuses once it has read it.
    QString refusedConfig(const QString& folder, User user)
    {
        const QString config = folder + QStringLiteral("/refused.ovpn");
        QFile f(config);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("client\nup /bin/sh\n");
        f.close();
        EXPECT_EQ(::chown(QFile::encodeName(config).constData(), user.uid, user.gid), 0);
        return config;
    }

    // Alice connects with `config` and `log`; the connection's id.
    QString connectWith(Client& c, const QString& config, QString log = {})
    {
        c.send({"create"});
        const QString id = c.expect({"create"}).section(QLatin1Char('\t'), 1);
        c.send({"setConfig", id, config});
        c.send({"setLog", id, log.isEmpty() ? aliceHome + QStringLiteral("/connection.log") : log});
        c.send({"connect", id});
        return id;
    }

    // Carol's round trips on `calls` and Bob's refused starts on `starts`, 4 s of each from now,
    // held to the README's bounds; `meanwhile` runs before their answers are awaited. Not one
    // user's: a round trip (disconnectAll) would end her own start where it stands.
    void callsAndStartsBeside(Client& calls, Client& starts, const std::string& what, const std::function<void()>& meanwhile = {})
    {
        calls.send({"roundtrips", "4"});
        starts.send({"cycle", "4", refusedConfig(bobHome, bob), bobHome + QStringLiteral("/refused.log"), "100"});
        if (meanwhile)
            meanwhile();
        const svcusers::RoundTrips trips = svcusers::roundTrips(calls.expect({"roundtrips"}, 30000));
        const svcusers::RoundTrips started = svcusers::roundTrips(starts.expect({"cycle"}, 30000));
        ASSERT_TRUE(trips.ok && started.ok) << calls.lines().join('\n').toStdString() << starts.lines().join('\n').toStdString();
        std::cout << "[ beside " << what << " ] round trips: " << trips.figures << "; starts: " << started.figures << std::endl;
        EXPECT_LT(trips.p99, 100000) << trips.figures;
        EXPECT_LT(started.p99, 1000000) << started.figures;
    }

    // SIGTERM ends the service within a few seconds, in an orderly way.
    void stopsAtOnce()
    {
        QElapsedTimer clock;
        clock.start();
        service.terminate();
        EXPECT_TRUE(service.waitForFinished(5000)) << "still running after SIGTERM";
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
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
    std::vector<std::pair<QString, QProcess*>> mounts;
    std::vector<std::unique_ptr<QProcess>> extraMounts; // the tests' own, beside `fuse`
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
    stopsAtOnce();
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

// Her log and her configuration on a mount of hers that admits root and never answers a name:
// the serving thread never looks there, so another user's round trips and starts go on as
// ever; her start ends on its deadline with the reason, and a stop still ends the service at
// once while her readers hang.
TEST_F(UserReads, AMountThatNeverAnswersANameCostsOnlyItsUser)
{
    QProcess& silent = *extraMounts.emplace_back(std::make_unique<QProcess>());
    const QString names = aliceHome + QStringLiteral("/names");
    ASSERT_NO_FATAL_FAILURE(mountSilent(silent, names, {QString::number(alice.uid), QStringLiteral("lookups")}, alice));
    ASSERT_NO_FATAL_FAILURE(startService());
    const qint64 pid = service.processId();
    const auto carol = svcusers::ensureUser(QStringLiteral("orvt-carol"));
    ASSERT_TRUE(carol);
    Client a(socket, alice, group), calls(socket, *carol, group), starts(socket, bob, group);
    for (Client* c : {&a, &calls, &starts})
        ASSERT_FALSE(c->expect({"ready"}).isEmpty()) << c->lines().join('\n').toStdString();
    const qint64 limit = std::chrono::milliseconds(kUserReadTime).count();

    const struct {
        const char* what;
        QString config, log, reason;
    } cases[] = {
        {"her log there", names + QStringLiteral("/stuck.ovpn"), names + QStringLiteral("/conn.log"),
         QStringLiteral("Can not write to log file %1/conn.log: %1/conn.log could not be opened within").arg(names)},
        {"her configuration there", names + QStringLiteral("/stuck.ovpn"), aliceHome + QStringLiteral("/conn.log"),
         QStringLiteral("Configuration refused: %1/stuck.ovpn could not be read within").arg(names)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = connectWith(a, c.config, c.log);
        QElapsedTimer clock;
        clock.start();
        // From the moment her reader waits on the mount, Bob's calls and starts are timed.
        ASSERT_TRUE(waitUntil([&] { return readerOf(pid, alice.uid); }, 20000)) << "no read of Alice's in progress";
        callsAndStartsBeside(calls, starts, std::string("a mount that never answers (") + c.what + ")", [&] {
            const QString fatal = a.expect({"signal", "fatalError", id}, int(limit) + 10000);
            EXPECT_TRUE(fatal.contains(c.reason)) << a.lines().join('\n').toStdString();
            EXPECT_LT(clock.elapsed(), limit + 5000);
        });
    }

    // Her self-test report named there: the answer is "not stored" on her deadline, and Bob's
    // calls go on meanwhile.
    {
        a.send({"check", names + QStringLiteral("/report.log")});
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(waitUntil([&] { return readerOf(pid, alice.uid); }, 20000)) << "no open of Alice's report in progress";
        calls.send({"roundtrips", "4"});
        const svcusers::RoundTrips trips = svcusers::roundTrips(calls.expect({"roundtrips"}, 30000));
        ASSERT_TRUE(trips.ok) << calls.lines().join('\n').toStdString();
        EXPECT_LT(trips.p99, 100000) << trips.figures;
        EXPECT_EQ(a.expect({"check"}, int(limit) + 10000), QStringLiteral("check\tfalse")) << a.lines().join('\n').toStdString();
        EXPECT_LT(clock.elapsed(), limit + 5000);
    }

    // Root naming a crash-dump folder there: the walk that hangs is not the serving thread's.
    {
        Client root(socket, User{0, 0}, group);
        ASSERT_FALSE(root.expect({"ready"}).isEmpty()) << root.lines().join('\n').toStdString();
        root.send({"setupCrashPath", names + QStringLiteral("/dumps")});
        root.send({"create"});
        ASSERT_FALSE(root.expect({"create"}).isEmpty()) << root.lines().join('\n').toStdString();
        calls.send({"roundtrips", "2"});
        const svcusers::RoundTrips trips = svcusers::roundTrips(calls.expect({"roundtrips"}, 30000));
        ASSERT_TRUE(trips.ok) << calls.lines().join('\n').toStdString();
        EXPECT_LT(trips.p99, 100000) << trips.figures;
    }

    // A third start of hers hangs on the mount too; a stop ends the service all the same.
    connectWith(a, names + QStringLiteral("/stuck.ovpn"), names + QStringLiteral("/again.log"));
    ASSERT_TRUE(waitUntil([&] { return readerOf(pid, alice.uid); }, 20000)) << "no read of Alice's in progress";
    stopsAtOnce();
}

// Twelve users whose configurations answer only just before the read deadline, and twelve
// whose configurations name one file 20 000 times, start again and again: another user's
// start is not held up by their waits nor by their checks. Her starts beside them are timed
// against her starts without them in the same run, before they come and after they have gone
// (whatever else the machine does then, it does to both), the ratio of the p99s printed. A start
// forks at most three readers (her log, her configuration, the files it names), and no user
// more than her readers a minute. ORVANE_BUSY_LOOPS=n runs n busy loops throughout, to take
// the figures on a machine whose every core is taken.
TEST_F(UserReads, LateFilesAndRepeatedNamesHoldUpNoOtherUsersStart)
{
    constexpr int kUsers = 12;
    BusyLoops busy(qEnvironmentVariableIntValue("ORVANE_BUSY_LOOPS"));
    QProcess& late = *extraMounts.emplace_back(std::make_unique<QProcess>());
    const QString lateFiles = path(QStringLiteral("late"));
    ASSERT_NO_FATAL_FAILURE(mountSilent(late, lateFiles, {QStringLiteral("any"), QStringLiteral("late"), QStringLiteral("9500")}, alice));
    ASSERT_NO_FATAL_FAILURE(startService());
    const qint64 pid = service.processId();
    ForkCounter forks{pid_t(pid)};
    if (!forks.ok())
        GTEST_SKIP() << "no process events here (the proc connector)";
    Client a(socket, alice, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    const QString aliceConfig = refusedConfig(aliceHome, alice), aliceLog = aliceHome + QStringLiteral("/refused.log");
    // She starts now and then, as users do.
    const auto herStarts = [&](const char* seconds) {
        a.send({"cycle", seconds, aliceConfig, aliceLog, "1000"});
        const svcusers::RoundTrips started = svcusers::roundTrips(a.expect({"cycle"}, 90000));
        EXPECT_TRUE(started.ok) << a.lines().join('\n').toStdString();
        return started;
    };
    const double loadBefore = loadAverage();
    const svcusers::RoundTrips before = herStarts("15");

    // One file named again and again, each time put inline (a list whose bytes openvpn judges
    // itself, so that the check reads every line).
    QByteArray repeated = "client\nremote 127.0.0.1 9\n";
    for (int i = 0; i < 20000; ++i)
        repeated += "crl-verify ca.crt\n";
    repeated += "up /bin/sh\n";
    const QByteArray certificate = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    std::vector<std::unique_ptr<Client>> loaders;
    std::vector<User> lateUsers;
    std::vector<uid_t> hostile;
    for (int i = 0; i < 2 * kUsers; ++i) {
        const bool isLate = i < kUsers;
        const QString name = QStringLiteral("orvt-%1%2").arg(isLate ? "l" : "r").arg(i % kUsers + 1, 2, 10, QLatin1Char('0'));
        const auto user = svcusers::ensureUser(name);
        ASSERT_TRUE(user) << "cannot make the user " << name.toStdString();
        hostile.push_back(user->uid);
        const QString folder = home(name, *user);
        QString config = lateFiles + QStringLiteral("/stuck.ovpn");
        if (!isLate) {
            config = folder + QStringLiteral("/repeated.ovpn");
            for (const auto& [file, text] : {std::pair{config, repeated}, std::pair{folder + QStringLiteral("/ca.crt"), certificate}}) {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                ASSERT_EQ(f.write(text), text.size());
                f.close();
                ASSERT_EQ(::chown(QFile::encodeName(file).constData(), user->uid, user->gid), 0);
            }
        } else {
            lateUsers.push_back(*user);
        }
        loaders.push_back(std::make_unique<Client>(socket, *user, group));
        ASSERT_FALSE(loaders.back()->expect({"ready"}).isEmpty()) << loaders.back()->lines().join('\n').toStdString();
        loaders.back()->send({"cycle", "35", config, folder + QStringLiteral("/load.log")});
    }
    // Her starts beside them are timed once all of them are at work (each has forked readers,
    // the late ones' reads wait): 24 users who come at once have their first turns before hers.
    ASSERT_TRUE(waitUntil([&] { return readerOf(pid, lateUsers.back().uid); }, 30000)) << "the late reads never began";
    ASSERT_TRUE(waitUntil([&] {
        const auto by = forks.byUser();
        return std::all_of(hostile.begin(), hostile.end(), [&](uid_t uid) {
            const auto it = by.find(uid);
            return it != by.end() && it->second >= 2;
        });
    }, 30000)) << "not every user's starts began";
    const double loadBeside = loadAverage();
    const svcusers::RoundTrips beside = herStarts("25");
    qint64 starts = before.count + beside.count;
    for (auto& l : loaders) {
        const svcusers::RoundTrips theirs = svcusers::roundTrips(l->expect({"cycle"}, 90000));
        EXPECT_TRUE(theirs.ok) << l->lines().join('\n').toStdString();
        starts += theirs.count;
    }
    int most = 0;
    for (const auto& [uid, count] : forks.byUser())
        most = std::max(most, count);
    // Their last reads have ended (or been killed) before she is timed alone again.
    ASSERT_TRUE(waitUntil([&] { return std::none_of(lateUsers.begin(), lateUsers.end(), [&](User u) { return readerOf(pid, u.uid); }); },
                          30000)) << "the late reads never ended";
    const double loadAfter = loadAverage();
    const svcusers::RoundTrips after = herStarts("15");
    starts += after.count;
    const qint64 alone = std::max(before.p99, after.p99);
    const double ratio = alone > 0 ? double(beside.p99) / double(alone) : 0;
    std::cout << "[ her starts alone ] before: " << before.figures << " (load " << loadBefore << "); after: " << after.figures
              << " (load " << loadAfter << ")\n[ beside " << kUsers << " users' late files and " << kUsers
              << " users' repeated names ] " << beside.figures << " (load " << loadBeside << ")\n[ p99 beside / alone ] "
              << beside.p99 << " / " << alone << " µs = " << ratio << " on " << QThread::idealThreadCount() << " cores; "
              << forks.total() << " readers forked for " << starts << " starts, at most " << most << " for one user"
              << std::endl;
    ASSERT_GE(before.count, 5) << before.figures;
    ASSERT_GE(after.count, 5) << after.figures;
    EXPECT_GE(beside.count, 5) << beside.figures;
    // Nobody waits for another's reads or checks, and their starts' self-tests are shared runs
    // of the service's: her p99 beside them stays within 3 times her p99 alone, the ratio
    // printed above. The test fails past 4 times, a margin for the p99 of some twenty starts
    // (a start held by one of their late files would take their 9.5 s).
    EXPECT_LE(beside.p99, 4 * alone) << beside.figures << " beside them; " << before.figures << " and " << after.figures
                                    << " without them";
    EXPECT_LE(forks.total(), 3 * starts);
    EXPECT_LE(most, kReadersPerMinute);
    EXPECT_EQ(service.state(), QProcess::Running);
}

// Her connection log on a mount of hers whose writes never answer: her log's writer hangs in
// its first write, holding only itself. She starts again and again onto that log (each start
// writes its refusal there) and is answered; another user's round trips and starts stay under
// the README's bounds meanwhile. A writer that has not ended its drain time after its log
// closed is killed, a stop ends the service within seconds and kills the others, and they all
// end once her file system lets them go.
TEST_F(UserReads, ALogWhoseWritesNeverAnswerCostsOnlyItsUser)
{
    QProcess& silent = *extraMounts.emplace_back(std::make_unique<QProcess>());
    const QString logs = aliceHome + QStringLiteral("/logs");
    ASSERT_NO_FATAL_FAILURE(mountSilent(silent, logs, {QString::number(alice.uid), QStringLiteral("writes")}, alice));
    ASSERT_NO_FATAL_FAILURE(startService());
    const qint64 pid = service.processId();
    const auto carol = svcusers::ensureUser(QStringLiteral("orvt-carol"));
    ASSERT_TRUE(carol);
    Client a(socket, alice, group), calls(socket, *carol, group), starts(socket, bob, group);
    for (Client* c : {&a, &calls, &starts})
        ASSERT_FALSE(c->expect({"ready"}).isEmpty()) << c->lines().join('\n').toStdString();
    const QString log = logs + QStringLiteral("/hang.log");
    const QString aliceConfig = refusedConfig(aliceHome, alice);
    const QString hers = QStringLiteral("%1 %1 %1 %1").arg(alice.uid);
    const auto alive = [&](qint64 process) {
        const QString status = QStringLiteral("/proc/%1/status").arg(process);
        return idsOf(status, "Uid:") == hers && !idsOf(status, "State:").startsWith('Z');
    };
    const auto killed = [&](qint64 process) {
        const QString status = QStringLiteral("/proc/%1/status").arg(process);
        const qulonglong pending =
            idsOf(status, "SigPnd:").toULongLong(nullptr, 16) | idsOf(status, "ShdPnd:").toULongLong(nullptr, 16);
        return !alive(process) || (pending & (1ull << (SIGKILL - 1))) != 0;
    };
    const auto writers = [&] {
        QList<qint64> out;
        for (qint64 child : realvpn::childrenOf(pid))
            if (alive(child))
                out << child;
        return out;
    };

    const QString id = connectWith(a, aliceConfig, log);
    const QString fatal = a.expect({"signal", "fatalError", id});
    EXPECT_TRUE(fatal.contains(QStringLiteral("Configuration refused: up"))) << a.lines().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return silent.readAll().contains("write"); }, 20000)) << "her log was never written";
    const QList<qint64> first = writers();
    ASSERT_EQ(first.size(), 1);
    // Her writer is a process of hers running the writer's own program (no copy of the service's
    // memory), not a thread of the service's.
    EXPECT_TRUE(testprocs::sameFile(QStringLiteral("/proc/%1/exe").arg(first.front()),
                                    QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).path() + QStringLiteral("/orvane_log_writer")))
        << QFileInfo(QStringLiteral("/proc/%1/exe").arg(first.front())).symLinkTarget().toStdString();
    for (pid_t tid : threadsOf(pid))
        EXPECT_EQ(idsOf(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(tid), "Uid:"), "0 0 0 0") << tid;

    // From the moment her writer hangs, Bob's calls and starts are timed, beside hers.
    a.send({"cycle", "4", aliceConfig, log, "100"});
    ASSERT_NO_FATAL_FAILURE(callsAndStartsBeside(calls, starts, "a log whose writes never answer"));
    const svcusers::RoundTrips again = svcusers::roundTrips(a.expect({"cycle"}, 30000));
    ASSERT_TRUE(again.ok) << a.lines().join('\n').toStdString();
    std::cout << "[ her own starts onto that log ] " << again.figures << std::endl;
    EXPECT_GE(again.count, 2) << again.figures;

    const QList<qint64> all = writers();
    EXPECT_GT(all.size(), 1);
    const int drain = int(std::chrono::milliseconds(kLogWriterDrainTime).count());
    EXPECT_TRUE(waitUntil([&] { return killed(first.front()); }, drain + 10000)) << "her first writer was never killed";
    stopsAtOnce();
    // A write FUSE has taken waits for its answer even through SIGKILL: each writer still there
    // has it pending, and ends once her file system goes.
    for (qint64 writer : all)
        EXPECT_TRUE(killed(writer)) << "writer " << writer << " was not killed";
    silent.kill();
    silent.waitForFinished(5000);
    for (qint64 writer : all)
        EXPECT_TRUE(waitUntil([&] { return !alive(writer); }, 20000)) << "writer " << writer << " is still running";
}
