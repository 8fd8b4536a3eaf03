#pragma once
// A modal wait window with an animation and a message, shown around long operations.
#include <QWidget>

namespace Ui {
class BusyPopup;
}
class QMovie;

class BusyPopup : public QWidget {
    Q_OBJECT
public:
    BusyPopup(const QString& message, QWidget* anchor);
    ~BusyPopup() override;

private:
    Ui::BusyPopup* ui;
    QMovie* m_movie;
};
