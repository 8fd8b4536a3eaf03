// A user's PKCS#12 containers as the openssl tool exports them, through the real service, the
// VPN program and openvpn to a loopback server: each that openvpn can open connects with its
// right password; one that no password opens is told by its cause, once, without her being
// asked again; a wrong password is told and asked for again.
#include "pbmac1_container.h"
#include "service_users.h"
#include "support/proc_events.h"
#include "support/processes.h"

#include <QFile>
#include <cstring>
#include <QScopeGuard>
#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <gtest/gtest.h>

namespace {

using svcusers::Client;
using fakevpn::waitUntil;

class ContainerCause : public svcusers::Fixture {
protected:
    // `name`.p12 as openssl exports the client's key with `options`, and a configuration
    // naming it, in Alice's home.
    void export12(const QString& name, const QStringList& options)
    {
        openssl(QStringList{"pkcs12", "-export", "-in", path("client.crt"), "-inkey", path("client.key"), "-passout",
                            "pass:" + realvpn::kKeyPassword, "-out", path(name + ".p12")} +
                options);
        script(name + ".ovpn", {"dev null", "remote 127.0.0.1 1194", "tls-client", "proto udp", "ca ca.crt",
                                "pkcs12 " + name + ".p12", "remote-cert-tls server", "verb 3"});
        for (const QString& f : {name + ".ovpn", QStringLiteral("ca.crt"), name + ".p12"})
            ASSERT_NO_FATAL_FAILURE(give(path(f), aliceHome, alice));
    }

    // Starts `name`.ovpn on a new connection of `c`'s; its id.
    QString start(Client& c, const QString& name)
    {
        c.send({"create"});
        const QString id = c.expect({"create"}).section(QLatin1Char('\t'), 1);
        c.send({"setConfig", id, aliceHome + '/' + name + ".ovpn"});
        c.send({"setLog", id, aliceHome + '/' + name + ".log"});
        c.send({"connect", id});
        return id;
    }

    int count(Client& c, const QString& signal, const QString& id)
    {
        return int(c.lines().filter(QStringLiteral("signal\t%1\t%2\t").arg(signal, id)).size());
    }
};

} // namespace

