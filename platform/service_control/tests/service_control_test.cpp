/*
 * Checks the service controls against real processes and sockets instead of mocks. A shell script
 * in a temporary folder plays the service manager's tool: marker files in that folder set its
 * answers, and it logs each call, so a test can also prove that the tool was not run. The socket
 * tests bind real Unix sockets, with and without a listener, to tell a leftover socket file from a
 * service that answers.
 */
#include "service_control/service_control.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

// A stand-in for systemctl: records its arguments and answers from the files beside it.
class FakeSystemctl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile tool(dir.filePath(QStringLiteral("systemctl")));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        // "show" exits with 0 even without a loadstate file, so only its empty output tells that
        // the unit is unknown. The other two commands end with the exit code of "test -f", so a
        // marker file turns failure into success.
        tool.write("#!/bin/sh\n"
                   "d=$(dirname \"$0\")\n"
                   "echo \"$*\" >> \"$d/calls\"\n"
                   "case \"$1\" in\n"
                   "  show) cat \"$d/loadstate\" 2>/dev/null; exit 0;;\n"
                   "  is-active) test -f \"$d/active\";;\n"
                   "  start) test -f \"$d/startable\";;\n"
                   "esac\n");
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // For the marker files the existence alone matters, hence the empty default text. The file is
    // closed when f goes out of scope, so the script sees the full content on its next run.
    void put(const char* name, const QByteArray& text = QByteArray())
    {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // One entry per run of the script, oldest first; a missing log gives an empty list, not a
    // failure.
    QStringList calls() const
    {
        QFile f(dir.filePath(QStringLiteral("calls")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    }
    SystemdServiceControl control() const
    {
        return SystemdServiceControl(QStringLiteral("OrvaneVPNSvc.service"), QStringLiteral("OrvaneVPNSvc"),
                                     dir.filePath(QStringLiteral("systemctl")));
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(FakeSystemctl, InstalledFollowsTheLoadState)
{
    auto c = control();
    EXPECT_FALSE(c.installed()); // no answer at all
    // The newline is part of the test: without trimming, this answer would not equal "not-found"
    // and the unit would count as installed.
    put("loadstate", "not-found\n");
    EXPECT_FALSE(c.installed());
    put("loadstate", "loaded\n");
    EXPECT_TRUE(c.installed());
    EXPECT_EQ(calls().first(), QStringLiteral("show -p LoadState --value OrvaneVPNSvc.service"));
    EXPECT_EQ(c.backendName(), QStringLiteral("systemd"));
    EXPECT_EQ(c.serviceName(), QStringLiteral("OrvaneVPNSvc"));
}

TEST_F(FakeSystemctl, StartIsAskedOnlyWhenNotRunningAndDoesNotWait)
{
    auto c = control();
    EXPECT_FALSE(c.running());
    // Here is-active fails, so the start request is really sent, and the script refuses it because
    // "startable" does not exist yet.
    EXPECT_FALSE(c.start()); // refused
    put("startable");
    EXPECT_TRUE(c.start());
    EXPECT_TRUE(calls().contains(QStringLiteral("start --no-block OrvaneVPNSvc.service")));
    put("active");
    // The log already holds the earlier calls, so the check below compares the growth: one entry
    // from running() and one from the query that start() makes first.
    const qsizetype before = calls().size();
    EXPECT_TRUE(c.running());
    EXPECT_TRUE(c.start());
    EXPECT_EQ(calls().size(), before + 2); // two is-active queries, no start
}

TEST(SystemdServiceControl, AMissingToolMeansNothingIsKnown)
{
    // The process cannot start, so run() gives -1, and all three calls must turn that into false.
    SystemdServiceControl c(QStringLiteral("x.service"), QStringLiteral("x"), QStringLiteral("/nonexistent/systemctl"));
    EXPECT_FALSE(c.installed());
    EXPECT_FALSE(c.running());
    EXPECT_FALSE(c.start());
}

TEST(SocketServiceControl, RunsWhileItsSocketIsThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("svc.sock"));
    SocketServiceControl control(path, QStringLiteral("OrvaneVPNSvc"));
    EXPECT_TRUE(control.installed());
    EXPECT_FALSE(control.running());
    EXPECT_FALSE(control.start());

    // A plain file of that name is not a service.
    QFile plain(path);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(control.running());
    QFile::remove(path);

    // bind() alone creates the socket file. There is no listen() here on purpose:
    // SocketServiceControl judges by the file and does not connect.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The address was zeroed and the name is shorter than the array, so the copied path stays
    // zero-terminated.
    ASSERT_LT(size_t(native.size()), sizeof addr.sun_path);
    ::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_TRUE(control.running());
    EXPECT_TRUE(control.start());
    ::close(fd);
}

namespace {

// A Unix socket bound at `path`, listening or not (a socket file of a service that is gone).
int boundSocket(const QString& path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    ::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    // ADD_FAILURE marks the test as failed but does not end it, so the descriptor is returned in
    // any case. The caller closes it.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listening && ::listen(fd, 16) != 0))
        ADD_FAILURE() << "cannot make the socket " << native.constData();
    return fd;
}

} // namespace

// A service answering on the socket is installed and running whatever manages it, and systemd
// is not asked; a socket file no one listens on is no service, and then systemd is asked.
TEST_F(FakeSystemctl, AServiceThatAnswersOnTheSocketNeedsNoServiceManager)
{
    const QString path = dir.filePath(QStringLiteral("svc.sock"));
    // The control holds its own copy of the fake-tool control, but both use the same script, so
    // its calls land in the log that calls() reads.
    SocketFirstServiceControl c(path, std::make_shared<SystemdServiceControl>(control()));
    EXPECT_FALSE(c.installed()); // no socket, and systemd does not know the unit
    EXPECT_FALSE(c.running());
    EXPECT_EQ(c.backendName(), QStringLiteral("systemd"));
    EXPECT_EQ(c.serviceName(), QStringLiteral("OrvaneVPNSvc"));

    // The file exists but a connection to it is refused, so start() must fall through to the tool.
    const int stale = boundSocket(path, false);
    EXPECT_FALSE(serviceAnswers(path));
    put("startable");
    EXPECT_TRUE(c.start());
    EXPECT_TRUE(calls().contains(QStringLiteral("start --no-block OrvaneVPNSvc.service")));
    ::close(stale);
    // Closing a bound socket leaves its file behind, and bind() fails on a path that exists, so
    // the file must go before the next socket is made.
    QFile::remove(path);

    const int listening = boundSocket(path, true);
    // Dropping the log makes the final check absolute: an empty list proves that none of the calls
    // in between ran the tool.
    QFile::remove(dir.filePath(QStringLiteral("calls")));
    EXPECT_TRUE(serviceAnswers(path));
    EXPECT_TRUE(c.installed());
    EXPECT_TRUE(c.running());
    EXPECT_TRUE(c.start());
    EXPECT_EQ(calls(), QStringList());
    ::close(listening);
}

TEST(ServiceAnswers, OnlyAListeningSocketAnswers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(serviceAnswers(dir.filePath(QStringLiteral("none.sock"))));
    EXPECT_FALSE(serviceAnswers(dir.path())); // a folder
    EXPECT_FALSE(serviceAnswers(QString()));
    // 200 characters plus the folder exceed the address field, so this is refused before a socket
    // is made.
    EXPECT_FALSE(serviceAnswers(dir.path() + QLatin1Char('/') + QString(200, QLatin1Char('x')))); // too long a name
}
