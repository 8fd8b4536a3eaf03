// The window against Debian's openvpn behind the service, with a server that does not answer
// (a UDP port that takes packets and never replies): the row says that openvpn is retrying
// and why, and an attempt with a retry limit always ends with the reason.
#include "challenging_server.h"
#include "config_check.h"
#include "netns.h"
#include "support/pkcs11_ids.h"
#include "support/processes.h"
#include "userbytes.h"
#include "window_fixture.h"

#include <unistd.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <sys/resource.h>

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
        ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                             "k.pem", "-out", "c.pem", "-subj", "/CN=client", "-days", "2"}));
        ASSERT_TRUE(openssl({"pkcs12", "-export", "-in", "c.pem", "-inkey", "k.pem", "-out", "key.p12", "-passout", "pass:pw"}));
    }

    // The configuration `source` imported through the window, its container's password typed
    // and saved.
    void importWithContainerPassword(const QString& source)
    {
        MainWindow& w = makeWindow();
        ASSERT_TRUE(w.startupChecks());
        prompts->shown.clear();
        prompts->files = {source};
        prompts->onContainer = [](ContainerChoice& choice) {
            choice.password = QStringLiteral("pw");
            choice.savePassword = true;
            return true;
        };
        w.importClicked();
    }

    // The common server set-up scripts' client template with `extra` lines of other profiles
    // after it: imported with `shown` told (given the source's path), stored as her bytes, and
    // connected with nothing told.
    void templateImportsAndConnects(const QByteArray& extra, const std::function<QStringList(const QString&)>& shown);

    // The configuration `name` connects from its Connect button, and nothing is shown to her.
    void connectsWithoutAWord(const QString& name)
    {
        const ConfigurationStatePtr c = byName(name);
        ASSERT_TRUE(c);
        c->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected || c->state == ConfigurationState::Idle; },
                              30000))
            << logs().toStdString();
        EXPECT_EQ(c->state, ConfigurationState::Connected) << prompts->shown.join('\n').toStdString() << logs().toStdString();
        EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->shown.join('\n').toStdString();
    }

    // The openssl tool run in the home folder.
    ::testing::AssertionResult openssl(const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(home.path());
        p.start(QStringLiteral("openssl"), args);
        if (p.waitForFinished(20000) && p.exitCode() == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "openssl " << args.join(' ').toStdString() << ": "
                                             << p.readAllStandardError().constData();
    }

    // The configuration, its password saved: no prompt comes in the way. The server is the
    // silent UDP port unless a port is given; `ca` is the certificate the server is checked by.
    void configure(const QStringList& extra, const QString& proto = QStringLiteral("udp"), quint16 port = 0,
                   const QString& ca = QStringLiteral("c.pem"))
    {
        QStringList lines{"tls-client", "proto " + proto, "dev null",
                          QStringLiteral("remote 127.0.0.1 %1").arg(port != 0 ? port : silent.localPort()),
                          "ca " + home.path(ca), "pkcs12 " + home.path(QStringLiteral("key.p12")),
                          // Short waits keep the test quick: openvpn's handshake window and its pause between tries.
                          "hand-window 2", "connect-retry 1 1", "verb 3"};
        lines << extra;
        const QString path = configDir() + QStringLiteral("/office.ovpn");
        writeFile(path, lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        store->entries[QDir::toNativeSeparators(path)] = QStringLiteral("pw");
    }

    // What the window shows for an error of office's that it words as `worded`.
    static QString officeError(const QString& worded)
    {
        return QStringLiteral("error|") +
               QCoreApplication::translate("MainWindow", "Connection \"%1\": %2").arg(QStringLiteral("office"), worded);
    }

    // The window opened, its start-up checks passed and its notices cleared; office's row in `c`.
    void openOffice(ConfigurationStatePtr& c)
    {
        MainWindow& w = makeWindow();
        ASSERT_TRUE(w.startupChecks());
        prompts->shown.clear();
        c = byName(QStringLiteral("office"));
        ASSERT_TRUE(c);
    }

    // Her office.ovpn at `path` with `text`, `owner`'s and its password saved, started from the
    // window until its row is idle with a message: `shown` is all the window showed, `ends` how
    // often the service told the attempt's end.
    void attemptShows(const QString& path, const QByteArray& text, uid_t owner, QString& shown, qsizetype& ends)
    {
        writeFile(path, text);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
        store->entries[QDir::toNativeSeparators(path)] = QStringLiteral("pw");
        ConfigurationStatePtr c;
        ASSERT_NO_FATAL_FAILURE(openOffice(c));
        QSignalSpy ended(controller.get(), &Tessaly::disconnected);
        c->connectButton->click();
        EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle && !prompts->shown.isEmpty(); }, 20000))
            << logs().toStdString();
        QTest::qWait(300);
        shown = prompts->shown.join('\n');
        ends = ended.size();
    }

    // Her configuration folder `mine` and `files` in it ("" the folder itself; no link followed)
    // become `owner`'s, the folder hers alone and reached through the test's home as through
    // any folder she may pass.
    void makeMineHers(const QString& mine, std::initializer_list<const char*> files, uid_t owner)
    {
        ASSERT_TRUE(QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                           QFileDevice::ExeOther));
        ASSERT_TRUE(QFile::setPermissions(mine, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        for (const char* f : files)
            ASSERT_EQ(::lchown(QFile::encodeName(*f ? mine + QLatin1Char('/') + QString::fromLatin1(f) : mine).constData(),
                               owner, owner),
                      0)
                << f;
    }

    // The row comes to say that openvpn is retrying, and for `reason`.
    ::testing::AssertionResult showsRetrying(const ConfigurationStatePtr& c, const QString& reason)
    {
        const QString retrying = QStringLiteral("retrying: ") + reason;
        if (waitUntil([&] { return c->nameLabel->text().contains(retrying); }, 15000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << c->nameLabel->text().toStdString() << "\n" << logs().toStdString();
    }

    // The attempt stopped as a user stops it, by the window's Cancel.
    void cancelAttempt(const ConfigurationStatePtr& c)
    {
        auto* cancel = window->findChild<QPushButton*>(QStringLiteral("buttonCancelConnection"));
        ASSERT_TRUE(cancel && cancel->isVisibleTo(window.get()));
        cancel->click();
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    }

    // A CA of the server's and what it issues, made by the openssl tool; `expired` certificates
    // ended on 2025-03-01 (`openssl ca` takes dates in the past).
    void issue(const QString& name, bool expired)
    {
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
        if (!QFile::exists(home.path(QStringLiteral("ca.crt")))) {
            if (!underRoot) {
                ASSERT_TRUE(openssl(QStringList{"req", "-x509"} + ec +
                                    QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-subj", "/CN=ca", "-days", "2"}));
            } else {
                ASSERT_TRUE(openssl(QStringList{"req", "-x509"} + ec +
                                    QStringList{"-keyout", "root.key", "-out", "root.crt", "-subj", "/CN=root", "-days", "2"}));
                // root, a policy CA under it, and the issuing CA under that.
                writeFile(home.path(QStringLiteral("ca.ext")), "basicConstraints=critical,CA:true\nkeyUsage=keyCertSign,cRLSign\n");
                for (const auto& [name, issuer] : {std::pair{QStringLiteral("policy"), QStringLiteral("root")},
                                                   std::pair{QStringLiteral("ca"), QStringLiteral("policy")}}) {
                    ASSERT_TRUE(openssl(QStringList{"req"} + ec +
                                        QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name}));
                    ASSERT_TRUE(openssl({"x509", "-req", "-in", name + ".csr", "-CA", issuer + ".crt", "-CAkey", issuer + ".key",
                                         "-out", name + ".crt", "-days", "2", "-extfile", "ca.ext"}));
                }
                writeFile(home.path(QStringLiteral("cas.crt")), readFile(home.path(QStringLiteral("root.crt"))) +
                                                                    readFile(home.path(QStringLiteral("policy.crt"))) +
                                                                    readFile(home.path(QStringLiteral("ca.crt"))));
            }
            writeFile(home.path(QStringLiteral("ca.cnf")),
                      "[ca]\ndefault_ca=d\n[d]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\ndefault_md=sha256\n"
                      "policy=p\nunique_subject=no\n[p]\ncommonName=supplied\n"
                      // What `remote-cert-tls server` (and a server's `remote-cert-tls client`) asks of them.
                      "[server]\nkeyUsage=digitalSignature,keyAgreement\nextendedKeyUsage=serverAuth\n"
                      // What old profiles' `ns-cert-type server` asks of it.
                      "nsCertType=server\n"
                      "[client]\nkeyUsage=digitalSignature,keyAgreement\nextendedKeyUsage=clientAuth\n");
            writeFile(home.path(QStringLiteral("index.txt")), "");
            writeFile(home.path(QStringLiteral("serial")), "1000\n");
        }
        ASSERT_TRUE(openssl(QStringList{"req"} + ec +
                            QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name}));
        const QStringList dates = expired ? QStringList{"-startdate", "20240101000000Z", "-enddate", "20250301120000Z"}
                                          : QStringList{"-days", "2"};
        ASSERT_TRUE(openssl(QStringList{"ca", "-batch", "-notext", "-config", "ca.cnf", "-cert", "ca.crt", "-keyfile",
                                        "ca.key", "-in", name + ".csr", "-out", name + ".crt", "-extensions",
                                        name == QLatin1String("server") ? "server" : "client"} +
                            dates));
        // The chain a server sends: its own certificate and the intermediate CA's.
        if (underRoot)
            writeFile(home.path(name + QStringLiteral("-chain.crt")), readFile(home.path(name + QStringLiteral(".crt"))) +
                                                                         readFile(home.path(QStringLiteral("ca.crt"))) +
                                                                         readFile(home.path(QStringLiteral("policy.crt"))));
    }

    // Debian's openvpn as the server on loopback, with the certificate `name` of the CA; its port.
    quint16 startServer(const QString& name, const QStringList& extra = {})
    {
        silent.close();
        if (!silent.bind(QHostAddress::LocalHost, 0)) // the server's port, free for it once closed
            return 0;
        const quint16 port = silent.localPort();
        silent.close();
        server.setWorkingDirectory(home.path());
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QString::fromLatin1(kOpenvpn),
                     QStringList{"--tls-server", "--dh", "none", "--dev", "null", "--proto", "udp", "--local", "127.0.0.1", "--port",
                      QString::number(port), "--ca", "ca.crt", "--cert", name + ".crt", "--key", name + ".key", "--verb",
                      "3"} + extra);
        QByteArray serverLog;
        if (!waitUntil([&] {
                serverLog += server.readAll();
                return serverLog.contains("link local (bound)");
            }, 10000))
            return 0;
        return port;
    }

    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(3000);
        }
        WindowFixture::TearDown();
    }

    enum class Issued { Valid, Expired, SelfSigned };
    // office's row in `c`, its Connect clicked: against the server of a certificate the CA
    // issued, with the client's container holding one the CA issued or its own self-signed one
    // (made in SetUp); the container's password saved unless not `saved`.
    void connectToServer(ConfigurationStatePtr& c, Issued server, Issued client, bool saved = true)
    {
        ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("server"), server == Issued::Expired));
        if (client != Issued::SelfSigned) {
            ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("client"), client == Issued::Expired));
            ASSERT_TRUE(openssl({"pkcs12", "-export", "-in", "client.crt", "-inkey", "client.key", "-out", "key.p12",
                                 "-passout", "pass:pw"}));
        }
        const quint16 port = startServer(QStringLiteral("server"));
        ASSERT_NE(port, 0);
        configure({}, QStringLiteral("udp"), port, QStringLiteral("ca.crt"));
        if (!saved)
            store->entries.clear();
        ASSERT_NO_FATAL_FAILURE(openOffice(c));
        c->connectButton->click();
    }

    // The attempt ended by itself with `message` as its only word, and was not tried again.
    ::testing::AssertionResult endsWith(const ConfigurationStatePtr& c, const QString& message)
    {
        const QString shown = QStringLiteral("error|") + QCoreApplication::translate("MainWindow", "Connection \"%1\": %2")
                                                              .arg(QStringLiteral("office"), message);
        if (!waitUntil([&] { return c->state == ConfigurationState::Idle && !prompts->shown.isEmpty(); }, 20000))
            return ::testing::AssertionFailure() << c->nameLabel->text().toStdString() << "\n" << logs().toStdString();
        QTest::qWait(300);
        if (prompts->shown != QStringList{shown})
            return ::testing::AssertionFailure() << prompts->shown.join('\n').toStdString();
        if (restarts() != 1)
            return ::testing::AssertionFailure() << "tried again:\n" << logs().toStdString();
        return ::testing::AssertionSuccess();
    }

    // openvpn's restarts, as the connection log has its state lines.
    qsizetype restarts() const
    {
        qsizetype n = 0;
        for (const QString& line : logs().split(QLatin1Char('\n')))
            n += line.startsWith(QLatin1String(">STATE:")) && line.contains(QLatin1String(",RECONNECTING,"));
        return n;
    }

    QString logs() const
    {
        QByteArray all;
        for (const QFileInfo& f : QDir(logsDir()).entryInfoList(QDir::Files))
            all += readFile(f.absoluteFilePath());
        return QString::fromUtf8(all);
    }

    QUdpSocket silent;
    QProcess server;
    bool underRoot = false; // the CA that issues is two levels under root.crt
};

} // namespace

