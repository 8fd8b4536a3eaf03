#pragma once
// The client's message boxes (one OK button). One is open at a time and none runs an event
// loop of its own, so that a burst of messages (a service refusing call after call) can neither
// stack boxes nor nest their loops: a message that comes while the open box has its kind and
// title joins it (the same text again is counted, not repeated), another waits for the open
// box to be closed, gathered with those of its kind. Every message reaches the user.
#include <QMessageBox>
#include <QString>

class QWidget;

namespace messageboxes {

// Shows `text` (plain text: many come from the VPN program or a server) at once or once the
// open box is closed. The box stands on `parent`, or on the nearest of its parents still there
// when it is shown; with no parent left it is not shown (its window is gone).
void show(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);
// The open box, or null.
QMessageBox* openBox();
// A box is open or waits to be shown.
bool pending();
// Returns once the user has closed every box: for a client that ends without an event loop
// of its own after telling why.
void waitUntilRead();

} // namespace messageboxes
