#pragma once
// Ordinary users of the real service program in tests: made under a lock, removed when the
// last test using them ends, members of the group the service admits, each driving the
// scriptable client as themselves; the service runs in a network namespace of the test's own.
#include "held_program.h"
#include "netns.h"
#include "real_openvpn.h"
#include "support/scratch_cgroup.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace svcusers {

using fakevpn::waitUntil;
inline const char* const kGroup = "orvt-users";

struct User {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The test's users exist while some test process uses them. Each process that asks for one
// holds a shared lock on kInUse (opened under the makers' lock) from then to its end; the last
// one out (its lock made exclusive under the makers' lock, so that no test makes or takes a
// user meanwhile) removes them, their group and both lock files. A test starting later makes
// them anew; a killed process releases its lock with its end.
inline const char* const kMakersLock = "/tmp/orvt-users.lock";
inline const char* const kInUse = "/tmp/orvt-users.inuse";

using testleftovers::lockFile;

// Runs a program of the system's and waits for it; without Qt, since the last one out runs
// as the process ends.
inline void runTool(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
}

// Every test user is an "orvt-" member of the group, whichever process made it.
inline void removeUsers()
{
    std::vector<std::string> members;
    if (const struct group* g = ::getgrnam(kGroup))
        for (char** m = g->gr_mem; m && *m; ++m)
            if (std::string_view(*m).starts_with("orvt-"))
                members.emplace_back(*m);
    for (const std::string& m : members)
        runTool({"userdel", m});
    if (::getgrnam(kGroup))
        runTool({"groupdel", kGroup});
}

class UsersInUse {
public:
    static UsersInUse& instance()
    {
        static UsersInUse self;
        return self;
    }
    // Under the makers' lock (no one removes the users meanwhile).
    void hold()
    {
        if (m_fd < 0) {
            m_fd = lockFile(kInUse, LOCK_SH);
            m_pid = ::getpid();
        }
    }
    ~UsersInUse()
    {
        // A child forked from the test process shares the lock: only the process itself leaves.
        if (m_fd < 0 || ::getpid() != m_pid)
            return;
        const int makers = lockFile(kMakersLock, LOCK_EX);
        if (makers >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            removeUsers();
            ::unlink(kInUse);
            ::unlink(kMakersLock);
        }
        ::close(m_fd);
        if (makers >= 0)
            ::close(makers);
    }

private:
    UsersInUse() = default;
    int m_fd = -1;
    pid_t m_pid = 0;
};

// The test's users, made when missing: members of the group the service admits. Tests run
// side by side make them under one lock, so that none sees another's half-made user (useradd
// refuses a name another process has just taken, and the shadow files' lock is not waited on).
// `groups` (which must exist) are further groups the user is made a member of.
inline std::optional<User> ensureUser(const QString& name, const QStringList& groups = {})
{
    const int lock = lockFile(kMakersLock, LOCK_EX);
    if (lock < 0)
        return std::nullopt;
    UsersInUse::instance().hold();
    QProcess::execute(QStringLiteral("groupadd"), {QStringLiteral("-f"), QString::fromLatin1(kGroup)});
    if (!::getpwnam(name.toLocal8Bit().constData()))
        QProcess::execute(QStringLiteral("useradd"), {"-M", "-N", "-s", "/usr/sbin/nologin", name});
    // Also when the user was there: one left by a removal that failed (a process of hers still
    // ran) is no member of a group made anew.
    QProcess::execute(QStringLiteral("usermod"),
                      {"-a", "-G", (QStringList{QString::fromLatin1(kGroup)} + groups).join(QLatin1Char(',')), name});
    const struct passwd* pw = ::getpwnam(name.toLocal8Bit().constData());
    std::optional<User> user;
    if (pw)
        user = User{pw->pw_uid, pw->pw_gid};
    ::close(lock);
    return user;
}

// Starts `program` with `arguments` in `process` as `user` with `groups`, from the test's (root's)
// descriptor of it, as the service runs its own programs as a user: her rights need reach the
// program alone, not the build's folders (a checkout in root's home, mode 0700). Her process
// starts in / unless `process` names a folder, with `process`'s environment.
inline void startAs(QProcess& process, const QString& program, const QStringList& arguments, User user,
                    std::vector<gid_t> groups)
{
    const int fd = heldprogram::open(QFile::encodeName(program).constData());
    std::vector<std::string> args{QFile::encodeName(program).toStdString()}, environment;
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    const QProcessEnvironment env = process.processEnvironment().isEmpty() ? QProcessEnvironment::systemEnvironment()
                                                                           : process.processEnvironment();
    for (const QString& name : env.keys())
        environment.push_back((name + QLatin1Char('=') + env.value(name)).toStdString());
    const heldprogram::Invocation run(std::move(args), std::move(environment));
    const heldprogram::Ids ids{user.uid, user.gid, std::move(groups)};
    const heldprogram::Invocation* invocation = &run;
    process.setChildProcessModifier([fd, ids, invocation] {
        if (fd < 0 || !heldprogram::become(ids))
            ::_exit(97);
        heldprogram::exec(fd, invocation->argv(), invocation->envp());
        ::_exit(97);
    });
    if (process.workingDirectory().isEmpty())
        process.setWorkingDirectory(QStringLiteral("/"));
    process.start(program, arguments); // the fork is made here: the child has its own copies
    process.setChildProcessModifier({}); // what it points to goes now
    if (fd >= 0)
        ::close(fd);
}

// Whether a file system is mounted at `at`, as the kernel's mount table says. A folder's mode
// and links are no sign: one just made under umask 077 reads 0700 with two links, as the root
// of a FUSE file system may.
inline bool mountedAt(const QString& at)
{
    const QFileInfo info(at);
    // Named as the table names it (no link in its path), without asking the mount itself.
    const QString point = QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/') + info.fileName();
    return testleftovers::mountsUnder(point).contains(point);
}

// Waits until `fs`, started to mount a file system at `at`, has mounted it there; false when
// it ended first or did not mount in time.
inline bool waitMounted(const QProcess& fs, const QString& at)
{
    const auto ended = [&] { return fs.state() == QProcess::NotRunning; };
    return waitUntil([&] { return mountedAt(at) || ended(); }) && !ended() && mountedAt(at);
}

// A "roundtrips" reply of the scriptable client: how many round trips it made, and their p50,
// p99 and largest in microseconds.
struct RoundTrips {
    bool ok = false;
    qint64 count = 0, p50 = 0, p99 = 0, max = 0;
    std::string figures; // the same, for a message
};

inline RoundTrips roundTrips(const QString& reply)
{
    const QStringList w = reply.split(QLatin1Char('\t'));
    RoundTrips r;
    if (w.size() != 5)
        return r;
    r.ok = true;
    r.count = w[1].toLongLong();
    r.p50 = w[2].toLongLong();
    r.p99 = w[3].toLongLong();
    r.max = w[4].toLongLong();
    r.figures = "count " + w[1].toStdString() + ", p50 " + w[2].toStdString() + " µs, p99 " + w[3].toStdString() +
                " µs, max " + w[4].toStdString() + " µs";
    return r;
}

// The scriptable client, run as `user`.
class Client {
public:
    Client(const QString& socket, User user, gid_t group)
    {
        startAs(m_process, QStringLiteral(ORVANE_RO_CLIENT), {socket}, user, {group});
    }
    ~Client() { quit(); }