TEST_F(UnansweringServer, TheRowShowsOpenvpnRetryingAndWhy)
{
    configure({});
    ConfigurationStatePtr c;
    ASSERT_NO_FATAL_FAILURE(openOffice(c));
    c->connectButton->click();
    // The first try ends after the handshake window (2 s); the row says so at once.
    ASSERT_TRUE(showsRetrying(c, QStringLiteral("the server does not answer (TLS handshake failed)")));
    EXPECT_EQ(c->state, ConfigurationState::InProgress);
    EXPECT_TRUE(prompts->requests.isEmpty());
    // Stopped by the user: no error, the row plain again.
    ASSERT_NO_FATAL_FAILURE(cancelAttempt(c));
    EXPECT_EQ(c->nameLabel->text(), QStringLiteral("<html><b>office</b></html>"));
    QTest::qWait(300);
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->shown.join('\n').toStdString();
}

// The client's own time-out ends the first try while openvpn still waits for a server that
// never answered: she reads that the server does not answer, in her language.
TEST_F(UnansweringServer, TheTimeOutOfAServerThatNeverAnsweredSaysSo)
{
    configure({"hand-window 60"});
    ORXAppSettings::instance()->values()[QStringLiteral("ConnectionTimeout")] = 1;
    for (const bool inUkrainian : {false, true}) {
        SCOPED_TRACE(inUkrainian ? "Ukrainian" : "English");
        std::optional<UkrainianInterface> translation;
        if (inUkrainian) {
            translation.emplace();
            ASSERT_TRUE(translation->loaded);
        }
        ConfigurationStatePtr c;
        ASSERT_NO_FATAL_FAILURE(openOffice(c));
        MainWindow::Timing timing = fastTiming();
        timing.minuteMs = 3000;
        window->setTiming(timing);
        c->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle && !prompts->shown.isEmpty(); }, 20000))
            << logs().toStdString();
        const QString timedOut = QCoreApplication::translate("MainWindow", "Can't establish connection to server due timed out");
        const QString told =
            QStringLiteral("error|") +
            QCoreApplication::translate("MainWindow", "Connection \"%1\": %2")
                .arg(QStringLiteral("office"),
                     QCoreApplication::translate("MainWindow", "%1 (%2)")
                         .arg(timedOut, QCoreApplication::translate("VpnMessages", "the server does not answer")));
        EXPECT_EQ(prompts->shown.join('\n').toStdString(), told.toStdString()) << logs().toStdString();
    }
}

TEST_F(UnansweringServer, WithARetryLimitTheEndIsToldEveryTime)
{
    configure({"connect-retry-max 1"});
    ConfigurationStatePtr c;
    ASSERT_NO_FATAL_FAILURE(openOffice(c));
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
    configure({}, QStringLiteral("tcp-client"), port);
    ConfigurationStatePtr c;
    ASSERT_NO_FATAL_FAILURE(openOffice(c));
    c->connectButton->click();
    EXPECT_TRUE(showsRetrying(c, QStringLiteral("the server refused the connection (nothing answers at its port)")));
    cancelAttempt(c);
}

// A server that refuses the client's certificate (its own, self-signed) is told so once, and the
// attempt ends: trying again would meet the same certificates.
TEST_F(UnansweringServer, AServerThatRefusesTheCertificateIsToldOnceAndNotRetried)
{
    ConfigurationStatePtr c;
    ASSERT_NO_FATAL_FAILURE(connectToServer(c, Issued::Valid, Issued::SelfSigned));
    EXPECT_TRUE(endsWith(c, QStringLiteral("The server did not accept this client's certificate")));
}

// The client's own time-out and openvpn's handshake window end at about the same time, in
// either order: a refused certificate is told as the refusal every time, in either language.
TEST_F(UnansweringServer, ARefusedCertificateIsToldTheSameWhicheverTimeOutEndsItFirst)
{
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("server"), false));
    const quint16 port = startServer(QStringLiteral("server"));
    ASSERT_NE(port, 0);
    // hand-window 2; her own self-signed certificate. At verb 4 openvpn writes its settings at
    // every start, some hundred lines, more than the log's rate takes in a try.
    configure({"verb 4"}, QStringLiteral("udp"), port, QStringLiteral("ca.crt"));
    ORXAppSettings::instance()->values()[QStringLiteral("ConnectionTimeout")] = 1;
    for (const bool inUkrainian : {false, true}) {
        SCOPED_TRACE(inUkrainian ? "Ukrainian" : "English");
        std::optional<UkrainianInterface> translation;
        if (inUkrainian) {
            translation.emplace();
            ASSERT_TRUE(translation->loaded);
        }
        const QString told =
            QStringLiteral("error|") +
            QCoreApplication::translate("MainWindow", "Connection \"%1\": %2")
                .arg(QStringLiteral("office"),
                     QCoreApplication::translate("VpnMessages", "The server did not accept this client's certificate"));
        // One window and one connection for all ten: the service limits the lines of one
        // connection id, and the reason of the tenth try must pass it as the first one's did.
        ConfigurationStatePtr c;
        ASSERT_NO_FATAL_FAILURE(openOffice(c));
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(i);
            // A server of its own each time: one in openvpn's point-to-point mode keeps the
            // last client's handshake for its own hand-window.
            server.kill();
            server.waitForFinished(3000);
            server.start(QString::fromLatin1(kOpenvpn),
                         {"--tls-server", "--dh", "none", "--dev", "null", "--proto", "udp", "--local", "127.0.0.1",
                          "--port", QString::number(port), "--ca", "ca.crt", "--cert", "server.crt", "--key",
                          "server.key", "--verb", "3"});
            QByteArray serverLog;
            ASSERT_TRUE(waitUntil([&] {
                serverLog += server.readAll();
                return serverLog.contains("link local (bound)");
            }, 10000)) << serverLog.constData();
            // The client's "minute" from before openvpn's 2 seconds end to after them.
            MainWindow::Timing timing = fastTiming();
            timing.minuteMs = 1600 + 100 * i;
            window->setTiming(timing);
            prompts->shown.clear();
            c->connectButton->click();
            ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle && !prompts->shown.isEmpty(); }, 20000))
                << logs().toStdString();
            QTest::qWait(300);
            EXPECT_EQ(prompts->shown.join('\n').toStdString(), told.toStdString()) << logs().toStdString();
        }
    }
}

// The container's password asked and answered at once, and then the certificate refused: the
// server's refusal is told, not the user's slowness (the password is asked before the
// handshake's time begins).
TEST_F(UnansweringServer, APasswordAnsweredAtOnceAndThenARefusedCertificateIsToldAsTheRefusal)
{
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.password = QStringLiteral("pw");
        return true;
    };
    ConfigurationStatePtr c;
    ASSERT_NO_FATAL_FAILURE(connectToServer(c, Issued::Valid, Issued::SelfSigned, false));
    EXPECT_TRUE(endsWith(c, QStringLiteral("The server did not accept this client's certificate")));
    EXPECT_EQ(prompts->requests.size(), 1);
}

// The user's own certificate out of date: told with its last day, read from her container.
TEST_F(UnansweringServer, AnExpiredOwnCertificateIsToldWithItsDate)
{
    ConfigurationStatePtr c;
    ASSERT_NO_FATAL_FAILURE(connectToServer(c, Issued::Valid, Issued::Expired));
    EXPECT_TRUE(endsWith(c, QStringLiteral("Your certificate expired on 2025-03-01; a new certificate is needed to connect")));
}

TEST_F(UnansweringServer, AnExpiredServerCertificateIsToldOnceAndNotRetried)
{
    ConfigurationStatePtr c;
    ASSERT_NO_FATAL_FAILURE(connectToServer(c, Issued::Expired, Issued::Valid));
    EXPECT_TRUE(endsWith(c, QStringLiteral("The server's certificate has expired; the server's administrator must renew it")));
}

// openvpn's wait between tries (its connect-retry seconds, long here): the row tells when the
// next try comes, and its Connect tries at once.
TEST_F(UnansweringServer, DuringTheWaitBetweenTriesTheRowTellsTheNextTryAndConnectTriesNow)
{
    configure({"connect-retry 120 120"});
    ConfigurationStatePtr c;
    ASSERT_NO_FATAL_FAILURE(openOffice(c));
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->nextTry.isValid(); }, 15000)) << logs().toStdString();
    EXPECT_GT(QDateTime::currentDateTime().secsTo(c->nextTry), 60);
    QTest::qWait(300); // openvpn stays held: nothing of a next try clears the wait
    ASSERT_TRUE(c->nextTry.isValid());
    EXPECT_TRUE(c->nameLabel->text().contains(QStringLiteral("retrying: the server does not answer (TLS handshake "
                                                             "failed); next try at ") +
                                              c->nextTry.toString(QStringLiteral("HH:mm:ss"))))
        << c->nameLabel->text().toStdString();
    EXPECT_TRUE(c->connectButton->isEnabled());
    EXPECT_TRUE(c->reconnectButton->isEnabled());
    EXPECT_EQ(c->state, ConfigurationState::InProgress);

    // The next try starts now: its handshake window (2 s) ends long before the wait would.
    c->connectButton->click();
    EXPECT_FALSE(c->connectButton->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return restarts() == 2; }, 30000))
        << logs().toStdString();
    ASSERT_TRUE(waitUntil([&] { return c->nextTry.isValid(); }));
    EXPECT_EQ(c->state, ConfigurationState::InProgress);
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->shown.join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(cancelAttempt(c));
    EXPECT_FALSE(c->nextTry.isValid());
}

