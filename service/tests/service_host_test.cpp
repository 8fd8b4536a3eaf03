// The service program under its service layer: command line, start results, the interface on
// its socket, peers of other users refused, readiness and stop for systemd, SIGTERM.
#include "fake_vpn_fixture.h"
#include "rep_TessalyInterface_replica.h"
#include "ro_local/ro_local.h"
#include "service_host/service_host.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRemoteObjectNode>
#include <QTemporaryDir>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

using fakevpn::waitUntil;

TEST(ServiceLayer, CommandLine)
{
    struct Case {
        QStringList args;
        svc::Backend backend;
        bool terminal;
        QStringList extra;
        bool valid;
    };
    const Case cases[] = {
        {{}, svc::Backend::Standard, false, {}, true},
        {{"--backend", "systemd"}, svc::Backend::Systemd, false, {}, true},
        {{"--backend", "windows"}, svc::Backend::Standard, false, {}, true},
        {{"-b", "standard", "--terminal", "--socket", "/x"}, svc::Backend::Standard, true, {"--socket", "/x"}, true},
        {{"--backend", "launchd"}, svc::Backend::Standard, false, {}, false},
        {{"--backend"}, svc::Backend::Standard, false, {}, false},
    };
    for (const Case& c : cases) {
        const svc::Options o = svc::parseOptions(c.args);
        EXPECT_EQ(o.error.isEmpty(), c.valid) << c.args.join(' ').toStdString();
        if (!c.valid)
            continue;
        EXPECT_EQ(o.backend, c.backend);
        EXPECT_EQ(o.terminal, c.terminal);
        EXPECT_EQ(o.extra, c.extra);
    }
}

namespace {

class ServiceProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        ASSERT_TRUE(dir.isValid());
        // Started through a link in a folder of its own: its log folder is that folder.
        program = dir.filePath(QStringLiteral("OrvaneVPNSvc"));
        ASSERT_TRUE(QFile::link(QStringLiteral(ORVANE_SERVICE_PROGRAM), program));
        socket = dir.filePath(QStringLiteral("run/tessaly.sock"));
    }
    void TearDown() override
    {
        for (QProcess* p : {&service, &second})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
    }

    void start(QProcess& p, const QStringList& extra = {})
    {
        p.setProcessEnvironment(env);
        p.start(program, QStringList{"--backend", backend, "--socket", socket, "--group", "no-such-group-orvt"} + extra);
        ASSERT_TRUE(p.waitForStarted(5000));
    }
    bool serving()
    {
        return waitUntil([&] { return QFile::exists(socket); }, 10000);
    }

    QTemporaryDir dir;
    QString program, socket, backend = QStringLiteral("standard");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess service, second;
};

template <class T>
T result(QRemoteObjectPendingReply<T> reply)
{
    EXPECT_TRUE(waitUntil([&] { return reply.isFinished(); }));
    return reply.returnValue();
}

