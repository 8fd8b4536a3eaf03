// The service runs as root for clients that do not: files, folders and configurations a
// client names are used only within that client's own reach.
#include "append_file.h"
#include "as_user.h"
#include "config_check.h"
#include "fake_vpn_fixture.h"
#include "leftovers.h"
#include "service_reports.h"
#include "service_users.h"
#include "support/test_crl.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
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
        // The user reaches their folder as they would anywhere: through folders they may pass.
        ::chmod(QFile::encodeName(dir.path()).constData(), 0711);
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
    Tessaly t(std::make_shared<ConnectionRegistry>(), kUser);
    EXPECT_FALSE(t.checkCorrectness(root + QStringLiteral("/check.log")));
    EXPECT_TRUE(t.checkCorrectness(user + QStringLiteral("/check.log")));
    EXPECT_EQ(info(user + QStringLiteral("/check.log")).st_uid, kUser);

    const qint64 id = t.create();
    t.setLog(id, root + QStringLiteral("/conn.log"));
    t.setConfig(id, script(QStringLiteral("c.ovpn"), {"listen"}));
    QSignalSpy fatal(&t, &Tessaly::fatalError);
    QSignalSpy reported(&t, &Tessaly::reported);
    t.connect(id);
    const auto started = t.connection(id); // kept here: the attempt's connection goes when it ends
    ASSERT_TRUE(waitUntil([&] { return fatal.size() == 1; }));
    EXPECT_EQ(fatal[0][1].toString(), QStringLiteral("Can not write to log file ") + root + QStringLiteral("/conn.log"));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][2].toStringList(), (QStringList{root + QStringLiteral("/conn.log"), "EPERM"}));
    EXPECT_EQ(started->processId(), 0);
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/conn.log")));
}

