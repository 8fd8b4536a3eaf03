#include "csrgeneratordlg.h"

#include "keyboardindicator.h"
#include "orxappsettings.h"
#include "pkcs11_token_communicator.h"
#include "selectitemlistdlg.h"
#include "token_module.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

constexpr int kSerialChars = 16;
constexpr int kMinPasswordLength = 8;
const char kFormContext[] = "KNEDPCSRGeneratorDlg";

QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Full match of the validator's pattern; partial input that may still grow into one is not.
bool acceptedBy(const QLineEdit* edit)
{
    QString text = edit->text();
    int pos = 0;
    return edit->validator()->validate(text, pos) == QValidator::Acceptable;
}

QString trimmedField(const char* field, int size)
{
    return QString::fromUtf8(field, size).trimmed();
}

} // namespace

CSRGeneratorDlg::CSRGeneratorDlg(QWidget* parent)
    : QDialog(parent),
      m_reportError([](QWidget* p, const QString& title, const QString& text) { QMessageBox::critical(p, title, text); }),
      m_keyboard(orvane::keyboard::makeSystemKeyboardProbe())
{
    buildForm();
    setWindowModality(Qt::ApplicationModal);

    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    for (QLineEdit* edit : {m_CN, m_password, m_passwordConfirmation, m_TIN})
        connect(edit, &QLineEdit::textEdited, this, &CSRGeneratorDlg::critical_data_edited);
    connect(m_DemRegisterNum, &QLineEdit::textEdited, this, &CSRGeneratorDlg::DemRegisterNum_edited);

    for (unsigned int i = 0; i < kCsrKeyAlgorithmCount; ++i)
        m_algorithm->addItem(QString::fromUtf8(kCsrKeyAlgorithmNames[i]), i);
    m_algorithm->setCurrentIndex(0);

    m_CN->setFocus();
    m_okButton->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{m_CN, m_O, m_OU, m_STREET, m_C, m_algorithm, m_password})
        w->setEnabled(true);
    m_timerId = startTimer(300, Qt::CoarseTimer);
}

CSRGeneratorDlg::~CSRGeneratorDlg()
{
    m_containerPassword.fill(QChar(0));
}

