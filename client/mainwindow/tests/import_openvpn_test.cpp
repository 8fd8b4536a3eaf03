// Imports of ordinary configurations, each written file given to Debian's openvpn: it must get
// past its option checks and load the chosen key container up to the connection attempt, or
// the import must refuse with a reason and write nothing.
#include "configurationimport.h"
#include "window_fixture.h"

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
        EXPECT_EQ(prompts->shown.size(), shown) << prompts->shown.mid(shown).join('\n').toStdString();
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

// The import on its own, without a window or a service: what it copies and what it asks the
// writers to put into the copy.
TEST(ConfigurationImportAlone, AnAbsoluteChainIsCopiedAndTheCopyNamesItByName)
{
    IsolatedHome home;
    const QString folder = home.path(QStringLiteral("configs")), elsewhere = home.path(QStringLiteral("pki"));
    QDir().mkpath(folder);
    QDir().mkpath(elsewhere);
    QDir().mkpath(home.path(QStringLiteral("incoming")));
    const QByteArray chain = testCertificate(QStringLiteral("chain"));
    ASSERT_FALSE(chain.isEmpty());
    writeFile(elsewhere + QStringLiteral("/chain.cer"), chain);
    const QString source = home.path(QStringLiteral("incoming/office.ovpn"));
    writeFile(source, ("client\nca " + elsewhere + "/chain.cer\ncert c.pem\nkey k.pem\n").toUtf8());

    ScriptedPrompts prompts;
    prompts.files = {source};
    QStringList calls;
    QMap<QString, QString> written;
    ConfigurationImport::Hooks h;
    QWidget parent;
    h.parent = &parent;
    h.prompts = [&] { return &prompts; };
    h.configurationFolder = [&] { return folder; };
    h.showMessage = [&](const QString& t) { calls << QStringLiteral("message ") + t; };
    h.showWarning = [&](const QString& t) { calls << QStringLiteral("warning ") + t; };
    h.askYesNo = [](const QString&) { return true; };
    h.chooseContainer = [&](QString& path, int& type, QString& password, bool& save, TokenInfo&) {
        path = QStringLiteral("/keys/k.p12");
        type = ContainerChoice::File;
        password = QStringLiteral("pw");
        save = true;
        return true;
    };
    h.chooseTokenCertificate = [](const QString&, long, QString&, const QString&) { return false; };
    h.storeWithPkcs12 = [&](const QString& from, const QString& container, QMap<QString, QString> options, bool) {
        calls << QStringLiteral("pkcs12 ") + from + QLatin1Char(' ') + container;
        written = options;
        return folder + QStringLiteral("/office.ovpn");
    };
    h.storeWithToken = [&](const QString&, const QString&, QMap<QString, QString>, bool) { return QString(); };
    h.rememberPassword = [&](const QString& path, const QString& pw, bool save) {
        calls << QStringLiteral("remember %1 %2 %3").arg(path, pw).arg(save);
    };
    h.configurationsChanged = [&] { calls << QStringLiteral("changed"); };
    ConfigurationImport(h).run();

    EXPECT_EQ(readFile(folder + QStringLiteral("/chain.cer")), chain);
    EXPECT_EQ(written.value(QStringLiteral("ca")), QStringLiteral("\"chain.cer\""));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("pkcs12 ") + source + QStringLiteral(" /keys/k.p12"),
                                  QStringLiteral("remember ") + folder + QStringLiteral("/office.ovpn pw 1"),
                                  QStringLiteral("changed")}));
    EXPECT_EQ(prompts.fileCaptions, QStringList{QStringLiteral("Open file config")}) << "no chain dialog";
}
