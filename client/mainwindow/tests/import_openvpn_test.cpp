// Imports of ordinary configurations, each written file given to Debian's openvpn: it must get
// past its option checks and load the chosen key container up to the connection attempt, or
// the import must refuse with a reason and write nothing.
#include "configurationimport.h"
#include "configurationrule.h"
#include "service_reports.h"
#include "vpnmessages.h"
#include "window_fixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QTcpServer>

using namespace windowtest;

namespace {

const QString kOpenvpn = QStringLiteral("/usr/sbin/openvpn");

bool run(const QString& program, const QStringList& arguments, const QString& dir = QString())
{
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int closedPort()
{
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost) ? s.serverPort() : 0; // closed again when `s` goes
}

struct ImportCase {
    const char* name;
    const char* text;      // the configuration; DIR is the folder it is imported from
    const char* chainFile; // a chain the case puts beside it, or nullptr
    const char* form = "pem"; // the chain's form as the openssl tool writes it: pem, der, p7b-der, p7b-pem
};

// The lines common to every case: a client that openvpn sends to a closed local port.
const char kHead[] = "client\ndev null\nproto tcp-client\nnobind\n";

const ImportCase kCases[] = {
    {"relative ca, cert and key", "ca ca.pem\ncert c.pem\nkey k.pem\n", "ca.pem"},
    {"absolute ca, cert and key", "ca DIR/ca.pem\ncert DIR/c.pem\nkey DIR/k.pem\n", "ca.pem"},
    {"quoted paths", "ca \"DIR/ca.pem\"\ncert 'DIR/c.pem'\nkey \"k.pem\"\n", "ca.pem"},
    {"inline blocks", "<ca>\nCA\n</ca>\n<cert>\nCERT\n</cert>\n<key>\nKEY\n</key>\n", nullptr},
    {"a .crt chain", "ca chain.crt\ncert c.pem\nkey k.pem\n", "chain.crt"},
    {"a .cer chain", "ca DIR/chain.cer\n", "chain.cer"},
    {"an old container replaced", "ca ca.pem\npkcs12 old.p12\n", "ca.pem"},
    // Chains as Windows and CAs hand them out: openvpn reads PEM only, so these are rewritten.
    {"a DER .cer chain", "ca DIR/der.cer\n", "der.cer", "der"},
    {"a DER .crt chain", "ca der.crt\ncert c.pem\nkey k.pem\n", "der.crt", "der"},
    {"a PKCS#7 .p7b chain", "ca bundle.p7b\n", "bundle.p7b", "p7b-der"},
    {"a PEM PKCS#7 chain", "ca DIR/pembundle.p7b\n", "pembundle.p7b", "p7b-pem"},
    // Keys the tutorials name beside the profile: carried into the configuration folder.
    {"a relative tls-crypt key", "ca ca.pem\ntls-crypt tc.key\n", "ca.pem"},
    {"a relative tls-auth key with its direction", "ca ca.pem\ntls-auth ta.key 1\n", "ca.pem"},
};

} // namespace

class ImportForOpenvpn : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        if (!QFile::exists(kOpenvpn))
            GTEST_SKIP() << "openvpn is not installed";
        incoming = home.path(QStringLiteral("incoming"));
        QDir().mkpath(incoming);
        const QString key = incoming + QStringLiteral("/k.pem"), cert = incoming + QStringLiteral("/c.pem");
        ASSERT_TRUE(run(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                                    "-nodes", "-keyout", key, "-out", cert, "-subj", "/CN=office",
                                                    "-days", "2"}));
        ASSERT_TRUE(run(QStringLiteral("openssl"), {"pkcs12", "-export", "-in", cert, "-inkey", key, "-out",
                                                    home.path(QStringLiteral("key.p12")), "-passout", "pass:pw 1"}));
        caText = readFile(cert);
        const QString der = incoming + QStringLiteral("/c.der"), p7 = incoming + QStringLiteral("/c.p7b");
        ASSERT_TRUE(run(QStringLiteral("openssl"), {"x509", "-in", cert, "-outform", "DER", "-out", der}));
        ASSERT_TRUE(run(QStringLiteral("openssl"), {"crl2pkcs7", "-nocrl", "-certfile", cert, "-outform", "DER", "-out", p7}));
        forms = {{"pem", caText}, {"der", readFile(der)}, {"p7b-der", readFile(p7)}};
        ASSERT_TRUE(run(QStringLiteral("openssl"), {"crl2pkcs7", "-nocrl", "-certfile", cert, "-out", p7}));
        forms["p7b-pem"] = readFile(p7);
        for (const char* kind : {"tls-crypt", "tls-auth"})
            ASSERT_TRUE(run(kOpenvpn, {"--genkey", kind, kind == QLatin1String("tls-crypt") ? "tc.key" : "ta.key"},
                            incoming));
        passFile = home.path(QStringLiteral("pass.txt"));
        writeFile(passFile, "pw 1\n");
    }

    // openvpn reads the file in the configuration folder, as the service runs it, and gets as
    // far as the refused connection; its output otherwise.
    QString openvpnRefusal(const QString& config)
    {
        QProcess p;
        p.setWorkingDirectory(configDir());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(kOpenvpn, {"--config", config, "--verb", "1", "--askpass", passFile, "--remote", "127.0.0.1",
                           QString::number(closedPort()), "--connect-retry", "1", "--connect-retry-max", "1"});
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(1000);
            return QStringLiteral("openvpn did not end");
        }
        const QString out = QString::fromLocal8Bit(p.readAll());
        return out.contains(QLatin1String("TCP: connect to")) ? QString() : out;
    }

    QString incoming;
    QByteArray caText;
    QMap<QString, QByteArray> forms; // the chain in each form
    QString passFile;
};

