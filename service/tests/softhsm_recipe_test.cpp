// The README's SoftHSM2 recipe ("## Tokens") followed as written by an ordinary user in the
// groups it names: a token in the system's token folder, the user's key and certificate put on
// it with pkcs11-tool, its id from `openvpn --show-pkcs11-ids`, and the real service's openvpn
// (root, the system's SoftHSM2 configuration) carrying a tunnel with that key to a server in
// another network namespace. The token is this test's own (its label) and is deleted at the
// end; no other token is touched.
#include "service_users.h"
#include "tunnel_traffic.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <vector>

using fakevpn::waitUntil;
using svcusers::Client;
using svcusers::User;

namespace {

// As the README gives them.
const QString kModule = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
const QString kSystemTokens = QStringLiteral("/var/lib/softhsm/tokens");
const QString kUserPin = QStringLiteral("12345678");
const QString kSoPin = QStringLiteral("87654321");

struct Ran {
    int code = -1;
    QByteArray output;
};

// Runs `program` as `user` with the groups a new login gives them and a plain environment
// (no SOFTHSM2_CONF unless `softhsmConf` names one: the system's configuration), in `home`.
Ran runAs(const User& user, const QString& home, const QString& program, const QStringList& args,
          const QString& softhsmConf = QString())
{
    const struct passwd* pw = ::getpwuid(user.uid);
    std::vector<gid_t> groups(256);
    int count = int(groups.size());
    if (!pw || ::getgrouplist(pw->pw_name, user.gid, groups.data(), &count) < 0)
        return {};
    groups.resize(size_t(count));
    QProcess p;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    env.insert(QStringLiteral("HOME"), home);
    if (!softhsmConf.isEmpty())
        env.insert(QStringLiteral("SOFTHSM2_CONF"), softhsmConf);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setChildProcessModifier([user, groups] {
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
            ::setresuid(user.uid, user.uid, user.uid) != 0)
            ::_exit(97);
    });
    p.start(program, args);
    Ran r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(2000);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.code = p.exitCode();
    }
    r.output = p.readAll();
    return r;
}

// The token folder SoftHSM2 made for `label` under `tokens`, found by its token.object.
QString tokenFolder(const QString& tokens, const QString& label)
{
    for (const QString& sub : QDir(tokens).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile object(tokens + QLatin1Char('/') + sub + QStringLiteral("/token.object"));
        if (object.open(QIODevice::ReadOnly) && object.readAll().contains(label.toUtf8()))
            return object.fileName().section(QLatin1Char('/'), 0, -2);
    }
    return QString();
}

} // namespace

