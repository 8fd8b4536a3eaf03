// The request form on the offscreen platform: its input rules typed key by key, the subject
// it hands on, and the token binding against a real SoftHSM2 token.
#include "csrgeneratordlg.h"
#include "selectitemlistdlg.h"
#include "test_support.h"
#include "token_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using orvane::keyboard::KeyboardProbe;
using orvane::keyboard::KeyboardState;

namespace {

class NoKeyboard : public KeyboardProbe {
public:
    std::optional<KeyboardState> read() override { return std::nullopt; }
};

struct Form {
    Form()
    {
        dialog.setKeyboardProbe(std::make_unique<NoKeyboard>());
        dialog.setErrorReporter([this](QWidget*, const QString& title, const QString& text) {
            errors << title + QLatin1Char('|') + text;
        });
    }
    QLineEdit* edit(const char* name) { return dialog.findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QString error() { return dialog.findChild<QLabel*>(QStringLiteral("m_error"))->text(); }
    bool ok() { return dialog.findChild<QPushButton*>(QStringLiteral("m_okButton"))->isEnabled(); }
    // Types as a user does, so that validators and textEdited take part.
    void type(const char* name, const QString& text)
    {
        QLineEdit* e = edit(name);
        e->setFocus();
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            return QTest::keyClicks(e, text);
        // QTest has no key codes beyond ASCII: such text arrives as an input method commit.
        e->insert(text);
        emit e->textEdited(e->text());
    }

    CSRGeneratorDlg dialog;
    QStringList errors;
};

} // namespace

TEST(CsrForm, StartsEmptyWithOkDisabled)
{
    Form f;
    EXPECT_EQ(f.dialog.windowTitle(), QStringLiteral("Generate certificate signing request"));
    EXPECT_EQ(f.edit("m_C")->text(), QStringLiteral("UA"));
    EXPECT_FALSE(f.ok());
    auto* algorithm = f.dialog.findChild<QComboBox*>(QStringLiteral("m_algorithm"));
    ASSERT_EQ(algorithm->count(), 4);
    EXPECT_EQ(algorithm->currentIndex(), 0);
    EXPECT_EQ(algorithm->itemText(3), QStringLiteral("ECDSA-256"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(algorithm->itemData(i).toUInt(), unsigned(i));
}

// Each row types into the fields in order, starting from a fresh form.
TEST(CsrForm, InputRules)
{
    struct Row {
        const char* what;
        QString cn, dem, tin, password, confirmation;
        QString wantDem, wantTin; // field texts after typing (refused keys dropped)
        QString wantError;
    };
    const QString good = QStringLiteral("secret12");
    const std::vector<Row> rows = {
        {"all rules met", "Ivan", "", "1234567890", good, good, "", "1234567890", ""},
        {"nine-digit TIN", "Ivan", "", "123456789", good, good, "", "123456789", ""},
        {"letters and six digits", "Ivan", "", "AB123456", good, good, "", "AB123456", ""},
        {"three letters and six digits", "Ivan", "", "abc123456", good, good, "", "abc123456", ""},
        {"empty full name", "", "", "1234567890", good, good, "", "1234567890", "Full name can not be empty"},
        {"dash follows the eighth digit", "Ivan", "1234567812345", "1234567890", good, good, "12345678-12345",
         "1234567890", ""},
        {"four digits after the dash", "Ivan", "123456781234", "1234567890", good, good, "12345678-1234",
         "1234567890", "Dem.register number is not valid"},
        {"letters in the registry number are refused", "Ivan", "12a34", "1234567890", good, good, "1234", "1234567890",
         "Dem.register number is not valid"},
        {"empty TIN", "Ivan", "", "", good, good, "", "", "TIN can not be empty"},
        {"eight digits can be typed but are not a TIN", "Ivan", "", "12345678", good, good, "", "12345678",
         "TIN is not valid"},
        {"a digit after one letter is refused", "Ivan", "", "A1", good, good, "", "A", "TIN is not valid"},
        {"a fourth letter is refused", "Ivan", "", "ABCD123456", good, good, "", "ABC123456", ""},
        {"eleven digits are refused", "Ivan", "", "12345678901", good, good, "", "1234567890", ""},
        {"seven-character password", "Ivan", "", "1234567890", "secret1", "secret1", "", "1234567890",
         "The password can not be less than 8 characters"},
        {"confirmation differs in case", "Ivan", "", "1234567890", good, "Secret12", "", "1234567890",
         "Passwords didn't match"},
        {"name rule comes first", "", "1234", "", "x", "", "1234", "", "Full name can not be empty"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Form f;
        f.type("m_CN", row.cn);
        f.type("m_DemRegisterNum", row.dem);
        f.type("m_TIN", row.tin);
        f.type("m_password", row.password);
        f.type("m_passwordConfirmation", row.confirmation);
        if (row.cn.isEmpty()) // a full name typed and erased runs the check like a user's edit
            f.type("m_CN", QStringLiteral("x")), QTest::keyClick(f.edit("m_CN"), Qt::Key_Backspace);
        EXPECT_EQ(f.edit("m_DemRegisterNum")->text(), row.wantDem);
        EXPECT_EQ(f.edit("m_TIN")->text(), row.wantTin);
        EXPECT_EQ(f.error(), row.wantError);
        EXPECT_EQ(f.ok(), row.wantError.isEmpty());
    }
}

TEST(CsrForm, RegistryNumberDash)
{
    Form f;
    QLineEdit* dem = f.edit("m_DemRegisterNum");
    f.type("m_DemRegisterNum", QStringLiteral("12345678"));
    EXPECT_EQ(dem->text(), QStringLiteral("12345678-"));
    EXPECT_EQ(dem->cursorPosition(), 9);
    QTest::keyClick(dem, Qt::Key_Backspace);
    EXPECT_EQ(dem->text(), QStringLiteral("1234567")) << "erasing the dash takes the digit before it";

    // Eight digits pasted into the empty field at once get no dash.
    Form pasted;
    QLineEdit* other = pasted.edit("m_DemRegisterNum");
    other->setFocus();
    other->insert(QStringLiteral("12345678"));
    emit other->textEdited(other->text());
    EXPECT_EQ(other->text(), QStringLiteral("12345678"));
}

TEST(CsrForm, OptionalFieldsLeaveOkAsItWas)
{
    Form f;
    f.type("m_CN", QStringLiteral("Іван Петренко"));
    f.type("m_TIN", QStringLiteral("1234567890"));
    f.type("m_password", QStringLiteral("secret12"));
    f.type("m_passwordConfirmation", QStringLiteral("secret12"));
    ASSERT_TRUE(f.ok());
    f.type("m_O", QStringLiteral("Org"));
    f.edit("m_C")->clear();
    EXPECT_TRUE(f.ok());
    f.type("m_STREET", QStringLiteral(" Main st. "));
    f.dialog.findChild<QComboBox*>(QStringLiteral("m_algorithm"))->setCurrentIndex(3);

    std::unique_ptr<CsrSubject> s(f.dialog.csrSubject());
    EXPECT_EQ(s->commonName, "Іван Петренко");
    EXPECT_EQ(s->organization, "Org");
    EXPECT_EQ(s->street, " Main st. ") << "not trimmed";
    EXPECT_EQ(s->country, "");
    EXPECT_EQ(s->taxpayerNumber, "1234567890");
    EXPECT_EQ(s->algorithm, CsrKeyEcdsa256);
    EXPECT_EQ(s->tokenSlot, -1);
    EXPECT_EQ(f.dialog.password(), QStringLiteral("secret12"));
}

// Enter in a field of the form means OK: nothing while the form is incomplete, the dialog's
// acceptance once it is complete; the other buttons act only when clicked.
TEST(CsrForm, EnterMeansOkAndNothingElse)
{
    Form f;
    f.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.dialog));
    auto* pickup = f.dialog.findChild<QPushButton*>(QStringLiteral("m_pickupFromKeyStorageButton"));
    ASSERT_NE(pickup, nullptr);
    int pickups = 0;
    QObject::connect(pickup, &QPushButton::pressed, [&] { ++pickups; });
    QObject::connect(pickup, &QPushButton::clicked, [&] { ++pickups; });
    f.type("m_CN", QStringLiteral("Ivan"));
    QTest::keyClick(f.edit("m_CN"), Qt::Key_Return);
    EXPECT_TRUE(f.dialog.isVisible()) << "an incomplete form stays";
    f.type("m_TIN", QStringLiteral("1234567890"));
    f.type("m_password", QStringLiteral("secret12"));
    f.type("m_passwordConfirmation", QStringLiteral("secret12"));
    ASSERT_TRUE(f.ok());
    QTest::keyClick(f.edit("m_passwordConfirmation"), Qt::Key_Enter);
    EXPECT_FALSE(f.dialog.isVisible());
    EXPECT_EQ(f.dialog.result(), QDialog::Accepted);
    EXPECT_EQ(pickups, 0);
}

namespace {

// Answers the next modal list dialog: picks `row` (or cancels with -1) once it shows.
void answerItemList(int row, QStringList* seen, QString* title)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, row, seen, title] {
        ORXSelectItemListDlg* dialog = nullptr;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<ORXSelectItemListDlg*>(w); d && d->isVisible())
                dialog = d;
        if (!dialog)
            return;
        poll->deleteLater();
        poll->stop();
        *title = dialog->windowTitle();
        for (int i = 0; i < dialog->valuesList()->count(); ++i)
            seen->append(dialog->valuesList()->item(i)->text());
        if (row < 0)
            return dialog->reject();
        dialog->valuesList()->setCurrentRow(row);
        dialog->findChild<QPushButton*>(QStringLiteral("m_okButton"))->click();
    });
    poll->start(20);
}

