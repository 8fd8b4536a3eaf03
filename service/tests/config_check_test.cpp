// The gate for users' configurations against openvpn's own option list, the forms openvpn
// reads that a line-by-line reading misses, and the text written for openvpn.
#include "config_check.h"
#include "openvpn_rows.h"
#include "option_classes.h"
#include "ovpn_syntax.h"
#include "storage_key.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The user's files as the gate sees them: a few names with contents; anything else refused.
ConfigFiles userFiles(QHash<QString, QByteArray> files = {})
{
    ConfigFiles f;
    f.read = [files](const QString& name, QString* why) -> std::optional<QByteArray> {
        if (files.contains(name))
            return files.value(name);
        *why = name + QStringLiteral(" is not the user's file");
        return std::nullopt;
    };
    f.resolveModule = [](const QString& module) {
        return module == QLatin1String("/usr/lib/softhsm/libsofthsm2.so") ? module : QString();
    };
    return f;
}

ConfigCheck check(const QByteArray& text, const QHash<QString, QByteArray>& files = {})
{
    return checkConfigurationText(text, userFiles(files));
}

bool allowed(const QString& option)
{
    const auto rule = ovpnsyntax::optionRule(option.toStdString());
    return rule && rule->kind != ovpnsyntax::OptionClass::Refuse;
}

// Arguments at the smallest count openvpn's parser takes for `name` (one at least where it
// takes one), each a file of the user's.
QByteArray takenArgs(const QString& name)
{
    const auto facts = ovpnsyntax::openvpnOption(name.toStdString());
    size_t n = facts->takes(1) ? 1 : 0;
    while (!facts->takes(n))
        ++n;
    QByteArray args;
    for (size_t i = 0; i < n; ++i)
        args += i == 1 && name == QLatin1String("crl-verify") ? " dir"
                : name == QLatin1String("server-bridge")          ? " nogw"
                                                                  : " /home/user/x";
    return args;
}

// The options openvpn knows, from its own table (openvpn_options_oracle_test holds it to the
// installed openvpn).
QStringList openvpnOptions()
{
    QStringList out;
    for (const ovpnsyntax::OptionFacts& o : ovpnsyntax::openvpnOptions())
        out << QString::fromLatin1(o.name.data(), qsizetype(o.name.size()));
    return out;
}

// A PEM-like body of `size` bytes: lines of 64 A's, the last of B's, each ended.
QByteArray pem(qint64 size)
{
    QByteArray body;
    while (body.size() + 65 <= size)
        body += QByteArray(64, 'A') + '\n';
    return body + QByteArray(size - body.size() - 1, 'B') + '\n';
}

} // namespace

// Every option openvpn knows that the table refuses is refused, for what it would do, in each
// form openvpn reads an option in at a count it takes: bare, with "--", behind "setenv opt",
// named by ignore-unknown-option, quoted, as an inline block, and inside a connection block.
TEST(UserConfiguration, EveryRefusedOpenvpnOptionIsRefusedInEachForm)
{
    const QStringList options = openvpnOptions();
    ASSERT_GT(options.size(), 200);
    int refused = 0;
    for (const QString& name : options) {
        if (allowed(name))
            continue;
        ++refused;
        const QByteArray n = name.toUtf8();
        const QByteArray a = takenArgs(name);
        const QByteArray forms[] = {
            n + a + "\n",
            "--" + n + a + "\n",
            "client\nsetenv opt " + n + a + "\n",
            "ignore-unknown-option " + n + "\n" + n + a + "\n",
            "\"" + n + "\"" + a + "\n",
            "<" + n + ">\nx\n</" + n + ">\n",
            "<connection>\nremote a\n" + n + a + "\n</connection>\n",
        };
        const QString cause = QString::fromLatin1(ovpnsyntax::causeName(ovpnsyntax::optionRule(n.toStdString())->cause));
        for (const QByteArray& text : forms) {
            const ConfigCheck c = check(text);
            EXPECT_TRUE(c.error.startsWith(QStringLiteral("Configuration refused: ") + name + QLatin1Char(' ')))
                << text.constData() << c.error.toStdString();
            EXPECT_TRUE(c.text.isEmpty());
            if (text.startsWith(n) || text.startsWith("--")) {
                EXPECT_EQ(c.report.args, (QStringList{name, cause})) << text.constData();
            }
        }
    }
    EXPECT_GT(refused, 100);
}

// Lines that reached root's openvpn through the earlier gate, and their neighbours.
TEST(UserConfiguration, HostileLinesAreRefused)
{
    const QHash<QString, QByteArray> files = {
        {"ca.crt", "-----BEGIN CERTIFICATE-----\nAA==\n-----END CERTIFICATE-----\n"},
        {"bad.crt", "PEM\n</ca>\nup /home/user/x.sh\n"},
        {"bin.key", QByteArray("KEY\0\1", 5)},
    };
    const struct {
        QByteArray text;
        const char* refused; // the refusal starts with "Configuration refused: " and this
    } rows[] = {
        {"setenv opt up /home/user/x.sh\n", "up"},
        {"setenv opt script-security 2\n", "script-security"},
        {"<ca>\nPEM\n</ca>x\nup /home/user/x.sh\n", "up"},
        {"<ca>\nPEM\n   </ca> up /home/user/x.sh\nplugin /home/user/x.so\n", "plugin"},
        {"show-pkcs11-ids /home/user/evil.so\n", "show-pkcs11-ids"},
        {"genkey secret /etc/cron.d/x\n", "genkey"},
        {"socks-proxy 127.0.0.1 1080 /etc/shadow\n", "socks-proxy"},
        {"http-proxy 127.0.0.1 8080 /etc/shadow basic\n", "http-proxy"},
        {"port-share 127.0.0.1 443 /root\n", "port-share"},
        {"remote a # comment\nscript-security 2\n", "script-security"},
        {"'up' /home/user/x.sh\n", "up"},
        {"--up /home/user/x.sh\n", "up"},
        {"<connection>\nremote a\nup /home/user/x.sh\n</connection>\n", "up"},
        // The first closing line ends the outer block, as in openvpn: the inner one stays open.
        {"<connection>\n<connection>\nremote a\n</connection>\n</connection>\n", "<connection> is not closed"},
        {"connection\n", "connection"},
        {"<up>\n/home/user/x.sh\n</up>\n", "up"},
        {"<ca>\nPEM\n", "<ca> is not closed"},
        {"pkcs11-providers /home/user/evil.so\n", "pkcs11-providers"},
        {"pkcs11-providers /usr/lib/softhsm/../../../home/user/evil.so\n", "pkcs11-providers"},
        {"pkcs11-providers /usr/lib/softhsm/libsofthsm2.so /home/user/evil.so\n", "pkcs11-providers"},
        {"ca /etc/shadow\n", "ca"},
        {"ca bad.crt\n", "ca"},
        {"key bin.key\n", "key"},
        {"tls-auth ca.crt 2\n", "tls-auth"},
        {"crl-verify ca.crt dir\n", "crl-verify"},
        {"askpass\n", "askpass"},
        {"auth-user-pass /etc/shadow\n", "auth-user-pass"},
        {"remote a 1 udp extra\n", "remote"},
        {"client extra\n", "client"},
        // openvpn reads 255 bytes a line: the rest would be a line of its own.
        {"remote " + QByteArray(247, 'a') + "up /home/user/x.sh\n", "line 1"},
        {QByteArray("remote a\0up x\n", 14), "the file holds a NUL byte"},
        {"remote a\\\nup x\n", "line 1"},
        {"remote \"a\n", "line 1"},
        {"remote a\\b\n", "line 1"},
        {"remote a\x01\n", "line 1"},
        // Server modes and listening sockets, at the top and in connection blocks.
        {"proto tcp-server\n", "proto (tcp-server is not a client protocol)"},
        {"proto tcp6-server\nport 80\n", "proto"},
        {"proto-force tcp-server\n", "proto-force"},
        {"remote a 80 tcp4-server\n", "remote (tcp4-server is not a client protocol)"},
        {"<connection>\nremote a\nport 80\nproto tcp-server\n</connection>\n", "proto"},
        {"<connection>\nremote a 80 tcp-server\n</connection>\n", "remote"},
        {"server 10.8.0.0 255.255.255.0\n", "server"},
        {"mode server\n", "mode"},
        {"tls-server\n", "tls-server"},
        {"server-bridge\n", "server-bridge"},
        {"<connection>\nremote a\nlport 123\n</connection>\n", "lport"},
        {"<connection>\nremote a\nbind\n</connection>\n", "bind"},
        {"local 0.0.0.0\n", "local"},
        {"bind ipv6only\n", "bind"},
        {"management 0.0.0.0 80\n", "management"},
        {"port-share 127.0.0.1 443\n", "port-share"},
    };
    for (const auto& row : rows) {
        const ConfigCheck c = check(row.text, files);
        EXPECT_TRUE(c.error.startsWith(QStringLiteral("Configuration refused: ") + QLatin1String(row.refused)))
            << row.text.constData() << " -> " << c.error.toStdString();
        EXPECT_TRUE(c.text.isEmpty()) << row.text.constData();
        // Gathering every refusal starts with the one the check stops at.
        const std::vector<reports::Report> all = configurationRefusals(row.text, userFiles(files));
        ASSERT_FALSE(all.empty()) << row.text.constData();
        EXPECT_EQ(all.front().kind, c.report.kind) << row.text.constData();
        EXPECT_EQ(all.front().args, c.report.args) << row.text.constData();
    }
}

