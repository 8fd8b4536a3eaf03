// The key of a configuration chosen again: from a file container or a certificate on a
// SoftHSM2 token listed by openvpn.
#include "orxxmlfilestorage.h"
#include "pkcs11_module.h"
#include "pkcs11ids.h"
#include "selectcontainerdlg.h"
#include "window_fixture.h"
#include "support/temp_files.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>

using namespace windowtest;

namespace {

// The same module path is given to pkcs11-tool, to openvpn's listing and to the client's
// Pkcs11ModulePath setting, so the tools and the code under test look at one and the same token
// store.
constexpr char kSoftHsm[] = "/usr/lib/softhsm/libsofthsm2.so";

// True requires that the program started, ended by itself within 60 seconds and returned 0. A tool
// that is not installed gives false from waitForFinished(), so a setup chain built from these
// calls stops instead of hanging.
bool run(const QString& program, const QStringList& arguments)
{
    // The process lives on the stack: if the wait times out, QProcess's destructor kills the
    // child, so it does not outlast the call.
    QProcess p;
    p.start(program, arguments);
    // The order matters: an exit code means something only after a normal exit, and an exit status
    // only after the process has finished.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A SoftHSM2 token of its own with one RSA key pair and its certificate, imported by pkcs11-tool.
class CertificateToken {
public:
    // Builds the token by running external tools in sequence. A failure is not reported from here
    // but left in `ready`, which the tests assert before they use the token.
    CertificateToken()
    {
        // Must come before the first tool is started: child processes inherit this environment,
        // and that is how softhsm2-util, pkcs11-tool and later openvpn find this object's private
        // store rather than the machine's own.
        qputenv("SOFTHSM2_CONF", testfiles::privateSoftHsmConf(QFile::encodeName(m_dir.path()).toStdString()).c_str());
        // openssl writes PEM files here; the DER copies named below exist because those are what
        // is handed to pkcs11-tool for the import.
        const QString key = m_dir.filePath(QStringLiteral("k.pem")), cert = m_dir.filePath(QStringLiteral("c.pem"));
        const QString keyDer = m_dir.filePath(QStringLiteral("k.der")), certDer = m_dir.filePath(QStringLiteral("c.der"));
        const QString pubDer = m_dir.filePath(QStringLiteral("p.der"));
        // Common prefix of each import command. The token is selected by label, not by slot
        // number, because SoftHSM gives a token a new slot number when it is initialised.
        const QStringList tool{"--module", kSoftHsm, "--token-label", "orvane", "--login", "--pin", "12345678"};
        // The && chain stops at the first failing step, and each step needs the earlier ones: the
        // token before the objects, the PEM files before their DER copies. "-nodes" leaves the key
        // without a passphrase, so openssl has nothing to ask for. Public key, certificate and
        // private key share the id 0a0b, which is what ties them together on the token.
        ready = run(QStringLiteral("softhsm2-util"), {"--init-token", "--free", "--label", "orvane", "--so-pin",
                                                      "87654321", "--pin", "12345678"}) &&
                run(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                                cert, "-subj", "/CN=Test User/serialNumber=1234567890", "-days", "2"}) &&
                run(QStringLiteral("openssl"), {"x509", "-in", cert, "-outform", "DER", "-out", certDer}) &&
                run(QStringLiteral("openssl"), {"pkey", "-in", key, "-outform", "DER", "-out", keyDer}) &&
                run(QStringLiteral("openssl"), {"pkey", "-in", key, "-pubout", "-outform", "DER", "-out", pubDer}) &&
                run(QStringLiteral("pkcs11-tool"),
                    tool + QStringList{"--write-object", pubDer, "--type", "pubkey", "--id", "0a0b", "--label", "p"}) &&
                run(QStringLiteral("pkcs11-tool"),
                    tool + QStringList{"--write-object", certDer, "--type", "cert", "--id", "0a0b", "--label", "c"}) &&
                run(QStringLiteral("pkcs11-tool"),
                    tool + QStringList{"--write-object", keyDer, "--type", "privkey", "--id", "0a0b", "--label", "k"});
        // The serial is made up by SoftHSM at initialisation, so it has to be read back. The slot
        // list also shows a free, uninitialised slot whose serial is blank; the loop skips blank
        // values. section(':', 1) takes everything after the first colon, and trimming removes the
        // column padding. If no line matches, `serial` stays empty.
        QProcess list;
        list.start(QStringLiteral("softhsm2-util"), {"--show-slots"});
        list.waitForFinished(30000);
        // "Serial number:    15bc66e37d9b3a65" of the initialised token.
        for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n'))
            if (line.contains(QLatin1String("Serial number:")) && !line.section(':', 1).trimmed().isEmpty())
                serial = line.section(':', 1).trimmed();
    }
    // Order of teardown: the module is finalised first, then the variable is removed, and m_dir
    // deletes its files last, since members are destroyed after the destructor's body. The module
    // is thus shut down while its files still exist.
    ~CertificateToken()
    {
        // The module read this token's configuration once; the next token brings its own.
        orvane::pkcs11::finalizeModules();
        qunsetenv("SOFTHSM2_CONF");
    }

    // Another key pair and its certificate, under `id` (hex).
    bool addKey(const QString& id, const QString& subject)
    {
        // The id prefixes the file names, for example 0c0dk.pem, so a second key does not
        // overwrite the k.pem and c.pem that the constructor made in the same folder.
        const QString key = m_dir.filePath(id + QStringLiteral("k.pem")), cert = m_dir.filePath(id + QStringLiteral("c.pem"));
        const QString keyDer = m_dir.filePath(id + QStringLiteral("k.der")), certDer = m_dir.filePath(id + QStringLiteral("c.der"));
        const QStringList tool{"--module", kSoftHsm, "--token-label", "orvane", "--login", "--pin", "12345678"};
        // Writes the certificate and the private key under one id, without a separate public key
        // object; that is enough for the key to be offered for selection. False as soon as one
        // step fails, in which case the token may hold a part of the objects.
        return run(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                               cert, "-subj", subject, "-days", "2"}) &&
               run(QStringLiteral("openssl"), {"x509", "-in", cert, "-outform", "DER", "-out", certDer}) &&
               run(QStringLiteral("openssl"), {"pkey", "-in", key, "-outform", "DER", "-out", keyDer}) &&
               run(QStringLiteral("pkcs11-tool"),
                   tool + QStringList{"--write-object", certDer, "--type", "cert", "--id", id, "--label", "c2"}) &&
               run(QStringLiteral("pkcs11-tool"),
                   tool + QStringList{"--write-object", keyDer, "--type", "privkey", "--id", id, "--label", "k2"});
    }

