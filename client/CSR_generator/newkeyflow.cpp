#include "newkeyflow.h"

#include "busypopup.h"
#include "csr_errors.h"
#include "csrgeneratordlg.h"
#include "orxappsettings.h"
#include "pkcs11_token_communicator.h"
#include "quarnclient.h"
#include "request_container.h"
#include "selectcontainerdlg.h"
#include "token_module.h"
#include "transliteration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <cstring>
#include <memory>

namespace {

QString algorithmName(unsigned int algorithm)
{
    return algorithm < kCsrKeyAlgorithmCount ? QString::fromUtf8(kCsrKeyAlgorithmNames[algorithm])
                                             : QStringLiteral("Invalid algorithm");
}

} // namespace

int NewKeyFlowPrompts::runForm(CSRGeneratorDlg& form)
{
    return form.exec();
}

QString NewKeyFlowPrompts::saveRequestPath(QWidget* parent, const QString& proposed)
{
    return QFileDialog::getSaveFileName(
        parent, QCoreApplication::translate("SelectContainerDlg", "Save certificate signing request to a file"), proposed,
        QCoreApplication::translate("SelectContainerDlg", "PKCS10 certificate signing request (*.p10)"));
}

void NewKeyFlowPrompts::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

void NewKeyFlowPrompts::critical(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

bool NewKeyFlowPrompts::askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(QCoreApplication::translate("SelectContainerDlg", "Yes"));
    box.button(QMessageBox::No)->setText(QCoreApplication::translate("SelectContainerDlg", "No"));
    box.setWindowFlags(box.windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    return box.exec() == QMessageBox::Yes;
}

bool NewKeyFlowPrompts::askServiceAddress(QWidget* parent, QString& address)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setFixedWidth(300);
    dialog.setWindowTitle(QCoreApplication::translate("SelectContainerDlg", "Please enter Quarn address"));
    dialog.setLabelText(QCoreApplication::translate("SelectContainerDlg", "Quarn address:"));
    dialog.setTextValue(QString());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    address = dialog.textValue();
    return true;
}

