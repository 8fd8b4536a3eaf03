#include "newkeyflow.h"

#include "csr_errors.h"
#include "csrgeneratordlg.h"
#include "selectcontainerdlg.h"
#include "transliteration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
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
    const bool made = generateCsr(errorText, *subject, nullptr, nullptr, requestPath, letterPath, containerPath, password,
                                  type, QString(), newKeyId, subject->tokenSlot, &dialog, prompts.generatorPrompts());
    password.fill(QChar(0));
    if (!made) {
        const QString text = QCoreApplication::translate("SelectContainerDlg", "Failed to generate certificate signing request!") + QLatin1Char('\n') +
                             QCoreApplication::translate("CSRTranslations", errorText);
        prompts.critical(&dialog, QCoreApplication::translate("SelectContainerDlg", "Error"), text);
        qCritical().noquote() << text;
        return;
    }
    QString report =
        QCoreApplication::translate("SelectContainerDlg", "The certificate signing request created successfully and saved in \"%1\"").arg(requestPath) +
        QLatin1Char('\n');
    if (type == SelectContainerDlg::FileContainer)
        report += QCoreApplication::translate("SelectContainerDlg", "The key with request saved in \"%1\"").arg(containerPath);
    prompts.information(&dialog, QCoreApplication::translate("SelectContainerDlg", "Orvane-VPN Client"), report);
    qInfo().noquote() << "CSR successfully created";
}

void installNewKeyFlow()
{
    SelectContainerDlg::setNewKeyFlow([](SelectContainerDlg& dialog) {
        NewKeyFlowPrompts prompts;
        runNewKeyFlow(dialog, prompts);
    });
}
