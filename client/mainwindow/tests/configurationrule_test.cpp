// What import says of a configuration names the lines of the user's file, and the copy it
// writes keeps them: the service's check, run at Connect on the copy, names the same line.
#include "config_check.h"
#include "configkeyoptions.h"
#include "configurationrule.h"
#include "service_reports.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return {};
    return f.fileName();
}

} // namespace

TEST(ConfigurationRule, ImportAndConnectNameTheLineOfTheUsersFile)
{
    // The copy goes to a folder others may write, where the service checks every line.
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    // Key lines of the user's own come before the line the service refuses (line 6: a comment
    // longer than openvpn reads).
    const QByteArray source = "client\r\npkcs12 old.p12\r\npkcs11-id 'a/b/c/d/01'\r\nremote vpn.example.com\r\n"
                              "P12storage\r\n# " + QByteArray(300, 'x') + "\r\ndev tun\r\n";
    const QString path = write(dir, QStringLiteral("office.ovpn"), source);
    const QString copy = dir.filePath(QStringLiteral("copy.ovpn"));
    const QString atImport = ConfigurationRule::refusals(path, copy).join(QLatin1Char('\n'));
    EXPECT_TRUE(atImport.contains(QLatin1String("line 6 "))) << atImport.toStdString();

    // The copy as import writes it, bound to a container, read by the service at Connect.
    QByteArrayList lines = configkeys::readLines(path);
    configkeys::bindKey(lines, {{QStringLiteral("pkcs12"), QStringLiteral("\"/keys/k.p12\"")}},
                        configkeys::replacedByContainer());
    ConfigFiles files;
    files.read = [](const QString&, QString*) -> std::optional<QByteArray> { return QByteArray("x"); };
    files.resolveModule = [](const QString& m) { return m; };
    const ConfigCheck atConnect = checkConfigurationText(lines.join(), files);
    EXPECT_EQ(atConnect.report.kind, QLatin1String(reports::kRefusedLine)) << atConnect.error.toStdString();
    EXPECT_EQ(atConnect.report.args, QStringList{QStringLiteral("6")});
}

// A file her configuration names that the service would refuse for its size is named at import,
// with its line: over the files' budget of 16 MiB, or too large for openvpn to read inline. A
// CA bundle or CRL openvpn reads itself from a file imports up to that budget, and a key
// container, which openvpn never reads, up to what her agent takes.
TEST(ConfigurationRule, FilesTooLargeAreToldAtImportOnTheirLines)
{
    // Not root's folder alone: the service checks every line.
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    // Her containers: a PKCS#12 of no safes, padded with zeros (what follows a container is
    // left, as openvpn leaves it), so that only their sizes are at stake.
    const auto sized = [&](const QString& name, qint64 size) {
        const QString path = write(dir, name,
                                   name.endsWith(QLatin1String(".p12"))
                                       ? QByteArray::fromHex("3016020103301106092a864886f70d010701a00404023000")
                                       : QByteArray("-----BEGIN X509 CRL-----\n"));
        return !path.isEmpty() && QFile::resize(path, size);
    };
    ASSERT_TRUE(sized(QStringLiteral("crl.pem"), 10 << 20));
    ASSERT_TRUE(sized(QStringLiteral("bundle.pem"), 4 << 20));
    ASSERT_TRUE(sized(QStringLiteral("huge.pem"), (16 << 20) + 1));
    ASSERT_TRUE(sized(QStringLiteral("client.crt"), 600 << 10));
    ASSERT_TRUE(sized(QStringLiteral("large.p12"), 400000));
    ASSERT_TRUE(sized(QStringLiteral("bound.p12"), 4 << 20));
    ASSERT_TRUE(sized(QStringLiteral("over.p12"), (4 << 20) + 1));
    const QString head = QStringLiteral("client\nremote vpn.example.com\ndev tun\n");
    const QString path = dir.filePath(QStringLiteral("office.ovpn"));
    const struct {
        QString lines;
        QString told; // nothing: imported
    } rows[] = {
        {QStringLiteral("ca bundle.pem\ncrl-verify %1\n").arg(dir.filePath(QStringLiteral("crl.pem"))), {}},
        {QStringLiteral("ca bundle.pem\nextra-certs huge.pem\n"),
         QStringLiteral("The service refused the configuration: huge.pem, named by extra-certs, is larger than 16 MiB (line 5)")},
        {QStringLiteral("ca bundle.pem\ncrl-verify crl.pem\nextra-certs bundle.pem\n"),
         QStringLiteral("The service refused the configuration: the files it names hold more than 16 MiB together "
                        "(bundle.pem, named by extra-certs, among them) (line 6)")},
        {QStringLiteral("ca bundle.pem\ncert client.crt\n"),
         QStringLiteral("The service refused the configuration: the contents of cert are too large for openvpn, which "
                        "reads less than 512 KiB inline (line 5)")},
        {QStringLiteral("ca bundle.pem\npkcs12 large.p12\n"), {}},
        {QStringLiteral("ca bundle.pem\npkcs12 bound.p12\n"), {}},
        {QStringLiteral("ca bundle.pem\npkcs12 over.p12\n"),
         QStringLiteral("The service refused the configuration: the key container over.p12, named by pkcs12, is larger "
                        "than the 4 MiB a key container may hold (line 5)")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lines.toStdString());
        ASSERT_FALSE(write(dir, QStringLiteral("office.ovpn"), (head + row.lines).toUtf8()).isEmpty());
        const QStringList told = ConfigurationRule::refusals(path, dir.filePath(QStringLiteral("copy.ovpn")));
        EXPECT_EQ(told.join('\n').toStdString(), row.told.toStdString());
    }
}
