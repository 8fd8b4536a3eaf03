/*
 * Drives the password, code and key prompts, the busy popup and the main window as a user would,
 * and checks what the widgets then show or return. Widgets are looked up by object name, so the
 * names in the forms are part of what these tests depend on. A modal call blocks its caller, so a
 * zero timer is queued before it and the lambda runs inside the nested event loop to press the
 * keys or buttons. The window tests write their configuration files first, then build the window
 * and feed it state lines and counters through its slots.
 */
#include "busypopup.h"
#include "orxxmlfilestorage.h"
#include "customtoolbutton.h"
#include "messageboxes.h"
#include "passworddialog.h"
#include "twofactorpassworddialog.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace windowtest;

// OK follows the user's own edits rather than the field's content, and each press of the eye flips
// the echo mode once.
TEST(PasswordDialog, OkFollowsTypedTextAndTheEyeToggles)
{
    PasswordDialog d;
    auto* edit = d.findChild<QLineEdit*>(QStringLiteral("m_password"));
    auto* ok = d.findChild<QPushButton*>(QStringLiteral("m_okButton"));
    auto* eye = d.findChild<QPushButton*>(QStringLiteral("m_showPassword"));
    auto* hint = d.findChild<QLabel*>(QStringLiteral("m_hintLabel"));
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // One typed letter makes the field non-empty and enables OK; the Backspace below empties it
    // again and must disable OK.
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_TRUE(ok->isEnabled());
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(ok->isEnabled());
    // Text set from code raises QLineEdit's textChanged but not textEdited. OK has to stay
    // disabled here although the field is no longer empty, so switching the dialog to textChanged
    // would break this check.
    edit->setText(QStringLiteral("set by the program"));
    EXPECT_FALSE(ok->isEnabled());
    // The signal is emitted directly, with no mouse event, so the dialog has to act on pressed and
    // not wait for clicked.
    eye->pressed();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    eye->pressed();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    d.setLabelText(QString());
    // isHidden reads the label's own flag. isVisible would be false in both cases, because the
    // dialog itself is never shown in this test.
    EXPECT_TRUE(hint->isHidden());
    d.setLabelText(QStringLiteral("Enter a password from a key container"));
    EXPECT_FALSE(hint->isHidden());
    // password() gives the field's text even while OK is disabled.
    EXPECT_EQ(d.password(), QStringLiteral("set by the program"));
}

// Each opens with the focus in its field: typing and Enter answer it, from the keyboard alone.
// The password dialog's Enter does nothing while the field is empty and is OK after a press on
// the eye (which keeps the focus it took).
TEST(SecretDialogs, TypingAndEnterAnswerThem)
{
    // Runs the dialog modally and feeds it the given steps, returning true only if it was
    // accepted. The timer cannot fire before exec() starts its loop, so the dialog is already open
    // and focused when the first key is sent.
    auto answer = [](QDialog& d, const QStringList& keys) {
        QString typed;
        QTimer::singleShot(0, [&] {
            for (const QString& k : keys) {
                // Looked up again for every step, because a step can move the focus: after the eye
                // is clicked, the next key goes to the eye button and not to the field.
                QWidget* target = d.focusWidget() ? d.focusWidget() : &d;
                if (k == QLatin1String("<eye>"))
                    QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("m_showPassword")), Qt::LeftButton);
                else if (k == QLatin1String("<enter>"))
                    QTest::keyClick(target, Qt::Key_Return);
                else
                    QTest::keyClicks(target, k);
                // Stops as soon as a step has closed the dialog. Going on to the reject() below
                // would overwrite an Accepted result before exec() returns it.
                if (!d.isVisible())
                    return;
            }
            // Without this, exec() would wait for ever and the test would hang instead of failing.
            d.reject(); // the keys did not answer it
        });
        return d.exec() == QDialog::Accepted;
    };
    {
        PasswordDialog d;
        // The first Enter meets an empty field and must leave the dialog open, "pw" fills it, the
        // eye takes the focus, and the last Enter must still count as OK.
        EXPECT_TRUE(answer(d, {"<enter>", "pw", "<eye>", "<enter>"}));
        EXPECT_EQ(d.password(), QStringLiteral("pw"));
    }
    {
        PasswordDialog d;
        // The only Enter leaves the dialog open, so the steps run out, reject() ends it and the
        // helper returns false.
        EXPECT_FALSE(answer(d, {"<enter>"})) << "Enter on an empty field accepted it";
    }
    {
        TwoFactorPasswordDialog d;
        EXPECT_TRUE(answer(d, {"123456", "<enter>"}));
        EXPECT_EQ(d.password(), QStringLiteral("123456"));
    }
}

