// The container password dialog on the offscreen platform, changing real container files.
#include "DSTU_pkcs.h"
#include "changecryptocontainerpassworddialog.h"
#include "engineloader.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

namespace
{

// Titles and texts of the errors the dialog reports, in order. The reporter appends to both lists
// in one call, so titles[i] and texts[i] belong to the same message.
struct Reported {
    QStringList titles;
    QStringList texts;
};

// Holds the dialog under test and collects its errors in reported instead of showing them. The
// reporter captures this, so the fixture has to stay at one address while the dialog lives.
struct DialogFixture {
    ChangeCryptoContainerPasswordDialog dialog;
    Reported reported;
    DialogFixture()
    {
        dialog.setErrorReporter([this](QWidget*, const QString& title, const QString& text) {
            reported.titles << title;
            reported.texts << text;
        });
    }
    // Looks a widget up by its object name, through all levels of children. The result is null
    // when no child has both that name and type T, so a widget renamed in the dialog must be
    // renamed in these tests too.
    template <typename T> T* child(const char* name) { return dialog.findChild<T*>(QString::fromLatin1(name)); }
    // Sets both fields directly, without focus or key events. Between the two calls the fields may
    // disagree, so the dialog's OK state and error text mean something only after the second.
    void type(const QString& newPassword, const QString& confirmation)
    {
        child<QLineEdit>("m_new_password")->setText(newPassword);
        child<QLineEdit>("m_confirm_password")->setText(confirmation);
    }
};

// A file that can't be opened and an empty one both give an empty array. Tests that compare
// contents before and after therefore first assert that the container was made.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A DSTU key container made with the engine loaded into this process.
QString makeDstuContainer(const QTemporaryDir& dir, const char* password)
{
    // Shared by all calls in the process. After a failed load the handle stays empty, so the next
    // call tries the load again.
    static EngineHandle* engine = new EngineHandle; // kept to the end of the process
    if (!*engine) {
        QString error;
        *engine = loadCryptoEngine(error, QStringLiteral(ORVANE_ENGINE_MODULE));
        if (!*engine)
            return {};
    }
    // No engine is named here, so OpenSSL looks for the algorithm among those already registered.
    // That is why the engine has to be loaded first.
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(NID_dstu4145le, nullptr);
    EVP_PKEY* key = nullptr;
    // The order is fixed: keygen_init opens the operation, the curve is set on it, and then the
    // key is made. These OpenSSL calls report failure as zero or a negative number, hence "<= 0"
    // and not a plain test for false.
    if (!context || EVP_PKEY_keygen_init(context) <= 0 || EVP_PKEY_CTX_ctrl_str(context, "curve", "uacurve257") <= 0 ||
        EVP_PKEY_keygen(context, &key) <= 0)
        key = nullptr;
    // Accepts null, so a context that could not be created needs no branch of its own. The
    // generated key has its own lifetime and outlives the context.
    EVP_PKEY_CTX_free(context);
    if (!key)
        return {};
    PKCS12* p12 = dstu_PKCS12_create(password, nullptr, key, nullptr, nullptr, 0, nullptr, 0);
    EVP_PKEY_free(key);
    // A null pointer makes i2d_PKCS12 allocate the buffer itself and return its length. The buffer
    // then belongs to this function and goes back through OPENSSL_free. Without a container the
    // length stays 0 and the check below ends in an empty path.
    unsigned char* der = nullptr;
    const int length = p12 ? i2d_PKCS12(p12, &der) : 0;
    PKCS12_free(p12);
    // The Cyrillic name makes the tests that use a container also cover a path outside ASCII.
    const QString path = dir.filePath(QStringLiteral("контейнер.pfx"));
    QFile file(path);
    if (length <= 0 || !file.open(QIODevice::WriteOnly))
        return {};
    // QFile buffers the write. The file is closed when it goes out of scope at the return, so the
    // caller finds the complete container on disk.
    file.write(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return path;
}

// Whether the container file is a PKCS#12 whose MAC that password opens.
bool macVerifies(const QString& path, const char* password)
{
    const QByteArray data = readFile(path);
    // d2i_PKCS12 moves the pointer it is given past the parsed bytes, so it gets a separate
    // variable and data keeps its own start.
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, data.size());
    // Length -1 means the password ends at its zero byte. Its bytes are used as written in the
    // source, which for the Cyrillic passwords is several per letter.
    const bool verified = p12 && PKCS12_verify_mac(p12, password, -1) == 1;
    PKCS12_free(p12);
    // A failed parse or MAC check leaves entries in the thread's OpenSSL error queue. Clearing
    // them keeps a later call from reporting them as its own.
    ERR_clear_error();
    return verified;
}

} // namespace

