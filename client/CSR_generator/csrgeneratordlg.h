#pragma once
// The form for a new certificate request: the subject, the key algorithm and the password of
// the new key. Before it is shown it is bound to the key storage chosen in the key container
// dialog and to the token that storage names.
#include "csrgenerator.h"
#include "keyboard_state.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CSRGeneratorDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSRGeneratorDlg(QWidget* parent = nullptr);
    ~CSRGeneratorDlg() override;

    // type: 0 file container, 1 active token, 2 passive token. False: the form must not be shown.
    bool setKeyStorage(int type, const QString& containerPath, const QString& password);

    QString password() const;
    // The caller owns the record.
    CsrSubject* csrSubject() const;

    int keyStorageType() const { return m_keyStorageType; }
    QString containerPath() const { return m_containerPath; }
    int tokenSlot() const { return m_tokenSlot; }

    // Seams: error boxes and the keyboard state (tests replace them).
    using ErrorReporter = std::function<void(QWidget*, const QString& title, const QString& text)>;
    void setErrorReporter(ErrorReporter reporter) { m_reportError = std::move(reporter); }
    void setKeyboardProbe(std::unique_ptr<orvane::keyboard::KeyboardProbe> probe);
    void updateKeyboardIndicator();

public slots:
    void critical_data_edited(const QString& text);
    void DemRegisterNum_edited(const QString& text);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void buildForm();
    void checkInput();
    bool bindToken();

    QLineEdit* m_CN;
    QLineEdit* m_O;
    QLineEdit* m_OU;
    QLineEdit* m_STREET;
    QLineEdit* m_C;
    QLineEdit* m_DemRegisterNum;
    QLineEdit* m_TIN;
    QComboBox* m_algorithm;
    QLineEdit* m_password;
    QLineEdit* m_passwordConfirmation;
    QLabel* m_language;
    QLabel* m_error;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;

    int m_keyStorageType = 0;
    QString m_containerPath;
    QString m_containerPassword;
    int m_tokenSlot = -1;
    QString m_lastDemRegisterNum;
    int m_timerId = 0;
    ErrorReporter m_reportError;
    std::unique_ptr<orvane::keyboard::KeyboardProbe> m_keyboard;
};
