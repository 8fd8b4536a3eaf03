// The client program on an X display (Xvfb), driven as a user drives it, against the service
// program and Debian's openvpn: a configuration is imported with its key container, connected
// (the tunnel carries traffic) and disconnected (the tunnel is gone); one whose key is an inline
// container is imported as written and its password asked for at Connect. The service and its VPN
// programs live in the client's network namespace, the openvpn server in its own. Each state
// on screen is saved under artifacts/session/<test> in the build tree.
#include "netns.h"
#include "real_openvpn.h"

#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <string_view>
#include <sys/file.h>

using fakevpn::waitUntil;

namespace {

const char* kXvfb = "/usr/bin/Xvfb";

// Xvfb makes /tmp/.X11-unix for its socket and leaves the folder when it ends. Every test
// process with a display holds a shared lock on kDisplaysInUse from its first display to its
// end; the first one in writes there whether the folder was there before, and the last one out
// removes the folder (when empty) if it was not, and the lock files. The test command's
// leftover check is told (testleftovers::mark) each display's number and server, whether the
// folder was missing before a test's first display, and whether it was kept for being in use.
const char* const kX11Folder = "/tmp/.X11-unix";
const char* const kDisplaysLock = "/tmp/orvt-displays.lock";
const char* const kDisplaysInUse = "/tmp/orvt-displays.inuse";

class DisplaysInUse {
public:
    static DisplaysInUse& instance()
    {
        static DisplaysInUse self;
        return self;
    }
    void hold()
    {
        if (m_fd >= 0)
            return;
        const int makers = testleftovers::lockFile(kDisplaysLock, LOCK_EX);
        if (makers < 0)
            return;
        m_fd = testleftovers::lockFile(kDisplaysInUse, LOCK_SH);
        m_pid = ::getpid();
        if (!QFile::exists(QString::fromLatin1(kX11Folder)))
            testleftovers::mark("x11-folder absent");
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0) { // the first one in
            const QByteArray before = QFile::exists(QString::fromLatin1(kX11Folder)) ? "there" : "made";
            if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, before.constData(), size_t(before.size()), 0) != before.size())
                ::ftruncate(m_fd, 0); // unknown: kept
            ::flock(m_fd, LOCK_SH);
        }
        ::close(makers);
    }
    ~DisplaysInUse()
    {
        if (m_fd < 0 || ::getpid() != m_pid)
            return;
        const int makers = testleftovers::lockFile(kDisplaysLock, LOCK_EX);
        if (makers >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            char before[8] = {};
            if (::pread(m_fd, before, sizeof before - 1, 0) == 4 && std::string_view(before) == "made" &&
                ::rmdir(kX11Folder) != 0 && (errno == ENOTEMPTY || errno == EEXIST))
                testleftovers::mark("x11-folder in-use"); // another program's display
            ::unlink(kDisplaysInUse);
            ::unlink(kDisplaysLock);
        }
        ::close(m_fd);
        if (makers >= 0)
            ::close(makers);
    }

private:
    DisplaysInUse() = default;
    int m_fd = -1;
    pid_t m_pid = 0;
};