// Connects as uid 65534 from a child process; true when the service closed the connection
// without a word.
bool refusedAsNobody(const QString& socketPath)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(socketPath);
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(4);
        struct timeval tv {5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[64];
        ::_exit(::read(fd, buf, sizeof buf) == 0 ? 0 : 5); // 0: closed without data
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST_F(ServiceProgram, ServesAnswersRefusesOtherUsersAndStopsOnSigterm)
{
    ASSERT_NO_FATAL_FAILURE(start(service));
    ASSERT_TRUE(serving()) << service.readAllStandardError().constData();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(socket).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    QRemoteObjectNode node;
    QString error;
    // The client admits only a service that runs as root.
    const rolocal::PeerPolicy trusted = ::geteuid() == 0 ? rolocal::superUser() : rolocal::sameUser();
    ASSERT_TRUE(rolocal::connectNode(&node, socket, trusted, 5000, &error)) << error.toStdString();
    std::unique_ptr<TessalyInterfaceReplica> replica(node.acquire<TessalyInterfaceReplica>());
    ASSERT_TRUE(replica->waitForSource(5000));
    // Each create answers a new id of its own (drawn at random, below 2^53).
    std::set<qint64> ids;
    auto created = [&] {
        const qint64 id = result(replica->create());
        return id >= 0 && id < (qint64(1) << 53) && ids.insert(id).second;
    };
    EXPECT_TRUE(created());
    EXPECT_TRUE(created());

    if (::geteuid() == 0) {
        // Even when the file system lets another user reach the socket, the service refuses it.
        for (const QString& d : {dir.path(), QFileInfo(socket).absolutePath()})
            ::chmod(QFile::encodeName(d).constData(), 0755);
        ::chmod(QFile::encodeName(socket).constData(), 0777);
        EXPECT_TRUE(refusedAsNobody(socket));
        // The service's log (log.txt in its own folder) names the refused user.
        EXPECT_TRUE(waitUntil([&] {
            QFile log(dir.filePath(QStringLiteral("log.txt")));
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("Refused a connection from uid 65534");
        }));
        EXPECT_TRUE(created()); // the admitted client is undisturbed
    }

    // A second copy cannot take over the socket; it says so in the log folder it was given,
    // not in the first one's.
    const QString secondLogs = dir.filePath(QStringLiteral("second"));
    ASSERT_TRUE(QDir().mkdir(secondLogs));
    ASSERT_NO_FATAL_FAILURE(start(second, {"--log-dir", secondLogs}));
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), svc::kExitStartFailed);
    // It names the socket and that a service answers there, before the host's own line.
    const QByteArray told = "A service already answers on the socket " + QFile::encodeName(socket) +
                            ": this one does not start beside it (stop that one first)\n"
                            "Failed to set host url fro remoteobject\n";
    EXPECT_TRUE(second.readAllStandardError().contains(told));
    auto logged = [](const QString& folder) {
        QFile log(folder + QStringLiteral("/log.txt"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    EXPECT_TRUE(logged(secondLogs).contains(told)) << logged(secondLogs).constData();
    EXPECT_FALSE(logged(dir.path()).contains("Failed to set host url fro remoteobject"));
    EXPECT_TRUE(created());

    service.terminate();
    ASSERT_TRUE(service.waitForFinished(10000));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(socket));
    EXPECT_TRUE(waitUntil([&] { return replica->state() != QRemoteObjectReplica::Valid; }, 5000)) << replica->state();
}

// A command line the service does not know is told on stderr with the usage line and ends it
// with 2 before it serves anything, the default socket included.
TEST_F(ServiceProgram, ABadCommandLineIsToldAndServesNothing)
{
    struct Case {
        QStringList args;
        QByteArray told;
    };
    const Case cases[] = {
        {{"--bogus"}, "Unknown argument \"--bogus\""},
        {{"--socket", socket, "stray"}, "Unknown argument \"stray\""},
        {{"--socket", socket, "--log-dir"}, "--log-dir needs a value"},
        {{"--backend", "launchd", "--socket", socket}, "Unknown back end \"launchd\" (systemd or standard)"},
        {{"--socket", socket, "--backend"}, "--backend needs a value (systemd or standard)"},
        {{"--socket", ""}, "--socket needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), svc::kExitUsage);
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.contains(c.told + "\nUsage: OrvaneVPNSvc [--backend")) << err.constData();
        EXPECT_FALSE(QFile::exists(socket));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("log.txt"))));
    }
}

