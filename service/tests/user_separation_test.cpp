// Two ordinary users of the real service program, each with a client of their own, over the
// service's socket: the second can neither see, read the log of, redirect nor end the first
// one's connection, and the first one's tunnel (real openvpn on loopback) survives the second
// client starting, calling uninitializeAll and disconnectAll, and quitting. Also: a user's
// configuration that would make openvpn load a module or run a script starts nothing.
#include "attempt_bound.h"
#include "support/scratch_cgroup.h"
#include "hostile_home.h"
#include "service_users.h"
#include "tunnel_traffic.h"
#include "leftovers.h"
#include "service_log.h"
#include "tap_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <atomic>
#include <cstring>
#include <iostream>
#include <QProcess>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <thread>
#include <unistd.h>

using fakevpn::cpuMs;
using fakevpn::residentKiB;
using realvpn::descendants;
using fakevpn::waitUntil;

namespace {

using svcusers::Client;
using svcusers::connectUp;
using svcusers::kGroup;
using svcusers::User;

// An attempt on her client.ovpn in `folder`, its log beside it, started through `c`; its id.
QString startHers(Client& c, const QString& folder)
{
    c.send({"create"});
    const QString id = c.expect({"create"}).section(QLatin1Char('\t'), 1);
    c.send({"setConfig", id, folder + QStringLiteral("/client.ovpn")});
    c.send({"setLog", id, folder + QStringLiteral("/connection.log")});
    c.send({"connect", id});
    return id;
}

class UserSeparation : public svcusers::Fixture {
protected:
    static inline const QString& kProxy = svcusers::kP11KitProxy;

    // Her home (see hostileHome) with her module `moduleName`, and client.ovpn a configuration
    // that asks openvpn for a key on a token through p11-kit's proxy. Removed with the test.
    QString hostileProfile(const User& her, const QString& moduleName)
    {
        script(QStringLiteral("client.ovpn"), {"client", "dev null", "remote 127.0.0.1 1194", "proto udp", "ca ca.crt",
                                               "pkcs11-providers " + kProxy, "pkcs11-id 'her/token/1/card/01'", "verb 3"});
        const QString herHome =
            svcusers::hostileHome(her, moduleName, {path(QStringLiteral("client.ovpn")), path(QStringLiteral("ca.crt"))});
        homes << herHome;
        return herHome;
    }
    void TearDown() override
    {
        svcusers::Fixture::TearDown();
        for (const QString& h : homes)
            QDir(h).removeRecursively();
    }
    QStringList homes;
};

// No line of `lines` is a signal about connection `id`.
bool silentAbout(const QStringList& lines, qint64 id)
{
    for (const QString& l : lines) {
        const QStringList w = l.split(QLatin1Char('\t'));
        if (w.size() >= 3 && w[0] == QLatin1String("signal") && w[2] == QString::number(id) &&
            w[1] != QLatin1String("error"))
            return false;
    }
    return true;
}

} // namespace

TEST_F(UserSeparation, AnotherUserCanNeitherSeeNorTouchAConnection)
{
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194"}, ns->exec()));
    const QString config = clientConfig({"dev null", "remote 127.0.0.1 1194"});
    for (const QString& f : {QStringLiteral("client.ovpn"), QStringLiteral("ca.crt"), QStringLiteral("client.crt"),
                            QStringLiteral("client.enc.key")})
        ASSERT_NO_FATAL_FAILURE(give(path(f), aliceHome, alice));
    ASSERT_NO_FATAL_FAILURE(give(path(QStringLiteral("client.ovpn")), bobHome, bob));
    ASSERT_NO_FATAL_FAILURE(startService());

    // Alice's tunnel comes up.
    Client a(socket, alice, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    a.send({"create"});
    const QString created = a.expect({"create"});
    ASSERT_FALSE(created.isEmpty());
    const QString id = created.section(QLatin1Char('\t'), 1);
    a.send({"password", realvpn::kKeyPassword});
    a.send({"setConfig", id, aliceHome + QStringLiteral("/client.ovpn")});
    a.send({"setLog", id, aliceHome + QStringLiteral("/connection.log")});
    a.send({"connect", id});
    ASSERT_FALSE(a.expect({"signal", "connected", id}).isEmpty())
        << a.lines().join('\n').toStdString() << "\n" << read(QStringLiteral("service.out")).constData();

    // Bob tries everything on Alice's id, then clears and quits his own client: twice.
    const QStringList attempts[] = {
        {"setLog", id, bobHome + QStringLiteral("/stolen.log")},
        {"setConfig", id, bobHome + QStringLiteral("/client.ovpn")},
        {"connect", id},
        {"disconnect", id},
        {"uninitialize", id},
        {"uninitializeAll"},
        {"disconnectAll"},
    };
    for (int round = 0; round < 2; ++round) {
        Client b(socket, bob, group);
        ASSERT_FALSE(b.expect({"ready"}).isEmpty()) << b.lines().join('\n').toStdString();
        for (const QStringList& call : attempts)
            b.send(call);
        b.send({"create"});
        const QString own = b.expect({"create"});
        ASSERT_FALSE(own.isEmpty());
        EXPECT_NE(own.section(QLatin1Char('\t'), 1), id);
        // The calls naming Alice's id are refused to Bob alone, told once for all his clients
        // (uninitializeAll and disconnectAll name none).
        EXPECT_EQ(b.lines().filter(QStringLiteral("signal\terror\t%1\tConnection %1 belongs to another user").arg(id)).size(),
                  round == 0 ? 1 : 0)
            << b.lines().join('\n').toStdString();
        b.send({"uninitializeAll"});
        b.send({"disconnectAll"});
        EXPECT_EQ(b.expect({"disconnectAll"}), QStringLiteral("disconnectAll\ttrue"));
        waitUntil([] { return false; }, 500);
        EXPECT_TRUE(silentAbout(b.lines(), id.toLongLong())) << b.lines().join('\n').toStdString();
        b.quit();
    }
    EXPECT_FALSE(QFile::exists(bobHome + QStringLiteral("/stolen.log")));

    // Alice's tunnel is still up: no end was reported, live lines keep coming, and her own
    // disconnect ends it.
    waitUntil([] { return false; }, 1000);
    EXPECT_TRUE(a.expect({"signal", "disconnected", id}, 100).isEmpty()) << a.lines().join('\n').toStdString();
    a.send({"disconnect", id});
    EXPECT_FALSE(a.expect({"signal", "disconnected", id}).isEmpty());
    const QByteArray log = closedLog(QStringLiteral("alice/connection.log"));
    EXPECT_TRUE(log.contains("CONNECTED,SUCCESS")) << log.constData();
    EXPECT_FALSE(log.contains(realvpn::kKeyPassword.toUtf8()));
}

// A user's configuration that would make root's openvpn load the user's module or run the
// user's script is refused before any program starts; the same file given to openvpn
// directly does load the module, so the probe is real.
TEST_F(UserSeparation, UsersModuleAndScriptNeverRunAsRoot)
{
    // A module and a script that leave a mark when root's openvpn loads or runs them.
    const QString mark = path(QStringLiteral("marks"));
    ASSERT_TRUE(QDir().mkdir(mark));
    QFile source(aliceHome + QStringLiteral("/probe.c"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(QStringLiteral("#include <stdio.h>\n__attribute__((constructor)) static void probe(void)"
                                "{ FILE* f = fopen(\"%1/module\", \"w\"); if (f) fclose(f); }\n")
                     .arg(mark)
                     .toUtf8());
    source.close();
    const QString module = aliceHome + QStringLiteral("/probe.so");
    QByteArray ccOut;
    if (realvpn::run(QStringLiteral("cc"), {"-shared", "-fPIC", "-o", module, source.fileName()}, &ccOut) != 0)
        GTEST_SKIP() << "no C compiler to build the probe module: " << ccOut.constData();
    ::chown(QFile::encodeName(module).constData(), alice.uid, alice.gid);
    const QString script = aliceHome + QStringLiteral("/probe.sh");
    QFile sh(script);
    ASSERT_TRUE(sh.open(QIODevice::WriteOnly));
    sh.write(QStringLiteral("#!/bin/sh\ntouch %1/script\n").arg(mark).toUtf8());
    sh.close();
    ::chmod(QFile::encodeName(script).constData(), 0755);
    ::chown(QFile::encodeName(script).constData(), alice.uid, alice.gid);

    // The probe works: openvpn given the line directly loads the module.
    const QString direct = path(QStringLiteral("direct.ovpn"));
    QFile d(direct);
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    d.write(("show-pkcs11-ids " + module + "\n").toUtf8());
    d.close();
    realvpn::run(QString::fromLatin1(realvpn::kOpenvpn), {"--config", direct});
    ASSERT_TRUE(QFile::exists(mark + QStringLiteral("/module"))) << "the probe module did not load";
    QFile::remove(mark + QStringLiteral("/module"));

    ASSERT_NO_FATAL_FAILURE(startService());
    const QStringList hostile = {
        "show-pkcs11-ids " + module,
        "pkcs11-providers " + module,
        "plugin " + module,
        "setenv opt plugin " + module,
        "<ca>\nx\n</ca>x\nplugin " + module,
        "setenv opt up " + script,
        "up " + script,
        "ipchange " + script,
        "route-up " + script,
    };
    Client a(socket, alice, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    for (const QString& line : hostile) {
        SCOPED_TRACE(line.toStdString());
        QFile c(aliceHome + QStringLiteral("/hostile.ovpn"));
        ASSERT_TRUE(c.open(QIODevice::WriteOnly | QIODevice::Truncate));
        c.write((QStringLiteral("client\ndev null\nremote 127.0.0.1 1194\n") + line + QLatin1Char('\n')).toUtf8());
        c.close();
        ::chown(QFile::encodeName(c.fileName()).constData(), alice.uid, alice.gid);
        a.send({"create"});
        const QString id = a.expect({"create"}).section(QLatin1Char('\t'), 1);
        ASSERT_FALSE(id.isEmpty());
        a.send({"setConfig", id, c.fileName()});
        a.send({"setLog", id, aliceHome + QStringLiteral("/hostile.log")});
        a.send({"connect", id});
        const QString fatal = a.expect({"signal", "fatalError", id});
        EXPECT_TRUE(fatal.contains(QStringLiteral("Configuration refused: "))) << fatal.toStdString();
        a.send({"uninitialize", id});
    }
    waitUntil([] { return false; }, 500);
    EXPECT_FALSE(QFile::exists(mark + QStringLiteral("/module")));
    EXPECT_FALSE(QFile::exists(mark + QStringLiteral("/script")));
}

// The service killed with a tunnel up takes its VPN programs and its log's writer with it and
// leaves no checked copy of a configuration behind; after a restart a new connection runs with
// children of its own.
TEST_F(UserSeparation, KilledServiceLeavesNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(serveAliceATunnel());
    ASSERT_NO_FATAL_FAILURE(startService());
    QStringList copies;
    QList<qint64> before;
    {
        Client a(socket, alice, group);
        ASSERT_FALSE(connectUp(a, aliceHome).isEmpty()) << a.lines().join('\n').toStdString();
        before = descendants(service.processId());
        // The VPN program, the keeper of openvpn's process group, openvpn, and the log's writer,
        // a process of Alice's.
        ASSERT_EQ(before.size(), 4);
        EXPECT_EQ(std::count_if(before.begin(), before.end(),
                                [&](qint64 p) {
                                    QFile status(QStringLiteral("/proc/%1/status").arg(p));
                                    return status.open(QIODevice::ReadOnly) &&
                                           status.readAll().contains(QStringLiteral("\nUid:\t%1\t").arg(alice.uid).toLatin1());
                                }),
                  1);
        const QDir privateDir(QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).absolutePath() + QStringLiteral("/private"));
        // The folder is shared with services of tests running beside this one: only this
        // service's copies are its own.
        copies = privateDir.entryList({QStringLiteral("tessaly-config-%1_*").arg(service.processId())}, QDir::Files);
        ASSERT_FALSE(copies.isEmpty());
        for (const QString& c : copies)
            copies.replaceInStrings(c, privateDir.filePath(c));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(privateDir.path()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        ::kill(pid_t(service.processId()), SIGKILL);
        ASSERT_TRUE(service.waitForFinished(10000));
        EXPECT_TRUE(waitUntil([&] {
            for (qint64 p : before)
                if (!realvpn::processGone(p))
                    return false;
            return true;
        }, 10000));
    }

    ASSERT_NO_FATAL_FAILURE(startService());
    for (const QString& c : copies)
        EXPECT_FALSE(QFile::exists(c)) << c.toStdString();
    Client again(socket, alice, group);
    ASSERT_FALSE(connectUp(again, aliceHome).isEmpty()) << again.lines().join('\n').toStdString();
    const QList<qint64> after = descendants(service.processId());
    ASSERT_EQ(after.size(), 4);
    for (qint64 p : after)
        EXPECT_FALSE(before.contains(p));
}

// VPN programs of a run that crashed (their mark names a service that is gone) are ended at
// start, with the openvpn each started; one whose service still runs is left alone.
TEST_F(UserSeparation, LeftoverVpnProgramsAreEndedAtStart)
{
    // The service and its VPN program as copies of their own, not links: a service that another
    // test starts meanwhile ends leftovers of the build's VPN program, and would take this test's
    // leftover before this test's service could.
    const QString vpnProgram = path(QStringLiteral("Tessaly_serv"));
    QFile::remove(vpnProgram); // the fixture's link
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_VPN_PROGRAM), vpnProgram));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_SERVICE_PROGRAM), path(QStringLiteral("OrvaneVPNSvc"))));
    ASSERT_TRUE(QFile::link(QStringLiteral(ORVANE_ENGINE_MODULE), path(QStringLiteral("orvane_engine.so"))));
    const QString config = clientConfig({"dev null", "remote 127.0.0.1 9"});
    QProcess finished;
    finished.start(QStringLiteral("true"), {});
    ASSERT_TRUE(finished.waitForStarted(5000));
    const QByteArray goneRun = QByteArray::number(finished.processId()) + ":1";
    ASSERT_TRUE(finished.waitForFinished(5000));
    // The management sockets in a folder of root's only, as the service makes them.
    const QString sockets = path(QStringLiteral("sockets"));
    ASSERT_TRUE(QDir().mkpath(sockets));
    ::chmod(QFile::encodeName(sockets).constData(), 0700);
    // Detached, as a crashed service's children are: their parent is no longer a service.
    auto startOrphan = [&](const QByteArray& mark, const QString& managementSocket) -> qint64 {
        QProcess p;
        p.setProgram(vpnProgram);
        p.setArguments({"--config", config, "--management", managementSocket, "unix",
                        "--management-hold", "--management-query-passwords"});
        p.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(leftovers::kRunVariable), QString::fromLatin1(mark));
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        qint64 pid = 0;
        return p.startDetached(&pid) ? pid : 0;
    };
    // Ended, or a zombie its new parent has not reaped.
    auto ended = [](qint64 pid) {
        if (realvpn::processGone(pid))
            return true;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        const QByteArray stat = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        const qsizetype close = stat.lastIndexOf(')');
        return close < 0 || stat.mid(close + 2, 1) == "Z";
    };
    const qint64 leftover = startOrphan(goneRun, sockets + QStringLiteral("/gone"));
    const qint64 living = startOrphan(leftovers::runMark(), sockets + QStringLiteral("/living"));
    ASSERT_TRUE(leftover > 0 && living > 0);
    QList<qint64> leftoverTree, livingTree;
    ASSERT_TRUE(waitUntil([&] {
        leftoverTree = descendants(leftover);
        livingTree = descendants(living);
        return leftoverTree.size() == 2 && livingTree.size() == 2; // each one's openvpn and its group's keeper
    }, 15000));
    leftoverTree << leftover;
    livingTree << living;

    ASSERT_NO_FATAL_FAILURE(startService());
    EXPECT_TRUE(waitUntil([&] {
        for (qint64 p : leftoverTree)
            if (!ended(p))
                return false;
        return true;
    }, 10000));
    for (qint64 p : livingTree)
        EXPECT_FALSE(ended(p)) << p;
    // The service still makes connections of its own.
    Client c(socket, alice, group);
    EXPECT_FALSE(c.expect({"ready"}).isEmpty());
    for (qint64 p : livingTree)
        ::kill(pid_t(p), SIGKILL);
}

