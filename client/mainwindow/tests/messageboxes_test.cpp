// The client's message boxes under a burst: one is open at a time, none nests an event loop, and
// every message reaches the user, in the box that gathers it or in one that waits its turn.
#include "window_fixture.h"

#include "messageboxes.h"
#include "windowprompts.h"

#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>

#include <optional>

using namespace windowtest;

namespace {

int visibleBoxes()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<QMessageBox*>(w) && w->isVisible() ? 1 : 0;
    return n;
}

// Counts the boxes shown, and the most seen open at once.
class BoxWatch : public QObject {
public:
    BoxWatch() { qApp->installEventFilter(this); }
    ~BoxWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<QMessageBox*>(o)) {
            ++shown;
            look();
        }
        return false;
    }
    void look() { mostOpen = std::max(mostOpen, visibleBoxes()); }
    int shown = 0;
    int mostOpen = 0;
};

// What the user reads in a box, its details included.
QString readBox(QMessageBox& box)
{
    return box.text() + QLatin1Char('\n') + box.detailedText();
}

// Closes the open box as a user would, once what it says is read; `until`, when given, is what
// she waits to see in it (a box that gathers shows what came at its next refresh).
void closeOpenBox(QStringList& read, const QString& until = QString())
{
    QMessageBox* box = messageboxes::openBox();
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitUntil([&] { return readBox(*box).contains(until); })) << readBox(*box).toStdString();
    read << readBox(*box);
    box->button(QMessageBox::Ok)->click();
}

// The window's real dialogs, counting every message and the boxes open at each.
class CountingPrompts : public DialogWindowPrompts {
public:
    explicit CountingPrompts(BoxWatch& watch) : m_watch(watch) {}
    void message(QWidget* parent, Kind kind, const QString& title, const QString& text) override
    {
        ++messages;
        m_watch.look();
        DialogWindowPrompts::message(parent, kind, title, text);
        m_watch.look();
    }
    int messages = 0;

private:
    BoxWatch& m_watch;
};

QString flood(int i)
{
    return i % 2 ? QStringLiteral("the same refusal") : QStringLiteral("event-%1").arg(i, 3, 10, QLatin1Char('0'));
}

} // namespace

using MessageFlood = WindowFixture;

TEST_F(MessageFlood, TwoHundredErrorsMakeOneBoxAtATimeAndEachReachesTheUser)
{
    config(QStringLiteral("office.ovpn"), connectingScript());
    BoxWatch watch;
    auto counting = std::make_shared<CountingPrompts>(watch);
    makeWindow();
    window->setPrompts(counting);
    ASSERT_TRUE(window->startupChecks());
    // The start-up's notice (no TAP adapters here), read first.
    if (messageboxes::openBox())
        messageboxes::openBox()->accept();
    ASSERT_FALSE(messageboxes::pending());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    const int before = counting->messages;
    watch.shown = watch.mostOpen = 0;

    // 200 errors of the service at once, while nobody looks: one box gathers all of them.
    for (int i = 0; i < 200; ++i)
        emit controller->error(c->id, flood(i));
    ASSERT_TRUE(waitUntil([&] { return counting->messages - before == 200; }, 20000)) << counting->messages - before;
    EXPECT_EQ(watch.shown, 1);
    EXPECT_EQ(watch.mostOpen, 1);
    // The repeated one as the window words it.
    const QString sameWorded =
        QCoreApplication::translate("VpnMessages", "The VPN program stopped on an error (it says: %1)").arg(flood(1));
    QStringList read;
    closeOpenBox(read, sameWorded + QStringLiteral(" (×100)"));
    EXPECT_FALSE(messageboxes::pending());

    // 200 more while the user closes each box she sees: each box waits for the one before.
    int closed = 0;
    QTimer user;
    user.setInterval(15);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (QMessageBox* box = messageboxes::openBox()) {
            read << readBox(*box);
            ++closed;
            box->button(QMessageBox::Ok)->click();
        }
    });
    user.start();
    for (int i = 0; i < 200; ++i) {
        emit controller->error(c->id, flood(i));
        if (i % 25 == 0)
            QTest::qWait(5);
    }
    ASSERT_TRUE(waitUntil([&] { return counting->messages - before == 400; }, 20000)) << counting->messages - before;
    user.stop();
    while (messageboxes::openBox()) {
        closeOpenBox(read);
        ++closed;
    }
    EXPECT_FALSE(messageboxes::pending());
    EXPECT_EQ(watch.mostOpen, 1);
    EXPECT_EQ(watch.shown, closed + 1) << "a box opens only once the one before is closed";

    // Every message was read: each distinct one, and the repeated one counted.
    const QString all = read.join(QLatin1Char('\n'));
    for (int i = 0; i < 200; i += 2) {
        const QString expected = QCoreApplication::translate("MainWindow", "Connection \"%1\": %2")
                                     .arg(QStringLiteral("office"), QCoreApplication::translate("VpnMessages",
                                                                                              "The VPN program stopped on an error (it says: %1)")
                                                                        .arg(flood(i)));
        EXPECT_EQ(all.count(expected), 2) << flood(i).toStdString();
    }
    EXPECT_TRUE(read.first().contains(sameWorded + QStringLiteral(" (×100)"))) << read.first().toStdString();
    // The repeated one, told in several boxes the second time, is counted 100 times in all.
    qsizetype repeated = 0;
    const QRegularExpression same(QRegularExpression::escape(sameWorded) + QStringLiteral("(?: \\(×(\\d+)\\))?"));
    for (const QString& box : read.mid(1))
        for (auto m = same.globalMatch(box); m.hasNext();) {
            const QRegularExpressionMatch found = m.next();
            repeated += found.captured(1).isEmpty() ? 1 : found.captured(1).toInt();
        }
    EXPECT_EQ(repeated, 100);
    // Nothing broke: the window still lists its row, which connects and disconnects.
    ASSERT_EQ(byName(QStringLiteral("office")), c);
    c->connectButton->click();
    EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    c->connectButton->click();
    EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    while (QMessageBox* box = messageboxes::openBox())
        box->accept();
}