class DesktopSession : public realvpn::Fixture {
protected:
    void SetUp() override
    {
        if (!QFile::exists(QString::fromLatin1(kXvfb)))
            GTEST_SKIP() << "needs Xvfb (Debian package xvfb)";
        if (const QString why = netns::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        realvpn::Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(startDisplay());
    }

    void TearDown() override
    {
        for (QProcess* p : {&client, &service, &display}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
            p->waitForFinished(2000);
        }
        if (HasFailure()) {
            dir.setAutoRemove(false);
            std::fprintf(stderr, "left for a look: %s\n", qPrintable(dir.path()));
        }
        realvpn::Fixture::TearDown();
    }

    // Xvfb picks a free display and writes its number to the descriptor it is given.
    void startDisplay()
    {
        DisplaysInUse::instance().hold();
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        display.setProcessChannelMode(QProcess::MergedChannels);
        display.setStandardOutputFile(path(QStringLiteral("xvfb.log")));
        display.setChildProcessModifier([fds] { ::close(fds[0]); });
        display.start(QString::fromLatin1(kXvfb), {"-displayfd", QString::number(fds[1]), "-screen", "0", "1024x768x24",
                                                   "-nolisten", "tcp", "-auth", "/dev/null"});
        ::close(fds[1]);
        ASSERT_TRUE(display.waitForStarted(5000));
        QByteArray number;
        char c = 0;
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        const bool read = waitUntil(
            [&] {
                while (::read(fds[0], &c, 1) == 1)
                    if (c != '\n')
                        number += c;
                    else
                        return true;
                return false;
            },
            15000);
        ::close(fds[0]);
        ASSERT_TRUE(read && !number.isEmpty()) << path(QStringLiteral("xvfb.log")).toStdString();
        displayName = QStringLiteral(":") + QString::fromLatin1(number);
        testleftovers::mark("display " + number + ' ' + QByteArray::number(display.processId()));
    }

    // The service program in its folder (beside its VPN program and the engine), run in `ns`.
    void startService(const netns::Namespace& ns)
    {
        const QString program = path(QStringLiteral("OrvaneVPNSvc"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_SERVICE_PROGRAM), program));
        ASSERT_TRUE(QFile::link(QStringLiteral(ORVANE_ENGINE_MODULE), path(QStringLiteral("orvane_engine.so"))));
        socket = path(QStringLiteral("run/tessaly.sock"));
        service.setProcessChannelMode(QProcess::MergedChannels);
        service.setStandardOutputFile(path(QStringLiteral("service.out")));
        QStringList args = ns.exec();
        args << program << QStringList{"--backend", "standard", "--socket", socket, "--group", "no-such-group-orvt"};
        service.start(args.takeFirst(), args);
        ASSERT_TRUE(service.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, 15000)) << read(QStringLiteral("service.out")).constData();
    }

    // What a user downloads: the configuration, the CA file beside it, and the key container.
    void writeDownload()
    {
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("download"))));
        ASSERT_TRUE(QFile::copy(path(QStringLiteral("ca.crt")), path(QStringLiteral("download/ca.crt"))));
        script(QStringLiteral("download/office.ovpn"),
               {"tls-client", "dev tun", "proto udp", "remote 10.201.0.2 1194", "ifconfig 10.202.0.2 10.202.0.1",
                "ca ca.crt", "remote-cert-tls server", "verb 3", ""});
        openssl({"pkcs12", "-export", "-inkey", path(QStringLiteral("client.key")), "-in", path(QStringLiteral("client.crt")),
                 "-out", path(QStringLiteral("download/office.p12")), "-passout", "pass:" + realvpn::kKeyPassword});
        QFile secret(path(QStringLiteral("password")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(realvpn::kKeyPassword.toUtf8());
    }

    void startClient(const QStringList& extra = {})
    {
        const QString home = path(QStringLiteral("home"));
        for (const char* sub : {"data", "config", "runtime", "cache"})
            ASSERT_TRUE(QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub)));
        QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("DISPLAY"), displayName);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ORVANE_SERVICE_SOCKET"), socket);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        for (const char* name : {"QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "LANGUAGE", "OrvaneInstallerConfigsPath",
                                 "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        QDir(shots).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(shots));
        client.setProcessEnvironment(env);
        client.setWorkingDirectory(home); // as started from the desktop
        client.setStandardErrorFile(path(QStringLiteral("client.err")));
        // The program folder as installed: the program, the engine and the translation.
        const QString program = path(QStringLiteral("program/orvanevpn"));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("program"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_DRIVE_HOST), program));
        ASSERT_TRUE(QFile::link(QStringLiteral(ORVANE_ENGINE_MODULE), path(QStringLiteral("program/orvane_engine.so"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANEVPN_QM), path(QStringLiteral("program/orvanevpn_uk.qm"))));
        client.start(program, QStringList{shots, path(QStringLiteral("download/office.ovpn")),
                                          path(QStringLiteral("download/office.p12")), path(QStringLiteral("password")),
                                          path(QStringLiteral("go"))} +
                                  extra);
        ASSERT_TRUE(client.waitForStarted(5000));
    }

    // Waits for a progress line of the client; false when it ended or did not say it in time.
    bool clientSays(const QString& line, int ms)
    {
        return waitUntil(
            [&] {
                clientOutput += QString::fromUtf8(client.readAllStandardOutput());
                return clientOutput.split(QLatin1Char('\n')).contains(line) || client.state() == QProcess::NotRunning;
            },
            ms) &&
               clientOutput.split(QLatin1Char('\n')).contains(line);
    }

    // An openvpn server in `far`, the service in `near`, and the client importing and connecting.
    void startSession(const netns::Namespace& near, const netns::Namespace& far, const QStringList& clientArgs = {})
    {
        ASSERT_TRUE(netns::wire(near, far));
        ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "tun", "--ifconfig", "10.202.0.1", "10.202.0.2", "--local",
                                             "10.201.0.2", "--lport", "1194"},
                                            far.exec()));
        ASSERT_NO_FATAL_FAILURE(startService(near));
        ASSERT_NO_FATAL_FAILURE(writeDownload());
        ASSERT_NO_FATAL_FAILURE(startClient(clientArgs));
    }

    void disconnectAndEnd()
    {
        QFile go(path(QStringLiteral("go")));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.close();
        ASSERT_TRUE(clientSays(QStringLiteral("DISCONNECTED"), 30000)) << diagnosis();
        ASSERT_TRUE(client.waitForFinished(20000)) << diagnosis();
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(client.exitCode(), 0) << diagnosis();
        clientOutput += QString::fromUtf8(client.readAllStandardOutput());
        std::fprintf(stderr, "client's progress:\n%s", qPrintable(clientOutput));
    }

    std::string diagnosis()
    {
        clientOutput += QString::fromUtf8(client.readAllStandardOutput());
        return ("client:\n" + clientOutput + "\nclient errors:\n" + QString::fromUtf8(read(QStringLiteral("client.err"))) +
                "\nclient log:\n" +
                QString::fromUtf8(read(QStringLiteral("home/data/Orvane/Tessaly_Client/Tessaly_Client.log"))) +
                "\nservice:\n" + QString::fromUtf8(read(QStringLiteral("service.out"))) + "\nserver:\n" +
                QString::fromUtf8(read(QStringLiteral("server.log"))))
            .toStdString();
    }

    QProcess display, service, client;
    QString displayName, socket, clientOutput;
    // One folder a test: the tests may run at once.
    const QString shots = QStringLiteral(ARTIFACT_DIR "/session/") +
                          QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

