// The keys of configurations: the credential cache, the choice of a key container or a
// token's certificate, password change, request replacement, deletions and the key lines.
#include "mainwindow.h"
#include "pkcs12_parser.h"
#include "secret_wipe.h"

#include "configeditor.h"
#include "connectionprompts.h"
#include "vpnmessages.h"
#include "configkeyoptions.h"
#include "userbytes.h"
#include "credentialstore.h"
#include "customtoolbutton.h"
#include "mainwindowtools.h"
#include "executabledir.h"
#include "filewiper.h"
#include "pkcs11_token_communicator.h"
#include "selectcontainerdlg.h"
#include "orxappsettings.h"
#include "token_module.h"
#include "ovpnoptions.h"
#include "changecryptocontainerpassworddialog.h"
#include "service_control/service_control.h"
#include "ui_mainwindow.h"
#include "xdg_desktop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QLocalSocket>
#include <QMessageBox>
#include <QMovie>
#include <QNetworkProxyFactory>
#include <QProgressDialog>
#include <QRemoteObjectNode>
#include <QScreen>
#include <QSaveFile>
#include <QSettings>
#include <QSpacerItem>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtEndian>
#include <optional>

#include <unistd.h>

#include "mainwindow_shared.h"

using namespace mainwindowdetail;

// ---------------------------------------------------------------------------------------
// Prompts

QString MainWindow::readCachedPassword(const QString& key)
{
    QString value;
    return defaultCredentialStore()->read(key, value) == ICredentialStore::Result::Ok ? value : QString();
}

void MainWindow::writeCachedPassword(const QString& key, const QString& password)
{
    m_questions->storedWritten(key);
    if (defaultCredentialStore()->write(key, password) || m_keyringWarned)
        return;
    // Without a keyring (Secret Service) nothing is remembered: say so once per run.
    m_keyringWarned = true;
    showWarning(tr("The password cannot be remembered: no keyring (Secret Service) is available"));
}

void MainWindow::deleteCachedPassword(const QString& key)
{
    defaultCredentialStore()->remove(key);
}

namespace {

// The flags of the initialised token of that label that this session's module lists.
std::optional<CK_FLAGS> tokenFlagsHere(const QString& label)
{
    if (label.trimmed().isEmpty())
        return std::nullopt;
    const QByteArray module = QFile::encodeName(pkcs11ModulePath());
    Pkcs11TokenCommunicator lister(module.constData());
    TokenSlotInfo* records = nullptr;
    CK_ULONG count = 0;
    std::optional<CK_FLAGS> flags;
    if (lister.open(kFirstTokenSlot) && lister.listTokens(&records, &count))
        for (CK_ULONG i = 0; i < count && !flags; ++i)
            if (QString::fromUtf8(records[i].label, sizeof records[i].label).trimmed() == label.trimmed())
                flags = records[i].flags;
    std::free(records);
    return flags;
}

} // namespace

bool MainWindow::tokenSeenHere(const QString& label) const
{
    return tokenFlagsHere(label).has_value();
}

QString MainWindow::tokenPinNotice(const QString& label) const
{
    const std::optional<CK_FLAGS> flags = tokenFlagsHere(label);
    const char* notice = flags ? pinTriesNotice(*flags) : nullptr;
    return notice ? QCoreApplication::translate("TokenTranslations", notice) : QString();
}

bool MainWindow::chooseContainer(QString& containerPath, int& containterType, QString& password, bool& savePassword,
                                 TokenInfo& tokenInfo)
{
    ContainerChoice choice;
    choice.containerPath = containerPath;
    choice.containerType = containterType;
    choice.password = password;
    choice.savePassword = false;
    choice.tokenInfo = tokenInfo;
    if (!m_prompts->chooseContainer(this, choice))
        return false;
    containerPath = choice.containerPath;
    containterType = choice.containerType;
    password = choice.password;
    secret::wipe(choice.password);
    savePassword = choice.savePassword;
    if (containterType != ContainerChoice::File)
        tokenInfo = choice.tokenInfo;
    return true;
}

QList<Pkcs11IdEntry> MainWindow::readPkcs11Ids(const QString& tokenFilter)
{
    // Debian's openvpn prints the listing the configurations' pkcs11-id values come from.
    const QString program = setting(QStringLiteral("OpenVpnProgram"), QStringLiteral("/usr/sbin/openvpn")).toString();
    return listPkcs11Ids(program, pkcs11ModulePath(), tokenFilter);
}