TEST_F(ServiceProgram, SystemdReadinessAndStopping)
{
    // A notification socket as systemd gives it.
    const QString notifyPath = dir.filePath(QStringLiteral("notify"));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(notifyPath);
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    struct timeval tv {10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    env.insert(QStringLiteral("NOTIFY_SOCKET"), notifyPath);
    backend = QStringLiteral("systemd");

    auto next = [fd] {
        char buf[256] = {};
        const ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    };
    ASSERT_NO_FATAL_FAILURE(start(service));
    EXPECT_EQ(next(), QByteArray("READY=1"));
    EXPECT_TRUE(QFile::exists(socket));
    ::kill(pid_t(service.processId()), SIGINT);
    EXPECT_EQ(next(), QByteArray("STOPPING=1"));
    ASSERT_TRUE(service.waitForFinished(10000));
    EXPECT_EQ(service.exitCode(), 0);
    ::close(fd);
}

// A folder the service did not make is used as it stands: its owner, group and mode are those it
// had, through the service's start and end, whatever group the service serves. Anything at the
// socket path that is no socket is refused, named, and left with its bytes.
TEST_F(ServiceProgram, AFolderItDidNotMakeAndAFileAtTheSocketPathStayAsTheyWere)
{
    const QString folder = dir.filePath(QStringLiteral("existing"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &before), 0);
    const auto unchanged = [&] {
        struct stat now {};
        return ::stat(QFile::encodeName(folder).constData(), &now) == 0 && now.st_uid == before.st_uid &&
               now.st_gid == before.st_gid && now.st_mode == before.st_mode;
    };
    socket = folder + QStringLiteral("/tessaly.sock");
    // A group that exists, other than the folder's: one the service would give a folder it made.
    const QStringList group = {"--group", "nogroup"};

    ASSERT_NO_FATAL_FAILURE(start(service, group));
    ASSERT_TRUE(serving()) << service.readAllStandardError().constData();
    EXPECT_TRUE(unchanged());
    service.terminate();
    ASSERT_TRUE(service.waitForFinished(10000));
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_TRUE(unchanged());

    const QByteArray bytes = "a file of the system's\n";
    {
        QFile f(socket);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QProcess refused;
    ASSERT_NO_FATAL_FAILURE(start(refused, group));
    ASSERT_TRUE(refused.waitForFinished(10000));
    EXPECT_EQ(refused.exitCode(), svc::kExitStartFailed);
    const QByteArray said = refused.readAllStandardError();
    EXPECT_TRUE(said.contains(QFile::encodeName(socket) + ": it is a file, not a socket: it is left as it is")) << said.constData();
    QFile f(socket);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    EXPECT_TRUE(unchanged());
}

// Every folder of the socket's path, from / down, is root's and no one else may write in it, a
// sticky one (as /tmp) with root's folder below it excepted; root's links are followed and what
// they lead to is judged the same. A path through a folder another user may change is refused,
// naming the path and that folder or link, and nothing is made there.
TEST_F(ServiceProgram, EveryFolderOfTheSocketPathIsRootsOrThePathIsRefused)
{
    const uid_t her = 65534;
    const QString base = dir.path();
    const auto folder = [&](const QString& name, mode_t mode, uid_t owner = 0) {
        const QString p = base + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkdir(p)) << p.toStdString();
        EXPECT_EQ(::chown(QFile::encodeName(p).constData(), owner, owner), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(p).constData(), mode), 0);
        return p;
    };
    const auto link = [&](const QString& name, const QString& to, uid_t owner = 0) {
        const QString p = base + QLatin1Char('/') + name;
        EXPECT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(p).constData()), 0);
        EXPECT_EQ(::lchown(QFile::encodeName(p).constData(), owner, owner), 0);
        return p;
    };
    const QString hers = folder(QStringLiteral("hers"), 0755, her);
    folder(QStringLiteral("hers/roots"), 0755);
    const QString group = folder(QStringLiteral("group"), 0775);
    const QString others = folder(QStringLiteral("others"), 0777);
    const QString sticky = folder(QStringLiteral("sticky"), 01777);
    folder(QStringLiteral("sticky/roots"), 0755);
    const QString hersInSticky = folder(QStringLiteral("sticky/hers"), 0755, her);
    const QString real = folder(QStringLiteral("real"), 0755);
    const QString herLink = link(QStringLiteral("sticky/link"), real, her);
    link(QStringLiteral("to-hers"), QStringLiteral("hers"));
    link(QStringLiteral("to-real"), QStringLiteral("real"));
    folder(QStringLiteral("plain"), 0755);

    const struct {
        const char* what;
        QString socket;
        QString why; // empty: served
        QString made; // the folder the service makes when it serves; it stays unmade when refused
    } rows[] = {
        {"another user's folder", hers + "/run/tessaly.sock",
         QStringLiteral("the folder %1 belongs to uid 65534, not to root or the service's user").arg(hers), hers + "/run"},
        {"root's folder in another user's", hers + "/roots/run/tessaly.sock",
         QStringLiteral("the folder %1 belongs to uid 65534").arg(hers), hers + "/roots/run"},
        {"a folder its group may write in", group + "/run/tessaly.sock",
         QStringLiteral("others may write in the folder %1 (mode 0775)").arg(group), group + "/run"},
        {"a folder anyone may write in", others + "/run/tessaly.sock",
         QStringLiteral("others may write in the folder %1 (mode 0777)").arg(others), others + "/run"},
        {"another user's folder in a sticky one", hersInSticky + "/run/tessaly.sock",
         QStringLiteral("the folder %1 belongs to uid 65534").arg(hersInSticky), hersInSticky + "/run"},
        {"another user's link in a sticky folder", herLink + "/run/tessaly.sock",
         QStringLiteral("the link %1 belongs to uid 65534, not to root or the service's user").arg(herLink), real + "/run"},
        {"root's link to another user's folder", base + "/to-hers/run/tessaly.sock",
         QStringLiteral("the folder %1 belongs to uid 65534").arg(hers), hers + "/run"},
        {"root's folder in a sticky one", sticky + "/roots/run/tessaly.sock", {}, sticky + "/roots/run"},
        {"root's link to root's folder", base + "/to-real/run/tessaly.sock", {}, real + "/run"},
        {"root's folders", base + "/plain/run/tessaly.sock", {}, base + "/plain/run"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        socket = row.socket;
        QProcess p;
        ASSERT_NO_FATAL_FAILURE(start(p));
        if (row.why.isEmpty()) {
            EXPECT_TRUE(serving()) << p.readAllStandardError().constData();
            struct stat st {};
            EXPECT_EQ(::stat(QFile::encodeName(row.made).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0750u);
            p.terminate();
            ASSERT_TRUE(p.waitForFinished(10000));
            EXPECT_EQ(p.exitCode(), 0);
            QDir(row.made).removeRecursively();
            continue;
        }
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), svc::kExitStartFailed);
        const QByteArray said = p.readAllStandardError();
        EXPECT_TRUE(said.contains(QFile::encodeName("The socket path " + row.socket + " is refused: " + row.why)))
            << said.constData();
        EXPECT_FALSE(QFileInfo::exists(row.made));
        EXPECT_FALSE(QFileInfo::exists(row.socket));
    }
}

TEST_F(ServiceProgram, StartResultsBecomeExitCodes)
{
    // A socket folder others may write to is not the service's own: the start fails.
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    socket = shared + QStringLiteral("/tessaly.sock");
    ASSERT_NO_FATAL_FAILURE(start(service));
    ASSERT_TRUE(service.waitForFinished(10000));
    EXPECT_EQ(service.exitCode(), svc::kExitStartFailed);
    EXPECT_FALSE(QFile::exists(socket));

    QProcess bad;
    bad.start(program, {"--backend", "launchd"});
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_EQ(bad.exitCode(), svc::kExitUsage);
}
