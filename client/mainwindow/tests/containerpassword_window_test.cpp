// The row's "Change key container password": the real dialog changes a real container file and
// the credential cache follows it.
#include "DSTU_pkcs.h"
#include "changecryptocontainerpassworddialog.h"
#include "engineloader.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include <functional>

using namespace windowtest;

namespace {

// A DSTU key container made with the engine loaded into this process.
bool writeDstuContainer(const QString& path, const char* password)
{
    // Generating a DSTU key needs the algorithm the engine registers, so nothing is tried without
    // it; the callers' ASSERT_TRUE then ends the test.
    if (!engineLoaded())
        return false;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(NID_dstu4145le, nullptr);
    EVP_PKEY* key = nullptr;
    // The chain stops at the first failing step, so a null context is never used;
    // EVP_PKEY_CTX_free below accepts null, which lets success and failure share one cleanup.
    if (!context || EVP_PKEY_keygen_init(context) <= 0 || EVP_PKEY_CTX_ctrl_str(context, "curve", "uacurve257") <= 0 ||
        EVP_PKEY_keygen(context, &key) <= 0)
        key = nullptr;
    EVP_PKEY_CTX_free(context);
    if (!key)
        return false;
    PKCS12* p12 = dstu_PKCS12_create(password, nullptr, key, nullptr, nullptr, 0, nullptr, 0);
    EVP_PKEY_free(key);
    unsigned char* der = nullptr;
    // With der null, i2d_PKCS12 allocates the buffer itself, so it has to be released with
    // OPENSSL_free.
    const int length = p12 ? i2d_PKCS12(p12, &der) : 0;
    PKCS12_free(p12);
    QFile file(path);
    // The length is tested before the open, so a container that could not be made or encoded
    // (length 0 or negative) leaves no empty file behind.
    const bool written = length > 0 && file.open(QIODevice::WriteOnly) &&
                         file.write(reinterpret_cast<const char*>(der), length) == length;
    OPENSSL_free(der);
    return written;
}

// Tells whether a password belongs to the container by its MAC, without decrypting the key. A
// missing or unparsable file gives a null p12 and so false, the same answer as a wrong password.
bool macVerifies(const QString& path, const QString& password)
{
    const QByteArray der = readFile(path);
    // d2i_PKCS12 moves the pointer it is given past what it parsed, hence a separate p; it points
    // into der, which has to stay alive and unchanged meanwhile.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, der.size());
    const QByteArray utf8 = password.toUtf8();
    const bool ok = p12 && PKCS12_verify_mac(p12, utf8.constData(), utf8.size()) == 1;
    PKCS12_free(p12);
    return ok;
}

// Looks a widget up by object name and type. It returns null when either differs, and the tests
// dereference the result unchecked, so renaming a widget in the dialog has to be followed here.
template <typename T> T* child(QWidget& dialog, const char* name)
{
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

using ContainerPasswordFromRow = WindowFixture;

} // namespace

TEST_F(ContainerPasswordFromRow, ChangesTheFileAndTheCachedPassword)
{
    // The space in the name is why the configuration below has to quote the path.
    const QString container = home.path(QStringLiteral("office key.pfx"));
    ASSERT_TRUE(writeDstuContainer(container, "old secret"));
    const QString path = configDir() + QStringLiteral("/office.ovpn");
    writeFile(path, "client\nremote a 1194\npkcs12 \"" + container.toUtf8() + "\"\n");
    // The cache is keyed by the configuration's path in native separators, not by the container's
    // path; the same string is handed to changeContainerPassword.
    const QString key = QDir::toNativeSeparators(path);
    store->entries[key] = QStringLiteral("old secret");
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    ASSERT_TRUE(byName(QStringLiteral("office")));
    const QByteArray before = readFile(container);

    // A wrong old password: the dialog says so and stays open, the file is untouched; then Cancel.
    bool seen = false;
    // Registered before the action is triggered, because the modal dialog holds that call until
    // the handler closes it. The expectations inside run only if the dialog opens, which is what
    // seen proves afterwards.
    whenModalOpens<ChangeCryptoContainerPasswordDialog>([&](ChangeCryptoContainerPasswordDialog& d) {
        seen = true;
        EXPECT_EQ(child<QLineEdit>(d, "m_old_password")->text(), QStringLiteral("old secret")) << "filled from the cache";
        child<QLineEdit>(d, "m_old_password")->setText(QStringLiteral("not the one"));
        child<QLineEdit>(d, "m_new_password")->setText(QStringLiteral("new secret"));
        child<QLineEdit>(d, "m_confirm_password")->setText(QStringLiteral("new secret"));
        child<QPushButton>(d, "m_okButton")->click();
        EXPECT_TRUE(d.isVisible());
        child<QPushButton>(d, "m_cancelButton")->click();
    });
    byName(QStringLiteral("office"))->passwordAction->trigger();
    ASSERT_TRUE(seen);
    ASSERT_FALSE(prompts->shown.isEmpty());
    // The text is compared whole, with the kind before the bar, so a change of wording in the
    // dialog has to be repeated here.
    EXPECT_EQ(prompts->shown.last(),
              QStringLiteral("error|Error during changing changing password from PKCS12 container: Invalid password"));
    EXPECT_EQ(readFile(container), before);
    EXPECT_EQ(store->entries.value(key), QStringLiteral("old secret")) << "a cancelled dialog changes no cache";

    // The new password is asked twice: a differing confirmation keeps OK disabled.
    seen = false;
    whenModalOpens<ChangeCryptoContainerPasswordDialog>([&](ChangeCryptoContainerPasswordDialog& d) {
        seen = true;
        // The old password is not typed this time: the field is filled from the cache, which the
        // cancelled round had to leave alone.
        child<QLineEdit>(d, "m_new_password")->setText(QStringLiteral("new secret"));
        // The two differ only in the case of the last letter, so a comparison that ignores case
        // would wrongly enable OK.
        child<QLineEdit>(d, "m_confirm_password")->setText(QStringLiteral("new secreT"));
        EXPECT_FALSE(child<QPushButton>(d, "m_okButton")->isEnabled());
        child<QLineEdit>(d, "m_confirm_password")->setText(QStringLiteral("new secret"));
        EXPECT_TRUE(child<QPushButton>(d, "m_okButton")->isEnabled());
        // No Cancel follows: a successful change has to close the dialog by itself for the call
        // below to return.
        child<QPushButton>(d, "m_okButton")->click();
    });
    const int shownBefore = prompts->shown.size();
    EXPECT_TRUE(w.changeContainerPassword(key));
    ASSERT_TRUE(seen);
    ASSERT_EQ(prompts->shown.size(), shownBefore + 1);
    EXPECT_EQ(prompts->shown.last(), QStringLiteral("info|Password for key container was changed successfully!"));
    EXPECT_NE(readFile(container), before);
    // Changed bytes alone would not show which password now holds, so the new one has to verify
    // and the old one has to fail.
    EXPECT_TRUE(macVerifies(container, QStringLiteral("new secret")));
    EXPECT_FALSE(macVerifies(container, QStringLiteral("old secret")));
    EXPECT_EQ(store->entries.value(key), QStringLiteral("new secret")) << "the next connection finds it";
}

// Nothing remembered before: the new password is not remembered either, and without a keyring
// nothing is said about one.
TEST_F(ContainerPasswordFromRow, RelativeContainerAndNothingCachedBefore)
{
    store->failing = true; // no keyring
    // The VPN program runs in the configuration's folder: a relative container is found there.
    ASSERT_TRUE(writeDstuContainer(configDir() + QStringLiteral("/bank.pfx"), "first pass"));
    const QString path = configDir() + QStringLiteral("/bank.ovpn");
    writeFile(path, "client\npkcs12 bank.pfx\n");
    MainWindow& w = makeWindow();
    whenModalOpens<ChangeCryptoContainerPasswordDialog>([&](ChangeCryptoContainerPasswordDialog& d) {
        EXPECT_TRUE(child<QLineEdit>(d, "m_old_password")->text().isEmpty());
        child<QLineEdit>(d, "m_old_password")->setText(QStringLiteral("first pass"));
        child<QLineEdit>(d, "m_new_password")->setText(QStringLiteral("second pass"));
        child<QLineEdit>(d, "m_confirm_password")->setText(QStringLiteral("second pass"));
        child<QPushButton>(d, "m_okButton")->click();
    });
    EXPECT_TRUE(w.changeContainerPassword(QDir::toNativeSeparators(path)));
    // This also shows that the dialog opened: had the handler not run, the file would still carry
    // "first pass".
    EXPECT_TRUE(macVerifies(configDir() + QStringLiteral("/bank.pfx"), QStringLiteral("second pass")));
    EXPECT_TRUE(store->entries.isEmpty());
    // Comparing the whole list, not its last entry, proves that no message about the keyring came
    // before or after.
    EXPECT_EQ(prompts->shown, QStringList{"info|Password for key container was changed successfully!"});
}

TEST_F(ContainerPasswordFromRow, TokensAreRefusedAndKeylessConfigurationsOpenNoDialog)
{
    const QString token = configDir() + QStringLiteral("/token.ovpn");
    writeFile(token, "client\npkcs11-id 'vendor/model/serial/label/0A'\n");
    const QString key = QDir::toNativeSeparators(token);
    store->entries[key] = QStringLiteral("1234");
    MainWindow& w = makeWindow();
    QString kindText;
    whenModalOpens<ChangeCryptoContainerPasswordDialog>([&](ChangeCryptoContainerPasswordDialog& d) {
        // Copied out because the label goes with the dialog. The text stays empty if no dialog
        // opens, so the comparison below catches that too.
        kindText = child<QLabel>(d, "m_label_crypto_container_name")->text();
        child<QLineEdit>(d, "m_new_password")->setText(QStringLiteral("new pin 5678"));
        child<QLineEdit>(d, "m_confirm_password")->setText(QStringLiteral("new pin 5678"));
        child<QPushButton>(d, "m_okButton")->click();
        // The refusal leaves the dialog open after OK, so Cancel is needed to end it and let the
        // call return false.
        child<QPushButton>(d, "m_cancelButton")->click();
    });
    EXPECT_FALSE(w.changeContainerPassword(key));
    // The id as openvpn reads it: the quotes are the configuration's, not the id's.
    EXPECT_EQ(kindText, QStringLiteral("vendor/model/serial/label/0A"));
    EXPECT_EQ(prompts->shown.last(),
              QStringLiteral("error|Currently not supported to change password from PKCS11 container"));
    EXPECT_EQ(store->entries.value(key), QStringLiteral("1234"));

    const QString bare = configDir() + QStringLiteral("/bare.ovpn");
    // Written after the window was made: the configuration has to be read when the change is asked
    // for, not from an earlier scan.
    writeFile(bare, "client\nremote c 1194\n");
    EXPECT_FALSE(w.changeContainerPassword(QDir::toNativeSeparators(bare)));
    EXPECT_EQ(prompts->shown.last(), QStringLiteral("error|No pkcs12 or pkcs11 entries found in the configuration file"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
