// A user's PKCS#12 containers as the openssl tool exports them, through the real service, the
// VPN program and openvpn to a loopback server: each that openvpn can open connects with its
// right password; one that no password opens is told by its cause, once, without her being
// asked again; a wrong password is told and asked for again.
#include "pbmac1_container.h"
#include "service_users.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

namespace {

using svcusers::Client;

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
    ASSERT_NO_FATAL_FAILURE(change(QStringLiteral("damaged"), [](QByteArray& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x01); }));
    // Exports followed by a line break and by the zeros of a padded copy, as openvpn takes them.
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("newline"), {}));
    ASSERT_NO_FATAL_FAILURE(change(QStringLiteral("newline"), [](QByteArray& b) { b += '\n'; }));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("zeros"), {}));
    ASSERT_NO_FATAL_FAILURE(change(QStringLiteral("zeros"), [](QByteArray& b) { b += QByteArray(16, '\0'); }));
    // A DSTU 4145 key (made through our engine), which openvpn signs with none of; a password
    // longer than openvpn takes.
    qputenv("OPENSSL_ENGINES", QFile::encodeName(QFileInfo(QStringLiteral(ORVANE_ENGINE_MODULE)).absolutePath()));
    openssl({"genpkey", "-engine", "orvane_engine", "-algorithm", "dstu4145le", "-pkeyopt", "curve:uacurve257", "-out",
             path("dstu.key")});
    openssl({"req", "-engine", "orvane_engine", "-new", "-x509", "-key", path("dstu.key"), "-dstu34311", "-subj", "/CN=dstu",
             "-days", "2", "-out", path("dstu.crt")});
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("dstu"), {"-engine", "orvane_engine"}, realvpn::kKeyPassword,
                                     QStringLiteral("dstu")));
    qunsetenv("OPENSSL_ENGINES");
    const QString longPassword(300, QLatin1Char('p'));
    ASSERT_NO_FATAL_FAILURE(export12(QStringLiteral("long"), {}, longPassword));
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

    for (const QString name : {"aes", "legacy", "3des", "newline", "zeros"}) {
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
                   {"pbmac1", "key-file-unsupported PBMAC1", QStringLiteral("1234")},
                   {"dstu", "key-file-key-kind dstu4145le", realvpn::kKeyPassword},
                   {"long", "key-file-password-too-long 254", longPassword}};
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