// openvpn run on the text the service makes of a provider's configuration (a chain under its
// root, `remote-cert-tls server`, tls-crypt) writes the whole handshake, "VERIFY OK: depth=0"
// last, the line that tells a refused client certificate from a server that gave up: the head's
// fold of repeated messages leaves it.
TEST_F(UnansweringServer, TheCheckedConfigurationKeepsTheWholeHandshakeInOpenvpnsLog)
{
    underRoot = true;
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("server"), false));
    QProcess genkey;
    genkey.setWorkingDirectory(home.path());
    genkey.start(QString::fromLatin1(kOpenvpn), {"--genkey", "tls-crypt", "tc.key"});
    ASSERT_TRUE(genkey.waitForFinished(20000) && genkey.exitCode() == 0);
    const quint16 port = startServer(QStringLiteral("server"),
                                     {"--ca", "cas.crt", "--cert", "server-chain.crt", "--tls-crypt", "tc.key"});
    ASSERT_NE(port, 0);
    const QByteArray text = QStringLiteral("client\nproto udp\ndev null\nremote 127.0.0.1 %1\nca root.crt\ncert c.pem\n"
                                           "key k.pem\ntls-crypt tc.key\nremote-cert-tls server\nhand-window 3\nverb 3\n")
                                .arg(port)
                                .toUtf8();
    ConfigFiles files;
    files.read = [&](const QString& name, QString*) -> std::optional<QByteArray> { return readFile(home.path(name)); };
    files.resolveModule = [](const QString&) { return QString(); };
    const ConfigCheck checked = checkConfigurationText(text, files);
    ASSERT_TRUE(checked.error.isEmpty()) << checked.error.toStdString();
    writeFile(home.path(QStringLiteral("checked.conf")), checked.text);

    QProcess client;
    client.setWorkingDirectory(home.path());
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QString::fromLatin1(kOpenvpn), {"--config", "checked.conf"});
    QByteArray out;
    // The server ignores the client's self-signed certificate after it sent its own, and the
    // handshake window ends the try.
    EXPECT_TRUE(waitUntil([&] {
        out += client.readAll();
        return out.contains("TLS key negotiation failed");
    }, 20000)) << out.constData();
    client.kill();
    client.waitForFinished(3000);
    out += client.readAll();
    EXPECT_TRUE(out.contains("VERIFY OK: depth=0, CN=server")) << out.constData();
}

// openvpn's own refusals before it connects, as Debian's openvpn gives them behind the service:
// told in the user's language, not in openvpn's words.
TEST_F(UnansweringServer, OpenvpnsRefusalBeforeItConnectsIsToldInTheUsersLanguage)
{
    UkrainianInterface uk;
    ASSERT_TRUE(uk.loaded);
    const struct {
        const char* lines;
        const char* source;
    } cases[] = {
        {"tls-client\nremote 127.0.0.1 1194\n",
         "The configuration names no network device (dev): the VPN program cannot start without one"},
        {"tls-client\ndev null\nproto tcp-client\n", "The configuration names no VPN server (remote)"},
        {"tls-client\ndev null\nnobind\n", "The configuration names no VPN server (remote)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.lines);
        const QString path = configDir() + QStringLiteral("/office.ovpn");
        writeFile(path, QByteArray(k.lines) + "ca " + QFile::encodeName(home.path(QStringLiteral("c.pem"))) +
                            "\npkcs12 " + QFile::encodeName(home.path(QStringLiteral("key.p12"))) + "\n");
        store->entries[QDir::toNativeSeparators(path)] = QStringLiteral("pw");
        const QString worded = QCoreApplication::translate("VpnMessages", k.source);
        ASSERT_NE(worded, QString::fromLatin1(k.source));
        const QString shown = QStringLiteral("error|") +
                              QCoreApplication::translate("MainWindow", "Connection \"%1\": %2").arg(QStringLiteral("office"), worded);
        ConfigurationStatePtr c;
        ASSERT_NO_FATAL_FAILURE(openOffice(c));
        c->connectButton->click();
        EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle && !prompts->shown.isEmpty(); }, 20000))
            << logs().toStdString();
        EXPECT_EQ(prompts->shown, QStringList{shown}) << logs().toStdString();
        window.reset();
    }
}

// A key file of hers that holds no key: openvpn's words name the block the service may have put
// inline; she is told of her file and its line, in her language.
TEST_F(UnansweringServer, AKeyFileThatIsNoKeyIsToldOfHerLine)
{
    UkrainianInterface uk;
    ASSERT_TRUE(uk.loaded);
    const QString notes = home.path(QStringLiteral("notes.key"));
    writeFile(notes, "my notes, not a key\n");
    configure({"tls-crypt " + notes}); // its line 10
    ConfigurationStatePtr c;
    ASSERT_NO_FATAL_FAILURE(openOffice(c));
    c->connectButton->click();
    const QString worded =
        QCoreApplication::translate("VpnMessages", "%1 (line %2)")
            .arg(QCoreApplication::translate("VpnMessages",
                                             "%2, named by %1, holds no OpenVPN static key (\"openvpn --genkey secret\" "
                                             "makes one)")
                     .arg(QStringLiteral("tls-crypt"), notes))
            .arg(10);
    EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle && !prompts->shown.isEmpty(); }, 20000))
        << logs().toStdString();
    EXPECT_EQ(prompts->shown.join('\n').toStdString(), officeError(worded).toStdString()) << logs().toStdString();
    EXPECT_FALSE(prompts->shown.join('\n').contains(QLatin1String("INLINE")));
}

// A value openvpn would stop on after reading her options (a tunnel MTU below its least,
// keepalive times it does not take) is refused at Connect and told on her line, in her
// language, with none of openvpn's English; her configuration is another user's, which the
// service checks.
TEST_F(UnansweringServer, AValueOpenvpnStopsOnIsToldOnHerLine)
{
    UkrainianInterface uk;
    ASSERT_TRUE(uk.loaded);
    const uid_t nobody = 65534;
    const QString mine = configDir();
    ASSERT_TRUE(QFile::copy(home.path(QStringLiteral("key.p12")), mine + QStringLiteral("/key.p12")));
    ASSERT_NO_FATAL_FAILURE(makeMineHers(mine, {"", "key.p12"}, nobody));
    const struct {
        const char* line; // her line 6
        QString reason;
    } rows[] = {
        {"tun-mtu 10",
         QCoreApplication::translate("VpnMessages",
                                     "The service refused the configuration: openvpn takes %3 or more in option %1, not %2")
             .arg(QStringLiteral("tun-mtu"), QStringLiteral("10"), QStringLiteral("100"))},
        {"keepalive 10 5",
         QCoreApplication::translate("VpnMessages",
                                     "The service refused the configuration: openvpn does not take %1 %2 %3; both times "
                                     "must be above 0 and the second at least twice the first")
             .arg(QStringLiteral("keepalive"), QStringLiteral("10"), QStringLiteral("5"))},
        // Where openvpn would print its English, or name a --local she does not have.
        {"opt-verify",
         QCoreApplication::translate("VpnMessages",
                                     "The service refused the configuration: option %1 is a server's; the VPN program "
                                     "runs as a client")
             .arg(QStringLiteral("opt-verify"))},
        {"tls-cipher TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384:DEFAULT",
         QCoreApplication::translate("VpnMessages",
                                     "The service refused the configuration: openvpn does not take %2 in option %1")
             .arg(QStringLiteral("tls-cipher"), QStringLiteral("TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384:DEFAULT"))},
        {"ifconfig 127.0.0.1 10.8.0.1",
         QCoreApplication::translate("VpnMessages",
                                     "The service refused the configuration: openvpn does not take option %1 together "
                                     "with %2 as it stands here")
             .arg(QStringLiteral("ifconfig"), QStringLiteral("remote"))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        QString all;
        qsizetype ends = 0;
        ASSERT_NO_FATAL_FAILURE(attemptShows(mine + QStringLiteral("/office.ovpn"),
                                             QStringLiteral("tls-client\nproto udp\ndev null\nremote 127.0.0.1 %1\n"
                                                            "pkcs12 key.p12\n%2\nhand-window 2\nconnect-retry 1 1\n")
                                                 .arg(silent.localPort())
                                                 .arg(QString::fromLatin1(row.line))
                                                 .toUtf8(),
                                             nobody, all, ends));
        const QString worded = QCoreApplication::translate("VpnMessages", "%1 (line %2)").arg(row.reason).arg(6);
        EXPECT_EQ(all.toStdString(), officeError(worded).toStdString()) << logs().toStdString();
        EXPECT_EQ(ends, 1) << "the refused attempt's end, told once";
        window.reset();
    }
}

// Every file of hers refused at Connect, by the service or by openvpn, is told in her language
// with her file and its line as the service found it, whatever the client's own rule finds.
TEST_F(UnansweringServer, EveryFileRefusedAtConnectNamesHerFileAndLine)
{
    UkrainianInterface uk;
    ASSERT_TRUE(uk.loaded);
    // Her folder and files, as another user's: the service checks them and reads them as hers.
    const uid_t nobody = 65534;
    const QString mine = configDir();
    const auto at = [&](const char* name) { return mine + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(QFile::copy(home.path(QStringLiteral("c.pem")), at("c.pem")));
    ASSERT_TRUE(QFile::copy(home.path(QStringLiteral("key.p12")), at("key.p12")));
    writeFile(at("notes.pem"), "my notes, no certificate\n");
    ASSERT_TRUE(QFile::link(at("c.pem"), at("link.pem")));
    ASSERT_NO_FATAL_FAILURE(makeMineHers(mine, {"", "c.pem", "notes.pem", "key.p12", "link.pem"}, nobody));
    const QString missing = QStringLiteral("ta.key"); // named as her line names it
    const char* doesNotExist = "The service refused the configuration: %2, named by %1, does not exist";
    // Her bytes that are no certificate, as the service judges them before openvpn runs.
    const char* noCertificate = "The service refused the configuration: %1 holds no certificate";
    const struct {
        const char* extra;
        const char* ca;
        const char* option; // the line's option and file, and the text naming them
        QString file;
        const char* text;
        int line;
    } cases[] = {
        {"tls-auth ta.key 1", "c.pem", "tls-auth", missing, doesNotExist, 7},
        {"crl-verify ta.key", "c.pem", "crl-verify", missing, doesNotExist, 7},
        {"", "link.pem", "ca", QStringLiteral("link.pem"),
         "The service refused the configuration: %2, named by %1, cannot be reached without symbolic links", 5},
        {"", "notes.pem", "ca", QStringLiteral("notes.pem"), noCertificate, 5},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        const QString path = at("office.ovpn");
        const QString reason = QCoreApplication::translate("VpnMessages", k.text);
        ASSERT_NE(reason, QString::fromLatin1(k.text)) << "in Ukrainian";
        const QString option = QString::fromLatin1(k.option);
        const QString named = k.text == noCertificate
                                  ? reason.arg(QCoreApplication::translate("VpnMessages", "%2, named by %1,").arg(option, k.file))
                                  : reason.arg(option, k.file);
        const QString worded = QCoreApplication::translate("VpnMessages", "%1 (line %2)").arg(named).arg(k.line);
        const QString shown = QStringLiteral("error|") + QCoreApplication::translate("MainWindow", "Connection \"%1\": %2")
                                                             .arg(QStringLiteral("office"), worded);
        QString all;
        qsizetype ends = 0;
        ASSERT_NO_FATAL_FAILURE(attemptShows(path,
                                             QStringLiteral("tls-client\nproto udp\ndev null\nremote 127.0.0.1 %1\nca %2\n"
                                                            "pkcs12 key.p12\n%3\nhand-window 2\nconnect-retry 1 1\n")
                                                 .arg(silent.localPort())
                                                 .arg(QString::fromLatin1(k.ca), QString::fromLatin1(k.extra))
                                                 .toUtf8(),
                                             nobody, all, ends));
        EXPECT_EQ(all.toStdString(), shown.toStdString()) << logs().toStdString();
        EXPECT_EQ(ends, 1) << "the refused attempt's end, told once";
        window.reset();
    }
}

// What openvpn or her agent cannot load is told in her language by her file and line, the
// service's own reason, with none of openvpn's English and no time field of its lines (verb 4
// puts microseconds after the time): a damaged extra-certs file, a tls-auth file that holds no
// key and a pkcs12 file that is no container, which the service finds before openvpn runs. (The window takes no cert line without a key
// container or token, with which openvpn takes none: the service tells a cert of an ordinary
// user's that openvpn cannot load alike, see FileNotLoaded in the service's tests.)
TEST_F(UnansweringServer, WhatOpenvpnCannotLoadNamesHerFileAndLineInHerLanguage)
{
    UkrainianInterface uk;
    ASSERT_TRUE(uk.loaded);
    const uid_t nobody = 65534;
    const QString mine = configDir();
    const auto at = [&](const char* name) { return mine + QLatin1Char('/') + QString::fromLatin1(name); };
    for (const char* f : {"c.pem", "k.pem", "key.p12"})
        ASSERT_TRUE(QFile::copy(home.path(QString::fromLatin1(f)), at(f)));
    writeFile(at("notes.pem"), "my notes, no certificate\n");
    ASSERT_NO_FATAL_FAILURE(makeMineHers(mine, {"", "c.pem", "k.pem", "notes.pem", "key.p12"}, nobody));
    const auto subject = [](const char* option) {
        return QCoreApplication::translate("VpnMessages", "%2, named by %1,").arg(QLatin1String(option), QStringLiteral("notes.pem"));
    };
    const QString fileText =
        QCoreApplication::translate("VpnMessages", "The service refused the configuration: %1 holds no certificate");
    ASSERT_NE(fileText, QStringLiteral("The service refused the configuration: %1 holds no certificate")) << "in Ukrainian";
    const struct {
        const char* name;
        const char* keyLines; // line 5
        const char* extra;    // line 6
        QString reason;       // as she reads it, before its line
        int line;
    } cases[] = {
        {"extra-certs", "pkcs12 key.p12\n", "extra-certs notes.pem", fileText.arg(subject("extra-certs")), 6},
        {"tls-auth", "pkcs12 key.p12\n", "tls-auth notes.pem 1",
         QCoreApplication::translate("VpnMessages", "The service refused the configuration: %1 holds no OpenVPN static key "
                                                    "(\"openvpn --genkey secret\" makes one)")
             .arg(subject("tls-auth")), 6},
        {"pkcs12", "pkcs12 notes.pem\n", "",
         QCoreApplication::translate("VpnMessages",
                                     "The service refused the configuration: %1 is no key container (PKCS#12), or it is damaged")
             .arg(subject("pkcs12")), 5},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = at("office.ovpn");
        QByteArray text = QStringLiteral("tls-client\nproto udp\ndev null\nca c.pem\n%1%2\nremote 127.0.0.1 %3\n"
                                         "hand-window 2\nconnect-retry 1 1\nverb 4\n")
                              .arg(QString::fromLatin1(k.keyLines), QString::fromLatin1(k.extra))
                              .arg(silent.localPort())
                              .toUtf8();
        if (!*k.extra)
            text.replace("\n\nremote", "\nremote"); // no empty line 6
        const QString worded = QCoreApplication::translate("VpnMessages", "%1 (line %2)").arg(k.reason).arg(k.line);
        const QString shown = QStringLiteral("error|") + QCoreApplication::translate("MainWindow", "Connection \"%1\": %2")
                                                             .arg(QStringLiteral("office"), worded);
        QString all;
        qsizetype ends = 0;
        ASSERT_NO_FATAL_FAILURE(attemptShows(path, text, nobody, all, ends));
        EXPECT_EQ(all.toStdString(), shown.toStdString()) << logs().toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("us="))) << all.toStdString();
        for (const char* english : {"Error reading", "Cannot load", "Insufficient key", "PKCS#12 container", "named by", "TOKEN_REASON", "reports"})
            EXPECT_FALSE(all.contains(QLatin1String(english))) << all.toStdString();
        EXPECT_EQ(ends, 1);
        window.reset();
    }
}

