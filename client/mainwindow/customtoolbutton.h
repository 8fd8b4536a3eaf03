#pragma once
// The tool button with a drop-down menu of a configuration row: the arrow opens the menu,
// the button itself runs the default action.
#include <QToolButton>

class CustomToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit CustomToolButton(QWidget* parent = nullptr) : QToolButton(parent)
    {
        setPopupMode(QToolButton::MenuButtonPopup);
    }
};
