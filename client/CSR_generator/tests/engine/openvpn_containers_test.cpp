// Every key container the client writes or rewrites — the new request container, the completed
// one, the one whose password was changed — for each key kind, opened as the VPN program opens
// it: Debian's openssl without the engine (the OpenSSL that openvpn loads), and for containers
// that carry a certificate a real openvpn client that brings a tunnel up (peer to peer, TLS, the
// null device) against a real openvpn server. DSTU containers need the engine, which openvpn does
// not load: they open with the engine only, and openvpn refuses them.
#include "csr_errors.h"
#include "csr_test_support.h"
#include "csrgenerator.h"
#include "engineloader.h"
#include "pkcs12passwordchange.h"
#include "request_container.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <memory>

using namespace csrtest;

namespace
{

// SetUp looks for this exact path and skips the test when the program is not there.
constexpr char kOpenvpn[] = "/usr/sbin/openvpn";

// Picks a port from 20000 to 59999 (the random part runs from 0 to 39999) and tries it by binding
// a UDP socket on the loopback address. The probe closes when it goes out of scope, so openvpn can
// then bind the port. After 100 failed attempts the result is 0.
int freeUdpPort()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int port = 20000 + int(QRandomGenerator::global()->bounded(40000));
        QUdpSocket probe;
        if (probe.bind(QHostAddress::LocalHost, quint16(port)))
            return port;
    }
    return 0;
}

// Writes whichever of the two is given. The key goes out unencrypted, so the openvpn server can
// start without being handed a pass phrase. A failed assertion leaves only this function; the
// caller carries on.
void writePem(const QString& path, X509* certificate, EVP_PKEY* key = nullptr)
{
    BIO* out = BIO_new_file(path.toUtf8().constData(), "w");
    ASSERT_NE(out, nullptr);
    if (certificate)
        PEM_write_bio_X509(out, certificate);
    if (key)
        PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(out);
}

// openssl without the engine: the configuration it reads names none.
ToolResult plainOpenssl(const QStringList& arguments, const QString& emptyConfig)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the child process sees this setting: the environment is a copy, and the engine loaded
    // in the test process stays as it is.
    environment.insert(QStringLiteral("OPENSSL_CONF"), emptyConfig);
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(OPENSSL_PROGRAM), arguments);
    ToolResult result;
    // A crash or a run longer than 60 s leaves -1, so 0 means that the program itself reported
    // success.
    if (tool.waitForFinished(60000)) {
        result.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        result.output = QString::fromUtf8(tool.readAll());
    }
    return result;
}

// One test parameter. tunnel is the expected outcome both for openssl without the engine and for
// the openvpn connection.
struct Kind {
    unsigned int algorithm;
    bool tunnel; // openvpn without the engine can carry it
};

// GoogleTest finds this function through the argument's type and shows the algorithm name in place
// of raw bytes.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kCsrKeyAlgorithmNames[kind.algorithm]; }