TEST_F(Hardening, UserConfigurationsAreReadAsTheCallersAndInlined)
{
    // Files openvpn loads: a certificate (her CA too) and its key, the key's last line without
    // its line end, and a static key.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                              "-nodes", "-keyout", path("k.pem"), "-out", path("c.pem"), "-subj", "/CN=x",
                                              "-days", "2"});
    ASSERT_TRUE(openssl.waitForFinished(20000) && openssl.exitCode() == 0) << openssl.readAllStandardError().constData();
    QFile certFile(path("c.pem")), keyFile(path("k.pem"));
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QByteArray cert = certFile.readAll(), key = keyFile.readAll().trimmed();
    QByteArray staticKey = "-----BEGIN OpenVPN Static key V1-----\n";
    for (int i = 0; i < 16; ++i)
        staticKey += "00112233445566778899aabbccddeeff\n";
    staticKey += "-----END OpenVPN Static key V1-----\n";
    write(user + "/ca.crt", cert, kUser);
    write(user + "/client.key", key, kUser);
    write(user + "/ta.key", staticKey, kUser);
    const QString config = user + QStringLiteral("/c.ovpn");
    write(config, "client\nremote vpn.example 1194\nca ca.crt\nkey \"client.key\"\ntls-auth ta.key 1\n<cert>\n" + cert + "</cert>\n",
          kUser);
    ConfigCheck c = checkConfiguration(config, kUser);
    ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    EXPECT_FALSE(c.trusted);
    EXPECT_EQ(c.text, "nobind\nmute 40\nclient\nremote vpn.example 1194\n<ca>\n" + cert + "</ca>\n<key>\n" + key +
                          "\n</key>\nkey-direction 1\n<tls-auth>\n" + staticKey + "</tls-auth>\n<cert>\n" + cert + "</cert>\n");
    // Root may run a user's configuration, under the same checks; another user may not.
    EXPECT_EQ(checkConfiguration(config, 0).text, c.text);
    EXPECT_FALSE(checkConfiguration(config, kUser - 1).error.isEmpty());
    // Root's own configuration in root's folder is used as it stands when root asks for it;
    // named by a user it is that user's file, and not theirs.
    write(root + "/r.ovpn", "up /etc/openvpn/up.sh\n", 0);
    EXPECT_TRUE(checkConfiguration(root + "/r.ovpn", 0).trusted);
    c = checkConfiguration(root + "/r.ovpn", kUser);
    EXPECT_FALSE(c.trusted);
    EXPECT_TRUE(c.error.startsWith("Configuration refused: ")) << c.error.toStdString();
    EXPECT_FALSE(c.error.contains("up.sh"));
    c = checkConfiguration(QStringLiteral("/etc/shadow"), kUser);
    EXPECT_FALSE(c.trusted);
    EXPECT_TRUE(c.error.startsWith("Configuration refused: ")) << c.error.toStdString();
    EXPECT_TRUE(c.text.isEmpty());
    // Root's file in a folder others may write is not root's own.
    ::chmod(QFile::encodeName(root).constData(), 0777);
    EXPECT_FALSE(checkConfiguration(root + "/r.ovpn", 0).trusted);
    ::chmod(QFile::encodeName(root).constData(), 0700);

    // Files the configuration names are the user's own, in the user's folders.
    ASSERT_TRUE(QFile::link(secret, user + QStringLiteral("/link.crt")));
    const QStringList hostile = {"ca /etc/ssl/certs/ca-certificates.crt", "key ../root/secret", "cert link.crt",
                                 "auth-user-pass /etc/shadow", "dh /etc/shadow", "crl-verify crls dir"};
    for (const QString& line : hostile) {
        write(config, ("client\n" + line + "\n").toUtf8(), kUser);
        c = checkConfiguration(config, kUser);
        EXPECT_TRUE(c.error.startsWith("Configuration refused: " + line.section(' ', 0, 0))) << line.toStdString();
        EXPECT_TRUE(c.text.isEmpty());
    }
    // Why her file cannot be used is a kind the client words, with the file as her line names
    // it and that line.
    const struct {
        const char* line;
        QStringList args;
    } causes[] = {
        {"tls-crypt gone.key", {"tls-crypt", "gone.key", "missing"}},
        {"cert link.crt", {"cert", "link.crt", "linked"}},
    };
    for (const auto& cause : causes) {
        write(config, QByteArray("client\nremote vpn.example 1194\n") + cause.line + "\n", kUser);
        c = checkConfiguration(config, kUser);
        EXPECT_EQ(c.report.kind, QLatin1String(reports::kRefusedFileCause)) << cause.line;
        EXPECT_EQ(c.report.args, cause.args) << cause.line;
        EXPECT_EQ(c.report.line, 3) << cause.line;
    }
    // A PKCS#11 provider is a PKCS#11 module of the system's; Debian's links lead to it.
    write(config, "pkcs11-providers /usr/lib/os-release\n", kUser);
    EXPECT_TRUE(checkConfiguration(config, kUser).error.startsWith("Configuration refused: pkcs11-providers"));
    const QString softhsm = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
    if (QFileInfo(softhsm).isSymLink()) {
        write(config, ("pkcs11-providers " + softhsm + "\npkcs11-id-management\n").toUtf8(), kUser);
        c = checkConfiguration(config, kUser);
        ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
        EXPECT_EQ(c.text, ("nobind\nmute 40\npkcs11-providers " + QFileInfo(softhsm).canonicalFilePath() +
                           "\npkcs11-id-management\n")
                              .toUtf8());
    }
    // A root-owned library that is no PKCS#11 module.
    const QString libc = QFileInfo(QStringLiteral("/usr/lib/x86_64-linux-gnu/libc.so.6")).canonicalFilePath();
    if (!libc.isEmpty()) {
        EXPECT_TRUE(systemModule(libc).isEmpty());
    }
}

