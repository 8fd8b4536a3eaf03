// The window from the keyboard alone: the row's menu opens from the row's widgets and its
// entries run, on the offscreen platform against the real service controller.
#include "changecryptocontainerpassworddialog.h"
#include "customtoolbutton.h"
#include "window_fixture.h"

#include <QLineEdit>
#include <QMenu>

using namespace windowtest;

namespace {

class RowKeys : public WindowFixture {
protected:
    void showActive(MainWindow& w)
    {
        w.show();
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    static QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
};

} // namespace

TEST_F(RowKeys, TheRowMenuOpensFromTheKeyboardAndItsEntriesRun)
{
    config(QStringLiteral("office.ovpn"), {});
    const ConfigurationStatePtr c = windowWithRow(QStringLiteral("office"));
    ASSERT_TRUE(c && c->configButton);
    MainWindow& w = *window;
    showActive(w);
    QMenu* rowMenu = c->configButton->menu();
    ASSERT_TRUE(rowMenu);

    // Tab from the row's first button reaches its menu button; Space there opens the menu.
    c->connectButton->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 8 && w.focusWidget() != c->configButton; ++i)
        QTest::keyClick(w.focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(w.focusWidget(), c->configButton.data());
    QTest::keyClick(w.focusWidget(), Qt::Key_Space);
    ASSERT_EQ(openMenu(), rowMenu);
    QStringList entries;
    for (QAction* a : rowMenu->actions())
        entries << a->text();
    EXPECT_EQ(entries, (QStringList{"Edit configuration", "View log...", "Change key container password"}));
    EXPECT_EQ(rowMenu->activeAction(), rowMenu->actions().first()) << "Enter would run the default entry";
    QTest::keyClick(rowMenu, Qt::Key_Escape);
    EXPECT_EQ(openMenu(), nullptr);

    // The context-menu key and Shift+F10 open it from the row's other buttons.
    const struct {
        QWidget* at;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{c->connectButton, Qt::Key_Menu, Qt::NoModifier},
                {c->selectKeyButton, Qt::Key_F10, Qt::ShiftModifier},
                {c->configButton, Qt::Key_Menu, Qt::NoModifier}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.at->metaObject()->className());
        k.at->setFocus(Qt::TabFocusReason);
        QTest::keyClick(k.at, k.key, k.modifiers);
        ASSERT_EQ(openMenu(), rowMenu);
        QTest::keyClick(rowMenu, Qt::Key_Escape);
        EXPECT_EQ(openMenu(), nullptr);
    }

    // An entry chosen with the arrows and Enter runs: the password change opens in the old
    // password (none is remembered) and Escape closes it.
    bool opened = false;
    QString focusAtOpen;
    whenModalOpens<ChangeCryptoContainerPasswordDialog>([&](ChangeCryptoContainerPasswordDialog& d) {
        opened = true;
        focusAtOpen = d.focusWidget() ? d.focusWidget()->objectName() : QString();
        QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Escape);
    });
    c->configButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(c->configButton, Qt::Key_Space);
    ASSERT_EQ(openMenu(), rowMenu);
    QTest::keyClick(rowMenu, Qt::Key_Down);
    QTest::keyClick(rowMenu, Qt::Key_Down);
    ASSERT_EQ(rowMenu->activeAction(), c->passwordAction.data());
    QTest::keyClick(rowMenu, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return opened; }));
    EXPECT_EQ(focusAtOpen, QStringLiteral("m_old_password"));
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->shown.join('\n').toStdString();
}
