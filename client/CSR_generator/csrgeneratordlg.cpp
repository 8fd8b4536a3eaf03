#include "csrgeneratordlg.h"

#include "keyboardindicator.h"
#include "orxappsettings.h"
#include "passworddialog.h"
#include "pkcs12_parser.h"
#include "subject_attributes.h"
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

#include <QFile>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>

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

// "CN=a, O=b, serialNumber=c": the value after the last part with that prefix, else empty.
QString subjectValue(const QStringList& parts, const QString& prefix)
{
    QString value;
    for (const QString& part : parts)
        if (part.startsWith(prefix))
            value = part.mid(prefix.size());
    return value;
}

} // namespace

bool CsrFormPrompts::askPassword(QWidget* parent, const QString& label, QString& password)
{
    PasswordDialog dialog(parent);
    dialog.setLabelText(label);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    password = dialog.password();
    return true;
}

bool CsrFormPrompts::askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(CSRGeneratorDlg::tr("Yes"));
    box.button(QMessageBox::No)->setText(CSRGeneratorDlg::tr("No"));
    box.setWindowFlags(box.windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    return box.exec() == QMessageBox::Yes;
}

QList<Pkcs11IdEntry> CsrFormPrompts::tokenCertificates(QWidget*, const QString& serialFilter)
{
    const QString program = ORXAppSettings::instance()
                                ->values()
                                .value(QStringLiteral("OpenVpnProgram"), QStringLiteral("/usr/sbin/openvpn"))
                                .toString();
    const QString module = QString::fromStdString(clientTokenModulePath(*ORXAppSettings::instance()));
    return listPkcs11Ids(program, module, serialFilter);
}

