// A user's PKCS#12 containers as the openssl tool exports them, through the real service, the
// VPN program and openvpn to a loopback server: each that openvpn can open connects with its
// right password; one that no password opens is told by its cause, once, without her being
// asked again; a wrong password is told and asked for again.
#include "container_forms.h"
#include "container_iterations.h"
#include "pbmac1_container.h"
#include "service_users.h"
#include "token_relay.h"
#include "support/proc_events.h"
#include "support/processes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <functional>
#include <memory>
#include <vector>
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
    void export12(const QString& name, const QStringList& options, const QString& password = realvpn::kKeyPassword,
                  const QString& key = QStringLiteral("client"))
    {
        openssl(QStringList{"pkcs12", "-export", "-in", path(key + ".crt"), "-inkey", path(key + ".key"), "-passout",
                            "pass:" + password, "-out", path(name + ".p12")} +
                options);
        script(name + ".ovpn", {"dev null", "remote 127.0.0.1 1194", "tls-client", "proto udp", "ca ca.crt",
                                "pkcs12 " + name + ".p12", "remote-cert-tls server", "verb 3"});
        for (const QString& f : {name + ".ovpn", QStringLiteral("ca.crt"), name + ".p12"})
            ASSERT_NO_FATAL_FAILURE(give(path(f), aliceHome, alice));
    }

    // Alice's `name`.p12 passed through `change`.
    void change(const QString& name, const std::function<void(QByteArray&)>& how)
    {
        QFile f(aliceHome + QLatin1Char('/') + name + ".p12");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        how(bytes);
        ASSERT_TRUE(f.resize(0) && f.seek(0));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Once `c` is ready, Alice's key password given to the service through it.
    void giveKeyPassword(Client& c)
    {
        ASSERT_FALSE(c.expect({"ready"}).isEmpty());
        c.send({"password", realvpn::kKeyPassword});
        ASSERT_FALSE(c.expect({"password", "done"}).isEmpty());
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

    // Whether the service's check refused `name`.p12 on attempt `id` by `cause` (its words
    // between spaces), before openvpn ran: what no password changes is told there.
    static bool refusedByTheCheck(Client& c, const QString& id, const QString& name, const QString& cause)
    {
        const QStringList told = QStringList{"signal", "reported", id, "refused-file-content", "pkcs12", name + ".p12"} +
                                 cause.split(QLatin1Char(' '));
        return c.lines().contains(told.join(QLatin1Char('\t')));
    }

    // `name`.p12 whose DER is `der`, and a configuration naming it (and ca.crt unless `ca` is
    // false), in Alice's home.
    void own12(const QString& name, const QByteArray& der, bool ca = true)
    {
        ASSERT_FALSE(der.isEmpty()) << name.toStdString();
        QFile f(path(name + ".p12"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(der), der.size());
        f.close();
        QStringList lines = {"dev null", "remote 127.0.0.1 1194", "tls-client", "proto udp", "pkcs12 " + name + ".p12",
                             "remote-cert-tls server", "verb 3"};
        if (ca)
            lines << "ca ca.crt";
        script(name + ".ovpn", lines);
        for (const QString& file : {name + ".ovpn", QStringLiteral("ca.crt"), name + ".p12"})
            ASSERT_NO_FATAL_FAILURE(give(path(file), aliceHome, alice));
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
    ASSERT_NO_FATAL_FAILURE(change(QStringLiteral("damaged"), [](QByteArray& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x01); }));
    // Exports followed by a line break and by the zeros of a padded copy, as openvpn takes them.
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("newline"), {}));
    ASSERT_NO_FATAL_FAILURE(change(QStringLiteral("newline"), [](QByteArray& b) { b += '\n'; }));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("zeros"), {}));
    ASSERT_NO_FATAL_FAILURE(change(QStringLiteral("zeros"), [](QByteArray& b) { b += QByteArray(16, '\0'); }));
    // A truncated copy; a DSTU 4145 key (made through our engine), which openvpn signs with none
    // of; a password longer than openvpn's management interface takes, which goes to her agent
    // alone; OpenSSL 1.0.x's export under a Cyrillic password, which derived from the password's
    // bytes one a character (tests/oracles/make_openssl10_container.sh).
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("cut"), {}));
    ASSERT_NO_FATAL_FAILURE(change(QStringLiteral("cut"), [](QByteArray& b) { b.truncate(b.size() / 2); }));
    const QString cyrillic = QStringLiteral("пароль");
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("openssl10"), {"-legacy"}, QString::fromLatin1(cyrillic.toUtf8())));
    qputenv("OPENSSL_ENGINES", QFile::encodeName(QFileInfo(QStringLiteral(ORVANE_ENGINE_MODULE)).absolutePath()));
    openssl({"genpkey", "-engine", "orvane_engine", "-algorithm", "dstu4145le", "-pkeyopt", "curve:uacurve257", "-out",
             path("dstu.key")});
    openssl({"req", "-engine", "orvane_engine", "-new", "-x509", "-key", path("dstu.key"), "-dstu34311", "-subj", "/CN=dstu",
             "-days", "2", "-out", path("dstu.crt")});
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("dstu"), {"-engine", "orvane_engine"}, realvpn::kKeyPassword,
                                     QStringLiteral("dstu")));
    qunsetenv("OPENSSL_ENGINES");
    // An RSA-PSS key, which openvpn's external key does not load; a second key bag after hers
    // at 2^31-1 iterations, which PKCS12_parse never derives.
    openssl({"req", "-x509", "-newkey", "rsa-pss", "-pkeyopt", "rsa_keygen_bits:2048", "-nodes", "-keyout", path("pss.key"),
             "-out", path("pss.crt"), "-subj", "/CN=pss", "-days", "2"});
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("pss"), {}, realvpn::kKeyPassword, QStringLiteral("pss")));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("second-key"), {}));
    ASSERT_NO_FATAL_FAILURE(change(QStringLiteral("second-key"), [](QByteArray& b) {
        b = testcontainers::withSecondKeyBag(b, realvpn::kKeyPassword.toUtf8(), 2147483647, false);
    }));
    const QString longPassword(300, QLatin1Char('p'));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("long"), {}, longPassword));
    // Safes PKCS12_parse leaves, added to the openssl tool's export with its MAC made again:
    // enveloped to an RSA certificate, signed, of a type no one knows.
    openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("other.key"), "-out", path("other.crt"),
             "-subj", "/CN=other", "-days", "2"});
    testcontainers::KeyAndCertificate other;
    ASSERT_TRUE(testcontainers::readPem(read(QStringLiteral("other.key")), read(QStringLiteral("other.crt")), other));
    for (const auto& [name, kind] : {std::pair{"enveloped", testcontainers::ExtraSafe::Enveloped},
                                     std::pair{"signed", testcontainers::ExtraSafe::Signed},
                                     std::pair{"unknown-safe", testcontainers::ExtraSafe::Unknown}}) {
        ASSERT_NO_FATAL_FAILURE(export12(QLatin1String(name), {}));
        ASSERT_NO_FATAL_FAILURE(change(QLatin1String(name), [&](QByteArray& b) {
            b = testcontainers::withSafe(b, realvpn::kKeyPassword.toUtf8(), testcontainers::extraSafe(kind, other));
        }));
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
    ASSERT_NO_FATAL_FAILURE(giveKeyPassword(c));

    const struct {
        const char* name;
        QString password;
    } connecting[] = {{"aes", realvpn::kKeyPassword}, {"legacy", realvpn::kKeyPassword}, {"3des", realvpn::kKeyPassword},
                      {"newline", realvpn::kKeyPassword}, {"zeros", realvpn::kKeyPassword}, {"long", longPassword},
                      {"openssl10", cyrillic}, {"enveloped", realvpn::kKeyPassword}, {"signed", realvpn::kKeyPassword},
                      {"unknown-safe", realvpn::kKeyPassword}, {"second-key", realvpn::kKeyPassword}};
    for (const auto& row : connecting) {
        const QString name = QString::fromLatin1(row.name);
        SCOPED_TRACE(name.toStdString());
        c.send({"password", row.password});
        ASSERT_FALSE(c.expect({"password", "done"}).isEmpty());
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
        QString reason;
        QString password;
        int asked; // a container no password can open is told before she is asked, by the check
    } refused[] = {{"damaged", "key-file-damaged", realvpn::kKeyPassword, 1},
                   {"nomac", "key-file-no-mac", realvpn::kKeyPassword, 1},
                   {"pbmac1", "key-file-unsupported PBMAC1", QStringLiteral("1234"), 1},
                   {"dstu", "key-file-key-kind dstu4145le", realvpn::kKeyPassword, 1},
                   {"pss", "key-file-key-kind-openvpn RSASSA-PSS", realvpn::kKeyPassword, 1},
                   {"cut", "container-cut " + QString::number(QFileInfo(aliceHome + "/cut.p12").size()), realvpn::kKeyPassword, 0}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        c.send({"password", r.password});
        ASSERT_FALSE(c.expect({"password", "done"}).isEmpty());
        const QString id = start(c, QString::fromLatin1(r.name));
        const QString fatal = c.expect({"signal", "fatalError", id}, 60000);
        if (r.asked == 0) {
            EXPECT_TRUE(refusedByTheCheck(c, id, QString::fromLatin1(r.name), r.reason)) << c.lines().join('\n').toStdString();
        } else {
            EXPECT_TRUE(fatal.contains(QStringLiteral("TOKEN_REASON %1: ").arg(r.reason)))
                << fatal.toStdString() << "\n" << c.lines().join('\n').toStdString();
        }
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
        EXPECT_EQ(count(c, QStringLiteral("fatalError"), id), 1);
        EXPECT_EQ(count(c, QStringLiteral("needPassword"), id), r.asked);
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

// Iteration counts no exporter writes, in the MAC or in the parts' key derivation: each attempt
// ends at once with its cause, told by the service's check before openvpn runs, well within the
// deadline of her agent's question, and she is asked nothing. The container the openssl tool writes with -iter 2048 connects, and root's
// openvpn never has it: its arguments and the configuration it reads name no container, only
// the external key whose certificate and signatures her agent gives. A configuration naming no
// CA trusts the container's own, as openvpn did.
TEST_F(ContainerCause, IterationCountsBeyondWhatExportersWriteEndTheAttemptAtOnceWithTheirCause)
{
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194"}, ns->exec()));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("iter2048"), {"-iter", "2048"}));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("chain"), {"-certfile", path("ca.crt")}));
    script(QStringLiteral("chain.ovpn"), {"dev null", "remote 127.0.0.1 1194", "tls-client", "proto udp",
                                          "pkcs12 chain.p12", "remote-cert-tls server", "verb 3"});
    ASSERT_NO_FATAL_FAILURE(give(path(QStringLiteral("chain.ovpn")), aliceHome, alice));
    const struct {
        const char* name;
        QStringList options;
        std::optional<long long> mac, keys;
        const char* count;
    } rows[] = {
        {"mac-max", {}, 2147483647, {}, "2147483647"},
        {"mac-2e8", {}, 200'000'000, {}, "200000000"},
        {"pbkdf2-max", {}, {}, 2147483647, "2147483647"},
        {"pbkdf2-2e8", {}, {}, 200'000'000, "200000000"},
        {"pkcs12pbe-max", {"-legacy"}, {}, 2147483647, "2147483647"},
        {"pkcs12pbe-2e8", {"-legacy"}, 200'000'000, 200'000'000, "200000000"},
    };
    for (const auto& r : rows) {
        const QString name = QString::fromLatin1(r.name);
        ASSERT_NO_FATAL_FAILURE(export12(name, r.options));
        QFile f(aliceHome + '/' + name + ".p12");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray edited =
            testcontainers::withIterations(f.readAll(), r.mac, r.keys, realvpn::kKeyPassword.toUtf8());
        ASSERT_FALSE(edited.isEmpty()) << r.name;
        ASSERT_TRUE(f.resize(0) && f.seek(0));
        ASSERT_EQ(f.write(edited), edited.size());
    }
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, alice, group);
    ASSERT_NO_FATAL_FAILURE(giveKeyPassword(c));

    {
        const QString id = start(c, QStringLiteral("iter2048"));
        ASSERT_FALSE(c.expect({"signal", "connected", id}, 60000).isEmpty())
            << c.lines().join('\n').toStdString() << read(QStringLiteral("alice/iter2048.log")).constData();
        EXPECT_EQ(count(c, QStringLiteral("needPassword"), id), 1);
        QStringList arguments;
        for (qint64 pid : realvpn::descendants(service.processId()))
            if (testprocs::sameFile(QStringLiteral("/proc/%1/exe").arg(pid), QLatin1String(realvpn::kOpenvpn))) {
                QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
                if (cmdline.open(QIODevice::ReadOnly))
                    for (const QByteArray& a : cmdline.readAll().split('\0'))
                        arguments << QString::fromLocal8Bit(a);
            }
        ASSERT_TRUE(arguments.contains(QStringLiteral("--config"))) << arguments.join(' ').toStdString();
        EXPECT_TRUE(arguments.filter(QStringLiteral("pkcs12")).isEmpty()) << arguments.join(' ').toStdString();
        EXPECT_FALSE(arguments.contains(QStringLiteral("--providers"))) << arguments.join(' ').toStdString();
        QFile config(arguments.value(arguments.indexOf(QStringLiteral("--config")) + 1));
        ASSERT_TRUE(config.open(QIODevice::ReadOnly)) << config.fileName().toStdString();
        const QByteArray read = config.readAll();
        EXPECT_FALSE(read.contains("pkcs12 ") || read.contains("<pkcs12>")) << read.constData();
        EXPECT_TRUE(read.contains("\nmanagement-external-key pkcs1 pss\ncert \"")) << read.constData();
        EXPECT_FALSE(read.contains("management-external-cert")) << read.constData();
        c.send({"disconnect", id});
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
    }
    {
        const QString id = start(c, QStringLiteral("chain"));
        ASSERT_FALSE(c.expect({"signal", "connected", id}, 60000).isEmpty())
            << c.lines().join('\n').toStdString() << read(QStringLiteral("alice/chain.log")).constData();
        c.send({"disconnect", id});
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
    }

    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QElapsedTimer took;
        took.start();
        const QString id = start(c, QString::fromLatin1(r.name));
        const QString fatal = c.expect({"signal", "fatalError", id}, 60000);
        EXPECT_LT(took.elapsed(), tserv::TokenKeyAgent::kAgentAnswerMs);
        EXPECT_TRUE(refusedByTheCheck(c, id, QString::fromLatin1(r.name),
                                      QStringLiteral("container-iterations %1 10000000").arg(QLatin1String(r.count))))
            << fatal.toStdString() << "\n" << c.lines().join('\n').toStdString();
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
        EXPECT_EQ(count(c, QStringLiteral("fatalError"), id), 1);
        EXPECT_EQ(count(c, QStringLiteral("needPassword"), id), 0);
    }
}

