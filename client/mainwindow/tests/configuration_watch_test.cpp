// What the service would refuse, named by the window when a configuration is imported or a
// file of the configuration folder changes, and a configuration removed while connected.
#include "window_fixture.h"

#include "configkeyoptions.h"
#include "support/test_crl.h"

#include <QMap>
#include <QProcess>

#include <optional>

#include <fcntl.h>
#include <unistd.h>

using namespace windowtest;

namespace {

// Options of openvpn 2.6 that run a program, load a module, listen, or write and name files
// with root's rights, as `openvpn --help` lists them; each with arguments as its man page
// gives them. How a line is written varies: "--" and "setenv opt" prefixes, a connection block.
struct RefusedOption {
    const char* name;
    const char* line;
};
const RefusedOption kRefusedOptions[] = {
    {"script-security", "script-security 2"},
    {"up", "up /bin/true"},
    {"down", "down \"/bin/sh -c true\""},
    {"route-up", "--route-up /bin/true"},
    {"route-pre-down", "route-pre-down /bin/true"},
    {"ipchange", "<connection>\nremote vpn2.example 1194\nipchange /bin/true\n</connection>"},
    {"learn-address", "setenv opt learn-address /bin/true"},
    {"tls-verify", "tls-verify /bin/true"},
    {"tls-crypt-v2-verify", "tls-crypt-v2-verify /bin/true"},
    {"client-connect", "client-connect /bin/true"},
    {"client-disconnect", "client-disconnect /bin/true"},
    {"auth-user-pass-verify", "auth-user-pass-verify /bin/true via-env"},
    {"plugin", "plugin /usr/lib/x86_64-linux-gnu/openvpn/plugins/openvpn-plugin-down-root.so /bin/true"},
    {"management", "management 127.0.0.1 7505"},
    {"management-client-auth", "management-client-auth"},
    {"port-share", "port-share 127.0.0.1 443"},
    {"log", "log /tmp/orvt-openvpn.log"},
    {"writepid", "writepid /run/orvt-openvpn.pid"},
    {"status", "status /tmp/orvt-status 10"},
    {"daemon", "daemon"},
    {"chroot", "chroot /tmp"},
    {"tmp-dir", "tmp-dir /tmp"},
};

// The options named under the headings of a message ("Options that would run a program as
// root: up (line 5), ..."), each with its line, sorted.
QStringList namedOptions(const QString& text)
{
    QStringList names;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Options ")))
            names += line.section(QStringLiteral(": "), 1).split(QStringLiteral(", "));
    names.sort();
    return names;
}

} // namespace

// The configuration folder may be written by others: the service then checks its files as
// any user's, also when root runs it (root's own file in root's own folder runs as it stands).
class ConfigurationRuleInWindow : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(QFile::setPermissions(configDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                           QFileDevice::WriteGroup | QFileDevice::ExeGroup));
        QDir().mkpath(home.path(QStringLiteral("incoming")));
    }
};