// All of openvpn's refused options in one file, in the forms it reads them in: each is named,
// once, in the order of the lines; what the gate takes is not named.
TEST(UserConfiguration, EveryRefusalOfAFileIsGathered)
{
    const QStringList options = openvpnOptions();
    QByteArray text = "client\nremote vpn.example 1194\n";
    QStringList expected;
    int form = 0;
    for (const QString& name : options) {
        if (allowed(name))
            continue;
        const QByteArray n = name.toUtf8();
        const QByteArray a = takenArgs(name);
        const QByteArray forms[] = {n + a + "\n", "--" + n + a + "\n", "setenv opt " + n + a + "\n"};
        text += forms[form++ % 3] + "dev tun\n" + n + a + "\n";
        expected << name;
    }
    QStringList named;
    for (const reports::Report& r : configurationRefusals(text, userFiles())) {
        EXPECT_EQ(r.kind, QLatin1String(reports::kRefusedForbidden)) << r.args.join(' ').toStdString();
        named << r.args.value(0);
    }
    EXPECT_EQ(named, expected);
    EXPECT_TRUE(configurationRefusals("client\nremote vpn.example 1194\ndev tun\n", userFiles()).empty());

    // A text of refusals that differ (each line unreadable) gives the first thousand.
    const std::vector<reports::Report> many = configurationRefusals(QByteArray("remote \"a\n").repeated(200000), userFiles());
    ASSERT_EQ(many.size(), 1000u);
    EXPECT_EQ(many.back().args, QStringList{QStringLiteral("1000")});
}

// A profile of the usual kind is written anew: comments, prefixes and unknown-option notes
// gone, words quoted for openvpn, files inline, inline blocks kept.
TEST(UserConfiguration, AcceptedProfileIsWrittenAnew)
{
    const QHash<QString, QByteArray> files = {
        {"ca.crt", "CA PEM\n"}, {"ta.key", "TA"}, {"client.p12", QByteArray("\x30\x82\0\1", 4)}, {"up.txt", "user\npass\n"},
    };
    const QByteArray text = "\xEF\xBB\xBF# a profile\n"
                            "client\n"
                            "dev tun\n"
                            "--proto udp\n"
                            "remote \"vpn.example.org\" 1194 ; first\n"
                            "  ;remote old.example.org 1194\n"
                            "ignore-unknown-option block-outside-dns\n"
                            "setenv opt tls-version-min 1.2\n"
                            "verify-x509-name 'CN=vpn server' name\n"
                            "static-challenge \"Code \\\"please\\\"\" 1\n"
                            "ca ca.crt\n"
                            "tls-auth ta.key 1\n"
                            "pkcs12 client.p12\n"
                            "auth-user-pass up.txt\n"
                            "<connection>\n"
                            "remote backup.example.org 443 tcp\n"
                            "http-proxy proxy.example.org 3128 auto\n"
                            "</connection>\n"
                            "<cert>\n"
                            "PEM\n"
                            "  </cert> anything\n"
                            "<key>\n"
                            "KEY\n"
                            "</key>";
    const ConfigCheck c = check(text, files);
    ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    const QByteArray expected = "nobind\n"
                                "mute 40\n"
                                "client\n"
                                "dev tun\n"
                                "proto udp\n"
                                "remote vpn.example.org 1194\n"
                                "tls-version-min 1.2\n"
                                "verify-x509-name CN=vpn\\ server name\n"
                                "static-challenge 'Code \"please\"' 1\n"
                                "<ca>\nCA PEM\n</ca>\n"
                                "key-direction 1\n<tls-auth>\nTA\n</tls-auth>\n"
                                "<pkcs12>\nMIIAAQ==\n</pkcs12>\n"
                                // Beside the static challenge: asked through the service.
                                "auth-user-pass\n"
                                "<connection>\n"
                                "nobind\n"
                                "remote backup.example.org 443 tcp\n"
                                "http-proxy proxy.example.org 3128 auto\n"
                                "</connection>\n"
                                "<cert>\nPEM\n</cert>\n"
                                "<key>\nKEY\n</key>\n";
    EXPECT_EQ(c.text.toStdString(), expected.toStdString());
    ASSERT_TRUE(c.staticLogin);
    EXPECT_EQ(c.staticLogin->name + ' ' + c.staticLogin->password, QByteArray("user pass"));
    // What is written reads back as itself.
    EXPECT_EQ(check(c.text).text, c.text);
}

// Her auth-user-pass file goes inline as openvpn reads the file (it reads a block by other
// rules, keeping a "\r" before the line end): its two lines, their line ends taken off.
TEST(UserConfiguration, HerCredentialsGoInlineAsOpenvpnReadsHerFile)
{
    const struct {
        QByteArray file;
        QByteArray block; // empty: refused, for this cause; "ask": asked for
        const char* cause;
    } rows[] = {
        {"bob\ns3cr3t\n", "bob\ns3cr3t\n", ""},
        {"bob\r\ns3cr3t\r\n", "bob\ns3cr3t\n", ""},
        {"bob\ns3cr3t\nmy notes\n", "bob\ns3cr3t\n", ""},
        // A name alone: openvpn asks the service for both, as it does reading her file.
        {"bob", "ask", ""},
        {"bob\r\n", "ask", ""},
        {"", "", "empty"},
        {"\r\ns3cr3t\r\n", "", "user-name-none"},
        {QByteArray(4095, 'n') + "\ns3cr3t\n", "", "user-name-long"},
        {"bob\n" + QByteArray(4096, 'p'), "", "password-long"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file.left(40).toStdString());
        ConfigFiles files = userFiles({{QStringLiteral("up.txt"), r.file}});
        files.judgeBytes = [](const QByteArray&) { return true; };
        const ConfigCheck c = checkConfigurationText("client\nremote vpn.example.org\nauth-user-pass up.txt\n", files);
        if (r.block.isEmpty()) {
            EXPECT_EQ(c.report.kind, QLatin1String(reports::kRefusedFileContent)) << c.error.toStdString();
            EXPECT_EQ(c.report.args.mid(0, 3), (QStringList{"auth-user-pass", "up.txt", r.cause}));
            EXPECT_EQ(c.report.line, 3);
            // Her name and password are in no word of the refusal.
            for (const char* secret : {"bob", "s3cr3t", "nnnn", "pppp"}) {
                EXPECT_FALSE(c.error.contains(QLatin1String(secret))) << c.error.toStdString();
            }
        } else if (r.block == "ask") {
            EXPECT_TRUE(c.error.isEmpty()) << c.error.toStdString();
            EXPECT_TRUE(c.text.endsWith("\nauth-user-pass\n")) << c.text.constData();
        } else {
            EXPECT_TRUE(c.error.isEmpty()) << c.error.toStdString();
            EXPECT_TRUE(c.text.contains("<auth-user-pass>\n" + r.block + "</auth-user-pass>\n")) << c.text.constData();
        }
    }
}

// With a static-challenge, openvpn would ask its response on a console beside her name and
// password from her file or block: the checked text asks for all through the service, and her
// name and password (as openvpn reads them) are kept for the answer, of her last line only.
TEST(UserConfiguration, HerCredentialsBesideAStaticChallengeAreAskedThroughTheService)
{
    const QByteArray sc = "static-challenge \"Код із SMS (123456)\" 1\n";
    const struct {
        QByteArray text;
        QByteArray name, password; // empty name: none kept
        const char* cause = "";    // a refusal of her file's content
    } rows[] = {
        {"auth-user-pass up.txt\n" + sc, "bob", "s3 cr\"3t"},
        {sc + "auth-user-pass up.txt\n", "bob", "s3 cr\"3t"},
        {sc + "<auth-user-pass>\nann\r\npw\r\n</auth-user-pass>\n", "ann", "pw\r"},
        {"setenv opt " + sc + "auth-user-pass up.txt\n", "bob", "s3 cr\"3t"},
        // openvpn takes her last line: one asking for both keeps nothing.
        {sc + "auth-user-pass up.txt\nauth-user-pass\n", "", ""},
        {sc + "auth-user-pass alone.txt\n", "", ""},
        // Her password and one byte of response fit openvpn's word as SCRV1, or she is told.
        {sc + "auth-user-pass long.txt\n", "", "", "password-long"},
        {sc + "auth-user-pass fits.txt\n", "bob", QByteArray(183, 'p')},
    };
    ConfigFiles files = userFiles({{QStringLiteral("up.txt"), "bob\r\ns3 cr\"3t\r\n"},
                                   {QStringLiteral("alone.txt"), "bob\n"},
                                   {QStringLiteral("long.txt"), "bob\n" + QByteArray(184, 'p') + "\n"},
                                   {QStringLiteral("fits.txt"), "bob\n" + QByteArray(183, 'p') + "\n"}});
    files.judgeBytes = [](const QByteArray&) { return true; };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        const ConfigCheck c = checkConfigurationText("client\nremote vpn.example.org\n" + r.text, files);
        if (*r.cause) {
            EXPECT_EQ(c.report.kind, QLatin1String(reports::kRefusedFileContent)) << c.error.toStdString();
            EXPECT_EQ(c.report.args.value(2), QLatin1String(r.cause));
            EXPECT_EQ(c.report.args.value(3), QStringLiteral("183"));
            continue;
        }
        ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
        EXPECT_FALSE(c.text.contains("<auth-user-pass>")) << c.text.constData();
        EXPECT_FALSE(c.text.contains("s3 cr")) << c.text.constData();
        EXPECT_TRUE(c.text.contains("\nauth-user-pass\n")) << c.text.constData();
        ASSERT_EQ(c.staticLogin.has_value(), !r.name.isEmpty());
        if (c.staticLogin) {
            EXPECT_EQ(c.staticLogin->name, r.name);
            EXPECT_EQ(c.staticLogin->password, r.password);
        }
    }
    // Without a static challenge her file goes inline, and nothing is kept.
    const ConfigCheck plain = checkConfigurationText("client\nremote vpn.example.org\nauth-user-pass up.txt\n", files);
    EXPECT_TRUE(plain.text.contains("<auth-user-pass>\nbob\ns3 cr\"3t\n</auth-user-pass>\n")) << plain.text.constData();
    EXPECT_FALSE(plain.staticLogin.has_value());
}