class OpenvpnContainers : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp and keeps the test body from running. TearDown still runs, and
        // finds no process to stop.
        if (!QFile::exists(QString::fromLatin1(kOpenvpn)))
            GTEST_SKIP() << "openvpn is not installed";
        QString engineError;
        m_engine = loadCryptoEngine(engineError, QStringLiteral(ORVANE_ENGINE_MODULE));
        ASSERT_TRUE(m_engine) << engineError.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        writeFile(path("empty.cnf"), QByteArray("# no engine\n"));
        writePem(path("ca.crt"), testCaCertificate());
        PKeyPtr serverKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
        std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
        X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("server"), -1,
                                   -1, 0);
        // The client is started with --remote-cert-tls server, which demands these usages; without
        // them it would refuse the server and no tunnel would come up.
        CertPtr server = issueTestCertificate(serverKey.get(), name.get(),
                                              {{"extendedKeyUsage", "serverAuth"}, {"keyUsage", "digitalSignature"}}, 100);
        writePem(path("server.crt"), server.get());
        writePem(path("server.key"), nullptr, serverKey.get());
    }
    // Also called by tunnelComesUp in the middle of a test, so it must bear repeated calls: a
    // process that is not running is passed over. Others get 5 s to end by themselves before they
    // are killed.
    void TearDown() override
    {
        for (QProcess* p : {&m_server, &m_client}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(2000);
            }
        }
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Waits until the process prints the text (true) or ends or 20 s pass (false).
    static bool waitForLine(QProcess& process, const QByteArray& text, QByteArray& seen)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            // Output is gathered in seen, so a text split between two reads is still found. It is
            // read before the state is looked at, so words printed just before the process ended
            // are not missed.
            seen += process.readAll();
            if (seen.contains(text))
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            // No event loop runs here, so this wait is also what lets QProcess take in new output
            // and notice the end of the process.
            process.waitForReadyRead(500);
        }
        return false;
    }

    // A tunnel with the container as the client's key: both ends report the sequence completed.
    // What the client printed goes to *log.
    bool tunnelComesUp(const QString& container, const QString& password, QByteArray* log)
    {
        const int port = freeUdpPort();
        // openvpn reads the password from the first line of this file, so the client never has to
        // ask at a terminal.
        writeFile(path("pass.txt"), password.toUtf8() + '\n');
        const QStringList common{"--dev", "null", "--proto", "udp", "--verb", "3", "--ping", "1", "--data-ciphers",
                                 "AES-256-GCM", "--connect-retry", "1"};
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QString::fromLatin1(kOpenvpn),
                       common + QStringList{"--tls-server", "--dh", "none", "--local", "127.0.0.1", "--lport",
                                            QString::number(port), "--ca", path("ca.crt"), "--cert", path("server.crt"),
                                            "--key", path("server.key")});
        m_client.setProcessChannelMode(QProcess::MergedChannels);
        // --nobind gives the client a port chosen by the system, so it does not compete with the
        // server for one on the same host.
        m_client.start(QString::fromLatin1(kOpenvpn),
                       common + QStringList{"--tls-client", "--nobind", "--remote", "127.0.0.1", QString::number(port),
                                            "--ca", path("ca.crt"), "--pkcs12", container, "--askpass", path("pass.txt"),
                                            "--remote-cert-tls", "server"});
        QByteArray serverLog;
        QByteArray clientLog;
        // The client is awaited first. If it fails, the server is not waited for, so a container
        // that the client refuses ends the check as soon as the client exits.
        const bool up = waitForLine(m_client, "Initialization Sequence Completed", clientLog)
                        && waitForLine(m_server, "Initialization Sequence Completed", serverLog);
        // Stopping both processes first makes the remaining output complete, and leaves the two
        // objects ready to be started again by a second call in the same test.
        TearDown();
        clientLog += m_client.readAll();
        *log = clientLog + "\n--- server ---\n" + serverLog + m_server.readAll();
        return up;
    }

    // The key of a container (with the engine in this process).
    PKeyPtr keyOf(const QString& container, const char* password)
    {
        const QByteArray der = readFile(container);
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &p, der.size()), PKCS12_free);
        EVP_PKEY* key = nullptr;
        // The function returns a value, so it cannot use ASSERT. A container that does not open is
        // recorded as a failure and gives a null key, which the caller checks.
        EXPECT_TRUE(p12 && PKCS12_parse(p12.get(), password, &key, nullptr, nullptr) == 1);
        return PKeyPtr(key, EVP_PKEY_free);
    }

    // Members are destroyed in reverse order: the processes first, then the directory with the
    // files they use, and the engine last.
    EngineHandle m_engine;
    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_client;
};

} // namespace