// A configuration made on Windows: CP1251 comments, its container and chain named in CP1251
// beside it, CRLF line ends. Imported, the copy is the file as written but for the container's
// line, and the chain lies in the configuration folder under its own name; connected, Debian's
// openvpn opens the files of those very names and connects to a server on loopback.
TEST_F(UnansweringServer, AFileInAnotherEncodingIsStoredAsWrittenAndConnectsWithItsContainer)
{
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("server"), false));
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("client"), false));
    const QString incoming = home.path(QStringLiteral("incoming"));
    ASSERT_TRUE(QDir().mkpath(incoming));
    // "ключ.p12", which Qt cannot name: the tool writes it under another name first.
    const QByteArray container = QFile::encodeName(incoming) + "/\xea\xeb\xfe\xf7.p12";
    ASSERT_TRUE(openssl({"pkcs12", "-export", "-in", "client.crt", "-inkey", "client.key", "-out", "incoming/k.p12",
                         "-passout", "pass:pw"}));
    ASSERT_EQ(std::rename(QFile::encodeName(incoming + QStringLiteral("/k.p12")).constData(), container.constData()), 0);
    const QByteArray chain = "\xeb\xe0\xed\xf6\xfe\xe3.crt"; // "ланцюг.crt"
    {
        QFile f;
        ASSERT_TRUE(userbytes::open(f, userbytes::text(QFile::encodeName(incoming) + '/' + chain), QIODevice::WriteOnly));
        f.write(readFile(home.path(QStringLiteral("ca.crt"))));
    }
    const quint16 port = startServer(QStringLiteral("server"));
    ASSERT_NE(port, 0);
    const QByteArray head = "# \xcd\xe0\xeb\xe0\xf8\xf2\xf3\xe2\xe0\xed\xed\xff \xea\xeb\xfe\xf7\xe0 (" + QByteArray(80, '\xe0') +
                            ")\r\ntls-client\r\nproto udp\r\ndev null\r\nremote 127.0.0.1 " + QByteArray::number(port) +
                            " ; \xf1\xe5\xf0\xe2\xe5\xf0\r\n";
    const QByteArray middle = "; \xea\xeb\xfe\xf7 \xe2\xb3\xe4 \xee\xf4\xb3\xf1\xf3\r\n";
    const QByteArray tail = "hand-window 5\r\nconnect-retry 1 1\r\nverb 3\r\n";
    const QString source = incoming + QStringLiteral("/office.ovpn");
    writeFile(source, head + "ca " + chain + "\r\n" + middle + "pkcs12 \xea\xeb\xfe\xf7.p12\r\n" + tail);

    ASSERT_NO_FATAL_FAILURE(importWithContainerPassword(source));
    ASSERT_EQ(prompts->requests.size(), 1) << prompts->shown.join('\n').toStdString();
    EXPECT_EQ(QFile::encodeName(prompts->requests[0].containerPath), QFile::encodeName(userbytes::text(container)))
        << "the container beside the file is offered";
    const QString written = configDir() + QStringLiteral("/office.ovpn");
    EXPECT_EQ(readFile(written), head + "ca " + chain + "\r\n" + middle + "pkcs12 \"" + container + "\"\r\n" + tail);
    EXPECT_EQ(userbytes::read(userbytes::text(QFile::encodeName(configDir()) + '/' + chain), 1 << 20),
              readFile(home.path(QStringLiteral("ca.crt"))));
    // Her container's line, made to name it from the configuration folder, is told.
    ASSERT_EQ(prompts->shown.size(), 1) << prompts->shown.join('\n').toStdString();
    EXPECT_TRUE(prompts->shown[0].startsWith(
        QStringLiteral("info|The configuration %1 was imported with these of its lines changed:\nline 8: pkcs12 \"").arg(source)))
        << prompts->shown[0].toStdString();
    prompts->shown.clear();

    ASSERT_NO_FATAL_FAILURE(connectsWithoutAWord(QStringLiteral("office")));
}

// A CA bundle of 1 MiB (many CAs made by the openssl tool, the server's own among them) and a
// CRL of 10 MiB of the server's CA that her configuration names: larger than openvpn reads
// inline, and the CRL larger than a configuration may be, they reach openvpn as files, and
// connect through the service as they do with plain openvpn.
TEST_F(UnansweringServer, ACaBundleAndACrlLargerThanOpenvpnReadsInlineConnect)
{
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("server"), false));
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("client"), false));
    ASSERT_TRUE(openssl({"pkcs12", "-export", "-in", "client.crt", "-inkey", "client.key", "-out", "key.p12", "-passout",
                         "pass:pw"}));
    // About 16 KiB each: a long comment in every certificate.
    const QString comment = QStringLiteral("nsComment=") + QString(12000, QLatin1Char('c'));
    QByteArray bundle;
    for (int i = 0; bundle.size() < (1 << 20); ++i) {
        ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                             "other.key", "-out", "other.crt", "-subj", QStringLiteral("/CN=other CA %1").arg(i), "-days",
                             "2", "-addext", comment}));
        bundle += readFile(home.path(QStringLiteral("other.crt")));
        if (i == 30)
            bundle += readFile(home.path(QStringLiteral("ca.crt")));
    }
    writeFile(home.path(QStringLiteral("bundle.crt")), bundle);
    // The CA's database with some 400 000 certificates of other serials revoked: `openssl ca`
    // signs them all into one CRL.
    {
        QFile index(home.path(QStringLiteral("index.txt")));
        ASSERT_TRUE(index.open(QIODevice::Append));
        QByteArray revoked;
        for (int i = 0; i < 400000; ++i)
            revoked += "R\t300101000000Z\t240101000000Z\t" + QByteArray::number(0x10000000 + i, 16).toUpper() +
                       "\tunknown\t/CN=revoked\n";
        ASSERT_EQ(index.write(revoked), revoked.size());
    }
    ASSERT_TRUE(openssl({"ca", "-gencrl", "-config", "ca.cnf", "-cert", "ca.crt", "-keyfile", "ca.key", "-crldays", "2",
                         "-out", "crl.pem"}));
    const qint64 crl = QFileInfo(home.path(QStringLiteral("crl.pem"))).size();
    ASSERT_GT(crl, 10 << 20);
    ASSERT_LT(crl, 12 << 20);
    const quint16 port = startServer(QStringLiteral("server"));
    ASSERT_NE(port, 0);
    // Her files in a private folder of hers, reached through the test's home: the service reads
    // them as hers and checks the configuration.
    const QString hers = home.path(QStringLiteral("hers"));
    ASSERT_TRUE(QDir().mkpath(hers));
    for (const QString& f : {QStringLiteral("bundle.crt"), QStringLiteral("crl.pem"), QStringLiteral("key.p12")})
        ASSERT_TRUE(QFile::rename(home.path(f), hers + QLatin1Char('/') + f));
    configure({"crl-verify " + hers + QStringLiteral("/crl.pem")}, QStringLiteral("udp"), port,
              QStringLiteral("hers/bundle.crt"));
    const QString config = configDir() + QStringLiteral("/office.ovpn");
    writeFile(config, readFile(config).replace(QFile::encodeName(home.path(QStringLiteral("key.p12"))),
                                               QFile::encodeName(hers + QStringLiteral("/key.p12"))));
    const uid_t nobody = 65534;
    ASSERT_TRUE(QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                       QFileDevice::ExeOther));
    for (const QString& p : {hers, hers + QStringLiteral("/bundle.crt"), hers + QStringLiteral("/crl.pem"),
                             hers + QStringLiteral("/key.p12"), configDir(), config})
        ASSERT_EQ(::chown(QFile::encodeName(p).constData(), nobody, nobody), 0) << p.toStdString();
    ASSERT_TRUE(QFile::setPermissions(configDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ASSERT_TRUE(QFile::setPermissions(hers, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ConfigurationStatePtr c;
    ASSERT_NO_FATAL_FAILURE(openOffice(c));
    ASSERT_NO_FATAL_FAILURE(connectsWithoutAWord(QStringLiteral("office")));
    // openvpn read the CRL, as a file of the run's.
    EXPECT_TRUE(logs().contains(QRegularExpression(QStringLiteral("CRL: loaded 1 CRLs from file kept-\\d\\.pem"))))
        << logs().toStdString();
}

// The client file of the common server set-up script (openvpn-install's template: a Windows
// option behind ignore-unknown-option and setenv opt, CRLF), her container beside it, in her
// own private folder: the service checks it as hers. It imports without a refusal, is stored as
// written but for the container's line, and connects through the service to Debian's openvpn.
void UnansweringServer::templateImportsAndConnects(const QByteArray& extra,
                                                   const std::function<QStringList(const QString&)>& shown)
{
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("server"), false));
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("client"), false));
    const QString incoming = home.path(QStringLiteral("incoming"));
    ASSERT_TRUE(QDir().mkpath(incoming));
    ASSERT_TRUE(openssl({"pkcs12", "-export", "-in", "client.crt", "-inkey", "client.key", "-out", "incoming/client.p12",
                         "-passout", "pass:pw"}));
    ASSERT_TRUE(QFile::copy(home.path(QStringLiteral("ca.crt")), incoming + QStringLiteral("/ca.crt")));
    const quint16 port = startServer(QStringLiteral("server"));
    ASSERT_NE(port, 0);
    const QByteArray head = "client\r\nproto udp\r\nexplicit-exit-notify\r\nremote 127.0.0.1 " + QByteArray::number(port) +
                            "\r\ndev null\r\nresolv-retry infinite\r\nnobind\r\npersist-key\r\npersist-tun\r\n"
                            "remote-cert-tls server\r\nverify-x509-name server name\r\nauth SHA256\r\nauth-nocache\r\n"
                            "cipher AES-128-GCM\r\ntls-client\r\ntls-version-min 1.2\r\n"
                            "tls-cipher TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256\r\n"
                            "ignore-unknown-option block-outside-dns\r\n"
                            "setenv opt block-outside-dns # Prevent Windows 10 DNS leak\r\nverb 3\r\nca ca.crt\r\n" +
                            extra;
    const QString source = incoming + QStringLiteral("/client.ovpn");
    writeFile(source, head + "pkcs12 client.p12\r\n");
    // Her folders and files: reached through the test's home, the configuration folder private.
    const uid_t nobody = 65534;
    ASSERT_TRUE(QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                       QFileDevice::ExeOther));
    const auto hers = [nobody](const QString& p) { return ::chown(QFile::encodeName(p).constData(), nobody, nobody) == 0; };
    for (const QString& p : {incoming, source, incoming + QStringLiteral("/client.p12"), incoming + QStringLiteral("/ca.crt"),
                             configDir()})
        ASSERT_TRUE(hers(p)) << p.toStdString();
    ASSERT_TRUE(QFile::setPermissions(configDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    ASSERT_NO_FATAL_FAILURE(importWithContainerPassword(source));
    // Her container's line, made to name it from the configuration folder, is told first.
    const QString changed = QStringLiteral("info|The configuration %1 was imported with these of its lines changed:\nline %2: "
                                           "pkcs12 \"%3/client.p12\"")
                                .arg(source)
                                .arg(head.count('\n') + 1)
                                .arg(incoming);
    EXPECT_EQ(prompts->shown, QStringList{changed} + shown(source)) << prompts->shown.join('\n').toStdString();
    prompts->shown.clear();
    const QString written = configDir() + QStringLiteral("/client.ovpn");
    ASSERT_EQ(readFile(written), head + "pkcs12 \"" + QFile::encodeName(incoming) + "/client.p12\"\r\n");
    for (const QString& p : {written, configDir() + QStringLiteral("/ca.crt")})
        ASSERT_TRUE(hers(p)) << p.toStdString();

    ASSERT_NO_FATAL_FAILURE(connectsWithoutAWord(QStringLiteral("client")));
    // openvpn ran the service's checked copy, which holds no line of the Windows option.
    EXPECT_FALSE(logs().contains(QLatin1String("Unrecognized option"))) << logs().toStdString();
}

namespace {

// What the process logs while it lives: the service's lines and the window's.
struct LoggedLines {
    LoggedLines()
    {
        current() = this;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (LoggedLines* self = current()) {
                self->lines << text;
                if (self->previous)
                    self->previous(type, context, text);
            }
        });
    }
    ~LoggedLines()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    static LoggedLines*& current()
    {
        static LoggedLines* lines = nullptr;
        return lines;
    }
    QtMessageHandler previous = nullptr;
    QStringList lines;
};

