#include "changecryptocontainerpassworddialog.h"

#include "secret_wipe.h"
#include "secretbound.h"

#include "pkcs12passwordchange.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <openssl/crypto.h>

namespace
{

constexpr int kShownPathLength = 50;
const char* const kEyeClosed = ":/images/buttons/eye_close.png";
const char* const kEyeOpen = ":/images/buttons/eye_open.png";

QPushButton* eyeButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(QString::fromLatin1(kEyeClosed)));
    button->setProperty("iconPath", QString::fromLatin1(kEyeClosed));
    // Reached by Tab after the buttons below (Space toggles), so that Tab from field to field
    // stays direct.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QLineEdit* passwordField(QWidget* parent, const char* name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setEchoMode(QLineEdit::Password);
    return field;
}

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

} // namespace

ChangeCryptoContainerPasswordDialog::ChangeCryptoContainerPasswordDialog(QWidget* parent)
    : QDialog(parent),
      m_reportError([](QWidget* p, const QString& title, const QString& text) { QMessageBox::critical(p, title, text); })
{
    // The pictures live in this library's resources, which a static link would otherwise drop.
    Q_INIT_RESOURCE(keydialogs);
    setWindowTitle(tr("Change key container password"));
    m_label_change_pass = label(this, "m_label_change_pass", tr("Changing password for"));
    QFont bold = m_label_change_pass->font();
    bold.setBold(true);
    bold.setPointSize(10);
    m_label_change_pass->setFont(bold);
    m_label_crypto_container_name = label(this, "m_label_crypto_container_name", QStringLiteral("crypto-container-name"));
    m_logo = label(this, "logo", QString());
    const QPixmap logo(QStringLiteral(":/images/buttons/change_password.png"));
    if (!logo.isNull())
        m_logo->setPixmap(logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_label_old_pass = label(this, "m_label_old_pass", tr("Old password"));
    m_old_password = passwordField(this, "m_old_password");
    m_button_show_old_pass = eyeButton(this, "m_button_show_old_pass");
    m_label_new_pass = label(this, "m_label_new_pass", tr("New password"));
    m_new_password = passwordField(this, "m_new_password");
    m_button_show_new_pass = eyeButton(this, "m_button_show_new_pass");
    m_label_confirm_pass = label(this, "m_label_confirm_pass", tr("Confirmation"));
    m_confirm_password = passwordField(this, "m_confirm_password");
    m_error = label(this, "m_error", QString());
    m_error->setStyleSheet(QStringLiteral("color: red"));
    m_okButton = new QPushButton(tr("OK"), this);
    m_okButton->setObjectName(QStringLiteral("m_okButton"));
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("m_cancelButton"));

    auto* header = new QVBoxLayout;
    header->addWidget(m_label_change_pass);
    header->addWidget(m_label_crypto_container_name);
    auto* top = new QHBoxLayout;
    top->addWidget(m_logo);
    top->addLayout(header, 1);
    auto* fields = new QGridLayout;
    fields->addWidget(m_label_old_pass, 0, 0);
    fields->addWidget(m_old_password, 0, 1);
    fields->addWidget(m_button_show_old_pass, 0, 2);
    fields->addWidget(m_label_new_pass, 1, 0);
    fields->addWidget(m_new_password, 1, 1);
    fields->addWidget(m_button_show_new_pass, 1, 2);
    fields->addWidget(m_label_confirm_pass, 2, 0);
    fields->addWidget(m_confirm_password, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_error, 1);
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    setFixedSize(500, 200);

    setTabOrder(m_old_password, m_new_password);
    setTabOrder(m_new_password, m_confirm_password);
    setTabOrder(m_confirm_password, m_okButton);
    setTabOrder(m_okButton, m_cancelButton);
    setTabOrder(m_cancelButton, m_button_show_old_pass);
    setTabOrder(m_button_show_old_pass, m_button_show_new_pass);
    m_button_show_old_pass->setAccessibleName(tr("Show old password"));
    m_button_show_new_pass->setAccessibleName(tr("Show new password"));

    connect(m_okButton, &QPushButton::clicked, this, &ChangeCryptoContainerPasswordDialog::changePassword);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_button_show_old_pass, &QPushButton::pressed, this,
            &ChangeCryptoContainerPasswordDialog::onShowHideOldPassBtnPressed);
    connect(m_button_show_new_pass, &QPushButton::pressed, this,
            &ChangeCryptoContainerPasswordDialog::onShowHideNewPassBtnPressed);
    connect(m_new_password, &QLineEdit::textChanged, this, &ChangeCryptoContainerPasswordDialog::checkInput);
    connect(m_confirm_password, &QLineEdit::textChanged, this, &ChangeCryptoContainerPasswordDialog::checkInput);
    checkInput();
}