// openvpn folds long runs of one kind of message (a flood of rejected packets) at the head's
// count, whatever "mute" the user's file has: a smaller one would fold the handshake's lines.
TEST(UserConfiguration, OpenvpnFoldsRepeatedMessages)
{
    const struct {
        const char* line;
        const char* written;
    } rows[] = {{"mute 3\n", ""}, {"mute 10\n", ""}, {"mute 40\n", ""}, {"mute 0\n", ""}, {"mute 1000000\n", ""}, {"mute -5\n", ""},
                {"mute many\n", ""}, {"verb 4\n", "verb 4\n"}};
    for (const auto& r : rows) {
        const ConfigCheck c = check(QByteArray("client\n") + r.line);
        ASSERT_TRUE(c.error.isEmpty()) << r.line << c.error.toStdString();
        EXPECT_EQ(c.text, QByteArray("nobind\nmute 40\nclient\n") + r.written) << r.line;
        EXPECT_EQ(check(c.text).text, c.text) << r.line;
    }
}

// openvpn binds its local port to "port" unless told "nobind", and a connection block keeps
// its own port: every connection of a user's configuration binds no local port.
TEST(UserConfiguration, NoLocalPortIsBound)
{
    const ConfigCheck c = check("client\nport 123\nnobind\nremote a\n<connection>\nremote b 53\nport 53\n</connection>\n"
                                "<connection>\nproto tcp-client\nremote c\nport 80\n</connection>\n");
    ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    EXPECT_EQ(c.text, QByteArray("nobind\nmute 40\nclient\nport 123\nremote a\n"
                                 "<connection>\nnobind\nremote b 53\nport 53\n</connection>\n"
                                 "<connection>\nnobind\nproto tcp-client\nremote c\nport 80\n</connection>\n"));
    EXPECT_EQ(check(c.text).text, c.text);
    for (const char* proto : {"udp", "udp4", "udp6", "tcp", "tcp4", "tcp6", "tcp-client", "tcp4-client", "tcp6-client"})
        EXPECT_TRUE(check(QByteArray("proto ") + proto + "\nremote a 1 " + proto + "\n").error.isEmpty()) << proto;
}

// Another user's TAP adapter is not the user's to name.
TEST(UserConfiguration, AnotherUsersDeviceIsRefused)
{
    ConfigFiles files = userFiles();
    files.deviceAllowed = [](const QString& name) { return name != QLatin1String("otap3"); };
    EXPECT_EQ(checkConfigurationText("client\ndev otap3\n", files).error,
              QStringLiteral("Configuration refused: dev (otap3 is another user's adapter)"));
    EXPECT_EQ(checkConfigurationText("<connection>\nremote a\ndev otap3\n</connection>\n", files).text, QByteArray());
    EXPECT_TRUE(checkConfigurationText("client\ndev tap\n", files).error.isEmpty());
    // A name that is not UTF-8 is refused for that, whoever's it would be.
    for (const ConfigFiles& f : {files, userFiles()}) {
        const ConfigCheck bytes = checkConfigurationText("client\ndev tun\xe9\n", f);
        EXPECT_EQ(bytes.report.kind, QLatin1String(reports::kRefusedDeviceName)) << bytes.error.toStdString();
        EXPECT_EQ(bytes.report.line, 2);
    }
}