TEST_F(ConfigurationRuleInWindow, ImportNamesEveryRefusedOptionAndWritesNothing)
{
    // The table is openvpn's: every name is one of its options.
    QProcess help;
    help.start(QStringLiteral("/usr/sbin/openvpn"), {QStringLiteral("--help")});
    if (help.waitForFinished(20000)) {
        const QString listed = QString::fromLocal8Bit(help.readAll());
        for (const RefusedOption& o : kRefusedOptions)
            EXPECT_TRUE(listed.contains(QStringLiteral("\n--%1 ").arg(QLatin1String(o.name)))) << o.name;
    }
    QByteArray text = "client\ndev tun\nremote vpn.example 1194\n";
    QStringList expected;
    for (const RefusedOption& o : kRefusedOptions) {
        // Each is named with the line of the file that holds it.
        const QByteArrayList lines = QByteArray(o.line).split('\n');
        int at = 0;
        while (!lines[at].contains(o.name))
            ++at;
        // In a connection block, openvpn's own rule for the block comes first.
        if (!QByteArray(o.line).startsWith("<connection>"))
            expected << QStringLiteral("%1 (line %2)").arg(QLatin1String(o.name)).arg(text.count('\n') + 1 + at);
        text += QByteArray(o.line) + '\n';
    }
    expected.sort();
    // Refusals of other kinds are named beside them, and an option refused twice is named once,
    // by its first line.
    const int after = text.count('\n');
    text += "up /bin/false\nremote vpn.example 1194 udp extra\nproto tcp-server\n";
    const QString source = home.path(QStringLiteral("incoming/office.ovpn"));
    writeFile(source, text);
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    prompts->files = {source};
    prompts->shown.clear();
    w.importClicked();

    ASSERT_EQ(prompts->shown.size(), 1) << prompts->shown.join('\n').toStdString();
    const QString shown = prompts->shown[0];
    EXPECT_TRUE(shown.startsWith(QStringLiteral("error|The configuration %1 was not imported: the service would refuse "
                                                "it at every Connect.\n")
                                     .arg(source)))
        << shown.toStdString();
    EXPECT_EQ(namedOptions(shown), expected) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "\nThe service refused the configuration: option ipchange cannot be used inside a <connection> block (line 11)")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "\nThe service refused the configuration: option remote has the wrong number of arguments (line %1)").arg(after + 2)))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\nThe service refused the configuration: tcp-server in proto is not a client "
                                              "protocol (line %1)").arg(after + 3)));
    EXPECT_TRUE(prompts->requests.isEmpty()) << "no key was asked for";
    EXPECT_FALSE(QFile::exists(configDir() + QStringLiteral("/office.ovpn")));
    EXPECT_FALSE(byName(QStringLiteral("office")));
}

TEST_F(ConfigurationRuleInWindow, AFileChangedOnDiskIsCheckedAndANewOneListed)
{
    const QString office = configDir() + QStringLiteral("/office.ovpn");
    writeFile(office, "client\nremote vpn.example 1194\nup /bin/true\n");
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    ASSERT_TRUE(byName(QStringLiteral("office")));
    // Refused as it was listed at the start: said at Connect, by the service.
    EXPECT_FALSE(prompts->shown.join('\n').contains(QLatin1String("refuse"))) << prompts->shown.join('\n').toStdString();
    prompts->shown.clear();

    writeFile(office, "client\nremote vpn.example 1194\nscript-security 2\nroute-up /bin/true\n");
    const QString changed = QStringLiteral("warning|The configuration \"office\" was changed: the service will refuse it "
                                           "at Connect.\nOptions that would run a program as root: script-security (line 3), route-up (line 4)");
    EXPECT_TRUE(waitUntil([&] { return prompts->shown.contains(changed); })) << prompts->shown.join('\n').toStdString();
    // Saved again with the same refusals: not told again (seen together with a new file).
    writeFile(office, "client\nremote vpn.example 1194\nscript-security 2\nroute-up /bin/true\n# again\n");
    writeFile(configDir() + QStringLiteral("/third.ovpn"), "client\nremote vpn.example 1194\n");
    EXPECT_TRUE(waitUntil([&] { return bool(byName(QStringLiteral("third"))); }));
    EXPECT_EQ(prompts->shown, QStringList{changed});

    // A file that appears is listed, and checked as a changed one is, but told as added.
    writeFile(configDir() + QStringLiteral("/home.ovpn"), "client\nremote vpn.example 1194\nplugin /usr/lib/p.so\n");
    EXPECT_TRUE(waitUntil([&] { return bool(byName(QStringLiteral("home"))); }));
    EXPECT_TRUE(waitUntil([&] {
        return prompts->shown.contains(QStringLiteral("warning|The configuration \"home\" was added to the configuration "
                                                      "folder: the service will refuse it at Connect.\nOptions that would load code into the VPN program, which "
                                                      "runs as root: plugin (line 3)"));
    })) << prompts->shown.join('\n').toStdString();
    EXPECT_EQ(prompts->shown.size(), 2) << prompts->shown.join('\n').toStdString();
}