bool MainWindow::chooseTokenCertificate(const QString& tokenId, long slot, QString& chosenId, QString& password)
{
    if (tokenId.isEmpty())
        return false;
    const QList<Pkcs11IdEntry> entries = readPkcs11Ids(tokenId);
    if (entries.isEmpty()) {
        showMessage(tr("No available certificates were found on this token"));
        return false;
    }
    if (m_tokenRenewal.readRequests && m_tokenRenewal.replaceCertificate) {
        QString pin = password;
        const QStringList requests = m_tokenRenewal.readRequests(this, slot, pin);
        if (!requests.isEmpty() &&
            askYesNo(tr("A certificate request was found on the token for:") + QLatin1Char('\n') + requests.first() +
                     QLatin1Char('\n') + tr("Want to renew your certificate now?")))
            m_tokenRenewal.replaceCertificate(this, pin);
        // A PIN asked for again replaces the one the key dialog gave, for the rest of the action.
        if (pin != password) {
            secret::wipe(password);
            password = pin;
        }
        secret::wipe(pin);
    }
    // Read again: a renewal may have changed the token's certificates.
    const QList<Pkcs11IdEntry> again = readPkcs11Ids(tokenId);
    if (again.isEmpty())
        return false;
    qsizetype index = 0;
    if (again.size() == 1) {
        if (!askYesNo(tr("Use this key from token?") + QLatin1Char('\n') + describeCertificate(again.first().certificate)))
            return false;
    } else {
        // Several keys: the user chooses; each is told apart by its subject and key id.
        QStringList items;
        for (const Pkcs11IdEntry& e : again)
            items << describeCertificate(e.certificate) + QStringLiteral(" — ") + e.serializedId.section(QLatin1Char('/'), -1);
        index = m_prompts->chooseItem(this, tr("Orvane-VPN Client"), tr("Choose the key of the token to use:"), items);
        if (index < 0 || index >= again.size())
            return false;
    }
    chosenId = again.at(index).serializedId;
    return true;
}

namespace {

// A password given for a container, or to be remembered for it, that the container refuses.
bool containerRefuses(const QString& container, const QString& password, bool save)
{
    if (password.isEmpty() && !save)
        return false;
    QByteArray secretBytes = password.toUtf8();
    const bool refused = pkcs12FilePasswordCheck(userbytes::bytes(container).constData(), secretBytes.constData()) ==
                         Pkcs12PasswordCheck::Refused;
    secret::wipe(secretBytes);
    return refused;
}

} // namespace

void MainWindow::selectConfigurationKey(const QString& configPath, bool fromRow)
{
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(configPath);
    if (!parsed.ok) {
        showMessage(optionError(configPath, parsed));
        return;
    }
    // The container as openvpn finds it, and the value as the configuration writes it.
    const QString pkcs12 = configkeys::containerFileOf(configPath, parsed.options);
    QString pkcs12Value, tokenValue;
    parsed.options.firstArg(QStringLiteral("pkcs12"), kMaxOptionChars, pkcs12Value);
    const bool onToken = parsed.options.exists(QStringLiteral("pkcs11-id"));
    if (onToken)
        parsed.options.firstArg(QStringLiteral("pkcs11-id"), kMaxOptionChars, tokenValue);
    QString password = readCachedPassword(configPath);
    // The container's password, before the dialog may turn it into a token's PIN.
    QString containerPassword = pkcs12.isEmpty() ? QString() : password;
    const secret::WipeOnExit wipeContainerPassword(containerPassword);
    QString path = !pkcs12.isEmpty() ? pkcs12 : (fromRow ? tokenValue : QString());
    int type = configkeys::containerTypeOf(parsed.options);
    bool save = false;
    TokenInfo token;
    const QPointer<MainWindow> alive(this);
    const bool chosen = chooseContainer(path, type, password, save, token);
    if (!alive || !chosen)
        return;
    QString written;
    // Any token choice binds the token: token lines here name whatever module serves the token.
    if (type != ContainerChoice::File) {
        // openvpn took the CA from the container unless the configuration names one: a token
        // does not carry it, so it is written into the configuration.
        QByteArray chain;
        if (!pkcs12.isEmpty() && !parsed.options.exists(QStringLiteral("ca")) &&
            !containerChain(configPath, pkcs12, containerPassword, chain))
            return;
        if (!alive)
            return;
        QString certificateId = QStringLiteral("@");
        if (type == ContainerChoice::PassiveToken ||
            chooseTokenCertificate(token.tokenId, token.slot, certificateId, password))
            written = storeConfigurationWithToken(configPath, certificateId, {}, true, chain);
    } else if (containerRefuses(configkeys::containerFile(configPath, path), password, save)) {
        showMessage(tr("The password does not open the key container %1; the configuration was not changed")
                        .arg(userbytes::shown(configkeys::containerFile(configPath, path))));
    } else if (pkcs12FileNeedsDstuAlgorithms(userbytes::bytes(configkeys::containerFile(configPath, path)).constData())) {
        // The VPN program runs without the engine: it cannot open a DSTU container.
        showMessage(tr("This key container is protected with DSTU algorithms, which the VPN program cannot read: "
                       "it can not be used for a connection. DSTU keys serve certificate requests and renewals."));
    } else {
        // The same container keeps the value the configuration names it by.
        written = storeConfigurationWithPkcs12(configPath, path == pkcs12 ? pkcs12Value : path, {}, true);
    }
    if (!written.isEmpty()) {
        if (save)
            writeCachedPassword(written, password);
        else
            deleteCachedPassword(written);
    }
    onConfigurationsChanged();
}