// The names of the window's rows from the top down.
QStringList rowNamesInOrder(const MainWindow& w)
{
    std::vector<std::pair<int, QString>> rows;
    for (const auto& c : w.configurations()) {
        auto* grid = c->nameLabel ? qobject_cast<QGridLayout*>(c->nameLabel->parentWidget()->layout()) : nullptr;
        int row = -1, column = 0, rowSpan = 0, columnSpan = 0;
        if (grid && grid->indexOf(c->nameLabel.data()) >= 0)
            grid->getItemPosition(grid->indexOf(c->nameLabel.data()), &row, &column, &rowSpan, &columnSpan);
        rows.emplace_back(row, c->name());
    }
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (const auto& [row, name] : rows)
        names << (row < 0 ? QStringLiteral("(not in the grid) ") + name : name);
    return names;
}

} // namespace

// A provider's bundle of a thousand configurations in her folder: the window lists every one of
// them in order, the last connects to Debian's openvpn on loopback and ends, and one more is
// imported beside them. The service refuses nothing, and the client falls idle.
TEST_F(UnansweringServer, AThousandConfigurationsAreListedAndAnyOfThemConnects)
{
    constexpr int kBundle = 1000;
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("server"), false));
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("client"), false));
    ASSERT_TRUE(openssl({"pkcs12", "-export", "-in", "client.crt", "-inkey", "client.key", "-out", "key.p12", "-passout",
                         "pass:pw"}));
    const quint16 port = startServer(QStringLiteral("server"));
    ASSERT_NE(port, 0);
    const auto lines = [&](quint16 to) {
        return QStringList{"client", "tls-client", "proto udp", "dev null", QStringLiteral("remote 127.0.0.1 %1").arg(to),
                           "remote-cert-tls server", "ca " + home.path(QStringLiteral("ca.crt")),
                           "pkcs12 " + home.path(QStringLiteral("key.p12")), "hand-window 2", "connect-retry 1 1", "verb 3"}
            .join(QLatin1Char('\n'))
            .toUtf8() +
               '\n';
    };
    QStringList names;
    for (int i = 0; i < kBundle; ++i) {
        names << QStringLiteral("site-%1").arg(i, 4, 10, QLatin1Char('0'));
        const QString path = configDir() + QLatin1Char('/') + names.last() + QStringLiteral(".ovpn");
        writeFile(path, lines(i + 1 == kBundle ? port : silent.localPort()));
        store->entries[QDir::toNativeSeparators(path)] = QStringLiteral("pw");
    }

    LoggedLines logged;
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    prompts->shown.clear();
    EXPECT_EQ(rowNamesInOrder(w), names);
    EXPECT_EQ(controller->idCount(), std::size_t(kBundle));
    EXPECT_EQ(controller->connectionCount(), 0u);

    ASSERT_NO_FATAL_FAILURE(connectsWithoutAWord(names.last()));
    const ConfigurationStatePtr last = byName(names.last());
    last->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return last->state == ConfigurationState::Idle; }, 20000));
    // Its attempt's connection went with it; the id stays.
    EXPECT_TRUE(waitUntil([&] { return controller->connectionCount() == 0u; }));
    EXPECT_EQ(controller->idCount(), std::size_t(kBundle));

    const QString incoming = home.path(QStringLiteral("incoming"));
    ASSERT_TRUE(QDir().mkpath(incoming));
    writeFile(incoming + QStringLiteral("/site-1000.ovpn"), lines(port));
    prompts->files = {incoming + QStringLiteral("/site-1000.ovpn")};
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.password = QStringLiteral("pw");
        choice.savePassword = true;
        return true;
    };
    w.importClicked();
    ASSERT_TRUE(waitUntil([&] { return w.configurations().size() == kBundle + 1; }));
    EXPECT_EQ(rowNamesInOrder(w), names + QStringList{QStringLiteral("site-1000")});
    EXPECT_TRUE(prompts->shown.filter(QStringLiteral("error|")).isEmpty()) << prompts->shown.join('\n').toStdString();
    for (const char* refusal : {"no more", "does not hold", "not started", "another user", "gave no connection id"})
        EXPECT_TRUE(logged.lines.filter(QString::fromLatin1(refusal)).isEmpty())
            << logged.lines.filter(QString::fromLatin1(refusal)).join('\n').toStdString();

    // Idle: the window and the service in this process use a small share of a core.
    waitUntil([] { return false; }, 1000);
    QElapsedTimer wall;
    wall.start();
    const qint64 before = fakevpn::cpuMs(::getpid());
    waitUntil([] { return false; }, 2000);
    const double share = double(fakevpn::cpuMs(::getpid()) - before) / double(wall.elapsed());
    std::cout << "[ idle with " << kBundle + 1 << " rows ] " << share * 100 << " % of a core" << std::endl;
    EXPECT_LT(share, 0.1);
}

// A provider's bundle as users unpack it: each host a UDP and a TCP file whose names share the
// part before the first dot, beside a company's vpn.<city> files. Every file is a row of its own,
// told apart by the rest of its name, with a log of its own; a UDP and a TCP twin each connect.
TEST_F(UnansweringServer, AProvidersBundleIsARowAFileAndTwinsConnectEach)
{
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("server"), false));
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("client"), false));
    ASSERT_TRUE(openssl({"pkcs12", "-export", "-in", "client.crt", "-inkey", "client.key", "-out", "key.p12", "-passout",
                         "pass:pw"}));
    const quint16 udp = startServer(QStringLiteral("server"));
    ASSERT_NE(udp, 0);
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 tcp = probe.serverPort();
    probe.close();
    QProcess tcpServer;
    const auto stop = qScopeGuard([&] {
        tcpServer.kill();
        tcpServer.waitForFinished(3000);
    });
    tcpServer.setWorkingDirectory(home.path());
    tcpServer.setProcessChannelMode(QProcess::MergedChannels);
    tcpServer.start(QString::fromLatin1(kOpenvpn),
                    {"--tls-server", "--dh", "none", "--dev", "null", "--proto", "tcp-server", "--local", "127.0.0.1",
                     "--port", QString::number(tcp), "--ca", "ca.crt", "--cert", "server.crt", "--key", "server.key",
                     "--verb", "3"});
    QByteArray tcpLog;
    ASSERT_TRUE(waitUntil([&] {
        tcpLog += tcpServer.readAll();
        return tcpLog.contains("Listening for incoming TCP connection");
    }, 10000)) << tcpLog.constData();

    const auto lines = [&](const char* proto, quint16 to) {
        return QStringList{"client", "tls-client", QStringLiteral("proto %1").arg(QLatin1String(proto)), "dev null",
                           QStringLiteral("remote 127.0.0.1 %1").arg(to), "remote-cert-tls server",
                           "ca " + home.path(QStringLiteral("ca.crt")), "pkcs12 " + home.path(QStringLiteral("key.p12")),
                           "hand-window 5", "connect-retry 1 1", "verb 3"}
                   .join(QLatin1Char('\n'))
                   .toUtf8() +
               '\n';
    };
    QStringList files;
    for (const char* host : {"host1", "host2"})
        for (const char* proto : {"udp", "tcp"})
            files << QStringLiteral("%1.vpn.example.%2.ovpn").arg(QLatin1String(host), QLatin1String(proto));
    files << QStringLiteral("vpn.kyiv.ovpn") << QStringLiteral("vpn.lviv.ovpn") << QStringLiteral("vpn.odesa.ovpn");
    for (const QString& f : files) {
        const QString path = configDir() + QLatin1Char('/') + f;
        writeFile(path, f.contains(QLatin1String(".tcp.")) ? lines("tcp-client", tcp) : lines("udp", udp));
        store->entries[QDir::toNativeSeparators(path)] = QStringLiteral("pw");
    }

    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    prompts->shown.clear();
    const QStringList rows{"host1.vpn.example.tcp", "host1.vpn.example.udp", "host2.vpn.example.tcp",
                           "host2.vpn.example.udp", "vpn.kyiv", "vpn.lviv", "vpn.odesa"};
    ASSERT_EQ(w.configurations().size(), files.size());
    EXPECT_EQ(rowNamesInOrder(w), rows);
    QStringList submenus;
    for (QAction* a : w.trayMenu()->actions())
        if (a->menu())
            submenus << a->text();
    EXPECT_EQ(submenus, rows);

    for (const char* twin : {"host1.vpn.example.udp", "host1.vpn.example.tcp"}) {
        SCOPED_TRACE(twin);
        ASSERT_NO_FATAL_FAILURE(connectsWithoutAWord(QString::fromLatin1(twin)));
        const ConfigurationStatePtr c = byName(QString::fromLatin1(twin));
        c->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }, 20000));
    }
    // Each twin's log is its own, under its file's name.
    QStringList logsOf;
    for (const QFileInfo& f : QDir(logsDir()).entryInfoList(QDir::Files, QDir::Name))
        logsOf << f.fileName().section(QStringLiteral(".ovpn-"), 0, 0) + QStringLiteral(".ovpn");
    EXPECT_EQ(logsOf, (QStringList{"host1.vpn.example.tcp.ovpn", "host1.vpn.example.udp.ovpn"}));
}

