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