class SoftHsmRecipe : public svcusers::Fixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(svcusers::Fixture::SetUp());
        if (IsSkipped())
            return;
        for (const char* tool : {"softhsm2-util", "pkcs11-tool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool << " (softhsm2, opensc)";
        if (!QFileInfo(kModule).isSymLink() || !QFileInfo::exists(kModule))
            GTEST_SKIP() << "needs the SoftHSM2 module at " << kModule.toStdString() << " (a link, as Debian installs it)";
        if (!::getgrnam("softhsm") || !QFileInfo(kSystemTokens).isDir())
            GTEST_SKIP() << "needs SoftHSM2's group softhsm and its token folder " << kSystemTokens.toStdString();
        auto u = svcusers::ensureUser(QStringLiteral("orvt-tokens"), {QStringLiteral("softhsm")});
        ASSERT_TRUE(u) << "cannot make the test's token user";
        user = *u;
        userHome = home(QStringLiteral("tokens"), user);
        label = QStringLiteral("orvt%1x%2").arg(::getpid()).arg(QRandomGenerator::global()->generate(), 8, 16,
                                                                 QLatin1Char('0'));
    }
    void TearDown() override
    {
        // Exactly this test's token goes, by its label: first as the user, as the README's
        // reader would; what that leaves (a folder the user could not empty) by root.
        if (made) {
            const Ran del =
                runAs(user, userHome, QStringLiteral("softhsm2-util"), {"--delete-token", "--token", label}, softhsmConf);
            EXPECT_EQ(del.code, 0) << "the user cannot delete their own token: " << del.output.constData();
            if (const QString left = tokenFolder(tokens, label); !left.isEmpty())
                QDir(left).removeRecursively();
            EXPECT_TRUE(tokenFolder(tokens, label).isEmpty());
        }
        svcusers::Fixture::TearDown();
    }

    // A real server in `far` (wired to the test's namespace) and the user's configuration
    // `file` of it, with the key lines `keyLines`.
    void serveTunnel(netns::Namespace& far, const QString& file, const QString& keyLines)
    {
        ASSERT_TRUE(netns::wire(*ns, far));
        ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "tun", "--ifconfig", "10.202.0.1", "10.202.0.2", "--local",
                                             "10.201.0.2", "--lport", "1194"},
                                            far.exec()));
        QFile config(userHome + QLatin1Char('/') + file);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("dev tun\nifconfig 10.202.0.2 10.202.0.1\nremote 10.201.0.2 1194\ntls-client\nproto udp\n"
                     "ca ca.crt\nremote-cert-tls server\nverb 3\n" +
                     keyLines.toUtf8());
        config.close();
        ASSERT_EQ(::chown(QFile::encodeName(config.fileName()).constData(), user.uid, user.gid), 0);
    }

    // A connection of the user's to `config`, through a client that answers the token's PIN.
    QString tokenConnection(Client& c, const QString& config)
    {
        if (c.expect({"ready"}).isEmpty())
            return {};
        c.send({"pin", kUserPin});
        c.send({"create"});
        const QString id = c.expect({"create"}).section(QLatin1Char('\t'), 1);
        c.send({"setConfig", id, config});
        c.send({"setLog", id, userHome + QStringLiteral("/connection.log")});
        return id;
    }

    // Connects, with the PIN asked `prompts` times, for this token by its label (as openvpn's
    // own token layer asks); `text` crosses the tunnel; disconnects.
    void connectCarryAndEnd(Client& c, const QString& id, const netns::Namespace& far, const QByteArray& text,
                            int prompts = 1)
    {
        const qsizetype asked = c.lines().filter(QStringLiteral("signal\tneedPassword\t")).size();
        c.send({"connect", id});
        const QString up = c.expect({"signal", "connected", id}, 60000);
        ASSERT_FALSE(up.isEmpty()) << c.lines().join('\n').toStdString() << "\n"
                                   << read(QStringLiteral("tokens/connection.log")).constData() << "\nserver:\n"
                                   << read(QStringLiteral("server.log")).constData();
        EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tneedPassword\t")).mid(asked),
                  QStringList(prompts, QStringLiteral("signal\tneedPassword\t%1\t%2 token").arg(id, label)));
        ASSERT_NO_FATAL_FAILURE(netns::expectTunnelCarries(far, ns.get(), text));
        c.send({"disconnect", id});
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << c.lines().join('\n').toStdString();
    }

    User user;
    QString userHome, label;
    bool made = false;
    QString softhsmConf;            // empty: the system's SoftHSM2 configuration
    QString tokens = kSystemTokens; // the token folder it names
};