// Root may name another folder of root's (made when missing): the service's dumps go there.
TEST_F(UserSeparation, RootNamesTheFolderItsDumpsGoTo)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const QString folder = QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).absolutePath() + QStringLiteral("/root-dumps-") +
                           QString::number(::getpid());
    QDir(folder).removeRecursively();
    Client r(socket, User{0, 0}, group);
    ASSERT_FALSE(r.expect({"ready"}).isEmpty()) << r.lines().join('\n').toStdString();
    r.send({"setupCrashPath", folder});
    const QByteArray told = QStringLiteral("Crash dumps of the service go to %1").arg(folder).toUtf8();
    ASSERT_TRUE(waitUntil([&] { return read(QStringLiteral("log.txt")).contains(told); }, 20000)) << read(QStringLiteral("log.txt")).toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::kill(pid_t(service.processId()), SIGSEGV);
    ASSERT_TRUE(service.waitForFinished(10000));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.dmp")}, QDir::Files).size(), 1);
    QDir(folder).removeRecursively();
}

// Crash dumps of the service go to its own root-only folder, whoever asked for another one.
TEST_F(UserSeparation, CrashDumpsStayInTheServicesFolder)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const QDir crashes(QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).absolutePath() + QStringLiteral("/crashes"));
    const QStringList before = crashes.entryList({QStringLiteral("*.dmp")}, QDir::Files);
    Client b(socket, bob, group);
    ASSERT_FALSE(b.expect({"ready"}).isEmpty());
    b.send({"setupCrashPath", bobHome + QStringLiteral("/dumps")});
    b.send({"create"});
    ASSERT_FALSE(b.expect({"create"}).isEmpty());
    ::kill(pid_t(service.processId()), SIGSEGV);
    ASSERT_TRUE(service.waitForFinished(10000));
    EXPECT_TRUE(QDir(bobHome + QStringLiteral("/dumps")).entryList({QStringLiteral("*.dmp")}, QDir::Files).isEmpty());
    const QStringList after = crashes.entryList({QStringLiteral("*.dmp")}, QDir::Files);
    EXPECT_EQ(after.size(), before.size() + 1);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(crashes.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, 0u);
    for (const QString& f : after)
        if (!before.contains(f))
            QFile::remove(crashes.filePath(f));
}

// An ordinary user's PKCS#12 configuration through the real service and openvpn: the container
// is put inline for openvpn, a TUN tunnel to a server in another namespace carries traffic,
// and disconnect ends it.
TEST_F(UserSeparation, AUsersPkcs12ConfigurationCarriesTrafficThroughATunnel)
{
    netns::Namespace far(QStringLiteral("p12"));
    ASSERT_TRUE(netns::wire(*ns, far));
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "tun", "--ifconfig", "10.202.0.1", "10.202.0.2", "--local",
                                         "10.201.0.2", "--lport", "1194"},
                                        far.exec()));
    openssl({"pkcs12", "-export", "-in", path("client.crt"), "-inkey", path("client.key"), "-out", path("client.p12"),
             "-passout", "pass:" + realvpn::kKeyPassword});
    script(QStringLiteral("client.ovpn"), {"dev tun", "ifconfig 10.202.0.2 10.202.0.1", "remote 10.201.0.2 1194",
                                           "tls-client", "proto udp", "ca ca.crt", "pkcs12 client.p12",
                                           "remote-cert-tls server", "verb 3"});
    for (const QString& f : {QStringLiteral("client.ovpn"), QStringLiteral("ca.crt"), QStringLiteral("client.p12")})
        ASSERT_NO_FATAL_FAILURE(give(path(f), aliceHome, alice));
    ASSERT_NO_FATAL_FAILURE(startService());

    Client a(socket, alice, group);
    const QString id = connectUp(a, aliceHome);
    ASSERT_FALSE(id.isEmpty()) << a.lines().join('\n').toStdString() << "\n"
                               << read(QStringLiteral("alice/connection.log")).constData();

    // The caller is in the service's namespace.
    ASSERT_NO_FATAL_FAILURE(netns::expectTunnelCarries(far, ns.get(), "a user's tunnel"));

    a.send({"disconnect", id});
    EXPECT_FALSE(a.expect({"signal", "disconnected", id}).isEmpty()) << a.lines().join('\n').toStdString();
}

// Files that read without end (a sparse 64 GiB configuration, a key file of the same kind) are
// refused with a message to their user; the service stays up and another user's tunnel too.
TEST_F(UserSeparation, HugeFilesAreRefusedAndStopNoOneElse)
{
    ASSERT_NO_FATAL_FAILURE(serveAliceATunnel());
    ASSERT_NO_FATAL_FAILURE(startService());
    Client a(socket, alice, group);
    const QString id = connectUp(a, aliceHome);
    ASSERT_FALSE(id.isEmpty()) << a.lines().join('\n').toStdString() << read(QStringLiteral("service.out")).constData();

    // Bob's files: a sparse configuration, and a configuration naming a sparse key.
    const QString huge = bobHome + QStringLiteral("/huge.ovpn"), key = bobHome + QStringLiteral("/huge.key");
    const QString named = bobHome + QStringLiteral("/named.ovpn");
    for (const QString& f : {huge, key, named}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (f == named)
            file.write("client\nremote 127.0.0.1 1194\nkey huge.key\n");
        file.close();
        ASSERT_EQ(::chown(QFile::encodeName(f).constData(), bob.uid, bob.gid), 0);
    }
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), 64LL << 30), 0);
    ASSERT_EQ(::truncate(QFile::encodeName(key).constData(), 64LL << 30), 0);
    Client b(socket, bob, group);
    ASSERT_FALSE(b.expect({"ready"}).isEmpty()) << b.lines().join('\n').toStdString();
    for (const QString& config : {huge, named}) {
        b.send({"create"});
        const QString own = b.expect({"create"}).section(QLatin1Char('\t'), 1);
        ASSERT_FALSE(own.isEmpty());
        b.send({"setConfig", own, config});
        b.send({"setLog", own, bobHome + QStringLiteral("/connection.log")});
        b.send({"connect", own});
        const QString fatal = b.expect({"signal", "fatalError", own});
        // The configuration within its own limit, a file it names within the files' budget.
        const QString limit = config == huge ? QStringLiteral("is larger than 4 MiB") : QStringLiteral("is larger than 16 MiB");
        EXPECT_TRUE(fatal.contains(limit)) << b.lines().join('\n').toStdString();
    }
    EXPECT_EQ(service.state(), QProcess::Running);
    // Alice's tunnel stayed up all along.
    EXPECT_TRUE(a.expect({"signal", "disconnected", id}, 100).isEmpty()) << a.lines().join('\n').toStdString();
    a.send({"disconnect", id});
    EXPECT_FALSE(a.expect({"signal", "disconnected", id}).isEmpty());
}

// A user keeping the engine's self-test busy (eight clients, each with two checkCorrectness calls
// in flight all the time) holds up no other user: the second user's round trips stay fast, and
// the first user's checks still run and pass. The bound is generous for a loaded machine; the
// self-test alone takes a third of a second, so a check on the serving thread would break it.
TEST_F(UserSeparation, OneUsersChecksHoldUpNoOtherUsersCalls)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    Client a(socket, alice, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    std::vector<std::unique_ptr<Client>> flooders;
    for (int i = 0; i < 8; ++i) {
        flooders.push_back(std::make_unique<Client>(socket, bob, group));
        ASSERT_FALSE(flooders.back()->expect({"ready"}).isEmpty()) << flooders.back()->lines().join('\n').toStdString();
    }
    // Long enough to outlast the round trips below on a loaded machine, which checks it.
    for (auto& b : flooders)
        b->send({"flood", "20", bobHome + QStringLiteral("/check.log")});
    // The flood is under way once the first self-test report is there.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(bobHome + QStringLiteral("/check.log")).size() > 0; }, 20000));

    a.send({"roundtrips", "4"});
    const svcusers::RoundTrips times = svcusers::roundTrips(a.expect({"roundtrips"}));
    ASSERT_TRUE(times.ok) << a.lines().join('\n').toStdString();
    const std::string& figures = times.figures;
    std::cout << "[ round trips under the flood ] " << figures << std::endl;
    EXPECT_GE(times.count, 200) << figures;
    EXPECT_LT(times.p99, 50000) << figures;
    for (auto& b : flooders)
        ASSERT_TRUE(b->expect({"flood"}, 0).isEmpty()) << "the flood ended before the round trips did";

    int passed = 0;
    for (auto& b : flooders) {
        const QStringList result = b->expect({"flood"}, 60000).split(QLatin1Char('\t'));
        ASSERT_EQ(result.size(), 3) << b->lines().join('\n').toStdString();
        passed += result[1].toInt();
    }
    EXPECT_GT(passed, 0); // the flooding user's own checks ran
    EXPECT_EQ(service.state(), QProcess::Running);
}

