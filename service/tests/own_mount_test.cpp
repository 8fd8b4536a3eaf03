// A user's own FUSE mount (made with fusermount3, no allow_other) whose program answers her and
// never root: whatever the service does for her there (her self-test report, her connection
// log, her configuration, a file it names, a crash folder) is done by a child of hers, so no
// descriptor of that mount ever enters the service, another user's starts keep their pace,
// her calls end with their reasons, and a stop ends the service at once. A log path naming a
// FIFO, a socket, a device or a folder is refused with what it names.
#include "as_user.h"
#include "service_users.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <iostream>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using fakevpn::waitUntil;

namespace {

using svcusers::Client;
using svcusers::User;

QByteArray slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The device ("major:minor") of the mount at `at` in the mount table `mountinfo`; empty when
// nothing is mounted there.
QByteArray deviceMountedAt(const QByteArray& mountinfo, const QString& at)
{
    for (const QByteArray& line : mountinfo.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() > 8 && f[4] == QFile::encodeName(at) && line.contains(" - fuse"))
            return f[2];
    }
    return {};
}

// Samples the descriptor table of process `pid` until it is stopped, recording every
// descriptor on the device `device`: by the mount each descriptor lies on (its fdinfo's
// mnt_id, looked up in the process's own mount table, for the process may be in a mount
// namespace of its own) and, where root may look at it, by its st_dev.
class DescriptorWatch {
public:
    DescriptorWatch(pid_t pid, QByteArray device) : m_pid(pid), m_device(std::move(device))
    {
        const QList<QByteArray> mm = m_device.split(':');
        m_dev = makedev(mm.value(0).toUInt(), mm.value(1).toUInt());
        m_thread = std::thread([this] { run(); });
    }
    ~DescriptorWatch() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int samples() const { return m_samples; }
    std::set<std::string> held() const
    {
        std::lock_guard guard(m_lock);
        return m_held;
    }

private:
    std::set<int> mountsOfDevice() const
    {
        std::set<int> ids;
        for (const QByteArray& line : slurp(QStringLiteral("/proc/%1/mountinfo").arg(m_pid)).split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() > 2 && f[2] == m_device)
                ids.insert(f[0].toInt());
        }
        return ids;
    }
    void run()
    {
        const QString proc = QStringLiteral("/proc/%1").arg(m_pid);
        std::set<int> mounts = mountsOfDevice();
        while (!m_stop) {
            if (m_samples % 64 == 0)
                mounts = mountsOfDevice();
            DIR* fds = ::opendir(QFile::encodeName(proc + QStringLiteral("/fd")).constData());
            if (!fds)
                return; // the process has ended
            while (const dirent* e = ::readdir(fds)) {
                if (e->d_name[0] == '.')
                    continue;
                const QString name = QString::fromLatin1(e->d_name);
                const QByteArray info = slurp(proc + QStringLiteral("/fdinfo/") + name);
                const qsizetype at = info.indexOf("mnt_id:");
                const int mount = at < 0 ? -1 : info.mid(at + 7, info.indexOf('\n', at) - at - 7).trimmed().toInt();
                struct stat st {};
                const bool onDevice =
                    ::stat(QFile::encodeName(proc + QStringLiteral("/fd/") + name).constData(), &st) == 0 && st.st_dev == m_dev;
                if (mounts.count(mount) != 0 || onDevice) {
                    const QString target = QFile::symLinkTarget(proc + QStringLiteral("/fd/") + name);
                    std::lock_guard guard(m_lock);
                    m_held.insert(name.toStdString() + " -> " + target.toStdString());
                }
            }
            ::closedir(fds);
            ++m_samples;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    pid_t m_pid;
    QByteArray m_device;
    dev_t m_dev = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_samples{0};
    mutable std::mutex m_lock;
    std::set<std::string> m_held;
    std::thread m_thread;
};

// The real service and the test's users, with a start of theirs that ends in a reason.
class StartRefusals : public svcusers::Fixture {
protected:
    // A configuration of `user`'s at `at` that the service refuses once it has read it and the
    // files it names (`lines` before the refused one).
    QString refusedConfig(const QString& at, User user, const QString& lines = {})
    {
        QFile f(at);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("client\n" + lines + "up /bin/sh\n").toUtf8());
        f.close();
        EXPECT_EQ(::chown(QFile::encodeName(at).constData(), user.uid, user.gid), 0);
        return at;
    }

    // Starts connection of `c` with `config` and `log`; the fatal error it ended with.
    static QString startEnds(Client& c, const QString& config, const QString& log, int ms)
    {
        c.send({"create"});
        const QString id = c.expect({"create"}).section(QLatin1Char('\t'), 1);
        c.send({"setConfig", id, config});
        c.send({"setLog", id, log});
        c.send({"connect", id});
        return c.expect({"signal", "fatalError", id}, ms);
    }
};