TEST_F(UnansweringServer, TheSetupScriptsClientTemplateImportsAndConnects)
{
    templateImportsAndConnects({}, [](const QString&) { return QStringList(); });
}

// Lines of the profiles commercial servers export and old templates carry: variables, options
// openvpn ignores on Linux (noted once at import, left out of what root's openvpn reads).
TEST_F(UnansweringServer, CommonProfileLinesImportAndConnect)
{
    const QByteArray extra = "setenv FORWARD_COMPATIBLE 1\r\nsetenv PUSH_PEER_INFO\r\nsetenv CLIENT_CERT 0\r\n"
                             "setenv FRIENDLY_NAME \"Office VPN\"\r\nroute-method exe\r\nroute-delay 2\r\ntun-ipv6\r\n"
                             "compat-mode 2.4.0\r\nhttp-proxy-retry\r\nmachine-readable-output\r\n";
    templateImportsAndConnects(extra, [](const QString& source) {
        return QStringList{QStringLiteral("info|The configuration %1 was imported. The service leaves these lines of "
                                          "it out of what it runs:\n"
                                          "setenv CLIENT_CERT: a variable for the programs openvpn runs; the service "
                                          "passes on only those openvpn uses itself (line 24)\n"
                                          "setenv FRIENDLY_NAME: a variable for the programs openvpn runs; the service "
                                          "passes on only those openvpn uses itself (line 25)\n"
                                          "route-method: openvpn ignores it (line 26)\n"
                                          "tun-ipv6: openvpn ignores it (line 28)\n"
                                          "machine-readable-output: the service does this itself (line 31)")
                               .arg(source)};
    });
}

// Lines that would have openvpn drop its rights, lower its priority or lock its memory are left
// out, and the notes say what then happens: root's openvpn runs as root at the service's
// priority, as /proc shows it while it runs.
TEST_F(UnansweringServer, RightsAndPriorityLinesAreLeftOutAsTheNotesSay)
{
    const QByteArray extra = "user nobody\r\ngroup nogroup\r\nnice 5\r\nmlock\r\n";
    templateImportsAndConnects(extra, [](const QString& source) {
        return QStringList{QStringLiteral("info|The configuration %1 was imported. The service leaves these lines of "
                                          "it out of what it runs:\n"
                                          "user: left out: openvpn runs as root with the service's rights (line 22)\n"
                                          "group: left out: openvpn runs as root with the service's rights (line 23)\n"
                                          "nice: left out: openvpn runs at the service's priority (nice 0 as "
                                          "installed) (line 24)\n"
                                          "mlock: left out: openvpn's memory is not locked and may be swapped out "
                                          "(line 25)")
                               .arg(source)};
    });
    if (HasFatalFailure())
        return;
    // Her openvpn: the one the VPN program started, not the test's server.
    qint64 openvpn = 0;
    for (const qint64 vpn : testprocs::childrenOf(::getpid()))
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(vpn)).symLinkTarget().endsWith(QLatin1String("/Tessaly_serv")))
            for (const qint64 p : testprocs::childrenOf(vpn))
                if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(p)).symLinkTarget() == QLatin1String(kOpenvpn))
                    openvpn = p;
    ASSERT_NE(openvpn, 0);
    QFile status(QStringLiteral("/proc/%1/status").arg(openvpn)), stat(QStringLiteral("/proc/%1/stat").arg(openvpn));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly) && stat.open(QIODevice::ReadOnly));
    const QByteArray ids = status.readAll();
    EXPECT_TRUE(ids.contains("\nUid:\t0\t0\t0\t0\n") && ids.contains("\nGid:\t0\t0\t0\t0\n")) << ids.constData();
    // Field 19, its nice: the service's (its serving thread's), not her line's.
    const QByteArray fields = stat.readAll();
    const QList<QByteArray> after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
    ASSERT_GT(after.size(), 17);
    errno = 0;
    const int service = ::getpriority(PRIO_PROCESS, id_t(::getpid()));
    ASSERT_EQ(errno, 0);
    EXPECT_EQ(after[16].toInt(), service);
}

// The reasons a user reads, as Debian's openvpn gives them behind the service, with
// configurations as providers ship them (`remote-cert-tls server`, verb 3 and 4, tls-auth or
// tls-crypt, a PKCS#12 whose password is typed at the prompt, a key on a SoftHSM2 token), in both
// languages. Each is told within openvpn's handshake window (before its first try ends, or as it
// ends); what another try cannot mend ends the attempt, told once and not tried again.
namespace {

const QString kSoftHsmModule = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");

// ChallengingServer: a server whose management refuses the first login with a CRV1 challenge.
enum class Peer { Server, ServerExpired, ClosedUdpPort, ClosedTcpPort, UnknownName, ChallengingServer };
// Token: the client's key and certificate on a SoftHSM2 token, its PIN typed after a delay.
enum class Key { TypedContainer, SavedContainer, WithoutPassword, Token };
// ToldThenConnects: the question is answered, the row tells the reason of the one restart it
// costs, and the attempt goes on to connect with nothing told as a failure. ConnectsUntold: the
// late answer costs no try at all, and the row never shows the row's text.
enum class Told { Final, InRowAtOnce, InRowAsTheTryEnds, WhileAskedAgain, ToldThenConnects, ConnectsUntold };

struct ReasonRow {
    const char* name;
    Peer peer;
    Key key;
    bool ownCertificateExpired;
    QStringList serverOptions;
    QStringList clientOptions; // "@" stands for the home folder
    bool unknownCa;            // the configuration trusts another CA than the server's
    Told told;
    // The message, each text filling the one before it (VpnMessages' sources; a date or a
    // name stays as it is).
    std::vector<const char*> texts;
    // Secrets as long as they are taken: the container's password of 300 bytes (Cyrillic), her
    // files as another user's so that the service opens her container with her agent (openvpn
    // would read at most 256 bytes of its password), and codes of 200 characters, each checked
    // whole where it ends.
    bool longSecrets = false;
};

// 150 Cyrillic letters: 300 bytes of UTF-8, more than openvpn reads as a word.
QString longContainerPassword()
{
    QString p;
    for (int i = 0; i < 150; ++i)
        p += QChar(0x0430 + i % 32);
    return p;
}

// A code of `n` characters that no other is: the same digits from `first` on.
QString longCode(int n, char first)
{
    QString code;
    for (int i = 0; i < n; ++i)
        code += QLatin1Char(char(first + i % 10));
    return code;
}

const ReasonRow kReasons[] = {
    {"refused client certificate, typed container password, verb 4, tls-crypt", Peer::Server, Key::TypedContainer,
     false, {"--tls-crypt", "tc.key"},
     {"remote-cert-tls server", "verify-x509-name server name", "verb 4", "tls-crypt @/tc.key"}, false, Told::Final,
     {"The server did not accept this client's certificate"}},
    {"refused client certificate, a container without password, verb 3, tls-auth", Peer::Server, Key::WithoutPassword,
     false,
     {"--tls-auth", "ta.key", "0"}, {"remote-cert-tls server", "tls-auth @/ta.key 1"}, false, Told::Final,
     {"The server did not accept this client's certificate"}},
    {"own certificate expired, typed container password", Peer::Server, Key::TypedContainer, true,
     {"--tls-crypt", "tc.key"}, {"remote-cert-tls server", "tls-crypt @/tc.key"}, false, Told::InRowAtOnce,
     {"Your certificate expired on %1; a new certificate is needed to connect", "2025-03-01"}},
    {"server certificate expired", Peer::ServerExpired, Key::SavedContainer, false, {"--tls-crypt", "tc.key"},
     {"remote-cert-tls server", "verb 4", "tls-crypt @/tc.key"}, false, Told::Final,
     {"The server's certificate has expired; the server's administrator must renew it"}},
    {"server certificate of an unknown CA", Peer::Server, Key::SavedContainer, false, {}, {"remote-cert-tls server"},
     true, Told::Final,
     {"The server's certificate is not issued by a CA this configuration trusts (check the configuration's CA "
      "certificate)"}},
    {"wrong container password", Peer::Server, Key::TypedContainer, false, {}, {"remote-cert-tls server"}, false,
     Told::WhileAskedAgain, {"retrying: %1", "the key password was refused"}},
    {"UDP server that refuses", Peer::ClosedUdpPort, Key::SavedContainer, false, {}, {"remote-cert-tls server"}, false,
     Told::InRowAtOnce, {"retrying: %1", "the server refused the connection (nothing answers at its port)"}},
    {"TCP server that refuses", Peer::ClosedTcpPort, Key::SavedContainer, false, {}, {"remote-cert-tls server"}, false,
     Told::InRowAsTheTryEnds, {"retrying: %1", "the server refused the connection (nothing answers at its port)"}},
    {"unknown host name, past twenty tries", Peer::UnknownName, Key::SavedContainer, false, {}, {"remote-cert-tls server"},
     false, Told::InRowAsTheTryEnds,
     {"retrying: %1", "the server's name %1 is not known", "no-such-host.invalid:1194"}},
    // The server's answer to the static challenge's login is its dynamic challenge; its text is
    // asked and the response goes back with the challenge's state. (`dev null` takes no pushed
    // address: openvpn is told not to set it.)
    {"CRV1 challenge after a static one", Peer::ChallengingServer, Key::SavedContainer, false, {},
     {"remote-cert-tls server", "auth-user-pass", "static-challenge \"Code from the app\" 1", "ifconfig-noexec",
      "route-noexec", "verb 4"},
     false, Told::ToldThenConnects, {"retrying: %1", "the server asks for the answer to its challenge"}},
    // The same with a container password of 300 bytes typed at the prompt and a code and a
    // response of 200 characters each: the response goes in "CRV1::<state>::<response>", within
    // the 256 bytes openvpn takes of a word.
    {"CRV1 challenge after a static one, long secrets", Peer::ChallengingServer, Key::TypedContainer, false, {},
     {"remote-cert-tls server", "auth-user-pass", "static-challenge \"Code from the app\" 1", "ifconfig-noexec",
      "route-noexec", "verb 4"},
     false, Told::ToldThenConnects, {"retrying: %1", "the server asks for the answer to its challenge"}, true},
    // The token agent asks for the PIN when openvpn asks for the certificate, before the first
    // packet: typed after the server's handshake window, it costs no try, and no text of a
    // handshake that took too long is shown. (A peer-to-peer server meets a new try only once its
    // own handshake window has ended, so a try lost would show.)
    {"token PIN typed after the handshake window", Peer::Server, Key::Token, false,
     {"--tls-crypt", "tc.key", "--hand-window", "3"},
     {"remote-cert-tls server", "tls-crypt @/tc.key"}, false, Told::ConnectsUntold,
     {"retrying: %1", "the handshake with the server took too long while the password or PIN was asked"}},
};

class Reasons : public UnansweringServer, public ::testing::WithParamInterface<std::tuple<int, bool>> {
protected:
    static QString expected(const ReasonRow& r)
    {
        QString text = QString::fromUtf8(r.texts.back());
        for (auto it = r.texts.rbegin(); it != r.texts.rend(); ++it) {
            const QString mine = QCoreApplication::translate("VpnMessages", *it);
            text = it == r.texts.rbegin() ? mine : mine.arg(text);
        }
        return text;
    }

