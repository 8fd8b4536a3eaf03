// A configuration names its key container absolutely, relative to its own folder or with "..":
// every action on the container (validation, request recognition, the key dialog, password
// change, deletion) reaches the one file openvpn reads, never a namesake in the client's working
// directory. The containers are made by the openssl tool.
#include "changecryptocontainerpassworddialog.h"
#include "pkcs12_parser.h"
#include "window_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace windowtest;

namespace {

bool runOpenssl(const QString& folder, const QStringList& arguments)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("openssl"), arguments);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A PKCS#12 container as the openssl tool writes it: with the key's certificate, or with the
// key alone (a request container whose certificate has not been issued yet).
QByteArray opensslContainer(bool withCertificate, const char* password)
{
    QTemporaryDir dir;
    const QString pass = QStringLiteral("pass:") + QLatin1String(password);
    if (!runOpenssl(dir.path(), {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                 "-keyout", "k.pem", "-out", "c.pem", "-subj", "/CN=path test", "-days", "2"}))
        return {};
    QStringList exportArgs{"pkcs12", "-export", "-inkey", "k.pem", "-passout", pass, "-out", "k.p12"};
    exportArgs << (withCertificate ? QStringList{"-in", "c.pem"} : QStringList{"-nocerts"});
    if (!runOpenssl(dir.path(), exportArgs))
        return {};
    return readFile(dir.filePath(QStringLiteral("k.p12")));
}

// Runs in a working directory of its own, restored afterwards.
class ContainerPaths : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        m_previous = QDir::currentPath();
        QDir().mkpath(workDir());
        ASSERT_TRUE(QDir::setCurrent(workDir()));
    }
    void TearDown() override
    {
        QDir::setCurrent(m_previous);
        WindowFixture::TearDown();
    }
    QString workDir() const { return home.path(QStringLiteral("work/deeper")); }

private:
    QString m_previous;
};

} // namespace

TEST_F(ContainerPaths, EveryActionReachesTheFileOpenvpnReadsAndNeverTheNamesakeInTheWorkingDirectory)
{
    ASSERT_TRUE(engineLoaded());
    const QByteArray request = opensslContainer(false, "pw");
    const QByteArray decoyBytes = opensslContainer(true, "pw");
    ASSERT_FALSE(request.isEmpty());
    ASSERT_FALSE(decoyBytes.isEmpty());
    struct Row {
        const char* what;
        QString value; // as the configuration names the container
        QString file;  // where openvpn, run in the configuration's folder, finds it
    };
    const QString abs = home.path(QStringLiteral("keys/absolute.p12"));
    const std::vector<Row> rows = {
        {"absolute", abs, abs},
        {"relative", QStringLiteral("relative.p12"), configDir() + QStringLiteral("/relative.p12")},
        {"below the folder", QStringLiteral("sub/below.p12"), configDir() + QStringLiteral("/sub/below.p12")},
        {"with ..", QStringLiteral("../keys/up.p12"), home.path(QStringLiteral("keys/up.p12"))},
        {"with a dot and ..", QStringLiteral("./sub/../relative2.p12"), configDir() + QStringLiteral("/relative2.p12")},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString name = QStringLiteral("c%1").arg(++n);
        QDir().mkpath(QFileInfo(row.file).absolutePath());
        writeFile(row.file, request);
        // The namesake a working-directory lookup would reach (absolute values have none).
        const QString decoy = QDir(workDir()).absoluteFilePath(row.value);
        const bool hasDecoy = QDir::cleanPath(decoy) != QDir::cleanPath(row.file);
        if (hasDecoy) {
            QDir().mkpath(QFileInfo(decoy).absolutePath());
            writeFile(decoy, decoyBytes);
        }
        const QString config = configDir() + QLatin1Char('/') + name + QStringLiteral(".ovpn");
        writeFile(config, ("client\nremote a 1194\npkcs12 \"" + row.value + "\"\n").toUtf8());
        const QString key = QDir::toNativeSeparators(config);
        prompts->shown.clear();
        prompts->requests.clear();
        MainWindow& w = makeWindow();
        ASSERT_TRUE(w.startupChecks());
        const ConfigurationStatePtr c = byName(name);
        ASSERT_TRUE(c);

        // Validation: the resolved file exists; without it the namesake does not count.
        QString error;
        EXPECT_EQ(w.validateConfiguration(config, error), 4) << error.toStdString();
        ASSERT_TRUE(QFile::rename(row.file, row.file + QStringLiteral(".away")));
        EXPECT_EQ(w.validateConfiguration(config, error), 3);
        ASSERT_TRUE(QFile::rename(row.file + QStringLiteral(".away"), row.file));

        // Request recognition before connecting: the resolved file holds only a request (the
        // namesake holds a certificate).
        prompts->yes = false; // the offer of the issued certificate is declined
        EXPECT_TRUE(w.offerIfOnlyRequest(c->id, QStringLiteral("pw")));
        prompts->yes = true;

        // The key dialog opens on the resolved file.
        prompts->onContainer = [](ContainerChoice&) { return false; };
        w.selectConfigurationKey(key, true);
        ASSERT_FALSE(prompts->requests.isEmpty());
        EXPECT_EQ(prompts->requests.last().containerPath, QDir::toNativeSeparators(row.file));

        // Password change rewrites the resolved file.
        const QByteArray before = readFile(row.file);
        bool seen = false;
        whenModalOpens<ChangeCryptoContainerPasswordDialog>([&](ChangeCryptoContainerPasswordDialog& d) {
            seen = true;
            d.findChild<QLineEdit*>(QStringLiteral("m_old_password"))->setText(QStringLiteral("pw"));
            d.findChild<QLineEdit*>(QStringLiteral("m_new_password"))->setText(QStringLiteral("second pw"));
            d.findChild<QLineEdit*>(QStringLiteral("m_confirm_password"))->setText(QStringLiteral("second pw"));
            d.findChild<QPushButton*>(QStringLiteral("m_okButton"))->click();
        });
        EXPECT_TRUE(w.changeContainerPassword(key)) << prompts->shown.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(seen);
        EXPECT_NE(readFile(row.file), before);
        EXPECT_EQ(pkcs12FilePasswordCheck(QFile::encodeName(row.file).constData(), "second pw"),
                  Pkcs12PasswordCheck::Opens);

        // Deletion wipes the resolved file and drops the key lines.
        w.deletePkcs12Container(key);
        EXPECT_FALSE(QFile::exists(row.file));
        EXPECT_EQ(readFile(config), QByteArray("client\nremote a 1194\n"));
        EXPECT_FALSE(store->entries.contains(key));

        if (hasDecoy) {
            EXPECT_EQ(readFile(decoy), decoyBytes) << "the namesake in the working directory is untouched";
        }
        window.reset();
    }
}

