// The main window's link to the service: finding it at start-up, taking its interface,
// noticing its loss and linking again; the TAP adapter records made through it.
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
#include "tap_adapters.h"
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

#include <QSocketNotifier>
#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "mainwindow_shared.h"

using namespace mainwindowdetail;

// ---------------------------------------------------------------------------------------
// Service link


bool MainWindow::startupChecks()
{
    m_serviceControl = m_link.control;
    if (!m_serviceControl || !m_serviceControl->installed()) {
        showMessage(tr("Service not installed \"%1\" with backend \"%2\"")
                        .arg(m_serviceControl ? m_serviceControl->serviceName() : QString(),
                             m_serviceControl ? m_serviceControl->backendName() : QString()));
        return false;
    }
    m_awaitService = false;
    if (!connectToService()) {
        if (m_linkRefused) {
            m_refusalTold = true;
            showMessage(refusalText());
            return false;
        }
        if (!m_awaitService)
            return false;
        // Started before the service (at log-in, say): wait for it as after a loss.
        qInfo().noquote() << QStringLiteral("Waiting for the VPN service at %1").arg(m_link.socketPath);
        m_trayIcon->setVisible(true);
        showWarning(tr("The VPN service is not running yet; the client links to it as soon as it starts"));
        waitForService();
        emit serviceLinkChanged(false);
        return true;
    }
    qInfo().noquote() << tr("Linked to the VPN service at %1").arg(m_link.socketPath);
    linkedForTheFirstTime();
    return true;
}

void MainWindow::linkedForTheFirstTime()
{
    m_linkedOnce = true;
    fillConfigurations();
    m_trayIcon->setVisible(true);
    rebuildRows(m_configurations);
    // Adapters the start-up makes itself are no news to the user: only those the service
    // could not make are.
    if (!syncTapAdapters())
        showWarning(tr("TAP adapter(s) not installed"));
}

bool MainWindow::connectToService()
{
    // A service that is not running and may not be started by this user (an ordinary user on
    // systemd) is waited for: the system starts it.
    if (!m_serviceControl->running() && !m_serviceControl->start()) {
        qWarning().noquote() << QStringLiteral("The VPN service is not running and could not be started");
        m_awaitService = true;
        return false;
    }
    m_replica.reset();
    m_linkRefused = false;
    m_node.reset(new QRemoteObjectNode(this), &QObject::deleteLater);

    QString error;
    QDeadlineTimer deadline(m_timing.replyWaitMs);
    pid_t service = 0;
    if (!rolocal::connectNode(m_node.get(), m_link.socketPath, m_link.policy,
                              int(qBound<qint64>(1, deadline.remainingTime(), qint64(5000))), &error, &service)) {
        m_node.reset();
        qCritical().noquote() << QStringLiteral("Cannot reach the service at %1: %2").arg(m_link.socketPath, error);
        // A peer that is not the trusted service gets nothing more; one not there yet is awaited.
        if (error.contains(QLatin1String("trusted"))) {
            showMessage(tr("Integration broken, no further use, call administrator"));
            return false;
        }
        m_awaitService = true;
        return false;
    }

    if (!acquireReplica(int(qMax<qint64>(1, deadline.remainingTime())))) {
        if (!m_linkRefused)
            showMessage(tr("Integration broken, no further use, call administrator"));
        return false;
    }
    watchServiceProcess(service);
    return true;
}

void MainWindow::watchServiceProcess(pid_t pid)
{
    unwatchServiceProcess();
    if (pid <= 0)
        return; // the service lies outside this pid namespace: its socket's end tells
    m_serviceProcess = int(::syscall(SYS_pidfd_open, pid, 0));
    if (m_serviceProcess < 0)
        return;
    m_serviceEnd = new QSocketNotifier(m_serviceProcess, QSocketNotifier::Read, this);
    connect(m_serviceEnd, &QSocketNotifier::activated, this, [this] {
        m_serviceEnd->setEnabled(false);
        qWarning().noquote() << QStringLiteral("The VPN service's process at %1 has ended").arg(m_link.socketPath);
        onServiceLost();
    }, Qt::QueuedConnection);
}

void MainWindow::unwatchServiceProcess()
{
    if (m_serviceEnd) {
        m_serviceEnd->setEnabled(false);
        m_serviceEnd->deleteLater();
        m_serviceEnd = nullptr;
    }
    if (m_serviceProcess >= 0)
        ::close(std::exchange(m_serviceProcess, -1));
}

QString MainWindow::refusalText() const
{
    // The service admits the members of its socket's group, as the user database lists them:
    // a process that still holds the group since her log-in reaches the socket, and is refused
    // once the database no longer lists her.
    struct stat st {};
    if (::stat(QFile::encodeName(m_link.socketPath).constData(), &st) != 0)
        return VpnMessages::serviceRefused(QString(), true);
    const struct group* g = ::getgrgid(st.st_gid);
    const QString group = g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
    bool member = m_link.account == 0; // the service admits root whatever its groups
    if (const struct passwd* pw = ::getpwuid(m_link.account); pw && !member) {
        int count = 64;
        std::vector<gid_t> groups(static_cast<size_t>(count));
        if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0) {
            groups.resize(size_t(count));
            ::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count);
        }
        groups.resize(size_t(std::max(count, 0)));
        member = std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
    }
    return VpnMessages::serviceRefused(group, member);
}

bool MainWindow::acquireReplica(int waitMs)
{
    // The link's socket ending is the surest sign that the service went away.
    QLocalSocket* socket = m_node->findChild<QLocalSocket*>();
    if (socket)
        connect(socket, &QLocalSocket::disconnected, this, &MainWindow::onServiceLost, Qt::QueuedConnection);
    m_linkRefused = false;
    m_replica.reset(m_node->acquire<TessalyInterfaceReplica>(), &QObject::deleteLater);
    // The service closes a link it does not serve before a source comes: that ends the wait.
    if (!m_replica->isInitialized()) {
        QEventLoop wait;
        QTimer::singleShot(waitMs, &wait, &QEventLoop::quit);
        connect(m_replica.get(), &QRemoteObjectReplica::initialized, &wait, &QEventLoop::quit);
        if (socket)
            connect(socket, &QLocalSocket::disconnected, &wait, [&] {
                m_linkRefused = !m_replica->isInitialized();
                wait.quit();
            });
        if (socket && socket->state() != QLocalSocket::ConnectedState)
            m_linkRefused = true;
        else
            wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!m_replica->isInitialized() || !m_replica->isReplicaValid()) {
        if (m_linkRefused)
            qWarning().noquote() << QStringLiteral("The VPN service at %1 closed the link without serving it").arg(m_link.socketPath);
        m_replica.reset();
        return false;
    }
    m_refusalTold = false;
    m_replica->setupCrashPath(ORXAppSettings::instance()->crashPath());
    m_replica->uninitializeAll();

    ++m_linkGeneration;
    // Every event is handled from the event loop, never inside the link's packet handler: a
    // handler that opens a dialog would otherwise run on while a lost link frees the replica.
    TessalyInterfaceReplica* r = m_replica.get();
    const auto queued = Qt::QueuedConnection;
    using R = TessalyInterfaceReplica;
    connect(r, &R::connected, this, &MainWindow::onConnected, queued);
    connect(r, &R::reconnecting, this, &MainWindow::onReconnecting, queued);
    connect(r, &R::disconnected, this, &MainWindow::onDisconnected, queued);
    connect(r, &R::needPassword, this, &MainWindow::onNeedPassword, queued);
    connect(r, &R::need2fa, this, &MainWindow::onNeed2fa, queued);
    connect(r, &R::needProxyCredentials, this, &MainWindow::onNeedProxyCredentials, queued);
    connect(r, &R::needConfirmation, this, &MainWindow::onNeedConfirmation, queued);
    connect(r, &R::needText, this, &MainWindow::onNeedText, queued);
    connect(r, &R::fullLog, this, &MainWindow::onFullLog, queued);
    connect(r, &R::logInfo, this, &MainWindow::onLogInfo, queued);
    connect(r, &R::error, this, &MainWindow::onError, queued);
    connect(r, &R::proxyAuthenticationFailed, this, &MainWindow::onProxyAuthenticationFailed, queued);
    connect(r, &R::invalid2fa, this, &MainWindow::onInvalid2fa, queued);
    connect(r, &R::reported, this, &MainWindow::onReported, queued);
    connect(r, &R::fatalError, this, &MainWindow::onFatalError, queued);
    connect(r, &R::passwordVerificationFailed, this, &MainWindow::onPasswordVerificationFailed, queued);
    connect(r, &R::bytesCount, this, &MainWindow::onBytesCount, queued);
    connect(r, &R::correctnessCheckFailed, this, &MainWindow::onCorrectnessCheckFailed, queued);
    connect(r, &R::noClientSideAuthSpecified, this, &MainWindow::onNoClientSideAuthSpecified, queued);
    connect(r, &R::warningWithId, this, &MainWindow::onWarningWithId, queued);
    connect(r, &R::certificateExpiresAfter, this, &MainWindow::onCertificateExpiresAfter, queued);
    connect(r, &R::certificateBlocked, this, &MainWindow::onCertificateBlocked, queued);
    connect(r, &R::errorWithId, this, &MainWindow::onErrorWithId, queued);
    connect(r, &QRemoteObjectReplica::stateChanged, this, [this](QRemoteObjectReplica::State state) {
        if (state == QRemoteObjectReplica::Suspect || state == QRemoteObjectReplica::SignatureMismatch)
            onServiceLost();
    }, Qt::QueuedConnection);
    return true;
}

void MainWindow::onServiceLost()
{
    if (!m_replica || m_quitting)
        return;
    qWarning().noquote() << QStringLiteral("The link to the VPN service at %1 was lost").arg(m_link.socketPath);
    unwatchServiceProcess();
    m_replica.reset();
    m_questions->linkEnded();
    m_reported.clear();
    m_answerBytes.clear();
    m_forgotten.clear();
    m_attempts.clear();
    m_node.reset();
    // Whatever ran in the service is gone with it: every row is idle again.
    QStringList ended;
    for (const ConfigurationStatePtr& c : std::as_const(m_configurations)) {
        stopTimeout(c->id);
        if (c->state != ConfigurationState::Idle)
            ended << c->name();
        c->state = ConfigurationState::Idle;
        c->progress.clear();
    }
    m_state = 0;
    showProgress(false);
    setRowButtonsEnabled(true);
    updateRows();
    const bool visible = isVisible();
    ended.sort();
    // A hidden window's user learns of the end from the balloon alone: it names what ended and
    // stays as long as the service's other notices.
    if (!ended.isEmpty() && !visible)
        m_prompts->balloon(m_trayIcon, tr("Orvane-VPN Client"),
                           tr("The VPN service stopped; it ended these connections: %1").arg(ended.join(QStringLiteral(", "))),
                           10000);
    waitForService();
    emit serviceLinkChanged(false);
    // The user looking at the window learns why its connections ended; told once the window
    // shows them ended and waits for the service again.
    if (!ended.isEmpty() && visible) {
        const QString text = tr("The VPN service stopped; it ended these connections: %1. The client links to the "
                                "service again as soon as it is back; then connect again.")
                                 .arg(ended.join(QStringLiteral(", ")));
        QTimer::singleShot(0, this, [this, text] { showWarning(text); });
    }
}

void MainWindow::waitForService()
{
    if (!m_relinkTimer) {
        m_relinkTimer = new QTimer(this);
        connect(m_relinkTimer, &QTimer::timeout, this, &MainWindow::tryRelink);
    }
    m_relinkTimer->start(m_timing.relinkIntervalMs);
    // The socket's folder, or the nearest one that exists while it does not.
    QString folder = QFileInfo(m_link.socketPath).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QLatin1String("/"))
        folder = QFileInfo(folder).absolutePath();
    if (!m_serviceWatch) {
        m_serviceWatch = new QFileSystemWatcher(this);
        connect(m_serviceWatch, &QFileSystemWatcher::directoryChanged, this, &MainWindow::tryRelink,
                Qt::QueuedConnection);
    }
    const QStringList watched = m_serviceWatch->directories();
    if (watched != QStringList{folder}) {
        if (!watched.isEmpty())
            m_serviceWatch->removePaths(watched);
        m_serviceWatch->addPath(folder);
    }
}

void MainWindow::stopWaitingForService()
{
    if (m_relinkTimer)
        m_relinkTimer->stop();
    if (m_serviceWatch && !m_serviceWatch->directories().isEmpty())
        m_serviceWatch->removePaths(m_serviceWatch->directories());
}

void MainWindow::tryRelink()
{
    if (m_replica || m_quitting) {
        stopWaitingForService();
        return;
    }
    // A short attempt per event keeps the window responsive while the service is away.
    m_linkRefused = false;
    m_node.reset(new QRemoteObjectNode(this), &QObject::deleteLater);
    QString error;
    pid_t service = 0;
    if (!rolocal::connectNode(m_node.get(), m_link.socketPath, m_link.policy, 500, &error, &service) ||
        !acquireReplica(m_timing.replyWaitMs)) {
        m_node.reset();
        if (m_linkRefused && !std::exchange(m_refusalTold, true))
            showWarning(refusalText()); // told once; the link is tried again meanwhile
        waitForService(); // the folder watched may have changed (the socket's folder appeared)
        return;
    }
    watchServiceProcess(service);
    stopWaitingForService();
    qInfo().noquote() << tr("Linked to the VPN service at %1").arg(m_link.socketPath);
    if (!m_linkedOnce) {
        // The first link of a client started before the service: the start-up's work.
        linkedForTheFirstTime();
        emit serviceLinkChanged(true);
        if (std::exchange(m_autoConnectPending, false))
            autoConnect();
        return;
    }
    // Connection ids belonged to the old service: ask the new one for fresh ones.
    for (const ConfigurationStatePtr& c : std::as_const(m_configurations))
        stopTimeout(c->id);
    m_configurations.clear();
    fillConfigurations();
    rebuildRows(m_configurations);
    emit serviceLinkChanged(true);
}

// Adapters are asked for one per configuration, as many as the service grants a user: the
// configurations that have one keep it, the others get one while there is room.
namespace {

// An adapter earlier builds recorded under a base name belongs to the file they listed under it:
// its record moves to that file's key.
void adoptLegacyAdapters(QSettings& store, const QFileInfoList& files)
{
    const QList<ListedName> names = listedNames(files);
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (names[i].legacyName.isEmpty())
            continue;
        const QString old = tapAdapterKey(names[i].legacyName), now = tapAdapterKey(files[i].fileName());
        if (old == now || !store.contains(old))
            continue;
        // Both recorded: the old one goes as a stale record, its adapter removed.
        if (!store.contains(now)) {
            store.setValue(now, store.value(old));
            store.remove(old);
        }
    }
}

} // namespace

bool MainWindow::tapAdaptersInstalled()
{
    QSettings store;
    store.beginGroup(QStringLiteral("Configs"));
    const QFileInfoList files = scanConfigurations();
    adoptLegacyAdapters(store, files);
    const QStringList keys = store.childKeys();
    int held = 0;
    for (const QFileInfo& f : files)
        held += keys.contains(tapAdapterKey(f.fileName())) ? 1 : 0;
    return held >= qMin(int(files.size()), tapadapters::kPerUser);
}

bool MainWindow::syncTapAdapters()
{
    QSettings store;
    store.beginGroup(QStringLiteral("Configs"));
    const QFileInfoList files = scanConfigurations();
    adoptLegacyAdapters(store, files);
    const QStringList keys = store.childKeys();
    QStringList wanted;
    for (const QFileInfo& f : files)
        wanted << tapAdapterKey(f.fileName());
    QStringList stale;
    for (const QString& k : keys)
        if (!wanted.contains(k))
            stale << k;
    int held = int(keys.size() - stale.size());
    QFileInfoList missing;
    for (const QFileInfo& f : files)
        if (held + missing.size() < tapadapters::kPerUser && !keys.contains(tapAdapterKey(f.fileName())))
            missing << f;
    if (stale.isEmpty() && missing.isEmpty())
        return true;

    QProgressDialog progress(tr("Initializing TAP Adapter(s) ..."), tr("Cancel"), 0,
                             int(stale.size() + missing.size()), this);
    progress.setWindowTitle(tr("Orvane-VPN Client"));
    progress.setMinimumWidth(350);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.show();
    int n = 0;
    for (const QString& key : stale) {
        progress.setValue(n++);
        if (m_replica)
            waitReply(m_replica->removeTapAdapter(store.value(key).toString()), false, m_timing.replyWaitMs);
        store.remove(key);
    }
    bool all = true;
    for (const QFileInfo& f : missing) {
        progress.setValue(n++);
        if (!m_replica) {
            all = false;
            break;
        }
        const QString adapter = waitReply(m_replica->installTapAdapter(), QString(), m_timing.replyWaitMs);
        bool listed = false;
        for (const auto& c : std::as_const(m_configurations))
            listed = listed || c->file.absoluteFilePath() == f.absoluteFilePath();
        if (adapter.isEmpty())
            all = false;
        else if (listed)
            store.setValue(tapAdapterKey(f.fileName()), adapter);
    }
    store.endGroup();
    progress.close();
    return all;
}