TEST_F(ImportForOpenvpn, EveryWrittenFileIsOneOpenvpnAccepts)
{
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    prompts->onContainer = [this](ContainerChoice& choice) {
        choice.containerPath = home.path(QStringLiteral("key.p12"));
        choice.containerType = ContainerChoice::File;
        choice.password = QStringLiteral("pw 1");
        return true;
    };
    int n = 0;
    for (const ImportCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("case%1").arg(++n);
        QString text = QString::fromLatin1(kHead) + QString::fromLatin1(c.text);
        text.replace(QLatin1String("DIR"), incoming);
        QByteArray bytes = text.toUtf8();
        bytes.replace("CA\n", caText).replace("CERT\n", caText).replace("KEY\n", readFile(incoming + "/k.pem"));
        if (c.chainFile)
            writeFile(incoming + QLatin1Char('/') + QString::fromLatin1(c.chainFile), forms.value(QString::fromLatin1(c.form)));
        const QString source = incoming + QLatin1Char('/') + name + QStringLiteral(".ovpn");
        writeFile(source, bytes);
        prompts->files = {source};
        const int shown = int(prompts->shown.size());
        w.importClicked();
        const QString written = configDir() + QLatin1Char('/') + name + QStringLiteral(".ovpn");
        ASSERT_TRUE(QFile::exists(written)) << prompts->shown.mid(shown).join('\n').toStdString();
        // Only her lines the chosen container changed are told, each by its line; a line added
        // for it changes none of hers.
        const QStringList told = prompts->shown.mid(shown);
        ASSERT_LE(told.size(), 1) << told.join('\n').toStdString();
        if (told.isEmpty()) {
            EXPECT_EQ(openvpnRefusal(written).toStdString(), "") << readFile(written).toStdString();
            continue;
        }
        EXPECT_TRUE(told[0].startsWith(QStringLiteral("info|The configuration %1 was imported with these of its lines "
                                                      "changed:\n").arg(source)))
            << told[0].toStdString();
        if (QLatin1String(c.name) == QLatin1String("an old container replaced")) {
            EXPECT_EQ(told[0].section('\n', 1), QStringLiteral("line 6: pkcs12 \"%1\"").arg(home.path(QStringLiteral("key.p12"))));
        }
        // Her blocks left out are named by their lines, never shown.
        EXPECT_FALSE(told[0].contains(QLatin1String("BEGIN"))) << told[0].toStdString();
        if (QLatin1String(c.name) == QLatin1String("inline blocks")) {
            EXPECT_TRUE(told[0].contains(QLatin1String(" (<key>): left out"))) << told[0].toStdString();
        }
        EXPECT_EQ(openvpnRefusal(written).toStdString(), "") << readFile(written).toStdString();
    }
}

TEST_F(ImportForOpenvpn, AnEmptyContainerPathIsRefusedWithAReason)
{
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    writeFile(incoming + QStringLiteral("/ca.pem"), caText);
    const QString source = incoming + QStringLiteral("/empty.ovpn");
    writeFile(source, QByteArray(kHead) + "ca ca.pem\ncert c.pem\nkey k.pem\n");
    prompts->files = {source};
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.containerPath.clear();
        choice.containerType = ContainerChoice::File;
        return true;
    };
    w.importClicked();
    EXPECT_FALSE(QFile::exists(configDir() + QStringLiteral("/empty.ovpn")));
    EXPECT_TRUE(prompts->shown.contains(
        QStringLiteral("error|No key container was chosen; the configuration was not changed")));
}

TEST_F(ImportForOpenvpn, AChainOpenvpnCannotReadIsRefusedWithAReason)
{
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    prompts->onContainer = [this](ContainerChoice& choice) {
        choice.containerPath = home.path(QStringLiteral("key.p12"));
        return true;
    };
    QByteArray truncated = forms.value(QStringLiteral("der"));
    truncated.chop(10);
    for (const QByteArray& chain : {QByteArray("not a certificate\n"), truncated, readFile(incoming + "/k.pem")}) {
        writeFile(incoming + QStringLiteral("/bad.crt"), chain);
        const QString source = incoming + QStringLiteral("/bad.ovpn");
        writeFile(source, QByteArray(kHead) + "ca bad.crt\n");
        prompts->files = {source};
        w.importClicked();
        EXPECT_FALSE(QFile::exists(configDir() + QStringLiteral("/bad.ovpn")));
        EXPECT_FALSE(QFile::exists(configDir() + QStringLiteral("/bad.crt")));
        EXPECT_EQ(prompts->shown.last(),
                  QStringLiteral("error|The certificate chain %1 holds no certificate openvpn can read (PEM, DER or PKCS#7 "
                                 "expected); the configuration was not imported")
                      .arg(incoming + QStringLiteral("/bad.crt")));
        EXPECT_TRUE(prompts->requests.isEmpty());
    }
}