void CSRGeneratorDlg::buildForm()
{
    setObjectName(QString::fromLatin1(kFormContext));
    setWindowTitle(QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Generate certificate signing request"));

    m_CN = lineEdit(this, "m_CN");
    m_O = lineEdit(this, "m_O");
    m_OU = lineEdit(this, "m_OU");
    m_STREET = lineEdit(this, "m_STREET");
    m_C = lineEdit(this, "m_C");
    m_C->setText(QStringLiteral("UA"));
    m_DemRegisterNum = lineEdit(this, "m_DemRegisterNum");
    m_DemRegisterNum->setPlaceholderText(QStringLiteral("00000000-12345"));
    m_DemRegisterNum->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[0-9]{8}-[0-9]{5}$")), m_DemRegisterNum));
    m_TIN = lineEdit(this, "m_TIN");
    m_TIN->setPlaceholderText(QStringLiteral("1234567890"));
    m_TIN->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^([0-9]{9,10}|[A-Za-z]{2,3}[0-9]{6})$")), m_TIN));
    m_algorithm = new QComboBox(this);
    m_algorithm->setObjectName(QStringLiteral("m_algorithm"));
    m_password = lineEdit(this, "m_password");
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordConfirmation = lineEdit(this, "m_passwordConfirmation");
    m_passwordConfirmation->setEchoMode(QLineEdit::Password);

    m_language = label(this, "m_language", QString());
    m_language->setFixedSize(25, 20);
    m_language->setStyleSheet(QStringLiteral(" background-color: #CEDFF2;"));
    m_language->setAlignment(Qt::AlignCenter);
    m_error = label(this, "m_error", QString());
    m_error->setStyleSheet(QStringLiteral("color: #FF0000;"));

    m_okButton = new QPushButton(QCoreApplication::translate("KNEDPCSRGeneratorDlg", "OK"), this);
    m_okButton->setObjectName(QStringLiteral("m_okButton"));
    m_cancelButton = new QPushButton(QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("m_cancelButton"));

    auto* form = new QFormLayout;
    form->addRow(label(this, "CommonNameLabel", QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Full Name*")), m_CN);
    form->addRow(label(this, "OrganizationLabel", QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Organization")), m_O);
    form->addRow(label(this, "OrganizationUnitLabel", QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Organization unit")), m_OU);
    form->addRow(label(this, "AddressLabel", QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Address")), m_STREET);
    form->addRow(label(this, "CountryLabel", QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Country")), m_C);
    form->addRow(label(this, "YNZRLabel", QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Dem.register №")), m_DemRegisterNum);
    form->addRow(label(this, "TINLabel", QCoreApplication::translate("KNEDPCSRGeneratorDlg", "TIN*")), m_TIN);
    form->addRow(label(this, "AlgorithmLabel", QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Algorithm")), m_algorithm);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(m_password);
    passwordRow->addWidget(m_language);
    form->addRow(label(this, "passwordLabel", QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Password*")), passwordRow);
    form->addRow(label(this, "confirmationLabel", QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Confirmation*")), m_passwordConfirmation);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);

    auto* top = new QVBoxLayout(this);
    top->addWidget(label(this, "label_2", QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Generate certificate signing request with this data:")));
    top->addLayout(form);
    top->addWidget(m_error);
    top->addLayout(buttons);
    top->setSizeConstraint(QLayout::SetFixedSize);
}

QString CSRGeneratorDlg::password() const
{
    return m_password->text();
}

CsrSubject* CSRGeneratorDlg::csrSubject() const
{
    auto* subject = new CsrSubject;
    subject->commonName = m_CN->text().toStdString();
    subject->organization = m_O->text().toStdString();
    subject->organizationalUnit = m_OU->text().toStdString();
    subject->street = m_STREET->text().toStdString();
    subject->country = m_C->text().toStdString();
    subject->taxpayerNumber = m_TIN->text().toStdString();
    subject->demographicRegisterNumber = m_DemRegisterNum->text().toStdString();
    subject->algorithm = m_algorithm->currentData().toUInt();
    subject->tokenSlot = m_tokenSlot;
    return subject;
}

void CSRGeneratorDlg::checkInput()
{
    m_error->clear();
    QString failure;
    if (m_CN->text().isEmpty())
        failure = tr("Full name can not be empty");
    else if (!m_DemRegisterNum->text().isEmpty() && !acceptedBy(m_DemRegisterNum))
        failure = tr("Dem.register number is not valid");
    else if (m_TIN->text().isEmpty())
        failure = tr("TIN can not be empty");
    else if (!acceptedBy(m_TIN))
        failure = tr("TIN is not valid");
    else if (m_password->text().size() < kMinPasswordLength)
        failure = tr("The password can not be less than %1 characters").arg(kMinPasswordLength);
    else if (m_passwordConfirmation->text() != m_password->text())
        failure = tr("Passwords didn't match");
    m_okButton->setEnabled(failure.isEmpty());
    m_error->setText(failure);
}

void CSRGeneratorDlg::critical_data_edited(const QString&)
{
    checkInput();
}

void CSRGeneratorDlg::DemRegisterNum_edited(const QString& text)
{
    // The dash follows the eighth digit by itself, and erasing it takes the digit before it.
    if (text.size() == 8 && m_lastDemRegisterNum.size() == 7)
        m_DemRegisterNum->setText(text + QLatin1Char('-'));
    else if (text.size() == 8 && m_lastDemRegisterNum.size() == 9)
        m_DemRegisterNum->setText(text.left(7));
    m_lastDemRegisterNum = m_DemRegisterNum->text();
    checkInput();
}

bool CSRGeneratorDlg::setKeyStorage(int type, const QString& containerPath, const QString& password)
{
    m_keyStorageType = type;
    m_containerPath = containerPath;
    m_containerPassword = password;
    // A file container keys in software: no token is needed to open the form for it.
    if (type == 0 && !containerPath.isEmpty())
        return true;
    return bindToken();
}

bool CSRGeneratorDlg::bindToken()
{
    bool flag = false;
    ORXSelectItemListDlg tokenList(this, flag, QString(), QString());

    const std::string modulePath = clientTokenModulePath(*ORXAppSettings::instance());
    Pkcs11TokenCommunicator token(modulePath.c_str());
    if (!token.open(kFirstTokenSlot)) {
        m_reportError(this, tr("Error"), tr("Cannot init token comunicator"));
        return false;
    }
    TokenSlotInfo* records = nullptr;
    CK_ULONG count = 0;
    if (!token.listTokens(&records, &count) || count == 0) {
        std::free(records);
        m_reportError(this, tr("Error"), tr("Cannot get tokens list"));
        return false;
    }
    std::unique_ptr<TokenSlotInfo, decltype(&std::free)> owner(records, &std::free);

    QString wanted = m_containerPath.right(kSerialChars);
    while (wanted.isEmpty()) {
        tokenList.valuesList()->clear();
        for (CK_ULONG i = 0; i < count; ++i) {
            const TokenSlotInfo& r = records[i];
            tokenList.valuesList()->addItem(trimmedField(r.slotDescription, sizeof r.slotDescription) +
                                            QStringLiteral(" [") + trimmedField(r.model, sizeof r.model) +
                                            QStringLiteral("] s/n:") +
                                            trimmedField(r.serialNumber, sizeof r.serialNumber));
        }
        tokenList.setWindowTitle(tr("Select token"));
        if (tokenList.exec() != QDialog::Accepted || !tokenList.valuesList()->currentItem())
            return false;
        m_containerPath = tokenList.valuesList()->currentItem()->text();
        wanted = m_containerPath.right(kSerialChars);
    }
    for (CK_ULONG i = 0; i < count; ++i) {
        if (trimmedField(records[i].serialNumber, sizeof records[i].serialNumber) == wanted) {
            m_tokenSlot = static_cast<int>(records[i].slotId);
            break;
        }
    }
    return true;
}

void CSRGeneratorDlg::setKeyboardProbe(std::unique_ptr<orvane::keyboard::KeyboardProbe> probe)
{
    m_keyboard = std::move(probe);
}

void CSRGeneratorDlg::updateKeyboardIndicator()
{
    m_language->setText(keyboardIndicatorText(m_keyboard ? m_keyboard->read() : std::nullopt));
}

void CSRGeneratorDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        updateKeyboardIndicator();
    else
        QDialog::timerEvent(event);
}