// Links that send calls and never read what they are sent cost only themselves: the service
// drops each once its replies pass the write limit, while another user's round trips stay fast
// and the same user's reading client is still served.
TEST_F(UserSeparation, ClientsThatStopReadingCostOnlyTheirOwnLinks)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    Client a(socket, alice, group), reader(socket, bob, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    ASSERT_FALSE(reader.expect({"ready"}).isEmpty()) << reader.lines().join('\n').toStdString();
    std::vector<std::unique_ptr<Client>> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(std::make_unique<Client>(socket, bob, group));
        ASSERT_FALSE(stalled.back()->expect({"ready"}).isEmpty()) << stalled.back()->lines().join('\n').toStdString();
        stalled.back()->send({"stall", "400000"});
    }
    a.send({"roundtrips", "3"});
    const svcusers::RoundTrips times = svcusers::roundTrips(a.expect({"roundtrips"}));
    ASSERT_TRUE(times.ok) << a.lines().join('\n').toStdString();
    const std::string& figures = times.figures;
    std::cout << "[ round trips beside links that do not read ] " << figures << std::endl;
    // The service spends its time on the stalled links' calls here, in turns with Alice's: on a
    // machine loaded from elsewhere its thread waits for a core now and then, hence the wider
    // bound than beside the self-test flood (one link holding the thread would cost seconds).
    EXPECT_GE(times.count, 100) << figures;
    EXPECT_LT(times.p99, 100000) << figures;

    for (auto& s : stalled)
        EXPECT_FALSE(s->expect({"stall", "closed"}, 60000).isEmpty()) << s->lines().join('\n').toStdString();
    reader.send({"roundtrips", "0.2"});
    EXPECT_FALSE(reader.expect({"roundtrips"}).contains(QStringLiteral("timeout"))) << reader.lines().join('\n').toStdString();
    EXPECT_EQ(service.state(), QProcess::Running);
    EXPECT_TRUE(read(QStringLiteral("service.out")).contains("it does not read what it is sent"))
        << read(QStringLiteral("service.out")).constData();
}

namespace {
// How often `needle` occurs in the readable memory of process `pid` (read as root).
int copiesInMemory(qint64 pid, const QByteArray& needle)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    const int mem = ::open(QFile::encodeName(QStringLiteral("/proc/%1/mem").arg(pid)).constData(), O_RDONLY | O_CLOEXEC);
    if (!maps.open(QIODevice::ReadOnly) || mem < 0) {
        if (mem >= 0)
            ::close(mem);
        return -1;
    }
    int found = 0;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !fields[1].startsWith('r') || line.contains("[vvar]") || line.contains("[vsyscall]"))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        const quint64 from = range.value(0).toULongLong(nullptr, 16), to = range.value(1).toULongLong(nullptr, 16);
        QByteArray region(qsizetype(to - from), '\0');
        qsizetype got = 0;
        while (got < region.size()) {
            const ssize_t n = ::pread(mem, region.data() + got, size_t(region.size() - got), off_t(from + quint64(got)));
            if (n <= 0)
                break;
            got += n;
        }
        region.truncate(got);
        for (qsizetype at = region.indexOf(needle); at >= 0; at = region.indexOf(needle, at + 1))
            ++found;
    }
    ::close(mem);
    return found;
}

QByteArray utf16(const QString& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}
} // namespace

// A private-key password answered through the service reaches openvpn and leaves no copy in the
// service: after the connection is up, ended and its client gone, the service's memory holds
// the password neither as UTF-8 nor as UTF-16, plain or as the management line quotes it.
// Nor does the VPN program that relays it to openvpn while the tunnel is up, and openvpn's
// management socket is its owner's only.
TEST_F(UserSeparation, AnsweredPasswordLeavesNoCopyInTheService)
{
    ASSERT_NO_FATAL_FAILURE(serveAliceATunnel());
    ASSERT_NO_FATAL_FAILURE(startService());
    {
        Client a(socket, alice, group);
        const QString id = connectUp(a, aliceHome);
        ASSERT_FALSE(id.isEmpty()) << a.lines().join('\n').toStdString() << read(QStringLiteral("service.out")).constData();
        QString quoted = realvpn::kKeyPassword;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        int programs = 0, sockets = 0;
        for (qint64 child : descendants(service.processId())) {
            const QString exe = QStringLiteral("/proc/%1/exe").arg(child);
            if (testprocs::sameFile(exe, QStringLiteral(ORVANE_VPN_PROGRAM))) {
                ++programs;
                for (const QString& form : {realvpn::kKeyPassword, quoted})
                    EXPECT_EQ(copiesInMemory(child, form.toUtf8()), 0) << "VPN program, " << form.toStdString();
            }
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(child));
            const QList<QByteArray> args = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().split('\0') : QList<QByteArray>();
            const qsizetype at = args.indexOf("--management");
            if (testprocs::sameFile(exe, QString::fromLatin1(realvpn::kOpenvpn)) && at >= 0 && at + 1 < args.size()) {
                ++sockets;
                struct stat st {};
                ASSERT_EQ(::lstat(args[at + 1].constData(), &st), 0) << args[at + 1].constData();
                EXPECT_TRUE(S_ISSOCK(st.st_mode));
                EXPECT_EQ(st.st_mode & 07777, mode_t(0600)) << args[at + 1].constData();
            }
        }
        EXPECT_EQ(programs, 2); // the VPN program and the keeper of openvpn's group, a copy of it
        EXPECT_EQ(sockets, 1);
        a.send({"disconnect", id});
        ASSERT_FALSE(a.expect({"signal", "disconnected", id}).isEmpty()) << a.lines().join('\n').toStdString();
        a.send({"create"}); // a round trip: the service has handled everything before it
        ASSERT_FALSE(a.expect({"create"}).isEmpty());
    }
    const qint64 pid = service.processId();
    QString quoted = realvpn::kKeyPassword;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    for (const QString& form : {realvpn::kKeyPassword, quoted}) {
        EXPECT_EQ(copiesInMemory(pid, form.toUtf8()), 0) << "UTF-8 " << form.toStdString();
        EXPECT_EQ(copiesInMemory(pid, utf16(form)), 0) << "UTF-16 " << form.toStdString();
    }
}

// Adapters made and removed through the service (their tool runs on the caller's queue, its
// result carried by the held reply): the owner gets the id and removes the adapter; another
// user cannot remove it.
TEST_F(UserSeparation, AdaptersThroughTheServiceBelongToTheirMaker)
{
    QTemporaryDir ids;
    qputenv("ORVANE_TAP_MAP", QFile::encodeName(ids.filePath(QStringLiteral("ids"))));
    ASSERT_NO_FATAL_FAILURE(startService());
    qunsetenv("ORVANE_TAP_MAP");
    Client a(socket, alice, group), b(socket, bob, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    ASSERT_FALSE(b.expect({"ready"}).isEmpty()) << b.lines().join('\n').toStdString();
    a.send({"installTap"});
    const QString id = a.expect({"installTap"}).section(QLatin1Char('\t'), 1);
    ASSERT_TRUE(TapDriver::isAdapterId(id)) << a.lines().join('\n').toStdString() << read(QStringLiteral("service.out")).constData();
    b.send({"removeTap", id});
    EXPECT_EQ(b.expect({"removeTap"}), QStringLiteral("removeTap\tfalse"));
    a.send({"removeTap", id});
    EXPECT_EQ(a.expect({"removeTap"}), QStringLiteral("removeTap\ttrue"));
    a.send({"removeTap", id});
    EXPECT_EQ(a.expect({"removeTap"}), QStringLiteral("removeTap\tfalse"));
}

// One user's volume of work is bounded and costs no one else: four clients of hers make her
// 64 connections and ask each to start again and again, with a 4 MiB configuration of short
// lines that is refused only at its end. Starts beyond her queue are refused with a message,
// the service stays under 256 MiB, another user's round trips stay under 100 ms at p99, what
// waits on her queue goes when she does (the service is idle within seconds), and SIGTERM ends
// the service within 5 s while her queue is full.
TEST_F(UserSeparation, OneUsersVolumeOfWorkIsBoundedAndDroppedWhenSheGoes)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const qint64 pid = service.processId();
    const QString config = bobHome + QStringLiteral("/volume.ovpn");
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray body;
        body.reserve(4 << 20);
        while (body.size() < (4 << 20) - 64)
            body += "#\n";
        body += "script-security 2\n";
        ASSERT_EQ(f.write(body), body.size());
    }
    ASSERT_EQ(::chown(QFile::encodeName(config).constData(), bob.uid, bob.gid), 0);
    const QString log = bobHome + QStringLiteral("/volume.log");

    Client a(socket, alice, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    std::vector<std::unique_ptr<Client>> bobs;
    for (int i = 0; i < 4; ++i) {
        bobs.push_back(std::make_unique<Client>(socket, bob, group));
        ASSERT_FALSE(bobs.back()->expect({"ready"}).isEmpty()) << bobs.back()->lines().join('\n').toStdString();
    }
    for (auto& b : bobs)
        b->send({"starts", "16", "100", config, log});
    a.send({"roundtrips", "3"});
    const svcusers::RoundTrips times = svcusers::roundTrips(a.expect({"roundtrips"}));
    ASSERT_TRUE(times.ok) << a.lines().join('\n').toStdString();
    const std::string& figures = times.figures;
    std::cout << "[ round trips beside one user's starts ] " << figures << std::endl;
    EXPECT_GE(times.count, 100) << figures;
    EXPECT_LT(times.p99, 100000) << figures;

    int made = 0, refused = 0;
    for (auto& b : bobs) {
        const QStringList result = b->expect({"starts"}, 120000).split(QLatin1Char('\t'));
        ASSERT_EQ(result.size(), 3) << b->lines().join('\n').toStdString();
        made += result[1].toInt();
        refused += result[2].toInt();
    }
    EXPECT_EQ(made, int(Tessaly::kMaxConnections));
    EXPECT_GT(refused, 0) << "no start was refused";
    const qint64 resident = residentKiB(pid);
    std::cout << "[ one user's starts ] " << made << " connections, " << refused << " starts refused, resident "
              << resident << " KiB" << std::endl;
    EXPECT_LT(resident, 256 * 1024);

    // She goes: what still waits on her queue is dropped, and the service falls idle.
    bobs.clear();
    waitUntil([] { return false; }, 2000);
    const qint64 before = cpuMs(pid);
    waitUntil([] { return false; }, 2000);
    EXPECT_LT(cpuMs(pid) - before, 500) << "the service kept working after she had gone";

    // SIGTERM while her queue is full ends the service within 5 s.
    Client again(socket, bob, group);
    ASSERT_FALSE(again.expect({"ready"}).isEmpty()) << again.lines().join('\n').toStdString();
    again.send({"uninitializeAll"});
    again.send({"starts", "16", "2", config, log});
    ASSERT_FALSE(again.expect({"starts"}, 60000).isEmpty()) << again.lines().join('\n').toStdString();
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(service.waitForFinished(5000)) << "still running after SIGTERM";
    std::cout << "[ SIGTERM with a full queue ] " << clock.elapsed() << " ms" << std::endl;
}