// A file with no option (empty, blank, only comments) is no configuration openvpn runs: it is
// refused at import, in the user's language, and nothing is asked or written.
TEST_F(ImportForOpenvpn, AFileWithNoOptionIsRefusedAsOpenvpnRefusesIt)
{
    UkrainianInterface uk;
    ASSERT_TRUE(uk.loaded);
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const char* source = "The configuration %1 was not imported: it holds no openvpn option (the file is empty or holds "
                         "only comments)";
    const QString worded = QCoreApplication::translate("MainWindow", source);
    ASSERT_NE(worded, QString::fromLatin1(source));
    const QByteArray texts[] = {"", "\n \t\r\n", "# only a comment\n; and another\n  # indented\n",
                                "\xef\xbb\xbf# \xea\xeb\xfe\xf7 \xe2\xb3\xe4 Windows\r\n"};
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toHex().toStdString());
        const QString path = incoming + QStringLiteral("/blank.ovpn");
        writeFile(path, text);
        prompts->shown.clear();
        prompts->files = {path};
        w.importClicked();
        EXPECT_EQ(prompts->shown, QStringList{QStringLiteral("error|") + worded.arg(path)});
        EXPECT_TRUE(prompts->requests.isEmpty());
        EXPECT_FALSE(QFile::exists(configDir() + QStringLiteral("/blank.ovpn")));
        // openvpn itself refuses each of them.
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(kOpenvpn, {"--config", path});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_TRUE(p.readAll().contains("Options error: You must define TUN/TAP device (--dev)"));
    }
}

// Her user name alone, in her file or block (or "stdin"), makes openvpn ask for a name and a
// password, which this client cannot give: refused at import, in her language, on her line; a
// name and a password are imported.
TEST_F(ImportForOpenvpn, HerUserNameAloneIsRefusedAsTheLineThatAsksForBoth)
{
    UkrainianInterface uk;
    ASSERT_TRUE(uk.loaded);
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const char* source = "The configuration %1 was not imported: auth-user-pass (line %2) makes openvpn ask for a user "
                         "name and password at every Connect, which this client cannot supply.";
    const QString worded = QCoreApplication::translate("MainWindow", source);
    ASSERT_NE(worded, QString::fromLatin1(source));
    writeFile(incoming + QStringLiteral("/user.txt"), "user\r\n");
    writeFile(incoming + QStringLiteral("/up.txt"), "user\npass\n");
    const struct {
        const char* line;
        bool refused;
    } rows[] = {
        {"auth-user-pass user.txt", true},
        {"<auth-user-pass>\nuser\n</auth-user-pass>", true},
        {"auth-user-pass stdin", true},
        {"auth-user-pass up.txt", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        const QString path = incoming + QStringLiteral("/asks.ovpn");
        writeFile(path, QByteArray("client\ndev tun\nremote vpn.example.com\n") + r.line + "\nca ca.crt\ncert client.crt\nkey client.key\n");
        prompts->shown.clear();
        prompts->files = {path};
        w.importClicked();
        const QString told = worded.arg(path).arg(4);
        EXPECT_EQ(prompts->shown.contains(QStringLiteral("error|") + told), r.refused) << prompts->shown.join('\n').toStdString();
        QFile::remove(configDir() + QStringLiteral("/asks.ovpn"));
    }
}

// A file the configuration names that is not there is told once, in her language, and the
// configuration is imported all the same: openvpn names it at Connect.
TEST_F(ImportForOpenvpn, AMissingFileIsToldOnceAndTheImportGoesOn)
{
    UkrainianInterface uk;
    ASSERT_TRUE(uk.loaded);
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    prompts->onContainer = [this](ContainerChoice& choice) {
        choice.containerPath = home.path(QStringLiteral("key.p12"));
        return true;
    };
    writeFile(incoming + QStringLiteral("/ca.pem"), caText);
    const QString source = incoming + QStringLiteral("/lost.ovpn");
    writeFile(source, QByteArray(kHead) + "ca ca.pem\ntls-crypt lost.key\n");
    prompts->files = {source};
    prompts->shown.clear();
    w.importClicked();
    const char* head = "The configuration %1 names files that were not copied beside it; Connect fails until they are in %2:";
    const char* why = "%1: the file does not exist";
    const QString line = QCoreApplication::translate("MainWindow", "%1 %2 (line %3)")
                             .arg(QStringLiteral("tls-crypt"), QStringLiteral("lost.key"), QStringLiteral("6"));
    ASSERT_NE(QCoreApplication::translate("MainWindow", head), QString::fromLatin1(head));
    EXPECT_EQ(prompts->shown, QStringList{QStringLiteral("warning|") +
                                          QCoreApplication::translate("MainWindow", head).arg(source, configDir()) +
                                          QLatin1Char('\n') + QCoreApplication::translate("MainWindow", why).arg(line)});
    EXPECT_TRUE(QFile::exists(configDir() + QStringLiteral("/lost.ovpn")));
    EXPECT_FALSE(QFile::exists(configDir() + QStringLiteral("/lost.key")));
}

// Her key as an inline <pkcs12> block (an openssl-made container, a Ukrainian password),
// imported after a profile whose key is a container file: nothing is asked of the key, the copy
// is her text byte for byte (one openvpn loads), and Connect asks her password at a field of her
// agent's bound, naming her configuration, never the other profile's container.
TEST_F(ImportForOpenvpn, AnInlineContainerIsKeptAsWrittenAndAskedForAtConnect)
{
    UkrainianInterface uk;
    ASSERT_TRUE(uk.loaded);
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const QString password = QStringLiteral("пароль Олени \"1\"");
    const QString container = incoming + QStringLiteral("/hers.p12");
    ASSERT_TRUE(run(QStringLiteral("openssl"), {"pkcs12", "-export", "-in", incoming + "/c.pem", "-inkey",
                                                incoming + "/k.pem", "-out", container, "-passout", "pass:" + password}));
    // The earlier profile: its key is a file, chosen in the key dialog.
    writeFile(incoming + QStringLiteral("/ca.pem"), caText);
    const QString first = incoming + QStringLiteral("/office.ovpn");
    writeFile(first, QByteArray(kHead) + "ca ca.pem\npkcs12 old.p12\n");
    prompts->onContainer = [this](ContainerChoice& choice) {
        choice.containerPath = home.path(QStringLiteral("key.p12"));
        choice.containerType = ContainerChoice::File;
        return true;
    };
    prompts->files = {first};
    w.importClicked();
    ASSERT_TRUE(QFile::exists(configDir() + QStringLiteral("/office.ovpn")));
    ASSERT_EQ(prompts->requests.size(), 1);

    QByteArray block;
    const QByteArray der = readFile(container);
    for (qsizetype at = 0; at < der.toBase64().size(); at += 64)
        block += der.toBase64().mid(at, 64) + "\r\n";
    const QString script = connectingScript({"send >PASSWORD:w Need 'Private Key' password",
                                             QStringLiteral("expect password 'Private Key' \"пароль Олени \\\"1\\\"\"")})
                               .join(QStringLiteral("\r\n#fake "));
    const QByteArray text = QByteArray(kHead).replace("\n", "\r\n") + "<ca>\r\n" + caText.replace("\n", "\r\n") +
                            "</ca>\r\n# ключ Олени\r\n<pkcs12>\r\n" + block + "</pkcs12>\r\n#fake " + script.toUtf8() + "\r\n";
    const QString source = incoming + QStringLiteral("/home.ovpn");
    writeFile(source, text);
    prompts->files = {source};
    prompts->shown.clear();
    w.importClicked();
    const QString stored = configDir() + QStringLiteral("/home.ovpn");
    EXPECT_EQ(readFile(stored), text);
    EXPECT_EQ(prompts->requests.size(), 1) << "the key dialog was asked again";
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->shown.join('\n').toStdString();
    writeFile(passFile, password.toUtf8() + '\n');
    EXPECT_EQ(openvpnRefusal(stored).toStdString(), "");

    // Connect: her password is asked for, and goes to the VPN program.
    prompts->onContainer = [&](ContainerChoice& choice) {
        choice.password = password;
        return true;
    };
    w.fillConfigurations();
    const ConfigurationStatePtr c = byName(QStringLiteral("home"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }, 20000))
        << prompts->shown.join('\n').toStdString();
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->shown.join('\n').toStdString();
    ASSERT_EQ(prompts->requests.size(), 2);
    EXPECT_EQ(prompts->requests[1].containerPath, QDir::toNativeSeparators(stored));
    EXPECT_EQ(prompts->requests[1].secretBytes, 16384);
}