class CsrFormOnToken : public SoftHsmToken {
protected:
    void SetUp() override
    {
        SoftHsmToken::SetUp();
        ::setenv("ORVANE_PKCS11_MODULE", SOFTHSM2_MODULE, 1);
        auto token = loggedIn();
        TokenSlotInfo* records = nullptr;
        CK_ULONG count = 0;
        ASSERT_TRUE(token->listTokens(&records, &count));
        ASSERT_EQ(count, 1u);
        m_slot = records[0].slotId;
        m_serial = QString::fromLatin1(records[0].serialNumber, 16);
        std::free(records);
    }
    void TearDown() override
    {
        ::unsetenv("ORVANE_PKCS11_MODULE");
        SoftHsmToken::TearDown();
    }
    CK_SLOT_ID m_slot = 0;
    QString m_serial;
};

} // namespace

TEST_F(CsrFormOnToken, TokenLineFindsItsSlot)
{
    IsolatedHome home;
    Form f;
    ASSERT_TRUE(f.dialog.setKeyStorage(1, QStringLiteral("SoftHSM slot [SoftHSM v2] s/n:") + m_serial, QStringLiteral("1234")));
    EXPECT_EQ(f.dialog.tokenSlot(), int(m_slot));
    EXPECT_TRUE(f.errors.isEmpty());
    std::unique_ptr<CsrSubject> s(f.dialog.csrSubject());
    EXPECT_EQ(s->tokenSlot, int(m_slot));

    // A line of another token, and a short line compared whole, open the form with no slot.
    Form other;
    ASSERT_TRUE(other.dialog.setKeyStorage(2, QStringLiteral("x s/n:0000000000000000"), QString()));
    EXPECT_EQ(other.dialog.tokenSlot(), -1);
    Form shortLine;
    ASSERT_TRUE(shortLine.dialog.setKeyStorage(1, m_serial.left(8), QString()));
    EXPECT_EQ(shortLine.dialog.tokenSlot(), -1);
}

