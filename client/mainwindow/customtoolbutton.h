#pragma once
// The tool button with a drop-down menu of a configuration row: the arrow opens the menu,
// the button itself runs the default action. From the keyboard, Space on the button opens the
// menu (its first entry is the default action), and so do the context-menu key and Shift+F10
// on any of the row's widgets (RowMenuKeys).
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

// Opens a row's menu below the widget that has the focus, or where the mouse asked for it.
class RowMenuKeys : public QObject {
public:
    RowMenuKeys(QMenu* menu, QObject* parent) : QObject(parent), m_menu(menu) {}

    static bool opensMenu(const QKeyEvent* e)
    {
        return e->key() == Qt::Key_Menu || (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier);
    }

    // Non-blocking: on platforms that make a context-menu event of the key as well, the second
    // request finds the menu open and the key going to it.
    void open(QWidget* at, const QPoint& global = QPoint()) const
    {
        if (!m_menu || m_menu->isVisible() || m_menu->actions().isEmpty())
            return;
        m_menu->popup(global.isNull() ? at->mapToGlobal(QPoint(0, at->height())) : global);
        if (m_menu->actions().first()->isEnabled())
            m_menu->setActiveAction(m_menu->actions().first());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w)
            return false;
        if (event->type() == QEvent::ContextMenu) {
            const auto* e = static_cast<QContextMenuEvent*>(event);
            open(w, e->reason() == QContextMenuEvent::Mouse ? e->globalPos() : QPoint());
            return true;
        }
        if (event->type() == QEvent::KeyPress && opensMenu(static_cast<QKeyEvent*>(event))) {
            open(w);
            return true;
        }
        return false;
    }

private:
    QPointer<QMenu> m_menu;
};

class CustomToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit CustomToolButton(QWidget* parent = nullptr) : QToolButton(parent)
    {
        setPopupMode(QToolButton::MenuButtonPopup);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // The arrow half of the button has no key of its own: Space opens the whole menu.
        if (menu() && !e->isAutoRepeat() && e->modifiers() == Qt::NoModifier && e->key() == Qt::Key_Space) {
            RowMenuKeys(menu(), nullptr).open(this);
            e->accept();
            return;
        }
        QToolButton::keyPressEvent(e);
    }
};