class OwnMount : public StartRefusals {
protected:
    void SetUp() override
    {
#ifndef ORVANE_SILENT_FUSE
        GTEST_SKIP() << "built without libfuse3 (libfuse3-dev)";
#else
        struct stat fusermount {};
        if (!QFile::exists(QStringLiteral("/dev/fuse")) || ::stat("/usr/bin/fusermount3", &fusermount) != 0 ||
            (fusermount.st_mode & S_ISUID) == 0)
            GTEST_SKIP() << "needs /dev/fuse and a setuid fusermount3 (package fuse3)";
        StartRefusals::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        mount = aliceHome + QStringLiteral("/own");
        QDir().mkpath(mount);
        ASSERT_EQ(::chown(QFile::encodeName(mount).constData(), alice.uid, alice.gid), 0);
        // Her program, run as her: libfuse mounts through fusermount3, as on her desktop.
        fuse.setProcessChannelMode(QProcess::MergedChannels);
        svcusers::startAs(fuse, QStringLiteral(ORVANE_SILENT_FUSE), {mount, QString::number(alice.uid), QStringLiteral("own")},
                          alice, {});
        ASSERT_TRUE(fuse.waitForStarted());
        if (!waitUntil([&] {
                device = deviceMountedAt(slurp(QStringLiteral("/proc/self/mountinfo")), mount);
                return !device.isEmpty() || fuse.state() == QProcess::NotRunning;
            }, 10000) ||
            device.isEmpty())
            GTEST_SKIP() << "cannot mount a FUSE file system as a user here: " << fuse.readAll().constData();
#endif
    }
    void TearDown() override
    {
        fakevpn::stopProcess(service);
        fuse.kill();
        fuse.waitForFinished(5000);
        if (!device.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mount});
        StartRefusals::TearDown();
    }

    QString mount;
    QByteArray device;
    QProcess fuse;
};