    ::testing::AssertionResult openvpnTool(const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(home.path());
        p.start(QString::fromLatin1(kOpenvpn), args);
        if (p.waitForFinished(20000) && p.exitCode() == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "openvpn " << args.join(' ').toStdString();
    }

    // A SoftHSM2 token of this run's own holding client.key and client.crt under id 01, in the
    // system's token folder: the VPN program uses a token with its user's rights and the
    // environment her account gives, so that is where a connection of root's finds it; openvpn's
    // serialized id of the key.
    void makeToken(QString& keyId)
    {
        const QString util = QStandardPaths::findExecutable(QStringLiteral("softhsm2-util"));
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("pkcs11-tool"));
        if (util.isEmpty() || tool.isEmpty() || !QFile::exists(kSoftHsmModule))
            GTEST_SKIP() << "needs SoftHSM2 and pkcs11-tool (opensc)";
        tokenLabel = QStringLiteral("orvane reasons %1").arg(::getpid());
        ASSERT_TRUE(runTool(util, {"--init-token", "--free", "--label", tokenLabel, "--so-pin", "87654321", "--pin", "4321"}));
        tokenMade = true;
        ASSERT_TRUE(openssl({"pkcs8", "-topk8", "-nocrypt", "-in", "client.key", "-outform", "DER", "-out", "key.der"}));
        ASSERT_TRUE(openssl({"x509", "-in", "client.crt", "-outform", "DER", "-out", "cert.der"}));
        for (const auto& [file, type] : {std::pair{"key.der", "privkey"}, std::pair{"cert.der", "cert"}})
            ASSERT_TRUE(runTool(tool, {"--module", kSoftHsmModule, "--token-label", tokenLabel, "--login", "--pin", "4321",
                                     "--write-object", home.path(QString::fromLatin1(file)), "--type", type, "--id", "01",
                                     "--label", "orvane"}));
        QByteArray ids;
        ASSERT_TRUE(runTool(QString::fromLatin1(kOpenvpn), {"--show-pkcs11-ids", kSoftHsmModule}, &ids));
        keyId = testprocs::pkcs11IdOn(ids, tokenLabel);
        ASSERT_FALSE(keyId.isEmpty()) << ids.constData();
    }

    ::testing::AssertionResult runTool(const QString& program, const QStringList& args, QByteArray* output = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        const QByteArray out = p.readAll();
        if (output)
            *output = out;
        if (ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << program.toStdString() << ": " << out.constData();
    }

    void TearDown() override
    {
        UnansweringServer::TearDown();
        // Only this run's token goes, by its label.
        if (tokenMade)
            runTool(QStandardPaths::findExecutable(QStringLiteral("softhsm2-util")), {"--delete-token", "--token", tokenLabel});
    }

    QString tokenLabel;
    bool tokenMade = false;
};

} // namespace

TEST_P(Reasons, AreToldInTheUsersLanguageWithinTheHandshakeWindow)
{
    const ReasonRow& r = kReasons[std::get<0>(GetParam())];
    std::optional<UkrainianInterface> ukrainian;
    if (std::get<1>(GetParam())) {
        ukrainian.emplace();
        ASSERT_TRUE(ukrainian->loaded);
    }
    const QString message = expected(r);
    SCOPED_TRACE(message.toStdString());
    const QString containerPassword = r.longSecrets ? longContainerPassword() : QStringLiteral("pw");
    const QString code = r.longSecrets ? longCode(200, '0') : QStringLiteral("123456");
    const QString response = r.longSecrets ? longCode(200, '1') : QStringLiteral("12 34");
    if (r.longSecrets) {
        ASSERT_EQ(containerPassword.toUtf8().size(), 300);
    }

    underRoot = true; // as providers' CAs are
    ASSERT_TRUE(openvpnTool({"--genkey", "tls-crypt", "tc.key"}));
    ASSERT_TRUE(openvpnTool({"--genkey", "tls-auth", "ta.key"}));
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("server"), r.peer == Peer::ServerExpired));
    QString keyId;
    if (r.key == Key::Token) {
        ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("client"), r.ownCertificateExpired));
        ASSERT_NO_FATAL_FAILURE(makeToken(keyId));
        if (IsSkipped())
            return;
    } else if (r.ownCertificateExpired || r.peer == Peer::ChallengingServer) {
        ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("client"), r.ownCertificateExpired));
        ASSERT_TRUE(openssl({"pkcs12", "-export", "-in", "client.crt", "-inkey", "client.key", "-out", "key.p12",
                             "-passout", QStringLiteral("pass:") + containerPassword}));
    } // else the container of SetUp: a self-signed certificate no server trusts

    QString proto = QStringLiteral("udp"), remote;
    quint16 port = 0;
    // Server mode needs a tun device: the server, and the service's openvpn with it, run in a
    // namespace of the test's own, which this thread (and so every child it starts) enters.
    std::unique_ptr<netns::Namespace> ns;
    std::optional<netns::Enter> inside;
    crv1::ChallengeGiver giver;
    switch (r.peer) {
    case Peer::ChallengingServer: {
        if (const QString why = netns::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ns = std::make_unique<netns::Namespace>(QStringLiteral("crvw"));
        ASSERT_TRUE(ns->ok());
        inside.emplace(*ns);
        ASSERT_TRUE(inside->ok());
        const QString sock = home.path(QStringLiteral("challenger.sock"));
        port = startServer(QStringLiteral("server"), QStringList{"--ca", "cas.crt", "--cert", "server-chain.crt"} +
                                                         crv1::serverOptions(sock));
        ASSERT_NE(port, 0);
        ASSERT_TRUE(giver.attach(sock));
        giver.accepted = QStringLiteral("CRV1::") + crv1::kState + QStringLiteral("::") + response;
        break;
    }
    case Peer::Server:
    case Peer::ServerExpired:
        port = startServer(QStringLiteral("server"),
                           QStringList{"--ca", "cas.crt", "--cert", "server-chain.crt"} + r.serverOptions);
        ASSERT_NE(port, 0);
        break;
    case Peer::ClosedUdpPort:
        port = silent.localPort();
        silent.close(); // nothing listens there: the host answers "port unreachable"
        break;
    case Peer::ClosedTcpPort: {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
        proto = QStringLiteral("tcp-client");
        break;
    }
    case Peer::UnknownName: remote = QStringLiteral("remote no-such-host.invalid 1194"); break;
    }
    if (remote.isEmpty())
        remote = QStringLiteral("remote 127.0.0.1 %1").arg(port);

    QStringList lines{"client", "proto " + proto, "dev null", remote,
                      "ca " + home.path(r.unknownCa ? QStringLiteral("c.pem") : QStringLiteral("root.crt")),
                      // A short handshake window keeps the test quick.
                      "hand-window 3", "connect-retry 1 1", "verb 3"};
    if (r.key == Key::WithoutPassword) { // openvpn opens it with no question
        ASSERT_TRUE(openssl({"pkcs12", "-export", "-in", "c.pem", "-inkey", "k.pem", "-out", "key.p12", "-passout", "pass:"}));
    }
    if (r.key == Key::Token)
        lines << "pkcs11-providers " + kSoftHsmModule << QStringLiteral("pkcs11-id '%1'").arg(keyId);
    else
        lines << "pkcs12 " + home.path(QStringLiteral("key.p12"));
    for (QString line : r.clientOptions)
        lines << line.replace(QLatin1Char('@'), home.path());
    const QString path = configDir() + QStringLiteral("/office.ovpn");
    const uid_t nobody = 65534;
    if (r.longSecrets) {
        // Her folder, container and configuration as another user's: the service reads them
        // as hers, and her agent opens the container.
        const QString hers = configDir() + QStringLiteral("/key.p12"), ca = configDir() + QStringLiteral("/root.crt");
        ASSERT_TRUE(QFile::copy(home.path(QStringLiteral("key.p12")), hers));
        ASSERT_TRUE(QFile::copy(home.path(QStringLiteral("root.crt")), ca));
        lines.replaceInStrings(home.path(QStringLiteral("key.p12")), hers);
        lines.replaceInStrings(home.path(QStringLiteral("root.crt")), ca);
        ASSERT_TRUE(QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                           QFileDevice::ExeOther));
        ASSERT_TRUE(QFile::setPermissions(configDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner));
        for (const QString& f : {configDir(), hers, ca})
            ASSERT_EQ(::lchown(QFile::encodeName(f).constData(), nobody, nobody), 0) << f.toStdString();
    }
    writeFile(path, lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    if (r.longSecrets) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
    }
    if (r.key == Key::SavedContainer)
        store->entries[QDir::toNativeSeparators(path)] = containerPassword;

    ConfigurationStatePtr c;
    int asked = 0;
    QString rowWhenAskedAgain;
    prompts->onContainer = [&](ContainerChoice& choice) {
        ++asked;
        if (r.key == Key::Token) {
            QTest::qWait(5000); // the user finds the PIN: past the handshake window (3 s)
            choice.password = QStringLiteral("4321");
            return true;
        }
        if (r.told == Told::WhileAskedAgain && asked > 1) {
            rowWhenAskedAgain = c->nameLabel->text();
            return false; // the user gives up
        }
        choice.password = r.told == Told::WhileAskedAgain ? QStringLiteral("wrong") : containerPassword;
        return true;
    };
    prompts->onSecondFactor = [&](QString& typed) {
        typed = prompts->secondFactorLabels.size() == 1 ? code : response;
        return true;
    };
    // Every text the row shows, as it shows it: a reason told before the next try connects is
    // on screen for a moment only.
    QStringList rowTexts;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (c && (rowTexts.isEmpty() || rowTexts.last() != c->nameLabel->text()))
            rowTexts << c->nameLabel->text();
    });
    watch.start(5);
    ASSERT_NO_FATAL_FAILURE(openOffice(c));
    c->connectButton->click();

    switch (r.told) {
    case Told::Final: EXPECT_TRUE(endsWith(c, message)); break;
    case Told::InRowAtOnce:
        // Before openvpn's first try ends.
        ASSERT_TRUE(waitUntil([&] { return c->nameLabel->text().contains(message) || restarts() > 0; }, 20000))
            << logs().toStdString();
        EXPECT_EQ(restarts(), 0) << c->nameLabel->text().toStdString() << "\n" << logs().toStdString();
        EXPECT_TRUE(c->nameLabel->text().contains(message)) << c->nameLabel->text().toStdString();
        if (r.ownCertificateExpired) // and what retrying cannot mend is not tried again
            EXPECT_TRUE(endsWith(c, message));
        else
            cancelAttempt(c);
        break;
    case Told::InRowAsTheTryEnds: {
        // Told as each try ends, also well past ten of them: past the 10 s after which the
        // lines of the start no longer fill the log limit's table of shapes, and past ten of
        // the try's own lines after it.
        const int tries = r.peer == Peer::UnknownName ? 20 : 1;
        for (int t = 1; t <= tries; ++t) {
            SCOPED_TRACE(t);
            ASSERT_TRUE(waitUntil([&] { return restarts() >= t; }, 20000)) << logs().toStdString();
            EXPECT_TRUE(waitUntil([&] { return c->nameLabel->text().contains(message); }, 3000))
                << c->nameLabel->text().toStdString();
        }
        EXPECT_EQ(c->state, ConfigurationState::InProgress);
        cancelAttempt(c);
        break;
    }
    case Told::WhileAskedAgain:
        ASSERT_TRUE(waitUntil([&] { return asked > 1; }, 20000)) << logs().toStdString();
        EXPECT_TRUE(rowWhenAskedAgain.contains(message)) << rowWhenAskedAgain.toStdString();
        break;
    case Told::ConnectsUntold:
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected || c->state == ConfigurationState::Idle; },
                              30000))
            << rowTexts.join('\n').toStdString() << "\n" << logs().toStdString();
        EXPECT_EQ(c->state, ConfigurationState::Connected) << prompts->shown.join('\n').toStdString();
        EXPECT_TRUE(std::none_of(rowTexts.begin(), rowTexts.end(), [&](const QString& t) { return t.contains(message); }))
            << rowTexts.join('\n').toStdString();
        EXPECT_EQ(restarts(), 0) << logs().toStdString();
        EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->shown.join('\n').toStdString();
        EXPECT_EQ(asked, 1);
        break;
    case Told::ToldThenConnects:
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected || c->state == ConfigurationState::Idle; },
                              30000))
            << rowTexts.join('\n').toStdString() << "\n" << logs().toStdString();
        EXPECT_EQ(c->state, ConfigurationState::Connected) << prompts->shown.join('\n').toStdString();
        EXPECT_TRUE(std::any_of(rowTexts.begin(), rowTexts.end(), [&](const QString& t) { return t.contains(message); }))
            << rowTexts.join('\n').toStdString();
        EXPECT_EQ(restarts(), 1) << logs().toStdString();
        EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->shown.join('\n').toStdString();
        if (r.key == Key::Token) {
            EXPECT_EQ(asked, 1); // the token stayed logged in for the next try
        }
        if (r.peer == Peer::ChallengingServer) {
            EXPECT_EQ(giver.first, code); // the static challenge's code, whole
            EXPECT_EQ(giver.answer, giver.accepted);
            if (r.key == Key::TypedContainer) {
                EXPECT_EQ(asked, 1); // typed once: her agent keeps it for the second try
            }
            ASSERT_EQ(prompts->secondFactorLabels.size(), 2);
            EXPECT_TRUE(prompts->secondFactorLabels[1].contains(crv1::kText))
                << prompts->secondFactorLabels[1].toStdString();
        }
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(, Reasons,
                         ::testing::Combine(::testing::Range(0, int(std::size(kReasons))), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                             QString name = QString::fromUtf8(kReasons[std::get<0>(info.param)].name);
                             for (QChar& ch : name)
                                 if (!ch.isLetterOrNumber())
                                     ch = QLatin1Char('_');
                             return (name + (std::get<1>(info.param) ? "_uk" : "_en")).toStdString();
                         });