TEST_F(SoftHsmRecipe, AnOrdinaryUsersTokenKeyCarriesATunnelThroughTheService)
{
    // The recipe, as the user (in group softhsm, SOFTHSM2_CONF unset).
    const Ran init = runAs(user, userHome, QStringLiteral("softhsm2-util"),
                           {"--init-token", "--free", "--label", label, "--so-pin", kSoPin, "--pin", kUserPin});
    made = init.code == 0;
    ASSERT_EQ(init.code, 0) << init.output.constData();
    const QString folder = tokenFolder(kSystemTokens, label);
    ASSERT_FALSE(folder.isEmpty()) << "the token is not in the system's token folder";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, user.uid);

    // The user's key and certificate (issued by the server's CA) onto the token.
    openssl({"pkcs8", "-topk8", "-nocrypt", "-in", path("client.key"), "-outform", "DER", "-out", path("key.der")});
    openssl({"x509", "-in", path("client.crt"), "-outform", "DER", "-out", path("cert.der")});
    for (const QString f : {"key.der", "cert.der", "ca.crt"})
        ASSERT_NO_FATAL_FAILURE(give(path(f), userHome, user));
    for (const auto& [file, type] : {std::pair{"key.der", "privkey"}, std::pair{"cert.der", "cert"}}) {
        const Ran w = runAs(user, userHome, QStringLiteral("pkcs11-tool"),
                            {"--module", kModule, "--token-label", label, "--login", "--pin", kUserPin,
                             "--write-object", QString::fromLatin1(file), "--type", QString::fromLatin1(type), "--id",
                             "01", "--label", "vpn"});
        ASSERT_EQ(w.code, 0) << w.output.constData();
    }
    QFile::remove(path("key.der"));
    QFile::remove(userHome + QStringLiteral("/key.der"));

    // The key's id as openvpn names it, from the user's own run of it.
    const Ran ids = runAs(user, userHome, QString::fromLatin1(realvpn::kOpenvpn), {"--show-pkcs11-ids", kModule});
    ASSERT_EQ(ids.code, 0) << ids.output.constData();
    QString keyId;
    const QRegularExpression serialized(QStringLiteral("Serialized id:\\s*(\\S+)"));
    for (auto it = serialized.globalMatch(QString::fromUtf8(ids.output)); it.hasNext();) {
        const QString id = it.next().captured(1);
        if (id.contains(QLatin1Char('/') + label + QLatin1Char('/')))
            keyId = id;
    }
    ASSERT_FALSE(keyId.isEmpty()) << ids.output.constData();

    netns::Namespace far(QStringLiteral("hsm"));
    ASSERT_NO_FATAL_FAILURE(serveTunnel(far, QStringLiteral("client.ovpn"),
                                        QStringLiteral("pkcs11-providers %1\npkcs11-id '%2'\n").arg(kModule, keyId)));
    const QString config = userHome + QStringLiteral("/client.ovpn");

    // The service runs as installed: without SOFTHSM2_CONF, so its openvpn reads the system's.
    qunsetenv("SOFTHSM2_CONF");
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, user, group);
    const QString id = tokenConnection(c, config);
    ASSERT_FALSE(id.isEmpty()) << c.lines().join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(connectCarryAndEnd(c, id, far, "signed on the token"));

    // Root's openvpn used the token: the user still owns every file of it.
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        EXPECT_EQ(f.ownerId(), user.uid) << f.filePath().toStdString() << " belongs to " << f.owner().toStdString();
}