// Unlike the password dialog, the code is shown in clear from the start, with no eye to press.
TEST(TwoFactorPasswordDialog, ShowsTheCodeAndItsLabel)
{
    TwoFactorPasswordDialog d;
    d.setLabelText(QStringLiteral("Enter 2FA verification code:"));
    d.setPassword(QStringLiteral("123456"));
    EXPECT_EQ(d.password(), QStringLiteral("123456"));
    EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("m_pincode"))->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("m_enterpasswordlabel"))->text(),
              QStringLiteral("Enter 2FA verification code:"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Enter 2FA code"));
}

// The prompt as the connection builds it: the connection, the server's long challenge and the
// instruction. Every line is shown whole, wrapped at words, with the code field below it.
TEST(TwoFactorPasswordDialog, ShowsEveryLineOfALongChallenge)
{
    const QString challenge = QStringLiteral(
        "Please enter the six-digit code that was sent to the telephone number registered for your account "
        "at the office, or the code shown by your authenticator application");
    // Two line breaks make three lines, and the challenge is too long for one row, so at least
    // four rows of text are needed. The height check below uses that number.
    const QString label = QStringLiteral("Connection \"office\"\nThe server says: ") + challenge +
                          QStringLiteral("\nEnter 2FA verification code:");
    TwoFactorPasswordDialog d;
    d.setLabelText(label);
    d.show();
    // Label and button sizes are settled by the layout only when the dialog is shown, so the
    // geometry checks have to come after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    auto* text = d.findChild<QLabel*>(QStringLiteral("m_enterpasswordlabel"));
    auto* code = d.findChild<QLineEdit*>(QStringLiteral("m_pincode"));
    EXPECT_EQ(text->text(), label);
    EXPECT_TRUE(text->wordWrap());
    EXPECT_EQ(text->textFormat(), Qt::PlainText) << "the server's text is not markup";
    // Tall enough for the wrapped text at the width it got, and inside the dialog.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_GE(text->height(), 4 * text->fontMetrics().lineSpacing()) << "three lines, the challenge wrapped";
    // geometry() is relative to the parent widget, so comparing it with the dialog's rect() works
    // only while these widgets are direct children of the dialog.
    EXPECT_TRUE(d.rect().contains(text->geometry()));
    EXPECT_GE(code->y(), text->geometry().bottom()) << "the code field does not cover the instruction";
    EXPECT_TRUE(d.rect().contains(code->geometry()));
    for (const char* button : {"m_okButton", "m_cancelButton"}) {
        auto* b = d.findChild<QPushButton*>(QString::fromLatin1(button));
        EXPECT_TRUE(d.rect().contains(b->geometry())) << button;
        // A button narrower than its size hint would cut its caption.
        EXPECT_GE(b->width(), b->sizeHint().width()) << button;
    }
    d.hide();
}

// Covers three things: a message box that does not block its caller, a key prompt answered by the
// user, and prompts closed by the program.
TEST(DialogWindowPrompts, OutsideTextIsPlainAndPromptsCanBeClosedByTheWindow)
{
    // Declared before the prompts, so it is destroyed after them.
    IsolatedHome home;
    DialogWindowPrompts prompts;
    // The box is open when the call returns.
    prompts.message(nullptr, WindowPrompts::Kind::Error, QStringLiteral("Error"), QStringLiteral("<a href=x>y</a>"));
    // message() hands back no pointer, so the box is found as the application's current modal
    // widget.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // The tags come back as literal characters; with Qt's automatic format they would have been
    // turned into a link.
    EXPECT_EQ(box->text(), QStringLiteral("<a href=x>y</a>"));
    box->accept();
    // Accepting the box must also clear it from the pending state, not just hide it.
    EXPECT_FALSE(messageboxes::pending());

    // The key prompt: typed password and the remember box come back; closing it means cancel.
    QTimer::singleShot(0, [&] {
        // A failed ASSERT in this lambda leaves only the lambda, not the test. The same holds for
        // the other timer lambdas below.
        QWidget* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(prompts.containerPromptVisible());
        QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("m_containerPassword")), QStringLiteral("pw"));
        d->findChild<QCheckBox*>(QStringLiteral("checkboxRememberPassword"))->setChecked(true);
        d->findChild<QPushButton*>(QStringLiteral("m_okButton"))->click();
    });
    ContainerChoice choice;
    ASSERT_TRUE(prompts.chooseContainer(nullptr, choice));
    EXPECT_EQ(choice.password, QStringLiteral("pw"));
    EXPECT_TRUE(choice.savePassword);

    // Two prompts at once (two connections asking): a failure closes both.
    bool inner = true;
    // The first prompt's loop runs this lambda, which queues the close and then opens a second
    // prompt inside that loop. The second prompt's loop runs the close. The inner call has to
    // return first, and only then can the outer one, so one close must end both. "inner" starts as
    // true, so false proves that the second call really returned a cancel.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] { prompts.closeContainerPrompt(); });
        ContainerChoice second;
        inner = prompts.chooseContainer(nullptr, second);
    });
    ContainerChoice cancelled;
    EXPECT_FALSE(prompts.chooseContainer(nullptr, cancelled));
    EXPECT_FALSE(inner);
    EXPECT_FALSE(prompts.containerPromptVisible());
}