TEST_F(ContainerPaths, ImportSaysAWrongContainerPasswordAndKeepsNothingHalfImported)
{
    QDir().mkpath(home.path(QStringLiteral("incoming")));
    const QByteArray containerBytes = opensslContainer(true, "right pw");
    ASSERT_FALSE(containerBytes.isEmpty());
    const QString container = QDir::toNativeSeparators(home.path(QStringLiteral("incoming/key.p12")));
    writeFile(container, containerBytes);
    const QByteArray chain = testCertificate(QStringLiteral("chain"));
    ASSERT_FALSE(chain.isEmpty());
    writeFile(home.path(QStringLiteral("incoming/chain.pem")), chain);
    const QString source = home.path(QStringLiteral("incoming/office.ovpn"));
    writeFile(source, "client\nca chain.pem\npkcs12 key.p12\nremote a\n");
    const QString written = QDir::toNativeSeparators(configDir() + QStringLiteral("/office.ovpn"));
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());

    // A wrong password is said at once and asked for again; the user then cancels.
    int asked = 0;
    prompts->files = {source};
    prompts->onContainer = [&](ContainerChoice& choice) {
        EXPECT_EQ(choice.containerPath, container) << "found beside the imported file";
        if (++asked == 2) {
            EXPECT_TRUE(choice.password.isEmpty()) << "the refused password is not offered again";
            return false;
        }
        choice.password = QStringLiteral("wrong pw");
        choice.savePassword = true;
        return true;
    };
    w.importClicked();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(prompts->shown.contains(QStringLiteral("error|The password does not open the key container ") + container +
                                        QStringLiteral(". Type it again, or cancel the import: nothing has been "
                                                       "imported yet.")))
        << prompts->shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFile::exists(written));
    EXPECT_FALSE(QFile::exists(configDir() + QStringLiteral("/chain.pem"))) << "the chain copied for it goes too";
    EXPECT_TRUE(store->entries.isEmpty());

    // Wrong, then right: one configuration, the right password remembered.
    asked = 0;
    prompts->files = {source};
    prompts->onContainer = [&](ContainerChoice& choice) {
        choice.password = ++asked == 1 ? QStringLiteral("wrong pw") : QStringLiteral("right pw");
        choice.savePassword = true;
        return true;
    };
    w.importClicked();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(readFile(written), "client\nca chain.pem\npkcs12 \"" + container.toUtf8() + "\"\nremote a\n");
    EXPECT_EQ(store->entries.value(written), QStringLiteral("right pw"));
    EXPECT_EQ(readFile(configDir() + QStringLiteral("/chain.pem")), chain);

    // A password left empty and not remembered is asked at connection time, as before.
    QFile::remove(written);
    store->entries.clear();
    asked = 0;
    prompts->files = {source};
    prompts->onContainer = [&](ContainerChoice&) {
        ++asked;
        return true;
    };
    w.importClicked();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(QFile::exists(written));
}

// The key chosen again for a configuration: a password the container refuses is said, and
// neither the configuration nor the remembered password changes.
TEST_F(ContainerPaths, KeyChoiceSaysAWrongContainerPassword)
{
    const QByteArray bytes = opensslContainer(true, "right pw");
    ASSERT_FALSE(bytes.isEmpty());
    writeFile(configDir() + QStringLiteral("/office.p12"), bytes);
    const QString config = configDir() + QStringLiteral("/office.ovpn");
    const QByteArray text = "client\nremote a 1194\npkcs12 office.p12\n";
    writeFile(config, text);
    const QString key = QDir::toNativeSeparators(config);
    store->entries[key] = QStringLiteral("right pw");
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const QString container = QDir::toNativeSeparators(configDir() + QStringLiteral("/office.p12"));
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "remembered" : "not remembered");
        prompts->onContainer = [save](ContainerChoice& choice) {
            choice.password = QStringLiteral("wrong pw");
            choice.savePassword = save;
            return true;
        };
        w.selectConfigurationKey(key, true);
        EXPECT_EQ(prompts->shown.last(), QStringLiteral("error|The password does not open the key container ") + container +
                                             QStringLiteral("; the configuration was not changed"));
        EXPECT_EQ(readFile(config), text);
        EXPECT_EQ(store->entries.value(key), QStringLiteral("right pw"));
    }
    // The right one keeps the configuration's own relative name for the same container.
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.password = QStringLiteral("right pw");
        choice.savePassword = true;
        return true;
    };
    w.selectConfigurationKey(key, true);
    EXPECT_EQ(readFile(config), QByteArray("client\nremote a 1194\npkcs12 \"office.p12\"\n"));
    EXPECT_EQ(store->entries.value(key), QStringLiteral("right pw"));
}