// A key in the token's own storage (the key kind "[Passive PKCS#11-compatible]"): a PKCS#12
// container made by the openssl tool, protected by the token's PIN and put on the token as a
// private data object with pkcs11-tool, and the configuration's key lines as the client writes
// them. The real service's VPN program takes the key off the token with the PIN the client
// gives and signs for openvpn: a tunnel to a real server carries traffic. SoftHSM2 keeps this
// token in a folder of the user's own, named to the service too, so tokens other runs keep in
// the system's folder do not count (a configuration of this kind names no token).
TEST_F(SoftHsmRecipe, AKeyInTheTokensOwnStorageCarriesATunnelThroughTheService)
{
    tokens = userHome + QStringLiteral("/tokens");
    softhsmConf = userHome + QStringLiteral("/softhsm2.conf");
    QDir().mkpath(tokens);
    QFile conf(softhsmConf);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("directories.tokendir = %1\nobjectstore.backend = file\n").arg(tokens).toUtf8());
    conf.close();
    for (const QString& f : {tokens, softhsmConf})
        ASSERT_EQ(::chown(QFile::encodeName(f).constData(), user.uid, user.gid), 0);

    const Ran init = runAs(user, userHome, QStringLiteral("softhsm2-util"),
                           {"--init-token", "--free", "--label", label, "--so-pin", kSoPin, "--pin", kUserPin}, softhsmConf);
    made = init.code == 0;
    ASSERT_EQ(init.code, 0) << init.output.constData();
    // The key kinds openvpn signs with differently: ECDSA, RSA (PSS under TLS 1.3) and EdDSA
    // (over the message).
    for (const QString kind : {"rsa", "ed25519"}) {
        openssl({"req", "-newkey", kind == QLatin1String("rsa") ? QStringLiteral("rsa:2048") : kind, "-nodes", "-keyout",
                 path(kind + ".key"), "-out", path(kind + ".csr"), "-subj", "/CN=" + kind + "-client"});
        openssl({"x509", "-req", "-in", path(kind + ".csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
                 "-CAcreateserial", "-out", path(kind + ".crt"), "-days", "2", "-extfile", path("client.ext")});
    }
    ASSERT_NO_FATAL_FAILURE(give(path("ca.crt"), userHome, user));
    const QStringList onToken = {"--module", kModule, "--token-label", label, "--login", "--pin", kUserPin};
    // The token's one key container: `key` and its certificate in a container the PIN opens.
    const auto putContainer = [&](const QString& key) {
        QFile::remove(path("storage.p12"));
        openssl({"pkcs12", "-export", "-inkey", path(key + ".key"), "-in", path(key + ".crt"), "-certfile",
                 path("ca.crt"), "-passout", "pass:" + kUserPin, "-out", path("storage.p12")});
        ASSERT_NO_FATAL_FAILURE(give(path("storage.p12"), userHome, user));
        runAs(user, userHome, QStringLiteral("pkcs11-tool"),
              onToken + QStringList{"--delete-object", "--type", "data", "--label", "key_container"}, softhsmConf);
        const Ran put = runAs(user, userHome, QStringLiteral("pkcs11-tool"),
                              onToken + QStringList{"--write-object", "storage.p12", "--type", "data", "--label",
                                                    "key_container", "--application-label", "ccx509", "--private"},
                              softhsmConf);
        ASSERT_EQ(put.code, 0) << put.output.constData();
        QFile::remove(userHome + QStringLiteral("/storage.p12"));
    };

    netns::Namespace far(QStringLiteral("p12s"));
    // The key lines as the client's key options write them for this key kind.
    ASSERT_NO_FATAL_FAILURE(serveTunnel(far, QStringLiteral("storage.ovpn"),
                                        QStringLiteral("P12storage #\npkcs11-id-management \npkcs11-providers \"%1\"\n")
                                            .arg(kModule)));
    const QString config = userHome + QStringLiteral("/storage.ovpn");

    qputenv("SOFTHSM2_CONF", QFile::encodeName(softhsmConf));
    ASSERT_NO_FATAL_FAILURE(startService());
    qunsetenv("SOFTHSM2_CONF");
    Client c(socket, user, group);
    const QString id = tokenConnection(c, config);
    ASSERT_FALSE(id.isEmpty()) << c.lines().join('\n').toStdString();
    // A token without a container: said once, with the reason, and the attempt ends (retrying
    // cannot mend it). The PIN was asked first: the container is private to the token's user.
    c.send({"connect", id});
    const QString refused = c.expect({"signal", "fatalError", id}, 60000);
    EXPECT_EQ(refused, QStringLiteral("signal\tfatalError\t%1\tThe key in the token's storage cannot be used: the token "
                                      "holds no key container")
                           .arg(id))
        << c.lines().join('\n').toStdString();
    EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << c.lines().join('\n').toStdString();
    EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tfatalError\t")).size(), 1) << c.lines().join('\n').toStdString();

    // A wrong PIN first: the token refuses it, the refusal is told, the PIN is asked again.
    c.send({"pin", QStringLiteral("87650000"), kUserPin});
    ASSERT_FALSE(c.expect({"pin", "done"}).isEmpty());
    for (const QString key : {"client", "rsa", "ed25519"}) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_NO_FATAL_FAILURE(putContainer(key));
        const bool wrongFirst = key == QLatin1String("client");
        ASSERT_NO_FATAL_FAILURE(
            connectCarryAndEnd(c, id, far, "signed with the key from the token's storage", wrongFirst ? 2 : 1));
        EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tpasswordVerificationFailed\t")),
                  QStringList{QStringLiteral("signal\tpasswordVerificationFailed\t%1\tVerification Failed: '%2 token'")
                                  .arg(id, label)});
        // The server took the container's certificate.
        const QByteArray subject = "CN=" + key.toUtf8() + (key == QLatin1String("client") ? "" : "-client");
        EXPECT_TRUE(read(QStringLiteral("server.log")).contains(subject)) << read(QStringLiteral("server.log")).constData();
    }

    // Neither the PIN nor the key reached a log.
    const QByteArray connectionLog = read(QStringLiteral("tokens/connection.log"));
    for (const QByteArray& log : {connectionLog, read(QStringLiteral("service.out"))}) {
        EXPECT_FALSE(log.contains(kUserPin.toUtf8())) << log.constData();
        EXPECT_FALSE(log.contains("PRIVATE KEY")) << log.constData();
    }
}