TEST(UserConfiguration, WordsAsOpenvpnSplitsThem)
{
    const struct {
        QByteArray line;
        std::optional<QStringList> words;
    } rows[] = {
        {"remote a 1194\n", QStringList{"remote", "a", "1194"}},
        {"  x \"a b\" 'c d' e\\ f\n", QStringList{"x", "a b", "c d", "e f"}},
        {"x \"a\\\"b\" 'a\\b'\n", QStringList{"x", "a\"b", "a\\b"}},
        {"x a#b # c\n", QStringList{"x", "a#b"}},
        {"x \"a\"b\n", QStringList{"x", "a", "b"}},
        {"x \"\"\n", QStringList{"x", ""}},
        {"; all comment\n", QStringList{}},
        {"x \"open\n", std::nullopt},
        {"x 'open\n", std::nullopt},
        {"x a\\b\n", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(openvpnWords(row.line), row.words) << row.line.constData();
}

TEST(UserConfiguration, AnInlineContainerIsWrappedAsOpenvpnReadsIt)
{
    QByteArray p12(1000, '\0');
    for (int i = 0; i < p12.size(); ++i)
        p12[i] = char(i * 7 + 1);
    const ConfigCheck c = check("client\npkcs12 k.p12\n", {{"k.p12", p12}});
    ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    const qsizetype open = c.text.indexOf("<pkcs12>\n"), close = c.text.indexOf("</pkcs12>");
    ASSERT_TRUE(open >= 0 && close > open);
    const QList<QByteArray> lines = c.text.mid(open + 9, close - open - 9).split('\n');
    QByteArray joined;
    for (const QByteArray& l : lines) {
        EXPECT_LE(l.size(), 64);
        joined += l;
    }
    EXPECT_EQ(QByteArray::fromBase64(joined), p12);
}

// A refusal also carries its kind and parameters, which the client words for its user.
TEST(UserConfiguration, RefusalsCarryTheirKind)
{
    const struct {
        QByteArray text;
        const char* kind;
        QStringList args;
    } rows[] = {
        {"up /bin/sh\n", reports::kRefusedForbidden, {"up", "runs"}},
        {"plugin /usr/lib/x.so\n", reports::kRefusedForbidden, {"plugin", "loads"}},
        {"providers legacy /home/user/evil.so\n", reports::kRefusedForbidden, {"providers", "loads"}},
        {"lport 53\n", reports::kRefusedForbidden, {"lport", "binds"}},
        {"status /etc/x 1\n", reports::kRefusedForbidden, {"status", "writes"}},
        {"crl-verify crl dir\n", reports::kRefusedForbidden, {"crl-verify", "reads"}},
        {"chroot /tmp\n", reports::kRefusedForbidden, {"chroot", "system"}},
        {"push-continuation 1\n", reports::kRefusedForbidden, {"push-continuation", "removed"}},
        {"mode server\n", reports::kRefusedForbidden, {"mode", "server"}},
        {"push \"route 1.2.3.0\"\n", reports::kRefusedForbidden, {"push", "server"}},
        {"management-hold\n", reports::kRefusedForbidden, {"management-hold", "management"}},
        {"genkey secret x\n", reports::kRefusedForbidden, {"genkey", "writes"}},
        {"show-ciphers\n", reports::kRefusedForbidden, {"show-ciphers", "standalone"}},
        {"mtu-dynamic 1 2\n", reports::kRefusedForbidden, {"mtu-dynamic", "removed"}},
        {"block-outside-dns\n", reports::kRefusedUnknown, {"block-outside-dns"}},
        {"setenv GENERIC_CONFIG 1\n", reports::kRefusedGenericConfig, {}},
        {"static-challenge Code 1 concat\n", reports::kRefusedArguments, {"static-challenge"}},
        {"<up>\n/bin/sh\n</up>\n", reports::kRefusedForbidden, {"up", "runs"}},
        {"<remote>\nvpn.example\n</remote>\n", reports::kRefusedInline, {"remote"}},
        {"crl-verify crl x\n", reports::kRefusedArguments, {"crl-verify"}},
        {"remote\n", reports::kRefusedArguments, {"remote"}},
        {"verify-x509-name '' name\n", reports::kRefusedArguments, {"verify-x509-name"}},
        {"proto tcp-server\n", reports::kRefusedProtocol, {"proto", "tcp-server"}},
        {"ca missing.crt\n", reports::kRefusedFile, {"ca", "missing.crt is not the user's file"}},
        {"pkcs11-providers /opt/x.so\n", reports::kRefusedModule, {"/opt/x.so", allowedModuleFolders().join(", ")}},
        {"<ca>\nx\n", reports::kRefusedOpenBlock, {"ca"}},
        {"remote \"a\n", reports::kRefusedLine, {"1"}},
        {"tls-auth ta.key 2\n", reports::kRefusedKeyDirection, {"tls-auth"}},
        {"http-proxy p 8080 creds.txt\n", reports::kRefusedCredentialsFile, {"http-proxy"}},
        {QByteArray("dev tun\0", 8), reports::kRefusedNulByte, {}},
    };
    for (const auto& row : rows) {
        const ConfigCheck c = check(row.text);
        EXPECT_FALSE(c.error.isEmpty()) << row.text.constData();
        EXPECT_EQ(c.report.kind, QLatin1String(row.kind)) << row.text.constData() << " " << c.error.toStdString();
        EXPECT_EQ(c.report.args, row.args) << row.text.constData();
    }
    EXPECT_TRUE(check("remote vpn.example 1194\n").report.kind.isEmpty());
}

// What openvpn stops on of her lines together is told on the line she would change, by the
// options it names (the values differential holds which texts openvpn stops on).
TEST(UserConfiguration, LinesOpenvpnTakesOnlyApartAreToldOnTheLaterLine)
{
    const QHash<QString, QByteArray> files = {{"ta.key", "TA"}, {"v2.key", "V2"}, {"c.crt", "C"}};
    const QByteArray module = "pkcs11-providers /usr/lib/softhsm/libsofthsm2.so\n";
    const struct {
        QByteArray text;
        const char* kind; // empty: taken
        QStringList args;
        int line;
    } rows[] = {
        {"client-nat snat 10.1.0.0/16 255.255.0.0 vpn.example\n", reports::kRefusedValue, {"client-nat", "vpn.example"}, 1},
        {"client-nat dnat 10.1 0x0a.0.0.0 012.0.0.1/8\n", "", {}, 0},
        {"tls-crypt ta.key\nverb 3\ntls-auth ta.key 1\n", reports::kRefusedTogether, {"tls-crypt", "tls-auth"}, 3},
        {"tls-crypt-v2 v2.key\ntls-crypt ta.key\n", reports::kRefusedTogether, {"tls-crypt-v2", "tls-crypt"}, 2},
        // A block's own key stands for the top's.
        {"tls-crypt ta.key\n<connection>\nremote a\ntls-auth ta.key 1\n</connection>\n", "", {}, 0},
        {"<connection>\nremote a\ntls-auth ta.key\ntls-crypt ta.key\n</connection>\n", reports::kRefusedTogether,
         {"tls-crypt", "tls-auth"}, 4},
        {"client\nsecret ta.key\n", reports::kRefusedTogether, {"secret", "client"}, 2},
        {module, reports::kRefusedWithout, {"pkcs11-providers", "pkcs11-id-management"}, 1},
        {"pkcs11-id-management\n" + module + "pkcs11-id x\n", reports::kRefusedTogether,
         {"pkcs11-id", "pkcs11-id-management"}, 3},
        {"pkcs11-id x\ncert c.crt\n", reports::kRefusedTogether, {"cert", "pkcs11-id"}, 2},
        {"http-proxy p\n", reports::kRefusedWithout, {"http-proxy", "port"}, 1},
        {"<connection>\nremote a\nproto tcp-client\nsocks-proxy s\nhttp-proxy p 8080\n</connection>\n",
         reports::kRefusedTogether, {"http-proxy", "socks-proxy"}, 5},
        // Over TCP by the line that sets it: her remote's protocol, or proto.
        {"fragment 1300\nremote vpn.example 443 tcp-client\n", reports::kRefusedTogether, {"fragment", "remote"}, 1},
        {"proto tcp-client\nremote vpn.example 443\nmtu-test\n", reports::kRefusedTogether, {"mtu-test", "proto"}, 3},
        {"proto tcp-client\nremote vpn.example 443 udp\nfragment 1300\n", "", {}, 0},
        // One fallback line, and openvpn runs the cipher named last.
        {"data-ciphers-fallback AES-256-CBC\ncipher BF-CBC\n", reports::kRefusedCipher, {"cipher", "BF-CBC"}, 2},
        {"cipher BF-CBC\n", "", {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const ConfigCheck c = check(row.text, files);
        EXPECT_EQ(c.report.kind, QLatin1String(row.kind)) << c.error.toStdString();
        EXPECT_EQ(c.report.args, row.args);
        EXPECT_EQ(c.report.line, row.line);
    }
    // Credentials named stdin are asked for, as none are: no file of that name is read.
    const ConfigCheck asked = check("auth-user-pass stdin\n");
    ASSERT_TRUE(asked.error.isEmpty()) << asked.error.toStdString();
    EXPECT_TRUE(asked.text.endsWith("\nauth-user-pass\n")) << asked.text.constData();
}

// Debian installs its PKCS#11 modules behind links (SoftHSM2, OpenSC, the p11-kit proxy): each
// is taken as the module the link leads to, as the README's token recipe writes it.
TEST(UserConfiguration, DebiansModuleLinksLeadToTheSystemsModules)
{
    const char* links[] = {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/pkcs11/opensc-pkcs11.so",
                           "/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so"};
    int seen = 0;
    for (const char* link : links) {
        const QFileInfo f(QString::fromLatin1(link));
        if (!f.isSymLink() || !f.exists())
            continue;
        ++seen;
        EXPECT_EQ(systemModule(f.filePath()), f.canonicalFilePath()) << link;
    }
    if (seen == 0)
        GTEST_SKIP() << "no PKCS#11 module links installed";
    EXPECT_TRUE(systemModule(QStringLiteral("/usr/lib/softhsm/../softhsm/libsofthsm2.so")).isEmpty());
}

// The key lines the client writes for a key in the token's own storage pass as they stand
// (openvpn's "#" ends the line), and only whole: with both of their companions, beside no
// other key, outside connection blocks.
TEST(UserConfiguration, TokenStorageKeyLinesPassOnlyWhole)
{
    const QByteArray written = "client\nremote a\nP12storage #\npkcs11-id-management \n"
                               "pkcs11-providers \"/usr/lib/softhsm/libsofthsm2.so\"\n";
    const ConfigCheck c = check(written);
    ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    EXPECT_EQ(c.text, "nobind\nmute 40\nclient\nremote a\nP12storage\npkcs11-id-management\n"
                      "pkcs11-providers /usr/lib/softhsm/libsofthsm2.so\n");
    EXPECT_EQ(check(c.text).text, c.text);

    const QByteArray companions = "pkcs11-id-management\npkcs11-providers /usr/lib/softhsm/libsofthsm2.so\n";
    const struct {
        QByteArray text;
        const char* error;
    } refused[] = {
        {"P12storage x\n" + companions, "Configuration refused: P12storage (wrong number of arguments)"},
        {"P12storage\npkcs11-providers /usr/lib/softhsm/libsofthsm2.so\n",
         "Configuration refused: P12storage (without pkcs11-id-management)"},
        {"P12storage\npkcs11-id-management\n", "Configuration refused: P12storage (without pkcs11-providers)"},
        {"P12storage\n" + companions + "pkcs11-id 'x'\n", "Configuration refused: pkcs11-id (beside P12storage)"},
        {"P12storage\n" + companions + "<key>\nKEY\n</key>\n", "Configuration refused: key (beside P12storage)"},
        {"P12storage\n" + companions + "<cert>\nC\n</cert>\n", "Configuration refused: cert (beside P12storage)"},
        {companions + "<connection>\nremote a\nP12storage\n</connection>\n",
         "Configuration refused: P12storage (inside a connection block)"},
        {"p12storage\n" + companions, "Configuration refused: p12storage (not an option openvpn 2.6 knows)"},
    };
    for (const auto& row : refused) {
        const ConfigCheck r = check(row.text);
        EXPECT_EQ(r.error, QString::fromLatin1(row.error)) << row.text.constData();
        EXPECT_TRUE(r.text.isEmpty());
    }
    // openvpn's own pkcs11-id-management, without storage mode, is taken as before, and as
    // openvpn takes it: alone, never beside a pkcs11-id.
    EXPECT_TRUE(check(companions).error.isEmpty());
    const ConfigCheck both = check(companions + "pkcs11-id 'x'\n");
    EXPECT_EQ(both.report.kind, QLatin1String(reports::kRefusedTogether)) << both.error.toStdString();
    EXPECT_EQ(both.report.args, QStringList({QStringLiteral("pkcs11-id"), QStringLiteral("pkcs11-id-management")}));
}

// The service reads each configuration of the table as openvpn does (ovpn_syntax_oracle_test
// checks the table against openvpn itself): it opens the file openvpn would open, writes the
// value openvpn would take, and the VPN program finds the same key kind in what it is given.
TEST(UserConfiguration, ReadsAsOpenvpnReads)
{
    for (const openvpnrows::Row& row : openvpnrows::rows()) {
        SCOPED_TRACE(row.what);
        const QByteArray text = QByteArray::fromStdString(openvpnrows::kBom + openvpnrows::kHead + row.text);
        QStringList opened;
        ConfigFiles files = userFiles();
        files.read = [&opened](const QString& name, QString*) -> std::optional<QByteArray> {
            opened << name;
            return QByteArray("x\n");
        };
        const ConfigCheck c = checkConfigurationText(text, files);
        const QString option = QString::fromLatin1(row.option);
        const QString value = QString::fromStdString(row.value);
        const auto rule = ovpnsyntax::optionRule(row.option);
        ASSERT_TRUE(rule || option == QLatin1String("P12storage"));
        if (rule && rule->kind == ovpnsyntax::OptionClass::Files) {
            ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
            EXPECT_TRUE(opened.contains(value)) << opened.join(QLatin1Char('|')).toStdString();
            for (const char* never : {"wrong.p12", "other.p12"})
                EXPECT_FALSE(opened.contains(QLatin1String(never))) << never;
        } else if (option == QLatin1String("P12storage") && !text.contains("pkcs11-id-management")) {
            // Only as the client writes the token's storage: openvpn's answer, then refused.
            EXPECT_EQ(c.error, QStringLiteral("Configuration refused: P12storage (without pkcs11-id-management)"));
        } else {
            ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
            const std::string_view written(c.text.constData(), size_t(c.text.size()));
            const std::vector<ovpnsyntax::Item> items = ovpnsyntax::read(written);
            const ovpnsyntax::Item* taken = nullptr;
            for (const ovpnsyntax::Item& i : items)
                if (i.kind == ovpnsyntax::Item::Kind::Option && i.name == row.option)
                    taken = &i;
            ASSERT_NE(taken, nullptr) << c.text.constData();
            EXPECT_EQ(taken->args.empty() ? std::string() : taken->args.front(), row.value);
        }
        // The VPN program, given the checked text (or root's own as it stands).
        const bool storage = option == QLatin1String("P12storage");
        for (const QByteArray& given : {c.error.isEmpty() ? c.text : QByteArray(), text}) {
            if (given.isEmpty())
                continue;
            const tserv::StorageMode mode = tserv::storageMode(given);
            EXPECT_EQ(mode.on, storage) << given.constData();
            if (storage) {
                EXPECT_EQ(mode.module, QStringLiteral("/usr/lib/softhsm/libsofthsm2.so"));
            }
        }
    }
}

// Lines openvpn leaves out with a warning are left out; behind the same prefixes an option
// openvpn knows is judged as it stands. The first row is the client template of the common
// server set-up scripts.
TEST(UserConfiguration, LinesOpenvpnLeavesOutAreLeftOut)
{
    const QByteArray head = "nobind\nmute 40\nclient\n";
    const struct {
        QByteArray text;
        QByteArray written; // after the head; empty: refused
        const char* refused = nullptr;
    } rows[] = {
        {"client\nignore-unknown-option block-outside-dns\nsetenv opt block-outside-dns\nblock-outside-dns\n", "\n"},
        {"client\nsetenv opt\n", "\n"},
        // openvpn takes the name after "opt" as written: "--up" is no option of its.
        {"client\nsetenv opt --up /home/user/x.sh\n", "\n"},
        {"client\nignore-unknown-option --no-such a-b\nno-such 1 2\na-b\n", "\n"},
        {"client\nsetenv opt tls-version-min 1.2 or-highest\n", "tls-version-min 1.2 or-highest\n"},
        {"client\nsetenv opt up /home/user/x.sh\n", "", "up"},
        {"client\nignore-unknown-option plugin\nplugin /home/user/x.so\n", "", "plugin"},
        // A known name at a count openvpn does not take: warned about and dropped by openvpn.
        {"client\nsetenv opt remote\n", "\n"},
        {"client\nsetenv opt static-challenge Code 1 concat\n", "\n"},
        {"client\nignore-unknown-option remote-random\nremote-random 1\n", "\n"},
        {"client\nremote-random 1\n", "", "remote-random (wrong number of arguments)"},
        // After "setenv FORWARD_COMPATIBLE 1" openvpn drops what it cannot take, but nothing it takes.
        {"client\nsetenv FORWARD_COMPATIBLE 1\nblock-outside-dns\nremote-random 1\n",
         "setenv FORWARD_COMPATIBLE 1\n"},
        {"client\nsetenv FORWARD_COMPATIBLE 1\nup /home/user/x.sh\n", "", "up (it would run"},
        {"client\nblock-outside-dns\nsetenv FORWARD_COMPATIBLE 1\n", "", "block-outside-dns"},
        {"client\nsetenv FORWARD_COMPATIBLE 1\n<block-outside-dns>\nx\n</block-outside-dns>\n<client>\n</client>\n",
         "setenv FORWARD_COMPATIBLE 1\n"},
        {"client\n<client>\n</client>\n", "", "client (wrong number of arguments)"},
        {"client\nsetenv FORWARD_COMPATIBLE 1\n<connection>\nremote a\nblock-outside-dns\n</connection>\n", "",
         "block-outside-dns"},
        // "setenv opt" read again from the checked text would be the prefix: the variable is left out.
        {"client\nsetenv opt setenv opt daemon\n", "\n"},
        {"client\nsetenv opt setenv opt up /home/user/x.sh\n", "\n"},
        {"client\nignore-unknown-option P12storage\nP12storage\n", "", "P12storage (without"},
        // Only the lines after it, and not inside a connection block, which reads on its own.
        {"client\nblock-outside-dns\nignore-unknown-option block-outside-dns\n", "", "block-outside-dns"},
        {"client\nignore-unknown-option block-outside-dns\n<connection>\nremote a\nblock-outside-dns\n</connection>\n", "",
         "block-outside-dns"},
    };
    for (const auto& row : rows) {
        const ConfigCheck c = check(row.text);
        if (!row.refused) {
            ASSERT_TRUE(c.error.isEmpty()) << row.text.constData() << c.error.toStdString();
            EXPECT_EQ(c.text, head + row.written.mid(row.written == "\n" ? 1 : 0)) << row.text.constData();
        } else {
            EXPECT_TRUE(c.error.startsWith(QStringLiteral("Configuration refused: ") + QLatin1String(row.refused)))
                << row.text.constData() << c.error.toStdString();
        }
    }
    // Every name openvpn's table holds but Debian's build leaves out (Windows, Android options).
    for (std::string_view name : ovpnsyntax::leftOutOptions()) {
        const QByteArray n(name.data(), qsizetype(name.size()));
        EXPECT_EQ(check("client\nsetenv opt " + n + " x\nignore-unknown-option " + n + "\n" + n + " y\n").text, head) << n.constData();
        EXPECT_EQ(check("client\n" + n + " y\n").error,
                  QStringLiteral("Configuration refused: %1 (not an option openvpn 2.6 knows)").arg(QString::fromLatin1(n)));
    }
}

// openvpn keeps 16 words of a line, and \f and \v are blanks to it; lines of a connection
// block are read as openvpn reads a text in memory: no length limit, a longer one read on
// from its 258th byte.
TEST(UserConfiguration, WordsBlanksAndBlocksAsOpenvpnReadsThem)
{
    const QByteArray head = "nobind\nmute 40\n";
    QByteArray fifteen = "remote-cert-ku", written15 = "remote-cert-ku";
    for (int i = 0; i < 15; ++i) {
        fifteen += " f" + QByteArray::number(i);
        written15 += " f" + QByteArray::number(i);
    }
    const QByteArray longComment = "# " + QByteArray(254, 'x') + "\n"; // 257 bytes: too long for a file
    const struct {
        QByteArray text;
        QByteArray written; // after the head; empty: refused
    } rows[] = {
        {fifteen + "\n", written15 + "\n"},
        {fifteen + " dropped \"open\n", written15 + "\n"},
        {"remote\fa\v1194\t\r\n# a form feed \f in a comment\n", "remote a 1194\n"},
        {"verify-x509-name \"CN=a\fb\" name\n", "verify-x509-name CN=a\\\fb name\n"},
        {"remote a\x01\n", ""},
        {longComment, ""},
        {"<connection>\nremote a\n" + longComment + "</connection>\n", "<connection>\nnobind\nremote a\n</connection>\n"},
        // The bytes after the first 257 of a line are a line of their own there.
        {"<connection>\nremote a\n# " + QByteArray(255, 'x') + "up /home/user/x.sh\n</connection>\n", ""},
    };
    for (const auto& row : rows) {
        const ConfigCheck c = check(row.text);
        if (row.written.isEmpty()) {
            EXPECT_FALSE(c.error.isEmpty()) << row.text.constData();
            continue;
        }
        ASSERT_TRUE(c.error.isEmpty()) << row.text.constData() << c.error.toStdString();
        EXPECT_EQ(c.text.toStdString(), (head + row.written).toStdString());
        EXPECT_EQ(check(c.text).text, c.text);
    }
    EXPECT_EQ(check("<connection>\nremote a\n# " + QByteArray(255, 'x') + "up /home/user/x.sh\n</connection>\n").report.args,
              QStringList{"up"});
}

// What openvpn refuses in a connection block, or for the block, is refused by the check with
// a kind of its own; every refusal names its line of the whole text.
TEST(UserConfiguration, ConnectionBlockRulesAndRefusedLines)
{
    const QHash<QString, QByteArray> files = {
        {"ca.crt", "PEM\n"}, {"ta.key", "KEY\n</connection>\nup /home/user/x.sh\n"}, {"ok.key", "KEY\n"}};
    const struct {
        QByteArray text;
        const char* kind;
        QStringList args;
        int line;
    } rows[] = {
        {"client\n\n<connection>\nremote a\nca ca.crt\n</connection>\n", reports::kRefusedInConnection, {"ca"}, 5},
        {"client\n<connection>\nremote a\n<cert>\nPEM\n</cert>\n</connection>\n", reports::kRefusedInConnection, {"cert"}, 4},
        {"client\n<connection>\nremote a\nremote-random\n</connection>\n", reports::kRefusedInConnection, {"remote-random"}, 4},
        {"client\nremote a\n<connection>\nport 1194\n</connection>\n", reports::kRefusedNoRemote, {}, 3},
        {"client\n<connection>\nremote a\ntls-auth ta.key 1\n</connection>\n", reports::kRefusedInline, {"tls-auth"}, 4},
        // openvpn would cut the key's long line there.
        {"client\n<connection>\nremote a\n<tls-auth>\n" + QByteArray(300, 'k') + "\n</tls-auth>\n</connection>\n",
         reports::kRefusedInline, {"tls-auth"}, 4},
        {"client\n<connection>\nremote a\n\n# x\nup x\n</connection>\n", reports::kRefusedInConnection, {"up"}, 6},
        // openvpn counts a block's long line as two; her file has it as one.
        {"<ca>\n" + QByteArray(300, 'A') + "\n</ca>\nup x\n", reports::kRefusedForbidden, {"up", "runs"}, 4},
        {"client\n\xEF\xBB\xBFremote a\n", reports::kRefusedUnknown, {"\xEF\xBB\xBFremote"}, 2},
        // A wrong count is told as one inside a block too, as openvpn tells it.
        {"client\n<connection>\nremote a\nup\n</connection>\n", reports::kRefusedArguments, {"up"}, 4},
        {"client\n<connection>\nremote a\nremote-random 1\n</connection>\n", reports::kRefusedArguments,
         {"remote-random"}, 4},
        {QByteArray("client\nremote a\n\0", 17), reports::kRefusedNulByte, {}, 3},
    };
    for (const auto& row : rows) {
        const std::vector<reports::Report> all = configurationRefusals(row.text, userFiles(files));
        ASSERT_EQ(all.size(), 1u) << row.text.constData();
        EXPECT_EQ(all[0].kind, QLatin1String(row.kind)) << row.text.constData();
        EXPECT_EQ(all[0].args, row.args) << row.text.constData();
        EXPECT_EQ(all[0].line, row.line) << row.text.constData();
        const ConfigCheck c = check(row.text, files);
        EXPECT_EQ(c.report.kind, all[0].kind);
        EXPECT_EQ(c.report.line, row.line);
        EXPECT_TRUE(c.text.isEmpty());
    }
    // openvpn's tls-auth in a connection block sets the block's key direction to none: the
    // direction is written after it, where the block keeps it.
    const ConfigCheck ok = check("client\n<connection>\nremote a\ntls-auth ok.key 1\n</connection>\n", files);
    ASSERT_TRUE(ok.error.isEmpty()) << ok.error.toStdString();
    EXPECT_EQ(ok.text, "nobind\nmute 40\nclient\n<connection>\nnobind\nremote a\n<tls-auth>\nKEY\n"
                       "</tls-auth>\nkey-direction 1\n</connection>\n");
}

// A configuration is the user's bytes: a CP1251 file (not UTF-8) opens the files it names by
// their bytes, and its values reach openvpn's text unchanged.
TEST(UserConfiguration, BytesOfAnyEncodingStayTheUsers)
{
    const QByteArray name = "\xea\xeb\xfe\xf7.p12";            // "ключ.p12" in CP1251
    const QByteArray subject = "CN=\xca\xe8\xbf\xe2";          // "CN=Київ"
    const QByteArray comment = "# " + QByteArray(200, '\xee') + "\n"; // 202 bytes, 402 as UTF-8
    QList<QByteArray> opened;
    ConfigFiles files = userFiles();
    files.read = [&opened](const QByteArray& n, QString*) -> std::optional<QByteArray> {
        opened << n;
        return n.endsWith(".p12") ? QByteArray("\x30\x03", 2) : QByteArray("user\npass\n");
    };
    const ConfigCheck c = checkConfigurationText(comment + "client\npkcs12 " + name + "\nverify-x509-name \"" + subject +
                                                     "\" name\nauth-user-pass '\xef\xe0\xf0\xee\xeb\xfc 1.txt'\n",
                                                 files);
    ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    EXPECT_EQ(opened, (QList<QByteArray>{name, "\xef\xe0\xf0\xee\xeb\xfc 1.txt"}));
    EXPECT_TRUE(c.text.contains("\nverify-x509-name " + subject + " name\n")) << c.text.toStdString();
}

// openvpn reads an inline block into a buffer that may not grow to 1 MiB: a body of 512 KiB
// less one byte is read, one more ends openvpn ("fatal buffer size error, size=1048576", as
// Debian's openvpn 2.6.14 was seen to end). Her own block, a file put inline and a connection
// block are held to it, each on its line; a container, which the VPN program takes out of the
// text for her agent before openvpn reads it, to what her agent takes (4 MiB).
TEST(UserConfiguration, InlineBlocksOpenvpnCannotReadAreRefusedForTheirSize)
{
    constexpr qsizetype kMost = 512 * 1024 - 1;
    const QByteArray head = "client\ndev tun\nremote a\n";
    const auto kindAt = [](const ConfigCheck& c) { return std::pair{c.report.kind, c.report.line}; };
    const std::pair<QString, int> none{QString(), 0};
    const QString size = QLatin1String(reports::kRefusedInlineSize);
    for (const qsizetype body : {kMost, kMost + 1}) {
        SCOPED_TRACE(body);
        const bool over = body > kMost;
        EXPECT_EQ(kindAt(check(head + "<ca>\n" + pem(body) + "</ca>\n")), (over ? std::pair{size, 4} : none));
        EXPECT_EQ(kindAt(check(head + "cert c.crt\n", {{"c.crt", pem(body)}})), (over ? std::pair{size, 4} : none));
        // Without its last line end: the check writes one.
        EXPECT_EQ(kindAt(check(head + "cert c.crt\n", {{"c.crt", pem(body).chopped(1)}})), (over ? std::pair{size, 4} : none));
        // A CA bundle or CRL openvpn reads itself from a file, to its own limits: over the
        // bound it stays a file, written anew in the run's folder under the name the text gives;
        // a CRL always (openvpn would log an inline one whole).
        for (const char* option : {"ca", "crl-verify", "extra-certs"}) {
            SCOPED_TRACE(option);
            const ConfigCheck c = check(head + option + " her.pem\n", {{"her.pem", pem(body).chopped(1)}});
            EXPECT_EQ(kindAt(c), none) << c.error.toStdString();
            if (!over && QLatin1String(option) != QLatin1String("crl-verify")) {
                EXPECT_TRUE(c.kept.empty());
                continue;
            }
            ASSERT_EQ(c.kept.size(), 1u);
            EXPECT_EQ(c.kept[0].name, QStringLiteral("kept-1.pem"));
            EXPECT_EQ(c.kept[0].bytes, pem(body).chopped(1));
            EXPECT_TRUE(c.text.contains('\n' + QByteArray(option) + " kept-1.pem\n")) << c.text.right(200).toStdString();
            EXPECT_FALSE(c.text.contains("BBBB"));
        }
        // A connection block's body as the check writes it ("nobind" first, no comment), each
        // of its blocks within the bound and the whole not.
        const QByteArray around = "nobind\nremote b\n<tls-auth>\n</tls-auth>\n<tls-crypt>\n</tls-crypt>\n";
        const QByteArray inner = "# " + QByteArray(300, '#') + "\nremote b\n<tls-auth>\n" + pem(256 * 1024) +
                                 "</tls-auth>\n<tls-crypt>\n" + pem(body - around.size() - 256 * 1024) + "</tls-crypt>\n";
        EXPECT_EQ(kindAt(check(head + "\n<connection>\n" + inner + "</connection>\n")), (over ? std::pair{size, 5} : none));
    }
    const ConfigCheck refused = check(head + "<ca>\n" + pem(kMost + 1) + "</ca>\n");
    EXPECT_EQ(refused.report.args, (QStringList{QStringLiteral("ca"), QStringLiteral("512")}));
    // A container's base64, a third larger than its bytes, goes inline past openvpn's bound.
    for (const qsizetype bytes : {qsizetype(370 * 1024), qsizetype(400 * 1024), qsizetype(4 << 20)}) {
        const ConfigCheck c = check(head + "pkcs12 k.p12\n", {{"k.p12", QByteArray(bytes, '\x30')}});
        EXPECT_EQ(kindAt(c), none) << bytes;
        EXPECT_EQ(c.keyReader, ovpnsyntax::KeyReader::Agent);
        EXPECT_TRUE(c.text.contains("\n<pkcs12>\n" + QByteArray(bytes, '\x30').toBase64().left(64) + '\n'));
    }
    const ConfigCheck over = check(head + "pkcs12 k.p12\n", {{"k.p12", QByteArray((4 << 20) + 1, '\x30')}});
    EXPECT_EQ(kindAt(over), (std::pair{QString::fromLatin1(reports::kRefusedFileCause), 4}));
    EXPECT_EQ(over.report.args, (QStringList{"pkcs12", "k.p12", "container-too-large", "4"}));
}

// Where only the sizes of her files are known (the client's import), each is judged as the
// service judges the file once read: a CA bundle, CRL or extra certificates to the files'
// budget of 16 MiB (kept as files of the run's), what goes inline to openvpn's 512 KiB, a
// container to her agent's 4 MiB, each refusal on the line that names the file.
TEST(UserConfiguration, SizesAloneAreJudgedAsTheFilesAre)
{
    constexpr qint64 kKiB = 1024, kMiB = 1024 * 1024;
    const QByteArray head = "client\ndev tun\nremote a\n";
    const QString inlineSize = QLatin1String(reports::kRefusedInlineSize), cause = QLatin1String(reports::kRefusedFileCause);
    const struct {
        QList<std::pair<const char*, qint64>> files; // option and the size of the file it names, on lines 4 on
        QString kind;                                // nothing: taken
        QStringList args;
        int line;
    } rows[] = {
        {{{"ca", 10 * kMiB}}, {}, {}, 0},
        {{{"crl-verify", 10 * kMiB}}, {}, {}, 0},
        {{{"extra-certs", 16 * kMiB}}, {}, {}, 0},
        {{{"crl-verify", 16 * kMiB + 1}}, cause, {"crl-verify", "f4", "too-large", "16"}, 4},
        {{{"ca", 10 * kMiB}, {"crl-verify", 7 * kMiB}}, cause, {"crl-verify", "f5", "too-large-together", "16"}, 5},
        {{{"cert", 512 * kKiB - 1}, {"key", 512 * kKiB - 1}, {"dh", 512 * kKiB - 1}}, {}, {}, 0},
        {{{"ca", 2 * kKiB}, {"cert", 512 * kKiB}}, inlineSize, {"cert", "512"}, 5},
        {{{"key", 600 * kKiB}}, inlineSize, {"key", "512"}, 4},
        {{{"tls-crypt", 600 * kKiB}}, inlineSize, {"tls-crypt", "512"}, 4},
        {{{"dh", 4 * kMiB}}, inlineSize, {"dh", "512"}, 4},
        {{{"pkcs12", 370 * kKiB}}, {}, {}, 0},
        {{{"pkcs12", 400 * kKiB}}, {}, {}, 0},
        {{{"pkcs12", 4 * kMiB}}, {}, {}, 0},
        {{{"pkcs12", 4 * kMiB + 1}}, cause, {"pkcs12", "f4", "container-too-large", "4"}, 4},
    };
    for (const auto& row : rows) {
        QByteArray text = head;
        QHash<QString, qint64> sizes;
        QHash<QString, QByteArray> contents;
        for (const auto& [option, size] : row.files) {
            const QString name = QStringLiteral("f%1").arg(4 + sizes.size());
            text += QByteArray(option) + ' ' + name.toUtf8() + '\n';
            sizes.insert(name, size);
        }
        SCOPED_TRACE(text.toStdString());
        ConfigFiles bySize = userFiles();
        bySize.read = [](const QString&, QString*) -> std::optional<QByteArray> { return QByteArray(); };
        bySize.size = [sizes](const QByteArray& name) -> std::optional<qint64> {
            return sizes.contains(QString::fromUtf8(name)) ? std::optional(sizes.value(QString::fromUtf8(name))) : std::nullopt;
        };
        const ConfigCheck told = checkConfigurationText(text, bySize);
        EXPECT_EQ(told.report.kind, row.kind) << told.error.toStdString();
        EXPECT_EQ(told.report.args, row.args);
        EXPECT_EQ(told.report.line, row.line);
        // The import lists it as well, and the check of the files read tells the same (the
        // sizes over the budget are the reader's to tell).
        const auto all = configurationRefusals(text, bySize);
        EXPECT_EQ(all.size(), row.kind.isEmpty() ? 0u : 1u);
        if (row.args.value(2).startsWith(QLatin1String("too-large")))
            continue;
        for (const auto& [name, size] : sizes.asKeyValueRange())
            contents.insert(name, row.files[0].first == std::string_view("pkcs12") ? QByteArray(size, '\x30') : pem(size));
        const ConfigCheck read = check(text, contents);
        EXPECT_EQ(std::tuple(read.report.kind, read.report.args, read.report.line),
                  std::tuple(told.report.kind, told.report.args, told.report.line));
    }
    // A name whose size cannot be told is left to the service's reading at Connect.
    ConfigFiles unknown = userFiles();
    unknown.read = [](const QString&, QString*) -> std::optional<QByteArray> { return QByteArray(); };
    unknown.size = [](const QByteArray&) { return std::optional<qint64>(); };
    EXPECT_TRUE(checkConfigurationText(head + "cert gone.crt\n", unknown).error.isEmpty());
}

// Lines of 256 to 2000 bytes, which openvpn reads in pieces, in an inline block and in a
// connection block before a fault: the fault is named by the line an editor shows it on.
TEST(UserConfiguration, RefusalsNameHerLinesAfterLongLines)
{
    for (const int size : {256, 300, 1000, 2000}) {
        SCOPED_TRACE(size);
        const QByteArray text = "client\r\ndev tun\r\n<ca>\r\n" + QByteArray(size, 'A') + "\r\n</ca>\r\n<connection>\r\nremote a\r\n" +
                                QByteArray(size, '#') + "\r\n</connection>\r\nremote \"b\r\n";
        const ConfigCheck c = check(text);
        EXPECT_EQ(c.report.kind, QLatin1String(reports::kRefusedLine)) << c.error.toStdString();
        EXPECT_EQ(c.report.args, QStringList{QStringLiteral("10")});
    }
}

// Lines of the profiles users bring that run nothing pass: variables only scripts would see
// and options openvpn ignores on Linux (left out, and noted), openvpn's own counts and OpenSSL's
// own providers.
TEST(UserConfiguration, CommonProfileLinesPass)
{
    const QByteArray text = "setenv FORWARD_COMPATIBLE 1\n"
                            "client\n"
                            "setenv PUSH_PEER_INFO\n"
                            "setenv CLIENT_CERT 0\n"
                            "setenv FRIENDLY_NAME \"My VPN\"\n"
                            "route-method exe\n"
                            "route-delay 2\n"
                            "tun-ipv6\n"
                            "compat-mode 2.4.0\n"
                            "http-proxy-retry\n"
                            "machine-readable-output\n"
                            "tls-crypt ta.key 1\n"
                            "comp-lzo\n"
                            "ns-cert-type server\n"
                            "socks-proxy-retry x\n"
                            "disable-dco a b\n"
                            "providers legacy default\n"
                            "providers default legacy base\n"
                            "mute 20\n";
    const ConfigCheck c = check(text, {{"ta.key", "TA\n"}});
    ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    EXPECT_EQ(c.text.toStdString(), "nobind\nmute 40\n"
                                    "setenv FORWARD_COMPATIBLE 1\n"
                                    "client\n"
                                    "setenv PUSH_PEER_INFO\n"
                                    "route-delay 2\n"
                                    "compat-mode 2.4.0\n"
                                    "http-proxy-retry\n"
                                    "<tls-crypt>\nTA\n</tls-crypt>\n"
                                    "comp-lzo\n"
                                    "ns-cert-type server\n"
                                    "socks-proxy-retry x\n"
                                    "disable-dco a b\n"
                                    "providers legacy default\n"
                                    "providers default legacy base\n");
    EXPECT_EQ(check(c.text).text, c.text);
    QStringList leftOut;
    for (const reports::Report& r : configurationLeftOut(text, userFiles({{"ta.key", "TA\n"}}))) {
        EXPECT_EQ(r.kind, QLatin1String(reports::kLeftOut));
        leftOut << r.args.join(' ') + QLatin1Char(' ') + QString::number(r.line);
    }
    EXPECT_EQ(leftOut, (QStringList{"setenv CLIENT_CERT environment 4", "setenv FRIENDLY_NAME environment 5",
                                    "route-method ignored 6", "tun-ipv6 ignored 8", "machine-readable-output moot 11",
                                    "mute moot 19"}));
    // Nothing is noted for a text the check refuses.
    EXPECT_TRUE(configurationLeftOut("tun-ipv6\nup /bin/sh\n", userFiles()).empty());
    // Any provider but OpenSSL's own is a module root's openvpn would load.
    for (const char* line : {"providers legacy /home/user/p.so\n", "providers ./legacy\n", "<providers>\nlegacy\n</providers>\n"})
        EXPECT_EQ(check(line).report.args, (QStringList{"providers", "loads"})) << line;
}

// Her "setenv" reaches root's openvpn only for the names openvpn acts on itself, judged by the
// name openvpn makes of hers (letters, digits and underscores kept, the rest dropped: the
// oracle test holds the rule to openvpn), wherever the line stands: behind "setenv opt", after
// ignore-unknown-option, after "setenv FORWARD_COMPATIBLE 1". Any other is left out and noted
// once, named as she wrote it; a name openvpn stops on is refused.
TEST(UserConfiguration, SetenvReachesOpenvpnOnlyForTheNamesItActsOn)
{
    const QByteArray head = "nobind\nmute 40\n";
    const struct {
        QByteArray text;
        QByteArray written;            // after the head
        QStringList noted;             // the variables left out, as noted
        const char* refused = nullptr; // the report's kind
    } rows[] = {
        // What root's DNS command would have run or loaded.
        {"setenv LD_PRELOAD /home/her/evil.so\n", "", {"setenv LD_PRELOAD"}},
        {"setenv LD-_PRELOAD /home/her/evil.so\n", "", {"setenv LD-_PRELOAD"}},
        {"setenv PATH /home/her/bin\n", "", {"setenv PATH"}},
        {"setenv ORVANE_RESOLVECTL /home/her/run-me.sh\n", "", {"setenv ORVANE_RESOLVECTL"}},
        {"setenv GCONV_PATH /home/her\n", "", {"setenv GCONV_PATH"}},
        {"setenv opt setenv LD_PRELOAD /home/her/evil.so\n", "", {"setenv LD_PRELOAD"}},
        {"ignore-unknown-option setenv\nsetenv LD_PRELOAD /home/her/evil.so\n", "", {"setenv LD_PRELOAD"}},
        {"setenv FORWARD_COMPATIBLE 1\nsetenv LD_PRELOAD /home/her/evil.so\n", "setenv FORWARD_COMPATIBLE 1\n",
         {"setenv LD_PRELOAD"}},
        // openvpn's own variables, set by her, and openvpn's prefix as a variable.
        {"setenv dev tun9\nsetenv foreign_option_1 \"dhcp-option DNS 10.0.0.1\"\n", "", {"setenv dev", "setenv foreign_option_1"}},
        {"setenv opt setenv opt daemon\nsetenv o-pt x\n", "", {"setenv opt", "setenv o-pt"}},
        {"setenv-safe LD_PRELOAD x\nsetenv opt setenv-safe PATH /x\n", "", {"setenv-safe LD_PRELOAD", "setenv-safe PATH"}},
        // A count openvpn does not take after FORWARD_COMPATIBLE: it drops the line itself.
        {"setenv FORWARD_COMPATIBLE 1\nsetenv LD_PRELOAD a b\n", "setenv FORWARD_COMPATIBLE 1\n", {}},
        // The names openvpn sends the server, however she spells them.
        {"setenv UV_ROLE admin\nsetenv UV-_X 1\nsetenv \xffUV_Y\nsetenv IV_GUI_VER \"Orvane 1\"\n",
         "setenv UV_ROLE admin\nsetenv UV-_X 1\nsetenv \xffUV_Y\nsetenv IV_GUI_VER Orvane\\ 1\n", {}},
        {"setenv IV_SSO openurl\nsetenv IV_-PLAT_VER x\nsetenv IV_VER 9\nsetenv uv_x 1\n",
         "setenv IV_SSO openurl\nsetenv IV_-PLAT_VER x\n", {"setenv IV_VER", "setenv uv_x"}},
        // The names openvpn reads as options, as written and in their forms only.
        {"setenv REMOTE_RANDOM_HOSTNAME\nsetenv PUSH_PEER_INFO\nsetenv SERVER_POLL_TIMEOUT 5\n",
         "setenv REMOTE_RANDOM_HOSTNAME\nsetenv PUSH_PEER_INFO\nsetenv SERVER_POLL_TIMEOUT 5\n", {}},
        {"setenv REMOTE_RANDOM_HOSTNAME 1\nsetenv SERVER_POLL_TIMEOUT\nsetenv FORWARD_COMPATIBLE 0\n", "",
         {"setenv REMOTE_RANDOM_HOSTNAME", "setenv SERVER_POLL_TIMEOUT", "setenv FORWARD_COMPATIBLE"}},
        // openvpn makes FORWARD_COMPATIBLE of it, but reads on strictly.
        {"setenv FORWARD-_COMPATIBLE 1\nblock-outside-dns\n", "", {}, reports::kRefusedUnknown},
        {"setenv -- x\n", "", {"setenv --"}},
        // Names openvpn stops on ("Assertion failed at env_set.c").
        {"setenv A 1\n", "", {}, reports::kRefusedVariableName},
        {"setenv \"\"\n", "", {}, reports::kRefusedVariableName},
        {"setenv opt setenv B\n", "", {}, reports::kRefusedVariableName},
        {"setenv FORWARD_COMPATIBLE 1\nsetenv C 1\n", "", {}, reports::kRefusedVariableName},
        // openvpn takes no setenv in a connection block.
        {"<connection>\nremote a\nsetenv LD_PRELOAD x\n</connection>\n", "", {}, reports::kRefusedInConnection},
        {"<connection>\nremote a\nsetenv opt setenv LD_PRELOAD x\n</connection>\n", "", {}, reports::kRefusedInConnection},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const ConfigCheck c = check(row.text);
        QStringList noted;
        for (const reports::Report& r : configurationLeftOut(row.text, userFiles())) {
            EXPECT_EQ(r.kind, QLatin1String(reports::kLeftOut));
            noted << r.args.value(0);
            EXPECT_EQ(r.args.value(1), QStringLiteral("environment"));
        }
        if (row.refused) {
            EXPECT_EQ(c.report.kind, QLatin1String(row.refused)) << c.error.toStdString();
            EXPECT_TRUE(c.text.isEmpty());
            continue;
        }
        ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
        EXPECT_EQ(c.text, head + row.written);
        EXPECT_EQ(noted, row.noted);
        // The checked text is read again to itself, with nothing more to leave out.
        EXPECT_EQ(check(c.text).text, c.text);
        for (const reports::Report& r : configurationLeftOut(c.text, userFiles()))
            EXPECT_EQ(r.args, (QStringList{"mute", "moot"}));
    }
    EXPECT_EQ(check("setenv A 1\n").report.args, QStringList{"A"});
}

// Her DNS servers' addresses only in their standard forms: openvpn reads any other numeric form
// of "dns server N address" as another address, and nothing after that tells what she wrote.
// dhcp-option values reach the DNS command as she wrote them: it leaves out any value not in a
// standard form and tells so, so the line stays hers.
TEST(UserConfiguration, DnsServerAddressesOnlyInTheirStandardForms)
{
    const struct {
        QByteArray line;
        const char* refused; // the word named, or nullptr: taken as written
    } rows[] = {
        {"dns server 1 address 10.9.0.1 10.9.0.2:853 fd00::1 [fd00::2]:5353 ::ffff:10.9.0.3", nullptr},
        {"dns server 1 address FD00:0:0::1", nullptr},
        {"dns server 1 address 010.9.0.1", "010.9.0.1"},
        {"dns server 1 address 10.9.0.1 0x0a090002:53", "0x0a090002:53"},
        {"dns server 2 address 10.1:853", "10.1:853"},
        {"dns server 2 address 167772161", "167772161"},
        {"dns server 2 address fe80::1%lo", "fe80::1%lo"},
        {"dns server 2 address [fd00::1%1]:53", "[fd00::1%1]:53"},
        {"dns server 2 address [fd00::1]", "[fd00::1]"},
        {"dns server 2 address dns.example", "dns.example"},
        {"--dns server 3 address 010.9.0.1", "010.9.0.1"},
        {"dns server 1 address 10.9.0.1\ndns server 1 sni 010.9.0.1", nullptr},
        {"dns search-domains 010.example", nullptr},
        {"dhcp-option DNS 10.8.0.6", nullptr},
        {"dhcp-option DNS6 fd00::6", nullptr},
        {"dhcp-option DNS 010.8.0.6", nullptr},
        {"dhcp-option DNS 0x0a080006", nullptr},
        {"dhcp-option DNS 10.8", nullptr},
        {"dhcp-option DNS6 fe80::6%lo", nullptr},
        {"dhcp-option DNS dns.example", nullptr},
        {"dhcp-option DNS 10.8.0.6:53", nullptr},
        {"dhcp-option WINS 010.8.0.6", nullptr},
        {"dhcp-option DOMAIN 010.8.0.6", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        const QByteArray text = "client\nremote vpn.example\n" + row.line + '\n';
        const ConfigCheck c = check(text);
        if (!row.refused) {
            EXPECT_TRUE(c.error.isEmpty()) << c.error.toStdString();
            EXPECT_TRUE(c.text.contains(row.line + '\n')) << c.text.constData();
            continue;
        }
        // Named as openvpn names it, without a leading "--".
        const QString option = QString::fromLatin1(row.line).section(QLatin1Char(' '), 0, 0).remove(QStringLiteral("--"));
        EXPECT_EQ(c.report.kind, QLatin1String(reports::kRefusedAddress)) << c.error.toStdString();
        EXPECT_EQ(c.report.args, (QStringList{option, QString::fromLatin1(row.refused)}));
        EXPECT_EQ(c.report.line, 3);
        EXPECT_TRUE(c.text.isEmpty());
    }
}
