// Key dialogs on the offscreen platform; token choices against a real SoftHSM2 token.
#include "keyboardindicator.h"
#include "orxxmlfilestorage.h"
#include "selectcontainerdlg.h"
#include "selectitemlistdlg.h"
#include "test_support.h"
#include "userprompts.h"
#include "token_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

using orvane::keyboard::KeyboardProbe;
using orvane::keyboard::KeyboardState;

namespace {

// Gives the same reading on each call. An empty optional stands for a keyboard whose state can't
// be read.
class FakeKeyboard : public KeyboardProbe {
public:
    explicit FakeKeyboard(std::optional<KeyboardState> state) : m_state(state) {}
    std::optional<KeyboardState> read() override { return m_state; }

private:
    std::optional<KeyboardState> m_state;
};

// The data directory is asked for at each call, so the tests create their IsolatedHome before
// using this path.
QString historyFile()
{
    return dataDirPath() + QStringLiteral("/Tessaly_Client.ini");
}

// One list is kept per container type: the tests find files under 0, active tokens under 1 and
// passive tokens under 2. A type without an entry gives an empty list.
QStringList storedHistory(int type)
{
    QSettings ini(historyFile(), QSettings::IniFormat);
    return ini.value(QStringLiteral("Settings/PathHistory/%1").arg(type)).toStringList();
}

// Answers the next modal list dialog: picks `row` (or cancels with -1) once it shows.
void answerItemList(int row, QStringList* seen = nullptr)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, row, seen] {
        ORXSelectItemListDlg* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ORXSelectItemListDlg*>(w); d && d->isVisible())
                dialog = d;
        // Not open yet, so the timer keeps running and looks again after another 20 ms.
        if (!dialog)
            return;
        // Deletion is deferred, so the timer and the captures of this lambda last until the
        // handler returns. Stopping it keeps a second tick from answering a later dialog.
        poll->deleteLater();
        poll->stop();
        // The rows are copied before the answer, as both answers below close the dialog.
        if (seen)
            for (int i = 0; i < dialog->valuesList()->count(); ++i)
                seen->append(dialog->valuesList()->item(i)->text());
        if (row < 0)
            return dialog->reject();
        // The row comes first because OK follows the selection, and click() on a disabled button
        // does nothing.
        dialog->valuesList()->setCurrentRow(row);
        dialog->findChild<QPushButton*>(QStringLiteral("m_okButton"))->click();
    });
    poll->start(20);
}

} // namespace

TEST(ItemListDialog, OkFollowsTheSelection)
{
    bool flag = false;
    ORXSelectItemListDlg dialog(nullptr, flag, QStringLiteral("id"), QStringLiteral("pin"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("m_okButton"));
    EXPECT_FALSE(ok->isEnabled());
    dialog.valuesList()->addItems({QStringLiteral("a"), QStringLiteral("b")});
    // With two items and no current row OK stays off. The same row -1 on an empty list, further
    // down, turns it on, so the row number alone does not decide.
    dialog.valuesList()->setCurrentRow(-1);
    EXPECT_FALSE(ok->isEnabled());
    dialog.valuesList()->setCurrentRow(1);
    EXPECT_TRUE(ok->isEnabled());
    dialog.valuesList()->clear();
    // Called directly, so the empty-list case is checked whether or not clear() itself signals a
    // row change.
    dialog.processRowChange(-1);
    EXPECT_TRUE(ok->isEnabled()) << "an empty list's row -1 enables OK";
    EXPECT_EQ(dialog.tokenId(), QStringLiteral("id"));
    EXPECT_EQ(dialog.tokenPassword(), QStringLiteral("pin"));
}

TEST(KeyboardIndicator, LayoutAndCapsLock)
{
    // Caps Lock changes the case of the layout's letters: the same code gives "uk" without it and
    // "UK" with it. A code without a name and a missing reading both show "--", whatever the Caps
    // Lock state.
    const struct {
        std::optional<KeyboardState> state;
        const char* text;
    } cases[] = {
        {KeyboardState{0x0422, false}, "uk"}, {KeyboardState{0x0422, true}, "UK"},
        {KeyboardState{0x0409, false}, "us"}, {KeyboardState{0x0423, true}, "BY"},
        {KeyboardState{0x0437, false}, "ge"}, {KeyboardState{0x0809, false}, "--"},
        {std::nullopt, "--"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyboardIndicatorText(c.state), QString::fromLatin1(c.text));
}

TEST(SelectContainerDialog, IndicatorFollowsTheProbe)
{
    IsolatedHome home;
    SelectContainerDlg dialog;
    // The dialog takes ownership of the probe. The update is then called by hand, so the test
    // waits for no timer.
    dialog.setKeyboardProbe(std::make_unique<FakeKeyboard>(KeyboardState{0x0422, true}));
    dialog.updateKeyboardIndicator();
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("m_language"))->text(), QStringLiteral("UK"));
}