    void send(const QStringList& words) { m_process.write((words.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8()); }
    // Waits for a line starting with `prefix` (words joined by tabs); empty when none came.
    QString expect(const QStringList& prefix, int ms = 30000)
    {
        const QString p = prefix.join(QLatin1Char('\t'));
        QString found;
        waitUntil([&] {
            read();
            for (qsizetype i = m_next; i < m_lines.size(); ++i)
                if (m_lines[i].startsWith(p)) {
                    found = m_lines[i];
                    m_next = i + 1;
                    return true;
                }
            return m_process.state() == QProcess::NotRunning;
        }, ms);
        return found;
    }
    // Every line received so far.
    QStringList lines()
    {
        read();
        return m_lines;
    }
    void quit()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

private:
    void read()
    {
        m_pending += m_process.readAllStandardOutput();
        qsizetype nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_pending.left(nl));
            m_pending.remove(0, nl + 1);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
    qsizetype m_next = 0;
};

class Fixture : public realvpn::Fixture {
protected:
    void SetUp() override
    {
        if (const QString why = netns::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        realvpn::Fixture::SetUp();
        if (IsSkipped())
            return;
        auto a = ensureUser(QStringLiteral("orvt-alice"));
        auto b = ensureUser(QStringLiteral("orvt-bob"));
        const struct group* g = ::getgrnam(kGroup);
        ASSERT_TRUE(a && b && g) << "cannot make the test's users";
        alice = *a;
        bob = *b;
        group = g->gr_gid;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        aliceHome = home(QStringLiteral("alice"), alice);
        bobHome = home(QStringLiteral("bob"), bob);
        ns = std::make_unique<netns::Namespace>(QStringLiteral("sep"));
        ASSERT_TRUE(ns->ok());
    }
    void TearDown() override
    {
        fakevpn::stopProcess(service);
        realvpn::Fixture::TearDown();
        ns.reset();
    }

    // A closed connection log once the service's writer of it has written all and ended (its
    // writer is a process of the log's owner's, not the service).
    QByteArray closedLog(const QString& name)
    {
        const QString file = path(name);
        const auto held = [&] {
            for (qint64 child : realvpn::descendants(service.processId())) {
                const QDir fds(QStringLiteral("/proc/%1/fd").arg(child));
                for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                    if (testprocs::sameFile(fds.filePath(fd), file))
                        return true;
            }
            return false;
        };
        EXPECT_TRUE(waitUntil([&] { return !held(); })) << name.toStdString() << " is still written";
        return read(name);
    }

    QString home(const QString& name, User u)
    {
        const QString p = path(name);
        QDir().mkpath(p);
        EXPECT_EQ(::chown(QFile::encodeName(p).constData(), u.uid, u.gid), 0);
        ::chmod(QFile::encodeName(p).constData(), 0700);
        return p;
    }
    void give(const QString& file, const QString& to, User u)
    {
        const QString target = to + QLatin1Char('/') + QFileInfo(file).fileName();
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(file, target));
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), u.uid, u.gid), 0);
    }
    // A real openvpn server in the test's namespace at `port` and, in Alice's home, a client
    // configuration of it with its CA, certificate and encrypted key.
    void serveAliceATunnel(int port = 1194)
    {
        const QString p = QString::number(port);
        ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", p}, ns->exec()));
        clientConfig({"dev null", QStringLiteral("remote 127.0.0.1 ") + p});
        for (const QString& f : {QStringLiteral("client.ovpn"), QStringLiteral("ca.crt"), QStringLiteral("client.crt"),
                                QStringLiteral("client.enc.key")})
            ASSERT_NO_FATAL_FAILURE(give(path(f), aliceHome, alice));
    }
    // The service's log, before the service starts: lines of a kilobyte up to `bytes`.
    void fillServiceLog(qint64 bytes)
    {
        QFile log(path(QStringLiteral("log.txt")));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        const QByteArray line(1023, '.');
        for (qint64 written = 0; written < bytes; written += line.size() + 1)
            log.write(line + '\n');
    }
    // The real service program, in the test's network namespace, admitting the test's group;
    // `more` arguments after the others (a later --backend stands).
    void startService(const QStringList& more = {})
    {
        ASSERT_NO_FATAL_FAILURE(linkServiceProgram());
        socket = path(QStringLiteral("run/tessaly.sock"));
        QFile::remove(socket); // a killed run's; its existence must not read as serving
        service.setProcessChannelMode(QProcess::MergedChannels);
        service.setStandardOutputFile(path(QStringLiteral("service.out")));
        QStringList args = ns->exec();
        args << program << QStringList{"--backend", "standard", "--socket", socket, "--group", kGroup} << more;
        service.start(args.takeFirst(), args);
        ASSERT_TRUE(service.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, 15000)) << read(QStringLiteral("service.out")).constData();
    }
    // The built service linked into the test's folder under its installed name, `program` it.
    void linkServiceProgram()
    {
        program = path(QStringLiteral("OrvaneVPNSvc"));
        ASSERT_TRUE(QFile::exists(program) || QFile::link(QStringLiteral(ORVANE_SERVICE_PROGRAM), program));
    }
    // Copies of the service's programs in the test's folder, `program` the service: another
    // test's service, starting meanwhile, then takes nothing of this one's for its leftovers
    // (their files lie beside their programs), also where this one's pids are not its own.
    void copyServicePrograms()
    {
        const QString built = QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).absolutePath();
        for (const QString& name : {QStringLiteral("OrvaneVPNSvc"), QStringLiteral("orvane_log_writer"),
                                    QStringLiteral("orvane_engine.so"), QStringLiteral("Tessaly_serv")}) {
            QFile::remove(path(name));
            ASSERT_TRUE(QFile::copy(built + QLatin1Char('/') + name, path(name))) << name.toStdString();
        }
        program = path(QStringLiteral("OrvaneVPNSvc"));
    }
    // The service `program`, alone in the pids cgroup `folder` as the unit's is at its start, and
    // not through `ip netns exec` (which mounts a /sys of its own, without the cgroup file
    // systems): in the network namespace of the thread that starts it. Its output appended to
    // service.out. False when it does not serve.
    bool startServiceIn(const std::string& folder)
    {
        socket = path(QStringLiteral("run/tessaly.sock"));
        QFile::remove(socket);
        cgroupProcs = folder + "/cgroup.procs";
        service.setProcessChannelMode(QProcess::MergedChannels);
        service.setStandardOutputFile(path(QStringLiteral("service.out")), QIODevice::Append);
        service.setChildProcessModifier([this] {
            if (testcgroup::put(cgroupProcs, "0") != 0)
                ::_exit(127);
        });
        service.start(program, {"--backend", "standard", "--socket", socket, "--group", QString::fromLatin1(kGroup)});
        return service.waitForStarted(5000) && waitUntil([&] { return QFile::exists(socket); }, 20000);
    }

    User alice, bob;
    gid_t group = 0;
    QString aliceHome, bobHome, program, socket;
    std::unique_ptr<netns::Namespace> ns;
    QProcess service;
    std::string cgroupProcs;
};

// Brings a connection of `user` up through a new client; its id, or empty.
inline QString connectUp(Client& c, const QString& home)
{
    if (c.expect({"ready"}).isEmpty())
        return {};
    c.send({"create"});
    const QString id = c.expect({"create"}).section(QLatin1Char('\t'), 1);
    c.send({"password", realvpn::kKeyPassword});
    c.send({"setConfig", id, home + QStringLiteral("/client.ovpn")});
    c.send({"setLog", id, home + QStringLiteral("/connection.log")});
    c.send({"connect", id});
    return c.expect({"signal", "connected", id}).isEmpty() ? QString() : id;
}

} // namespace svcusers