TEST_F(CsrFormOnToken, EmptyPathAsksForTheToken)
{
    IsolatedHome home;
    Form f;
    QStringList offered;
    QString title;
    answerItemList(0, &offered, &title);
    ASSERT_TRUE(f.dialog.setKeyStorage(0, QString(), QString()));
    EXPECT_EQ(title, QStringLiteral("Select token"));
    ASSERT_EQ(offered.size(), 1);
    // The token's label, not the slot's description, and no padding.
    EXPECT_EQ(offered.first(), QStringLiteral("orvane [SoftHSM v2] s/n:%1").arg(m_serial.trimmed()));
    EXPECT_EQ(f.dialog.containerPath(), offered.first());
    EXPECT_EQ(f.dialog.tokenSlot(), int(m_slot));

    Form cancelled;
    offered.clear();
    answerItemList(-1, &offered, &title);
    EXPECT_FALSE(cancelled.dialog.setKeyStorage(1, QString(), QString()));
    EXPECT_TRUE(cancelled.errors.isEmpty()) << "a cancel is no error";
}

TEST_F(CsrFormOnToken, NoTokenRefusesTheFormButNotForAFileContainer)
{
    IsolatedHome home;
    ::setenv("SOFTHSM2_CONF", "/nonexistent/softhsm2.conf", 1);
    orvane::pkcs11::finalizeModules();
    Form f;
    EXPECT_FALSE(f.dialog.setKeyStorage(1, QStringLiteral("line s/n:0123456789abcdef"), QString()));
    // The reason names the module that was tried.
    ASSERT_EQ(f.errors.size(), 1);
    EXPECT_TRUE(f.errors[0].startsWith(QStringLiteral("Error|Cannot init token comunicator\n"))) << f.errors[0].toStdString();
    EXPECT_TRUE(f.errors[0].contains(QStringLiteral("(PKCS#11 module: /"))) << f.errors[0].toStdString();

    Form file;
    EXPECT_TRUE(file.dialog.setKeyStorage(0, QStringLiteral("/home/u/key.pfx"), QStringLiteral("pw")));
    EXPECT_TRUE(file.errors.isEmpty());
    EXPECT_EQ(file.dialog.tokenSlot(), -1);
}