// The import on its own, without a window or a service: what it copies, asks and tells, and
// what it asks the writers to put into the copy.
struct AloneImport {
    AloneImport()
    {
        QDir().mkpath(folder);
        QDir().mkpath(incoming);
        prompts.files = {incoming + QStringLiteral("/office.ovpn")};
        h.parent = &parent;
        h.prompts = [this] { return &prompts; };
        h.configurationFolder = [this] { return folder; };
        h.showMessage = [this](const QString& t) { calls << QStringLiteral("message ") + t; };
        h.showWarning = [this](const QString& t) { calls << QStringLiteral("warning ") + t; };
        h.askYesNo = [this](const QString& t) {
            calls << QStringLiteral("ask ") + t;
            return answer;
        };
        h.chooseContainer = [](QString& path, int& type, QString& password, bool& save, TokenInfo&) {
            path = QStringLiteral("/keys/k.p12");
            type = ContainerChoice::File;
            password = QStringLiteral("pw");
            save = true;
            return true;
        };
        h.chooseTokenCertificate = [](const QString&, long, QString&, const QString&) { return false; };
        h.storeWithPkcs12 = [this](const QString& from, const QString& container, QMap<QString, QString> options, bool) {
            calls << QStringLiteral("pkcs12 ") + from + QLatin1Char(' ') + container;
            written = options;
            return folder + QStringLiteral("/office.ovpn");
        };
        h.storeWithToken = [](const QString&, const QString&, QMap<QString, QString>, bool) { return QString(); };
        h.rememberPassword = [this](const QString& path, const QString& pw, bool save) {
            calls << QStringLiteral("remember %1 %2 %3").arg(path, pw).arg(save);
        };
        h.configurationsChanged = [this] { calls << QStringLiteral("changed"); };
    }
    void run() { ConfigurationImport(h).run(); }
    QString stored() const
    {
        return QStringLiteral("pkcs12 ") + incoming + QStringLiteral("/office.ovpn /keys/k.p12");
    }
    QStringList storedCalls() const
    {
        return {stored(), QStringLiteral("remember ") + folder + QStringLiteral("/office.ovpn pw 1"),
                QStringLiteral("changed")};
    }