bool MainWindow::changeContainerPassword(const QString& configPath)
{
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(configPath);
    if (!parsed.ok) {
        showMessage(optionError(configPath, parsed));
        return false;
    }
    const bool file = parsed.options.exists(QStringLiteral("pkcs12"));
    if (!file && !parsed.options.exists(QStringLiteral("pkcs11-id"))) {
        showMessage(tr("No pkcs12 or pkcs11 entries found in the configuration file"));
        return false;
    }
    QString container;
    if (file)
        container = configkeys::containerFileOf(configPath, parsed.options);
    else
        parsed.options.firstArg(QStringLiteral("pkcs11-id"), kMaxOptionChars, container);

    QString oldPassword = readCachedPassword(configPath);
    const secret::WipeOnExit wipeOld(oldPassword);
    const QPointer<MainWindow> alive(this);
    auto* dialog = new ChangeCryptoContainerPasswordDialog(this);
    const QPointer<ChangeCryptoContainerPasswordDialog> guard(dialog);
    dialog->setErrorReporter([this](QWidget* parent, const QString& title, const QString& text) {
        logged(QtCriticalMsg, text);
        m_prompts->message(parent, WindowPrompts::Kind::Error, title, text);
    });
    dialog->setContainerKind(file ? 2 : 1);
    dialog->setContainerPath(container);
    dialog->setOldPassword(oldPassword);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!alive)
        return false;
    QString newPassword = guard ? guard->newPassword() : QString();
    const secret::WipeOnExit wipeNew(newPassword);
    delete guard.data();
    if (!accepted)
        return false;
    showInformation(tr("Password for key container was changed successfully!"));
    // The cache holds a password only when the user asked for it ("Remember password"): the
    // remembered one is replaced, and none is remembered unasked.
    if (!oldPassword.isEmpty())
        writeCachedPassword(configPath, newPassword);
    return true;
}

bool MainWindow::offerIfOnlyRequest(qint64 id, const QString& password)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c)
        return false;
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(c->file.absoluteFilePath());
    const QString container = parsed.ok ? configkeys::containerFileOf(c->file.absoluteFilePath(), parsed.options) : QString();
    if (container.isEmpty())
        return false;
    const QByteArray secretBytes = password.toUtf8();
    const bool onlyRequest = pkcs12FileHoldsOnlyRequest(userbytes::bytes(container).constData(), secretBytes.constData());
    secret::wipeBytes(const_cast<char*>(secretBytes.constData()), secretBytes.size());
    if (!onlyRequest)
        return false;
    qInfo().noquote() << "The key container holds a certificate request and no certificate";
    if (c->state != ConfigurationState::Idle && m_replica)
        m_replica->disconnect(id);
    replaceRequestWithCertificate(id, password);
    return true;
}

void MainWindow::replaceRequestWithCertificate(qint64 id)
{
    replaceRequestWithCertificate(id, QString());
}