// The service reads a user's files with that user's rights and within a size: what the user
// may not read (permission bits, procfs rules) is refused, and so is what would not fit.
TEST_F(Hardening, UserFilesAreReadWithTheUsersRightsAndBounded)
{
    const QString config = user + QStringLiteral("/c.ovpn");
    write(user + "/hidden.key", "KEY\n", kUser);
    ::chmod(QFile::encodeName(user + "/hidden.key").constData(), 0);
    write(config, "client\nkey hidden.key\n", kUser);
    ConfigCheck c = checkConfiguration(config, kUser);
    EXPECT_TRUE(c.error.startsWith("Configuration refused: key")) << c.error.toStdString();
    ::chmod(QFile::encodeName(config).constData(), 0);
    EXPECT_TRUE(checkConfiguration(config, kUser).error.startsWith("Configuration refused: ")) << c.error.toStdString();
    ::chmod(QFile::encodeName(config).constData(), 0600);

    // The kernel stack of the user's own process: the user may not read it, root may.
    QProcess sleeper;
    sleeper.setChildProcessModifier([] {
        if (::setgid(kUser) != 0 || ::setuid(kUser) != 0)
            ::_exit(97);
    });
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(sleeper.waitForStarted());
    const QString proc = QStringLiteral("/proc/%1").arg(sleeper.processId());
    ASSERT_TRUE(waitUntil([&] { return info(proc).st_uid == kUser; }));
    for (const QString& name : {proc + "/stack"}) {
        write(config, ("client\nauth-user-pass " + name + "\n").toUtf8(), kUser);
        c = checkConfiguration(config, kUser);
        EXPECT_TRUE(c.error.startsWith("Configuration refused: auth-user-pass")) << name.toStdString() << c.error.toStdString();
        EXPECT_TRUE(c.text.isEmpty());
    }
    // A file that reads without end.
    write(config, ("client\nauth-user-pass " + proc + "/pagemap\n").toUtf8(), kUser);
    c = checkConfiguration(config, kUser);
    EXPECT_TRUE(c.error.contains("larger than 16 MiB")) << c.error.toStdString();
    sleeper.kill();
    sleeper.waitForFinished();

    // Sparse files of 64 GiB: the configuration itself and a file it names.
    write(user + "/huge.crt", "", kUser);
    ASSERT_EQ(::truncate(QFile::encodeName(user + "/huge.crt").constData(), 64LL << 30), 0);
    write(config, "client\nca huge.crt\n", kUser);
    c = checkConfiguration(config, kUser);
    EXPECT_EQ(c.error, "Configuration refused: ca (" + user + "/huge.crt is larger than 16 MiB)");
    ASSERT_EQ(::truncate(QFile::encodeName(config).constData(), 64LL << 30), 0);
    c = checkConfiguration(config, kUser);
    EXPECT_EQ(c.error, "Configuration refused: " + config + " is larger than 4 MiB");

    // Files within the size, named again and again, within a budget for them all.
    // (each within what openvpn reads inline: a list behind notes its reader passes over)
    write(user + "/big.crl", QByteArray(500 << 10, 'A') + "\n" + testcrl::kPem, kUser);
    write(config, QByteArray("client\n") + QByteArray("crl-verify big.crl\n").repeated(40), kUser);
    c = checkConfiguration(config, kUser);
    EXPECT_TRUE(c.error.contains("hold more than 16 MiB together")) << c.error.toStdString();
}

// What a user is told about a file she cannot reach says nothing of what lies there: a file
// that exists and one that does not get the same answer, as the configuration and as a file
// it names, in root's private folder and in a folder she may pass but does not own.
TEST_F(Hardening, RefusalsTellNothingOfWhatTheUserCannotReach)
{
    const QString config = user + QStringLiteral("/c.ovpn");
    const struct {
        QString existing, missing;
    } pairs[] = {
        {secret, root + QStringLiteral("/missing")},
        {QStringLiteral("/etc/shadow"), QStringLiteral("/etc/orvt-missing")},
    };
    auto answer = [](const ConfigCheck& c, const QString& path) {
        QStringList words{QString(c.error).replace(path, QStringLiteral("<path>")), c.report.kind};
        for (const QString& a : c.report.args)
            words << QString(a).replace(path, QStringLiteral("<path>"));
        return words;
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.existing.toStdString());
        ASSERT_TRUE(QFile::exists(p.existing));
        ASSERT_FALSE(QFile::exists(p.missing));
        const ConfigCheck a = checkConfiguration(p.existing, kUser), b = checkConfiguration(p.missing, kUser);
        EXPECT_FALSE(a.error.isEmpty());
        EXPECT_EQ(answer(a, p.existing), answer(b, p.missing));
        write(config, ("client\nca " + p.existing + "\n").toUtf8(), kUser);
        const ConfigCheck c = checkConfiguration(config, kUser);
        write(config, ("client\nca " + p.missing + "\n").toUtf8(), kUser);
        const ConfigCheck d = checkConfiguration(config, kUser);
        EXPECT_TRUE(c.error.startsWith("Configuration refused: ca")) << c.error.toStdString();
        EXPECT_EQ(answer(c, p.existing), answer(d, p.missing));
    }
}

TEST_F(Hardening, RefusedConfigurationStartsNothing)
{
    Tessaly t(std::make_shared<ConnectionRegistry>(), kUser);
    const QString config = user + QStringLiteral("/c.ovpn");
    write(config, "client\nup /bin/sh\n", kUser);
    const qint64 id = t.create();
    t.setConfig(id, config);
    t.setLog(id, user + QStringLiteral("/conn.log"));
    QSignalSpy fatal(&t, &Tessaly::fatalError);
    QSignalSpy disconnected(&t, &Tessaly::disconnected);
    t.connect(id);
    const auto started = t.connection(id); // kept here: the attempt's connection goes when it ends
    ASSERT_TRUE(waitUntil([&] { return fatal.size() == 1 && disconnected.size() == 1; }));
    EXPECT_EQ(fatal[0][1].toString(),
              QStringLiteral("Configuration refused: up (it would run a program as root)"));
    EXPECT_EQ(started->processId(), 0);
    EXPECT_TRUE(read(QStringLiteral("user/conn.log")).contains("Configuration refused"));
}