    // Labels of the token's objects as pkcs11-tool lists them.
    static QString objects()
    {
        // Logs in because private keys are visible only in a logged-in session. A new process
        // reads the token at each call, so the answer reflects what is stored and not what the
        // test process's own module session believes. Being static, it depends on the environment
        // variable set by a living CertificateToken.
        QProcess p;
        p.start(QStringLiteral("pkcs11-tool"), {"--module", kSoftHsm, "--token-label", "orvane", "--login", "--pin",
                                                "12345678", "--list-objects"});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Becomes true only when the whole chain of tools in the constructor succeeded.
    bool ready = false;
    // Serial as softhsm2-util prints it, without padding; tests use it to filter openvpn's listing
    // and to recognise the token inside a serialized id.
    QString serial;

private:
    // Holds the key files and is the folder given to privateSoftHsmConf(); removed together with
    // the object, so each test starts from a new token.
    QTemporaryDir m_dir;
};

} // namespace

// Exercises the parser on fixed text, with no token or program involved, so the odd cases can be
// put side by side: stray fields, mixed line endings and a foreign token.
TEST(Pkcs11Ids, ListingParsedAsTheVpnProgramPrintsIt)
{
    // Four DN lines must give two entries. The first DN stands before any "Certificate" line and
    // belongs to no record; the SERIAL2 record belongs to another token; the records ending in 0A
    // and 0C remain. The first record uses CRLF and the others LF, so both endings are covered.
    const QString listing = QStringLiteral(
        "PKCS#11: Adding PKCS#11 provider 'x.so'\n"
        "       DN:             CN=Before any certificate\n"
        "Certificate\r\n"
        "       DN:             CN=First\r\n"
        "       Serial:         01\r\n"
        "       Serialized id:  Vendor/Model/SERIAL1/label/0A\r\n"
        "Certificate\n"
        "       DN:             CN=Other token, serialNumber=77\n"
        "       Serial:         02\n"
        "       Serialized id:  Vendor/Model/SERIAL2/label/0B\n"
        "Certificate\n"
        "       DN:             CN=Second, serialNumber=42, O=Org\n"
        "       Serial:         03\n"
        "       Serialized id:  Vendor/Model/SERIAL1/label/0C\n");
    const QList<Pkcs11IdEntry> entries = parsePkcs11Ids(listing, QStringLiteral("SERIAL1 "));
    ASSERT_EQ(entries.size(), 2) << "another token's certificate is left out; the serial's padding is ignored";
    // These are exact comparisons: a carriage return left over from the CRLF record, such as
    // "01\r", would fail here.
    EXPECT_EQ(entries[0].certificate, QStringLiteral("CN=First"));
    EXPECT_EQ(entries[0].serial, QStringLiteral("01"));
    EXPECT_EQ(entries[0].serializedId, QStringLiteral("Vendor/Model/SERIAL1/label/0A"));
    EXPECT_EQ(entries[1].serializedId, QStringLiteral("Vendor/Model/SERIAL1/label/0C"));
    // The readable name is the CN, followed by the subject's serialNumber in parentheses when
    // there is one. "CN=Second, serialNumber=42, O=Org" becomes "Second (42)": other parts such as
    // O are dropped, and the certificate's own Serial field (03) plays no part.
    EXPECT_EQ(describeCertificate(entries[0].certificate), QStringLiteral("First"));
    EXPECT_EQ(describeCertificate(entries[1].certificate), QStringLiteral("Second (42)"));
    // The field names inside one running line do not make a record, even when the empty serial
    // filter gives no reason to leave anything out.
    EXPECT_TRUE(parsePkcs11Ids(QStringLiteral("Certificate DN: x Serial: y"), QString()).isEmpty());
}

// Checks against the installed openvpn what the previous test assumes about the listing's format,
// so a change in the program's output shows up here.
TEST(Pkcs11Ids, RealListingOfASoftHsmToken)
{
    CertificateToken token;
    ASSERT_TRUE(token.ready);
    ASSERT_FALSE(token.serial.isEmpty());
    // The serial is the filter: the module may present more than one slot, and the single entry
    // expected is the certificate imported by the constructor.
    const QList<Pkcs11IdEntry> entries =
        listPkcs11Ids(QStringLiteral("/usr/sbin/openvpn"), QString::fromLatin1(kSoftHsm), token.serial);
    ASSERT_EQ(entries.size(), 1);
    // openvpn prints the subject given to openssl as "/CN=.../serialNumber=..." in comma-separated
    // form, and the id imported as 0a0b comes back in capitals as 0A0B. Code that compares ids
    // from the two tools has to allow for that difference in case.
    EXPECT_EQ(entries[0].certificate, QStringLiteral("CN=Test User, serialNumber=1234567890"));
    EXPECT_TRUE(entries[0].serializedId.contains(token.serial));
    EXPECT_TRUE(entries[0].serializedId.endsWith(QLatin1String("/0A0B")));
    // An unknown serial and a program that cannot be started both end in an empty list, so a
    // caller cannot tell the two apart from the result.
    EXPECT_TRUE(listPkcs11Ids(QStringLiteral("/usr/sbin/openvpn"), QString::fromLatin1(kSoftHsm),
                              QStringLiteral("no such serial"))
                    .isEmpty());
    EXPECT_TRUE(listPkcs11Ids(QStringLiteral("/nonexistent/openvpn"), QString::fromLatin1(kSoftHsm), QString()).isEmpty());
}

using KeySelection = WindowFixture;

// The window's own look at the token module, as the token-insertion question uses it: a token
// is seen by its label, trimmed of its padding, and only an initialised one.
TEST_F(KeySelection, TheSessionSeesItsTokenByLabel)
{
    CertificateToken token;
    ASSERT_TRUE(token.ready);
    // values() holds settings shared by the whole process, so the module path is set here before
    // the window asks for tokens.
    ORXAppSettings::instance()->values()[QStringLiteral("Pkcs11ModulePath")] = QString::fromLatin1(kSoftHsm);
    MainWindow& w = makeWindow();
    // PKCS#11 stores a label in a fixed field of 32 characters filled up with blanks: "orvane" is
    // followed by 26 of them. The match works only because the padding is removed first.
    EXPECT_TRUE(w.tokenSeenHere(QStringLiteral("orvane")));
    EXPECT_FALSE(w.tokenSeenHere(QStringLiteral("other")));
    // An empty name must match nothing; otherwise a slot with a blank label would pass for the
    // wanted token.
    EXPECT_FALSE(w.tokenSeenHere(QString()));
    // The path is changed while the window exists, and the next call already answers differently:
    // the setting is looked up again, and a module that cannot be loaded means "not seen" instead
    // of an error.
    ORXAppSettings::instance()->values()[QStringLiteral("Pkcs11ModulePath")] = QStringLiteral("/nonexistent/module.so");
    EXPECT_FALSE(w.tokenSeenHere(QStringLiteral("orvane")));
}