int CsrFormPrompts::chooseCertificate(QWidget* parent, const QList<Pkcs11IdEntry>& entries)
{
    if (entries.size() == 1)
        return 0;
    // Two certificates may share a subject (another program's key, a signing and an encryption
    // key): the user picks the one, and its key id goes with it.
    bool flag = false;
    ORXSelectItemListDlg list(parent, flag, QString(), QString());
    for (const Pkcs11IdEntry& entry : entries)
        list.valuesList()->addItem(describeCertificate(entry.certificate) + QStringLiteral(" — ") + entry.serial);
    list.valuesList()->setCurrentRow(0);
    if (list.exec() != QDialog::Accepted)
        return -1;
    return list.valuesList()->currentRow();
}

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
    discardPicked();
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

    m_pickupFromKeyStorageButton =
        new QPushButton(QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Pickup from current key"), this);
    m_pickupFromKeyStorageButton->setObjectName(QStringLiteral("m_pickupFromKeyStorageButton"));
    connect(m_pickupFromKeyStorageButton, &QPushButton::clicked, this,
            &CSRGeneratorDlg::on_m_pickupFromKeyStorageButton_clicked);
    m_okButton = new QPushButton(QCoreApplication::translate("KNEDPCSRGeneratorDlg", "OK"), this);
    m_okButton->setObjectName(QStringLiteral("m_okButton"));
    m_cancelButton = new QPushButton(QCoreApplication::translate("KNEDPCSRGeneratorDlg", "Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("m_cancelButton"));
    // Enter in the form means OK, and nothing while OK is disabled: the other buttons act only
    // when clicked (or pressed with the space bar).
    m_okButton->setDefault(true);
    m_pickupFromKeyStorageButton->setAutoDefault(false);
    m_cancelButton->setAutoDefault(false);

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
    buttons->addWidget(m_pickupFromKeyStorageButton);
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
    m_pickupFromKeyStorageButton->setVisible(type != 2);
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
        m_reportError(this, tr("Error"),
                      tr("Cannot init token comunicator") + QLatin1Char('\n') + tokenFailureText(token.lastError(), modulePath));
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
            const QString label = trimmedField(r.label, sizeof r.label);
            tokenList.valuesList()->addItem((label.isEmpty() ? trimmedField(r.slotDescription, sizeof r.slotDescription)
                                                             : label) +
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
    return offerTokenAlgorithms(token);
}

// A key made on the token can only be of an algorithm the token generates: the others are not
// offered. Without a known slot the generator itself refuses an algorithm the token lacks.
bool CSRGeneratorDlg::offerTokenAlgorithms(Pkcs11TokenCommunicator& token)
{
    if (m_keyStorageType != ActiveTokenContainer || m_tokenSlot < 0)
        return true;
    if (!token.open(CK_SLOT_ID(m_tokenSlot))) {
        m_reportError(this, tr("Error"), tr("Cannot init token comunicator"));
        return false;
    }
    m_algorithm->clear();
    for (unsigned int i = 0; i < kCsrKeyAlgorithmCount; ++i)
        if (tokenGeneratesAlgorithm(token, i))
            m_algorithm->addItem(QString::fromUtf8(kCsrKeyAlgorithmNames[i]), i);
    if (m_algorithm->count() == 0) {
        m_reportError(this, tr("Error"), tr("This token cannot generate keys of any algorithm the client offers"));
        return false;
    }
    m_algorithm->setCurrentIndex(0);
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

void CSRGeneratorDlg::pickedKey(X509*& certificate, EVP_PKEY*& key, QString& keyId) const
{
    certificate = m_pickedCertificate;
    key = m_pickedKey;
    keyId = m_pickedKeyId;
}

void CSRGeneratorDlg::releasePickedKey()
{
    EVP_PKEY_free(m_pickedKey);
    m_pickedKey = nullptr;
}

void CSRGeneratorDlg::discardPicked()
{
    releasePickedKey();
    X509_free(m_pickedCertificate);
    m_pickedCertificate = nullptr;
    m_pickedKeyId.clear();
}

bool CSRGeneratorDlg::keyAlgorithmIndex(EVP_PKEY* key, unsigned int& index)
{
    if (!key)
        return false;
    const int dstu = OBJ_sn2nid("dstu4145le");
    const int type = EVP_PKEY_get_base_id(key);
    if (dstu != NID_undef && type == dstu) {
        index = CsrKeyDstu4145_257;
        return true;
    }
    if (type == EVP_PKEY_RSA) {
        const int bits = EVP_PKEY_get_bits(key);
        if (bits == 4096 || bits == 2048) {
            index = bits == 4096 ? CsrKeyRsa4096 : CsrKeyRsa2048;
            return true;
        }
        return false;
    }
    if (type == EVP_PKEY_EC) {
        char curve[64] = {};
        size_t length = 0;
        if (EVP_PKEY_get_utf8_string_param(key, "group", curve, sizeof curve, &length) &&
            OBJ_sn2nid(curve) == NID_X9_62_prime256v1) {
            index = CsrKeyEcdsa256;
            return true;
        }
    }
    return false;
}

bool CSRGeneratorDlg::selectAlgorithm(unsigned int index)
{
    const int item = m_algorithm->findData(index);
    if (item >= 0)
        m_algorithm->setCurrentIndex(item);
    return item >= 0;
}

void CSRGeneratorDlg::on_m_pickupFromKeyStorageButton_clicked()
{
    PickupResult result = Failed;
    if (m_keyStorageType == 0)
        result = pickUpFromContainer();
    else if (m_keyStorageType == 1)
        result = pickUpFromToken();
    if (result == Picked) {
        setWindowTitle(tr("Generate certificate signing request: picked up from existing key"));
        for (QWidget* w : std::initializer_list<QWidget*>{m_CN, m_O, m_OU, m_STREET, m_C, m_algorithm, m_password})
            w->setEnabled(false);
        return;
    }
    if (result == Failed)
        m_reportError(this, tr("Error"), tr("Pickup data from exist key failed."));
    discardPicked();
}

CSRGeneratorDlg::PickupResult CSRGeneratorDlg::pickUpFromContainer()
{
    QFile file(m_containerPath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_reportError(this, tr("Error"), tr("Error opening key file (.pfx)"));
        return Failed;
    }
    const QByteArray der = file.readAll();
    file.close();
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &p, der.size()), PKCS12_free);
    if (!p12) {
        m_reportError(this, tr("Error"), tr("DSTU_PKCS12") + tr(":\n") + tr("Error opening key file (.pfx)"));
        return Failed;
    }
    QString password = m_containerPassword;
    if (password.isEmpty() && !m_prompts->askPassword(this, tr("Enter password for key"), password)) {
        qInfo().noquote() << "User cancelled to enter the password for key";
        return Cancelled;
    }
    QByteArray secret = password.toUtf8();
    password.fill(QChar(0));
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    char parseError[kPkcs12ErrorTextSize] = {};
    const bool parsed =
        dstu_PKCS12_parse(p12.get(), secret.constData(), &key, nullptr, &certificate, nullptr, parseError) == 1;
    ERR_clear_error();
    if (!parsed) {
        OPENSSL_cleanse(secret.data(), secret.size());
        m_reportError(this, tr("Error"), QCoreApplication::translate("DSTU_PKCS12", parseError));
        return Failed;
    }
    m_pickedKey = key;
    m_pickedCertificate = certificate;
    unsigned int index = 0;
    const X509_NAME* name = certificate ? X509_get_subject_name(certificate) : nullptr;
    if (!certificate || !keyAlgorithmIndex(key, index) || !name) {
        OPENSSL_cleanse(secret.data(), secret.size());
        m_reportError(this, tr("Error"), tr("Error reading key data"));
        return Failed;
    }
    selectAlgorithm(index);
    char errorText[1024] = {};
    const int nids[] = {OBJ_sn2nid("CN"), OBJ_sn2nid("O"),   OBJ_sn2nid("OU"), OBJ_sn2nid("street"),
                        OBJ_sn2nid("C"),  tinNid(errorText), demRegisterNumNid(errorText)};
    QString values[7];
    for (int i = 0; i < 7; ++i) {
        if (nids[i] == NID_undef || !nameEntryText(name, nids[i], values[i])) {
            OPENSSL_cleanse(secret.data(), secret.size());
            m_reportError(this, tr("Error"), tr("Error reading key data"));
            return Failed;
        }
    }
    QLineEdit* fields[] = {m_CN, m_O, m_OU, m_STREET, m_C, m_TIN, m_DemRegisterNum};
    for (int i = 0; i < 7; ++i)
        fields[i]->setText(values[i]);
    m_lastDemRegisterNum = m_DemRegisterNum->text();
    m_password->setText(QString::fromUtf8(secret));
    OPENSSL_cleanse(secret.data(), secret.size());
    return Picked;
}

CSRGeneratorDlg::PickupResult CSRGeneratorDlg::pickUpFromToken()
{
    discardPicked();
    const std::string modulePath = clientTokenModulePath(*ORXAppSettings::instance());
    // The communicator goes with the token key made from it, which signs through it.
    auto token = std::make_unique<Pkcs11TokenCommunicator>(modulePath.c_str());
    if (!token->open(m_tokenSlot < 0 ? kFirstTokenSlot : CK_SLOT_ID(m_tokenSlot))) {
        m_reportError(this, tr("Error"),
                      tr("Cannot init token comunicator") + QLatin1Char('\n') + tokenFailureText(token->lastError(), modulePath));
        return Failed;
    }
    if (m_tokenSlot == -1) {
        m_reportError(this, tr("Error"), tr("Wrong token slot id"));
        return Failed;
    }
    const QList<Pkcs11IdEntry> entries = m_prompts->tokenCertificates(this, m_containerPath.right(kSerialChars).trimmed());
    if (entries.isEmpty()) {
        m_reportError(this, tr("Error"), tr("No available certificates were found on this token"));
        return Failed;
    }
    const int chosen = m_prompts->chooseCertificate(this, entries);
    if (chosen < 0 || chosen >= entries.size())
        return Cancelled;
    const Pkcs11IdEntry& entry = entries.at(chosen);
    const QStringList parts = entry.certificate.split(QStringLiteral(", "));
    const QString subject[5] = {subjectValue(parts, QStringLiteral("CN=")), subjectValue(parts, QStringLiteral("O=")),
                                subjectValue(parts, QStringLiteral("OU=")),
                                subjectValue(parts, QStringLiteral("street=")), subjectValue(parts, QStringLiteral("C="))};
    const QString line = subject[0] + QStringLiteral(" (") + subjectValue(parts, QStringLiteral("serialNumber=")) +
                         QLatin1Char(')');
    if (!m_prompts->askYesNo(this, tr("Orvane-VPN Client"), tr("Use this key from token?") + QLatin1Char('\n') + line))
        return Cancelled;
    QLineEdit* fields[] = {m_CN, m_O, m_OU, m_STREET, m_C};
    for (int i = 0; i < 5; ++i)
        fields[i]->setText(subject[i]);
    // The key being renewed is the one of the chosen certificate, by its id.
    const QString& serialized = entry.serializedId;
    const QString keyId = serialized.mid(serialized.lastIndexOf(QLatin1Char('/')) + 1);

    QString pin = m_containerPassword;
    if (pin.isEmpty() && !m_prompts->askPassword(nullptr, tr("Enter password for key"), pin))
        return Cancelled;
    for (;;) {
        QByteArray pinBytes = pin.toUtf8();
        token->setPin(pinBytes.constData());
        OPENSSL_cleanse(pinBytes.data(), pinBytes.size());
        if (token->login())
            break;
        m_reportError(this, tr("Error"), tr("Wrong token password"));
        pin.fill(QChar(0));
        if (!m_prompts->askPassword(nullptr, tr("Enter password for key"), pin))
            return Cancelled;
    }
    m_password->setText(pin);

    unsigned char* value = nullptr;
    CK_ULONG length = 0;
    const QByteArray idBytes = keyId.toLatin1();
    if (!token->getCertificateValue(idBytes.constData(), &value, &length)) {
        pin.fill(QChar(0));
        m_reportError(this, tr("Error"), QCoreApplication::translate("TokenTranslations", token->lastError().c_str()));
        return Failed;
    }
    const unsigned char* p = value;
    m_pickedCertificate = d2i_X509(nullptr, &p, long(length));
    std::free(value);
    if (!m_pickedCertificate) {
        pin.fill(QChar(0));
        m_reportError(this, tr("Error"), tr("Cannot get X509 object"));
        return Failed;
    }
    EVP_PKEY* publicKey = X509_get0_pubkey(m_pickedCertificate);
    unsigned int index = 0;
    if (!keyAlgorithmIndex(publicKey, index)) {
        pin.fill(QChar(0));
        m_reportError(this, tr("Error"), tr("Error reading key data"));
        return Failed;
    }
    if (!selectAlgorithm(index)) {
        // The renewed key is of the old one's algorithm, which this token cannot generate.
        pin.fill(QChar(0));
        m_reportError(this, tr("Error"),
                      tr("This token cannot generate a new key of the certificate's algorithm (%1)")
                          .arg(QString::fromUtf8(kCsrKeyAlgorithmNames[index])));
        return Reported;
    }
    m_pickedKey = token->tokenKey(publicKey, keyId, pin);
    pin.fill(QChar(0));
    if (!m_pickedKey) {
        m_reportError(this, tr("Error"), tr("Error reading key data"));
        return Failed;
    }
    m_pickedKeyId = keyId;
    return Picked;
}
