#pragma once
// Changes the password of the key container a VPN configuration uses. File containers are
// changed here; tokens are not supported. The new password is typed twice and follows the
// request form's rule (at least eight characters), since a mistyped or empty password would
// lock the user out of the key or leave it unprotected.
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class ChangeCryptoContainerPasswordDialog final : public QDialog {
    Q_OBJECT
public:
    // Shows a failure: parent, title, text. A critical message box unless a test sets another.
    using ErrorReporter = std::function<void(QWidget*, const QString&, const QString&)>;

    explicit ChangeCryptoContainerPasswordDialog(QWidget* parent = nullptr);
    ~ChangeCryptoContainerPasswordDialog() override;

    void setContainerKind(int kind);
    void setContainerPath(const QString& path);
    void setOldPassword(const QString& password);
    QString newPassword() const;
    void setErrorReporter(ErrorReporter reporter) { m_reportError = std::move(reporter); }

    static constexpr int kMinPasswordLength = 8;

public slots:
    bool changePassword();
    void onShowHideOldPassBtnPressed();
    void onShowHideNewPassBtnPressed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void checkInput();
    void toggle(bool& shown, QLineEdit* field, QPushButton* button, QLineEdit* companion);

    int m_containerKind = 0;
    QString m_containerPath;
    bool m_oldPasswordShown = false;
    bool m_newPasswordShown = false;
    ErrorReporter m_reportError;

    QLabel* m_label_change_pass;
    QLabel* m_label_crypto_container_name;
    QLabel* m_logo;
    QLabel* m_label_old_pass;
    QLineEdit* m_old_password;
    QPushButton* m_button_show_old_pass;
    QLabel* m_label_new_pass;
    QLineEdit* m_new_password;
    QPushButton* m_button_show_new_pass;
    QLabel* m_label_confirm_pass;
    QLineEdit* m_confirm_password;
    QLabel* m_error;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
};