// Follows a change of key file from the row's button to the rewritten configuration. The dialog is
// replaced by prompts->onContainer, which fills in the answer, while prompts->requests keeps what
// the dialog was opened with.
TEST_F(KeySelection, FileContainerReplacesTheKeyLinesInPlace)
{
    const QString path = config(QStringLiteral("office.ovpn"), {QStringLiteral("remote a 1194")});
    // Cached passwords are stored under the configuration's native path, so test and window must
    // build the key with the same conversion.
    const QString key = QDir::toNativeSeparators(path);
    store->entries[key] = QStringLiteral("cached");
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const QString chosen = home.path(QStringLiteral("new key.pfx"));
    // Returning true stands for OK and false for Cancel; fields left untouched keep what the
    // window proposed. With savePassword false the existing cache entry has to disappear, not just
    // stay unused.
    prompts->onContainer = [&](ContainerChoice& choice) {
        choice.containerPath = chosen;
        choice.savePassword = false;
        return true;
    };
    byName(QStringLiteral("office"))->selectKeyButton->click();
    // The request shows the dialog's starting state: the container named in the file, its type and
    // the cached password, all before the callback changed anything.
    ASSERT_EQ(prompts->requests.size(), 1);
    EXPECT_EQ(prompts->requests[0].containerPath, home.path(QStringLiteral("key.p12")));
    EXPECT_EQ(prompts->requests[0].containerType, ContainerChoice::File);
    EXPECT_EQ(prompts->requests[0].password, QStringLiteral("cached"));
    // The path contains a space, so it has to be written in quotes or openvpn would read two
    // arguments. The new line takes the old one's position, ahead of "remote", and nothing else
    // moves.
    EXPECT_EQ(readFile(path), QByteArray("pkcs12 \"") + chosen.toUtf8() + "\"\nremote a 1194\n");
    EXPECT_FALSE(store->entries.contains(key)) << "save-password off deletes the entry";
    EXPECT_FALSE(prompts->shown.join('\n').contains(QLatin1String("overwrite")));
    ASSERT_TRUE(byName(QStringLiteral("office"))) << "the rows were rebuilt";

    // Cancelled: nothing changes.
    const QByteArray before = readFile(path);
    // The row is looked up again with byName() for the next click because the change of key
    // rebuilt the rows; a pointer kept from before would refer to the earlier row.
    prompts->onContainer = [](ContainerChoice&) { return false; };
    byName(QStringLiteral("office"))->selectKeyButton->click();
    EXPECT_EQ(readFile(path), before);
}

// Follows a token choice through to the file: the dialog gives a token serial, openvpn lists that
// token's certificates, the user confirms the one found, and then the id, the provider and the PIN
// are stored.
TEST_F(KeySelection, ActiveTokenTakesTheCertificateTheVpnProgramLists)
{
    CertificateToken token;
    ASSERT_TRUE(token.ready);
    ORXAppSettings::instance()->values()[QStringLiteral("Pkcs11ModulePath")] = QString::fromLatin1(kSoftHsm);
    const QString path = configDir() + QStringLiteral("/bank.ovpn");
    // The file already has both token options with stale values, so the test can see them replaced
    // by the new id and the configured module.
    writeFile(path, "client\npkcs11-id 'old/id'\npkcs11-providers /x.so\nremote b\n");
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    // The serial in tokenInfo is what links the choice to the listing; containerPath carries only
    // the display line of the token. Since savePassword is true, the PIN is expected in the cache
    // afterwards.
    prompts->onContainer = [&](ContainerChoice& choice) {
        choice.containerType = ContainerChoice::ActiveToken;
        choice.containerPath = QStringLiteral("SoftHSM slot [SoftHSM v2      ] s/n:") + token.serial;
        choice.tokenInfo = TokenInfo{token.serial, true, 0};
        choice.savePassword = true;
        choice.password = QStringLiteral("12345678");
        return true;
    };
    // From the tray the dialog starts with an empty path; from the row with the pkcs11-id value.
    w.selectConfigurationKey(QDir::toNativeSeparators(path), false);
    ASSERT_EQ(prompts->requests.size(), 1);
    EXPECT_TRUE(prompts->requests[0].containerPath.isEmpty());
    // The type was derived from the file's existing pkcs11-id line, although the path was left
    // empty.
    EXPECT_EQ(prompts->requests[0].containerType, ContainerChoice::ActiveToken);
    // The question shows the readable form, CN with the serialNumber in parentheses, and not the
    // long serialized id.
    EXPECT_TRUE(prompts->shown.last().startsWith(QLatin1String("question|Use this key from token?\nTest User (1234567890)")));
    const QString written = QString::fromUtf8(readFile(path));
    // The id is stored in openvpn's own escaped form, where a blank is written as the four
    // characters \x20. The single quotes are needed: openvpn takes backslashes literally between
    // them, while unquoted or in double quotes it would treat them as escapes and the id would no
    // longer match.
    EXPECT_TRUE(written.contains(QStringLiteral("pkcs11-id 'SoftHSM\\x20project/SoftHSM\\x20v2/") + token.serial +
                                 QStringLiteral("/orvane/0A0B'")))
        << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("pkcs11-providers \"%1\"").arg(kSoftHsm)));
    EXPECT_EQ(store->entries.value(QDir::toNativeSeparators(path)), QStringLiteral("12345678"));

    // The file now holds the id written above, so opening from the row must show it as the
    // starting value.
    w.selectConfigurationKey(QDir::toNativeSeparators(path), true);
    ASSERT_EQ(prompts->requests.size(), 2);
    EXPECT_TRUE(prompts->requests[1].containerPath.startsWith(QLatin1String("SoftHSM\\x20project/")));

    // Declining the certificate leaves the file and the cache as they were.
    prompts->yes = false;
    // Clearing the cache first makes the check meaningful: the callback still asks to save the
    // PIN, so an entry found afterwards could come only from the declined run.
    const QByteArray before = readFile(path);
    store->entries.clear();
    w.selectConfigurationKey(QDir::toNativeSeparators(path), true);
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(store->entries.isEmpty());

    // A token without certificates of that serial says so.
    prompts->onContainer = [](ContainerChoice& choice) {
        // A serial that no listed certificate carries leaves nothing to choose from. The run must
        // end in the error without touching the file.
        choice.containerType = ContainerChoice::ActiveToken;
        choice.tokenInfo = TokenInfo{QStringLiteral("0000000000000000"), true, 0};
        return true;
    };
    w.selectConfigurationKey(QDir::toNativeSeparators(path), true);
    EXPECT_EQ(prompts->shown.last(), QStringLiteral("error|No available certificates were found on this token"));
    EXPECT_EQ(readFile(path), before);
}

