/*
 * Runs a dialog for one secret, in which a single rule governs the OK button: the text is not
 * empty and fits the byte bound. Typing and changes reported by the bound both lead to
 * critical_data_edited, which applies that rule.
 */
#include "passworddialog.h"

#include "ui_passworddialog.h"
#include "secretbound.h"

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent), ui(new Ui::PasswordDialog)
{
    ui->setupUi(this);
    ui->m_password->setFocus();
    connect(ui->m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->m_showPassword, &QPushButton::pressed, this, &PasswordDialog::onShowHidePasswordBtnPressed);
    connect(ui->m_password, &QLineEdit::textEdited, this, &PasswordDialog::critical_data_edited);
    ui->m_okButton->setEnabled(false);
    ui->m_hintLabel->hide();
    // A container's password unless the caller asks for a PIN (setByteBound).
    m_bound = new SecretBound(ui->m_password, ui->m_passwordBound, secretbound::kContainerPasswordBytes);
    // The fit can also change without typing, as when setByteBound sets another limit, so OK is
    // judged again with the current text.
    connect(m_bound, &SecretBound::fitChanged, this, [this] { critical_data_edited(ui->m_password->text()); });
    ui->m_password->setEchoMode(QLineEdit::Password);
    ui->m_showPassword->setIcon(QIcon(QStringLiteral(":/images/buttons/eye_close.png")));
}

PasswordDialog::~PasswordDialog()
{
    // Frees only the structure of pointers; the widgets are children of the dialog.
    delete ui;
}

void PasswordDialog::setLabelText(const QString& text)
{
    ui->m_hintLabel->setText(text);
    ui->m_hintLabel->setVisible(!text.isEmpty());
}

void PasswordDialog::setByteBound(qsizetype bytes)
{
    m_bound->setBound(bytes);
}

// Returns the field's text whether the dialog was accepted or cancelled, so the caller must check
// the result first.
QString PasswordDialog::password() const
{
    return ui->m_password->text();
}

void PasswordDialog::onShowHidePasswordBtnPressed()
{
    m_shown = !m_shown;
    ui->m_password->setEchoMode(m_shown ? QLineEdit::Normal : QLineEdit::Password);
    ui->m_showPassword->setIcon(QIcon(m_shown ? QStringLiteral(":/images/buttons/eye_open.png")
                                              : QStringLiteral(":/images/buttons/eye_close.png")));
}

void PasswordDialog::critical_data_edited(const QString& text)
{
    ui->m_okButton->setEnabled(!text.isEmpty() && m_bound->fits());
}