bool succeeds(const QStringList& args, QByteArray* out = nullptr)
{
    return realvpn::run(args.first(), args.mid(1), out) == 0;
}

// The client's tunnel address is gone from its namespace, within a few seconds.
bool tunnelGone(const netns::Namespace& near)
{
    return waitUntil(
        [&] {
            QByteArray now;
            return succeeds({"ip", "-n", near.name(), "-o", "addr", "show"}, &now) && !now.contains("10.202.0.2");
        },
        10000);
}

QByteArray readFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& name, const QByteArray& data)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

TEST_F(DesktopSession, ImportConnectAndDisconnectThroughTheWindow)
{
    netns::Namespace near(QStringLiteral("c")), far(QStringLiteral("s"));
    ASSERT_NO_FATAL_FAILURE(startSession(near, far));

    ASSERT_TRUE(clientSays(QStringLiteral("CONNECTED"), 90000)) << diagnosis();
    // The tunnel is up in the client's namespace and carries a ping to the server's end.
    QByteArray addresses;
    ASSERT_TRUE(succeeds({"ip", "-n", near.name(), "-o", "addr", "show"}, &addresses));
    EXPECT_TRUE(addresses.contains("inet 10.202.0.2 peer 10.202.0.1")) << addresses.constData();
    // Traffic crosses the tunnel: a listener on the server's tunnel address (its socket stays in
    // the server's namespace) is reached from the client's side.
    QTcpServer listener;
    QTcpSocket sender;
    {
        netns::Enter there(far);
        ASSERT_TRUE(there.ok());
        ASSERT_TRUE(listener.listen(QHostAddress(QStringLiteral("10.202.0.1")), 7777)) << listener.errorString().toStdString();
    }
    {
        netns::Enter here(near);
        ASSERT_TRUE(here.ok());
        sender.connectToHost(QStringLiteral("10.202.0.1"), 7777);
        ASSERT_TRUE(waitUntil([&] { return listener.hasPendingConnections(); }, 10000));
    }
    QTcpSocket* receiver = listener.nextPendingConnection();
    sender.write("through the tunnel");
    ASSERT_TRUE(waitUntil([&] { return receiver->bytesAvailable() >= 18; }, 10000));
    EXPECT_EQ(receiver->readAll(), QByteArray("through the tunnel"));
    // The imported configuration names the chosen container and carries no key of its own.
    const QString stored = path(QStringLiteral("home/data/Orvane/Tessaly_Client/Configs/office.ovpn"));
    QFile copy(stored);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << stored.toStdString();
    const QByteArray text = copy.readAll();
    EXPECT_TRUE(text.contains("\npkcs12 \"" + QFile::encodeName(path(QStringLiteral("download/office.p12"))) + "\""))
        << text.constData();
    EXPECT_FALSE(text.contains(realvpn::kKeyPassword.toUtf8()));

    ASSERT_NO_FATAL_FAILURE(disconnectAndEnd());
    EXPECT_TRUE(tunnelGone(near));

    for (const char* name : {"01-started", "02-import-file", "03-import-key", "04-imported", "05-connect-password",
                             "06-connected", "07-disconnected"}) {
        QFile png(shots + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
        ASSERT_TRUE(png.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(png.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8)) << name;
    }
}

// The imported configuration's file is deleted while its tunnel runs: the window tells it as
// removed (not as changed), the tunnel runs on, and Disconnect ends it and takes the row away
// without a word of a missing key.
TEST_F(DesktopSession, AConfigurationRemovedWhileConnectedIsToldAndItsRowGoesAtDisconnect)
{
    netns::Namespace near(QStringLiteral("c")), far(QStringLiteral("s"));
    ASSERT_NO_FATAL_FAILURE(startSession(near, far, {QStringLiteral("remove")}));
    ASSERT_TRUE(clientSays(QStringLiteral("CONNECTED"), 90000)) << diagnosis();
    // In the client's first language, Ukrainian.
    ASSERT_TRUE(clientSays(QStringLiteral("REMOVAL TOLD Конфігурацію «office» видалено з теки конфігурацій. Її з'єднання "
                                          "працює таким, яким його було запущено, доки його не буде від'єднано; тоді "
                                          "зникне і її рядок."),
                           20000))
        << diagnosis();
    QByteArray addresses;
    ASSERT_TRUE(succeeds({"ip", "-n", near.name(), "-o", "addr", "show"}, &addresses));
    EXPECT_TRUE(addresses.contains("inet 10.202.0.2 peer 10.202.0.1")) << "the tunnel runs on: " << addresses.constData();

    ASSERT_NO_FATAL_FAILURE(disconnectAndEnd());
    EXPECT_TRUE(clientOutput.split(QLatin1Char('\n')).contains(QStringLiteral("ROW GONE")));
    EXPECT_TRUE(tunnelGone(near));
}

// Her own profile, whose key is an inline container, imported after one whose key is a file and
// connected in each language she may have chosen: Ukrainian, the client's first, or English.
struct SessionLanguage {
    const char* name;
    const char* setting; // "Locale/Language" as she left it; none: the first start
    const char* keyTitle;
    const char* lastByteNote;
    const char* oneTooManyNote;
    const char* lineEnd; // her profile's, as the program that wrote it ends its lines
};

void PrintTo(const SessionLanguage& language, std::ostream* out)
{
    *out << language.name;
}

class DesktopSessionInLanguage : public DesktopSession, public ::testing::WithParamInterface<SessionLanguage> {
};

TEST_P(DesktopSessionInLanguage, AnInlineContainerIsKeptAsWrittenAndItsPasswordAskedAtConnect)
{
    const SessionLanguage& language = GetParam();
    if (language.setting) {
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("home/config/Orvane"))));
        ASSERT_TRUE(writeFile(path(QStringLiteral("home/config/Orvane/Tessaly_Client.conf")),
                              QByteArray("[Locale]\nLanguage=") + language.setting + '\n'));
    }
    // A container of her own, under a password in her language, in the profile as base64; the
    // Ukrainian session's profile ends its lines as Windows programs do.
    const QString password = QStringLiteral("пароль Олени 1");
    ASSERT_NO_FATAL_FAILURE(openssl({"pkcs12", "-export", "-inkey", path(QStringLiteral("client.key")), "-in",
                                     path(QStringLiteral("client.crt")), "-out", path(QStringLiteral("olena.p12")),
                                     "-passout", "pass:" + password}));
    const QByteArray base64 = readFile(path(QStringLiteral("olena.p12"))).toBase64();
    QByteArray block;
    for (qsizetype at = 0; at < base64.size(); at += 64)
        block += base64.mid(at, 64) + '\n';
    QByteArray text = "# профіль Олени\ntls-client\ndev tun\nproto udp\nremote 10.201.0.2 1194\n"
                      "ifconfig 10.202.0.2 10.202.0.1\nremote-cert-tls server\nverb 3\n<ca>\n" +
                      readFile(path(QStringLiteral("ca.crt"))) + "</ca>\n<pkcs12>\n" + block + "</pkcs12>\n";
    text.replace("\n", language.lineEnd);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("download"))));
    ASSERT_TRUE(writeFile(path(QStringLiteral("download/olena.ovpn")), text));
    ASSERT_TRUE(writeFile(path(QStringLiteral("olena-password")), password.toUtf8()));

    netns::Namespace near(QStringLiteral("c")), far(QStringLiteral("s"));
    ASSERT_NO_FATAL_FAILURE(startSession(near, far,
                                         {QStringLiteral("inline"), path(QStringLiteral("download/olena.ovpn")),
                                          path(QStringLiteral("olena-password"))}));
    const QString configs = path(QStringLiteral("home/data/Orvane/Tessaly_Client/Configs"));
    // Her prompt names her profile, in her language; the field takes what her agent takes and
    // not a byte more, and Enter does not send too long a password.
    ASSERT_TRUE(clientSays(QStringLiteral("KEY DIALOG TITLE ") + QString::fromUtf8(language.keyTitle), 60000))
        << diagnosis();
    EXPECT_TRUE(clientSays(QStringLiteral("KEY DIALOG NAMES ") + configs + QStringLiteral("/olena.ovpn"), 5000))
        << diagnosis();
    EXPECT_TRUE(clientSays(QStringLiteral("FIELD 16384 BYTES TAKEN ") + QString::fromUtf8(language.lastByteNote), 5000))
        << diagnosis();
    EXPECT_TRUE(clientSays(QStringLiteral("FIELD 16385 BYTES REFUSED ") + QString::fromUtf8(language.oneTooManyNote), 5000))
        << diagnosis();
    EXPECT_TRUE(clientSays(QStringLiteral("FIELD KEPT OPEN AT ENTER"), 10000)) << diagnosis();

    ASSERT_TRUE(clientSays(QStringLiteral("CONNECTED"), 90000)) << diagnosis();
    QByteArray addresses;
    ASSERT_TRUE(succeeds({"ip", "-n", near.name(), "-o", "addr", "show"}, &addresses));
    EXPECT_TRUE(addresses.contains("inet 10.202.0.2 peer 10.202.0.1")) << addresses.constData();
    // Her copy is her file as she wrote it (so no other profile's container is in it); the
    // earlier profile still names its own.
    EXPECT_EQ(readFile(configs + QStringLiteral("/olena.ovpn")), text);
    EXPECT_TRUE(readFile(configs + QStringLiteral("/office.ovpn"))
                    .contains("\npkcs12 \"" + QFile::encodeName(path(QStringLiteral("download/office.p12"))) + "\""));
    EXPECT_FALSE(clientOutput.contains(QStringLiteral("KEY DIALOG AT IMPORT")));

    ASSERT_NO_FATAL_FAILURE(disconnectAndEnd());
    EXPECT_TRUE(tunnelGone(near));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, DesktopSessionInLanguage,
    ::testing::Values(SessionLanguage{"Ukrainian", nullptr, "Ключ з'єднання «olena»", "Залишилось байтів: 0",
                                      "Задовге на 1 байт(ів): його не буде прийнято цілим", "\r\n"},
                      SessionLanguage{"English", "English", "Key of the connection \"olena\"", "Bytes left: 0",
                                      "Too long by 1 bytes: it would not be taken whole", "\n"}),
    [](const ::testing::TestParamInfo<SessionLanguage>& info) { return std::string(info.param.name); });