// Her agent signs with the container's key for openvpn: each key kind openvpn signs with
// differently (ECDSA, RSA with PSS, EdDSA over the message) connects under TLS 1.3 and 1.2 (the
// one version both ends allow), and the server takes the container's certificate.
TEST_F(ContainerCause, EachKeyKindSignsForOpenvpnUnderTls13And12)
{
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194"}, ns->exec()));
    for (const QString kind : {"rsa", "ed25519"}) {
        openssl({"req", "-newkey", kind == QLatin1String("rsa") ? QStringLiteral("rsa:2048") : kind, "-nodes", "-keyout",
                 path(kind + ".key"), "-out", path(kind + ".csr"), "-subj", "/CN=" + kind + "-file"});
        openssl({"x509", "-req", "-in", path(kind + ".csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
                 "-CAcreateserial", "-out", path(kind + ".crt"), "-days", "2", "-extfile", path("client.ext")});
    }
    const QStringList versions = {QStringLiteral("1.2"), QStringLiteral("1.3")};
    for (const QString kind : {"client", "rsa", "ed25519"})
        for (const QString& version : versions) {
            const QString name = kind + QStringLiteral("-tls") + version;
            openssl({"pkcs12", "-export", "-in", path(kind + ".crt"), "-inkey", path(kind + ".key"), "-passout",
                     "pass:" + realvpn::kKeyPassword, "-out", path(name + ".p12")});
            script(name + ".ovpn", {"dev null", "remote 127.0.0.1 1194", "tls-client", "proto udp", "ca ca.crt",
                                    "pkcs12 " + name + ".p12", "remote-cert-tls server", "tls-version-min " + version,
                                    "tls-version-max " + version, "verb 3"});
            for (const QString& f : {name + ".ovpn", QStringLiteral("ca.crt"), name + ".p12"})
                ASSERT_NO_FATAL_FAILURE(give(path(f), aliceHome, alice));
        }
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, alice, group);
    ASSERT_NO_FATAL_FAILURE(giveKeyPassword(c));
    for (const QString kind : {"client", "rsa", "ed25519"})
        for (const QString& version : versions) {
            const QString name = kind + QStringLiteral("-tls") + version;
            SCOPED_TRACE(name.toStdString());
            const QString id = start(c, name);
            ASSERT_FALSE(c.expect({"signal", "connected", id}, 60000).isEmpty())
                << c.lines().join('\n').toStdString() << read(QStringLiteral("alice/") + name + ".log").constData();
            c.send({"disconnect", id});
            EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
        }
    const QByteArray server = read(QStringLiteral("server.log"));
    for (const char* subject : {"CN=client", "CN=rsa-file", "CN=ed25519-file"})
        EXPECT_TRUE(server.contains(subject)) << subject;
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
        // The VPN program is the service's child: her agent runs from the same file.
        const auto parentOf = [](pid_t pid) {
            QFile statFile(QStringLiteral("/proc/%1/stat").arg(pid));
            const QByteArray stat = statFile.open(QIODevice::ReadOnly) ? statFile.readAll() : QByteArray();
            return pid_t(stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(1).toInt());
        };
        const auto program = [&](const char* which) {
            pid_t found = 0;
            waitUntil([&] {
                for (const pid_t pid : attempt.pids())
                    if (testprocs::running(pid) && isProgram(pid, which) &&
                        (std::strcmp(which, ORVANE_VPN_PROGRAM) != 0 || parentOf(pid) == svc))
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

// A container's certificate and chain longer than openvpn takes over its management link (10 000
// bytes of PEM) reach it as files in the run's private folder, written anew: chains of 12 000
// and 40 000 bytes connect, the one as extra certificates beside the configuration's CA, the
// other as the CA itself of a configuration that names none (the root among the container's
// certificates), as openvpn run by hand connects with them.
TEST_F(ContainerCause, AContainersLongChainReachesOpenvpnAsFilesAndConnects)
{
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194"}, ns->exec()));
    const struct {
        const char* name;
        qsizetype bytes;
        bool ca;
    } rows[] = {{"chain12k", 12000, true}, {"chain40k", 40000, false}};
    for (const auto& r : rows) {
        const QString name = QString::fromLatin1(r.name);
        const qsizetype pem = testcontainers::issueLongChain(
            [this](const QStringList& a) { openssl(a); }, [this](const QString& n) { return path(n); }, name, r.bytes);
        ASSERT_GE(pem, r.bytes);
        ASSERT_FALSE(HasFailure());
        QByteArray chain = read(name + "-chain.pem");
        if (!r.ca) {
            chain += read(QStringLiteral("ca.crt"));
            QFile f(path(name + "-chain.pem"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(chain);
        }
        openssl({"pkcs12", "-export", "-in", path(name + ".crt"), "-inkey", path(name + ".key"), "-certfile",
                 path(name + "-chain.pem"), "-passout", "pass:" + realvpn::kKeyPassword, "-out", path(name + ".p12")});
        ASSERT_NO_FATAL_FAILURE(own12(name, read(name + ".p12"), r.ca));
    }
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, alice, group);
    ASSERT_NO_FATAL_FAILURE(giveKeyPassword(c));
    for (const auto& r : rows) {
        const QString name = QString::fromLatin1(r.name);
        SCOPED_TRACE(r.name);
        const QString id = start(c, name);
        ASSERT_FALSE(c.expect({"signal", "connected", id}, 60000).isEmpty())
            << c.lines().join('\n').toStdString() << read(QStringLiteral("alice/") + name + ".log").constData();
        EXPECT_EQ(count(c, QStringLiteral("fatalError"), id), 0);
        c.send({"disconnect", id});
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
    }
    const QByteArray server = read(QStringLiteral("server.log"));
    for (const char* subject : {"CN=chain12k", "CN=chain40k"})
        EXPECT_TRUE(server.contains(subject)) << subject;
}

// Containers whose cause is no wrong password, each told at once by its own: derivations beyond
// the bounds wherever they sit (a key bag inside the encrypted safe, which only her password
// shows, or 1, 16, 17 and 25 levels down in safeContentsBags, told by the service's check before
// openvpn runs; scrypt beyond its memory or its work, an empty file and its first byte, as
// well), containers her password calls damaged though without one they
// show an encryption or a safe type no one has, a configuration naming no CA with a container
// holding none, an Ed448 key, and a container of more certificates than a chain openvpn's peers
// verify (nothing of it is written for openvpn).
TEST_F(ContainerCause, EachContainerOfAnotherCauseIsToldAtOnceByIt)
{
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194"}, ns->exec()));
    testcontainers::KeyAndCertificate client;
    ASSERT_TRUE(testcontainers::readPem(read(QStringLiteral("client.key")), read(QStringLiteral("client.crt")), client));
    const QByteArray pw = realvpn::kKeyPassword.toUtf8();
    using testcontainers::KeyPlace;
    ASSERT_NO_FATAL_FAILURE(own12(QStringLiteral("in-safe"),
                                  testcontainers::nestedKeyContainer(client, pw, KeyPlace::EncryptedSafe, 2147483647)));
    for (const int depth : {1, 16, 17, 25})
        ASSERT_NO_FATAL_FAILURE(own12(QStringLiteral("in-bag%1").arg(depth),
                                      testcontainers::nestedKeyContainer(client, pw, KeyPlace::SafeContentsBag, 2147483647,
                                                                         depth)));
    for (const char* damaged : testcontainers::kDamagedContainers)
        ASSERT_NO_FATAL_FAILURE(own12(QString::fromLatin1(damaged), testcontainers::damagedContainer(damaged)));
    ASSERT_NO_FATAL_FAILURE(own12(QStringLiteral("scrypt-n"), testcontainers::scryptContainer(client, pw, 1u << 20, 8, 1)));
    ASSERT_NO_FATAL_FAILURE(own12(QStringLiteral("scrypt-p"), testcontainers::scryptContainer(client, pw, 16384, 8, 1024)));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("unknown"), {}));
    ASSERT_NO_FATAL_FAILURE(change(QStringLiteral("unknown"), [](QByteArray& b) { b = testcontainers::withUnknownCipher(b); }));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("no-ca"), {}));
    ASSERT_NO_FATAL_FAILURE(own12(QStringLiteral("no-ca"), read(QStringLiteral("no-ca.p12")), false));
    openssl({"req", "-newkey", "ed448", "-nodes", "-keyout", path("ed448.key"), "-out", path("ed448.csr"), "-subj", "/CN=ed448"});
    openssl({"x509", "-req", "-in", path("ed448.csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"), "-CAcreateserial",
             "-out", path("ed448.crt"), "-days", "2", "-extfile", path("client.ext")});
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("ed448"), {}, realvpn::kKeyPassword, QStringLiteral("ed448")));
    // Her certificate and more copies of its CA than any chain an openvpn peer verifies.
    {
        QFile many(path(QStringLiteral("many-chain.pem")));
        ASSERT_TRUE(many.open(QIODevice::WriteOnly));
        for (qsizetype i = 0; i < tserv::kChainCertificatesMost; ++i)
            many.write(read(QStringLiteral("ca.crt")));
    }
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("many"), {"-certfile", path(QStringLiteral("many-chain.pem"))}));
    // What a failed copy leaves: an empty file, its first byte.
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("empty"), {}));
    ASSERT_NO_FATAL_FAILURE(change(QStringLiteral("empty"), [](QByteArray& b) { b.clear(); }));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("one-byte"), {}));
    ASSERT_NO_FATAL_FAILURE(change(QStringLiteral("one-byte"), [](QByteArray& b) { b.truncate(1); }));
    // Damaged for her right password: an honest key bag 26 safeContentsBags down in the
    // encrypted safe, deeper than OpenSSL's decoder reads, with a MAC and without; the openssl
    // tool's export without a MAC, a byte of its key's ciphertext changed.
    for (const bool mac : {true, false})
        ASSERT_NO_FATAL_FAILURE(own12(mac ? QStringLiteral("deep26") : QStringLiteral("deep26-nomac"),
                                      testcontainers::nestedKeyContainer(client, pw, KeyPlace::NestedInEncryptedSafe, 2048,
                                                                         26, mac)));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("nomac-damaged"), {"-nomac"}));
    ASSERT_NO_FATAL_FAILURE(change(QStringLiteral("nomac-damaged"), [](QByteArray& b) { b = testcontainers::withDamagedKey(b); }));
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, alice, group);
    ASSERT_NO_FATAL_FAILURE(giveKeyPassword(c));

    const struct {
        const char* name;
        const char* reason;
        int asked; // told before she is asked when her password changes nothing of it
        QString password = realvpn::kKeyPassword;
    } rows[] = {{"in-safe", "key-file-iterations 2147483647 10000000", 1},
                {"in-bag1", "container-iterations 2147483647 10000000", 0},
                {"in-bag16", "container-iterations 2147483647 10000000", 0},
                {"in-bag17", "container-iterations 2147483647 10000000", 0},
                {"in-bag25", "container-iterations 2147483647 10000000", 0},
                {"scrypt-n", "container-scrypt 1048576 8 1", 0},
                {"scrypt-p", "container-scrypt 16384 8 1024", 0},
                {"unknown", "key-file-damaged", 1},
                {"unknown-encrypted-safe-type", "key-file-damaged", 1, QStringLiteral("12345678")},
                {"unknown-data-safe-type", "key-file-damaged", 1, QStringLiteral("12345678")},
                {"legacy-unknown-encrypted-safe-type", "key-file-damaged", 1, QStringLiteral("12345678")},
                {"no-ca", "key-file-no-ca", 1},
                {"ed448", "key-file-key-kind-openvpn ED448", 1},
                {"many", "key-file-chain-count 102", 1},
                {"empty", "empty", 0},
                {"one-byte", "container-cut 1", 0},
                {"deep26", "key-file-damaged", 1},
                {"deep26-nomac", "key-file-damaged", 1},
                {"nomac-damaged", "key-file-damaged", 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        c.send({"password", r.password});
        ASSERT_FALSE(c.expect({"password", "done"}).isEmpty());
        QElapsedTimer took;
        took.start();
        const QString id = start(c, QString::fromLatin1(r.name));
        const QString fatal = c.expect({"signal", "fatalError", id}, 60000);
        const qint64 ms = took.elapsed();
        std::printf("%s: told in %lld ms\n", r.name, static_cast<long long>(ms));
        // A guard well below her agent's deadline (30 s): told at once, not by a time-out;
        // what is told before her password within a second.
        EXPECT_LT(ms, r.asked ? 10000 : 1000);
        if (r.asked == 0) {
            EXPECT_TRUE(refusedByTheCheck(c, id, QString::fromLatin1(r.name), QString::fromLatin1(r.reason)))
                << c.lines().join('\n').toStdString();
        } else {
            EXPECT_TRUE(fatal.contains(QStringLiteral("TOKEN_REASON %1: ").arg(QLatin1String(r.reason))))
                << fatal.toStdString() << "\n" << c.lines().join('\n').toStdString()
                << read(QStringLiteral("alice/%1.log").arg(QLatin1String(r.name))).constData();
        }
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
        EXPECT_EQ(count(c, QStringLiteral("fatalError"), id), 1);
        EXPECT_EQ(count(c, QStringLiteral("needPassword"), id), r.asked);
        EXPECT_EQ(count(c, QStringLiteral("passwordVerificationFailed"), id), 0);
    }
}