// openvpn took the CA from the container; a token does not carry one, so the chain is written
// into the configuration, and openssl reads back the same certificates.
TEST_F(KeySelection, TheContainersCaStaysWhenATokenReplacesIt)
{
    // Work folder for the intermediate keys and certificates, apart from the configuration folder,
    // so the window does not see them.
    QTemporaryDir work;
    const QString dir = work.path();
    auto at = [&](const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); };
    // A small certificate authority: this self-signed certificate signs the user's request two
    // steps below. A self-signed user certificate would leave no separate CA in the container to
    // be kept.
    ASSERT_TRUE(run(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", at("ca.key"),
                                                "-out", at("ca.pem"), "-subj", "/CN=Office CA", "-days", "2"}));
    ASSERT_TRUE(run(QStringLiteral("openssl"), {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", at("k.pem"), "-out",
                                                at("r.pem"), "-subj", "/CN=User"}));
    ASSERT_TRUE(run(QStringLiteral("openssl"), {"x509", "-req", "-in", at("r.pem"), "-CA", at("ca.pem"), "-CAkey",
                                                at("ca.key"), "-out", at("c.pem"), "-days", "2"}));
    const QString container = home.path(QStringLiteral("office.p12"));
    // "-certfile" puts the CA certificate into the container beside the user's key and
    // certificate; this is the chain that has to survive the change to a token.
    ASSERT_TRUE(run(QStringLiteral("openssl"), {"pkcs12", "-export", "-inkey", at("k.pem"), "-in", at("c.pem"),
                                                "-certfile", at("ca.pem"), "-passout", "pass:pw", "-out", container}));
    const QString path = configDir() + QStringLiteral("/office.ovpn");
    writeFile(path, "client\nremote a 1194\npkcs12 " + container.toUtf8() + "\n");
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    int asked = 0;
    // One callback answers two dialogs in a row, told apart by the counter: with asked at 0 the
    // user picks the token, with asked at 1 the old container's password is requested. The second
    // request must already name the container and the File type.
    prompts->onContainer = [&](ContainerChoice& choice) {
        if (asked++ == 0) { // the key dialog: the user picks the token
            choice.containerType = ContainerChoice::PassiveToken;
            choice.password = QStringLiteral("12345678");
            return true;
        }
        // then the container's password, to read its chain
        EXPECT_EQ(choice.containerPath, container);
        EXPECT_EQ(choice.containerType, ContainerChoice::File);
        choice.password = QStringLiteral("pw");
        return true;
    };
    w.selectConfigurationKey(QDir::toNativeSeparators(path), true);
    EXPECT_EQ(asked, 2);
    // The second key dialog asks for the old container's password: the user was told why.
    EXPECT_EQ(prompts->shown.filter(QStringLiteral("info|The key container ") + QDir::toNativeSeparators(container) +
                                    QStringLiteral(" holds the certificate chain (CA)"))
                  .size(),
              1)
        << prompts->shown.join(QLatin1Char('\n')).toStdString();
    // After the change the container is no longer referenced, so without the inline block the CA
    // would be lost. For a PassiveToken the key is named by pkcs11-id-management instead of a
    // fixed pkcs11-id.
    const QString written = QString::fromUtf8(readFile(path));
    EXPECT_FALSE(written.contains(QLatin1String("pkcs12"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QLatin1String("pkcs11-id-management"))) << written.toStdString();
    const qsizetype open = written.indexOf(QLatin1String("<ca>\n")), close = written.indexOf(QLatin1String("</ca>"));
    ASSERT_TRUE(open >= 0 && close > open) << written.toStdString();
    // Cuts out the text between the tags. "<ca>\n" has 5 characters, so the content begins at open
    // + 5 and is close - open - 5 long: with open at 20 and close at 1220, that is 1195 characters
    // starting at 25.
    writeFile(at("kept.pem"), written.mid(open + 5, close - open - 5).toUtf8());
    QProcess fingerprint;
    // One QProcess serves both calls, which works because each call waits for the end and empties
    // the output before the next start. The fingerprint covers the decoded certificate, so
    // differences in PEM line breaks or surrounding text do not matter.
    auto sha = [&](const QString& file) {
        fingerprint.start(QStringLiteral("openssl"), {"x509", "-in", file, "-noout", "-fingerprint", "-sha256"});
        fingerprint.waitForFinished(20000);
        return fingerprint.readAllStandardOutput();
    };
    EXPECT_EQ(sha(at("kept.pem")), sha(at("ca.pem")));

    // A wrong container password changes nothing and says why.
    const QByteArray before = "client\nremote a 1194\npkcs12 " + container.toUtf8() + "\n";
    // Puts the original file back, since the successful run above removed its pkcs12 line; the
    // counter is reset for the same reason.
    writeFile(path, before);
    asked = 0;
    prompts->onContainer = [&](ContainerChoice& choice) {
        // The first call answers the key dialog with the token, the second gives the container's
        // type together with a password that does not open it.
        choice.containerType = asked++ == 0 ? ContainerChoice::PassiveToken : ContainerChoice::File;
        choice.password = QStringLiteral("wrong");
        return true;
    };
    w.selectConfigurationKey(QDir::toNativeSeparators(path), true);
    // The chain has to be read before the configuration is rewritten. Writing first would leave a
    // file without container and without CA when the password is wrong.
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(prompts->shown.last().startsWith(QLatin1String("error|The certificate chain (CA) in the key container")))
        << prompts->shown.last().toStdString();
}

// Two keys on the token: the user chooses between them and the configuration names the chosen
// one by its id; cancelling changes nothing.
TEST_F(KeySelection, SeveralKeysOnTheTokenAreChosenBetween)
{
    CertificateToken token;
    ASSERT_TRUE(token.ready);
    // The second key goes onto the same token, so filtering by serial leaves two certificates and
    // a choice becomes necessary.
    ASSERT_TRUE(token.addKey(QStringLiteral("0c0d"), QStringLiteral("/CN=Second User")));
    ORXAppSettings::instance()->values()[QStringLiteral("Pkcs11ModulePath")] = QString::fromLatin1(kSoftHsm);
    const QString path = configDir() + QStringLiteral("/bank.ovpn");
    writeFile(path, "client\nremote b\n");
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    prompts->onContainer = [&](ContainerChoice& choice) {
        choice.containerType = ContainerChoice::ActiveToken;
        choice.tokenInfo = TokenInfo{token.serial, true, 0};
        choice.password = QStringLiteral("12345678");
        return true;
    };
    // An index of -1 stands for a cancelled list. The file must then stay exactly as written, even
    // though the key dialog before it was confirmed.
    prompts->onChooseItem = [](const QStringList&) { return -1; };
    w.selectConfigurationKey(QDir::toNativeSeparators(path), false);
    EXPECT_EQ(readFile(path), QByteArray("client\nremote b\n"));

    // Finds the entry by its text instead of a fixed index, because the order in which a token
    // lists its objects is not something to rely on.
    prompts->onChooseItem = [](const QStringList& items) {
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items[i].startsWith(QLatin1String("Second User")))
                return int(i);
        return -1;
    };
    w.selectConfigurationKey(QDir::toNativeSeparators(path), false);
    // The cancelled run was recorded as well, so the second list is the one of the successful
    // choice.
    ASSERT_EQ(prompts->itemLists.size(), 2);
    const QStringList offered = prompts->itemLists.last();
    ASSERT_EQ(offered.size(), 2);
    // Each entry ends in the key's id, which keeps two certificates with the same name apart. The
    // second subject has no serialNumber, so its entry has no parentheses.
    EXPECT_TRUE(offered.contains(QStringLiteral("Test User (1234567890) — 0A0B"))) << offered.join('|').toStdString();
    EXPECT_TRUE(offered.contains(QStringLiteral("Second User — 0C0D"))) << offered.join('|').toStdString();
    const QString written = QString::fromUtf8(readFile(path));
    EXPECT_TRUE(written.contains(QStringLiteral("/orvane/0C0D'"))) << written.toStdString();
}