void MainWindow::replaceRequestWithCertificate(qint64 id, QString password)
{
    if (!m_prompts->askYesNo(this, tr("Orvane-VPN Client"),
                             tr("You were trying to connect with certificate signing request, not with certificate. If "
                                "you have a certificate, we can update your keystore (.pfx) with new certificate")))
        return;
    const ConfigurationStatePtr c = configuration(id);
    if (!c)
        return;
    const QString path = c->nativePath();
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(c->file.absoluteFilePath());
    if (!parsed.ok) {
        showMessage(optionError(c->file.absoluteFilePath(), parsed));
        return;
    }
    const QString container = configkeys::containerFileOf(c->file.absoluteFilePath(), parsed.options);
    const QString certificate =
        m_prompts->openFile(this, QObject::tr("Choose certificate"), QObject::tr("Certificate (*.crt *.cer)"));
    if (certificate.isEmpty()) {
        qInfo().noquote() << "User cancelled replacing certificate in key container";
        return;
    }
    if (password.isEmpty())
        password = readCachedPassword(path);
    if (password.isEmpty()) {
        qInfo().noquote() << "No password was cached, ask user";
        QString containerPath = container;
        int type = ContainerChoice::File;
        bool save = false;
        TokenInfo token;
        const QPointer<MainWindow> alive(this);
        const bool given = chooseContainer(containerPath, type, password, save, token);
        if (!alive)
            return;
        if (!given) {
            qInfo().noquote() << "User cancelled to enter the password from a key store";
            return;
        }
    }
    qInfo().noquote() << "Trying to replace certificate signing request with certificate in key container";
    QString error;
    if (m_requestCompleter && m_requestCompleter(certificate, container, password, error)) {
        showInformation(tr("Key container was successfully updated!"));
        return;
    }
    showMessage(tr("Failed to update key container:") + QLatin1Char('\n') +
                QCoreApplication::translate("CSRTranslations", error.toUtf8().constData()));
}

void MainWindow::deleteConfigurationFile(const QString& config)
{
    ConfigurationStatePtr found;
    for (const auto& c : std::as_const(m_configurations))
        if (c->nativePath() == config)
            found = c;
    if (found && found->state == ConfigurationState::Connected &&
        !m_prompts->askYesNo(this, tr("Warning!"),
                             tr("Deleting the configuration will cause disconnect the current connection. Do you "
                                "want to continue?")))
        return;
    if (found)
        found->removedTold = true; // the user removes it here: nothing to tell of it
    FileWiper wiper(config.toUtf8().constData(), FileWiper::AlternatingPasses);
    if (!wiper.start()) {
        showMessage(tr("Can't remove configuration"));
        return;
    }
    // Only a configuration that is really gone loses its connection: a running one is stopped
    // and its row goes with the refresh after it has ended.
    if (found && found->state != ConfigurationState::Idle && m_replica)
        m_replica->disconnect(found->id);
    emit configurationsChanged();
}

namespace {

// The configuration without its key lines; other lines stay as they are.
bool dropKeyLines(const QString& config)
{
    const QByteArrayList lines = configkeys::readLinesWithoutKeyOptions(config);
    return !lines.isEmpty() && configkeys::writeConfigurationLines(config, lines);
}

} // namespace

void MainWindow::deletePkcs12Container(const QString& config)
{
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(config);
    if (!parsed.ok) {
        showMessage(optionError(config, parsed));
        return;
    }
    // The file openvpn reads, never a namesake in the client's working directory.
    const QString container = configkeys::containerFileOf(config, parsed.options);
    if (container.isEmpty())
        return;
    QString value;
    parsed.options.firstArg(QStringLiteral("pkcs12"), kMaxOptionChars, value);
    FileWiper wiper(userbytes::bytes(container).constData(), FileWiper::AlternatingPasses);
    if (!wiper.start()) {
        showMessage(tr("Can't remove pkcs12 file (key container)"));
        return;
    }
    dropKeyLines(config);
    deleteCachedPassword(config);
    SelectContainerDlg::removeFromHistory(ContainerChoice::File, container);
    if (value != container)
        SelectContainerDlg::removeFromHistory(ContainerChoice::File, value);
    m_prompts->reloadKeyHistory();
}

