// The window against Debian's openvpn behind the service, with a server that does not answer
// (a UDP port that takes packets and never replies): the row says that openvpn is retrying
// and why, and an attempt with a retry limit always ends with the reason.
#include "window_fixture.h"

#include <QTcpServer>
#include <QUdpSocket>

using namespace windowtest;

namespace {

const char* kOpenvpn = "/usr/sbin/openvpn";

class UnansweringServer : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        if (!QFile::exists(QString::fromLatin1(kOpenvpn)))
            GTEST_SKIP() << "openvpn is not installed (" << kOpenvpn << ")";
        QFile::remove(servicepaths::vpnProgramPath());
        ASSERT_TRUE(QFile::link(QStringLiteral(ORVANE_VPN_PROGRAM), servicepaths::vpnProgramPath()));
        ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
        // A key container openvpn opens: a self-signed certificate and its key.
        QProcess p;
        p.setWorkingDirectory(home.path());
        p.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                            "-keyout", "k.pem", "-out", "c.pem", "-subj", "/CN=client", "-days", "2"});
        ASSERT_TRUE(p.waitForFinished(20000) && p.exitCode() == 0) << p.readAllStandardError().constData();
        p.start(QStringLiteral("openssl"), {"pkcs12", "-export", "-in", "c.pem", "-inkey", "k.pem", "-out", "key.p12",
                                            "-passout", "pass:pw"});
        ASSERT_TRUE(p.waitForFinished(20000) && p.exitCode() == 0) << p.readAllStandardError().constData();
    }

    // The configuration, its password saved: no prompt comes in the way.
    void configure(const QStringList& extra)
    {
        QStringList lines{"tls-client", "proto udp", "dev null",
                          QStringLiteral("remote 127.0.0.1 %1").arg(silent.localPort()),
                          "ca " + home.path(QStringLiteral("c.pem")), "pkcs12 " + home.path(QStringLiteral("key.p12")),
                          // Short waits keep the test quick: openvpn's handshake window and its pause between tries.
                          "hand-window 2", "connect-retry 1 1", "verb 3"};
        lines << extra;
        const QString path = configDir() + QStringLiteral("/office.ovpn");
        writeFile(path, lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        store->entries[QDir::toNativeSeparators(path)] = QStringLiteral("pw");
    }

    QString logs() const
    {
        QByteArray all;
        for (const QFileInfo& f : QDir(logsDir()).entryInfoList(QDir::Files))
            all += readFile(f.absoluteFilePath());
        return QString::fromUtf8(all);
    }

    QUdpSocket silent;
};

} // namespace

TEST_F(UnansweringServer, TheRowShowsOpenvpnRetryingAndWhy)
{
    configure({});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    prompts->shown.clear();
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    // The first try ends after the handshake window (2 s); the row says so at once.
    const QString retrying = QStringLiteral("retrying: the server does not answer (TLS handshake failed)");
    ASSERT_TRUE(waitUntil([&] { return c->nameLabel->text().contains(retrying); }, 15000))
        << c->nameLabel->text().toStdString() << "\n" << logs().toStdString();
    EXPECT_EQ(c->state, ConfigurationState::InProgress);
    EXPECT_TRUE(prompts->requests.isEmpty());
    // Stopped by the user: no error, the row plain again.
    auto* cancel = w.findChild<QPushButton*>(QStringLiteral("buttonCancelConnection"));
    ASSERT_TRUE(cancel && cancel->isVisibleTo(&w));
    cancel->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    EXPECT_EQ(c->nameLabel->text(), QStringLiteral("<html><b>office</b></html>"));
    QTest::qWait(300);
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->shown.join('\n').toStdString();
}

TEST_F(UnansweringServer, WithARetryLimitTheEndIsToldEveryTime)
{
    configure({"connect-retry-max 1"});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    prompts->shown.clear();
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        c->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::InProgress; }));
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle && prompts->shown.size() >= run; }, 20000))
            << logs().toStdString();
        EXPECT_EQ(prompts->shown.size(), run) << prompts->shown.join('\n').toStdString();
        EXPECT_EQ(prompts->shown.last(), QStringLiteral("error|Connection \"office\": The VPN server could not be reached"));
    }
}

// The reasons as real openvpn gives them: a TCP port where nothing listens, and a server (Debian's
// openvpn on loopback) that does not accept the client's certificate.
TEST_F(UnansweringServer, AClosedTcpPortIsToldAsARefusedConnection)
{
    QTcpServer probe; // a port that was free a moment ago, closed again
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    configure({});
    QString text = QString::fromUtf8(readFile(configDir() + QStringLiteral("/office.ovpn")));
    text.replace(QStringLiteral("proto udp"), QStringLiteral("proto tcp-client"))
        .replace(QStringLiteral("remote 127.0.0.1 %1").arg(silent.localPort()), QStringLiteral("remote 127.0.0.1 %1").arg(port));
    writeFile(configDir() + QStringLiteral("/office.ovpn"), text.toUtf8());
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    const QString retrying = QStringLiteral("retrying: the server refused the connection (nothing answers at its port)");
    EXPECT_TRUE(waitUntil([&] { return c->nameLabel->text().contains(retrying); }, 15000))
        << c->nameLabel->text().toStdString() << "\n" << logs().toStdString();
    w.findChild<QPushButton*>(QStringLiteral("buttonCancelConnection"))->click();
    EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
}

TEST_F(UnansweringServer, AServerThatRefusesTheCertificateIsToldSo)
{
    // The server's own CA, which the client trusts; the client's certificate is its own.
    auto openssl = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(home.path());
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(20000) && p.exitCode() == 0;
    };
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
    ASSERT_TRUE(openssl(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-subj", "/CN=ca", "-days", "2"}));
    ASSERT_TRUE(openssl(QStringList{"req"} + ec + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=server"}));
    ASSERT_TRUE(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", "server.crt", "-days", "2"}));
    silent.close();
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0)); // the server's port, free for it once closed
    const quint16 port = silent.localPort();
    silent.close();
    QProcess server;
    server.setWorkingDirectory(home.path());
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QString::fromLatin1(kOpenvpn),
                 {"--tls-server", "--dh", "none", "--dev", "null", "--proto", "udp", "--local", "127.0.0.1", "--port",
                  QString::number(port), "--ca", "ca.crt", "--cert", "server.crt", "--key", "server.key", "--verb", "3"});
    QByteArray serverLog;
    ASSERT_TRUE(waitUntil([&] {
        serverLog += server.readAll();
        return serverLog.contains("link local (bound)");
    }, 10000)) << serverLog.constData();
    configure({});
    QString text = QString::fromUtf8(readFile(configDir() + QStringLiteral("/office.ovpn")));
    text.replace(QStringLiteral("remote 127.0.0.1 0"), QStringLiteral("remote 127.0.0.1 %1").arg(port))
        .replace("ca " + home.path(QStringLiteral("c.pem")), "ca " + home.path(QStringLiteral("ca.crt")));
    writeFile(configDir() + QStringLiteral("/office.ovpn"), text.toUtf8());
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    const QString retrying = QStringLiteral("retrying: the server did not accept this client's certificate");
    EXPECT_TRUE(waitUntil([&] { return c->nameLabel->text().contains(retrying); }, 15000))
        << c->nameLabel->text().toStdString() << "\n" << logs().toStdString();
    w.findChild<QPushButton*>(QStringLiteral("buttonCancelConnection"))->click();
    EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    server.kill();
    server.waitForFinished(3000);
}