// Key bags nested in safeContentsBags as deep as OpenSSL's reader goes (16, 17 and 25 levels,
// which the openssl tool reads) connect through the service, her agent and openvpn, under her
// password with a MAC, and without a MAC or any password at all.
TEST_F(ContainerCause, KeyBagsNestedAsDeepAsOpensslReadsConnect)
{
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194"}, ns->exec()));
    testcontainers::KeyAndCertificate client;
    ASSERT_TRUE(testcontainers::readPem(read(QStringLiteral("client.key")), read(QStringLiteral("client.crt")), client));
    const QByteArray pw = realvpn::kKeyPassword.toUtf8();
    using testcontainers::KeyPlace;
    const struct {
        QString name;
        QByteArray der;
        QString password;
    } rows[] = {
        {"nested16", testcontainers::nestedKeyContainer(client, pw, KeyPlace::SafeContentsBag, 2048, 16), realvpn::kKeyPassword},
        {"nested17", testcontainers::nestedKeyContainer(client, pw, KeyPlace::SafeContentsBag, 2048, 17), realvpn::kKeyPassword},
        {"nested25", testcontainers::nestedKeyContainer(client, pw, KeyPlace::SafeContentsBag, 2048, 25), realvpn::kKeyPassword},
        {"bare17", testcontainers::unprotectedNestedContainer(client, 17), QString()},
    };
    for (const auto& r : rows) {
        ASSERT_NO_FATAL_FAILURE(own12(r.name, r.der));
        // The openssl tool reads its key: the container is an honest one.
        openssl({"pkcs12", "-in", path(r.name + ".p12"), "-passin", "pass:" + r.password, "-noenc", "-nocerts", "-out",
                 path(r.name + ".key.pem")});
        EXPECT_TRUE(read(r.name + ".key.pem").contains("-----BEGIN PRIVATE KEY-----")) << r.name.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, alice, group);
    ASSERT_FALSE(c.expect({"ready"}).isEmpty());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name.toStdString());
        c.send({"password", r.password});
        ASSERT_FALSE(c.expect({"password", "done"}).isEmpty());
        const QString id = start(c, r.name);
        ASSERT_FALSE(c.expect({"signal", "connected", id}, 60000).isEmpty())
            << c.lines().join('\n').toStdString() << read(QStringLiteral("alice/") + r.name + ".log").constData();
        EXPECT_EQ(count(c, QStringLiteral("fatalError"), id), 0);
        EXPECT_EQ(count(c, QStringLiteral("passwordVerificationFailed"), id), 0);
        c.send({"disconnect", id});
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
    }
}