void MainWindow::deletePkcs11Container(const QString& config)
{
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(config);
    if (!parsed.ok) {
        showMessage(optionError(config, parsed));
        return;
    }
    QString idValue;
    parsed.options.firstArg(QStringLiteral("pkcs11-id"), kMaxOptionChars, idValue);
    const bool storageMode = idValue.isEmpty() && parsed.options.exists(QStringLiteral("P12storage"));
    if (idValue.isEmpty() && !storageMode)
        return;
    const QString& stripped = idValue;
    const bool passive = storageMode || stripped == QLatin1String("@");
    const QStringList parts = stripped.split(QLatin1Char('/'));
    if (!storageMode && parts.size() < 3) {
        showMessage(QObject::tr("Can't remove pkcs11 key container"));
        return;
    }

    // The PIN from the cache; without one the user is asked rather than spending a login try.
    QString pin = readCachedPassword(config);
    if (pin.isEmpty()) {
        QString path;
        int type = passive ? ContainerChoice::PassiveToken : ContainerChoice::ActiveToken;
        bool save = false;
        TokenInfo token;
        if (!chooseContainer(path, type, pin, save, token) || pin.isEmpty())
            return;
    }
    const QByteArray module = QFile::encodeName(pkcs11ModulePath());
    const QByteArray pinBytes = pin.toUtf8();
    Pkcs11TokenCommunicator lister(module.constData(), pinBytes.constData());
    TokenSlotInfo* records = nullptr;
    CK_ULONG count = 0;
    if (!lister.open(kFirstTokenSlot) || !lister.listTokens(&records, &count) || count == 0) {
        std::free(records);
        showMessage(QObject::tr("Can't remove pkcs11 key container") + QStringLiteral(". ") +
                    tokenFailureText(count == 0 && lister.lastError().empty()
                                         ? QT_TRANSLATE_NOOP("TokenTranslations", "No slot with a token was found")
                                         : lister.lastError(),
                                     module.toStdString()));
        return;
    }
    // The serial is the third part from the end of a serialized id; serials are compared as
    // the 16 blank-padded bytes the token reports, trimmed, without regard to case.
    CK_SLOT_ID slot = records[0].slotId;
    // A storage-mode configuration names no token: its containers are removed only when a
    // single token is present, so no other token loses its keys.
    bool matched = storageMode && count == 1;
    if (storageMode && count != 1)
        showMessage(QObject::tr("Can't remove pkcs11 key container"));
    if (!storageMode) {
        const QString target = parts.at(parts.size() - 3).trimmed().toLower();
        for (CK_ULONG i = 0; i < count; ++i)
            if (QString::fromLatin1(records[i].serialNumber, sizeof records[i].serialNumber).trimmed().toLower() == target) {
                slot = records[i].slotId;
                matched = true;
            }
    }
    std::free(records);
    if (!matched)
        return;
    Pkcs11TokenCommunicator token(module.constData(), pinBytes.constData());
    if (!token.open(slot) || !token.login()) {
        showMessage(tokenFailureText(token.lastError(), module.toStdString()));
        return;
    }
    if (storageMode) {
        if (!token.deleteAllContainers()) {
            showMessage(QObject::tr("Can't remove pkcs11 key container"));
            return;
        }
    } else {
        const QByteArray keyId = parts.last().toUtf8();
        if (keyId.isEmpty()) {
            showMessage(QObject::tr("Can't remove pkcs11 key container"));
            return;
        }
        if (!token.deleteKeyContainer(keyId.constData())) {
            showMessage(QObject::tr("Can't remove pkcs11 key container") + QStringLiteral(". ") +
                        tokenFailureText(token.lastError(), module.toStdString()));
            return;
        }
    }
    dropKeyLines(config);
    deleteCachedPassword(config);
    SelectContainerDlg::clearHistory(passive ? ContainerChoice::PassiveToken : ContainerChoice::ActiveToken);
    m_prompts->reloadKeyHistory();
}

// ---------------------------------------------------------------------------------------
// Key options of configuration files

namespace {

QString destinationFor(const QString& source)
{
    return QDir::toNativeSeparators(ORXAppSettings::instance()->configPath() + QLatin1Char('/') +
                                    QFileInfo(source).fileName());
}

} // namespace