ChangeCryptoContainerPasswordDialog::~ChangeCryptoContainerPasswordDialog()
{
    for (QLineEdit* field : {m_old_password, m_new_password, m_confirm_password})
        field->clear();
}

void ChangeCryptoContainerPasswordDialog::setContainerKind(int kind) { m_containerKind = kind; }

void ChangeCryptoContainerPasswordDialog::setContainerPath(const QString& path)
{
    m_containerPath = path;
    m_label_crypto_container_name->setText(path.size() <= kShownPathLength
                                               ? path
                                               : QStringLiteral("...") + path.right(kShownPathLength));
}

void ChangeCryptoContainerPasswordDialog::setOldPassword(const QString& password) { m_old_password->setText(password); }

// The first keystroke goes into the old password, unless it was filled in (a remembered one).
void ChangeCryptoContainerPasswordDialog::showEvent(QShowEvent* event)
{
    (m_old_password->text().isEmpty() ? m_old_password : m_new_password)->setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
}

QString ChangeCryptoContainerPasswordDialog::newPassword() const { return m_new_password->text(); }

void ChangeCryptoContainerPasswordDialog::checkInput()
{
    QString failure;
    if (m_new_password->text().size() < kMinPasswordLength)
        failure = tr("The password can not be less than %1 characters").arg(kMinPasswordLength);
    else if (const qsizetype used = secret::utf8Bytes(m_new_password->text());
             used > secretbound::kContainerPasswordBytes)
        failure = SecretBound::note(used, secretbound::kContainerPasswordBytes); // the service could not pass it on
    else if (m_confirm_password->text() != m_new_password->text())
        failure = tr("Passwords didn't match");
    m_error->setText(failure);
    m_okButton->setEnabled(failure.isEmpty());
}

bool ChangeCryptoContainerPasswordDialog::changePassword()
{
    // The button is disabled while the rule is broken; the slot checks again for other callers.
    if (m_containerKind == 2 &&
        (m_new_password->text().size() < kMinPasswordLength || m_confirm_password->text() != m_new_password->text())) {
        m_reportError(this, tr("Error"), m_error->text());
        emit rejected();
        return false;
    }
    switch (m_containerKind) {
    case 2: {
        QByteArray path = m_containerPath.toUtf8();
        QByteArray oldPassword = m_old_password->text().toUtf8();
        QByteArray newPassword = m_new_password->text().toUtf8();
        Pkcs12PasswordChange change(path.constData(), oldPassword.constData(), newPassword.constData());
        wipe(oldPassword);
        wipe(newPassword);
        if (change.changePkcs12Password()) {
            accept();
            return true;
        }
        m_reportError(this, tr("Error"),
                      tr("Error during changing changing password from PKCS12 container") + QStringLiteral(": ") +
                          QCoreApplication::translate("DSTU_PKCS12", change.errorText().get()));
        break;
    }
    case 1:
        m_reportError(this, tr("Error"), tr("Currently not supported to change password from PKCS11 container"));
        break;
    case 0:
        m_reportError(this, tr("Error"), tr("Non identified PKCS type"));
        break;
    default:
        break;
    }
    emit rejected();
    return false;
}

void ChangeCryptoContainerPasswordDialog::toggle(bool& shown, QLineEdit* field, QPushButton* button,
                                                 QLineEdit* companion)
{
    const QString icon = QString::fromLatin1(shown ? kEyeClosed : kEyeOpen);
    const QLineEdit::EchoMode mode = shown ? QLineEdit::Password : QLineEdit::Normal;
    shown = !shown;
    field->setEchoMode(mode);
    if (companion)
        companion->setEchoMode(mode);
    button->setIcon(QIcon(icon));
    button->setProperty("iconPath", icon);
}

void ChangeCryptoContainerPasswordDialog::onShowHideOldPassBtnPressed()
{
    toggle(m_oldPasswordShown, m_old_password, m_button_show_old_pass, nullptr);
}

void ChangeCryptoContainerPasswordDialog::onShowHideNewPassBtnPressed()
{
    toggle(m_newPasswordShown, m_new_password, m_button_show_new_pass, m_confirm_password);
}