// The key picture comes from the library's own resources, which a program must register.
TEST(SelectContainerDialog, ShowsItsKeyPicture)
{
    IsolatedHome home;
    SelectContainerDlg dialog;
    const QLabel* picture = dialog.findChild<QLabel*>(QStringLiteral("label_2"));
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap().isNull());
}

TEST(SelectContainerDialog, BrowsedFileBecomesTheHistoryOfItsType)
{
    IsolatedHome home;
    const QString chosen = home.path(QStringLiteral("keys/my key.pfx"));
    {
        // The inner scope destroys the first dialog, so the next one must take its type and path
        // from the stored settings.
        SelectContainerDlg dialog;
        EXPECT_EQ(dialog.containerType(), SelectContainerDlg::FileContainer);
        EXPECT_TRUE(dialog.containerPath().isEmpty());
        EXPECT_EQ(dialog.tokenSlot(), SelectContainerDlg::kUnknownSlot);
        // Stands in for the file picker. It refers to chosen, which is declared outside the scope
        // and so outlives the dialog.
        dialog.setFileChooser([&](QWidget*) { return chosen; });
        dialog.performSelectContainerRoutine();
        EXPECT_EQ(dialog.containerPath(), chosen);
        // Read while the dialog is still open, so the history is saved by the browse itself and
        // not when the dialog is accepted or destroyed.
        EXPECT_EQ(storedHistory(0), QStringList{chosen}) << "written at once";

        // A cancelled browse changes nothing.
        dialog.setFileChooser([](QWidget*) { return QString(); });
        dialog.performSelectContainerRoutine();
        EXPECT_EQ(storedHistory(0), QStringList{chosen});

        dialog.setContainerType(SelectContainerDlg::PassiveToken);
        EXPECT_TRUE(dialog.containerPath().isEmpty()) << "an empty history gives an empty path";
        EXPECT_EQ(dialog.tokenSlot(), SelectContainerDlg::kUnknownSlot);
    }
    // The type left selected comes back with the next dialog; the file history is kept.
    SelectContainerDlg again;
    EXPECT_EQ(again.containerType(), SelectContainerDlg::PassiveToken);
    again.setContainerType(SelectContainerDlg::FileContainer);
    EXPECT_EQ(again.containerPath(), chosen);
    // A path set this way is shown without replacing the remembered one: clearPath below brings
    // back the browsed file, not an empty field.
    again.setContainerPath(QStringLiteral("typed.pfx"));
    again.setPassword(QStringLiteral("secret"));
    again.setSavePassword(true);
    EXPECT_EQ(again.containerPath(), QStringLiteral("typed.pfx"));
    EXPECT_EQ(again.password(), QStringLiteral("secret"));
    EXPECT_TRUE(again.savePassword());
    again.clearPath();
    EXPECT_EQ(again.containerPath(), chosen);
}

// A path longer than its field opens with its start shown, when the dialog opens and after a browse.
TEST(SelectContainerDialog, LongPathShowsItsStart)
{
    IsolatedHome home;
    const QString chosen = home.path(QStringLiteral("keys/") + QString(120, QLatin1Char('k')) + QStringLiteral(".pfx"));
    SelectContainerDlg dialog;
    dialog.setFileChooser([&](QWidget*) { return chosen; });
    dialog.performSelectContainerRoutine();
    auto* path = dialog.findChild<QComboBox*>(QStringLiteral("m_containerPath"));
    ASSERT_TRUE(path && path->lineEdit());
    // A line edit scrolls to keep its cursor in view, so cursor position 0 means that the start of
    // the path is showing.
    EXPECT_EQ(path->lineEdit()->cursorPosition(), 0);
    // Moves the cursor to the end first. Otherwise the check after show() would pass on the
    // position left by the browse.
    path->lineEdit()->end(false);
    dialog.show();
    EXPECT_EQ(path->lineEdit()->cursorPosition(), 0);
    dialog.setContainerPath(chosen + QStringLiteral("x"));
    EXPECT_EQ(path->lineEdit()->cursorPosition(), 0);
}

TEST(SelectContainerDialog, UnreadableHistoryGivesEmptyChoices)
{
    IsolatedHome home;
    // Opening a file for writing doesn't create its directory, so that is made first.
    QDir().mkpath(dataDirPath());
    QFile garbage(historyFile());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("\x01\x02[Settings\n/PathHistory=\xff\n");
    garbage.close();
    SelectContainerDlg dialog;
    EXPECT_EQ(dialog.containerType(), SelectContainerDlg::FileContainer);
    EXPECT_TRUE(dialog.containerPath().isEmpty());
}