// A file whose name is no UTF-8 text cannot be opened by the name Qt reads: it is not listed,
// and told once, at the start and again only when it comes back after going. The box holds
// the window until read: it is told once the window shows, in front of it, and each name by
// its bytes, so that two such names are told apart.
TEST_F(ConfigurationRuleInWindow, AFileThatCannotBeListedIsToldOnce)
{
    writeFile(configDir() + QStringLiteral("/office.ovpn"), "client\nremote vpn.example 1194\n");
    const QByteArray raw = QFile::encodeName(configDir()) + "/caf\xe9.ovpn"; // Latin-1, as Windows wrote it
    const QByteArray other = QFile::encodeName(configDir()) + "/caf\xe8.ovpn";
    const auto make = [&](const QByteArray& name) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "client\n", 7), 7);
        ::close(fd);
    };
    ASSERT_NO_FATAL_FAILURE(make(raw));
    ASSERT_NO_FATAL_FAILURE(make(other));
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    EXPECT_TRUE(prompts->shown.filter(QStringLiteral("UTF-8")).isEmpty()) << "not behind a window still hidden";
    w.show();
    const QString told = QStringLiteral("warning|These files of the configuration folder cannot be listed: their names "
                                        "are not UTF-8 text. Rename them to use them:\ncaf\\xE8.ovpn\ncaf\\xE9.ovpn");
    ASSERT_TRUE(waitUntil([&] { return !prompts->shown.filter(QStringLiteral("UTF-8")).isEmpty(); }));
    EXPECT_EQ(prompts->shown.filter(QStringLiteral("UTF-8")), QStringList{told});
    ASSERT_EQ(::unlink(other.constData()), 0);
    EXPECT_EQ(w.configurations().size(), 1);
    emit w.configurationsChanged();
    writeFile(configDir() + QStringLiteral("/home.ovpn"), "client\nremote vpn.example 1194\n");
    ASSERT_TRUE(waitUntil([&] { return bool(byName(QStringLiteral("home"))); }));
    EXPECT_EQ(prompts->shown.filter(QStringLiteral("UTF-8")), QStringList{told});
    ASSERT_EQ(::unlink(raw.constData()), 0);
    writeFile(configDir() + QStringLiteral("/third.ovpn"), "client\nremote vpn.example 1194\n");
    ASSERT_TRUE(waitUntil([&] { return bool(byName(QStringLiteral("third"))); }));
    ASSERT_NO_FATAL_FAILURE(make(raw));
    EXPECT_TRUE(waitUntil([&] { return prompts->shown.filter(QStringLiteral("UTF-8")).size() == 2; }))
        << prompts->shown.join('\n').toStdString();
    EXPECT_EQ(w.configurations().size(), 3);
}

