#include "certificate_replacement.h"

#include "orxappsettings.h"
#include "pkcs11_token_communicator.h"
#include "token_module.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include <openssl/crypto.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// Lower-case hex of the subject key identifier; empty for a file that is no DER certificate
// or a certificate without one.
QString subjectKeyIdOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray der = file.readAll();
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &p, der.size()), X509_free);
    if (!certificate)
        return {};
    const ASN1_OCTET_STRING* id = X509_get0_subject_key_id(certificate.get());
    if (!id)
        return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(id)), ASN1_STRING_length(id)).toHex());
}

} // namespace

bool replaceCertificateInContainer(QWidget* parent, const QString& pin, const CertificateReplacementPrompts& given)
{
    CertificateReplacementPrompts prompts = given;
    if (!prompts.chooseFile)
        prompts.chooseFile = [](QWidget* p) {
            return QFileDialog::getOpenFileName(p, QObject::tr("Choose certificate"), QString(),
                                                QObject::tr("Certificate (*.crt *.cer)"));
        };
    if (!prompts.critical)
        prompts.critical = [](QWidget* p, const QString& title, const QString& text) {
            QMessageBox::critical(p, title, text);
        };
    const QString errorTitle = QCoreApplication::translate("ORXSelectItemListDlg", "Error");

    const QString path = prompts.chooseFile(parent);
    if (path.isEmpty()) {
        qDebug().noquote() << "User cancelled replacing certificate in key container";
        return false;
    }
    const QString keyId = subjectKeyIdOf(path);
    if (keyId.isEmpty()) {
        prompts.critical(parent, errorTitle, QCoreApplication::translate("ORXSelectItemListDlg", "Failed insertion certificate to token"));
        return false;
    }
    const std::string module = clientTokenModulePath(*ORXAppSettings::instance());
    Pkcs11TokenCommunicator token(module.c_str());
    if (!token.open(kFirstTokenSlot)) {
        prompts.critical(parent, errorTitle,
                         QCoreApplication::translate("ORXSelectItemListDlg", "Cannot init token comunicator") +
                             QLatin1Char('\n') + tokenFailureText(token.lastError(), module));
        return false;
    }
    QByteArray pinBytes = pin.toUtf8();
    token.setPin(pinBytes.constData());
    OPENSSL_cleanse(pinBytes.data(), pinBytes.size());
    if (!token.login()) {
        prompts.critical(parent, errorTitle, QCoreApplication::translate("ORXSelectItemListDlg", "Wrong token password"));
        return false;
    }
    if (!token.insertCertificate(keyId, path)) {
        prompts.critical(parent, errorTitle,
                         QCoreApplication::translate("ORXSelectItemListDlg", "Failed insertion certificate to token: ") + QLatin1Char('\n') +
                             QCoreApplication::translate("TokenTranslations", token.lastError().c_str()));
        return false;
    }
    return true;
}