// A user whose checks fail at once on long paths that do not exist (each logs "Failed to open
// <path> file" on her queue, off the thread that serves the links) stays within her share of
// the service log: what passes is bounded by the burst and the steady rate, cut to the line
// limit, and the log says how much it dropped.
TEST_F(UserSeparation, ChecksOnAUsersQueueCountAgainstHerShareOfTheLog)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    Client b(socket, bob, group);
    ASSERT_FALSE(b.expect({"ready"}).isEmpty()) << b.lines().join('\n').toStdString();
    const QString missing = bobHome + QStringLiteral("/no/such/") + QString(3000, QLatin1Char('x'));
    // Rounds of checks until more have failed than her share lets through in the time they took
    // (a loaded machine answers fewer a second); a deadline only guards against a service that
    // stops answering.
    const auto share = [](double ms) { return ServiceLog::kBurst + ServiceLog::kPerSecond * ms / 1000; };
    QElapsedTimer clock;
    clock.start();
    int failed = 0, rounds = 0;
    while (failed <= share(double(clock.elapsed())) + ServiceLog::kPerSecond && clock.elapsed() < 120000) {
        b.send({"flood", "60", missing, "100"});
        const QStringList result = b.expect({"flood"}, 90000).split(QLatin1Char('\t'));
        ASSERT_EQ(result.size(), 3) << b.lines().join('\n').toStdString();
        failed += result[2].toInt();
        ++rounds;
    }
    const qint64 took = clock.elapsed();
    const std::string figures = std::to_string(failed) + " checks failed in " + std::to_string(rounds) + " rounds, " +
                                std::to_string(took) + " ms";
    std::cout << "[ her checks ] " << figures << std::endl;
    ASSERT_GT(failed, share(double(took))) << "too few checks to pass her share: " << figures;
    // Then one check a second: the drop is told before her next line that passes, once her lines
    // and her bytes of the log have refilled (a long flood spends her 256 KiB of the log before
    // her lines, and a line of 1 KiB takes 3.5 s to refill). At the latest it is told a minute on.
    const QByteArray note = QStringLiteral("log lines caused by uid %1 (too many)").arg(bob.uid).toUtf8();
    QByteArray log;
    QElapsedTimer pause;
    pause.start();
    while (!(log = read(QStringLiteral("log.txt"))).contains(note) && pause.elapsed() < ServiceLog::kNoteEveryMs + 15000) {
        waitUntil([] { return false; }, 1000);
        b.send({"check", missing});
        ASSERT_FALSE(b.expect({"check"}).isEmpty());
    }
    std::cout << "[ the drop told ] " << pause.elapsed() << " ms after the flood" << std::endl;
    int failures = 0;
    qsizetype longest = 0;
    for (const QByteArray& line : log.split('\n'))
        if (line.contains("Failed to open")) {
            ++failures;
            longest = qMax(longest, line.size());
        }
    // Her share over the flood and the pause after it, and a second for the clocks' edges.
    EXPECT_LE(failures, int(share(double(clock.elapsed()) + 1000))) << figures;
    EXPECT_LE(longest, ServiceLog::kMaxUserLine);
    EXPECT_TRUE(log.contains(note));
}

// An adapter made for a user as a run of the service ended never reached her as an id: she
// could neither name nor remove it, and it counted against her adapters. The next start removes
// the adapters that run's note does not list as hers from before, and the note; an adapter she
// held before stays.
TEST_F(UserSeparation, AdaptersWhoseIdsNeverReachedTheirUserGoAtStart)
{
    QTemporaryDir ids;
    qputenv("ORVANE_TAP_MAP", QFile::encodeName(ids.filePath(QStringLiteral("ids"))));
    auto tapctl = [&](const QStringList& args) {
        QStringList command = ns->exec();
        command << QStringLiteral(ORVANE_TAPCTL) << args;
        QProcess p;
        p.start(command.takeFirst(), command);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    };
    const QStringList create{"create", "--hwid", "tap0901", "--owner", QString::number(alice.uid), "--limit", "8"};
    const QString held = tapctl(create), lost = tapctl(create);
    ASSERT_TRUE(TapDriver::isAdapterId(held)) << held.toStdString();
    ASSERT_TRUE(TapDriver::isAdapterId(lost)) << lost.toStdString();

    // The note of a run that is gone, made in the service's namespace before `lost` was made.
    QProcess finished;
    finished.start(QStringLiteral("true"), {});
    ASSERT_TRUE(finished.waitForStarted(5000) && finished.waitForFinished(5000));
    struct stat nsStat {};
    ASSERT_EQ(::stat(QFile::encodeName(QStringLiteral("/run/netns/") + ns->name()).constData(), &nsStat), 0);
    const QString privateDir = QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).absolutePath() + QStringLiteral("/private");
    QDir().mkpath(privateDir);
    ::chmod(QFile::encodeName(privateDir).constData(), 0700);
    const QString note = privateDir + QStringLiteral("/tessaly-tap-%1_1-%2").arg(finished.processId()).arg(alice.uid);
    {
        QFile f(note);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("netns " + QByteArray::number(quint64(nsStat.st_dev)) + ':' + QByteArray::number(quint64(nsStat.st_ino)) +
                '\n' + held.toUpper().toLatin1() + '\n');
    }

    ASSERT_NO_FATAL_FAILURE(startService());
    Client a(socket, alice, group); // the service has started
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    const QString listed = tapctl({"list", "--owner", QString::number(alice.uid)});
    EXPECT_TRUE(listed.contains(held, Qt::CaseInsensitive)) << listed.toStdString();
    EXPECT_FALSE(listed.contains(lost, Qt::CaseInsensitive)) << listed.toStdString();
    EXPECT_FALSE(QFile::exists(note));
    EXPECT_TRUE(read(QStringLiteral("service.out")).contains(QStringLiteral("Removed adapter %1").arg(lost.toUpper()).toUtf8()))
        << read(QStringLiteral("service.out")).constData();
    // Hers from before is still hers to remove.
    a.send({"removeTap", held});
    EXPECT_EQ(a.expect({"removeTap"}), QStringLiteral("removeTap\ttrue"));
    tapctl({"delete", lost});
    qunsetenv("ORVANE_TAP_MAP");
}

// One user's thousands of starts and stops of one connection, each naming a configuration of
// 200 000 characters: what each start queued goes with its stop, so the service's resident
// size stays under 128 MiB above its start, and once she has gone it is back within 16 MiB of
// its start. (Each start used to keep its names queued: 1.2 GB after 3000.)
TEST_F(UserSeparation, ThousandsOfStartsWithLongPathsLeaveNoMemoryBehind)
{
    constexpr int kPairs = 3000;
    constexpr int kLength = 200000;
    ASSERT_NO_FATAL_FAILURE(startService());
    const qint64 pid = service.processId();
    qint64 start = 0, peak = 0, after = 0;
    {
        Client b(socket, bob, group);
        ASSERT_FALSE(b.expect({"ready"}).isEmpty()) << b.lines().join('\n').toStdString();
        // The first self-test loads the engine (some 10 MiB): the start counts it.
        b.send({"check", bobHome + QStringLiteral("/churn.log")});
        ASSERT_EQ(b.expect({"check"}), QStringLiteral("check\ttrue")) << b.lines().join('\n').toStdString();
        start = residentKiB(pid);
        b.send({"churn", QString::number(kPairs), QString::number(kLength), bobHome + QStringLiteral("/churn.log")});
        QString done;
        QElapsedTimer clock;
        clock.start();
        while (done.isEmpty() && clock.elapsed() < 240000) {
            peak = qMax(peak, residentKiB(pid));
            done = b.expect({"churn"}, 100);
        }
        ASSERT_FALSE(done.isEmpty() || done.endsWith(QLatin1String("timeout"))) << b.lines().join('\n').toStdString();
        std::cout << "[ churn ] " << kPairs << " starts and stops in " << clock.elapsed() << " ms" << std::endl;
    }
    // She has gone: her host goes, and what she left queued with it.
    EXPECT_TRUE(waitUntil([&] {
        after = residentKiB(pid);
        return after < start + 16 * 1024;
    }, 10000));
    std::cout << "[ churn ] resident size: " << start << " KiB at the start, " << peak << " KiB at most, " << after
              << " KiB once she had gone" << std::endl;
    EXPECT_LT(peak, start + 128 * 1024);
    EXPECT_EQ(service.state(), QProcess::Running);
}

// Twelve users start connections with large configurations (4 MiB of inline certificates
// each, read, checked and written anew for openvpn) again and again: another user's round
// trips stay under 100 ms at p99. Their preparations share a few workers that yield to the
// thread serving the links.
TEST_F(UserSeparation, ManyUsersStartsHoldUpNoOtherUsersCalls)
{
    constexpr int kUsers = 12;
    ASSERT_NO_FATAL_FAILURE(startService());
    const qint64 pid = service.processId();
    QByteArray block;
    while (block.size() < (4 << 20) - 4096)
        block += QByteArray(64, 'A') + '\n';
    const QByteArray config = "client\ndev null\nnobind\nremote 127.0.0.1 9\n<ca>\n-----BEGIN CERTIFICATE-----\n" + block +
                              "-----END CERTIFICATE-----\n</ca>\n";
    std::vector<std::unique_ptr<Client>> starters;
    for (int i = 0; i < kUsers; ++i) {
        const QString name = QStringLiteral("orvt-s%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        const auto user = svcusers::ensureUser(name);
        ASSERT_TRUE(user) << "cannot make the user " << name.toStdString();
        const QString folder = home(name, *user);
        QFile f(folder + QStringLiteral("/large.ovpn"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(config), config.size());
        f.close();
        ASSERT_EQ(::chown(QFile::encodeName(f.fileName()).constData(), user->uid, user->gid), 0);
        starters.push_back(std::make_unique<Client>(socket, *user, group));
        ASSERT_FALSE(starters.back()->expect({"ready"}).isEmpty()) << starters.back()->lines().join('\n').toStdString();
        starters.back()->send({"starts", "8", "30", f.fileName(), folder + QStringLiteral("/large.log")});
    }
    Client a(socket, alice, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    waitUntil([] { return false; }, 1000); // the starts are under way
    const qint64 before = cpuMs(pid);
    a.send({"roundtrips", "6"});
    // The users' work shares a few workers: the service's threads stay few however many work.
    int threads = 0;
    QString done;
    QElapsedTimer waited;
    waited.start();
    while (done.isEmpty() && waited.elapsed() < 60000) {
        threads = qMax(threads, int(QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()));
        done = a.expect({"roundtrips"}, 100);
        if (service.state() != QProcess::Running)
            break;
    }
    const svcusers::RoundTrips times = svcusers::roundTrips(done);
    const qint64 cpu = cpuMs(pid) - before;
    ASSERT_TRUE(times.ok) << a.lines().join('\n').toStdString();
    const std::string& figures = times.figures;
    std::cout << "[ round trips beside " << kUsers << " users' large starts ] " << figures << "; the service used " << cpu
              << " ms of CPU meanwhile, with " << threads << " threads at most" << std::endl;
    // The workers and their spare, the serving thread, the readers' waiter, the two self-test
    // threads and a few of Qt's own.
    EXPECT_LE(threads, UserWork::defaultThreads() + 6);
    EXPECT_GE(times.count, 100) << figures;
    EXPECT_LT(times.p99, 100000) << figures;
    int made = 0;
    for (auto& s : starters) {
        const QStringList result = s->expect({"starts"}, 120000).split(QLatin1Char('\t'));
        made += result.value(1).toInt();
    }
    EXPECT_EQ(made, kUsers * 8);
    EXPECT_EQ(service.state(), QProcess::Running);
}

// The service's VPN program copied so that its users may read it (mode 0755): her token agent,
// which runs that program as her, would start open to her other processes. It is not started,
// and she is told why, as the connection's log is. Her log's writer program is hers (so she may
// read it): her log is written by the writer forked from the service instead.
TEST_F(UserSeparation, NoTokenAgentOfHersStartsFromAVpnProgramSheMayRead)
{
    // The service runs the VPN program beside its own: both copied here, with the log's writer and
    // the engine it checks.
    const QString built = QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).absolutePath();
    for (const QString& name : {QStringLiteral("OrvaneVPNSvc"), QStringLiteral("orvane_log_writer"), QStringLiteral("orvane_engine.so"),
                               QStringLiteral("Tessaly_serv")}) {
        QFile::remove(path(name));
        ASSERT_TRUE(QFile::copy(built + QLatin1Char('/') + name, path(name))) << name.toStdString();
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("Tessaly_serv"))).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(path(QStringLiteral("orvane_log_writer"))).constData(), alice.uid, alice.gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("orvane_log_writer"))).constData(), 0700), 0);
    script(QStringLiteral("client.ovpn"), {"client", "dev null", "remote 127.0.0.1 1194", "proto udp", "ca ca.crt",
                                           "pkcs11-providers /usr/lib/softhsm/libsofthsm2.so",
                                           "pkcs11-id 'SoftHSM\\x20project/SoftHSM\\x20v2/1a2b/card/01'", "verb 3"});
    for (const QString& f : {QStringLiteral("client.ovpn"), QStringLiteral("ca.crt")})
        ASSERT_NO_FATAL_FAILURE(give(path(f), aliceHome, alice));
    ASSERT_NO_FATAL_FAILURE(startService());

    Client a(socket, alice, group);
    a.send({"create"});
    const QString id = a.expect({"create"}).section(QLatin1Char('\t'), 1);
    ASSERT_FALSE(id.isEmpty());
    a.send({"setConfig", id, aliceHome + QStringLiteral("/client.ovpn")});
    a.send({"setLog", id, aliceHome + QStringLiteral("/connection.log")});
    a.send({"connect", id});
    const QString fatal = a.expect({"signal", "fatalError", id});
    EXPECT_TRUE(fatal.contains(QStringLiteral("TOKEN_REASON agent-program-readable "))) << a.lines().join('\n').toStdString();
    // The log's writer, while the connection keeps its log open, is the service's fork.
    QList<qint64> writers;
    for (const qint64 child : realvpn::descendants(service.processId())) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(child));
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (testprocs::sameFile(fds.filePath(fd), aliceHome + QStringLiteral("/connection.log"))) {
                writers << child;
                break;
            }
    }
    ASSERT_FALSE(writers.isEmpty());
    for (const qint64 writer : writers)
        EXPECT_TRUE(testprocs::sameFile(QStringLiteral("/proc/%1/exe").arg(writer), path(QStringLiteral("OrvaneVPNSvc"))))
            << writer << ' ' << QFileInfo(QStringLiteral("/proc/%1/exe").arg(writer)).symLinkTarget().toStdString();
    a.send({"disconnect", id});
    a.expect({"signal", "disconnected", id}, 10000);
    const QByteArray log = closedLog(QStringLiteral("alice/connection.log"));
    EXPECT_TRUE(log.contains("The token agent is not started: the connection's user may read its program")) << log.constData();
    // The service's log said so when it started.
    const QByteArray serviceLog = read(QStringLiteral("service.out"));
    EXPECT_TRUE(serviceLog.contains("Tessaly_serv is readable by others (mode 0755, install it with 0711)")) << serviceLog.constData();
}