// Places two callbacks into the window: one reads the certificate requests from the token, the
// other puts the issued certificate there. The test checks their order relative to the key
// question and which PIN travels between them.
TEST_F(KeySelection, RenewalRequestOnTheTokenIsOfferedFirst)
{
    CertificateToken token;
    ASSERT_TRUE(token.ready);
    ORXAppSettings::instance()->values()[QStringLiteral("Pkcs11ModulePath")] = QString::fromLatin1(kSoftHsm);
    const QString path = configDir() + QStringLiteral("/bank.ovpn");
    writeFile(path, "client\nremote b\n");
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    // Captured by reference in the reader below, so clearing this list later changes what the
    // token seems to hold without installing new callbacks.
    QStringList requests{QStringLiteral("Req User (77)")};
    QStringList replacedWith;
    // Starts at a value the dialog does not supply, so a reader that was not called shows up as a
    // mismatch with 5.
    long slotAsked = -1;
    // The reader gets the PIN by reference and may change it. Everything after it, the cache entry
    // and the second callback included, must use the changed value.
    w.setTokenRenewal({[&](QWidget*, long slot, QString& pin) {
                           slotAsked = slot;
                           pin = QStringLiteral("corrected"); // the reader may correct the PIN
                           return requests;
                       },
                       [&](QWidget*, const QString& pin) { replacedWith << pin; }});
    prompts->onContainer = [&](ContainerChoice& choice) {
        choice.containerType = ContainerChoice::ActiveToken;
        // The third value of TokenInfo is the slot: the 5 given here has to arrive unchanged at
        // the reader.
        choice.tokenInfo = TokenInfo{token.serial, true, 5};
        choice.password = QStringLiteral("12345678");
        choice.savePassword = true;
        return true;
    };
    w.selectConfigurationKey(QDir::toNativeSeparators(path), false);
    EXPECT_EQ(slotAsked, 5);
    // The PIN the user gave last is the one remembered, not the key dialog's.
    EXPECT_EQ(store->entries.value(QDir::toNativeSeparators(path)), QStringLiteral("corrected"));
    EXPECT_TRUE(prompts->shown.contains(QStringLiteral("question|A certificate request was found on the token for:\n"
                                                       "Req User (77)\nWant to renew your certificate now?")))
        << prompts->shown.join(';').toStdString();
    // Called once, with the corrected PIN. Passing on the key dialog's PIN instead would make the
    // replacement work with one that the reader had already found to need changing.
    EXPECT_EQ(replacedWith, QStringList{QStringLiteral("corrected")});
    // Being the last prompt, the key question comes after the renewal, so the certificate offered
    // for use is looked up when the renewal is done.
    EXPECT_TRUE(prompts->shown.last().startsWith(QLatin1String("question|Use this key from token?")));

    // No request on the token: no renewal question, and nothing is placed.
    requests.clear();
    prompts->shown.clear();
    w.selectConfigurationKey(QDir::toNativeSeparators(path), false);
    // Still the single call from the first run: without a request the second callback must not be
    // reached.
    EXPECT_EQ(replacedWith.size(), 1);
    EXPECT_FALSE(prompts->shown.join(';').contains(QLatin1String("A certificate request was found")));
}

namespace {

// QSettings cannot be copied; returning it by value works because the object is constructed
// directly in the caller (C++17). Each call makes a new object on the same file, and its changes
// are written out at the latest when it is destroyed.
QSettings history()
{
    return QSettings(dataDirPath() + QStringLiteral("/Tessaly_Client.ini"), QSettings::IniFormat);
}

// The number selects one history list: the tests store file containers under 0 and token lines
// under 1. A missing entry reads as an empty list, so "removed" and "never written" look alike;
// tests that check a removal store a value first.
QStringList historyOf(int type)
{
    return history().value(QStringLiteral("Settings/PathHistory/%1").arg(type)).toStringList();
}

} // namespace

using Deletion = WindowFixture;

// Two configurations are set up so that the effect can be seen on both sides: one file and its row
// go, while the other row stays and its file is compared byte for byte.
TEST_F(Deletion, ConfigurationOfAnIdleRowGoesWithoutAQuestionAndOthersStay)
{
    const QString office = config(QStringLiteral("office.ovpn"), {QStringLiteral("remote a")});
    const QString bank = config(QStringLiteral("bank.ovpn"), {QStringLiteral("remote b")});
    const QByteArray bankBefore = readFile(bank);
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    w.deleteConfigurationFile(QDir::toNativeSeparators(office));
    EXPECT_FALSE(QFile::exists(office));
    EXPECT_FALSE(byName(QStringLiteral("office")));
    ASSERT_TRUE(byName(QStringLiteral("bank")));
    EXPECT_EQ(readFile(bank), bankBefore);
    // Each recorded prompt starts with its kind, as in "question|..." or "error|...", so searching
    // the joined text covers all prompts shown so far.
    EXPECT_FALSE(prompts->shown.join('\n').contains(QLatin1String("question")));

    // A file the wiper refuses is reported and nothing else happens.
    w.deleteConfigurationFile(QDir::toNativeSeparators(office));
    // The second deletion hits a file that is already gone, which is a simple way to make the
    // removal fail.
    EXPECT_EQ(prompts->shown.last(), QStringLiteral("error|Can't remove configuration"));
}

// Covers both answers for a live connection: "no" must leave file, row and connection alone, also
// after a later refresh, and "yes" removes the file and ends the connection.
TEST_F(Deletion, ConnectedConfigurationAsksAndNoKeepsItsConnection)
{
    const QString office = config(QStringLiteral("office.ovpn"), connectingScript());
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    c->connectButton->click();
    // Connecting runs asynchronously, so the state has to be awaited; deleting earlier would test
    // a row that is not yet connected.
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    prompts->yes = false;
    w.deleteConfigurationFile(QDir::toNativeSeparators(office));
    EXPECT_TRUE(prompts->shown.last().startsWith(QLatin1String("question|Deleting the configuration will cause")));
    EXPECT_TRUE(QFile::exists(office));
    // A later refresh still keeps the connection the user chose to keep.
    emit w.configurationsChanged();
    ASSERT_TRUE(byName(QStringLiteral("office")));
    EXPECT_EQ(byName(QStringLiteral("office"))->state, ConfigurationState::Connected);

    prompts->yes = true;
    w.deleteConfigurationFile(QDir::toNativeSeparators(office));
    EXPECT_FALSE(QFile::exists(office));
    // Two outcomes are accepted because disconnecting takes time: the row may be gone already, or
    // its state has come to Idle. `c` was taken before the deletion, so the state can still be
    // read when byName() no longer finds the row.
    EXPECT_TRUE(waitUntil([&] { return !byName(QStringLiteral("office")) || c->state == ConfigurationState::Idle; }));
}

