// The window comes back within the screen at every show, wherever the user left it.
#include "window_fixture.h"

#include <QScreen>
#include <QSystemTrayIcon>

using namespace windowtest;

namespace {

class Placement : public WindowFixture {};

std::string text(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

} // namespace

// Dragged partly off the screen (each edge in turn), hidden to the tray and shown again from
// it: the window is back within the screen, moved no further than it takes, its size kept.
// One left partly off while visible comes back with a click on the tray icon too.
TEST_F(Placement, AWindowDraggedPartlyOffComesBackWithinTheScreenAtEveryShow)
{
    config(QStringLiteral("office.ovpn"), {});
    ASSERT_TRUE(windowWithRow(QStringLiteral("office")));
    MainWindow& w = *window;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect a = w.screen()->availableGeometry();
    ASSERT_TRUE(waitUntil([&] { return a.contains(w.frameGeometry()); })) << text(w.frameGeometry());
    const QSize size = w.size();
    const QPoint offsets[] = {{-size.width() / 2, 0}, {0, -size.height() / 2}, {a.width(), 0}, {0, a.height()}};
    for (const QPoint& offset : offsets) {
        SCOPED_TRACE(text(QRect(offset, QSize())));
        w.move(a.topLeft() + offset);
        ASSERT_TRUE(waitUntil([&] { return !a.contains(w.frameGeometry()); })) << "the drag happened";
        w.findChild<QPushButton*>(QStringLiteral("buttonClose"))->click();
        ASSERT_FALSE(w.isVisible());
        emit w.trayIcon()->activated(QSystemTrayIcon::Trigger);
        ASSERT_TRUE(w.isVisible());
        EXPECT_TRUE(waitUntil([&] { return a.contains(w.frameGeometry()); })) << text(w.frameGeometry());
        EXPECT_EQ(w.size(), size);
        // The least move: the window touches the edge it was dragged over.
        const QRect f = w.frameGeometry();
        EXPECT_TRUE(f.left() == a.left() || f.top() == a.top() || f.right() == a.right() || f.bottom() == a.bottom())
            << text(f);
    }
    w.move(a.topLeft() - QPoint(size.width() / 3, 0));
    ASSERT_TRUE(waitUntil([&] { return !a.contains(w.frameGeometry()); }));
    emit w.trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(waitUntil([&] { return a.contains(w.frameGeometry()); })) << text(w.frameGeometry());
}