// A token's PIN prompt shows the token asked for, not the token the dialog last listed.
TEST(DialogWindowPrompts, ATokenPinPromptShowsTheTokenAskedFor)
{
    IsolatedHome home;
    {
        // The inner scope matters: QSettings writes the file when it is destroyed, so the stored
        // token is on disk before the prompts object is created.
        QSettings ini(dataDirPath() + QStringLiteral("/Tessaly_Client.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Settings/PathHistory/1"), QStringList{QStringLiteral("first [SoftHSM v2] s/n:0123456789abcdef")});
    }
    DialogWindowPrompts prompts;
    QStringList shown;
    // The double space, the tab and the Cyrillic letters must reach the combo box unchanged, so a
    // name that is trimmed, simplified or narrowed to Latin-1 fails. Both rounds use the same
    // prompts object, so the second also shows that the first token does not stick.
    for (const QString& asked : {QStringLiteral("second  card"), QString::fromUtf8("третій\tключ")}) {
        ContainerChoice choice;
        choice.containerType = ContainerChoice::ActiveToken;
        choice.secretRequired = true;
        choice.askedToken = asked;
        QTimer::singleShot(0, [&] {
            QWidget* d = QApplication::activeModalWidget();
            ASSERT_NE(d, nullptr);
            shown << d->findChild<QComboBox*>(QStringLiteral("m_containerPath"))->currentText();
            QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("m_containerPassword")), QStringLiteral("1234"));
            d->findChild<QPushButton*>(QStringLiteral("m_okButton"))->click();
        });
        ASSERT_TRUE(prompts.chooseContainer(nullptr, choice));
    }
    // Comparing the whole list also proves that each round opened one prompt, in order.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("second  card"), QString::fromUtf8("третій\tключ")}));
}

// ContainerChoice works in both directions: its fields fill the prompt, and after OK they hold the
// answer. Three calls on one prompts object show what carries over from one to the next.
TEST(DialogWindowPrompts, KeyPromptStartsFromTheConfigurationsKeyAndKeepsNoPassword)
{
    IsolatedHome home;
    DialogWindowPrompts prompts;
    ContainerChoice choice;
    choice.containerPath = QStringLiteral("/keys/a.pfx");
    choice.password = QStringLiteral("cached");
    QString shownPath, shownPassword;
    // Starts as true, so the false expected below can only come from the check box.
    bool rememberShown = true;
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        shownPath = d->findChild<QComboBox*>(QStringLiteral("m_containerPath"))->currentText();
        shownPassword = d->findChild<QLineEdit*>(QStringLiteral("m_containerPassword"))->text();
        rememberShown = d->findChild<QCheckBox*>(QStringLiteral("checkboxRememberPassword"))->isChecked();
        d->findChild<QPushButton*>(QStringLiteral("m_okButton"))->click();
    });
    ASSERT_TRUE(prompts.chooseContainer(nullptr, choice));
    EXPECT_EQ(shownPath, QStringLiteral("/keys/a.pfx"));
    EXPECT_EQ(shownPassword, QStringLiteral("cached"));
    EXPECT_FALSE(rememberShown);
    EXPECT_EQ(choice.containerPath, QStringLiteral("/keys/a.pfx"));
    // The type was not set on the way in, yet must come back as File together with the path.
    EXPECT_EQ(choice.containerType, ContainerChoice::File);
    EXPECT_EQ(choice.password, QStringLiteral("cached"));

    // The same dialog next time: an empty path keeps what it shows; the password is not kept.
    ContainerChoice next;
    // shownPassword still holds "cached" from the first prompt, so finding it empty afterwards
    // proves that this lambda ran and that the field was cleared.
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        shownPath = d->findChild<QComboBox*>(QStringLiteral("m_containerPath"))->currentText();
        shownPassword = d->findChild<QLineEdit*>(QStringLiteral("m_containerPassword"))->text();
        d->findChild<QPushButton*>(QStringLiteral("m_cancelButton"))->click();
    });
    EXPECT_FALSE(prompts.chooseContainer(nullptr, next));
    EXPECT_EQ(shownPath, QStringLiteral("/keys/a.pfx"));
    EXPECT_TRUE(shownPassword.isEmpty());

    // A token connection names no file: its PIN prompt shows the token kind, not the file left
    // by the earlier prompt.
    ContainerChoice token;
    token.containerType = ContainerChoice::PassiveToken;
    // -1 is what a combo box reports with nothing selected.
    int shownType = -1;
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        shownPath = d->findChild<QComboBox*>(QStringLiteral("m_containerPath"))->currentText();
        shownType = d->findChild<QComboBox*>(QStringLiteral("m_containerType"))->currentIndex();
        d->findChild<QPushButton*>(QStringLiteral("m_cancelButton"))->click();
    });
    EXPECT_FALSE(prompts.chooseContainer(nullptr, token));
    // The index is compared with the enum value directly, so the entries of m_containerType must
    // stay in the order of the enum.
    EXPECT_EQ(shownType, int(ContainerChoice::PassiveToken));
    EXPECT_NE(shownPath, QStringLiteral("/keys/a.pfx"));
}