// A file with her key lines and a connection block before the fault: import names the fault's
// line of her file, and Connect of the copy import writes (the key lines bound in place) names
// the same line, as the service found the fault there; openvpn's rules for connection blocks
// are refused at import already. In English and in Ukrainian.
TEST_F(ConfigurationRuleInWindow, ImportAndConnectNameTheSameLineOfHerFile)
{
    const QByteArray head = "client\r\ndev null\r\npkcs12 key.p12\r\npkcs11-id 'a/b/c/d/01'\r\n"
                            "<connection>\r\nremote vpn1.example 1194\r\n</connection>\r\n# ofis\r\n";
    // Lines of 256 bytes and more, which openvpn reads in pieces, in an inline block and in a
    // connection block before the fault: named as an editor numbers them (around a list, as
    // openvpn's reader passes over them).
    const QByteArray crl = QByteArray(testcrl::kPem).replace("\n", "\r\n");
    const QByteArray longCa = "<crl-verify>\r\n" + QByteArray(300, 'A') + "\r\n" + QByteArray(2000, 'B') + "\r\n" + crl +
                              "</crl-verify>\r\n";
    const QByteArray longConnection = "<connection>\r\nremote vpn2.example 1194\r\n" + QByteArray(1000, '#') +
                                      "\r\n</connection>\r\n";
    const QByteArray bothLong = "<crl-verify>\r\n" + QByteArray(256, 'A') + "\r\n" + crl + "</crl-verify>\r\n<connection>\r\nremote vpn2.example 1194\r\n" +
                                QByteArray(600, '#') + "\r\n</connection>\r\n";
    // More than openvpn reads of an inline block (it ends with "fatal buffer size error").
    QByteArray largeCa = "<ca>\r\n";
    while (largeCa.size() < 600 * 1024)
        largeCa += QByteArray(64, 'C') + "\r\n";
    largeCa += "</ca>\r\n";
    // Keys openvpn would not load, judged by their bytes: a static key cut short, a file of the
    // wrong kind, and the first of two connection blocks' keys.
    QByteArray staticKey = "-----BEGIN OpenVPN Static key V1-----\r\n";
    for (int i = 0; i < 16; ++i)
        staticKey += "0123456789abcdef0123456789abcdef\r\n";
    staticKey += "-----END OpenVPN Static key V1-----\r\n";
    const QByteArray twoConnections = "<connection>\r\nremote vpn2.example 1194\r\n<tls-auth>\r\nmy notes\r\n</tls-auth>\r\n"
                                      "</connection>\r\n<connection>\r\nremote vpn3.example 1194\r\n<tls-auth>\r\n" +
                                      staticKey + "</tls-auth>\r\n</connection>\r\n";
    const struct {
        QByteArray fault;
        const char* atImport[2];  // how import's message ends, in English and Ukrainian
        const char* atConnect[2]; // the message of the Connect, after the connection's name; none:
                                  // the window's reader refuses the copy before the service sees it
    } cases[] = {
        {longCa + "remote \"vpn3.example 1194\r\n",
         {": line 19: unclosed double quote", ": рядок 19: незакриті подвійні лапки"},
         {nullptr, nullptr}},
        {longConnection + "remote 'vpn3.example 1194\r\n",
         {": line 13: unclosed single quote", ": рядок 13: незакриті одинарні лапки"},
         {nullptr, nullptr}},
        {bothLong + "proto tcp-server\r\n",
         {"The service refused the configuration: tcp-server in proto is not a client protocol (line 22)",
          "Служба відхилила конфігурацію: tcp-server у proto не є клієнтським протоколом (рядок 22)"},
         {"The service refused the configuration: tcp-server in proto is not a client protocol (line 22)",
          "Служба відхилила конфігурацію: tcp-server у proto не є клієнтським протоколом (рядок 22)"}},
        {largeCa,
         {"The service refused the configuration: the contents of ca are too large for openvpn, which reads less than "
          "512 KiB inline (line 9)",
          "Служба відхилила конфігурацію: вміст ca завеликий для openvpn: вбудованим він читає менше ніж 512 КіБ (рядок 9)"},
         {"The service refused the configuration: the contents of ca are too large for openvpn, which reads less than "
          "512 KiB inline (line 9)",
          "Служба відхилила конфігурацію: вміст ca завеликий для openvpn: вбудованим він читає менше ніж 512 КіБ (рядок 9)"}},
        {"up /bin/true\r\n",
         {"Options that would run a program as root: up (line 9)",
          "Параметри, які запустили б програму від імені root: up (рядок 9)"},
         {"The service refused the configuration: option up would run a program as root (line 9)",
          "Служба відхилила конфігурацію: параметр up запустив би програму від імені root (рядок 9)"}},
        {"<connection>\r\nremote vpn2.example 1194\r\nca ca.crt\r\n</connection>\r\n",
         {"The service refused the configuration: option ca cannot be used inside a <connection> block (line 11)",
          "Служба відхилила конфігурацію: параметр ca не можна використовувати всередині блоку <connection> (рядок 11)"},
         {"The service refused the configuration: option ca cannot be used inside a <connection> block (line 11)",
          "Служба відхилила конфігурацію: параметр ca не можна використовувати всередині блоку <connection> (рядок 11)"}},
        {"setenv A 1\r\n",
         {"The service refused the configuration: openvpn stops on the variable name \"A\" of setenv, which needs two "
          "characters or more (line 9)",
          "Служба відхилила конфігурацію: openvpn зупиняється на імені змінної «A» у setenv, яке має містити щонайменше "
          "два символи (рядок 9)"},
         {"The service refused the configuration: openvpn stops on the variable name \"A\" of setenv, which needs two "
          "characters or more (line 9)",
          "Служба відхилила конфігурацію: openvpn зупиняється на імені змінної «A» у setenv, яке має містити щонайменше "
          "два символи (рядок 9)"}},
        // dns lines openvpn 2.6 stops on.
        {"dns server 1 address 10.9.0.1:0\r\n",
         {"The service refused the configuration: the port of 10.9.0.1:0 in option dns is not a number from 1 to 65535, "
          "which openvpn needs (line 9)",
          "Служба відхилила конфігурацію: порт у 10.9.0.1:0 у параметрі dns не є числом від 1 до 65535, якого потребує "
          "openvpn (рядок 9)"},
         {"The service refused the configuration: the port of 10.9.0.1:0 in option dns is not a number from 1 to 65535, "
          "which openvpn needs (line 9)",
          "Служба відхилила конфігурацію: порт у 10.9.0.1:0 у параметрі dns не є числом від 1 до 65535, якого потребує "
          "openvpn (рядок 9)"}},
        {"dns server -129 address 10.9.0.1\r\n",
         {"The service refused the configuration: openvpn takes no dns server priority -129; a priority is a whole "
          "number from -128 to 127 (line 9)",
          "Служба відхилила конфігурацію: openvpn не приймає пріоритет сервера dns -129; пріоритет — ціле число від "
          "-128 до 127 (рядок 9)"},
         {"The service refused the configuration: openvpn takes no dns server priority -129; a priority is a whole "
          "number from -128 to 127 (line 9)",
          "Служба відхилила конфігурацію: openvpn не приймає пріоритет сервера dns -129; пріоритет — ціле число від "
          "-128 до 127 (рядок 9)"}},
        {"dns server 1 address 10.9.0.1 10.9.0.2 10.9.0.3 10.9.0.4\r\n"
         "dns server 1 address 10.9.0.5 10.9.0.6 10.9.0.7 10.9.0.8 10.9.0.9\r\n",
         {"The service refused the configuration: dns server 1 has more than 8 addresses; openvpn takes 8 at most for "
          "one server (line 10)",
          "Служба відхилила конфігурацію: сервер dns 1 має більше ніж 8 адрес; openvpn приймає для одного сервера "
          "щонайбільше 8 (рядок 10)"},
         {"The service refused the configuration: dns server 1 has more than 8 addresses; openvpn takes 8 at most for "
          "one server (line 10)",
          "Служба відхилила конфігурацію: сервер dns 1 має більше ніж 8 адрес; openvpn приймає для одного сервера "
          "щонайбільше 8 (рядок 10)"}},
        {"dns server 2 sni dns.example\r\n",
         {"The service refused the configuration: dns server 2 has no address; openvpn needs one for each server (line 9)",
          "Служба відхилила конфігурацію: сервер dns 2 не має адреси; openvpn потребує адресу для кожного сервера (рядок 9)"},
         {"The service refused the configuration: dns server 2 has no address; openvpn needs one for each server (line 9)",
          "Служба відхилила конфігурацію: сервер dns 2 не має адреси; openvpn потребує адресу для кожного сервера (рядок 9)"}},
        {"dns server 1 address 10.9.0.1\r\ndns server 1 transport dot\r\n",
         {"The service refused the configuration: openvpn does not take dot in option dns (line 10)",
          "Служба відхилила конфігурацію: openvpn не приймає dot у параметрі dns (рядок 10)"},
         {"The service refused the configuration: openvpn does not take dot in option dns (line 10)",
          "Служба відхилила конфігурацію: openvpn не приймає dot у параметрі dns (рядок 10)"}},
        {"<tls-crypt>\r\n" + staticKey.left(200) + "\r\n</tls-crypt>\r\n",
         {"The service refused the configuration: the OpenVPN static key in the <tls-crypt> block is cut short (its last "
          "line, \"-----END OpenVPN Static key V1-----\", is missing) (line 9)",
          "Служба відхилила конфігурацію: статичний ключ OpenVPN у <tls-crypt> (вбудований блок) обрізано (бракує його "
          "останнього рядка «-----END OpenVPN Static key V1-----») (рядок 9)"},
         {"The service refused the configuration: the OpenVPN static key in the <tls-crypt> block is cut short (its last "
          "line, \"-----END OpenVPN Static key V1-----\", is missing) (line 9)",
          "Служба відхилила конфігурацію: статичний ключ OpenVPN у <tls-crypt> (вбудований блок) обрізано (бракує його "
          "останнього рядка «-----END OpenVPN Static key V1-----») (рядок 9)"}},
        {"tls-crypt-v2 v2.key\r\n",
         {"The service refused the configuration: v2.key, named by tls-crypt-v2, holds an OpenVPN static key, not what "
          "tls-crypt-v2 takes (line 9)",
          "Служба відхилила конфігурацію: v2.key (параметр tls-crypt-v2) містить статичний ключ OpenVPN, а не те, що "
          "приймає tls-crypt-v2 (рядок 9)"},
         {"The service refused the configuration: v2.key, named by tls-crypt-v2, holds an OpenVPN static key, not what "
          "tls-crypt-v2 takes (line 9)",
          "Служба відхилила конфігурацію: v2.key (параметр tls-crypt-v2) містить статичний ключ OpenVPN, а не те, що "
          "приймає tls-crypt-v2 (рядок 9)"}},
        {twoConnections,
         {"The service refused the configuration: the <tls-auth> block holds no OpenVPN static key (\"openvpn --genkey "
          "secret\" makes one) (line 11)",
          "Служба відхилила конфігурацію: <tls-auth> (вбудований блок) не містить статичного ключа OpenVPN (його "
          "створює «openvpn --genkey secret») (рядок 11)"},
         {"The service refused the configuration: the <tls-auth> block holds no OpenVPN static key (\"openvpn --genkey "
          "secret\" makes one) (line 11)",
          "Служба відхилила конфігурацію: <tls-auth> (вбудований блок) не містить статичного ключа OpenVPN (його "
          "створює «openvpn --genkey secret») (рядок 11)"}},
        {"<connection>\r\nproto udp\r\n</connection>\r\n",
         {"The service refused the configuration: a <connection> block has no remote option (line 9)",
          "Служба відхилила конфігурацію: у блоці <connection> немає параметра remote (рядок 9)"},
         {"The service refused the configuration: a <connection> block has no remote option (line 9)",
          "Служба відхилила конфігурацію: у блоці <connection> немає параметра remote (рядок 9)"}},
    };
    // Her folder, reached through the test's home: the service reads the copy as hers.
    const uid_t nobody = 65534;
    ASSERT_TRUE(QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                       QFileDevice::ExeOther));
    const QString source = home.path(QStringLiteral("incoming/office.ovpn"));
    const QString copy = configDir() + QStringLiteral("/office.ovpn"), key = configDir() + QStringLiteral("/key.p12");
    // Her container: a PKCS#12 of no safes, which the check takes without a password (what it
    // holds is her agent's to judge once she gives it).
    writeFile(key, QByteArray::fromHex("3016020103301106092a864886f70d010701a00404023000"));
    // Her v2.key, beside the file she imports and beside its copy, the same bytes.
    const QString v2 = configDir() + QStringLiteral("/v2.key");
    writeFile(home.path(QStringLiteral("incoming/v2.key")), staticKey);
    writeFile(v2, staticKey);
    for (const QString& p : {configDir(), key, v2})
        ASSERT_EQ(::chown(QFile::encodeName(p).constData(), nobody, nobody), 0) << p.toStdString();
    ASSERT_TRUE(QFile::setPermissions(configDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    for (const auto& k : cases)
        for (const bool ukrainian : {false, true}) {
            SCOPED_TRACE(k.fault.left(80).toStdString() + (ukrainian ? " (uk)" : " (en)"));
            std::optional<UkrainianInterface> uk;
            if (ukrainian) {
                uk.emplace();
                ASSERT_TRUE(uk->loaded);
            }
            const QByteArray text = head + k.fault + "verb 3\r\n";
            writeFile(source, text);
            // The copy as import writes it when the fault is mended after it, bound to her container.
            QByteArrayList lines = configkeys::readLines(source);
            configkeys::bindKey(lines, {{QStringLiteral("pkcs12"), configkeys::quotedArgument(key)}},
                                configkeys::replacedByContainer());
            writeFile(copy, lines.join());
            ASSERT_EQ(::chown(QFile::encodeName(copy).constData(), nobody, nobody), 0);
            store->entries[QDir::toNativeSeparators(copy)] = QStringLiteral("pw");
            MainWindow& w = makeWindow();
            ASSERT_TRUE(w.startupChecks());
            prompts->shown.clear();
            prompts->files = {source};
            w.importClicked();
            ASSERT_EQ(prompts->shown.size(), 1) << prompts->shown.join('\n').toStdString();
            EXPECT_TRUE(prompts->shown[0].section(QLatin1Char('\n'), -1).endsWith(QString::fromUtf8(k.atImport[ukrainian])))
                << prompts->shown[0].toStdString();
            EXPECT_TRUE(prompts->requests.isEmpty()) << "no key was asked for";

            const ConfigurationStatePtr c = byName(QStringLiteral("office"));
            ASSERT_TRUE(c);
            prompts->shown.clear();
            c->connectButton->click();
            if (!k.atConnect[ukrainian]) {
                // Named as import names it, by the same line.
                EXPECT_TRUE(waitUntil([&] {
                    return !prompts->shown.isEmpty() && prompts->shown.last().contains(QDir::toNativeSeparators(copy)) &&
                           prompts->shown.last().endsWith(QString::fromUtf8(k.atImport[ukrainian]));
                })) << prompts->shown.join('\n').toStdString();
                window.reset();
                continue;
            }
            const QString shown = QStringLiteral("error|") +
                                  QCoreApplication::translate("MainWindow", "Connection \"%1\": %2")
                                      .arg(QStringLiteral("office"), QString::fromUtf8(k.atConnect[ukrainian]));
            EXPECT_TRUE(waitUntil([&] { return prompts->shown.contains(shown); })) << prompts->shown.join('\n').toStdString();
            EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
            window.reset();
        }
}

using RemovedConfiguration = WindowFixture;

TEST_F(RemovedConfiguration, DeletedWhileConnectedIsToldAsRemovedAndItsRowGoesOnceDisconnected)
{
    const QString path = config(QStringLiteral("office.ovpn"), connectingScript());
    config(QStringLiteral("home.ovpn"), {});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    prompts->shown.clear();

    ASSERT_TRUE(QFile::remove(path));
    const QString removed = QStringLiteral("info|The configuration \"office\" was removed from the configuration folder. "
                                           "Its connection runs on as it was started until it is disconnected; its row "
                                           "goes then.");
    ASSERT_TRUE(waitUntil([&] { return prompts->shown.contains(removed); })) << prompts->shown.join('\n').toStdString();
    EXPECT_EQ(byName(QStringLiteral("office")), c) << "the row stays while connected";
    EXPECT_EQ(c->state, ConfigurationState::Connected);

    // Reconnect restarts the running connection and says again that its file is gone.
    c->reconnectButton->click();
    EXPECT_TRUE(waitUntil([&] { return commands().contains(QStringLiteral("signal SIGUSR1")); }));
    EXPECT_EQ(prompts->shown, (QStringList{removed, removed}));

    c->connectButton->click();
    EXPECT_TRUE(waitUntil([&] { return !byName(QStringLiteral("office")); })) << "the row goes once disconnected";
    EXPECT_TRUE(commands().contains(QStringLiteral("signal SIGTERM")));
    EXPECT_TRUE(byName(QStringLiteral("home")));
    EXPECT_EQ(prompts->shown, (QStringList{removed, removed})) << "nothing of a changed file or a missing key";
    for (QAction* a : w.trayMenu()->actions())
        EXPECT_NE(a->text(), QStringLiteral("office"));
}

// In one look at the folder: a file that appears, one that changes and one that goes (its
// connection running) are each told by their own word, in English and in Ukrainian.
TEST_F(RemovedConfiguration, AddedChangedAndRemovedFilesAreEachToldByTheirOwnWord)
{
    const struct {
        const char* added;
        const char* changed;
        const char* removed;
        const char* refused; // the refusal's line of the added and the changed file
    } words[] = {{"added", "changed", "removed", "Options that would load code into the VPN program, which runs as root: plugin (line 3)"},
                 {"додано", "змінено", "видалено", "Параметри, які завантажили б код у програму VPN, що працює від імені root: plugin (рядок 3)"}};
    for (const bool ukrainian : {false, true}) {
        SCOPED_TRACE(ukrainian ? "uk" : "en");
        std::optional<UkrainianInterface> uk;
        if (ukrainian) {
            uk.emplace();
            ASSERT_TRUE(uk->loaded);
        }
        const auto& w = words[ukrainian];
        const QString office = config(QStringLiteral("office.ovpn"), connectingScript());
        const QString home = configDir() + QStringLiteral("/home.ovpn"), fresh = configDir() + QStringLiteral("/fresh.ovpn");
        writeFile(home, "client\nremote vpn.example 1194\n");
        makeWindow();
        ASSERT_TRUE(window->startupChecks());
        const ConfigurationStatePtr c = byName(QStringLiteral("office"));
        ASSERT_TRUE(c);
        c->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
        prompts->shown.clear();
        // Others may write the folder from now on: the rule then refuses what root would run.
        const QFile::Permissions owner = QFile::permissions(configDir());
        ASSERT_TRUE(QFile::setPermissions(configDir(), owner | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                           QFileDevice::ExeGroup));

        const QByteArray refused = "client\nremote vpn.example 1194\nplugin /usr/lib/p.so\n";
        writeFile(fresh, refused);
        writeFile(home, refused);
        ASSERT_TRUE(QFile::remove(office));
        ASSERT_TRUE(waitUntil([&] { return prompts->shown.size() == 3; })) << prompts->shown.join('\n').toStdString();
        // Each message by its heading: the added file's, the changed one's, the removed one's.
        QMap<QString, QString> told;
        for (const QString& m : std::as_const(prompts->shown)) {
            const QString heading = m.section(QLatin1Char('\n'), 0, 0);
            for (const char* name : {"fresh", "home", "office"})
                if (heading.contains(QStringLiteral("«%1»").arg(QLatin1String(name))) ||
                    heading.contains(QStringLiteral("\"%1\"").arg(QLatin1String(name))))
                    told[QLatin1String(name)] = m;
        }
        ASSERT_EQ(told.size(), 3) << prompts->shown.join('\n').toStdString();
        const QString refusal = QString::fromUtf8(w.refused);
        const struct {
            const char* name;
            const char* word;
            const char* kind;
        } expected[] = {{"fresh", w.added, "warning|"}, {"home", w.changed, "warning|"}, {"office", w.removed, "info|"}};
        for (const auto& e : expected) {
            SCOPED_TRACE(e.name);
            const QString m = told[QLatin1String(e.name)];
            EXPECT_TRUE(m.startsWith(QLatin1String(e.kind))) << m.toStdString();
            const QString heading = m.section(QLatin1Char('\n'), 0, 0);
            for (const char* word : {w.added, w.changed, w.removed})
                EXPECT_EQ(heading.contains(QString::fromUtf8(word)), QByteArray(word) == e.word) << word << ": " << m.toStdString();
            // The refused files name their refusal beside the word; the gone one names none.
            EXPECT_EQ(m.endsWith(QLatin1Char('\n') + refusal), QByteArray(e.name) != "office") << m.toStdString();
        }

        c->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return !byName(QStringLiteral("office")); }));
        window.reset();
        for (const QString& f : QDir(configDir()).entryList(QDir::Files))
            QFile::remove(configDir() + QLatin1Char('/') + f);
        ASSERT_TRUE(QFile::setPermissions(configDir(), owner));
    }
}