    IsolatedHome home;
    // Two levels down: what climbs out of it would land beside it, not in `incoming`.
    const QString folder = home.path(QStringLiteral("conf/vpn")), incoming = home.path(QStringLiteral("incoming"));
    ScriptedPrompts prompts;
    QWidget parent;
    ConfigurationImport::Hooks h;
    QStringList calls;
    bool answer = true;
    QMap<QString, QString> written;
};

TEST(ConfigurationImportAlone, AnAbsoluteChainIsCopiedAndTheCopyNamesItByName)
{
    AloneImport t;
    const QString elsewhere = t.home.path(QStringLiteral("pki"));
    QDir().mkpath(elsewhere);
    const QByteArray chain = testCertificate(QStringLiteral("chain"));
    ASSERT_FALSE(chain.isEmpty());
    writeFile(elsewhere + QStringLiteral("/chain.cer"), chain);
    writeFile(t.prompts.files.first(), ("client\nca " + elsewhere + "/chain.cer\ncert c.pem\nkey k.pem\n").toUtf8());
    t.run();

    EXPECT_EQ(readFile(t.folder + QStringLiteral("/chain.cer")), chain);
    EXPECT_EQ(t.written.value(QStringLiteral("ca")), QStringLiteral("\"chain.cer\""));
    EXPECT_EQ(t.calls, t.storedCalls());
    EXPECT_EQ(t.prompts.fileCaptions, QStringList{QStringLiteral("Open file config")}) << "no chain dialog";
}

// The other files a configuration names by a relative name are read at Connect beside the
// stored copy: import puts them there under the same name, and only there.
struct FilesCase {
    const char* name;
    QByteArray text;                     // the configuration, imported from `incoming`
    QMap<QString, QByteArray> beside;    // files beside it (a name may climb out: "../x")
    QMap<QString, QByteArray> there;     // files already in the configuration folder
    bool answer;                         // to a question about replacing one
    QMap<QString, QByteArray> afterward; // the folder's files besides the configuration
    QStringList told;                    // what is said, asked and stored, in order; "STORED" the store
};

const QByteArray kTc = "-----BEGIN OpenVPN Static key V1-----\ntc\n-----END OpenVPN Static key V1-----\n";
const QByteArray kTa = "-----BEGIN OpenVPN Static key V1-----\nta\n-----END OpenVPN Static key V1-----\n";

const FilesCase kFilesCases[] = {
    {"a tutorial's tls-crypt key", "client\ntls-crypt tc.key 1\n", {{"tc.key", kTc}}, {}, true, {{"tc.key", kTc}},
     {"STORED"}},
    {"keys and lists the service reads, a pair replaced by the container",
     "client\ncert client.crt\nkey client.key\ntls-auth ta.key 1\ncrl-verify crl.pem\nextra-certs extra.pem\n"
     "tls-auth ta.key 1\n",
     {{"client.crt", "C"}, {"client.key", "K"}, {"ta.key", kTa}, {"crl.pem", "L"}, {"extra.pem", "E"}},
     {},
     true,
     {{"ta.key", kTa}, {"crl.pem", "L"}, {"extra.pem", "E"}},
     {"STORED"}},
    {"a missing key, told once",
     "client\ntls-crypt gone.key\ntls-crypt gone.key\nsecret tc.key\n",
     {{"tc.key", kTc}},
     {},
     true,
     {{"tc.key", kTc}},
     {"warning The configuration INCOMING/office.ovpn names files that were not copied beside it; Connect fails until "
      "they are in FOLDER:\ntls-crypt gone.key (line 2): the file does not exist",
      "STORED"}},
    {"the same bytes already there", "client\ntls-crypt tc.key\n", {{"tc.key", kTc}}, {{"tc.key", kTc}}, false,
     {{"tc.key", kTc}}, {"STORED"}},
    {"another file of that name, replaced when she agrees", "client\ntls-crypt tc.key\n", {{"tc.key", kTc}},
     {{"tc.key", kTa}}, true, {{"tc.key", kTc}},
     {"ask The configuration folder already holds another file FOLDER/tc.key. Overwrite it with the one the "
      "configuration names?",
      "STORED"}},
    {"another file of that name, kept when she does not", "client\ntls-auth ta.key 1\ntls-crypt tc.key\n",
     {{"tc.key", kTc}, {"ta.key", kTa}}, {{"tc.key", kTa}}, false, {{"tc.key", kTa}},
     {"ask The configuration folder already holds another file FOLDER/tc.key. Overwrite it with the one the "
      "configuration names?"}},
    {"names outside the folder or in a folder of it",
     "client\ntls-crypt ../up.key\ntls-auth keys/ta.key 1\ncrl-verify crls dir\n",
     {{"../up.key", kTc}, {"keys/ta.key", kTa}, {"crls/x.pem", "L"}},
     {},
     true,
     {},
     {"warning The configuration INCOMING/office.ovpn names files that were not copied beside it; Connect fails until "
      "they are in FOLDER:\ntls-crypt ../up.key (line 2): not a file beside the configuration, not copied\n"
      "tls-auth keys/ta.key (line 3): not a file beside the configuration, not copied\n"
      "crl-verify crls (line 4): not a file beside the configuration, not copied",
      "STORED"}},
    {"files of connection blocks and behind setenv opt, at their lines",
     "client\n<connection>\nremote a 1194\ntls-auth ta.key 1\n</connection>\nsetenv opt tls-crypt tc.key\n"
     "setenv opt tls-crypt gone.key\n",
     {{"ta.key", kTa}, {"tc.key", kTc}},
     {},
     true,
     {{"ta.key", kTa}, {"tc.key", kTc}},
     {"warning The configuration INCOMING/office.ovpn names files that were not copied beside it; Connect fails until "
      "they are in FOLDER:\ntls-crypt gone.key (line 7): the file does not exist",
      "STORED"}},
    {"absolute names and inline blocks stay as they are",
     "client\ntls-crypt ABS/tc.key\n<tls-auth>\n" + kTa + "</tls-auth>\nkey-direction 1\n", {{"tc.key", kTc}}, {},
     true, {}, {"STORED"}},
};

