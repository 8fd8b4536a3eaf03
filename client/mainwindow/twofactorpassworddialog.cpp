#include "twofactorpassworddialog.h"

#include "ui_twofactorpassworddialog.h"
#include "secretbound.h"

TwoFactorPasswordDialog::TwoFactorPasswordDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::TwoFactorPasswordDialog)
{
    ui->setupUi(this);
    connect(ui->m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The code goes to openvpn as one word of its management interface; a dynamic challenge's
    // shares it with its state (setByteBound).
    m_bound = new SecretBound(ui->m_pincode, ui->m_codeBound, secretbound::kOpenvpnWordBytes);
    connect(m_bound, &SecretBound::fitChanged, ui->m_okButton, &QPushButton::setEnabled);
    ui->m_pincode->setFocus();
}

TwoFactorPasswordDialog::~TwoFactorPasswordDialog()
{
    delete ui;
}

void TwoFactorPasswordDialog::setLabelText(const QString& text)
{
    // The label wraps at words and the dialog grows to show every line of it: the server's
    // challenge and the instruction below it.
    ui->m_enterpasswordlabel->setText(text);
    adjustSize();
}

void TwoFactorPasswordDialog::setNotice(const QString& text)
{
    ui->m_notice->setText(text);
    ui->m_notice->setVisible(!text.isEmpty());
    adjustSize();
}

QString TwoFactorPasswordDialog::notice() const
{
    return ui->m_notice->isHidden() ? QString() : ui->m_notice->text();
}

void TwoFactorPasswordDialog::setByteBound(qsizetype bytes)
{
    m_bound->setBound(bytes);
    ui->m_okButton->setEnabled(m_bound->fits());
}

void TwoFactorPasswordDialog::setPassword(const QString& text)
{
    ui->m_pincode->setText(text);
}

QString TwoFactorPasswordDialog::password() const
{
    return ui->m_pincode->text();
}