bool MainWindow::containerChain(const QString& configPath, const QString& container, QString password,
                                QByteArray& chain)
{
    const secret::WipeOnExit wipe(password);
    chain.clear();
    const QString path = configkeys::containerFile(configPath, container);
    if (!userbytes::isFile(path))
        return true; // nothing left to keep
    if (password.isEmpty()) {
        // Said before the key dialog opens again, so that the user knows whose password it asks.
        showInformation(tr("The key container %1 holds the certificate chain (CA) the configuration needs, which a "
                           "token does not carry. Give the container's password in the next window to copy the "
                           "chain into the configuration; the container itself stays as it is.")
                            .arg(QDir::toNativeSeparators(userbytes::shown(path))));
        QString asked = path;
        int type = ContainerChoice::File;
        bool save = false;
        TokenInfo token;
        const QPointer<MainWindow> alive(this);
        const bool given = chooseContainer(asked, type, password, save, token);
        if (!alive || !given)
            return false;
    }
    std::string pem;
    const QByteArray secretBytes = password.toUtf8();
    const bool read = pkcs12FileChain(userbytes::bytes(path).constData(), secretBytes.constData(), pem);
    secret::wipeBytes(const_cast<char*>(secretBytes.constData()), secretBytes.size());
    if (!read) {
        showMessage(tr("The certificate chain (CA) in the key container %1 could not be read (wrong password?); the "
                       "configuration was not changed")
                        .arg(QDir::toNativeSeparators(userbytes::shown(path))));
        return false;
    }
    chain = QByteArray::fromStdString(pem);
    return true;
}

bool MainWindow::readKeylessLines(const QString& source, QByteArrayList& lines)
{
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(source);
    if (!parsed.ok) {
        showMessage(optionError(source, parsed));
        return false;
    }
    lines = configkeys::readLines(source);
    return true;
}

QString MainWindow::storeConfigurationLines(const QString& source, QByteArrayList& lines,
                                            const QMap<QString, QString>& options, bool overwrite, bool bind)
{
    // The container holds the certificate and the key: lines naming others would make openvpn
    // refuse the file.
    if (bind)
        configkeys::bindKey(lines, options, configkeys::replacedByContainer());
    else
        configkeys::applyOptionsToLines(lines, options);
    const QString destination = destinationFor(source);
    if (!overwrite && QFileInfo::exists(destination) && !askYesNo(tr("File already exists, overwrite ?")))
        return QString();
    QString error;
    if (!configkeys::writeConfigurationLines(destination, lines, &error)) {
        showMessage(tr("Can't open configuration file: %1").arg(destination) + QStringLiteral("\n") + error);
        return QString();
    }
    return destination;
}

QString MainWindow::storeConfigurationWithPkcs12(const QString& source, const QString& containerPath,
                                                 QMap<QString, QString> options, bool overwrite)
{
    if (containerPath.trimmed().isEmpty()) {
        showMessage(tr("No key container was chosen; the configuration was not changed"));
        return QString();
    }
    QByteArrayList lines;
    if (!readKeylessLines(source, lines))
        return QString();
    options[QStringLiteral("pkcs12")] = configkeys::quotedArgument(QDir::toNativeSeparators(containerPath));
    return storeConfigurationLines(source, lines, options, overwrite);
}

QString MainWindow::storeConfigurationAsWritten(const QString& source, const QMap<QString, QString>& options,
                                                bool overwrite)
{
    QByteArrayList lines;
    if (!readKeylessLines(source, lines))
        return QString();
    return storeConfigurationLines(source, lines, options, overwrite, false);
}

QString MainWindow::storeConfigurationWithToken(const QString& source, const QString& certificateId,
                                                QMap<QString, QString> options, bool overwrite, const QByteArray& chain)
{
    QByteArrayList lines;
    if (!readKeylessLines(source, lines))
        return QString();
    if (lines.isEmpty())
        return QString();
    if (!chain.isEmpty()) {
        if (!lines.last().endsWith('\n'))
            lines.last() += '\n';
        lines << "<ca>\n";
        for (const QByteArray& line : chain.split('\n'))
            if (!line.isEmpty())
                lines << line + '\n';
        lines << "</ca>\n";
    }
    options[QStringLiteral("pkcs11-providers")] = configkeys::quotedArgument(pkcs11ModulePath());
    if (certificateId != QLatin1String("@")) {
        options[QStringLiteral("pkcs11-id")] = QLatin1Char('\'') + certificateId + QLatin1Char('\'');
    } else {
        options[QStringLiteral("P12storage")] = QStringLiteral("#");
        options[QStringLiteral("pkcs11-id-management")] = QString();
    }
    return storeConfigurationLines(source, lines, options, overwrite);
}