// Past the read quota (kReadersPerMinute children acting for one user a minute) nothing more of
// hers is read: each refusal names the quota and the file it did not read, in the service's
// words and in the report the client words, for a file her configuration names, for the
// configuration, and for her log at a start; none is told as that file's fault. Her reads are
// counted exactly: one configuration alone, then configurations naming one file (two reads
// each). (A user of this test's own: the quota counts for the whole process.)
TEST_F(Hardening, PastTheReadQuotaEachRefusalNamesTheQuota)
{
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-quota"));
    ASSERT_TRUE(her) << "cannot make the test's user";
    const QString mine = folder(QStringLiteral("quota"), her->uid, 0700);
    write(mine + "/alone.ovpn", "client\n", her->uid);
    write(mine + "/crl.pem", testcrl::kPem, her->uid);
    const QString config = mine + QStringLiteral("/c.ovpn"), ca = mine + QStringLiteral("/crl.pem");
    write(config, "client\ncrl-verify crl.pem\n", her->uid);
    const QString quota = QString::number(kReadersPerMinute);

    ASSERT_TRUE(checkConfiguration(mine + "/alone.ovpn", her->uid).error.isEmpty());
    int checked = 0;
    ConfigCheck c;
    for (; checked < kReadersPerMinute; ++checked) {
        c = checkConfiguration(config, her->uid);
        if (!c.error.isEmpty())
            break;
    }
    EXPECT_EQ(checked, (kReadersPerMinute - 1) / 2) << c.error.toStdString();
    // The configuration was her last read; the file it names is not read.
    EXPECT_EQ(c.error, QStringLiteral("Can not read %1: this user's files were read %2 times in the last minute").arg(ca, quota));
    EXPECT_EQ(c.report.kind, QLatin1String(reports::kReadQuota));
    EXPECT_EQ(c.report.args, (QStringList{ca, quota}));
    c = checkConfiguration(config, her->uid);
    EXPECT_EQ(c.error, readQuotaRefusal(config));
    EXPECT_EQ(c.report.args, (QStringList{config, quota}));

    // A start: her log is the first file it would open for her.
    Tessaly t(std::make_shared<ConnectionRegistry>(), her->uid);
    const qint64 id = t.create();
    const QString log = mine + QStringLiteral("/conn.log");
    t.setConfig(id, config);
    t.setLog(id, log);
    QSignalSpy fatal(&t, &Tessaly::fatalError);
    QSignalSpy reported(&t, &Tessaly::reported);
    QSignalSpy disconnected(&t, &Tessaly::disconnected);
    t.connect(id);
    const auto started = t.connection(id); // kept here: the attempt's connection goes when it ends
    ASSERT_TRUE(waitUntil([&] { return fatal.size() == 1 && disconnected.size() == 1; }));
    EXPECT_EQ(fatal[0][1].toString(), readQuotaRefusal(log));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][1].toString(), QLatin1String(reports::kReadQuota));
    EXPECT_EQ(reported[0][2].toStringList(), (QStringList{log, quota}));
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_EQ(started->processId(), 0);
}

// Checked copies left by a run that is gone are removed at start, also when its pid has been
// given to another process since; the copies of a living run stay.
TEST_F(Hardening, CopiesOfGoneRunsAreClearedEvenWhenTheirPidIsReused)
{
    const QString folder = servicepaths::privateDir();
    ASSERT_FALSE(folder.isEmpty());
    QByteArray own = leftovers::runMark();
    QByteArray reused = QByteArray::number(::getpid()) + ":1"; // this pid, another start time
    own.replace(':', '_');
    reused.replace(':', '_');
    const QString living = folder + QStringLiteral("/tessaly-config-%1-abc123.ovpn").arg(QString::fromLatin1(own));
    const QString gone = folder + QStringLiteral("/tessaly-config-%1-abc123.ovpn").arg(QString::fromLatin1(reused));
    const QString unnamed = folder + QStringLiteral("/tessaly-config-x-abc123.ovpn");
    for (const QString& f : {living, gone, unnamed}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    servicepaths::clearPrivateDir();
    EXPECT_TRUE(QFile::exists(living));
    EXPECT_FALSE(QFile::exists(gone));
    EXPECT_FALSE(QFile::exists(unnamed));
    QFile::remove(living);
}
