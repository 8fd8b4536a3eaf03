// The service runs as root for clients that do not: files, folders and configurations a
// client names are used only within that client's own reach.
#include "append_file.h"
#include "config_check.h"
#include "fake_vpn_fixture.h"

#include <QDir>
#include <QSignalSpy>
#include <sys/stat.h>
#include <unistd.h>

using fakevpn::waitUntil;

namespace {

constexpr uid_t kUser = 65534;

class Hardening : public fakevpn::Fixture {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to hand folders to another user";
        fakevpn::Fixture::SetUp();
        user = folder(QStringLiteral("user"), kUser, 0700);
        root = folder(QStringLiteral("root"), 0, 0700);
        ASSERT_TRUE(QFile::link(user, path(QStringLiteral("link"))));
        secret = root + QStringLiteral("/secret");
        write(secret, "root's secret\n", 0);
    }
    QString folder(const QString& name, uid_t owner, mode_t mode)
    {
        const QString p = path(name);
        QDir().mkpath(p);
        EXPECT_EQ(::chown(QFile::encodeName(p).constData(), owner, owner), 0);
        ::chmod(QFile::encodeName(p).constData(), mode);
        return p;
    }
    static void write(const QString& file, const QByteArray& data, uid_t owner)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), owner, owner), 0);
    }
    static struct stat info(const QString& p)
    {
        struct stat st {};
        ::lstat(QFile::encodeName(p).constData(), &st);
        return st;
    }

    QString user, root, secret;
};

} // namespace

TEST_F(Hardening, ClientFilesOnlyInTheClientsOwnFolder)
{
    QFile ok;
    ASSERT_TRUE(openForAppend(ok, user + QStringLiteral("/conn.log"), kUser));
    ok.close();
    EXPECT_EQ(info(user + QStringLiteral("/conn.log")).st_uid, kUser);
    EXPECT_EQ(info(user + QStringLiteral("/conn.log")).st_mode & 07777, 0600u);

    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(user + "/hard.log").constData()), 0);
    ASSERT_TRUE(QFile::link(secret, user + QStringLiteral("/soft.log")));
    const QString refused[] = {
        root + QStringLiteral("/conn.log"),          // a folder of root's
        path(QStringLiteral("link/conn.log")),       // reached through a symbolic link
        user + QStringLiteral("/soft.log"),          // a symbolic link itself
        user + QStringLiteral("/hard.log"),          // a second name of root's file
        user + QStringLiteral("/../root/conn.log"),  // climbing out
        QStringLiteral("relative.log"),
    };
    for (const QString& p : refused) {
        QFile f;
        EXPECT_FALSE(openForAppend(f, p, kUser)) << p.toStdString();
    }
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/conn.log")));
    ::chmod(QFile::encodeName(user).constData(), 0770); // others may write the folder
    QFile shared;
    EXPECT_FALSE(openForAppend(shared, user + QStringLiteral("/conn.log"), kUser));
    ::chmod(QFile::encodeName(user).constData(), 0700);

    // Crash folders: made for the client in its own folder, never elsewhere.
    EXPECT_TRUE(prepareClientFolder(user + QStringLiteral("/dumps"), kUser));
    EXPECT_EQ(info(user + QStringLiteral("/dumps")).st_uid, kUser);
    EXPECT_EQ(info(user + QStringLiteral("/dumps")).st_mode & 07777, 0700u);
    EXPECT_FALSE(prepareClientFolder(root + QStringLiteral("/dumps"), kUser));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/dumps")));
    EXPECT_FALSE(prepareClientFolder(path(QStringLiteral("link/more")), kUser));
    EXPECT_FALSE(prepareClientFolder(root, kUser));
}

TEST_F(Hardening, ControllerUsesTheCallersIdentity)
{
    Tessaly t;
    t.setCallerIdentity([] { return kUser; });
    EXPECT_FALSE(t.checkCorrectness(root + QStringLiteral("/check.log")));
    EXPECT_TRUE(t.checkCorrectness(user + QStringLiteral("/check.log")));
    EXPECT_EQ(info(user + QStringLiteral("/check.log")).st_uid, kUser);

    const qint64 id = t.create();
    t.setLog(id, root + QStringLiteral("/conn.log"));
    t.setConfig(id, script(QStringLiteral("c.ovpn"), {"listen"}));
    QSignalSpy fatal(&t, &Tessaly::fatalError);
    t.connect(id);
    ASSERT_EQ(fatal.size(), 1);
    EXPECT_EQ(fatal[0][1].toString(), QStringLiteral("Can not write to log file ") + root + QStringLiteral("/conn.log"));
    EXPECT_EQ(t.connection(id)->processId(), 0);
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/conn.log")));
}