// The popup takes its place from the anchor when it is constructed; neither widget is ever shown.
TEST(BusyPopup, SitsBesideItsAnchorAsAModalSplash)
{
    QWidget anchor;
    anchor.move(200, 120);
    BusyPopup popup(QStringLiteral("Generating keys"), &anchor);
    // The offset is 150 to the right and 50 down: 200 + 150 = 350 and 120 + 50 = 170.
    EXPECT_EQ(popup.pos(), QPoint(350, 170));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::SplashScreen));
    EXPECT_EQ(popup.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(popup.findChild<QLabel*>(QStringLiteral("labelMessage"))->text(), QStringLiteral("Generating keys"));
    CustomToolButton button;
    // Qt's own default for a tool button is DelayedPopup, so this mode has to be set by the class
    // itself.
    EXPECT_EQ(button.popupMode(), QToolButton::MenuButtonPopup);
}

using Screenshot = WindowFixture;

// Puts one row in each of three states, saves a picture of the window and reads the status lights
// back from its pixels.
TEST_F(Screenshot, WindowWithThreeConfigurationsInDifferentStates)
{
    config(QStringLiteral("Office.ovpn"), {});
    config(QStringLiteral("branch.ovpn"), {});
    // This row gets no event below, so it keeps its initial state and supplies the red light.
    writeFile(configDir() + QStringLiteral("/home.orvn"), "pkcs11-id 'pkcs11:serial=42'\n");
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    w.resize(700, 260);
    w.show();
    const ConfigurationStatePtr office = byName(QStringLiteral("Office"));
    const ConfigurationStatePtr branch = byName(QStringLiteral("branch"));
    // The fields are those of an OpenVPN management state line: time, state, detail, tunnel
    // address, server address and port.
    w.onConnected(office->id, QStringLiteral("1700000000,CONNECTED,SUCCESS,10.8.0.6,198.51.100.7,1194"));
    w.onBytesCount(office->id, 1536 * 1024, 310 * 1024);
    w.onReconnecting(branch->id, QStringLiteral("1700000001,RECONNECTING,ping-restart"));
    // Gives queued layout and paint work time to finish before the window is grabbed.
    QTest::qWait(50);

    const QImage image = w.grab().toImage();
    QDir().mkpath(QStringLiteral(ARTIFACT_DIR));
    const QString file = QStringLiteral(ARTIFACT_DIR "/mainwindow.png");
    // Saved before the colour checks, so the picture is there to look at when one of them fails.
    ASSERT_TRUE(image.save(file));
    EXPECT_GE(image.width(), 650);
    // The three status lights: green, yellow and red.
    auto colourAt = [&](const ConfigurationStatePtr& c) {
        // mapTo gives window coordinates, while the grabbed image is in device pixels. At a ratio
        // of 2, the point (20, 30) is read from pixel (40, 60).
        const QPoint centre = c->statusIconLabel->mapTo(&w, c->statusIconLabel->rect().center());
        return image.pixelColor(centre * image.devicePixelRatio());
    };
    // Bounds instead of exact colours leave room for shading in the icons. Green has high green
    // and low red, yellow has both high, and red has high red and low green.
    EXPECT_GT(colourAt(office).green(), 150);
    EXPECT_LT(colourAt(office).red(), 120);
    EXPECT_GT(colourAt(branch).red(), 180);
    EXPECT_GT(colourAt(branch).green(), 150);
    EXPECT_GT(colourAt(byName(QStringLiteral("home"))).red(), 180);
    EXPECT_LT(colourAt(byName(QStringLiteral("home"))).green(), 120);
}

