#pragma once
// Asks for one secret (a key-container password or a token PIN); OK needs at least one typed
// character, and an eye button shows or hides the text.
#include <QDialog>

namespace Ui {
class PasswordDialog;
}

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    ~PasswordDialog() override;

    void setLabelText(const QString& text);
    QString password() const;
    // The most bytes of UTF-8 the secret may take (told beside the field as she types).
    void setByteBound(qsizetype bytes);

public slots:
    void onShowHidePasswordBtnPressed();
    void critical_data_edited(const QString& text);

private:
    Ui::PasswordDialog* ui;
    class SecretBound* m_bound = nullptr;
    bool m_shown = false;
};