// Points the dialogs at the SoftHSM module through the environment. The base fixture is set up
// before the variable is set and torn down after it is removed.
class SelectContainerOnToken : public SoftHsmToken {
protected:
    void SetUp() override
    {
        SoftHsmToken::SetUp();
        ::setenv("ORVANE_PKCS11_MODULE", SOFTHSM2_MODULE, 1);
    }
    void TearDown() override
    {
        ::unsetenv("ORVANE_PKCS11_MODULE");
        SoftHsmToken::TearDown();
    }
};

TEST_F(SelectContainerOnToken, ChoosesTheInitialisedTokenAndFindsItsSlotAgain)
{
    IsolatedHome home;
    CK_SLOT_ID realSlot = 0;
    QString serial;
    {
        // The expected slot and serial are read through the token interface, so the dialog's
        // answers are compared with an independent source.
        auto token = loggedIn();
        TokenSlotInfo* records = nullptr;
        CK_ULONG count = 0;
        ASSERT_TRUE(token->listTokens(&records, &count));
        ASSERT_EQ(count, 1u);
        realSlot = records[0].slotId;
        // The serial is a fixed field of 16 characters. The explicit length keeps its padding and
        // relies on no terminating zero.
        serial = QString::fromLatin1(records[0].serialNumber, 16);
        // listTokens allocates the records and the caller releases them with free, so the slot and
        // serial are copied out beforehand.
        std::free(records);
    }
    QStringList offered;
    {
        SelectContainerDlg dialog;
        dialog.setContainerType(SelectContainerDlg::ActiveToken);
        EXPECT_TRUE(dialog.isActiveToken());
        // Armed before the browse, which does not return until the list dialog is closed.
        answerItemList(0, &offered);
        dialog.performSelectContainerRoutine();
        ASSERT_EQ(offered.size(), 1) << "the free uninitialised slot is not offered";
        EXPECT_EQ(dialog.containerPath(), offered.first());
        // The token's label and model without their PKCS#11 padding; the serial keeps its 16 characters.
        EXPECT_EQ(offered.first(), QStringLiteral("orvane [SoftHSM v2] s/n:") + serial);
        EXPECT_EQ(dialog.tokenId(), serial) << "the serial with its padding";
        EXPECT_EQ(dialog.tokenSlot(), realSlot);
        // The stored text holds the serial but no slot number. A later dialog therefore has to
        // look the slot up among the tokens present.
        EXPECT_EQ(storedHistory(1), offered);

        // A cancelled token choice keeps the earlier one.
        answerItemList(-1);
        dialog.performSelectContainerRoutine();
        EXPECT_EQ(dialog.tokenSlot(), realSlot);
        EXPECT_EQ(dialog.containerPath(), offered.first());
    }
    // Built again with the active type selected, the dialog finds the slot of the remembered serial.
    SelectContainerDlg again;
    EXPECT_EQ(again.containerType(), SelectContainerDlg::ActiveToken);
    EXPECT_EQ(again.tokenId(), serial);
    EXPECT_EQ(again.tokenSlot(), realSlot);
}

// The token prompt with the keyboard alone: from the PIN field back to "...", Space lists the
// tokens, Enter takes the one offered, and the focus is back in the PIN for the next keystroke.
TEST_F(SelectContainerOnToken, KeyboardAlonePicksTheTokenAndLandsInThePin)
{
    IsolatedHome home;
    SelectContainerDlg dialog;
    dialog.setContainerType(SelectContainerDlg::ActiveToken);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* pin = dialog.findChild<QLineEdit*>(QStringLiteral("m_containerPassword"));
    ASSERT_EQ(dialog.focusWidget(), pin);
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(dialog.focusWidget(), dialog.findChild<QWidget*>(QStringLiteral("m_containerButton")));
    QString listFocus;
    int polls = 0;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        // The list dialog is modal now: Enter, as the user presses it, into its focus.
        auto* list = qobject_cast<ORXSelectItemListDlg*>(QApplication::activeModalWidget());
        // At 20 ms a tick, 500 ticks are about ten seconds. After that an open list is cancelled,
        // and the checks below fail instead of the test waiting on.
        if (++polls > 500 && list)
            return list->reject(); // never hang the suite
        if (!list || !list->isVisible())
            return;
        // Stopped before the key is sent, so no further tick can press Enter a second time.
        user.stop();
        QWidget* target = list->focusWidget() ? list->focusWidget() : list;
        listFocus = target->objectName();
        QTest::keyClick(target, Qt::Key_Return);
    });
    // Started before Space is pressed: that key click returns only when the list has closed, so
    // the answer must come from the timer.
    user.start();
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Space);
    EXPECT_EQ(listFocus, QStringLiteral("m_valuesList"));
    EXPECT_TRUE(dialog.containerPath().startsWith(QStringLiteral("orvane [SoftHSM v2] s/n:"))) << dialog.containerPath().toStdString();
    EXPECT_NE(dialog.tokenSlot(), SelectContainerDlg::kUnknownSlot);
    EXPECT_EQ(dialog.focusWidget(), pin) << "the PIN comes next, not \"...\" again";
    QTest::keyClicks(dialog.focusWidget(), QStringLiteral("1234"));
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.password(), QStringLiteral("1234"));
}