// A connected row (address and large counters) widens the window instead of hiding its
// buttons behind a horizontal scroll bar; the window keeps its right edge.
TEST_F(Screenshot, ConnectedRowFitsTheWindow)
{
    config(QStringLiteral("headquarters-primary.ovpn"), {});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    w.show();
    QTest::qWait(20);
    // Taken before the row grows, because the window has to widen to the left and keep this edge.
    const int right = w.geometry().right();
    const ConfigurationStatePtr c = byName(QStringLiteral("headquarters-primary"));
    w.onConnected(c->id, QStringLiteral("1700000000,CONNECTED,SUCCESS,172.31.255.254,198.51.100.7,1194"));
    // The cast comes before the multiplication, as the product is about 1.04 million million and
    // would overflow a 32-bit int.
    w.onBytesCount(c->id, quint64(987654) * 1024 * 1024, quint64(876543) * 1024 * 1024);
    QTest::qWait(50);
    auto* area = w.findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    // The button's rectangle in viewport coordinates; one that had to be scrolled to would lie
    // partly outside the viewport's rect.
    const QRect button(c->configButton->mapTo(area->viewport(), QPoint(0, 0)), c->configButton->size());
    EXPECT_TRUE(area->viewport()->rect().contains(button)) << button.x() << "+" << button.width();
    // The window must have grown along with its content, or the central widget would stick out of
    // it.
    EXPECT_TRUE(w.rect().contains(w.centralWidget()->geometry()));
    EXPECT_NEAR(w.geometry().right(), right, 4); // the offscreen screen may nudge a window by its frame
}

// A size saved on a larger screen does not reopen the window partly off this one, and a long
// reason in a row wraps in it instead of widening the window.
TEST_F(Screenshot, TheWindowStaysWithinTheScreenAndLongRowTextsWrap)
{
    {
        QMainWindow big;
        big.setGeometry(0, 0, 4000, 3000);
        // Has to be stored before makeWindow(), so that the window finds a 4000 by 3000 geometry
        // to restore.
        QSettings().setValue(QStringLiteral("geometry"), big.saveGeometry());
    }
    config(QStringLiteral("office.ovpn"), {});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    w.show();
    QTest::qWait(50);
    const QRect available = w.screen()->availableGeometry();
    // Formats a rectangle for the failure text, for example "10,20 700x260".
    auto show = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    };
    // The frame is compared, not the client area, so the title bar and borders have to fit as
    // well.
    EXPECT_TRUE(available.contains(w.frameGeometry())) << show(w.frameGeometry()) << " in " << show(available);
    const QRect before = w.frameGeometry();
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    // The repeated part alone is 132 characters without a space. The log line goes in before the
    // reconnect line, whose own reason says nothing about the host name.
    w.onLogInfo(c->id, QStringLiteral(">LOG:1797669090,N,RESOLVE: Cannot resolve host address: ") +
                           QStringLiteral("gateway-of-the-regional-office-in-the-north-").repeated(3) +
                           QStringLiteral("example.org:1194 (Name or service not known)"));
    w.onReconnecting(c->id, QStringLiteral("1797669090,RECONNECTING,Could not determine IPv4/IPv6 protocol,,,,,"));
    QTest::qWait(50);
    // "is not known" occurs in neither input string, so the row shows the window's own wording of
    // the lookup failure.
    EXPECT_TRUE(c->nameLabel->text().contains(QLatin1String("is not known"))) << c->nameLabel->text().toStdString();
    EXPECT_EQ(w.frameGeometry().width(), before.width());
    EXPECT_TRUE(available.contains(w.frameGeometry())) << show(w.frameGeometry()) << " in " << show(available);
    // Removes the oversized geometry so that it does not stay behind in the settings.
    QSettings().remove(QStringLiteral("geometry"));
}
