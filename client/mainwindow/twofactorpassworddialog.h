#pragma once
// Asks for a second-factor code (shown in clear: it is typed from another device).
#include <QDialog>

class SecretBound;

namespace Ui {
class TwoFactorPasswordDialog;
}

class TwoFactorPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit TwoFactorPasswordDialog(QWidget* parent = nullptr);
    ~TwoFactorPasswordDialog() override;

    void setLabelText(const QString& text);
    // Why the code is asked again: shown above the label, marked as the key prompt's notice;
    // empty hides it.
    void setNotice(const QString& text);
    QString notice() const;
    void setPassword(const QString& text);
    // The most bytes of UTF-8 the code may take (told beside the field as she types).
    void setByteBound(qsizetype bytes);
    QString password() const;

private:
    Ui::TwoFactorPasswordDialog* ui;
    SecretBound* m_bound = nullptr;
};