// A damaged container without a MAC whose key derivation takes 9 990 000 iterations, within the
// bound: her agent's first try without a password derives it once, her right password once
// more (its second form would go beyond the bound, and is run for no password), and the
// attempt is told as damaged beside 15 busy processes. Its cost is compared with the openssl
// tool's one derivation of the same key measured just before under the same load: a few
// derivations, not ten (their count is measured in the opener's own tests); her agent's
// deadline is only the guard.
TEST_F(ContainerCause, ADamagedContainerAtTheBoundIsToldByItsCauseUnderLoad)
{
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194"}, ns->exec()));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("costly"), {"-certpbe", "NONE", "-iter", "9990000", "-nomac"}));
    ASSERT_NO_FATAL_FAILURE(change(QStringLiteral("costly"), [](QByteArray& b) { b = testcontainers::withDamagedKey(b); }));
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, alice, group);
    ASSERT_NO_FATAL_FAILURE(giveKeyPassword(c));
    std::vector<std::unique_ptr<QProcess>> busy;
    const auto stopBusy = qScopeGuard([&] {
        for (auto& p : busy) {
            p->kill();
            p->waitForFinished(5000);
        }
    });
    for (int i = 0; i < 15; ++i) {
        busy.push_back(std::make_unique<QProcess>());
        busy.back()->start(QStringLiteral("/bin/sh"), {"-c", "while :; do :; done"});
        ASSERT_TRUE(busy.back()->waitForStarted(5000));
    }
    qint64 once = 0;
    {
        QProcess derive;
        derive.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer took;
        took.start();
        derive.start(QStringLiteral("openssl"), {"pkcs12", "-in", path(QStringLiteral("costly.p12")), "-passin",
                                                 "pass:" + realvpn::kKeyPassword, "-nocerts", "-noenc", "-out", "/dev/null"});
        ASSERT_TRUE(derive.waitForFinished(120000));
        once = took.elapsed();
        ASSERT_EQ(derive.exitCode(), 0) << derive.readAll().constData();
    }
    QElapsedTimer took;
    took.start();
    const QString id = start(c, QStringLiteral("costly"));
    const QString fatal = c.expect({"signal", "fatalError", id}, 60000);
    const qint64 ms = took.elapsed();
    std::printf("told in %lld ms; the openssl tool's one derivation took %lld ms\n", static_cast<long long>(ms),
                static_cast<long long>(once));
    EXPECT_TRUE(fatal.contains(QStringLiteral("TOKEN_REASON key-file-damaged: "))) << fatal.toStdString() << "\n"
                                                                                   << c.lines().join('\n').toStdString();
    EXPECT_LT(ms, 4 * once + 2000);
    EXPECT_LT(ms, tserv::TokenKeyAgent::kAgentAnswerMs);
    EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
    EXPECT_EQ(count(c, QStringLiteral("needPassword"), id), 1);
    EXPECT_EQ(count(c, QStringLiteral("passwordVerificationFailed"), id), 0);
}