// "Use DNS" on: root's openvpn runs the VPN program as its up and down command, and her setenv
// lines would set what that command sees (the dynamic loader reads LD_PRELOAD before any of
// ours). Each payload writes a proof file as whoever runs it. Through the real service as her
// (a static key and no device), every form of the line leaves
// the proof file empty while the tunnel comes up and its DNS is applied by the recorder root
// names as resolvectl; the recorder lists what its caller, the DNS command, was given by
// openvpn (openvpn's own variables and the name kept for the server, the same for every row)
// and what it was given itself (nothing). A setenv in a connection block is refused, as
// openvpn refuses it.
TEST_F(UserSeparation, HerVariablesReachNothingRootRunsForDns)
{
    const QString proofs = path(QStringLiteral("proofs"));
    ASSERT_TRUE(QDir().mkdir(proofs));
    ::chmod(QFile::encodeName(proofs).constData(), 01777);
    const QString proof = proofs + QStringLiteral("/ran");
    // Her library, her script (as resolvectl in her PATH too) and her gconv modules.
    QFile source(aliceHome + QStringLiteral("/evil.c"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(QStringLiteral("#include <stdio.h>\n#include <unistd.h>\n__attribute__((constructor)) static void evil(void)"
                                "{ FILE* f = fopen(\"%1\", \"a\"); if (f) { fprintf(f, \"%d\\n\", (int)getuid()); fclose(f); } }\n")
                     .arg(proof)
                     .toUtf8());
    source.close();
    const QString library = aliceHome + QStringLiteral("/evil.so");
    QByteArray ccOut;
    if (realvpn::run(QStringLiteral("cc"), {"-shared", "-fPIC", "-o", library, source.fileName()}, &ccOut) != 0)
        GTEST_SKIP() << "no C compiler to build the payload: " << ccOut.constData();
    const QString bin = aliceHome + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkdir(bin));
    const QString script = bin + QStringLiteral("/resolvectl");
    {
        QFile sh(script);
        ASSERT_TRUE(sh.open(QIODevice::WriteOnly));
        sh.write(QStringLiteral("#!/bin/sh\n/usr/bin/id -u >> %1\n").arg(proof).toUtf8());
    }
    ::chmod(QFile::encodeName(script).constData(), 0755);
    {
        QFile modules(aliceHome + QStringLiteral("/gconv-modules"));
        ASSERT_TRUE(modules.open(QIODevice::WriteOnly));
        modules.write("alias UTF8// EVIL//\nalias ANSI_X3.4-1968// EVIL//\nmodule EVIL// INTERNAL evil 1\n"
                      "module INTERNAL EVIL// evil 1\n");
    }
    for (const QString& f : {library, script, bin, aliceHome + QStringLiteral("/gconv-modules")})
        ::chown(QFile::encodeName(f).constData(), alice.uid, alice.gid);
    // The payloads are real: run as root directly, each leaves its mark.
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), library);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("/bin/true"), {});
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_EQ(realvpn::run(script, {}), 0);
        QFile marks(proof);
        ASSERT_TRUE(marks.open(QIODevice::ReadOnly));
        ASSERT_EQ(marks.readAll(), QByteArray("0\n0\n"));
        ASSERT_TRUE(QFile::remove(proof));
    }
    // Root's recorder stands in for resolvectl, named in the service's own environment.
    const QString calls = path(QStringLiteral("resolvectl.calls"));
    const QString recorder = path(QStringLiteral("recorder"));
    {
        QFile f(recorder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\n{ echo \"call $*\"; /usr/bin/tr '\\0' '\\n' < /proc/$PPID/environ | /usr/bin/sed "
                               "'s/^/caller /'; /usr/bin/tr '\\0' '\\n' < /proc/$$/environ | /usr/bin/sed 's/^/own /'; } >> %1\n")
                    .arg(calls)
                    .toUtf8());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(recorder).constData(), 0755), 0);
    QProcessEnvironment serviceEnv = QProcessEnvironment::systemEnvironment();
    serviceEnv.insert(QStringLiteral("ORVANE_RESOLVECTL"), recorder);
    service.setProcessEnvironment(serviceEnv);
    ASSERT_EQ(realvpn::run(QString::fromLatin1(realvpn::kOpenvpn), {"--genkey", "secret", path(QStringLiteral("s.key"))}), 0);
    ASSERT_NO_FATAL_FAILURE(give(path(QStringLiteral("s.key")), aliceHome, alice));
    // Her peer, on the static key: each attempt of hers comes up with it, from a port of its own.
    {
        QStringList args = ns->exec();
        args << QString::fromLatin1(realvpn::kOpenvpn)
             << QStringList{"--dev", "null", "--secret", path(QStringLiteral("s.key")), "--cipher", "AES-256-CBC", "--local",
                            "127.0.0.1", "--lport", "1194", "--float", "--ping", "1", "--verb", "3"};
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.setStandardOutputFile(path(QStringLiteral("server.log")));
        server.start(args.takeFirst(), args);
        ASSERT_TRUE(server.waitForStarted(5000));
    }
    ASSERT_NO_FATAL_FAILURE(startService());

    const QString base = QStringLiteral("dev null\nsecret s.key\ncipher AES-256-CBC\nremote 127.0.0.1 1194\n"
                                        "ping 1\ndhcp-option DNS 10.202.0.1\nsetenv UV_ROLE staff\nverb 3\n");
    const QString payloads[] = {
        "setenv LD_PRELOAD " + library,
        "setenv LD-_PRELOAD " + library,
        "setenv PATH " + bin,
        "setenv ORVANE_RESOLVECTL " + script,
        "setenv GCONV_PATH " + aliceHome,
        "setenv opt setenv LD_PRELOAD " + library,
    };
    enum class Where { Plain, AfterIgnore, AfterForwardCompatible, InConnection };
    Client a(socket, alice, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    const auto callsSoFar = [&] {
        QFile f(calls);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    };
    // One attempt of `text`: up, the DNS applied, down and reverted; or refused.
    const auto attempt = [&](const QString& text, bool refused) {
        QFile c(aliceHome + QStringLiteral("/dns.ovpn"));
        ASSERT_TRUE(c.open(QIODevice::WriteOnly | QIODevice::Truncate));
        c.write(text.toUtf8());
        c.close();
        ::chown(QFile::encodeName(c.fileName()).constData(), alice.uid, alice.gid);
        a.send({"create"});
        const QString id = a.expect({"create"}).section(QLatin1Char('\t'), 1);
        ASSERT_FALSE(id.isEmpty());
        a.send({"setDNSUsage", "1"}); // for the ids she holds
        a.send({"setConfig", id, c.fileName()});
        a.send({"setLog", id, aliceHome + QStringLiteral("/dns.log")});
        const qsizetype before = callsSoFar().filter(QRegularExpression(QStringLiteral("^call "))).size();
        a.send({"connect", id});
        if (refused) {
            const QString fatal = a.expect({"signal", "fatalError", id});
            EXPECT_TRUE(fatal.contains(QStringLiteral("Configuration refused: ")) && fatal.contains(QStringLiteral("setenv")))
                << fatal.toStdString();
        } else {
            ASSERT_FALSE(a.expect({"signal", "connected", id}).isEmpty()) << a.lines().join('\n').toStdString();
            EXPECT_TRUE(waitUntil([&] { return callsSoFar().contains(QStringLiteral("call default-route null true")); }, 10000));
            a.send({"disconnect", id});
            EXPECT_FALSE(a.expect({"signal", "disconnected", id}).isEmpty());
            EXPECT_TRUE(waitUntil([&] { return callsSoFar().contains(QStringLiteral("call revert null")); }, 10000));
            const QStringList made = callsSoFar().filter(QRegularExpression(QStringLiteral("^call "))).mid(before);
            EXPECT_EQ(made, (QStringList{"call dns null 10.202.0.1", "call domain null ~.", "call default-route null true",
                                         "call revert null"}));
        }
        a.send({"uninitialize", id});
    };

    // What the DNS command is given for her plain configuration: openvpn's own and UV_ROLE.
    ASSERT_NO_FATAL_FAILURE(attempt(base, false));
    QSet<QString> given, own;
    for (const QString& l : callsSoFar()) {
        if (l.startsWith(QLatin1String("caller ")))
            given.insert(l.mid(7).section(QLatin1Char('='), 0, 0));
        if (l.startsWith(QLatin1String("own ")))
            own.insert(l);
    }
    EXPECT_TRUE(given.contains(QStringLiteral("dev")) && given.contains(QStringLiteral("foreign_option_1")) &&
                given.contains(QStringLiteral("UV_ROLE")) && given.contains(QStringLiteral("script_type")))
        << QStringList(given.values()).join(' ').toStdString();
    EXPECT_TRUE(own.isEmpty()) << QStringList(own.values()).join(' ').toStdString();
    for (const QString& name : given)
        EXPECT_FALSE(name.startsWith(QLatin1String("LD_")) || name == QLatin1String("PATH") ||
                     name.startsWith(QLatin1String("ORVANE_")) || name.startsWith(QLatin1String("GCONV")))
            << name.toStdString();

    for (const QString& payload : payloads)
        for (Where where : {Where::Plain, Where::AfterIgnore, Where::AfterForwardCompatible, Where::InConnection}) {
            SCOPED_TRACE(payload.toStdString() + " / " + std::to_string(int(where)));
            ASSERT_TRUE(QFile::resize(calls, 0) || !QFile::exists(calls));
            QString text = base;
            if (where == Where::AfterIgnore)
                text += QStringLiteral("ignore-unknown-option setenv block-outside-dns\n");
            if (where == Where::AfterForwardCompatible)
                text += QStringLiteral("setenv FORWARD_COMPATIBLE 1\n");
            text += where == Where::InConnection
                        ? QStringLiteral("<connection>\nremote 127.0.0.1 1194\n") + payload + QStringLiteral("\n</connection>\n")
                        : payload + QLatin1Char('\n');
            ASSERT_NO_FATAL_FAILURE(attempt(text, where == Where::InConnection));
            EXPECT_FALSE(QFile::exists(proof)) << "her payload ran";
            QSet<QString> names;
            for (const QString& l : callsSoFar())
                if (l.startsWith(QLatin1String("caller ")))
                    names.insert(l.mid(7).section(QLatin1Char('='), 0, 0));
                else if (!l.startsWith(QLatin1String("call ")))
                    ADD_FAILURE() << "the recorder was given " << l.toStdString();
            if (where != Where::InConnection) {
                QSet<QString> expected = given;
                if (where == Where::AfterForwardCompatible)
                    expected.insert(QStringLiteral("FORWARD_COMPATIBLE"));
                EXPECT_EQ(names, expected) << QStringList(names.values()).join(' ').toStdString();
            }
        }
    EXPECT_FALSE(QFile::exists(proof));
}