// Each of her calls onto her mount, again and again, while Bob starts connections: the same
// starts of his without her, in windows taken in turn with hers, give the bound.
TEST_F(OwnMount, ItsProgramNeverAnsweringRootCostsNoOneAndNothingOfItIsEverHeld)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const qint64 pid = service.processId();
    DescriptorWatch watch(pid_t(pid), device);
    Client a(socket, alice, group), starts(socket, bob, group), root(socket, User{0, 0}, group);
    for (Client* c : {&a, &starts, &root})
        ASSERT_FALSE(c->expect({"ready"}).isEmpty()) << c->lines().join('\n').toStdString();
    const int limit = int(std::chrono::milliseconds(kUserReadTime).count());
    const QString bobsConfig = refusedConfig(bobHome + QStringLiteral("/refused.ovpn"), bob);
    const auto bobsStarts = [&](const char* seconds) {
        starts.send({"cycle", seconds, bobsConfig, bobHome + QStringLiteral("/refused.log"), "100"});
    };
    const auto bobsFigures = [&](const char* what) {
        const svcusers::RoundTrips r = svcusers::roundTrips(starts.expect({"cycle"}, 60000));
        EXPECT_TRUE(r.ok && r.count > 0) << what << ": " << starts.lines().join('\n').toStdString();
        std::cout << "[ Bob's starts " << what << " ] " << r.figures << std::endl;
        return r;
    };

    const QString file = mount + QStringLiteral("/hang.log");
    const QString home = refusedConfig(aliceHome + QStringLiteral("/refused.ovpn"), alice);
    // A revocation list there, read through her child: refused for what it holds (her mount
    // answers every read with a configuration's text).
    const QString namesCa =
        refusedConfig(aliceHome + QStringLiteral("/names-ca.ovpn"), alice, QStringLiteral("crl-verify %1/stuck.crt\n").arg(mount));
    const struct {
        const char* what;
        QString config, log;
        QString refused = QStringLiteral("Configuration refused: up");
    } startsOnIt[] = {
        {"her connection log there", home, file},
        {"her configuration there", mount + QStringLiteral("/stuck.ovpn"), aliceHome + QStringLiteral("/conn.log")},
        {"her configuration's revocation list there", namesCa, aliceHome + QStringLiteral("/conn.log"),
         QStringLiteral("Configuration refused: crl-verify (%1/stuck.crt: no CRL)").arg(mount)},
    };
    // One round of everything she may name there, at Bob's pace (a pause of 100 ms after each
    // call); each call ends with its reason.
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    const auto herRound = [&] {
        QElapsedTimer clock;
        clock.start();
        a.send({"check", file});
        EXPECT_EQ(a.expect({"check"}, limit + 10000), QStringLiteral("check\ttrue")) << a.lines().join('\n').toStdString();
        EXPECT_LT(clock.elapsed(), limit + 5000);
        for (const auto& s : startsOnIt) {
            SCOPED_TRACE(s.what);
            pause();
            clock.restart();
            const QString fatal = startEnds(a, s.config, s.log, limit + 10000);
            EXPECT_TRUE(fatal.contains(s.refused)) << a.lines().join('\n').toStdString();
            EXPECT_LT(clock.elapsed(), limit + 5000);
        }
        // A crash folder there: hers is never the service's, and root's children cannot enter it.
        a.send({"setupCrashPath", mount + QStringLiteral("/dumps")});
        root.send({"setupCrashPath", mount + QStringLiteral("/dumps")});
        pause();
    };

    // Windows of Bob's starts without her and beside her calls, in turn (so both see the
    // machine's load alike); the median p99 of each kind, so that one stall of a busy machine
    // in one window does not decide.
    std::vector<qint64> without, beside;
    int rounds = 0;
    for (int turn = 0; turn < 7 && !HasFailure(); ++turn) {
        const bool hers = turn % 2 == 1;
        bobsStarts("4");
        if (hers) {
            QElapsedTimer window;
            window.start();
            do {
                herRound();
                ++rounds;
            } while (window.elapsed() < 3000 && !HasFailure());
        }
        const svcusers::RoundTrips r = bobsFigures(hers ? "beside her calls onto her mount" : "without her");
        if (r.ok)
            (hers ? beside : without).push_back(r.p99);
    }
    std::cout << "[ her rounds ] " << rounds << std::endl;
    // (The stop and the descriptors below are checked whatever this found.)
    const auto median = [](std::vector<qint64> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    EXPECT_EQ(without.size(), 4u);
    EXPECT_EQ(beside.size(), 3u);
    if (without.size() == 4 && beside.size() == 3) {
        const double ratio = double(median(beside)) / double(median(without));
        std::cout << "[ Bob's start p99 beside her / without her, medians of the windows ] " << ratio << std::endl;
        EXPECT_LE(ratio, 3.0);
    }

    // Root was told why the folder on her mount is not his.
    EXPECT_TRUE(waitUntil([&] { return read(QStringLiteral("log.txt")).contains("Crash-dump folder refused: " + QFile::encodeName(mount)); },
                          limit + 5000))
        << read(QStringLiteral("log.txt")).toStdString();

    // A stop ends the service within 5 s.
    QElapsedTimer clock;
    clock.start();
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(5000)) << "still running after SIGTERM";
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    watch.stop();

    EXPECT_GT(watch.samples(), 100);
    for (const std::string& held : watch.held())
        ADD_FAILURE() << "the service held a descriptor of her mount: " << held;
    // Her program saw no request of root's but the releases the kernel sends without a caller.
    for (const QByteArray& line : fuse.readAll().split('\n'))
        EXPECT_TRUE(!line.startsWith("unanswered") || line.startsWith("unanswered release")) << line.constData();
}

// A log path that names no regular file is refused before anything runs, with what it names.
TEST_F(StartRefusals, ALogThatIsNoRegularFileIsRefusedWithWhatItIs)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    Client a(socket, alice, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    const QString config = refusedConfig(aliceHome + QStringLiteral("/refused.ovpn"), alice);
    const QString fifo = aliceHome + QStringLiteral("/log.fifo"), sock = aliceHome + QStringLiteral("/log.sock"),
                  folder = aliceHome + QStringLiteral("/log.d"), device = aliceHome + QStringLiteral("/log.dev");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray sockName = QFile::encodeName(sock);
    ASSERT_LT(size_t(sockName.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, sockName.constData(), size_t(sockName.size()));
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 3)), 0); // as /dev/null
    for (const QString& p : {fifo, sock, folder, device})
        ASSERT_EQ(::lchown(QFile::encodeName(p).constData(), alice.uid, alice.gid), 0);

    const struct {
        QString path;
        const char* is;
    } cases[] = {{fifo, "a FIFO"}, {sock, "a socket"}, {folder, "a folder"}, {device, "a device"}};
    for (const auto& c : cases) {
        const QString fatal = startEnds(a, config, c.path, 20000);
        EXPECT_EQ(fatal.section(QLatin1Char('\t'), 3),
                  QStringLiteral("Can not write to log file %1: %1 is %2, not a regular file").arg(c.path, QLatin1String(c.is)))
            << a.lines().join('\n').toStdString();
    }
}

} // namespace