TEST_P(OpenvpnContainers, EveryContainerTheClientWritesOpensAsTheVpnProgramOpensIt)
{
    const Kind kind = GetParam();
    {
        const QString stem = path(QStringLiteral("key%1").arg(kind.algorithm));
        const QString container = stem + ".pfx";
        CsrSubject subject;
        subject.commonName = "Мельник Оксана";
        subject.taxpayerNumber = "2233445566";
        subject.algorithm = kind.algorithm;
        char error[kCsrErrorTextSize] = {};
        QString newKeyId;
        ASSERT_TRUE(generateCsr(error, subject, nullptr, nullptr, stem + ".p10", stem + ".rq7", container,
                                QStringLiteral("перший"), FileContainer, {}, newKeyId, -1, nullptr))
            << error;

        // Each container as it is written: new, completed, its password changed.
        const auto expectOpens = [&](const char* stage, const QString& password) {
            SCOPED_TRACE(stage);
            // The lambda opens the same path at each stage, while completion and the password
            // change rewrite the file there. Without a shell in between, the password needs no
            // quoting.
            const ToolResult plain = plainOpenssl(
                {"pkcs12", "-in", container, "-noenc", "-passin", "pass:" + password}, path("empty.cnf"));
            const ToolResult engine = openssl({"pkcs12", "-engine", QStringLiteral(ORVANE_ENGINE_MODULE), "-in", container,
                                               "-noenc", "-passin", "pass:" + password});
            EXPECT_EQ(engine.exitCode, 0) << engine.output.toStdString();
            if (kind.tunnel) {
                EXPECT_EQ(plain.exitCode, 0) << plain.output.toStdString();
                EXPECT_TRUE(plain.output.contains("PRIVATE KEY")) << plain.output.toStdString();
            } else {
                // This failure also shows that the empty configuration really keeps the engine
                // out, which the successes of the other kinds rely on.
                EXPECT_NE(plain.exitCode, 0) << plain.output.toStdString();
            }
        };
        expectOpens("new", QStringLiteral("перший"));

        ReqPtr request = requestFromDer(readFile(stem + ".p10"));
        ASSERT_TRUE(request);
        PKeyPtr key = keyOf(container, "перший");
        ASSERT_TRUE(key);
        std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_dup(X509_REQ_get_subject_name(request.get())),
                                                                   X509_NAME_free);
        // The key is the one from the container, so the certificate fits it. The serial is 200
        // plus the algorithm number, which keeps it apart from the server's 100 and the CA's 1.
        CertPtr issued = issueTestCertificate(key.get(), name.get(),
                                              {{"subjectKeyIdentifier", "hash"}, {"extendedKeyUsage", "clientAuth"}},
                                              200 + kind.algorithm);
        writeFile(stem + ".crt", csrtest::derOf(issued.get()));
        char completeError[kCsrErrorTextSize] = {};
        ASSERT_TRUE(completeRequestContainer((stem + ".crt").toUtf8().constData(), container.toUtf8().constData(),
                                             "перший", completeError))
            << completeError;
        expectOpens("completed", QStringLiteral("перший"));
        QByteArray log;
        // For DSTU the expected result is false: the client must fail to come up.
        EXPECT_EQ(tunnelComesUp(container, QStringLiteral("перший"), &log), kind.tunnel) << log.toStdString();

        // The new password has a space as well as Cyrillic letters, so the container, the command
        // line and the password file all have to carry it whole.
        Pkcs12PasswordChange change(container.toUtf8().constData(), "перший", "другий пароль");
        ASSERT_TRUE(change.changePkcs12Password()) << change.errorText().get();
        expectOpens("password changed", QStringLiteral("другий пароль"));
        EXPECT_EQ(tunnelComesUp(container, QStringLiteral("другий пароль"), &log), kind.tunnel) << log.toStdString();
        if (!kind.tunnel) {
            // The log must name PKCS12, to show that openvpn stopped at the container and not for
            // some unrelated reason.
            EXPECT_TRUE(log.contains("PKCS12")) << log.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, OpenvpnContainers,
                         ::testing::Values(Kind{CsrKeyRsa2048, true}, Kind{CsrKeyRsa4096, true},
                                           Kind{CsrKeyEcdsa256, true}, Kind{CsrKeyDstu4145_257, false}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             // GoogleTest allows only letters, digits and underscores here and
                             // wants each name once. The default branch serves DSTU, so a further
                             // kind needs its own case or its name would repeat.
                             switch (info.param.algorithm) {
                             case CsrKeyRsa2048:
                                 return std::string("rsa2048");
                             case CsrKeyRsa4096:
                                 return std::string("rsa4096");
                             case CsrKeyEcdsa256:
                                 return std::string("ecdsa256");
                             default:
                                 return std::string("dstu4145_257");
                             }
                         });