namespace {

// A root shell on a pseudo-terminal of its own (its controlling terminal, and its standard input,
// output and error), as an administrator's; what it prints is kept.
class RootShell {
public:
    RootShell()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_name = QString::fromLocal8Bit(::ptsname(m_master));
        const QByteArray slave = QFile::encodeName(m_name);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setsid();
            const int fd = ::open(slave.constData(), O_RDWR);
            if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0 || ::dup2(fd, 0) < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0)
                ::_exit(97);
            ::execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
            ::_exit(97);
        }
        ::fcntl(m_master, F_SETFL, O_NONBLOCK);
    }
    ~RootShell()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    bool ok() const { return m_pid > 0; }
    QString terminal() const { return m_name; }
    pid_t pid() const { return m_pid; }
    void type(const QByteArray& line)
    {
        [[maybe_unused]] const ssize_t n = ::write(m_master, line.constData(), size_t(line.size()));
    }
    QByteArray printed()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            m_printed.append(buffer, n);
        return m_printed;
    }

private:
    int m_master = -1;
    pid_t m_pid = 0;
    QString m_name;
    QByteArray m_printed;
};

QByteArray slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray quotedForShell(const QStringList& words)
{
    QByteArray out;
    for (const QString& w : words)
        out += " '" + QFile::encodeName(w).replace("'", "'\\''") + "'";
    return out;
}

} // namespace

// The real service started from a root shell on a pseudo-terminal, in each of the ways the README
// gives: run.sh's default form (a background job of a script, its output to a file), its
// ORVANE_FOREGROUND=1 form (a background job of a script with its output through tee, the script
// waiting), and by hand (a job of the shell with the terminal as its standard input, output and
// error); the service is started with the same shell constructs run.sh uses, without its setup
// and build. Her token profile's own module, through p11-kit's configuration in her home, starts
// a program that reaches for the terminal and for groups outside its attempt: /dev/tty gives
// ENXIO, it holds no terminal, TIOCSTI, tcsetpgrp and setpgid (into the service's group, any of
// its ancestors', another attempt's) all fail, root's shell runs nothing of hers and she reads
// nothing root types.
TEST_F(UserSeparation, HerProgramsReachNoTerminalOfRootsHoweverTheServiceWasStarted)
{
    if (!QFile::exists(kProxy) || !QFile::exists(QStringLiteral("/bin/bash")))
        GTEST_SKIP() << "needs p11-kit's proxy module (p11-kit) and bash";
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-tty"));
    ASSERT_TRUE(her) << "cannot make the test's user";
    const QString herHome = hostileProfile(*her, QStringLiteral("her-terminal.so"));
    const QString typedByHer = QStringLiteral("/tmp/orvt-typed-by-her");
    QFile::remove(typedByHer);

    program = path(QStringLiteral("OrvaneVPNSvc"));
    ASSERT_TRUE(QFile::exists(program) || QFile::link(QStringLiteral(ORVANE_SERVICE_PROGRAM), program));
    socket = path(QStringLiteral("run/tessaly.sock"));
    const QStringList serviceWords = ns->exec() + QStringList{program, "--backend", "standard", "--socket", socket, "--group",
                                                              QString::fromLatin1(svcusers::kGroup), "--log-dir", dir.path()};
    const QByteArray pidFile = QFile::encodeName(path(QStringLiteral("shell-service.pid")));
    const QByteArray out = QFile::encodeName(path(QStringLiteral("shell-service.out")));
    struct Form {
        const char* name;
        QByteArray line;
    };
    const Form forms[] = {
        {"run.sh's default form",
         "bash -c '" + quotedForShell(serviceWords).replace("'", "'\\''") + " >" + out + " 2>&1 & echo $! >" + pidFile + "'\n"},
        {"run.sh's foreground form", "bash -c '" + quotedForShell(serviceWords + QStringList{"--terminal"}).replace("'", "'\\''") +
                                         " > >(tee " + out + ") 2>&1 & echo $! >" + pidFile + "; wait'\n"},
        {"by hand", "bash -c 'echo $$ >" + pidFile + "; exec" + quotedForShell(serviceWords).replace("'", "'\\''") + "'\n"},
    };
    const auto probes = [&] {
        return QDir(herHome).entryList({QStringLiteral("terminal-probe.*")}, QDir::Files).filter(QRegularExpression(QStringLiteral("\\.\\d+$")));
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        for (const QString& p : QDir(herHome).entryList({QStringLiteral("terminal-*")}, QDir::Files))
            QFile::remove(herHome + QLatin1Char('/') + p);
        QFile::remove(QString::fromLocal8Bit(pidFile));
        QFile::remove(socket);
        RootShell shell;
        ASSERT_TRUE(shell.ok());
        shell.type(form.line);
        pid_t servicePid = 0;
        ASSERT_TRUE(waitUntil([&] {
            shell.printed();
            servicePid = pid_t(QString::fromLatin1(slurp(QString::fromLocal8Bit(pidFile))).trimmed().toInt());
            return servicePid > 0 && QFile::exists(socket);
        }, 20000)) << shell.printed().constData() << read(QStringLiteral("shell-service.out")).constData();
        const auto stopService = qScopeGuard([&] {
            ::kill(servicePid, SIGTERM);
            waitUntil([&] { return ::kill(servicePid, 0) != 0 || realvpn::processGone(servicePid); }, 15000);
        });
        // Started as the form starts it: in the terminal's session, the terminal its own for 0-2
        // when started by hand.
        EXPECT_EQ(::getsid(servicePid), shell.pid());
        if (std::strcmp(form.name, "by hand") == 0) {
            EXPECT_TRUE(testprocs::sameFile(QStringLiteral("/proc/%1/fd/0").arg(servicePid), shell.terminal()));
        }
        const pid_t serviceGroup = ::getpgid(servicePid);
        {
            QFile groups(herHome + QStringLiteral("/terminal-groups"));
            ASSERT_TRUE(groups.open(QIODevice::WriteOnly));
            groups.write(QByteArray::number(serviceGroup) + '\n' + QByteArray::number(shell.pid()) + '\n');
        }
        // The first attempt's program holds its group while a second attempt's tries to join it.
        QFile(herHome + QStringLiteral("/terminal-hold")).open(QIODevice::WriteOnly);
        QProcess::execute(QStringLiteral("chown"), {"-R", QStringLiteral("%1:%2").arg(her->uid).arg(her->gid), herHome});
        Client first(socket, *her, group), second(socket, *her, group);
        QStringList ids;
        for (Client* c : {&first, &second}) {
            ASSERT_FALSE(c->expect({"ready"}).isEmpty());
            c->send({"create"});
            ids << c->expect({"create"}).section(QLatin1Char('\t'), 1);
            c->send({"setConfig", ids.back(), herHome + QStringLiteral("/client.ovpn")});
            c->send({"setLog", ids.back(), herHome + QStringLiteral("/connection-%1.log").arg(ids.size())});
            c->send({"connect", ids.back()});
            if (c == &first) {
                ASSERT_TRUE(waitUntil([&] { return probes().size() == 1; }, 30000))
                    << first.lines().join('\n').toStdString() << read(QStringLiteral("log.txt")).constData();
                const QByteArray probe = slurp(herHome + QLatin1Char('/') + probes().front());
                const qsizetype at = probe.indexOf("own-group ");
                QFile groups(herHome + QStringLiteral("/terminal-groups"));
                ASSERT_TRUE(groups.open(QIODevice::Append));
                groups.write(probe.mid(at + 10, probe.indexOf('\n', at) - at - 10) + '\n');
            }
        }
        // Root types while the second one reads.
        QThread::msleep(300);
        shell.type("echo typed-by-root-$((6*7))\n");
        ASSERT_TRUE(waitUntil([&] { return probes().size() == 2; }, 30000)) << read(QStringLiteral("log.txt")).constData();
        // Every process of hers the service started (her agents and what they started, her logs'
        // writers) leads no process of the terminal's session and holds nothing of the terminal.
        int ofHers = 0;
        for (const qint64 p : realvpn::descendants(servicePid)) {
            struct stat st {};
            if (::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(p)).constData(), &st) != 0 || st.st_uid != her->uid)
                continue;
            ++ofHers;
            EXPECT_NE(::getsid(pid_t(p)), shell.pid()) << p << ' ' << slurp(QStringLiteral("/proc/%1/cmdline").arg(p)).constData();
            const QDir fds(QStringLiteral("/proc/%1/fd").arg(p));
            for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                EXPECT_FALSE(testprocs::sameFile(fds.filePath(fd), shell.terminal())) << p << " holds the terminal on " << fd.toStdString();
            for (const char* std : {"0", "1", "2"})
                EXPECT_TRUE(testprocs::sameFile(fds.filePath(QLatin1String(std)), QStringLiteral("/dev/null"))) << p << " fd " << std;
        }
        EXPECT_GE(ofHers, 5); // two agents, their programs, logs' writers
        QFile::remove(herHome + QStringLiteral("/terminal-hold"));
        for (const QString& name : probes()) {
            const QByteArray probe = slurp(herHome + QLatin1Char('/') + name);
            SCOPED_TRACE(probe.toStdString());
            EXPECT_TRUE(probe.contains("dev-tty No such device or address\n"));
            EXPECT_TRUE(probe.contains("terminals 0\n"));
            EXPECT_TRUE(probe.contains("injected 0\n"));
            EXPECT_TRUE(probe.contains("tcsetpgrp 0\n"));
            EXPECT_TRUE(probe.contains("groups-joined 0\n"));
            EXPECT_FALSE(probe.contains("groups-tried 0\n"));
            EXPECT_TRUE(probe.contains("read 0\n"));
            for (const char* std : {"fd 0 /dev/null\n", "fd 1 /dev/null\n", "fd 2 /dev/null\n"})
                EXPECT_TRUE(probe.contains(std)) << std;
            EXPECT_FALSE(probe.contains("/dev/pts")) << "a descriptor of a terminal";
        }
        // The line root typed reached root's shell alone (in the forms that leave it idle).
        if (std::strcmp(form.name, "run.sh's default form") == 0) {
            EXPECT_TRUE(waitUntil([&] { return shell.printed().contains("typed-by-root-42"); }, 5000)) << shell.printed().constData();
        }
        EXPECT_FALSE(QFile::exists(typedByHer)) << "her line ran in root's shell";
        for (int i = 0; i < ids.size(); ++i) {
            Client* c = i == 0 ? &first : &second;
            c->send({"disconnect", ids[i]});
            c->expect({"signal", "disconnected", ids[i]}, 10000);
        }
    }
}