using RefusedAtConnect = WindowFixture;

// Another user's configuration in her own folder: the service reads it as hers and stops at its
// first refusal; the window names the others beside it.
TEST_F(RefusedAtConnect, EveryRefusalIsNamedBesideTheServicesFirst)
{
    const uid_t nobody = 65534;
    // Her folder is reached through the test's home.
    ASSERT_TRUE(QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                       QFileDevice::ExeOther));
    const QString path = configDir() + QStringLiteral("/office.ovpn"), key = configDir() + QStringLiteral("/key.p12");
    writeFile(path, "client\nremote vpn.example 1194\nscript-security 2\nup /bin/true\npkcs12 key.p12\n");
    writeFile(key, "not a real container");
    for (const QString& p : {configDir(), path, key})
        ASSERT_EQ(::chown(QFile::encodeName(p).constData(), nobody, nobody), 0) << p.toStdString();
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    const QString expected = QStringLiteral("error|Connection \"office\": The service refused the configuration: option "
                                            "script-security would run a program as root (line 3)\nOptions that would run a "
                                            "program as root: script-security (line 3), up (line 4)\nThe service refused the "
                                            "configuration: key.p12, named by pkcs12, is no key container (PKCS#12), or it "
                                            "is damaged (line 5)");
    EXPECT_TRUE(waitUntil([&] { return prompts->shown.contains(expected); })) << prompts->shown.join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
}