TEST_F(SelectContainerOnToken, NoModuleEndsTheBrowseWithTheReasonAndTheModuleTried)
{
    IsolatedHome home;
    auto prompts = std::make_shared<RecordingPrompts>();
    setUserPrompts(prompts);
    SelectContainerDlg dialog;
    dialog.setContainerType(SelectContainerDlg::PassiveToken);
    ::setenv("SOFTHSM2_CONF", "/nonexistent/softhsm2.conf", 1);
    // SoftHSM reads its configuration when it is initialised. Finalizing the loaded modules makes
    // the next use start afresh and meet the missing configuration file.
    orvane::pkcs11::finalizeModules();
    dialog.performSelectContainerRoutine();
    // Taken out before the checks, so a failing assertion can't leave the recorder installed for
    // the tests that follow.
    setUserPrompts(nullptr);
    EXPECT_TRUE(dialog.containerPath().isEmpty());
    EXPECT_EQ(dialog.tokenSlot(), SelectContainerDlg::kUnknownSlot);
    EXPECT_TRUE(storedHistory(2).isEmpty());
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_TRUE(prompts->shown[0].startsWith(QLatin1String("error|"))) << prompts->shown[0].toStdString();
    EXPECT_TRUE(prompts->shown[0].endsWith(QStringLiteral("(PKCS#11 module: ") + QString::fromLatin1(SOFTHSM2_MODULE) +
                                           QLatin1Char(')')))
        << prompts->shown[0].toStdString();
}

// A token deleted while the client runs (softhsm2-util in another process, the module loaded
// here): the chooser offers the tokens left, and one of them is taken as before.
TEST_F(SelectContainerOnToken, ATokenDeletedUnderTheClientLeavesTheOthersOffered)
{
    IsolatedHome home;
    // Runs the tool as a separate process and waits up to 30 seconds. A failure is recorded with
    // the tool's error output, but the test carries on.
    auto util = [](const QStringList& arguments) {
        QProcess p;
        p.start(SOFTHSM2_UTIL, arguments);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << arguments.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    };
    util({"--init-token", "--free", "--label", "second", "--so-pin", "87654321", "--pin", kUserPin});
    // A failed listing is told, not left in a modal box.
    auto prompts = std::make_shared<RecordingPrompts>();
    setUserPrompts(prompts);
    // Builds a new dialog on each call, so the tokens are listed afresh. Returns the offered rows
    // and the path shown afterwards; take is the row to pick, or -1 to cancel.
    auto offeredNow = [](int take) {
        QStringList offered;
        SelectContainerDlg dialog;
        dialog.setContainerType(SelectContainerDlg::ActiveToken);
        answerItemList(take, &offered);
        dialog.performSelectContainerRoutine();
        return std::make_pair(offered, dialog.containerPath());
    };
    // Cancelled on purpose: this run counts the tokens and leaves no choice in the history that
    // could fill the path of the second run.
    const auto [before, firstTaken] = offeredNow(-1);
    ASSERT_EQ(before.size(), 2) << before.join(',').toStdString();
    // The module in this process has already listed both tokens, so the next listing has to notice
    // a change made from outside.
    util({"--delete-token", "--token", "orvane"});
    const auto [after, taken] = offeredNow(0);
    setUserPrompts(nullptr);
    EXPECT_EQ(prompts->shown, QStringList());
    ASSERT_EQ(after.size(), 1) << "the chooser failed instead of offering the token left";
    EXPECT_TRUE(after.first().startsWith(QStringLiteral("second [SoftHSM v2] s/n:"))) << after.first().toStdString();
    // Row 0 is now "second", and the path must show the row that was picked, not the deleted
    // token.
    EXPECT_EQ(taken, after.first());
}