TEST_F(Deletion, FileContainerIsWipedAndOnlyTheKeyLinesGo)
{
    const QString container = home.path(QStringLiteral("key.p12"));
    // The ca path contains the text "pkcs12" on purpose. Lines have to be chosen by their option
    // name; a search for the word would delete this line too.
    const QString office = config(QStringLiteral("office.ovpn"),
                                  {QStringLiteral("ca /home/u/pkcs12-certs/ca.pem"), QStringLiteral("remote a")});
    writeFile(container, "container bytes");
    const QString key = QDir::toNativeSeparators(office);
    store->entries[key] = QStringLiteral("pw");
    {
        // The inner scope destroys the settings object and so writes the file before the window is
        // created. The container is in the list twice, so removal must take out all copies and
        // keep /other.pfx; the list under 1 checks that the other kind is left alone.
        QSettings ini = history();
        ini.setValue(QStringLiteral("Settings/PathHistory/0"), QStringList{container, QStringLiteral("/other.pfx"), container});
        ini.setValue(QStringLiteral("Settings/PathHistory/1"), QStringList{QStringLiteral("token line")});
    }
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    w.deletePkcs12Container(key);
    EXPECT_FALSE(QFile::exists(container));
    EXPECT_EQ(readFile(office), QByteArray("ca /home/u/pkcs12-certs/ca.pem\nremote a\n"));
    // The cached password belonged to the deleted container, so it goes as well and is not offered
    // for a key chosen later.
    EXPECT_FALSE(store->entries.contains(key));
    EXPECT_EQ(historyOf(0), QStringList{QStringLiteral("/other.pfx")});
    EXPECT_EQ(historyOf(1), QStringList{QStringLiteral("token line")});

    // Without a pkcs12 line nothing happens.
    prompts->shown.clear();
    // The first call removed the pkcs12 line, so this one finds no key and returns without a
    // message.
    w.deletePkcs12Container(key);
    EXPECT_TRUE(prompts->shown.isEmpty());
}

// Deletes a key on a real token, found through the id written in the configuration. The token's
// contents are read back with pkcs11-tool, independently of the code under test.
TEST_F(Deletion, TokenKeyIsDeletedFromTheTokenItsIdNames)
{
    CertificateToken token;
    ASSERT_TRUE(token.ready);
    // Confirms the exact text pkcs11-tool prints while the key exists; without this, the later
    // check that the id is absent could pass merely because the spelling differs.
    ASSERT_TRUE(token.objects().contains(QLatin1String("ID:         0a0b")));
    ORXAppSettings::instance()->values()[QStringLiteral("Pkcs11ModulePath")] = QString::fromLatin1(kSoftHsm);
    const QList<Pkcs11IdEntry> listed =
        listPkcs11Ids(QStringLiteral("/usr/sbin/openvpn"), QString::fromLatin1(kSoftHsm), token.serial);
    ASSERT_EQ(listed.size(), 1);
    // The serial part in capitals still finds the token.
    QString id = listed[0].serializedId;
    // The serial is hexadecimal, so its letters may come in either case. With capitals in the
    // file, the comparison with the token's own serial must ignore case or the token would not be
    // found.
    id.replace(token.serial, token.serial.toUpper());
    const QString bank = configDir() + QStringLiteral("/bank.ovpn");
    writeFile(bank, ("client\npkcs11-providers " + QString::fromLatin1(kSoftHsm) + "\npkcs11-id '" + id + "'\nremote b\n").toUtf8());
    const QString key = QDir::toNativeSeparators(bank);
    {
        // The mirror image of the file container case: here the list under 1 must be emptied and
        // the one under 0 kept. "token line" does not contain the id, so the list goes as a whole
        // and not by matching entries.
        QSettings ini = history();
        ini.setValue(QStringLiteral("Settings/PathHistory/1"), QStringList{QStringLiteral("token line")});
        ini.setValue(QStringLiteral("Settings/PathHistory/0"), QStringList{QStringLiteral("/a.pfx")});
    }
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());

    // No cached PIN: the user is asked; a cancelled prompt deletes nothing.
    prompts->onContainer = [](ContainerChoice&) { return false; };
    w.deletePkcs11Container(key);
    ASSERT_EQ(prompts->requests.size(), 1);
    EXPECT_EQ(prompts->requests[0].containerType, ContainerChoice::ActiveToken);
    // Read back from the token itself: cancelling the PIN prompt must end the operation before any
    // object is removed.
    EXPECT_TRUE(token.objects().contains(QLatin1String("ID:         0a0b")));

    // The callback still answers every prompt with Cancel, so the deletion below can succeed only
    // with this cached PIN.
    store->entries[key] = QStringLiteral("12345678");
    w.deletePkcs11Container(key);
    // Searches for the bare id, without the "ID:" prefix, so a certificate, public key or private
    // key left behind under it would be noticed.
    EXPECT_FALSE(token.objects().contains(QLatin1String("0a0b"))) << prompts->shown.join(QLatin1Char('\n')).toStdString();
    // Both token options go, the provider line as well as the id, and the surrounding lines keep
    // their order.
    EXPECT_EQ(readFile(bank), QByteArray("client\nremote b\n"));
    EXPECT_FALSE(store->entries.contains(key));
    EXPECT_TRUE(historyOf(1).isEmpty());
    EXPECT_EQ(historyOf(0), QStringList{QStringLiteral("/a.pfx")});
}

// The token's storage is the option "P12storage", not the word: in a comment or an inline
// block it names no key, and nothing is asked or removed.
TEST_F(Deletion, TheStorageWordOutsideOptionsNamesNoTokenKey)
{
    const QString path = configDir() + QStringLiteral("/plain.ovpn");
    // The word appears once in a comment and once inside an inline block, where lines are data and
    // not options. A plain text search would take either for a token key.
    const QByteArray text = "client\n# P12storage #\n<ca>\nP12storage\n</ca>\nremote b\n";
    writeFile(path, text);
    MainWindow& w = makeWindow();
    // If the window did ask, the request would be recorded and then cancelled, so the test would
    // fail without a deletion being tried.
    prompts->onContainer = [](ContainerChoice&) { return false; };
    w.deletePkcs11Container(QDir::toNativeSeparators(path));
    EXPECT_TRUE(prompts->requests.isEmpty());
    EXPECT_EQ(readFile(path), text);
}

using Import = WindowFixture;