// Profiles in the shapes users bring them (tests/profiles, a line of provenance each): a
// commercial server's exports old and new, openvpn's own sample client, tutorial and router
// files, a provider's user/password profile, an old Windows template. Pointed at the loopback
// server and the test's keys, each imports through the window without a refusal, is stored as
// her bytes (her key lines left blank, her container's line added, as import binds a key), and
// connects through the service to Debian's openvpn; one that turns on scripts is refused by
// the names of its lines.
namespace {

struct Profile {
    const char* file;
    QStringList server; // the loopback server's own options for it
    enum Outcome { Connects, Refused };
    Outcome outcome;
    QStringList lines; // "option (line N)" as the refusal names them, or the note when it connects
};

const Profile kProfiles[] = {
    {"access_server_autologin_2x.ovpn", {"--tls-auth", "ta.key", "0", "--comp-lzo", "no"}, Profile::Connects, {}},
    {"access_server_2_12.ovpn", {"--tls-crypt", "tc.key"}, Profile::Connects, {}},
    {"windows_sample_client.ovpn", {}, Profile::Connects, {}},
    {"tutorial_tls_crypt_file.ovpn", {"--tls-crypt", "tc.key"}, Profile::Connects, {}},
    {"router_export.ovpn", {"--tls-crypt", "tc.key"}, Profile::Connects, {}},
    // Her line makes openvpn ask for a user name and password, which the client cannot give:
    // told at import, before any key container is asked for.
    {"provider_user_password.ovpn", {"--tls-auth", "ta.key", "0", "--auth", "SHA512", "--comp-lzo", "no"},
     Profile::Refused, {"auth-user-pass (line 20)"}},
    // The service decides root's openvpn's rights: her two lines are left out with a note.
    {"tutorial_user_nobody.ovpn", {"--tls-crypt", "tc.key"}, Profile::Connects, {"user (line 8)", "group (line 9)"}},
    {"old_windows_template.ovpn", {"--comp-lzo", "no"}, Profile::Connects, {}},
    {"tutorial_update_resolv_conf.ovpn", {}, Profile::Refused,
     {"script-security (line 15)", "up (line 16)", "down (line 17)"}},
};

// The bytes import stores for `text`: the lines of her own key (cert, key, pkcs12, and the
// <cert> and <key> blocks) left as their line ends, and the container's line at the end.
QByteArray storedAs(const QByteArray& text, const QByteArray& container)
{
    QByteArray out, end = "\n";
    QByteArray block;
    QByteArrayList lines = text.split('\n');
    if (text.endsWith('\n'))
        lines.removeLast();
    for (const QByteArray& line : lines) {
        const QByteArray lineEnd = line.endsWith('\r') ? "\r\n" : "\n";
        const QByteArray bare = line.endsWith('\r') ? line.chopped(1) : line;
        const QByteArray word = bare.trimmed().split(' ').first();
        const bool key = block.isEmpty() && (word == "cert" || word == "key" || word == "pkcs12" || bare == "<cert>" ||
                                             bare == "<key>");
        if (block.isEmpty() && (bare == "<cert>" || bare == "<key>"))
            block = "</" + bare.mid(1);
        const bool inKey = key || !block.isEmpty();
        if (!block.isEmpty() && bare == block)
            block.clear();
        out += inKey ? lineEnd : line + '\n';
        end = lineEnd;
    }
    return out + "pkcs12 \"" + container + '"' + end;
}

class ProfilesUsersBring : public UnansweringServer, public ::testing::WithParamInterface<int> {};

} // namespace

TEST_P(ProfilesUsersBring, ImportAsWrittenAndConnect)
{
    const Profile& p = kProfiles[GetParam()];
    SCOPED_TRACE(p.file);
    // `dev tun` opens a tun device: the server and the service's openvpn run in a namespace of
    // the test's own, which this thread (and every child it starts) enters.
    if (const QString why = netns::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    netns::Namespace ns(QStringLiteral("prof"));
    ASSERT_TRUE(ns.ok());
    netns::Enter inside(ns);
    ASSERT_TRUE(inside.ok());

    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("server"), false));
    ASSERT_NO_FATAL_FAILURE(issue(QStringLiteral("client"), false));
    for (const char* kind : {"tls-crypt", "tls-auth"}) {
        QProcess genkey;
        genkey.setWorkingDirectory(home.path());
        genkey.start(QString::fromLatin1(kOpenvpn), {"--genkey", kind, kind == QLatin1String("tls-crypt") ? "tc.key" : "ta.key"});
        ASSERT_TRUE(genkey.waitForFinished(20000) && genkey.exitCode() == 0);
    }
    const QString incoming = home.path(QStringLiteral("incoming"));
    ASSERT_TRUE(QDir().mkpath(incoming));
    ASSERT_TRUE(openssl({"pkcs12", "-export", "-in", "client.crt", "-inkey", "client.key", "-out", "incoming/client.p12",
                         "-passout", "pass:pw"}));
    for (const char* f : {"ca.crt", "client.crt", "client.key", "ta.key", "tc.key"})
        ASSERT_TRUE(QFile::copy(home.path(QString::fromLatin1(f)), incoming + QLatin1Char('/') + QLatin1String(f)));
    const quint16 port = startServer(QStringLiteral("server"), p.server);
    ASSERT_NE(port, 0);

    QByteArray text = readFile(QStringLiteral(ORVANE_PROFILES_DIR "/") + QLatin1String(p.file));
    ASSERT_TRUE(text.startsWith("# Provenance: "));
    text.replace("@PORT@", QByteArray::number(port));
    for (const auto& [mark, file] : {std::pair{"@CA@", "ca.crt"}, std::pair{"@CERT@", "client.crt"},
                                     std::pair{"@KEY@", "client.key"}, std::pair{"@TLS_AUTH@", "ta.key"},
                                     std::pair{"@TLS_CRYPT@", "tc.key"}}) {
        QByteArray pem = readFile(home.path(QString::fromLatin1(file)));
        if (text.contains("\r\n"))
            pem.replace("\n", "\r\n");
        text.replace(mark, pem);
    }
    const QString name = QFileInfo(QLatin1String(p.file)).completeBaseName();
    const QString source = incoming + QLatin1Char('/') + QLatin1String(p.file);
    writeFile(source, text);
    // Her folders and files: reached through the test's home, the configuration folder private.
    const uid_t nobody = 65534;
    ASSERT_TRUE(QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                       QFileDevice::ExeOther));
    const auto hers = [nobody](const QString& path) { return ::chown(QFile::encodeName(path).constData(), nobody, nobody) == 0; };
    for (const QFileInfo& f : QDir(incoming).entryInfoList(QDir::Files))
        ASSERT_TRUE(hers(f.absoluteFilePath()));
    for (const QString& path : {incoming, configDir()})
        ASSERT_TRUE(hers(path));
    ASSERT_TRUE(QFile::setPermissions(configDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    prompts->shown.clear();
    prompts->files = {source};
    const QString container = incoming + QStringLiteral("/client.p12");
    prompts->onContainer = [&](ContainerChoice& choice) {
        choice.containerPath = container;
        choice.containerType = ContainerChoice::File;
        choice.password = QStringLiteral("pw");
        choice.savePassword = true;
        return true;
    };
    w.importClicked();
    const QString written = configDir() + QLatin1Char('/') + QLatin1String(p.file);
    // Each of `p.lines` named with its line in what she was told.
    const auto namesHerLines = [&](const QString& told) {
        for (const QString& line : p.lines) {
            const QString option = line.section(QLatin1Char(' '), 0, 0), at = line.section(QLatin1Char(' '), 1);
            EXPECT_TRUE(told.contains(QRegularExpression(QStringLiteral("(^|\\n|\\s)%1\\b[^\\n,]*\\Q%2\\E")
                                                             .arg(QRegularExpression::escape(option), at))))
                << line.toStdString() << "\n" << told.toStdString();
        }
    };
    if (p.outcome == Profile::Refused) {
        ASSERT_EQ(prompts->shown.size(), 1) << prompts->shown.join('\n').toStdString();
        const QString told = prompts->shown[0];
        EXPECT_TRUE(told.contains(QLatin1String("was not imported"))) << told.toStdString();
        namesHerLines(told);
        EXPECT_FALSE(QFile::exists(written));
        // Nothing of hers was asked for first: no key container.
        EXPECT_TRUE(prompts->requests.isEmpty());
        return;
    }
    // Lines openvpn ignores on Linux may be noted; nothing is refused.
    for (const QString& told : prompts->shown)
        EXPECT_FALSE(told.contains(QLatin1String("not imported"))) << told.toStdString();
    namesHerLines(prompts->shown.join('\n'));
    ASSERT_EQ(readFile(written), storedAs(text, QFile::encodeName(container)));
    // Import carries along the files her lines name beside it, as they are.
    if (text.contains("\ntls-crypt tc.key")) {
        EXPECT_EQ(readFile(configDir() + QStringLiteral("/tc.key")), readFile(incoming + QStringLiteral("/tc.key")));
    }
    // What import wrote is hers, as her own window would have written it.
    for (const QFileInfo& f : QDir(configDir()).entryInfoList(QDir::Files))
        ASSERT_TRUE(hers(f.absoluteFilePath()));

    prompts->shown.clear();
    ASSERT_NO_FATAL_FAILURE(connectsWithoutAWord(name));
    EXPECT_FALSE(logs().contains(QLatin1String("Options error"))) << logs().toStdString();
}

INSTANTIATE_TEST_SUITE_P(, ProfilesUsersBring, ::testing::Range(0, int(std::size(kProfiles))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string n = QFileInfo(QLatin1String(kProfiles[info.param].file)).completeBaseName().toStdString();
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });
