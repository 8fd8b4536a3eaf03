// Applying changed settings: proxy, gateway, autostart and the configuration folder.
#include "mainwindow.h"
#include "secret_wipe.h"

#include "configeditor.h"
#include "connectionprompts.h"
#include "vpnmessages.h"
#include "configkeyoptions.h"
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
#include <algorithm>
#include <QCloseEvent>
#include <QCollator>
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

#include <unistd.h>

#include "mainwindow_shared.h"

using namespace mainwindowdetail;

// ---------------------------------------------------------------------------------------
// Settings changes

void MainWindow::settingsClicked()
{
    // The start-up list is brought up to date first, then the names are sorted for the dialog, and
    // saving comes last, so the dialog opens on entries that already use the current keys.
    QStringList names;
    ORXAppSettings* settings = ORXAppSettings::instance();
    // Earlier builds kept the start-up list by base name: such an entry is shown, and kept
    // from now on, as the file it meant.
    QStringList startup = settings->startupConfigs();
    const QStringList before = startup;
    // With the start-up list holding "office" and a configuration whose legacyName is "office",
    // that entry becomes the configuration's key in the same position. If two configurations share
    // a legacyName, the first one visited takes the entry and the second finds nothing left to
    // replace. An entry already stored by key is left alone.
    for (const auto& c : std::as_const(m_configurations)) {
        names << c->key();
        if (!c->legacyName.isEmpty() && !startup.contains(c->key()) && startup.contains(c->legacyName))
            startup.replace(startup.indexOf(c->legacyName), c->key());
    }
    if (startup != before)
        settings->values()[QStringLiteral("StartupConfigs")] = startup;
    // By name as her language sorts it; names it holds equal keep one order, by their code units.
    QCollator collator;
    // Digit runs compare as numbers, so "site2" sorts before "site10".
    collator.setNumericMode(true);
    std::stable_sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
        const int c = collator.compare(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    settings->showDialog(m_languageManager, names, this);
    // Runs however the dialog was closed, so a start-up list converted above is stored even when
    // the user changed nothing.
    settings->save();
}

bool MainWindow::proxySettingsUsable() const
{
    // Only a manual proxy can be unusable: with UseProxy on and UseSystemProxy off, a server
    // without a port gives false. With the proxy off or taken from the system the result is true,
    // whatever the server and port fields hold. A missing setting reads as false or empty.
    return !(setting(QStringLiteral("UseProxy")).toBool() && !setting(QStringLiteral("UseSystemProxy")).toBool() &&
             (setting(QStringLiteral("ProxyServer")).toString().isEmpty() ||
              setting(QStringLiteral("ProxyPort")).toString().isEmpty()));
}

// Takes the names of the changed settings. The blocks are independent, so one call may run several
// of them.
void MainWindow::processAppSettingChanges(const QStringList& changed)
{
    ORXAppSettings* settings = ORXAppSettings::instance();
    if (changed.contains(QStringLiteral("ConfigPath"))) {
        fillConfigurations();
        syncTapAdapters();
        rebuildRows(m_configurations);
    }
    if (changed.contains(QStringLiteral("IsAutorun"))) {
        xdg::AutostartEntry entry;
        entry.entry = QStringLiteral("orvanevpn");
        entry.name = QStringLiteral("Orvane-VPN Client");
        entry.program = QCoreApplication::applicationFilePath();
        QString error;
        // A failure is only logged: IsAutorun keeps its value and the proxy and gateway changes
        // below are still handled.
        if (!xdg::setAutostart(entry, setting(QStringLiteral("IsAutorun")).toBool(), &error))
            qWarning().noquote() << error;
    }
    static const QStringList proxyKeys{QStringLiteral("UseProxy"),    QStringLiteral("UseSystemProxy"),
                                       QStringLiteral("ProxyServer"), QStringLiteral("ProxyPort"),
                                       QStringLiteral("ProxyUser"),   QStringLiteral("ProxyPassword")};
    // Several changed proxy keys are folded into one flag, so they are applied once together.
    bool proxyChanged = false;
    for (const QString& k : proxyKeys)
        proxyChanged = proxyChanged || changed.contains(k);
    if (proxyChanged && m_replica) {
        // "Off" must be tested first, because proxySettingsUsable() also returns true for a proxy
        // that is switched off.
        if (!setting(QStringLiteral("UseProxy")).toBool()) {
            turnProxyOff();
        } else if (!proxySettingsUsable()) {
            // The usage is cleared and saved before the message, so the stored settings no longer
            // ask for a proxy that cannot be used.
            settings->clearProxyUsage();
            settings->save();
            showMessage(tr("Use system proxy or fill proxy settings - server and port"));
        } else if (!applySystemProxy()) {
            m_replica->disableProxy();
            settings->clearProxyUsage();
            settings->save();
            showWarning(tr("No system proxy found"));
        } else {
            // Running connections pick up the proxy by reconnecting; those whose file
            // isProxyAllowed() rejects are left running.
            restartConnectedConfigurations([this](const QString& path) { return isProxyAllowed(path); });
            if (!hasConnectedConfiguration())
                showWarning(tr("No active tcp connections. Proxy was not activated"));
        }
    }
    // The route choice concerns every connection, so the filter accepts all paths, whichever way
    // the setting was switched.
    if (changed.contains(QStringLiteral("RedirectGateway")))
        restartConnectedConfigurations([](const QString&) { return true; });
}

void MainWindow::turnProxyOff()
{
    if (!m_replica)
        return;
    // Disabled before the loop, so that the reconnects start with the proxy already off.
    m_replica->disableProxy();
    // restartConnectedConfigurations() cannot serve here: its filter sees only the path, while
    // this choice also needs proxyFlag, which spares connections not marked as using the proxy.
    for (const auto& c : m_configurations.values())
        if (c->state == ConfigurationState::Connected && c->proxyFlag && isProxyAllowed(c->nativePath()))
            reconnectAfterDisconnect(c);
}

void MainWindow::restartConnectedConfigurations(const std::function<bool(const QString&)>& accept)
{
    if (!m_replica)
        return;
    // values() returns a separate list, so the loop does not depend on m_configurations staying
    // unchanged during a reconnect. Rows in any state other than Connected are skipped.
    for (const auto& c : m_configurations.values())
        if (c->state == ConfigurationState::Connected && accept(c->nativePath()))
            reconnectAfterDisconnect(c);
}