// Runs one import three times: new, declined because the configuration exists, and agreed. It
// checks what is written and also the order of the prompts, since nobody should type a password
// for an import that is then refused.
TEST_F(Import, ChainCopiedBesideTheCopyBoundToTheChosenKey)
{
    // The file lies outside the configuration folder and names its chain and container relatively,
    // so the import has to resolve both against the file's own folder and not the current
    // directory.
    const QString source = home.path(QStringLiteral("incoming/office.ovpn"));
    QDir().mkpath(home.path(QStringLiteral("incoming")));
    writeFile(source, "client\nca chain.pem\npkcs12 old.pfx\nremote a\n");
    const QByteArray chain = testCertificate(QStringLiteral("chain"));
    ASSERT_FALSE(chain.isEmpty());
    writeFile(home.path(QStringLiteral("incoming/chain.pem")), chain);
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    // Answers for the file dialogs, used up in the order in which they open; when the list is
    // empty, a dialog counts as cancelled. It is therefore filled again before each import.
    prompts->files = {source};
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.containerPath = QStringLiteral("/keys/k.pfx");
        choice.password = QStringLiteral("pw");
        choice.savePassword = true;
        return true;
    };
    w.importClicked();
    ASSERT_EQ(prompts->requests.size(), 1);
    // Named relative to the imported file, the container is looked for beside it.
    EXPECT_EQ(prompts->requests[0].containerPath, QDir::toNativeSeparators(home.path(QStringLiteral("incoming/old.pfx"))));
    EXPECT_EQ(prompts->requests[0].containerType, ContainerChoice::File);
    EXPECT_EQ(prompts->fileCaptions, QStringList{QStringLiteral("Open file config")}) << "no chain dialog";
    const QString written = QDir::toNativeSeparators(configDir() + QStringLiteral("/office.ovpn"));
    // The ca line can stay as it is because the chain is copied under the same name next to the
    // new configuration. Only the key line is replaced, in its old position.
    EXPECT_EQ(readFile(written), QByteArray("client\nca chain.pem\npkcs12 \"/keys/k.pfx\"\nremote a\n"));
    EXPECT_EQ(readFile(configDir() + QStringLiteral("/chain.pem")), chain);
    // The password is cached under the path of the copy, not of the source, because the copy is
    // the configuration that will be connected.
    EXPECT_EQ(store->entries.value(written), QStringLiteral("pw"));
    EXPECT_EQ(readFile(source), QByteArray("client\nca chain.pem\npkcs12 old.pfx\nremote a\n")) << "source untouched";
    EXPECT_TRUE(byName(QStringLiteral("office")));

    // Again: the configuration exists. The question names it and comes before the key and its
    // password are asked; declining writes nothing.
    const QString question = QStringLiteral("question|The configuration \"office\" already exists (%1). Overwrite it?")
                                 .arg(written);
    prompts->files = {source};
    prompts->yes = false;
    prompts->shown.clear();
    // Emptied so that an entry found after the declined import could come only from that import.
    store->entries.clear();
    w.importClicked();
    EXPECT_EQ(prompts->shown, QStringList{question});
    EXPECT_EQ(prompts->requests.size(), 1) << "no key dialog";
    EXPECT_TRUE(store->entries.isEmpty());
    EXPECT_EQ(readFile(written), QByteArray("client\nca chain.pem\npkcs12 \"/keys/k.pfx\"\nremote a\n"));

    // Agreeing asks the key next, and nothing more before the copy is replaced.
    prompts->files = {source};
    prompts->yes = true;
    prompts->shown.clear();
    prompts->onContainer = [&](ContainerChoice& choice) {
        // Checked inside the callback, that is, at the moment the key dialog opens: exactly one
        // prompt, the overwrite question, has been shown by then.
        EXPECT_EQ(prompts->shown, QStringList{question}) << "asked before the password";
        choice.containerPath = QStringLiteral("/keys/other.pfx");
        return true;
    };
    w.importClicked();
    EXPECT_EQ(prompts->requests.size(), 2);
    // Her container's line, changed for the one chosen, is told by its line.
    EXPECT_EQ(prompts->shown,
              (QStringList{question, QStringLiteral("info|The configuration %1 was imported with these of its lines "
                                                    "changed:\nline 3: pkcs12 \"/keys/other.pfx\"")
                                         .arg(QDir::toNativeSeparators(source))}));
    EXPECT_EQ(readFile(written), QByteArray("client\nca chain.pem\npkcs12 \"/keys/other.pfx\"\nremote a\n"));
}

// Takes the import through its chain cases in turn: a path pointing upwards, a path to no file, a
// cancelled chooser, and a different chain already stored under the same name.
TEST_F(Import, ChainPathsNeverLeaveTheConfigurationFolder)
{
    QDir().mkpath(home.path(QStringLiteral("a/b")));
    const QString source = home.path(QStringLiteral("a/b/bank.ovpn"));
    // The chain one folder up: read from there, copied into the configuration folder only.
    writeFile(source, "client\nca ../up.pem\npkcs11-id '@'\nremote b\n");
    const QByteArray up = testCertificate(QStringLiteral("up")), newer = testCertificate(QStringLiteral("newer")),
                     picked = testCertificate(QStringLiteral("picked"));
    ASSERT_FALSE(up.isEmpty() || newer.isEmpty() || picked.isEmpty());
    writeFile(home.path(QStringLiteral("a/up.pem")), up);
    // A file of the same name outside both the source's chain folder and the configuration folder;
    // its content must be unchanged at the end, which shows that "../up.pem" was not used as a
    // destination.
    writeFile(home.path(QStringLiteral("up.pem")), "KEEP");
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    prompts->files = {source};
    prompts->onContainer = [](ContainerChoice&) { return true; };
    w.importClicked();
    ASSERT_EQ(prompts->requests.size(), 1);
    // The value '@' in pkcs11-id opens the key dialog with the PassiveToken type, in contrast to a
    // real id, which gives ActiveToken. The callback accepts this proposal without changes.
    EXPECT_EQ(prompts->requests[0].containerType, ContainerChoice::PassiveToken);
    EXPECT_EQ(readFile(configDir() + QStringLiteral("/up.pem")), up);
    EXPECT_EQ(readFile(home.path(QStringLiteral("up.pem"))), QByteArray("KEEP"));
    const QByteArray written = readFile(configDir() + QStringLiteral("/bank.ovpn"));
    // The folder part is dropped when the line is rewritten: "../up.pem" becomes "up.pem", which
    // now refers to the copy beside the configuration.
    EXPECT_TRUE(written.contains("ca \"up.pem\"\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("P12storage #")) << written.toStdString();

    // A chain path that names no file: warning, then the chooser.
    const QString other = home.path(QStringLiteral("a/b/other.ovpn"));
    writeFile(other, "client\nca /nonexistent/ca-certificates.crt\nremote c\n");
    writeFile(home.path(QStringLiteral("picked.pem")), picked);
    // Two dialogs open in this import, so two answers are needed: first the configuration, then
    // the chain that replaces the missing one.
    prompts->files = {other, home.path(QStringLiteral("picked.pem"))};
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.containerPath = QStringLiteral("/keys/k.p12"); // an empty path is refused
        return true;
    };
    w.importClicked();
    EXPECT_TRUE(prompts->shown.contains(QStringLiteral("warning|Certificate chain file does not exist")));
    EXPECT_EQ(prompts->fileCaptions.last(), QStringLiteral("Choose certificate chain"));
    // The chosen file is copied under its own name, and the ca line follows that name instead of
    // the one in the source.
    EXPECT_TRUE(readFile(configDir() + QStringLiteral("/other.ovpn")).contains("ca \"picked.pem\""));

    // A cancelled chooser ends the import without writing.
    const QString third = home.path(QStringLiteral("a/b/third.ovpn"));
    writeFile(third, "client\nca missing.pem\nremote d\n");
    // Just the configuration is supplied, so the chain chooser finds no answer and counts as
    // cancelled.
    prompts->files = {third};
    const int asked = prompts->requests.size();
    w.importClicked();
    EXPECT_FALSE(QFile::exists(configDir() + QStringLiteral("/third.ovpn")));
    // An unchanged count shows that the chain is settled before the key is asked for.
    EXPECT_EQ(prompts->requests.size(), asked);

    // A different chain of the same name in the folder is replaced only when the user agrees.
    writeFile(home.path(QStringLiteral("a/up.pem")), newer);
    prompts->files = {source};
    prompts->yes = false;
    w.importClicked();
    // `up` and `newer` are different certificates, so the bytes show which one is stored: after a
    // "no" it must still be the earlier one.
    EXPECT_EQ(readFile(configDir() + QStringLiteral("/up.pem")), up);
}

TEST_F(KeySelection, TraySettingsOpenTheEditorOnTheFile)
{
    const QString office = config(QStringLiteral("office.ovpn"), {QStringLiteral("remote a")});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    // The entry is found by its visible text; the null check below prevents a crash in trigger()
    // if the menu changes.
    QAction* settings = nullptr;
    for (QAction* a : byName(QStringLiteral("office"))->trayMenu->actions())
        if (a->text() == QStringLiteral("Configuration settings..."))
            settings = a;
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    QWidget* editor = nullptr;
    // The editor is a window of its own, so it is searched among the application's top-level
    // widgets. inherits() compares the class name, which avoids including the editor's header.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits("ConfigEditorMainWindow"))
            editor = top;
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isMaximized());
    // Closed by hand so that it does not stay open for the tests that follow.
    editor->close();
}

