#pragma once
// End-to-end set-up with Debian's openvpn: a throw-away CA with server and client
// certificates (the client key encrypted), a server run directly, and the service's own VPN
// program (Tessaly_serv) placed in the service folder of a fake_vpn-style fixture.
#include "fake_vpn_fixture.h"
#include "support/processes.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace realvpn {

inline const char* kOpenvpn = "/usr/sbin/openvpn";
// Holds a double quote and a backslash: the reply's quoting reaches openvpn unchanged.
inline const QString kKeyPassword = QStringLiteral("se\"cr\\et pw");

// Runs a program to its end; its exit code, or -1.
inline int run(const QString& program, const QStringList& args, QByteArray* output = nullptr, int ms = 20000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline bool processGone(qint64 pid)
{
    return pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
}

// The children of process `pid` (all its threads), and the processes below it.
using testprocs::childrenOf;
using testprocs::descendants;

inline int freeUdpPort()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int port = 30000 + int(QRandomGenerator::global()->bounded(30000));
        QUdpSocket probe;
        if (probe.bind(QHostAddress::LocalHost, quint16(port)))
            return port;
    }
    return 0;
}

class Fixture : public fakevpn::Fixture {
protected:
    void SetUp() override
    {
        if (!QFile::exists(QString::fromLatin1(kOpenvpn)))
            GTEST_SKIP() << "openvpn is not installed (" << kOpenvpn << ")";
        fakevpn::Fixture::SetUp();
        QFile::remove(servicepaths::vpnProgramPath());
        ASSERT_TRUE(QFile::link(QStringLiteral(ORVANE_VPN_PROGRAM), servicepaths::vpnProgramPath()));
        ASSERT_NO_FATAL_FAILURE(makeCertificates());
    }
    void TearDown() override
    {
        fakevpn::stopProcess(server, 3000);
        fakevpn::Fixture::TearDown();
    }

    void openssl(const QStringList& args)
    {
        QByteArray out;
        ASSERT_EQ(run(QStringLiteral("openssl"), args, &out), 0) << out.constData();
    }

    void makeCertificates()
    {
        const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", path("ca.key"), "-out",
                 path("ca.crt"), "-subj", "/CN=Test CA", "-days", "2"});
        for (const QString& n : {QStringLiteral("server"), QStringLiteral("client")}) {
            openssl({"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", path(n + ".key"), "-out",
                     path(n + ".csr"), "-subj", "/CN=" + n});
            QFile ext(path(n + ".ext"));
            ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
            ext.write(n == QLatin1String("server") ? "extendedKeyUsage=serverAuth\nkeyUsage=digitalSignature\n"
                                                   : "extendedKeyUsage=clientAuth\nkeyUsage=digitalSignature\n");
            ext.close();
            openssl({"x509", "-req", "-in", path(n + ".csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
                     "-CAcreateserial", "-out", path(n + ".crt"), "-days", "2", "-extfile", path(n + ".ext")});
        }
        openssl({"pkcs8", "-topk8", "-in", path("client.key"), "-out", path("client.enc.key"), "-v2", "aes-256-cbc",
                 "-passout", "pass:" + kKeyPassword});
    }

    // A server without a device on a free loopback UDP port, put in `udp`.
    void startLoopbackServer(int& udp)
    {
        udp = freeUdpPort();
        ASSERT_NE(udp, 0);
        ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", QString::number(udp)}));
    }

    // Starts the server side; `wrap` prefixes the command (for a network namespace).
    void startServer(const QStringList& options, const QStringList& wrap = {})
    {
        QStringList args = wrap;
        args << QString::fromLatin1(kOpenvpn) << options
             << QStringList{"--tls-server", "--dh", "none", "--proto", "udp", "--ca", path("ca.crt"), "--cert",
                            path("server.crt"), "--key", path("server.key"), "--verb", "3"};
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.setStandardOutputFile(path("server.log"));
        server.start(args.takeFirst(), args);
        ASSERT_TRUE(server.waitForStarted(5000));
    }

    QString clientConfig(const QStringList& lines)
    {
        return script(QStringLiteral("client.ovpn"),
                      lines + QStringList{"tls-client", "proto udp", "ca ca.crt", "cert client.crt", "key client.enc.key",
                                          "remote-cert-tls server", "verb 3"});
    }

    // The files a client configuration of clientConfig() names, itself first.
    static QStringList clientFiles()
    {
        return {QStringLiteral("client.ovpn"), QStringLiteral("ca.crt"), QStringLiteral("client.crt"),
                QStringLiteral("client.enc.key")};
    }

    // Copies each of `files` from the test's folder into `folder` as `user`'s, over a copy
    // there before.
    void copyAsHers(const QString& folder, uid_t user, const QStringList& files)
    {
        for (const QString& f : files) {
            QFile::remove(folder + QLatin1Char('/') + f);
            ASSERT_TRUE(QFile::copy(path(f), folder + QLatin1Char('/') + f));
            ASSERT_EQ(::chown(QFile::encodeName(folder + QLatin1Char('/') + f).constData(), user, user), 0);
        }
    }

    // Starts `config` through `t` with its log at `log`, her key's password answered wrong
    // first and right after; `asked` counts the questions. Returns the attempt's id.
    qint64 startWrongPasswordFirst(Tessaly& t, const QString& config, const QString& log, int& asked)
    {
        const qint64 id = t.create();
        t.setConfig(id, config);
        t.setLog(id, log);
        QObject::connect(&t, &Tessaly::needPassword, &t, [&t, &asked](qint64 who, const QString&) {
            t.replyPassword(who, ++asked == 1 ? QStringLiteral("wrong") : kKeyPassword);
        });
        t.connect(id);
        return id;
    }

    // `folder` becomes `user`'s alone, and she reaches it as anywhere: through folders she may
    // pass (the test's folder).
    void makeHers(const QString& folder, uid_t user)
    {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), user, user), 0);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        ::chmod(QFile::encodeName(dir.path()).constData(), 0711);
    }

    QProcess server;
};

} // namespace realvpn