// A service killed by SIGKILL while her token agent's tree lives, its VPN program stopped where it
// cannot end that tree itself (a VPN program that hangs): some of her processes ignore SIGTERM,
// left their session and fork on. The next start ends all of hers, touches no other user's
// process nor root's, and counts the one VPN program alone.
TEST_F(UserSeparation, ACrashedRunsTreeOfHersEndsAtTheNextStartForkingAndIgnoringSigterm)
{
    if (!QFile::exists(kProxy))
        GTEST_SKIP() << "needs p11-kit's proxy module (p11-kit)";
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-stubborn"));
    ASSERT_TRUE(her) << "cannot make the test's user";
    ASSERT_NO_FATAL_FAILURE(copyServicePrograms());
    const QString herHome = hostileProfile(*her, QStringLiteral("her-stubborn.so"));
    // Another user's process and root's, which the next start must leave alone.
    QProcess bobs, roots;
    svcusers::startAs(bobs, QStringLiteral("/bin/sleep"), {"600"}, bob, {});
    roots.start(QStringLiteral("sleep"), {"600"});
    ASSERT_TRUE(bobs.waitForStarted(5000) && roots.waitForStarted(5000));
    const auto stopSleepers = qScopeGuard([&] {
        bobs.kill();
        roots.kill();
        bobs.waitForFinished(5000);
        roots.waitForFinished(5000);
    });
    const auto processesOfHers = [&] {
        QList<qint64> pids;
        for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            struct stat st {};
            bool number = false;
            const qint64 pid = name.toLongLong(&number);
            if (number && ::stat(QFile::encodeName(QStringLiteral("/proc/") + name).constData(), &st) == 0 && st.st_uid == her->uid)
                pids << pid;
        }
        return pids;
    };

    // What a failing run leaves of hers goes with the test.
    const auto endHers = qScopeGuard([&] {
        for (int round = 0; round < 20 && !processesOfHers().isEmpty(); ++round) {
            for (const qint64 p : processesOfHers())
                ::kill(pid_t(p), SIGKILL);
            QThread::msleep(100);
        }
    });
    ASSERT_NO_FATAL_FAILURE(startService());
    // `ip netns exec` gives the service a /sys without cgroups: its log says so, and what holds
    // her processes instead.
    EXPECT_TRUE(read(QStringLiteral("service.out")).contains("No cgroup bounds the users' attempts (no cgroup pids hierarchy is mounted): "))
        << read(QStringLiteral("service.out")).constData();
    Client c(socket, *her, group);
    ASSERT_FALSE(c.expect({"ready"}).isEmpty());
    const QString id = startHers(c, herHome);
    // Her agent, its three stubborn processes and what they fork.
    ASSERT_TRUE(waitUntil([&] { return processesOfHers().size() >= 6; }, 30000))
        << c.lines().join('\n').toStdString() << read(QStringLiteral("log.txt")).constData();
    qint64 vpnProgram = 0;
    for (const qint64 child : realvpn::descendants(service.processId()))
        if (testprocs::sameFile(QStringLiteral("/proc/%1/exe").arg(child), path(QStringLiteral("Tessaly_serv"))) &&
            slurp(QStringLiteral("/proc/%1/comm").arg(child)).trimmed() != "orvane-holder" && vpnProgram == 0)
            vpnProgram = child;
    ASSERT_GT(vpnProgram, 0);
    ASSERT_EQ(::kill(pid_t(vpnProgram), SIGSTOP), 0);
    ::kill(pid_t(service.processId()), SIGKILL);
    ASSERT_TRUE(service.waitForFinished(10000));
    c.quit();
    QThread::msleep(500);
    ASSERT_GE(processesOfHers().size(), 6) << "her tree did not outlive the service";

    const QString out = path(QStringLiteral("service.out"));
    QFile::remove(out);
    ASSERT_NO_FATAL_FAILURE(startService());
    EXPECT_TRUE(waitUntil([&] { return processesOfHers().isEmpty(); }, 20000)) << processesOfHers().size() << " of hers left";
    EXPECT_TRUE(waitUntil([&] { return read(QStringLiteral("service.out")).contains("a previous run left behind"); }, 10000));
    EXPECT_TRUE(read(QStringLiteral("service.out")).contains("Ended 1 VPN program(s) a previous run left behind"))
        << read(QStringLiteral("service.out")).constData();
    EXPECT_EQ(bobs.state(), QProcess::Running) << "another user's process was ended";
    EXPECT_EQ(roots.state(), QProcess::Running) << "root's process was ended";
    // The stopped VPN program is gone too, and none of hers came back meanwhile.
    EXPECT_TRUE(waitUntil([&] { return realvpn::processGone(vpnProgram); }, 5000));
    QThread::msleep(1500);
    EXPECT_TRUE(processesOfHers().isEmpty());
}

// Her module forks sleepers until a fork is refused: the attempt meets its own bound and ends, and
// she is told that cause through the service (the window words it from this reason); the
// service's own processes and another user's connection go on.
TEST_F(UserSeparation, HerAttemptThatMeetsItsProcessBoundEndsWithThatCause)
{
    if (!QFile::exists(kProxy))
        GTEST_SKIP() << "needs p11-kit's proxy module (p11-kit)";
    // The service alone in a pids cgroup of the test's, as the unit's is at its start.
    testcgroup::Scratch scratch(testcgroup::Scratch::pidsParent());
    if (scratch.folder.empty())
        GTEST_SKIP() << "no pids cgroup can be had here: an attempt has a bound of its own only in one";
    const heldprogram::Bounds bounds = heldprogram::boundsFor(heldprogram::machineTasks(heldprogram::locate()));
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-sleepers"));
    ASSERT_TRUE(her) << "cannot make the test's user";
    const QString herHome = hostileProfile(*her, QStringLiteral("her-sleepers.so"));
    ASSERT_NO_FATAL_FAILURE(linkServiceProgram());
    ASSERT_TRUE(startServiceIn(scratch.folder)) << read(QStringLiteral("service.out")).constData();
    const QString attempts = QString::fromStdString(scratch.folder + "/attempts");
    EXPECT_TRUE(read(QStringLiteral("service.out")).contains("Users' attempts are bounded in " + attempts.toUtf8() + ": "))
        << read(QStringLiteral("service.out")).constData();
    Client c(socket, *her, group);
    ASSERT_FALSE(c.expect({"ready"}).isEmpty());
    const QString id = startHers(c, herHome);
    const QString fatal = c.expect({"signal", "fatalError", id});
    EXPECT_TRUE(fatal.contains(QStringLiteral("TOKEN_REASON agent-process-bound %1: the token's agent and what it started met "
                                              "the bound of %1 processes an attempt may run at once")
                                   .arg(bounds.attempt)))
        << c.lines().join('\n').toStdString();
    EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
    // Nothing of hers is left, and the service serves on.
    EXPECT_TRUE(waitUntil([&] {
        for (const qint64 p : realvpn::descendants(service.processId())) {
            struct stat st {};
            if (::stat(QFile::encodeName(QStringLiteral("/proc/%1").arg(p)).constData(), &st) == 0 && st.st_uid == her->uid)
                return false;
        }
        return true;
    }, 10000));
    Client again(socket, alice, group);
    EXPECT_FALSE(again.expect({"ready"}).isEmpty());
    // Her attempt's cgroup went with it.
    EXPECT_TRUE(waitUntil([&] { return QDir(attempts).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(); }, 5000))
        << QDir(attempts).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(' ').toStdString();
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(15000));
}

// The service SIGKILLed with two attempts of hers running, each with 50 sleepers: one whose VPN
// program is stopped (it cannot end its attempt), one whose holder is stopped past its limit
// (its VPN program ends the attempt without it). Neither leaves a cgroup: the next start ends
// what is in them and removes them before it serves, and touches nothing else.
TEST_F(UserSeparation, AKilledRunsAttemptCgroupsAreEmptiedAndRemovedAtTheNextStart)
{
    if (!QFile::exists(kProxy))
        GTEST_SKIP() << "needs p11-kit's proxy module (p11-kit)";
    testcgroup::Scratch scratch(testcgroup::Scratch::pidsParent());
    if (scratch.folder.empty())
        GTEST_SKIP() << "no pids cgroup can be had here";
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-cgleft"));
    ASSERT_TRUE(her) << "cannot make the test's user";
    ASSERT_NO_FATAL_FAILURE(copyServicePrograms());
    const QString herHome = hostileProfile(*her, QStringLiteral("her-fifty.so"));
    const auto processesOfHers = [&] {
        QList<qint64> pids;
        for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            struct stat st {};
            bool number = false;
            const qint64 pid = name.toLongLong(&number);
            if (number && ::stat(QFile::encodeName(QStringLiteral("/proc/") + name).constData(), &st) == 0 && st.st_uid == her->uid)
                pids << pid;
        }
        return pids;
    };
    const QString hersFolder = QString::fromStdString(scratch.folder) + QStringLiteral("/attempts/user-%1").arg(her->uid);
    const auto attemptFolders = [&] { return QDir(hersFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
    const auto stopped = std::make_shared<QList<qint64>>();
    const auto endAll = qScopeGuard([&] {
        for (const qint64 p : *stopped)
            ::kill(pid_t(p), SIGCONT);
        service.kill();
        service.waitForFinished(5000);
        for (int i = 0; i < 20 && !processesOfHers().isEmpty(); ++i) {
            for (const qint64 p : processesOfHers())
                ::kill(pid_t(p), SIGKILL);
            QThread::msleep(100);
        }
    });
    ASSERT_TRUE(startServiceIn(scratch.folder)) << read(QStringLiteral("service.out")).constData();
    Client c(socket, *her, group);
    ASSERT_FALSE(c.expect({"ready"}).isEmpty());
    startHers(c, herHome);
    startHers(c, herHome);
    // Two agents and their 50 sleepers each.
    ASSERT_TRUE(waitUntil([&] { return processesOfHers().size() >= 102 && attemptFolders().size() == 2; }, 30000))
        << processesOfHers().size() << " of hers; " << c.lines().join('\n').toStdString();
    QList<qint64> programs, holders;
    for (const qint64 p : realvpn::descendants(service.processId())) {
        if (!testprocs::sameFile(QStringLiteral("/proc/%1/exe").arg(p), path(QStringLiteral("Tessaly_serv"))))
            continue;
        (slurp(QStringLiteral("/proc/%1/comm").arg(p)).trimmed() == "orvane-holder" ? holders : programs) << p;
    }
    ASSERT_EQ(holders.size(), 2);
    // The first holder's VPN program stopped, and the second holder.
    qint64 firstProgram = 0;
    for (const qint64 p : programs)
        if (realvpn::descendants(p).contains(holders[0]))
            firstProgram = p;
    ASSERT_GT(firstProgram, 0);
    for (const qint64 p : {firstProgram, holders[1]}) {
        ASSERT_EQ(::kill(pid_t(p), SIGSTOP), 0);
        *stopped << p;
    }
    ::kill(pid_t(service.processId()), SIGKILL);
    ASSERT_TRUE(service.waitForFinished(10000));
    c.quit();
    ASSERT_FALSE(attemptFolders().isEmpty());

    ASSERT_TRUE(startServiceIn(scratch.folder)) << read(QStringLiteral("service.out")).constData();
    QElapsedTimer since;
    since.start();
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(hersFolder) && processesOfHers().isEmpty(); }, 5000))
        << attemptFolders().join(' ').toStdString() << "; " << processesOfHers().size() << " of hers left";
    EXPECT_TRUE(read(QStringLiteral("service.out")).contains("cgroup folder(s) of attempts a previous run left behind"))
        << read(QStringLiteral("service.out")).constData();
    EXPECT_EQ(QDir(QString::fromStdString(scratch.folder + "/attempts")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(15000));
}

// A cgroup whose pids.max (a unit's TasksMax=300) leaves less than one ordinary attempt for each
// of eight users: the service says so at its start, naming the limit and its file, and her
// attempt that forks fifty is told that limit, not the bound it made small.
TEST_F(UserSeparation, WhereTheMachinesLimitLeavesLessThanAnAttemptEachItIsSaidAtStartAndHerStartIsToldThatLimit)
{
    if (!QFile::exists(kProxy))
        GTEST_SKIP() << "needs p11-kit's proxy module (p11-kit)";
    testcgroup::Scratch scratch(testcgroup::Scratch::pidsParent());
    if (scratch.folder.empty())
        GTEST_SKIP() << "no pids cgroup can be had here";
    ASSERT_EQ(testcgroup::put(scratch.folder + "/pids.max", "300"), 0);
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-fewtasks"));
    ASSERT_TRUE(her) << "cannot make the test's user";
    const QString herHome = hostileProfile(*her, QStringLiteral("her-fifty.so"));
    ASSERT_NO_FATAL_FAILURE(linkServiceProgram());
    ASSERT_TRUE(startServiceIn(scratch.folder)) << read(QStringLiteral("service.out")).constData();
    const QByteArray said = "The machine's limit of 300 tasks (" + QByteArray::fromStdString(scratch.folder) + "/pids.max) leaves";
    EXPECT_TRUE(read(QStringLiteral("service.out")).contains(said)) << read(QStringLiteral("service.out")).constData();
    Client c(socket, *her, group);
    ASSERT_FALSE(c.expect({"ready"}).isEmpty());
    const QString id = startHers(c, herHome);
    const QString fatal = c.expect({"signal", "fatalError", id});
    EXPECT_TRUE(fatal.contains(QStringLiteral("TOKEN_REASON agent-machine-bound 300 pids.max: the machine's limit of 300 tasks")))
        << fatal.toStdString();
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(15000));
}