namespace {

// Sends the renewal letter to the certificate service and puts an issued certificate into the
// key storage: the new request container, or the token beside the new key.
void issueCertificate(SelectContainerDlg& dialog, NewKeyFlowPrompts& prompts, const QString& letterPath,
                      const QString& containerPath, const QString& formPassword, const QString& newKeyId,
                      const QString& renewedKeyId, int tokenSlot)
{
    const QString title = QCoreApplication::translate("SelectContainerDlg", "Orvane-VPN Client");
    const QString errorTitle = QCoreApplication::translate("SelectContainerDlg", "Error");
    QString address = ORXAppSettings::instance()->quarnUrl();
    if (!prompts.askYesNo(&dialog, QCoreApplication::translate("SelectContainerDlg", "Certificate issuing"),
                          QCoreApplication::translate("SelectContainerDlg",
                                                      "Do you want to send request to Quarn service and issue certificate?"))) {
        qInfo().noquote() << "User rejected sending request to Quarn";
        return;
    }
    if (address.isEmpty() && !prompts.askServiceAddress(&dialog, address)) {
        qInfo().noquote() << "User rejected entering Quarn address";
        return;
    }
    QuarnClient client;
    prompts.prepareClient(client);
    auto popup = std::make_unique<BusyPopup>(
        QCoreApplication::translate("SelectContainerDlg", "Please wait for Quarn service response"), &dialog);
    popup->show();
    QString message;
    while (!client.checkHealth(address, message)) {
        popup->hide();
        prompts.critical(&dialog, errorTitle, message);
        if (!prompts.askServiceAddress(&dialog, address)) {
            qInfo().noquote() << "User rejected entering quarn address";
            return;
        }
        popup->show();
    }
    QString certificatePath;
    int status = -1;
    client.issueCertificate(address, letterPath, certificatePath, status, message);
    popup->hide();

    switch (status) {
    case IssueRegistered:
        qInfo().noquote() << "Certificate request successufully accepted";
        prompts.information(&dialog, title, message);
        break;
    case IssueIssued: {
        qInfo().noquote() << "Certificate successufully created";
        const QString updated = QCoreApplication::translate("SelectContainerDlg", "Key was successfully updated!");
        const int type = dialog.containerType();
        if (type == SelectContainerDlg::FileContainer) {
            char errorText[kCsrErrorTextSize] = {};
            QByteArray secret = formPassword.toUtf8();
            const bool done = completeRequestContainer(QFile::encodeName(certificatePath).constData(),
                                                       QFile::encodeName(containerPath).constData(),
                                                       secret.constData(), errorText);
            OPENSSL_cleanse(secret.data(), secret.size());
            if (done)
                prompts.information(&dialog, title, updated);
            else
                prompts.critical(&dialog, title,
                                 QCoreApplication::translate("SelectContainerDlg", "Failed to update key:") +
                                     QLatin1Char('\n') + QCoreApplication::translate("CSRTranslations", errorText));
        } else if (type == SelectContainerDlg::ActiveToken) {
            const std::string module = csrTokenModulePath();
            QByteArray pin = dialog.password().toUtf8();
            Pkcs11TokenCommunicator token(module.c_str());
            token.setPin(pin.constData());
            OPENSSL_cleanse(pin.data(), pin.size());
            if (token.open(tokenSlotFromSigned(tokenSlot)) && token.login()) {
                if (token.insertCertificate(newKeyId, certificatePath)) {
                    prompts.information(&dialog, title, updated);
                    // The renewed key stays unless the user asks for it to go; only its own id is
                    // named, whatever else on the token shares its subject.
                    const QByteArray renewed = renewedKeyId.toLatin1();
                    if (!renewed.isEmpty()
                        && prompts.askYesNo(&dialog, title,
                                            QCoreApplication::translate(
                                                "SelectContainerDlg",
                                                "Remove the renewed key and its old certificate from the token?"))
                        && !token.deleteKeyContainer(renewed.constData()))
                        prompts.critical(&dialog, errorTitle,
                                         QCoreApplication::translate("TokenTranslations", token.lastError().c_str()));
                } else {
                    prompts.critical(&dialog, errorTitle,
                                     QCoreApplication::translate("SelectContainerDlg", "Cannot insert certificate to token") +
                                         QLatin1Char('\n') +
                                         QCoreApplication::translate("TokenTranslations", token.lastError().c_str()));
                }
            } else {
                prompts.critical(&dialog, errorTitle,
                                 QCoreApplication::translate("SelectContainerDlg", "Cannot init token comunicator") +
                                     QLatin1Char('\n') + tokenFailureText(token.lastError(), module));
            }
        } else {
            prompts.critical(&dialog, errorTitle, QCoreApplication::translate("SelectContainerDlg", "Wrong key type"));
        }
        break;
    }
    case IssueFailed:
        prompts.critical(&dialog, errorTitle, message);
        qCritical().noquote() << message;
        break;
    default:
        break;
    }
}

} // namespace

QString requestSiblingPath(const QString& requestPath, const char* suffix)
{
    const QFileInfo info(requestPath);
    return info.absolutePath() + QLatin1Char('/') + info.baseName() + QLatin1String(suffix);
}