TEST_F(Hardening, UserConfigurationsAreCheckedAndInlined)
{
    write(user + "/ca.crt", "CA PEM\n", kUser);
    write(user + "/client.key", "KEY PEM", kUser);
    write(user + "/ta.key", "TA KEY\n", kUser);
    const QString config = user + QStringLiteral("/c.ovpn");
    write(config, "client\nremote vpn.example 1194\nca ca.crt\nkey \"client.key\"\ntls-auth ta.key 1\n<cert>\nPEM\n</cert>\n",
          kUser);
    ConfigCheck c = checkConfiguration(config, kUser);
    ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    EXPECT_FALSE(c.trusted);
    EXPECT_EQ(c.text, QByteArray("client\nremote vpn.example 1194\nca [inline]\n<ca>\nCA PEM\n</ca>\n"
                                 "key [inline]\n<key>\nKEY PEM\n</key>\ntls-auth [inline]\nkey-direction 1\n"
                                 "<tls-auth>\nTA KEY\n</tls-auth>\n<cert>\nPEM\n</cert>\n\n"));
    // Root may run a user's configuration, under the same checks; another user may not.
    EXPECT_TRUE(checkConfiguration(config, 0).error.isEmpty());
    EXPECT_TRUE(checkConfiguration(config, kUser - 1).error.contains("belongs to another user"));
    // Root's own configuration in root's folder is used as it stands.
    write(root + "/r.ovpn", "up /etc/openvpn/up.sh\n", 0);
    EXPECT_TRUE(checkConfiguration(root + "/r.ovpn", kUser).trusted);

    ASSERT_TRUE(QFile::link(secret, user + QStringLiteral("/link.crt")));
    QString module = QStringLiteral("/usr/lib/os-release");
    const QStringList hostile = {
        "up /tmp/x.sh", "--route-up \"/bin/sh -c id\"", "plugin /usr/lib/openvpn/plugins/openvpn-plugin-down-root.so x",
        "script-security 2", "log /etc/profile.d/x.sh", "status /etc/x", "writepid /run/x", "config /etc/openvpn/a.conf",
        "engine dynamic", "providers legacy", "cd /etc", "management 127.0.0.1 1", "dev-node /dev/sda",
        "pkcs11-providers /tmp/evil.so", "pkcs11-providers /usr/lib/../../tmp/evil.so", "http-proxy p 8080 /etc/shadow",
        "ca /etc/ssl/certs/ca-certificates.crt", "key ../root/secret", "cert link.crt", "auth-user-pass /etc/shadow",
        "crl-verify crls dir", "<connection>\nremote a\ntls-verify /bin/true\n</connection>", "<up>\nx\n</up>"};
    for (const QString& line : hostile) {
        write(config, ("client\n" + line + "\n").toUtf8(), kUser);
        c = checkConfiguration(config, kUser);
        EXPECT_TRUE(c.error.startsWith("Configuration refused: ")) << line.toStdString();
        EXPECT_TRUE(c.text.isEmpty());
    }
    if (QFileInfo(module).isFile() && !QFileInfo(module).isSymLink()) {
        write(config, ("pkcs11-providers " + module + "\n").toUtf8(), kUser);
        EXPECT_TRUE(checkConfiguration(config, kUser).error.isEmpty());
    }
}

TEST_F(Hardening, RefusedConfigurationStartsNothing)
{
    Tessaly t;
    t.setCallerIdentity([] { return kUser; });
    const QString config = user + QStringLiteral("/c.ovpn");
    write(config, "listen\nup /bin/sh\n", kUser);
    const qint64 id = t.create();
    t.setConfig(id, config);
    t.setLog(id, user + QStringLiteral("/conn.log"));
    QSignalSpy fatal(&t, &Tessaly::fatalError);
    QSignalSpy disconnected(&t, &Tessaly::disconnected);
    t.connect(id);
    ASSERT_EQ(fatal.size(), 1);
    EXPECT_EQ(fatal[0][1].toString(),
              QStringLiteral("Configuration refused: the option \"up\" is not allowed in a user's configuration"));
    EXPECT_EQ(disconnected.size(), 1);
    EXPECT_EQ(t.connection(id)->processId(), 0);
    EXPECT_TRUE(read(QStringLiteral("user/conn.log")).contains("Configuration refused"));
}
