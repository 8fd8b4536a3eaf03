// The window's import: ConfigurationImport with the window's prompts, key choice and writers.
#include "mainwindow.h"

#include "configurationimport.h"
#include "orxappsettings.h"

ConfigurationImport MainWindow::configurationImport()
{
    ConfigurationImport::Hooks h;
    h.parent = this;
    h.prompts = [this] { return m_prompts.get(); };
    h.configurationFolder = [] { return ORXAppSettings::instance()->configPath(); };
    h.showMessage = [this](const QString& text) { showMessage(text); };
    h.showWarning = [this](const QString& text) { showWarning(text); };
    h.showInformation = [this](const QString& text) { showInformation(text); };
    h.askYesNo = [this](const QString& text) { return askYesNo(text); };
    h.chooseContainer = [this](QString& path, int& type, QString& password, bool& save, TokenInfo& token) {
        return chooseContainer(path, type, password, save, token);
    };
    h.chooseTokenCertificate = [this](const QString& tokenId, long slot, QString& chosenId, QString& pin) {
        return chooseTokenCertificate(tokenId, slot, chosenId, pin);
    };
    h.storeWithPkcs12 = [this](const QString& source, const QString& container, QMap<QString, QString> options,
                               bool overwrite) {
        return storeConfigurationWithPkcs12(source, container, std::move(options), overwrite);
    };
    h.storeWithToken = [this](const QString& source, const QString& id, QMap<QString, QString> options,
                              bool overwrite) {
        return storeConfigurationWithToken(source, id, std::move(options), overwrite);
    };
    h.storeAsWritten = [this](const QString& source, QMap<QString, QString> options, bool overwrite) {
        return storeConfigurationAsWritten(source, options, overwrite);
    };
    h.rememberPassword = [this](const QString& written, const QString& password, bool save) {
        if (save)
            writeCachedPassword(written, password);
        else
            deleteCachedPassword(written);
    };
    h.configurationsChanged = [this] { emit configurationsChanged(); };
    return ConfigurationImport(std::move(h));
}

QString MainWindow::chooseFileConfig()
{
    return configurationImport().chooseFile();
}

bool MainWindow::chooseCertificateChain(QString& certificateChainPath)
{
    return configurationImport().chooseChain(certificateChainPath);
}

bool MainWindow::importCertificateChain(const QString& confPath, QString& certificateChainOption)
{
    return configurationImport().importChain(confPath, certificateChainOption);
}

void MainWindow::importClicked()
{
    configurationImport().run();
}