class ImportedFiles : public ::testing::TestWithParam<int> {};

TEST_P(ImportedFiles, AreCopiedBesideTheStoredConfiguration)
{
    const FilesCase& c = kFilesCases[GetParam()];
    AloneImport t;
    t.answer = c.answer;
    for (auto it = c.beside.begin(); it != c.beside.end(); ++it) {
        const QString path = t.incoming + QLatin1Char('/') + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, it.value());
    }
    for (auto it = c.there.begin(); it != c.there.end(); ++it)
        writeFile(t.folder + QLatin1Char('/') + it.key(), it.value());
    QByteArray text = c.text;
    text.replace("ABS", QFile::encodeName(t.incoming));
    writeFile(t.prompts.files.first(), text);
    t.run();

    QStringList told;
    for (QString line : c.told)
        told << (line == QLatin1String("STORED") ? t.storedCalls()
                                                 : QStringList{line.replace(QLatin1String("INCOMING"), t.incoming)
                                                                   .replace(QLatin1String("FOLDER"), t.folder)});
    EXPECT_EQ(t.calls, told);
    // Only the files it names beside it, under their names; nothing outside the folder.
    QMap<QString, QByteArray> afterward;
    QDirIterator files(t.folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        afterward[path.mid(t.folder.size() + 1)] = readFile(path);
    }
    EXPECT_EQ(QDir(t.folder + QStringLiteral("/..")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("vpn")});
    EXPECT_EQ(afterward, c.afterward);
    EXPECT_EQ(readFile(t.incoming + QStringLiteral("/office.ovpn")), text) << "her file is untouched";
}