namespace {

QList<unsigned int> offeredAlgorithms(CSRGeneratorDlg& dialog)
{
    QList<unsigned int> offered;
    auto* box = dialog.findChild<QComboBox*>(QStringLiteral("m_algorithm"));
    for (int i = 0; i < box->count(); ++i)
        offered << box->itemData(i).toUInt();
    return offered;
}

} // namespace

TEST_F(CsrFormOnToken, OnlyAlgorithmsTheTokenGeneratesAreOffered)
{
    IsolatedHome home;
    // SoftHSM2 generates RSA and EC pairs, not DSTU ones; a file container keys in software.
    Form token;
    ASSERT_TRUE(token.dialog.setKeyStorage(1, QStringLiteral("SoftHSM slot [SoftHSM v2] s/n:") + m_serial,
                                           QStringLiteral("1234")));
    EXPECT_EQ(offeredAlgorithms(token.dialog), (QList<unsigned int>{CsrKeyRsa4096, CsrKeyRsa2048, CsrKeyEcdsa256}));
    EXPECT_TRUE(token.errors.isEmpty());
    Form file;
    ASSERT_TRUE(file.dialog.setKeyStorage(0, QStringLiteral("/home/u/key.pfx"), QStringLiteral("pw")));
    EXPECT_EQ(offeredAlgorithms(file.dialog).size(), int(kCsrKeyAlgorithmCount));

    // A token of the vendor's DSTU mechanisms is offered DSTU keys; the same token without them is not.
    ::setenv("ORVANE_PKCS11_MODULE", SCRIPTED_P11_MODULE, 1);
    ::setenv("ORVANE_TEST_P11", "dstu=1", 1);
    Form dstu;
    ASSERT_TRUE(dstu.dialog.setKeyStorage(1, QStringLiteral("0001"), QString()));
    EXPECT_EQ(dstu.dialog.tokenSlot(), 10);
    EXPECT_EQ(offeredAlgorithms(dstu.dialog).size(), int(kCsrKeyAlgorithmCount));
    ::setenv("ORVANE_TEST_P11", "dstu=0", 1);
    Form plain;
    ASSERT_TRUE(plain.dialog.setKeyStorage(1, QStringLiteral("0001"), QString()));
    EXPECT_FALSE(offeredAlgorithms(plain.dialog).contains(CsrKeyDstu4145_257));
    ::unsetenv("ORVANE_TEST_P11");
}