TEST_F(ContainerCause, EachExportConnectsOrIsToldByItsCauseAndOnlyAWrongPasswordIsAskedAgain)
{
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194"}, ns->exec()));
    // openssl 3's default (AES-256-CBC under PBES2), the older exports (RC2-40 and 3DES, which
    // need OpenSSL's legacy provider), one without a MAC, and one damaged inside what its MAC
    // covers.
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("aes"), {}));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("legacy"), {"-legacy"}));
    ASSERT_NO_FATAL_FAILURE(
        export12(QStringLiteral("3des"), {"-keypbe", "PBE-SHA1-3DES", "-certpbe", "PBE-SHA1-3DES", "-macalg", "sha1"}));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("nomac"), {"-nomac"}));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("damaged"), {}));
    {
        QFile f(aliceHome + QStringLiteral("/damaged.p12"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        ASSERT_TRUE(f.seek(0));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // RFC 9579's container, whose MAC is PBMAC1, under its own password.
    {
        QFile f(path(QStringLiteral("pbmac1.p12")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(pbmac1Container()), 2702);
    }
    script(QStringLiteral("pbmac1.ovpn"), {"dev null", "remote 127.0.0.1 1194", "tls-client", "proto udp", "ca ca.crt",
                                           "pkcs12 pbmac1.p12", "verb 3"});
    for (const QString f : {"pbmac1.ovpn", "pbmac1.p12"})
        ASSERT_NO_FATAL_FAILURE(give(path(f), aliceHome, alice));
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, alice, group);
    ASSERT_FALSE(c.expect({"ready"}).isEmpty());
    c.send({"password", realvpn::kKeyPassword});
    ASSERT_FALSE(c.expect({"password", "done"}).isEmpty());

    for (const QString name : {"aes", "legacy", "3des"}) {
        SCOPED_TRACE(name.toStdString());
        const QString id = start(c, name);
        ASSERT_FALSE(c.expect({"signal", "connected", id}, 60000).isEmpty())
            << c.lines().join('\n').toStdString() << read(QStringLiteral("alice/") + name + ".log").constData();
        EXPECT_EQ(count(c, QStringLiteral("passwordVerificationFailed"), id), 0);
        EXPECT_EQ(count(c, QStringLiteral("needPassword"), id), 1);
        c.send({"disconnect", id});
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
    }

    const struct {
        const char* name;
        const char* reason;
        QString password;
    } refused[] = {{"damaged", "key-file-damaged", realvpn::kKeyPassword},
                   {"nomac", "key-file-no-mac", realvpn::kKeyPassword},
                   {"pbmac1", "key-file-unsupported PBMAC1", QStringLiteral("1234")}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        c.send({"password", r.password});
        ASSERT_FALSE(c.expect({"password", "done"}).isEmpty());
        const QString id = start(c, QString::fromLatin1(r.name));
        const QString fatal = c.expect({"signal", "fatalError", id}, 60000);
        EXPECT_TRUE(fatal.contains(QStringLiteral("TOKEN_REASON %1: ").arg(QLatin1String(r.reason))))
            << fatal.toStdString() << "\n" << c.lines().join('\n').toStdString();
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
        EXPECT_EQ(count(c, QStringLiteral("fatalError"), id), 1);
        EXPECT_EQ(count(c, QStringLiteral("needPassword"), id), 1);
        EXPECT_EQ(count(c, QStringLiteral("passwordVerificationFailed"), id), 0);
    }

    // A wrong password: told, asked again, and the right one then connects. openvpn never
    // had the wrong one.
    c.send({"password", QStringLiteral("wrong")});
    ASSERT_FALSE(c.expect({"password", "done"}).isEmpty());
    const QString id = start(c, QStringLiteral("legacy"));
    ASSERT_FALSE(c.expect({"signal", "passwordVerificationFailed", id}, 60000).isEmpty()) << c.lines().join('\n').toStdString();
    c.send({"password", realvpn::kKeyPassword});
    ASSERT_FALSE(c.expect({"signal", "connected", id}, 60000).isEmpty()) << c.lines().join('\n').toStdString();
    EXPECT_GE(count(c, QStringLiteral("needPassword"), id), 2);
    EXPECT_EQ(count(c, QStringLiteral("fatalError"), id), 0);
    EXPECT_FALSE(read(QStringLiteral("alice/legacy.log")).contains("Decoding PKCS12 failed"));
    c.send({"disconnect", id});
    EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
}

// Every process an attempt starts (the VPN program, root's openvpn, the holder of her agent and
// her agent) has ended when her client is told the attempt ended: after her disconnect at the
// password question with openvpn deaf to signals, after her disconnect once up, and after the
// VPN program is killed mid-handshake. Counted by pid: the VPN program the service started and
// what descends from it, whatever group or session it went to.
TEST_F(ContainerCause, NothingAnAttemptStartedOutlivesItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194"}, ns->exec()));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("aes"), {}));
    // A server that never answers: the handshake goes on until the program is killed.
    script(QStringLiteral("silent.ovpn"), {"dev null", "remote 127.0.0.1 1199", "tls-client", "proto udp", "ca ca.crt",
                                           "pkcs12 aes.p12", "remote-cert-tls server", "verb 3"});
    ASSERT_NO_FATAL_FAILURE(give(path(QStringLiteral("silent.ovpn")), aliceHome, alice));
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, alice, group);
    ASSERT_FALSE(c.expect({"ready"}).isEmpty());
    const pid_t svc = pid_t(service.processId());
    const auto isProgram = [](pid_t pid, const char* program) {
        return testprocs::sameFile(QStringLiteral("/proc/%1/exe").arg(pid), QString::fromLatin1(program));
    };

    enum class End { DeafAtTheQuestion, UpAndDisconnected, KilledMidHandshake };
    const struct {
        const char* what;
        End end;
    } rows[] = {{"her disconnect while openvpn is deaf", End::DeafAtTheQuestion},
                {"her disconnect once up", End::UpAndDisconnected},
                {"the VPN program killed mid-handshake", End::KilledMidHandshake}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        testprocs::ProcessTree attempt([&](const proc_event& e) {
            if (e.what != proc_event::PROC_EVENT_EXEC)
                return false;
            const pid_t pid = e.event_data.exec.process_tgid;
            QFile statFile(QStringLiteral("/proc/%1/stat").arg(pid));
            const QByteArray stat = statFile.open(QIODevice::ReadOnly) ? statFile.readAll() : QByteArray();
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            return fields.value(1).toInt() == svc && isProgram(pid, ORVANE_VPN_PROGRAM);
        });
        if (!attempt.ok())
            GTEST_SKIP() << "needs the kernel's process events (root)";
        // What a failure leaves goes all the same.
        const auto leftovers = qScopeGuard([&] {
            for (const pid_t pid : attempt.pids())
                ::kill(pid, SIGKILL);
        });
        // openvpn made deaf to every signal but SIGKILL, as one busy in work it does not break off
        // (a container's key derivation): held in a ptrace stop by this test, which never lets a
        // signal through (a stopped process would be woken when its group is orphaned).
        pid_t deaf = 0;
        const auto deafen = [&](pid_t pid) {
            ASSERT_EQ(::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr), 0) << std::strerror(errno);
            ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr), 0);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, __WALL), pid);
            deaf = pid;
        };
        const auto released = qScopeGuard([&] {
            if (deaf > 0)
                while (::waitpid(deaf, nullptr, WNOHANG | __WALL) > 0) {
                }
        });
        const auto program = [&](const char* which) {
            pid_t found = 0;
            waitUntil([&] {
                for (const pid_t pid : attempt.pids())
                    if (testprocs::running(pid) && isProgram(pid, which))
                        found = pid;
                return found != 0;
            });
            return found;
        };
        c.send({"password", row.end == End::UpAndDisconnected ? realvpn::kKeyPassword : QString()});
        ASSERT_FALSE(c.expect({"password", "done"}).isEmpty());
        const QString id = start(c, row.end == End::KilledMidHandshake ? QStringLiteral("silent") : QStringLiteral("aes"));
        ASSERT_FALSE(c.expect({"signal", "needPassword", id}, 60000).isEmpty()) << c.lines().join('\n').toStdString();
        switch (row.end) {
        case End::DeafAtTheQuestion: {
            const pid_t openvpn = program(realvpn::kOpenvpn);
            ASSERT_GT(openvpn, 0);
            ASSERT_NO_FATAL_FAILURE(deafen(openvpn));
            c.send({"disconnect", id});
            break;
        }
        case End::UpAndDisconnected:
            ASSERT_FALSE(c.expect({"signal", "connected", id}, 60000).isEmpty()) << c.lines().join('\n').toStdString();
            c.send({"disconnect", id});
            break;
        case End::KilledMidHandshake: {
            c.send({"replyPassword", id, realvpn::kKeyPassword});
            // openvpn has the password her agent checked and tries the server.
            ASSERT_TRUE(waitUntil([&] { return read(QStringLiteral("alice/silent.log")).contains("link remote"); }, 30000))
                << read(QStringLiteral("alice/silent.log")).constData();
            const pid_t vpnProgram = program(ORVANE_VPN_PROGRAM);
            const pid_t openvpn = program(realvpn::kOpenvpn);
            ASSERT_GT(vpnProgram, 0);
            ASSERT_GT(openvpn, 0);
            ASSERT_NO_FATAL_FAILURE(deafen(openvpn));
            ASSERT_EQ(::kill(vpnProgram, SIGKILL), 0);
            break;
        }
        }
        ASSERT_FALSE(c.expect({"signal", "disconnected", id}, 30000).isEmpty()) << c.lines().join('\n').toStdString();
        const std::set<pid_t> started = attempt.pids();
        EXPECT_GE(started.size(), row.end == End::DeafAtTheQuestion ? 2u : 4u) << "the attempt's processes were not seen";
        QStringList running;
        for (const pid_t pid : started)
            if (testprocs::runsOn(pid)) {
                QFile status(QStringLiteral("/proc/%1/status").arg(pid));
                running << QString::fromUtf8(status.open(QIODevice::ReadOnly) ? status.read(300) : QByteArray());
            }
        EXPECT_TRUE(running.isEmpty()) << running.join('\n').toStdString();
        EXPECT_FALSE(attempt.overrun());
    }
}