INSTANTIATE_TEST_SUITE_P(, ImportedFiles, ::testing::Range(0, int(std::size(kFilesCases))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string n = kFilesCases[info.param].name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// Links in her configuration folder and beside the profile: import never writes through one
// and names each before it is followed; nothing lands outside the folder.
TEST(ConfigurationImportAlone, LinksAreNamedAndNeverWrittenThrough)
{
    struct Case {
        const char* name;
        const char* text;
        const char* folderLink; // tc.key in the folder: a link to this (under HOME), "" for none
        const char* besideLink; // ta.key beside the profile: a link to this (under HOME), "" for none
        bool answer;
        QStringList told; // INCOMING, FOLDER, HOME replaced; STORED the store's calls
        QByteArray folderKey; // tc.key in the folder afterwards, a regular file ("" none)
    };
    const Case cases[] = {
        {"a dangling link in her folder", "client\ntls-crypt tc.key\n", "gone/tc.key", "", true,
         {"ask The configuration folder holds FOLDER/tc.key, a link to HOME/gone/tc.key, where no file is. Put the "
          "imported file in place of the link?",
          "STORED"},
         kTc},
        {"a link to a file of hers, replaced when she agrees", "client\ntls-crypt tc.key\n", "notes/tc.key", "", true,
         {"ask The configuration folder holds FOLDER/tc.key, a link to the file HOME/notes/tc.key. Put the imported "
          "file in place of the link? HOME/notes/tc.key itself stays as it is.",
          "STORED"},
         kTc},
        {"a link to her file of the same bytes, asked about too", "client\ntls-crypt tc.key\n", "same/tc.key", "", true,
         {"ask The configuration folder holds FOLDER/tc.key, a link to the file HOME/same/tc.key. Put the imported "
          "file in place of the link? HOME/same/tc.key itself stays as it is.",
          "STORED"},
         kTc},
        {"a link to a file of hers, kept when she does not", "client\ntls-crypt tc.key\n", "notes/tc.key", "", false,
         {"ask The configuration folder holds FOLDER/tc.key, a link to the file HOME/notes/tc.key. Put the imported "
          "file in place of the link? HOME/notes/tc.key itself stays as it is."},
         ""},
        {"a link beside the profile, not followed when she does not agree", "client\ntls-auth ta.key 1\n", "",
         "notes/tc.key", false,
         {"ask tls-auth ta.key (line 2) names INCOMING/ta.key, a link to the file HOME/notes/tc.key. Copy that file "
          "into the configuration folder as ta.key?",
          "warning The configuration INCOMING/office.ovpn names files that were not copied beside it; Connect fails "
          "until they are in FOLDER:\ntls-auth ta.key (line 2): a link to HOME/notes/tc.key, not copied",
          "STORED"},
         ""},
        {"a dangling link beside the profile", "client\ntls-auth ta.key 1\n", "", "gone/ta.key", true,
         {"warning The configuration INCOMING/office.ovpn names files that were not copied beside it; Connect fails "
          "until they are in FOLDER:\ntls-auth ta.key (line 2): a link to HOME/gone/ta.key, where no file is",
          "STORED"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AloneImport t;
        t.answer = c.answer;
        const QString home = t.home.path(QStringLiteral("her"));
        QDir().mkpath(home + QStringLiteral("/notes"));
        const QByteArray notes = "her notes, not a key\n";
        writeFile(home + QStringLiteral("/notes/tc.key"), notes);
        QDir().mkpath(home + QStringLiteral("/same"));
        writeFile(home + QStringLiteral("/same/tc.key"), kTc);
        writeFile(t.incoming + QStringLiteral("/tc.key"), kTc);
        if (*c.folderLink) {
            ASSERT_TRUE(QFile::link(home + QLatin1Char('/') + QLatin1String(c.folderLink), t.folder + QStringLiteral("/tc.key")));
        }
        if (*c.besideLink) {
            ASSERT_TRUE(QFile::link(home + QLatin1Char('/') + QLatin1String(c.besideLink), t.incoming + QStringLiteral("/ta.key")));
        }
        writeFile(t.prompts.files.first(), c.text);
        t.run();

        QStringList told;
        for (QString line : c.told)
            told << (line == QLatin1String("STORED") ? t.storedCalls()
                                                     : QStringList{line.replace(QLatin1String("INCOMING"), t.incoming)
                                                                       .replace(QLatin1String("FOLDER"), t.folder)
                                                                       .replace(QLatin1String("HOME"), home)});
        EXPECT_EQ(t.calls, told);
        // Nothing written outside her folder: her notes as they were, no file where a link led nowhere.
        EXPECT_EQ(readFile(home + QStringLiteral("/notes/tc.key")), notes);
        EXPECT_EQ(readFile(home + QStringLiteral("/same/tc.key")), kTc);
        EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/gone")));
        const QFileInfo key(t.folder + QStringLiteral("/tc.key"));
        if (!c.folderKey.isEmpty()) {
            EXPECT_FALSE(key.isSymLink());
            EXPECT_EQ(readFile(key.absoluteFilePath()), c.folderKey);
        }
        EXPECT_FALSE(QFileInfo::exists(t.folder + QStringLiteral("/ta.key")));
    }
}

// A file or block of hers that openvpn would not load, for every option whose file it loads, is
// named at import by her option, file and line, in English and in Ukrainian, before any Connect.
TEST(DamagedFilesAtImport, AreToldByHerOptionFileAndLineInHerLanguage)
{
    // Not root's folder alone: the service checks every line.
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    writeFile(dir.filePath(QStringLiteral("hers.pem")), "my notes, nothing openvpn loads\n");
    const QString path = dir.filePath(QStringLiteral("office.ovpn")), copy = dir.filePath(QStringLiteral("copy.ovpn"));
    const char* staticKey = "holds no OpenVPN static key (\"openvpn --genkey secret\" makes one)";
    const struct {
        const char* option;
        bool block;       // her notes inline, else in hers.pem
        const char* told; // after "The service refused the configuration: " and her file or block
        const char* bytes = nullptr; // instead of her notes
    } rows[] = {
        {"tls-auth", false, staticKey},
        {"tls-crypt", true, staticKey},
        {"secret", false, staticKey},
        {"tls-crypt-v2", false, "holds no tls-crypt-v2 client key"},
        {"ca", false, "holds no certificate"},
        {"cert", true, "holds no certificate"},
        {"extra-certs", false, "holds no certificate"},
        {"key", false, "holds no private key"},
        {"pkcs12", false, "is no key container (PKCS#12), or it is damaged"},
        {"pkcs12", true, "is no key container (PKCS#12), or it is damaged"},
        {"crl-verify", false, "holds no certificate revocation list (CRL)"},
        {"crl-verify", true, "holds no certificate revocation list (CRL)"},
        // Her notes are a user name; a first line without one is not.
        {"auth-user-pass", false, "is empty", ""},
        {"auth-user-pass", true, "", "\npass\n"},
    };
    for (const auto& row : rows) {
        const QString option = QString::fromLatin1(row.option);
        SCOPED_TRACE(row.option);
        // Line 4. A static key is a peer's, never a client's, which openvpn refuses beside it.
        const QString head = option == QLatin1String("secret") ? QStringLiteral("ifconfig 10.8.0.2 10.8.0.1\n")
                                                               : QStringLiteral("client\n");
        const QByteArray bytes = row.bytes ? QByteArray(row.bytes) : QByteArray();
        if (!row.block) {
            writeFile(dir.filePath(QStringLiteral("hers.pem")), row.bytes ? bytes : "my notes, nothing openvpn loads\n");
        }
        writeFile(path, (head + "remote vpn.example.com\ndev tun\n").toUtf8() +
                            (row.block ? QStringLiteral("<%1>\n").arg(option).toUtf8() + (row.bytes ? bytes : "my notes\n") +
                                             QStringLiteral("</%1>\n").arg(option).toUtf8()
                                       : (option + QStringLiteral(" hers.pem\n")).toUtf8()));
        const QString subject = row.block ? QStringLiteral("the <%1> block").arg(option) : QStringLiteral("hers.pem, named by %1,").arg(option);
        const QString english = *row.told ? QStringLiteral("The service refused the configuration: %1 %2 (line 4)")
                                                .arg(subject, QString::fromLatin1(row.told))
                                          : QStringLiteral("The service refused the configuration: the first line of %1 holds "
                                                           "no user name (openvpn reads the user name from the first line and "
                                                           "the password from the second) (line 4)")
                                                .arg(subject);
        EXPECT_EQ(ConfigurationRule::refusals(path, copy), QStringList{english});
        UkrainianInterface uk;
        ASSERT_TRUE(uk.loaded);
        const QStringList told = ConfigurationRule::refusals(path, copy);
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].startsWith(QStringLiteral("Служба відхилила конфігурацію: "))) << told[0].toStdString();
        EXPECT_TRUE(told[0].endsWith(QStringLiteral("(рядок 4)"))) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(row.block ? QLatin1Char('<') + option + QLatin1Char('>') : QStringLiteral("hers.pem")));
        EXPECT_FALSE(told[0].contains(QLatin1String("holds")) || told[0].contains(QLatin1String("named by")))
            << told[0].toStdString();
    }
}

// Her key container judged at import by what it shows without her password, each cause on her
// line in English and Ukrainian: an empty file, its first byte (a copy that did not finish), a
// certificate named by mistake; the words of the causes only a built container shows (its
// encryption and its parameters, its derivation counts, her certificate's kind) hold each of
// their values in both.
TEST(DamagedContainersAtImport, AreToldByTheirCauseOnHerLineInHerLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QString path = dir.filePath(QStringLiteral("office.ovpn")), copy = dir.filePath(QStringLiteral("copy.ovpn"));
    writeFile(path, "client\nremote vpn.example.com\ndev tun\npkcs12 hers.p12\n");
    const struct {
        QByteArray bytes;
        const char* told[2]; // after "hers.p12, named by pkcs12," and before her line, in English and Ukrainian
    } rows[] = {
        {"", {"is empty", "не містить нічого"}},
        {"0", {"cut short: it ends after 1 bytes", "обрізано: він закінчується після 1 байтів"}},
        {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
         {"holds a certificate, not what pkcs12 takes", "містить сертифікат"}},
    };
    for (const auto& row : rows)
        for (const bool ukrainian : {false, true}) {
            SCOPED_TRACE(row.told[0] + std::string(ukrainian ? " (uk)" : " (en)"));
            writeFile(dir.filePath(QStringLiteral("hers.p12")), row.bytes);
            std::optional<UkrainianInterface> uk;
            if (ukrainian) {
                uk.emplace();
                ASSERT_TRUE(uk->loaded);
            }
            const QStringList told = ConfigurationRule::refusals(path, copy);
            ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
            EXPECT_TRUE(told[0].startsWith(ukrainian ? QStringLiteral("Служба відхилила конфігурацію: ")
                                                     : QStringLiteral("The service refused the configuration: ")))
                << told[0].toStdString();
            EXPECT_TRUE(told[0].contains(QStringLiteral("hers.p12"))) << told[0].toStdString();
            EXPECT_TRUE(told[0].contains(QString::fromUtf8(row.told[ukrainian]))) << told[0].toStdString();
            EXPECT_TRUE(told[0].endsWith(ukrainian ? QStringLiteral("(рядок 4)") : QStringLiteral("(line 4)")))
                << told[0].toStdString();
        }
    const QList<QStringList> causes = {{"container-damaged"},
                                       {"container-iterations", "2147483647", "10000000"},
                                       {"container-scrypt", "1048576", "8", "1"},
                                       {"container-key-kind", "ED448"},
                                       {"container-unsupported", "1.3.6.1.4.1.55555.1.2"}};
    for (const QStringList& cause : causes)
        for (const bool ukrainian : {false, true}) {
            SCOPED_TRACE(cause.join(' ').toStdString() + (ukrainian ? " (uk)" : " (en)"));
            std::optional<UkrainianInterface> uk;
            if (ukrainian) {
                uk.emplace();
                ASSERT_TRUE(uk->loaded);
            }
            const QString text =
                VpnMessages::reported(QLatin1String(reports::kRefusedFileContent), QStringList{"pkcs12", "hers.p12"} + cause);
            EXPECT_TRUE(text.contains(QStringLiteral("hers.p12"))) << text.toStdString();
            for (const QString& n : cause.mid(1))
                EXPECT_TRUE(text.contains(n)) << text.toStdString();
            EXPECT_FALSE(text.contains(QLatin1Char('%')) || text.contains(QLatin1String("container-"))) << text.toStdString();
            EXPECT_EQ(text.contains(QLatin1String("key container")), !ukrainian) << text.toStdString();
        }
}