void runNewKeyFlow(SelectContainerDlg& dialog, NewKeyFlowPrompts& prompts)
{
    auto form = std::make_unique<CSRGeneratorDlg>(&dialog);
    form->setErrorReporter([&prompts](QWidget* parent, const QString& title, const QString& text) {
        prompts.critical(parent, title, text);
    });
    if (!form->setKeyStorage(dialog.containerType(), dialog.containerPath(), dialog.password()))
        return;
    if (prompts.runForm(*form) != QDialog::Accepted) {
        qInfo().noquote() << "Certificate signing request generation have been cancelled";
        return;
    }
    QString password = form->password();
    X509* pickedCertificate = nullptr;
    EVP_PKEY* pickedKey = nullptr;
    QString pickedKeyId;
    form->pickedKey(pickedCertificate, pickedKey, pickedKeyId);
    const bool renewal = pickedCertificate && pickedKey;
    const std::unique_ptr<CsrSubject> subject(form->csrSubject());

    qInfo().noquote() << "Data entered in the dialog";
    qInfo().noquote() << QStringLiteral("Common Name:       ") + QString::fromStdString(subject->commonName);
    qInfo().noquote() << QStringLiteral("Organization:      ") + QString::fromStdString(subject->organization);
    qInfo().noquote() << QStringLiteral("Organization Unit: ") + QString::fromStdString(subject->organizationalUnit);
    qInfo().noquote() << QStringLiteral("Street:            ") + QString::fromStdString(subject->street);
    qInfo().noquote() << QStringLiteral("Country:           ") + QString::fromStdString(subject->country);
    qInfo().noquote() << QStringLiteral("Algorithm:         ") + algorithmName(subject->algorithm);

    // The name is the user's text: a slash in it must not lead the proposal out of the folder.
    QString name = QString::fromUtf8(transliterateUkrainian(QByteArray::fromStdString(subject->commonName)));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString proposed = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/') +
                             name + QStringLiteral(".p10");
    const QString requestPath = prompts.saveRequestPath(&dialog, proposed);
    if (requestPath.isEmpty()) {
        const QString text = QCoreApplication::translate("SelectContainerDlg", "The certificate signing request generation have been cancelled");
        prompts.information(&dialog, QCoreApplication::translate("SelectContainerDlg", "Orvane-VPN Client"), text);
        qInfo().noquote() << text;
        password.fill(QChar(0));
        return;
    }
    const QString containerPath = requestSiblingPath(requestPath, ".pfx");
    const QString letterPath = requestSiblingPath(requestPath, ".rq7");

    char errorText[kCsrErrorTextSize];
    std::memset(errorText, 0, sizeof errorText);
    QString newKeyId;
    const int type = dialog.containerType();
    const bool made = generateCsr(errorText, *subject, pickedCertificate, pickedKey, requestPath, letterPath, containerPath,
                                  password, type, pickedKeyId, newKeyId, subject->tokenSlot, &dialog,
                                  prompts.generatorPrompts());
    form->releasePickedKey();
    if (!made) {
        password.fill(QChar(0));
        const QString text = QCoreApplication::translate("SelectContainerDlg", "Failed to generate certificate signing request!") + QLatin1Char('\n') +
                             QCoreApplication::translate("CSRTranslations", errorText);
        prompts.critical(&dialog, QCoreApplication::translate("SelectContainerDlg", "Error"), text);
        qCritical().noquote() << text;
        return;
    }
    QString report =
        QCoreApplication::translate("SelectContainerDlg", "The certificate signing request created successfully and saved in \"%1\"").arg(requestPath) +
        QLatin1Char('\n');
    if (renewal)
        report += QCoreApplication::translate(
                      "SelectContainerDlg",
                      "The certificate signing request letter created successfully and  saved in \"%1\"")
                      .arg(letterPath) +
                  QLatin1Char('\n');
    if (type == SelectContainerDlg::FileContainer)
        report += QCoreApplication::translate("SelectContainerDlg", "The key with request saved in \"%1\"").arg(containerPath);
    prompts.information(&dialog, QCoreApplication::translate("SelectContainerDlg", "Orvane-VPN Client"), report);
    qInfo().noquote() << "CSR successfully created";
    if (renewal)
        issueCertificate(dialog, prompts, letterPath, containerPath, password, newKeyId, pickedKeyId,
                         subject->tokenSlot);
    password.fill(QChar(0));
}

void installNewKeyFlow()
{
    SelectContainerDlg::setNewKeyFlow([](SelectContainerDlg& dialog) {
        NewKeyFlowPrompts prompts;
        runNewKeyFlow(dialog, prompts);
    });
}