TEST(ContainerPasswordDialog, PathLabelKeepsTheLastFiftyCharacters)
{
    DialogFixture f;
    const QString fifty(50, QLatin1Char('a'));
    f.dialog.setContainerPath(fifty);
    EXPECT_EQ(f.child<QLabel>("m_label_crypto_container_name")->text(), fifty);
    // One character over the limit: "b" plus fifty "a" loses the "b" and shows as "..." plus fifty
    // "a", 53 characters in all. The dots come on top of the fifty.
    const QString fiftyOne = QStringLiteral("b") + fifty;
    f.dialog.setContainerPath(fiftyOne);
    EXPECT_EQ(f.child<QLabel>("m_label_crypto_container_name")->text(), QStringLiteral("...") + fifty);
    EXPECT_EQ(f.dialog.size(), QSize(500, 200));
}

namespace
{

// A key as the user presses it: into whatever has the focus.
void press(QDialog& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Without a focused child the key goes to the dialog itself. A key that the focused field
    // doesn't handle, such as Escape, travels up to the dialog, which is how one helper covers
    // both.
    QTest::keyClick(dialog.focusWidget() ? dialog.focusWidget() : &dialog, key, modifiers);
}

// Sends real key events to the focused widget, unlike DialogFixture::type, so text lands in the
// wrong field if the focus is wrong.
void typeText(QDialog& dialog, const QString& text)
{
    QTest::keyClicks(dialog.focusWidget() ? dialog.focusWidget() : &dialog, text);
}

void showActive(QDialog& dialog)
{
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    // Focus follows activation, so keys wait until the window is active. A failed assertion leaves
    // this helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

} // namespace

// The whole change with the keyboard alone: the dialog opens in the old password, Tab goes
// field by field, the eye buttons come after Cancel and toggle with Space, Enter changes.
TEST(ContainerPasswordDialog, KeyboardAloneChangesThePassword)
{
    QTemporaryDir dir;
    const QString path = makeDstuContainer(dir, "old-secret");
    ASSERT_FALSE(path.isEmpty());
    DialogFixture f;
    QSignalSpy accepted(&f.dialog, &QDialog::accepted);
    f.dialog.setContainerKind(2);
    f.dialog.setContainerPath(path);
    showActive(f.dialog);
    EXPECT_EQ(f.dialog.focusWidget(), f.child<QLineEdit>("m_old_password"));
    typeText(f.dialog, QStringLiteral("old-secret"));
    press(f.dialog, Qt::Key_Tab);
    EXPECT_EQ(f.dialog.focusWidget(), f.child<QLineEdit>("m_new_password"));
    typeText(f.dialog, QStringLiteral("new-secret"));
    press(f.dialog, Qt::Key_Tab);
    EXPECT_EQ(f.dialog.focusWidget(), f.child<QLineEdit>("m_confirm_password"));
    typeText(f.dialog, QStringLiteral("new-secret"));
    // Tab skips disabled widgets, so finding m_okButton first also shows that the matching
    // passwords have enabled it.
    const char* const after[] = {"m_okButton", "m_cancelButton", "m_button_show_old_pass", "m_button_show_new_pass"};
    for (const char* name : after) {
        press(f.dialog, Qt::Key_Tab);
        ASSERT_NE(f.dialog.focusWidget(), nullptr);
        EXPECT_EQ(f.dialog.focusWidget()->objectName(), QString::fromLatin1(name));
    }
    // The loop ended on m_button_show_new_pass, so Space presses that eye button, which uncovers
    // the new password and its confirmation together.
    press(f.dialog, Qt::Key_Space);
    EXPECT_EQ(f.child<QLineEdit>("m_new_password")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(f.child<QLineEdit>("m_confirm_password")->echoMode(), QLineEdit::Normal);
    press(f.dialog, Qt::Key_Tab);
    EXPECT_EQ(f.dialog.focusWidget(), f.child<QLineEdit>("m_old_password")) << "round to the start";
    press(f.dialog, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_TRUE(f.reported.texts.isEmpty()) << f.reported.texts.join('\n').toStdString();
    EXPECT_TRUE(macVerifies(path, "new-secret"));
}

// A remembered old password is filled in: the first keystroke goes to the new one. Escape
// leaves the container as it was.
TEST(ContainerPasswordDialog, FilledOldPasswordStartsInTheNewAndEscapeChangesNothing)
{
    QTemporaryDir dir;
    const QString path = makeDstuContainer(dir, "old-secret");
    ASSERT_FALSE(path.isEmpty());
    const QByteArray before = readFile(path);
    DialogFixture f;
    QSignalSpy rejected(&f.dialog, &QDialog::rejected);
    f.dialog.setContainerKind(2);
    f.dialog.setContainerPath(path);
    // Set before the dialog is shown, because the check below looks at the focus it opens with.
    f.dialog.setOldPassword(QStringLiteral("old-secret"));
    showActive(f.dialog);
    EXPECT_EQ(f.dialog.focusWidget(), f.child<QLineEdit>("m_new_password"));
    typeText(f.dialog, QStringLiteral("new-secret"));
    press(f.dialog, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_FALSE(f.dialog.isVisible());
    EXPECT_EQ(readFile(path), before);
}

TEST(ContainerPasswordDialog, EyeButtonsShowAndHideOnPress)
{
    DialogFixture f;
    f.dialog.show();
    for (const char* name : {"m_new_password", "m_old_password"}) {
        SCOPED_TRACE(name);
        const bool isNew = QByteArray(name) == "m_new_password";
        auto* button = f.child<QPushButton>(isNew ? "m_button_show_new_pass" : "m_button_show_old_pass");
        auto* field = f.child<QLineEdit>(name);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(button->icon().pixmap(16).isNull()); // the picture comes from the resources
        // Press and release are sent apart to show that the field changes on the press. The second
        // press, after a release, hides the text again.
        QTest::mousePress(button, Qt::LeftButton);
        EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(button->property("iconPath").toString(), QStringLiteral(":/images/buttons/eye_open.png"));
        if (isNew) {
            EXPECT_EQ(f.child<QLineEdit>("m_confirm_password")->echoMode(), QLineEdit::Normal);
        }
        QTest::mouseRelease(button, Qt::LeftButton);
        QTest::mousePress(button, Qt::LeftButton);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(button->property("iconPath").toString(), QStringLiteral(":/images/buttons/eye_close.png"));
        QTest::mouseRelease(button, Qt::LeftButton);
    }
}

TEST(ContainerPasswordDialog, NewPasswordFollowsTheRequestFormRule)
{
    DialogFixture f;
    auto* ok = f.child<QPushButton>("m_okButton");
    auto* error = f.child<QLabel>("m_error");
    struct Case {
        const char* newPassword;
        const char* confirmation;
        bool accepted;
        const char* error;
    };
    // Length is checked before equality: two empty fields match, yet the length message appears.
    // The cases share one dialog, so the first accepted one also shows that the earlier mismatch
    // text is cleared. The old password is left unset throughout, so OK depends on the new pair
    // alone.
    for (const Case& c : {Case{"", "", false, "The password can not be less than 8 characters"},
                          Case{"1234567", "1234567", false, "The password can not be less than 8 characters"},
                          Case{"12345678", "12345679", false, "Passwords didn't match"},
                          Case{"12345678", "", false, "Passwords didn't match"},
                          Case{"12345678", "12345678", true, ""},
                          Case{"довгий пароль", "довгий пароль", true, ""}}) {
        SCOPED_TRACE(c.newPassword);
        f.type(QString::fromUtf8(c.newPassword), QString::fromUtf8(c.confirmation));
        EXPECT_EQ(ok->isEnabled(), c.accepted);
        EXPECT_EQ(error->text(), QString::fromUtf8(c.error));
    }
    // Called directly with a broken rule, the slot still refuses and touches nothing.
    f.dialog.setContainerKind(2);
    f.dialog.setContainerPath(QStringLiteral("/nonexistent/never-written.pfx"));
    f.type(QStringLiteral("short"), QStringLiteral("short"));
    EXPECT_FALSE(f.dialog.changePassword());
    EXPECT_FALSE(QFile::exists(QStringLiteral("/nonexistent/never-written.pfx")));
}

TEST(ContainerPasswordDialog, KindsOtherThanFilesAreRefused)
{
    struct Case {
        int kind;
        const char* text; // null: no message
    };
    for (const Case& c : {Case{1, "Currently not supported to change password from PKCS11 container"},
                          Case{0, "Non identified PKCS type"}, Case{7, nullptr}}) {
        SCOPED_TRACE(c.kind);
        // A fresh dialog for each kind, so the rejected count and the collected messages start
        // from zero.
        DialogFixture f;
        QSignalSpy rejected(&f.dialog, &QDialog::rejected);
        f.dialog.setContainerKind(c.kind);
        f.type(QStringLiteral("12345678"), QStringLiteral("12345678"));
        EXPECT_FALSE(f.dialog.changePassword());
        EXPECT_EQ(rejected.count(), 1);
        if (c.text) {
            EXPECT_EQ(f.reported.titles, QStringList{QStringLiteral("Error")});
            EXPECT_EQ(f.reported.texts, QStringList{QString::fromLatin1(c.text)});
        } else {
            EXPECT_TRUE(f.reported.texts.isEmpty());
        }
    }
}

TEST(ContainerPasswordDialog, ChangesAFileContainerAndStaysOpenOnAWrongPassword)
{
    QTemporaryDir dir;
    const QString path = makeDstuContainer(dir, "старий пароль");
    ASSERT_FALSE(path.isEmpty());
    const QByteArray before = readFile(path);

    DialogFixture f;
    QSignalSpy rejected(&f.dialog, &QDialog::rejected);
    QSignalSpy accepted(&f.dialog, &QDialog::accepted);
    f.dialog.setContainerKind(2);
    f.dialog.setContainerPath(path);
    // The wrong password goes first, so the same dialog object and the same file then serve the
    // successful change.
    f.dialog.setOldPassword(QStringLiteral("не той"));
    f.type(QStringLiteral("новий пароль"), QStringLiteral("новий пароль"));
    EXPECT_FALSE(f.dialog.changePassword());
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(f.dialog.result(), QDialog::Rejected);
    ASSERT_EQ(f.reported.texts.size(), 1);
    EXPECT_EQ(f.reported.texts[0],
              QStringLiteral("Error during changing changing password from PKCS12 container: Invalid password"));
    // Compared byte for byte: a refused old password must not rewrite the container, even with
    // equivalent contents.
    EXPECT_EQ(readFile(path), before);

    f.dialog.setOldPassword(QStringLiteral("старий пароль"));
    // The new password and confirmation typed earlier still stand, so OK is enabled. This time the
    // change goes through the button instead of a direct call to the slot.
    QTest::mouseClick(f.child<QPushButton>("m_okButton"), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(f.dialog.newPassword(), QStringLiteral("новий пароль"));
    EXPECT_TRUE(macVerifies(path, "новий пароль"));
}
