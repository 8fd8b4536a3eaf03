#pragma once
// The dialog in which the user names the key a configuration uses (a .pfx file or a key on a
// PKCS#11 token) and gives its password. It remembers the last choice of each kind and shows
// the keyboard layout beside the password field.
#include "keyboard_state.h"

#include <QDialog>
#include <QSettings>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class SecretBound;

namespace Ui {
class SelectContainerDlg;
}

class SelectContainerDlg : public QDialog {
    Q_OBJECT
public:
    enum ContainerType { FileContainer = 0, ActiveToken = 1, PassiveToken = 2 };
    static constexpr unsigned long kUnknownSlot = ~0UL;

    explicit SelectContainerDlg(QWidget* parent = nullptr);
    ~SelectContainerDlg() override;

    ContainerType containerType() const;
    QString containerPath() const;
    QString password() const;
    bool savePassword() const;
    bool isActiveToken() const;
    QString tokenId() const { return m_tokenId; }
    unsigned long tokenSlot() const { return m_tokenSlot; }

    void setContainerType(int type);
    void setContainerPath(const QString& path);
    void clearPath();
    void setPassword(const QString& password);
    void setSavePassword(bool save);
    // Why the dialog asks (again): shown above its fields; empty hides it.
    void setNotice(const QString& text);
    // OK waits for a typed secret: a token's PIN, where an empty one counts towards locking it.
    void setSecretRequired(bool required);
    // The most bytes the secret may take where the question says it (a key file's password goes
    // to openvpn); 0: as the kind of key chosen takes.
    void setSecretBytes(qsizetype bytes);
    QString notice() const;
    void loadPathHistory();

    // Edits of the remembered paths made outside the dialog (after a key was deleted); the
    // dialogs read them with loadPathHistory.
    static void removeFromHistory(int type, const QString& path);
    static void clearHistory(int type);

    // A token line: slot description, " [", model, "] s/n:", serial, each as the token pads it.
    static QString tokenLine(const QString& slotDescription, const QString& model, const QString& serial);

    // Seams: the file browse and the keyboard state come from here (tests replace them).
    using FileChooser = std::function<QString(QWidget*)>;
    void setFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }
    void setKeyboardProbe(std::unique_ptr<orvane::keyboard::KeyboardProbe> probe);
    void updateKeyboardIndicator();

    // The new key and request road run by "Get new key"; it lives with the request generator,
    // which the program plugs in at start-up. Without it the button is hidden.
    using NewKeyFlow = std::function<void(SelectContainerDlg&)>;
    static void setNewKeyFlow(NewKeyFlow flow);

signals:
    void settingsLinkActivated();

public slots:
    void performSelectContainerRoutine();
    void fillAvailablePath();
    void checkboxShowPasswordClicked(bool flag);
    void getNewKeyClicked();

protected:
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    qsizetype secretBytes() const;
    SecretBound* m_bound = nullptr;
    QLabel* m_boundNote = nullptr;
    qsizetype m_secretBytes = 0;
    void initContainerTypes();
    void updateOkButton();
    void showPathStart();
    void savePathHistory();
    QString chooseToken();
    // Token lines of the initialised tokens present, and their slotOf by serial.
    // `failure`, when given, gets why none could be listed, naming the module tried. `afresh`:
    // as the tokens are now (see Pkcs11TokenCommunicator::listTokensAfresh).
    bool listTokenLines(QStringList& lines, QMap<QString, unsigned long>& slotOf, QString* failure = nullptr,
                        bool afresh = false) const;

    Ui::SelectContainerDlg* ui;
    QSettings* m_settings;
    QStringList m_pathHistory[3];
    QString m_tokenId;
    unsigned long m_tokenSlot = kUnknownSlot;
    int m_timerId = 0;
    int m_formMaxHeight = 0;
    bool m_secretRequired = false;
    FileChooser m_fileChooser;
    std::unique_ptr<orvane::keyboard::KeyboardProbe> m_keyboard;
};