// The messages of another kind wait for the open box and come in one box after it; a box whose
// window goes is shown on a window still there, and not at all when none is left.
TEST(MessageBoxes, OtherKindsWaitTheirTurnAndABoxOutlivesADialogButNotItsWindow)
{
    BoxWatch watch;
    const auto show = [&](QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent = nullptr) {
        messageboxes::show(parent, icon, title, text);
        watch.look();
    };
    show(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("a"));
    show(QMessageBox::Warning, QStringLiteral("Client"), QStringLiteral("b"));
    show(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("c"));
    show(QMessageBox::Information, QStringLiteral("Client"), QStringLiteral("d"));
    show(QMessageBox::Warning, QStringLiteral("Client"), QStringLiteral("e"));
    show(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("a"));
    QStringList read;
    QList<QMessageBox::Icon> icons;
    for (const QString& box : {QStringLiteral("a (×2)\n\nc\n"), QStringLiteral("b\n\ne\n"), QStringLiteral("d\n")}) {
        ASSERT_TRUE(messageboxes::openBox());
        icons << messageboxes::openBox()->icon();
        closeOpenBox(read, box);
    }
    EXPECT_EQ(read, (QStringList{QStringLiteral("a (×2)\n\nc\n"), QStringLiteral("b\n\ne\n"), QStringLiteral("d\n")}));
    EXPECT_EQ(icons, (QList<QMessageBox::Icon>{QMessageBox::Critical, QMessageBox::Warning, QMessageBox::Information}));
    EXPECT_FALSE(messageboxes::pending());
    EXPECT_EQ(watch.mostOpen, 1);
    EXPECT_EQ(watch.shown, 3);

    // More than a box's text holds: the rest is in its details, none left out, and the box says
    // so in her language.
    for (const bool ukrainian : {false, true}) {
        std::optional<UkrainianInterface> uk;
        if (ukrainian) {
            uk.emplace();
            ASSERT_TRUE(uk->loaded);
        }
        for (int i = 0; i < 20; ++i)
            show(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("m%1").arg(i));
        closeOpenBox(read, QStringLiteral("\nm19"));
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(read.last().split(QLatin1Char('\n')).count(QStringLiteral("m%1").arg(i)), 1) << i;
        EXPECT_TRUE(read.last().contains(ukrainian ? QStringLiteral("\n\nІнші повідомлення (12) — у подробицях.\n")
                                                   : QStringLiteral("\n\nOther messages (12) are in the details.\n")))
            << read.last().toStdString();
        EXPECT_FALSE(messageboxes::pending());
    }

    // Its dialog ends while the box is open: the box comes again on the dialog's window.
    QMainWindow window;
    auto* dialog = new QDialog(&window);
    show(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("on the dialog"), dialog);
    ASSERT_TRUE(messageboxes::openBox());
    EXPECT_EQ(messageboxes::openBox()->parentWidget(), dialog);
    delete dialog;
    ASSERT_TRUE(waitUntil([] { return messageboxes::openBox() != nullptr; }));
    EXPECT_EQ(messageboxes::openBox()->parentWidget(), &window);
    EXPECT_EQ(messageboxes::openBox()->text(), QStringLiteral("on the dialog"));

    // Its window ends too: nothing is left to show it on.
    {
        QMainWindow other;
        show(QMessageBox::Warning, QStringLiteral("Client"), QStringLiteral("of a window that goes"), &other);
    }
    closeOpenBox(read);
    EXPECT_FALSE(messageboxes::pending());
    EXPECT_EQ(watch.mostOpen, 1);
}
