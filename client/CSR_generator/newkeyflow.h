#pragma once
// "Get new key" of the key container dialog: the request form on the storage the dialog names,
// the request file the user chooses, and the new key in a request container beside it or on
// the token.
#include <QString>

class CSRGeneratorDlg;
class CsrPrompts;
class QuarnClient;
class QWidget;
class SelectContainerDlg;

// What the road asks and tells the user; tests replace it.
class NewKeyFlowPrompts {
public:
    virtual ~NewKeyFlowPrompts() = default;
    virtual int runForm(CSRGeneratorDlg& form);
    // The request file; empty when the user cancels.
    virtual QString saveRequestPath(QWidget* parent, const QString& proposed);
    virtual void information(QWidget* parent, const QString& title, const QString& text);
    virtual void critical(QWidget* parent, const QString& title, const QString& text);
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text);
    // The certificate service's address; false when the user cancels.
    virtual bool askServiceAddress(QWidget* parent, QString& address);
    // Set up the certificate-service client (tests shorten its waits).
    virtual void prepareClient(QuarnClient&) {}
    // The generator's own questions (token PIN, overwriting); null: its message boxes.
    virtual CsrPrompts* generatorPrompts() { return nullptr; }
};

// The container and letter files beside a request file: its folder and its name up to the
// first dot, with ".pfx" and ".rq7".
QString requestSiblingPath(const QString& requestPath, const char* suffix);

void runNewKeyFlow(SelectContainerDlg& dialog, NewKeyFlowPrompts& prompts);

// Plugs the road into every key container dialog, with the message boxes of the desktop.
void installNewKeyFlow();