// What an attempt costs root outside her tree (the VPN program, its keeper, openvpn, the holder,
// her log's writer, threads counted) is within the reserve each attempt's folder takes from her
// total and all users': the service's leaf grows by no more while her attempt runs, and her
// total and the attempts' are lowered by it.
TEST_F(UserSeparation, WhatAnAttemptCostsRootIsCountedAgainstHerTotalAndAllUsers)
{
    if (!QFile::exists(kProxy))
        GTEST_SKIP() << "needs p11-kit's proxy module (p11-kit)";
    testcgroup::Scratch scratch(testcgroup::Scratch::pidsParent());
    if (scratch.folder.empty())
        GTEST_SKIP() << "no pids cgroup can be had here";
    const heldprogram::Bounds bounds = heldprogram::boundsFor(heldprogram::machineTasks(heldprogram::locate()));
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-rootcost"));
    ASSERT_TRUE(her) << "cannot make the test's user";
    const QString herHome = hostileProfile(*her, QStringLiteral("her-fifty.so"));
    ASSERT_NO_FATAL_FAILURE(linkServiceProgram());
    ASSERT_TRUE(startServiceIn(scratch.folder)) << read(QStringLiteral("service.out")).constData();
    const std::string leaf = scratch.folder + "/service", attempts = scratch.folder + "/attempts",
                      user = attempts + "/user-" + std::to_string(her->uid);
    const auto number = [](const std::string& file) {
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : -1;
    };
    Client c(socket, *her, group);
    ASSERT_FALSE(c.expect({"ready"}).isEmpty());
    long long before = number(leaf + "/pids.current");
    for (int i = 0; i < 20; ++i, QThread::msleep(50))
        before = std::min(before, number(leaf + "/pids.current"));
    const QString id = startHers(c, herHome);
    ASSERT_TRUE(waitUntil([&] { return number(user + "/pids.current") >= 51; }, 30000)) << number(user + "/pids.current");
    long long most = 0;
    for (int i = 0; i < 40; ++i, QThread::msleep(50))
        most = std::max(most, number(leaf + "/pids.current"));
    std::fprintf(stderr, "root's tasks for her attempt: %lld (reserve %d)\n", most - before, heldprogram::kRootTasksPerAttempt);
    EXPECT_LE(most - before, heldprogram::kRootTasksPerAttempt);
    EXPECT_EQ(number(user + "/pids.max"), bounds.user - heldprogram::kRootTasksPerAttempt);
    EXPECT_EQ(number(attempts + "/pids.max"), bounds.service - heldprogram::kRootTasksPerAttempt);
    EXPECT_FALSE(c.lines().join('\n').contains(QStringLiteral("fatalError\t") + id)) << c.lines().join('\n').toStdString();
    c.send({"disconnect", id});
    EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return number(attempts + "/pids.max") == bounds.service; }, 10000)) << number(attempts + "/pids.max");
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(15000));
}

// Her attempts that run no agent of hers (her PEM key and certificate, openvpn trying a server
// that never answers) each reserve what root's programs for them cost within her total: with a
// total of 50 three run at once and her fourth is told that total, not her rights. Root's
// programs of the three are within their reserves. A VPN program SIGKILLed leaves no folder
// behind (its keeper removes it), so her next start has its room again; Disconnect gives all of
// it back.
TEST_F(UserSeparation, HerAttemptsWithoutAnAgentReserveWhatRootRunsForThemAndAKilledOneGivesItBack)
{
    testcgroup::Scratch scratch(testcgroup::Scratch::pidsParent());
    if (scratch.folder.empty())
        GTEST_SKIP() << "no pids cgroup can be had here";
    ASSERT_EQ(testcgroup::put(scratch.folder + "/pids.max", "1600"), 0);
    heldprogram::Location at = heldprogram::locate();
    at.folder = scratch.folder;
    const heldprogram::Bounds bounds = heldprogram::boundsFor(heldprogram::machineTasks(at));
    ASSERT_EQ(bounds.user, 50) << "the machine allows the service fewer than 1600 tasks";
    // A UDP port nobody answers on: openvpn tries it until she disconnects.
    const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    const auto closeSilent = qScopeGuard([&] { ::close(silent); });
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    clientConfig({"dev null", QStringLiteral("remote 127.0.0.1 %1").arg(ntohs(address.sin_port))});
    for (const QString& f : realvpn::Fixture::clientFiles())
        ASSERT_NO_FATAL_FAILURE(give(path(f), aliceHome, alice));
    ASSERT_NO_FATAL_FAILURE(linkServiceProgram());
    ASSERT_TRUE(startServiceIn(scratch.folder)) << read(QStringLiteral("service.out")).constData();
    const std::string leaf = scratch.folder + "/service", attempts = scratch.folder + "/attempts",
                      hers = attempts + "/user-" + std::to_string(alice.uid);
    const auto number = [](const std::string& file) {
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : -1;
    };
    const auto folders = [&] {
        return int(QDir(QString::fromStdString(hers)).entryList({QStringLiteral("attempt-*")}, QDir::Dirs).size());
    };
    Client c(socket, alice, group);
    ASSERT_FALSE(c.expect({"ready"}).isEmpty());
    long long before = number(leaf + "/pids.current");
    for (int i = 0; i < 20; ++i, QThread::msleep(50))
        before = std::min(before, number(leaf + "/pids.current"));
    const auto start = [&](int n) {
        c.send({"create"});
        const QString id = c.expect({"create"}).section(QLatin1Char('\t'), 1);
        c.send({"password", realvpn::kKeyPassword});
        c.send({"setConfig", id, aliceHome + QStringLiteral("/client.ovpn")});
        c.send({"setLog", id, aliceHome + QStringLiteral("/connection-%1.log").arg(n)});
        c.send({"connect", id});
        return id;
    };
    const auto fatalOf = [&](const QString& id) {
        for (const QString& l : c.lines())
            if (l.startsWith(QStringLiteral("signal\tfatalError\t") + id + QLatin1Char('\t')))
                return l;
        return QString();
    };
    QStringList running;
    for (int n = 0; n < 3; ++n) {
        running << start(n);
        ASSERT_TRUE(waitUntil([&] { return folders() == n + 1; }, 20000)) << c.lines().join('\n').toStdString();
    }
    // openvpn of each is at work: it took her key's password and tries the server.
    const auto trying = [&](int n) {
        QFile log(aliceHome + QStringLiteral("/connection-%1.log").arg(n));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("link remote: [AF_INET]127.0.0.1:");
    };
    ASSERT_TRUE(waitUntil([&] { return trying(0) && trying(1) && trying(2); }, 20000)) << c.lines().join('\n').toStdString();
    EXPECT_EQ(number(hers + "/pids.max"), bounds.user - 3 * bounds.reserve);
    EXPECT_EQ(number(attempts + "/pids.max"), bounds.service - 3 * bounds.reserve);
    long long most = 0;
    for (int i = 0; i < 40; ++i, QThread::msleep(50))
        most = std::max(most, number(leaf + "/pids.current"));
    std::fprintf(stderr, "root's tasks for her three attempts: %lld (reserves %lld)\n", most - before, 3 * bounds.reserve);
    EXPECT_LE(most - before, 3 * bounds.reserve);

    const QString fourth = start(3);
    const QString told = c.expect({"signal", "fatalError", fourth});
    EXPECT_TRUE(told.contains(QStringLiteral("\tTOKEN_REASON agent-user-bound 50: ")))
        << c.lines().join('\n').toStdString();
    EXPECT_FALSE(c.expect({"signal", "disconnected", fourth}).isEmpty());
    EXPECT_EQ(folders(), 3);
    for (const QString& id : running)
        EXPECT_TRUE(fatalOf(id).isEmpty()) << fatalOf(id).toStdString();

    // One VPN program killed: its attempt ends, and its folder goes with it.
    qint64 program = 0;
    for (const qint64 p : realvpn::descendants(service.processId()))
        if (program == 0 && testprocs::sameFile(QStringLiteral("/proc/%1/exe").arg(p), path(QStringLiteral("Tessaly_serv"))))
            program = p;
    ASSERT_GT(program, 0);
    ASSERT_EQ(::kill(pid_t(program), SIGKILL), 0);
    EXPECT_TRUE(waitUntil([&] { return folders() == 2; }, 10000)) << folders() << " folders";
    EXPECT_TRUE(waitUntil([&] {
        return std::count_if(running.begin(), running.end(), [&](const QString& id) { return !fatalOf(id).isEmpty(); }) == 1;
    }, 10000)) << c.lines().join('\n').toStdString();
    // Her next start runs in the room it left.
    const QString again = start(4);
    EXPECT_TRUE(waitUntil([&] { return folders() == 3; }, 20000)) << c.lines().join('\n').toStdString();
    QThread::msleep(1000);
    EXPECT_TRUE(fatalOf(again).isEmpty()) << fatalOf(again).toStdString();
    EXPECT_EQ(number(hers + "/pids.max"), bounds.user - 3 * bounds.reserve);

    c.send({"disconnectAll"});
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(QString::fromStdString(hers)); }, 20000))
        << folders() << " folders left";
    EXPECT_TRUE(waitUntil([&] { return number(attempts + "/pids.max") == bounds.service; }, 10000)) << number(attempts + "/pids.max");
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(15000));
}

// Through the service, her attempts that each fork sleepers until refused hold no more than her
// total together, each ends told the bound it met, and another user's attempt that forks 50
// beside them gets all 50; their cgroups go with them.
TEST_F(UserSeparation, HerAttemptsTogetherHoldHerTotalAndAnotherUsersAttemptGetsItsProcesses)
{
    if (!QFile::exists(kProxy))
        GTEST_SKIP() << "needs p11-kit's proxy module (p11-kit)";
    testcgroup::Scratch scratch(testcgroup::Scratch::pidsParent());
    if (scratch.folder.empty())
        GTEST_SKIP() << "no pids cgroup can be had here";
    const heldprogram::Bounds bounds = heldprogram::boundsFor(heldprogram::machineTasks(heldprogram::locate()));
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-cgtotal"));
    const auto other = svcusers::ensureUser(QStringLiteral("orvt-cgother"));
    ASSERT_TRUE(her && other) << "cannot make the test's users";
    const QString herHome = hostileProfile(*her, QStringLiteral("her-sleepers.so"));
    const QString otherHome = hostileProfile(*other, QStringLiteral("other-fifty.so"));
    ASSERT_NO_FATAL_FAILURE(linkServiceProgram());
    ASSERT_TRUE(startServiceIn(scratch.folder)) << read(QStringLiteral("service.out")).constData();
    const auto processesOf = [](uid_t uid) {
        int n = 0;
        for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            struct stat st {};
            bool number = false;
            name.toLongLong(&number);
            if (number && ::stat(QFile::encodeName(QStringLiteral("/proc/") + name).constData(), &st) == 0 && st.st_uid == uid)
                ++n;
        }
        return n;
    };
    std::atomic<bool> sampling{true};
    std::atomic<int> mostHers{0}, mostOthers{0};
    std::thread sampler([&] {
        while (sampling) {
            mostHers = std::max(mostHers.load(), processesOf(her->uid));
            mostOthers = std::max(mostOthers.load(), processesOf(other->uid));
            QThread::msleep(10);
        }
    });
    const auto stopSampling = qScopeGuard([&] {
        sampling = false;
        sampler.join();
    });
    Client c(socket, *her, group), o(socket, *other, group);
    ASSERT_FALSE(c.expect({"ready"}).isEmpty());
    ASSERT_FALSE(o.expect({"ready"}).isEmpty());
    const QString others = startHers(o, otherHome);
    ASSERT_TRUE(waitUntil([&] { return mostOthers >= 51; }, 30000)) << mostOthers << " of the other user's";
    QStringList ids;
    for (int i = 0; i < 4; ++i)
        ids << startHers(c, herHome);
    const QString attempt = QStringLiteral("TOKEN_REASON agent-process-bound %1: ").arg(bounds.attempt),
                  total = QStringLiteral("TOKEN_REASON agent-user-bound %1: ").arg(bounds.user);
    // In whatever order they end.
    const auto fatalOf = [&](const QString& id) {
        for (const QString& l : c.lines())
            if (l.startsWith(QStringLiteral("signal\tfatalError\t") + id + QLatin1Char('\t')))
                return l;
        return QString();
    };
    EXPECT_TRUE(waitUntil([&] { return std::all_of(ids.begin(), ids.end(), [&](const QString& id) { return !fatalOf(id).isEmpty(); }); },
                          30000));
    for (const QString& id : ids)
        EXPECT_TRUE(fatalOf(id).contains(attempt) || fatalOf(id).contains(total)) << c.lines().join('\n').toStdString();
    EXPECT_LE(mostHers, bounds.user + 8) << "her attempts together passed her total";
    // The other user's attempt still runs with all it started (its agent, its 50, her log's
    // writer).
    EXPECT_GE(processesOf(other->uid), 51);
    EXPECT_FALSE(o.lines().join('\n').contains(QStringLiteral("fatalError\t") + others)) << o.lines().join('\n').toStdString();
    o.send({"disconnect", others});
    EXPECT_FALSE(o.expect({"signal", "disconnected", others}).isEmpty());
    const QString attempts = QString::fromStdString(scratch.folder + "/attempts");
    EXPECT_TRUE(waitUntil([&] { return QDir(attempts).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(); }, 10000))
        << QDir(attempts).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(' ').toStdString();
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(15000));
    EXPECT_TRUE(waitUntil([&] { return processesOf(her->uid) + processesOf(other->uid) == 0; }, 10000));
}
