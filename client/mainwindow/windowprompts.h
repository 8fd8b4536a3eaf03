#pragma once
// Everything the main window asks of the user or shows outside itself goes through this seam:
// message boxes, the key password prompt, the second-factor prompt and tray balloons. The
// default shows real dialogs; tests answer from a script.
#include <QList>
#include <QString>

#include <QPointer>

class QDialog;
class SelectContainerDlg;

class QWidget;
class QSystemTrayIcon;

struct TokenInfo {
    QString tokenId;
    bool activeToken = false;
    long slot = -1;
};

// What the key password prompt starts from and what the user chose.
struct ContainerChoice {
    enum Type { File = 0, ActiveToken = 1, PassiveToken = 2 };
    QString containerPath;
    int containerType = File;
    QString password;
    bool savePassword = false;
    TokenInfo tokenInfo;
    QString connectionName; // the connection that asks, named in the prompt; empty for a key choice
    QString notice;         // why it asks again (the last answer was refused), shown in the prompt
    bool secretRequired = false; // a token's PIN: nothing goes out until one is typed
    QString askedToken;          // the label of the token whose PIN is asked, shown as the key
    qsizetype secretBytes = 0;   // the most bytes the secret may take; 0: as the key chosen takes
};

class WindowPrompts {
public:
    enum class Kind { Error, Information, Warning };
    virtual ~WindowPrompts() = default;
    // Texts are shown as plain text: many come from the VPN process or a server. Returns at
    // once; the box may still be open (and gather the messages that follow).
    virtual void message(QWidget* parent, Kind kind, const QString& title, const QString& text) = 0;
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text) = 0;
    // The key password (or PIN) prompt; false when cancelled or closed by closeContainerPrompt.
    virtual bool chooseContainer(QWidget* parent, ContainerChoice& choice) = 0;
    virtual bool containerPromptVisible() const = 0;
    // An open-file dialog; empty when cancelled.
    virtual QString openFile(QWidget* parent, const QString& caption, const QString& filter);
    // One of several items; its index, or -1 when cancelled.
    virtual int chooseItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items);
    // The key choice's remembered paths were edited on disk.
    virtual void reloadKeyHistory() {}
    virtual void closeContainerPrompt() = 0;
    // The second-factor prompt; `notice` (why it asks again) is marked as the key prompt's is.
    // False when cancelled.
    // `bytes`: the most bytes of UTF-8 the code may take, told at the field.
    virtual bool askSecondFactor(QWidget* parent, const QString& notice, const QString& label, qsizetype bytes,
                                 QString& code) = 0;
    // OK or Cancel to a question of the VPN program; false when cancelled or closed.
    virtual bool askConfirmation(QWidget* parent, const QString& title, const QString& text) = 0;
    // A line of text the VPN program asks for; false when cancelled or closed.
    virtual bool askText(QWidget* parent, const QString& title, const QString& label, QString& text) = 0;
    // Closes the open second-factor, confirmation and text prompts as cancelled.
    virtual void closeQuestionPrompts() = 0;
    virtual void balloon(QSystemTrayIcon* tray, const QString& title, const QString& text, int ms) = 0;
};

// Message boxes, the key selection dialog, the second-factor dialog.
class DialogWindowPrompts : public WindowPrompts {
public:
    DialogWindowPrompts() = default;
    ~DialogWindowPrompts() override;
    DialogWindowPrompts(const DialogWindowPrompts&) = delete;
    DialogWindowPrompts& operator=(const DialogWindowPrompts&) = delete;
    void message(QWidget* parent, Kind kind, const QString& title, const QString& text) override;
    bool askYesNo(QWidget* parent, const QString& title, const QString& text) override;
    bool chooseContainer(QWidget* parent, ContainerChoice& choice) override;
    bool containerPromptVisible() const override;
    void reloadKeyHistory() override;
    void closeContainerPrompt() override;
    bool askSecondFactor(QWidget* parent, const QString& notice, const QString& label, qsizetype bytes,
                         QString& code) override;
    bool askConfirmation(QWidget* parent, const QString& title, const QString& text) override;
    bool askText(QWidget* parent, const QString& title, const QString& label, QString& text) override;
    void closeQuestionPrompts() override;
    void balloon(QSystemTrayIcon* tray, const QString& title, const QString& text, int ms) override;

private:
    int runQuestion(QDialog& dialog);
    QList<QDialog*> m_containerDialogs;
    QList<QPointer<QDialog>> m_questionDialogs;
    QPointer<SelectContainerDlg> m_selectDialog;
};