using RequestReplacement = WindowFixture;

// The work on the container is replaced by a callback, so the test sees exactly which certificate,
// container and password the window passes on and how it reports each result.
TEST_F(RequestReplacement, IssuedCertificateGoesIntoTheContainer)
{
    const QString office = config(QStringLiteral("office.ovpn"), {QStringLiteral("remote a")});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const qint64 id = byName(QStringLiteral("office"))->id;
    QStringList calls;
    bool succeed = false;
    // The error text is set even when `succeed` is true: the return value alone must decide
    // between the error and the success message.
    w.setRequestCompleter([&](const QString& cert, const QString& container, const QString& password, QString& error) {
        calls << cert + QLatin1Char('|') + container + QLatin1Char('|') + password;
        error = QStringLiteral("Wrong password");
        return succeed;
    });

    // "Cancel" on the first question does nothing else.
    prompts->yes = false;
    w.replaceRequestWithCertificate(id);
    // No file dialog was opened, so the confirmation comes before the certificate is chosen.
    EXPECT_TRUE(prompts->fileCaptions.isEmpty());
    prompts->yes = true;

    // A cached password that no longer opens the container is not asked again.
    store->entries[QDir::toNativeSeparators(office)] = QStringLiteral("old");
    prompts->files = {QStringLiteral("/certs/issued.crt")};
    w.replaceRequestWithCertificate(id);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], QStringLiteral("/certs/issued.crt|") + home.path(QStringLiteral("key.p12")) + QStringLiteral("|old"));
    // After the failure the window reports the error and stops, with no password dialog and no
    // second attempt; the cached value stays as it was.
    EXPECT_TRUE(prompts->requests.isEmpty());
    EXPECT_EQ(prompts->shown.last(), QStringLiteral("error|Failed to update key container:\nWrong password"));
    EXPECT_EQ(store->entries.value(QDir::toNativeSeparators(office)), QStringLiteral("old"));

    // Without a cached password the user gives it; success is reported.
    store->entries.clear();
    succeed = true;
    prompts->files = {QStringLiteral("/certs/issued.crt")};
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.password = QStringLiteral("typed");
        return true;
    };
    w.replaceRequestWithCertificate(id);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[1].endsWith(QLatin1String("|typed")));
    EXPECT_EQ(prompts->shown.last(), QStringLiteral("info|Key container was successfully updated!"));
    // The typed password served this one operation; the callback did not ask to save it, so the
    // cache remains empty.
    EXPECT_TRUE(store->entries.isEmpty());

    // No certificate chosen: nothing is tried.
    w.replaceRequestWithCertificate(id);
    // The file list was used up by the previous call, so the chooser returns nothing and the
    // callback is not called a third time.
    EXPECT_EQ(calls.size(), 2);
}

// The key password is asked once per user action: the import's key dialog, then each connection
// attempt unless the user had it remembered; the answer to one prompt is never asked again
// within that action.
TEST_F(Import, KeyPasswordIsAskedOncePerAction)
{
    QDir().mkpath(home.path(QStringLiteral("incoming")));
    writeFile(home.path(QStringLiteral("key.p12")), "not a real container");
    // The script requests the private key's password the way openvpn's management interface does
    // and expects the reply in that protocol's quoting, where one backslash is sent as two. The
    // doubled backslashes in the C++ text stand for those two.
    const QStringList script = connectingScript(
        {"send >PASSWORD:w Need 'Private Key' password", "expect password 'Private Key' \"s3cr\\\\et\""});
    // Both settings run the same steps; separate names keep the second round from meeting the
    // first one's configuration and its overwrite question.
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember ? "remembered" : "not remembered");
        const QString name = remember ? QStringLiteral("kept") : QStringLiteral("asked");
        const QString source = home.path(QStringLiteral("incoming/%1.ovpn").arg(name));
        writeFile(source, ("pkcs12 old.p12\n" + script.join(QLatin1Char('\n')) + "\n").toUtf8());
        MainWindow& w = makeWindow();
        ASSERT_TRUE(w.startupChecks());
        prompts->requests.clear();
        const QString answered = QStringLiteral("password 'Private Key' \"s3cr\\\\et\"");
        // The command log is compared with its earlier count, because the reply of the first round
        // is the same text as that of the second.
        const qsizetype before = commands().count(answered);
        prompts->files = {source};
        prompts->onContainer = [&](ContainerChoice& choice) {
            choice.containerPath = home.path(QStringLiteral("key.p12"));
            choice.password = QStringLiteral("s3cr\\et");
            choice.savePassword = remember;
            return true;
        };
        w.importClicked();
        EXPECT_EQ(prompts->requests.size(), 1) << "the import asks once";
        const ConfigurationStatePtr c = byName(name);
        ASSERT_TRUE(c);
        c->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }))
            << prompts->shown.join(QLatin1Char('\n')).toStdString();
        // When remembered, the import's dialog is the only one, giving 1; otherwise connecting
        // asks again, giving 2. In both cases the line below expects the password to be sent
        // exactly once.
        EXPECT_EQ(prompts->requests.size(), remember ? 1 : 2);
        EXPECT_EQ(commands().count(answered), before + 1);
        // Ends this round's window, with its live connection, before the next round creates
        // another.
        window.reset();
    }
}
