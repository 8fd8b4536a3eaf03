#include "mainwindow.h"
#include "secret_bounds.h"
#include "secret_wipe.h"

#include "configeditor.h"
#include "configurationrule.h"
#include "connectionprompts.h"
#include "vpnmessages.h"
#include "service_reports.h"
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
#include "owncertificate.h"
#include "changecryptocontainerpassworddialog.h"
#include "service_control/service_control.h"
#include "ui_mainwindow.h"
#include "xdg_desktop.h"

#include <QApplication>
#include <optional>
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
#include <QShowEvent>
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


// The images live in this static library: register them before the first use.
static void initResources()
{
    Q_INIT_RESOURCE(mainwindow);
}

QString ConfigurationState::nativePath() const
{
    return QDir::toNativeSeparators(file.absoluteFilePath());
}

QStringList logNames(const ConfigurationState& c)
{
    return c.legacyName.isEmpty() ? QStringList{c.key()} : QStringList{c.key(), c.legacyName};
}

QString tapAdapterKey(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size() * 2);
    for (QChar c : name) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    const quint64 a = qFromBigEndian<quint64>(md5.constData());
    const quint64 b = qFromBigEndian<quint64>(md5.constData() + 8);
    return QString::number(qint64(a ^ b));
}

static std::function<MainWindow::ServiceLink()>& linkFactory()
{
    static std::function<MainWindow::ServiceLink()> factory;
    return factory;
}

void MainWindow::setServiceLinkFactory(std::function<ServiceLink()> factory)
{
    linkFactory() = std::move(factory);
}

MainWindow::ServiceLink MainWindow::defaultServiceLink()
{
    if (linkFactory())
        return linkFactory()();
    // A socket named in the environment belongs to a service started by hand (scripts/run.sh),
    // which systemd does not know.
    const QByteArray env = qgetenv("ORVANE_SERVICE_SOCKET");
    if (!env.isEmpty()) {
        ServiceLink link = systemServiceLink(QString::fromLocal8Bit(env));
        link.control = std::make_shared<SocketServiceControl>(link.socketPath, QStringLiteral("OrvaneVPNSvc"));
        return link;
    }
    return systemServiceLink(QStringLiteral("/run/orvanevpn/tessaly.sock"));
}

MainWindow::ServiceLink MainWindow::systemServiceLink(const QString& socketPath, const QString& systemctl)
{
    ServiceLink link;
    link.socketPath = socketPath;
    // A service that answers on the socket is linked whoever started it (a container or chroot
    // has no systemd); systemd's unit is asked about only when none answers.
    link.control = std::make_shared<SocketFirstServiceControl>(
        socketPath, std::make_shared<SystemdServiceControl>(QStringLiteral("OrvaneVPNSvc.service"),
                                                            QStringLiteral("OrvaneVPNSvc"), systemctl));
    // Secrets go only to a service run by root.
    link.policy = [](uid_t uid, gid_t) { return uid == 0; };
    return link;
}

MainWindow::MainWindow(QtLocaleLanguageManagerPtr languageManager)
    : QMainWindow(nullptr), ui(new Ui::MainWindow), m_languageManager(std::move(languageManager)),
      m_link(defaultServiceLink()), m_prompts(std::make_shared<DialogWindowPrompts>()),
      m_trayIcon(new QSystemTrayIcon(this))
{
    initResources();
    qRegisterMetaType<ConfigurationStatePtr>();
    ui->setupUi(this);
    ConnectionPrompts::Hooks hooks;
    hooks.replica = [this] { return m_replica.get(); };
    hooks.linkGeneration = [this] { return m_replica ? m_linkGeneration : quint64(0); };
    hooks.configuration = [this](qint64 id) { return configuration(id); };
    hooks.stopAttempt = [this](qint64 id) {
        if (m_replica)
            m_replica->disconnect(id);
    };
    hooks.tell = [this](WindowPrompts::Kind kind, const QString& text) {
        kind == WindowPrompts::Kind::Error ? showMessage(text) : showWarning(text);
    };
    hooks.readCachedPassword = [this](const QString& key) { return readCachedPassword(key); };
    hooks.writeCachedPassword = [this](const QString& key, const QString& p) { writeCachedPassword(key, p); };
    hooks.deleteCachedPassword = [this](const QString& key) { deleteCachedPassword(key); };
    hooks.setting = [](const QString& name) { return setting(name).toString(); };
    hooks.onlyRequest = [this](qint64 id, const QString& password) { return offerIfOnlyRequest(id, password); };
    hooks.tokenSeenHere = [this](const QString& label) { return m_tokenProbe ? m_tokenProbe(label) : tokenSeenHere(label); };
    hooks.tokenPinNotice = [this](const QString& label) { return tokenPinNotice(label); };
    hooks.userAsked = [this](qint64 id) {
        if (configuration(id))
            m_attempts[id].userAsked = true;
    };
    hooks.containerPasswordGiven = [this](qint64 id, const QString& password) {
        // openvpn warns of an expired certificate as soon as it has opened the container with
        // this password: its last day is read now, and the password is not kept for it.
        if (const ConfigurationStatePtr c = configuration(id))
            m_attempts[id].ownCertificateExpiry = owncertificate::lastDay(c->file.absoluteFilePath(), password);
    };
    hooks.answered = [this](qint64 id) {
        if (configuration(id))
            m_attempts[id].answeredAt = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    };
    hooks.waitingForUser = [this](bool waiting) {
        if (waiting)
            m_state = 2;
        else if (m_state == 2)
            m_state = 3;
    };
    m_questions = new ConnectionPrompts(this, std::move(hooks));
    m_questions->setPrompts(m_prompts);
    m_loading = new QMovie(QStringLiteral(":/images/loading2.gif"), QByteArray(), this);
    m_trayIcon->setIcon(iconForState(0));
    m_trayIcon->setToolTip(tr("Orvane-VPN Client"));
    setWindowIcon(QIcon(QStringLiteral(":/images/main.ico")));

    QSettings store;
    restoreGeometry(store.value(QStringLiteral("geometry")).toByteArray());
    placeInCorner();

    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::onTrayIconActivated);
    connect(ui->buttonAbout, &QPushButton::clicked, this, &MainWindow::performAbout);
    connect(ui->buttonSettings, &QPushButton::clicked, this, &MainWindow::settingsClicked);
    connect(ui->buttonImport, &QPushButton::clicked, this, &MainWindow::importClicked);
    connect(ui->buttonMinimize, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(ui->buttonClose, &QPushButton::clicked, this, &QWidget::hide);
    connect(this, &MainWindow::configurationsChanged, this, &MainWindow::onConfigurationsChanged);
    connect(ui->buttonCancelConnection, &QPushButton::clicked, this, &MainWindow::onCancelConnectionClicked);
    m_tools = new MainWindowTools(this);
    ConfigEditorMainWindow* editor = m_tools->configEditor();
    connect(editor, &ConfigEditorMainWindow::deleteConfiguration, this, &MainWindow::deleteConfigurationFile);
    connect(editor, &ConfigEditorMainWindow::deletePkcs12File, this, &MainWindow::deletePkcs12Container);
    connect(editor, &ConfigEditorMainWindow::deletePkcs11KeyContainer, this, &MainWindow::deletePkcs11Container);
    ORXAppSettings* settings = ORXAppSettings::instance();
    connect(settings, &ORXSettings::valuesChanged, this, &MainWindow::processAppSettingChanges);
    connect(settings, &ORXAppSettings::updateButtonClicked, this, &MainWindow::onUpdateButtonClicked);
    connect(settings, &ORXAppSettings::correctnessCheckClicked, this, &MainWindow::onCorrectnessCheckClicked);
    connect(settings, &ORXAppSettings::archivebateLogsNowClicked, this, [this] {
        QStringList names;
        for (const auto& c : std::as_const(m_configurations))
            names << logNames(*c);
        emit archivingRequested(ORXAppSettings::instance()->logsPath(), names,
                                ORXAppSettings::instance()->archivingDaysInterval());
    });

    QDir().mkpath(settings->configPath());
    QDir().mkpath(settings->logsPath());

    ui->labelAnimation->setAttribute(Qt::WA_TranslucentBackground);
    ui->labelAnimation->setAttribute(Qt::WA_NoSystemBackground);
    ui->labelAnimation->setMovie(m_loading);
    ui->labelAnimation->hide();
    ui->buttonCancelConnection->hide();

    m_trayMenu = new QMenu(this);
    m_trayIcon->setContextMenu(m_trayMenu);
    updateRows();
    if (settings->checkForUpdatesAtStartup())
        checkForUpdates();
}

void MainWindow::setPrompts(std::shared_ptr<WindowPrompts> prompts)
{
    m_prompts = std::move(prompts);
    m_questions->setPrompts(m_prompts);
}

MainWindow::~MainWindow()
{
    unwatchServiceProcess();
    qDeleteAll(m_timeouts);
    m_configurations.clear();
    m_rowsLayout.reset();
    delete ui;
}

// ---------------------------------------------------------------------------------------
// Message boxes

void MainWindow::logged(QtMsgType level, const QString& text)
{
    const QString line = tr("Showed on the screen") + QStringLiteral(": ") + text;
    switch (level) {
    case QtCriticalMsg: qCritical().noquote() << line; break;
    case QtWarningMsg: qWarning().noquote() << line; break;
    default: qInfo().noquote() << line; break;
    }
}

void MainWindow::showMessage(QString text)
{
    logged(QtCriticalMsg, text);
    if (text.contains(QLatin1String("ERROR: could not read Auth username/password/ok/string from management interface")))
        text = tr("ERROR: no 2FA code entered");
    m_prompts->message(this, WindowPrompts::Kind::Error, tr("Error"), text);
}

void MainWindow::showInformation(QString text)
{
    logged(QtInfoMsg, text);
    m_prompts->message(this, WindowPrompts::Kind::Information, tr("Orvane-VPN Client"), text);
}

void MainWindow::showWarning(QString text)
{
    logged(QtWarningMsg, text);
    m_prompts->message(this, WindowPrompts::Kind::Warning, tr("Orvane-VPN Client"), text);
}

bool MainWindow::askYesNo(QString text)
{
    return m_prompts->askYesNo(this, tr("Orvane-VPN Client"), text);
}

// ---------------------------------------------------------------------------------------
// Connecting and disconnecting

QString MainWindow::currentTimeStamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    return now.date().toString(QStringLiteral("yyyy_MM_dd")) + QLatin1Char('_') +
           QString::asprintf("%02d_%02d_%02d", t.hour(), t.minute(), t.second());
}

void MainWindow::runProxyStep()
{
    if (!m_replica)
        return;
    if (setting(QStringLiteral("UseProxy")).toBool() && applySystemProxy())
        return;
    m_replica->disableProxy();
}

bool MainWindow::applySystemProxy()
{
    if (!m_replica)
        return false;
    const bool auth = !setting(QStringLiteral("ProxyUser")).toString().isEmpty();
    if (setting(QStringLiteral("UseSystemProxy")).toBool()) {
        const QList<QNetworkProxy> proxies =
            QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("http://example.com/"))));
        if (proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy)
            return false;
        m_replica->setProxy(proxies.first().hostName(), proxies.first().port(), auth);
        return true;
    }
    m_replica->setProxy(setting(QStringLiteral("ProxyServer")).toString(), setting(QStringLiteral("ProxyPort")).toInt(),
                        auth);
    return true;
}

void MainWindow::onConnectButtonClicked(QToolButton* button)
{
    const ConfigurationStatePtr c = button->property("config").value<ConfigurationStatePtr>();
    if (!c)
        return;
    // Between openvpn's tries Connect tries at once, as Reconnect does.
    if (c->nextTry.isValid()) {
        reconnect(c->id);
        return;
    }
    if (c->state == ConfigurationState::Idle)
        runProxyStep();
    connectConfiguration(c->id, c->nativePath());
}

bool MainWindow::connectConfiguration(qint64 id, const QString& path)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c)
        return false;
    if (!m_replica) {
        showWarning(tr("The VPN service is not available; the connection can be made once it is back"));
        return false;
    }
    if (c->state != ConfigurationState::Idle) {
        m_replica->disconnect(id);
        c->proxyFlag = false;
        showProgress(true, false);
        m_state = 3;
        c->state = ConfigurationState::InProgress;
        setRowButtonsEnabled(false);
        updateRows();
        return true;
    }
    if (path.isEmpty())
        return false; // choosing a file comes with the import of configurations
    if (dropIfRemoved(*c)) {
        showMessage(tr("The configuration \"%1\" was removed from the configuration folder").arg(c->name()));
        return false;
    }
    QString error;
    if (validateConfiguration(path, error) != 4) {
        showMessage(error);
        return false;
    }
    // A container still holding only its request is recognised before openvpn is given it,
    // when its password is known; otherwise once the password is asked for.
    {
        QString cached = readCachedPassword(c->nativePath());
        const bool onlyRequest = !cached.isEmpty() && offerIfOnlyRequest(id, cached);
        secret::wipe(cached);
        if (onlyRequest)
            return false;
    }
    m_questions->attemptStarted(id);
    ORXAppSettings* settings = ORXAppSettings::instance();
    m_replica->setVerboseMode(id, settings->debug() ? QStringLiteral("6") : QStringLiteral("4"));
    m_replica->setConfig(id, path);
    m_replica->setProxyUsage(id, isProxyAllowed(path));
    m_replica->setDNSUsage(setting(QStringLiteral("UseDNS")).toBool());
    m_replica->setRedirectGateway(id, setting(QStringLiteral("RedirectGateway")).toBool());
    m_replica->setSelfOCSPCheck(settings->selfOCSPCheck());
    m_replica->setLog(id, QStringLiteral("%1/%2-%3.log").arg(settings->logsPath(), c->key(), currentTimeStamp()));
    m_replica->connect(id);
    c->startedDigest = fileDigest(path);
    m_lastStartedId = id;
    c->proxyFlag = setting(QStringLiteral("UseProxy")).toBool();

    // Every connection has its own time-out, stopped when it connects or stops.
    stopTimeout(id);
    const qint64 ms = qint64(settings->connectionTimeout()) * m_timing.minuteMs;
    if (ms > 0) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
        connect(timer, &QTimer::timeout, this, [this, id] { onConnectTimeout(id, true); });
        m_timeouts.insert(id, timer);
        timer->start();
    }
    onConnectStarted(id);
    return true;
}

void MainWindow::stopTimeout(qint64 id)
{
    if (QTimer* t = m_timeouts.take(id))
        t->deleteLater();
}

void MainWindow::showProgress(bool show, bool withCancel)
{
    ui->labelAnimation->setVisible(show);
    ui->buttonCancelConnection->setVisible(show && withCancel);
    if (show)
        m_loading->start();
    else
        m_loading->stop();
}

void MainWindow::enterState(ConfigurationState& config, int state, int windowState)
{
    config.state = state;
    m_state = windowState;
    const bool inProgress = state == ConfigurationState::InProgress;
    showProgress(inProgress);
    setRowButtonsEnabled(!inProgress);
    updateRows();
}

void MainWindow::onConnectStarted(qint64 id)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c)
        return;
    c->progress.clear();
    c->nextTry = QDateTime();
    c->lastCause.clear();
    c->endTold = false;
    m_attempts.remove(id);
    enterState(*c, ConfigurationState::InProgress, 3);
    ORXAppSettings* settings = ORXAppSettings::instance();
    if (settings->autoArchivingLogs())
        emit archivingRequested(settings->logsPath(), logNames(*c), settings->archivingDaysInterval());
}

void MainWindow::onConnectTimeout(qint64 id, bool showMessageToUser)
{
    stopTimeout(id);
    const ConfigurationStatePtr c = configuration(id);
    if (c && std::exchange(c->endTold, true))
        return; // openvpn's own end of it was told
    const QString text = endOfAttempt(id, timedOut(id));
    if (stopAttempt(id) && showMessageToUser)
        QTimer::singleShot(m_timing.timeoutMessageDelayMs, this, [this, text] { showMessage(text); });
}

QByteArray MainWindow::fileDigest(const QString& path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return f.open(QIODevice::ReadOnly) && hash.addData(&f) ? hash.result() : QByteArray();
}

void MainWindow::reconnect(qint64 id)
{
    if (!m_replica)
        return;
    m_replica->reset(id); // between openvpn's tries the service releases the wait instead
    // openvpn starts again from the copy of the configuration the service checked at Connect:
    // an edit made since then waits for the next Connect, and the user is told so.
    const ConfigurationStatePtr c = configuration(id);
    if (c && c->nextTry.isValid()) {
        c->nextTry = QDateTime();
        setRowButtonsEnabled(false);
        updateRows();
    }
    if (c && !QFileInfo::exists(c->file.absoluteFilePath()))
        tellRemoved(*c);
    else if (c && !c->startedDigest.isEmpty() && fileDigest(c->file.absoluteFilePath()) != c->startedDigest)
        // The buttons are named by their own (translated) words.
        showInformation(tr("The configuration \"%1\" was changed after it was connected. \"%2\" restarts the "
                           "connection as it was started; the changes apply at the next \"%3\".")
                            .arg(c->name(), tr("Reconnect"), tr("Connect")));
}

QString MainWindow::timedOut(qint64 id) const
{
    // The client's time-out ends the handshake as openvpn's hand-window would, and they may
    // fire in either order: what the attempt shows so far is decided as openvpn's end of it
    // would be, and a cause it knows wins over the time-out.
    const AttemptTrace trace = m_attempts.value(id);
    if (trace.handshakeStartedAt >= 0) {
        const AttemptEnd end = VpnMessages::restarted(QStringLiteral("0,RECONNECTING,tls-error"), trace);
        if (end.final)
            return ofHerList(id, trace, end.text);
    }
    const QString text = tr("Can't establish connection to server due timed out");
    const ConfigurationStatePtr c = configuration(id);
    if (c && !c->lastCause.isEmpty())
        return tr("%1 (%2)").arg(text, c->lastCause);
    // openvpn sent to the server and nothing came back before openvpn gave any reason.
    if (trace.linkOpened && !trace.serverAnswered && !trace.connectionRefused && !trace.networkUnreachable)
        return tr("%1 (%2)").arg(text, QCoreApplication::translate("VpnMessages", "the server does not answer"));
    return text;
}

QString MainWindow::ofHerList(qint64 id, const AttemptTrace& trace, const QString& text) const
{
    // An end by her revocation list names her crl-verify line.
    const ConfigurationStatePtr c = configuration(id);
    if (!c || trace.serverCertificate != AttemptTrace::ServerCertificate::RevocationList)
        return text;
    return VpnMessages::ofHerList(text, ovpn::parseConfigurationFile(c->file.absoluteFilePath()).options.options());
}

QString MainWindow::endOfAttempt(qint64 id, const QString& text) const
{
    // With many rows the user could not tell which connection a message is about.
    const ConfigurationStatePtr c = configuration(id);
    return c ? tr("Connection \"%1\": %2").arg(c->name(), text) : text;
}

bool MainWindow::stopAttempt(qint64 id)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c || c->state != ConfigurationState::InProgress)
        return false;
    m_questions->connectionEnded(id, true);
    QCoreApplication::processEvents();
    if (m_replica)
        m_replica->reinitialize(id);
    updateRows();
    return true;
}

void MainWindow::autoConnect()
{
    // Runs once the event loop does, so that a quit during the start-up connections ends it.
    // Without the service yet, they run when it comes.
    if (!m_replica) {
        m_autoConnectPending = true;
        return;
    }
    QTimer::singleShot(0, this, [this] {
        const QStringList names = ORXAppSettings::instance()->startupConfigs();
        if (names.isEmpty())
            return;
        const QList<qint64> ids = m_configurations.keys();
        for (qint64 id : ids) {
            const ConfigurationStatePtr c = configuration(id);
            if (m_quitting)
                return;
            if (!c || std::none_of(names.begin(), names.end(), [&](const QString& n) { return c->isNamed(n); }))
                continue;
            if (c->state == ConfigurationState::Idle)
                runProxyStep();
            QEventLoop loop;
            connect(this, &MainWindow::connectedWithConfig, &loop, &QEventLoop::quit);
            connect(this, &MainWindow::disconnectedWithConfig, &loop, &QEventLoop::quit);
            connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
            if (connectConfiguration(c->id, c->nativePath()))
                loop.exec();
        }
    });
}

void MainWindow::editConfiguration(const ConfigurationStatePtr& config)
{
    ConfigEditorMainWindow* editor = m_tools->configEditor();
    editor->showFile(config->nativePath());
    // The editor offers the delete command that matches the configuration's key.
    int kind = 0;
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(config->file.absoluteFilePath());
    if (parsed.ok && parsed.options.exists(QStringLiteral("pkcs12")))
        kind = 2;
    else if (parsed.ok && parsed.options.exists(QStringLiteral("pkcs11-providers")))
        kind = 1;
    editor->setKeyContainerKind(kind);
    editor->setWindowModality(Qt::ApplicationModal);
    editor->show();
}

void MainWindow::performQuit()
{
    m_quitting = true;
    hide();
    if (m_replica && m_replica->isReplicaValid()) {
        auto reply = m_replica->disconnectAll();
        QDeadlineTimer deadline(m_timing.quitWaitMs);
        while (!reply.isFinished() && !deadline.hasExpired() && m_replica && m_replica->isReplicaValid())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (!reply.isFinished())
            qWarning().noquote() << QStringLiteral("The service did not confirm the disconnection");
    }
    qInfo().noquote() << tr("Closing an application");
    QCoreApplication::quit();
}

// ---------------------------------------------------------------------------------------
// Service events

void MainWindow::onReconnecting(qint64 id, const QString& msg)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c)
        return;
    // openvpn tries again on its own (a server that does not answer, say): the row says so and why.
    const AttemptTrace trace = m_attempts.take(id);
    qInfo().noquote() << QStringLiteral("%1: %2").arg(c->name(), msg);
    c->nextTry = QDateTime();
    const AttemptEnd end = VpnMessages::restarted(msg, trace);
    c->lastCause = end.cause;
    if (end.final) {
        stopTimeout(id);
        if (std::exchange(c->endTold, true))
            return; // the client's time-out told it already
        // Another try meets the same certificates: the attempt ends, told once (also when a
        // tunnel that was up renegotiates).
        c->progress.clear();
        m_questions->connectionEnded(id, true);
        if (m_replica)
            m_replica->reinitialize(id);
        updateRows();
        showMessage(endOfAttempt(id, ofHerList(id, trace, end.text)));
        return;
    }
    c->progress = end.text;
    enterState(*c, ConfigurationState::InProgress, 3);
}

// openvpn waits before its next try: the row says when, and its Connect and Reconnect try now.
void MainWindow::onHoldWait(qint64 id, const QStringList& args)
{
    const ConfigurationStatePtr c = configuration(id);
    bool ok = false;
    const int seconds = args.value(0).toInt(&ok);
    if (!c || c->state != ConfigurationState::InProgress || !ok || seconds <= 0)
        return;
    c->nextTry = QDateTime::currentDateTime().addSecs(seconds);
    updateRows();
}


void MainWindow::onConnected(qint64 id, const QString& info)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c)
        return;
    stopTimeout(id);
    m_attempts.remove(id);
    c->info = info;
    c->progress.clear();
    c->nextTry = QDateTime();
    enterState(*c, ConfigurationState::Connected, 1);
    if (!isVisible())
        m_prompts->balloon(m_trayIcon, tr("Orvane-VPN Client"), tr("Connected"), 2000);
    // The tunnel works, but some routes of the server could not be set.
    if (info.section(QLatin1Char(','), 2, 2) == QLatin1String("ROUTE_ERROR"))
        showWarning(tr("Connected, but some routes could not be set; see the connection log"));
    emit connectedWithConfig();
}

void MainWindow::onDisconnected(qint64 id)
{
    const ConfigurationStatePtr c = configuration(id);
    stopTimeout(id);
    m_questions->connectionEnded(id, false);
    m_reported.remove(id);
    m_refusalLines.remove(id);
    m_containerFiles.remove(id);
    m_answerBytes.remove(id);
    m_forgotten.remove(id);
    m_attempts.remove(id);
    if (!c || c->state == ConfigurationState::Idle)
        return; // a repeated notice of a stop already shown
    c->state = ConfigurationState::Idle;
    c->progress.clear();
    c->nextTry = QDateTime();
    enterState(*c, ConfigurationState::Idle, hasConnectedConfiguration() ? 1 : 0);
    dropIfRemoved(*c);
    if (!isVisible() && !m_quitting)
        m_prompts->balloon(m_trayIcon, tr("Orvane-VPN Client"), tr("Disconnected: %1").arg(c->name()), 2000);
    emit disconnectedWithConfig();
}

void MainWindow::onError(qint64 id, const QString& msg)
{
    qCritical().noquote() << msg;
    // A service of an earlier version tells a connection log the disk refuses so: the
    // connection goes on, and is not stopped here.
    const QLatin1String logNotWritten("Cannot write to log file ");
    if (msg.startsWith(logNotWritten)) {
        showWarning(VpnMessages::reported(QString::fromLatin1(reports::kLogNotWritten), {msg.mid(logNotWritten.size()), QString()}));
        return;
    }
    onFatalError(id, msg);
}

void MainWindow::onFatalError(qint64 id, const QString& msg)
{
    if (!configuration(id)) {
        // A refusal that names no connection of hers (an id the service did not give, -1 for a
        // call that names none): told, and nothing is asked of the service in turn.
        const QString reported = m_reported.take(id);
        showMessage(reported.isEmpty() ? VpnMessages::worded(msg) : reported);
        return;
    }
    const bool insertionCancelled = m_questions->takeInsertionCancelled(id) && VpnMessages::keyRefused(msg);
    // A refused password or code that was not asked for again is the first thing to know.
    const QString refusal = m_questions->takeRefusal(id);
    m_questions->connectionEnded(id, true);
    const bool forgotten = m_forgotten.remove(id);
    if (m_replica && !forgotten)
        m_replica->reinitialize(id);
    QCoreApplication::processEvents();
    const QString reported = m_reported.take(id);
    QString text = reported.isEmpty() ? VpnMessages::worded(msg) : reported;
    const QStringList containerFile = m_containerFiles.take(id);
    if (reported.isEmpty() && !containerFile.isEmpty() && !VpnMessages::tokenReason(msg.trimmed()).isEmpty())
        text = VpnMessages::ofContainerFile(text, containerFile);
    else if (reported.isEmpty()) {
        const ConfigurationStatePtr c = configuration(id);
        const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(c->file.absoluteFilePath());
        if (const QString hers = VpnMessages::ofHerLine(msg, parsed.options.options()); !hers.isEmpty())
            text = hers;
    }
    // The VPN program reaches a token with the user's rights but not her session's environment:
    // one this session lists that it did not find is kept where only her session looks.
    const QString absent = reported.isEmpty() ? VpnMessages::absentToken(msg) : QString();
    if (!absent.isEmpty() && (m_tokenProbe ? m_tokenProbe(absent) : tokenSeenHere(absent)))
        text = tr("the token \"%1\" is present for you, but the VPN program cannot reach it. A SoftHSM2 token kept in "
                  "a folder of your own (SOFTHSM2_CONF) is out of its reach: create it in the system's token folder as "
                  "a member of the softhsm group.")
                   .arg(absent);
    if (insertionCancelled && reported.isEmpty())
        text = tr("The connection was stopped: the insertion of its token was cancelled");
    // The refusal names the connection itself.
    showMessage(refusal.isEmpty() ? endOfAttempt(id, text) : refusal + QLatin1Char('\n') + text);
    if (forgotten) {
        // The service no longer holds her ids (another client of hers started and cleared
        // them): once this is told, the row ends and the rows that run nothing take new ones.
        QTimer::singleShot(0, this, [this, id] {
            onDisconnected(id);
            for (auto it = m_configurations.begin(); it != m_configurations.end();) {
                if ((*it)->state != ConfigurationState::Idle) {
                    ++it;
                    continue;
                }
                stopTimeout(it.key());
                it = m_configurations.erase(it);
            }
            fillConfigurations();
            rebuildRows(m_configurations);
        });
    }
    // openvpn cannot use a container that holds only a request: offer the issued certificate.
    const ConfigurationStatePtr c = configuration(id);
    if (c && VpnMessages::unusableCertificate(msg)) {
        const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(c->file.absoluteFilePath());
        if (parsed.ok && parsed.options.exists(QStringLiteral("pkcs12")))
            replaceRequestWithCertificate(id);
    }
}

void MainWindow::onReported(qint64 id, const QString& kind, const QStringList& args)
{
    if (kind == QLatin1String(reports::kHoldWait)) {
        onHoldWait(id, args);
        return;
    }
    if (kind == QLatin1String(reports::kContainerFile)) {
        m_containerFiles.insert(id, args); // named with the cause of her agent that follows
        return;
    }
    if (kind == QLatin1String(reports::kRefusalLine)) {
        // The line of the refusal that follows, as the service found it.
        bool ok = false;
        const int line = args.value(0).toInt(&ok);
        if (args.size() == 1 && ok && line > 0)
            m_refusalLines.insert(id, line);
        return;
    }
    if (kind == QLatin1String(reports::kAnswerBytes)) {
        // The bytes the answer asked next may take (a second factor's, a key's password); anything
        // else is not a bound.
        bool ok = false;
        const qlonglong bytes = args.value(0).toLongLong(&ok);
        if (args.size() == 1 && ok && bytes >= 0 && bytes <= secretbounds::kContainerPassword)
            m_answerBytes.insert(id, qsizetype(bytes));
        return;
    }
    // 0 where the service named no line (only lines from 1 are kept).
    const int serviceLine = m_refusalLines.take(id);
    QString text = VpnMessages::reported(kind, args);
    // The service stops at the first refusal of a configuration and names its line; the same
    // rule, run here on the same file, names the others (and the line where a service of an
    // earlier version names none).
    const ConfigurationStatePtr c = configuration(id);
    if (c && !text.isEmpty() && kind.startsWith(QLatin1String("refused-"))) {
        const ConfigurationRule::AtConnect told = ConfigurationRule::atConnect(c->file.absoluteFilePath(), kind, args);
        text = VpnMessages::reportedOnLine(kind, args, serviceLine > 0 ? serviceLine : told.line);
        for (const QString& more : told.besides)
            text += QLatin1Char('\n') + more;
    } else if (c && !text.isEmpty() && kind == QLatin1String(reports::kCredentialsUnsupported) &&
               args.value(0) == QLatin1String("Auth")) {
        // openvpn asks for her name and password by her last auth-user-pass line (a name alone
        // in her file or block, or none): told on it, as the import tells it.
        int line = serviceLine;
        if (line <= 0) {
            const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(c->file.absoluteFilePath());
            if (const ovpn::Option* o = parsed.ok ? parsed.options.get(QStringLiteral("auth-user-pass")) : nullptr)
                line = o->line;
        }
        text = VpnMessages::reportedOnLine(kind, args, line);
    }
    if (reports::isNotice(kind)) {
        // The connection goes on (a log the disk refuses): told now, nothing is stopped.
        if (!text.isEmpty())
            showWarning(text);
        return;
    }
    if (c && kind == QLatin1String(reports::kUnknownConnection))
        m_forgotten.insert(id);
    if (!text.isEmpty())
        m_reported.insert(id, text);
}

void MainWindow::onCorrectnessCheckFailed(qint64 id)
{
    const QString text = tr("Correctness checking is broken. Re-install the program");
    qCritical().noquote() << text;
    onFatalError(id, text);
}

void MainWindow::onNoClientSideAuthSpecified(qint64 id)
{
    onFatalError(id, tr("No client-side authentication method is specified. You must use either --cert/--key, "
                        "--pkcs12, or --auth-user-pass"));
}

void MainWindow::onErrorWithId(qint64 id, TessalyInterfaceReplica::ERROR_ID errorId)
{
    m_questions->connectionEnded(id, true);
    if (m_replica)
        m_replica->reinitialize(id);
    switch (errorId) {
    case TessalyInterfaceReplica::BAD_CERTIFICATE: showMessage(endOfAttempt(id, tr("Invalid certificate"))); break;
    case TessalyInterfaceReplica::PIN_LOCKED: showMessage(endOfAttempt(id, tr("Pin locked"))); break;
    case TessalyInterfaceReplica::CONNECTED_WITH_ERROR:
        showMessage(endOfAttempt(id, tr("Can't connect to server, see log file please")));
        break;
    case TessalyInterfaceReplica::CONNECTING_WITH_CSR:
        replaceRequestWithCertificate(id);
        break;
    default: showMessage(endOfAttempt(id, tr("Unexpected error"))); break;
    }
}

void MainWindow::onWarningWithId(qint64, TessalyInterfaceReplica::WARNING_ID)
{
    showWarning(tr("Unexpected warning ..."));
}

// A refusal is told in the prompt that asks again: a box opened here would run its own event
// loop, in which that prompt opens and covers it.
void MainWindow::onPasswordVerificationFailed(qint64 id, const QString& msg)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c)
        return;
    qWarning().noquote() << QStringLiteral("Wrong password or PIN for %1: %2").arg(c->name(), msg);
    // Told first: the keychain's deletion runs the event loop, in which openvpn's next question
    // may already be asked.
    m_questions->refused(id, ConnectionPrompts::Kind::KeyPassword, msg == QLatin1String(reports::kKeyPasswordOrDamaged));
    deleteCachedPassword(c->nativePath());
    AttemptTrace& attempt = m_attempts[id];
    // A refused key password restarts openvpn (the service tells it so instead of the restart):
    // the next attempt starts from nothing. A refused PIN is asked for again in the same one.
    if (!attempt.pinAsked)
        attempt = AttemptTrace{};
    attempt.refused = attempt.pinAsked ? AttemptTrace::Refused::TokenPin : AttemptTrace::Refused::KeyPassword;
    showRefusalInRow(c);
}

// openvpn asks again (a PIN) or starts again (a key password) after a refused answer: the row
// says so while the prompt asks.
void MainWindow::showRefusalInRow(const ConfigurationStatePtr& c)
{
    if (c->state != ConfigurationState::InProgress)
        return;
    c->progress = VpnMessages::restarted(QString(), m_attempts.value(c->id)).text;
    updateRows();
}

void MainWindow::onInvalid2fa(qint64 id, const QString&)
{
    qCritical().noquote() << QStringLiteral("Invalid 2FA code");
    const ConfigurationStatePtr c = configuration(id);
    if (!c)
        return;
    m_questions->refused(id, ConnectionPrompts::Kind::SecondFactor);
    m_attempts[id].refused = AttemptTrace::Refused::SecondFactor;
    showRefusalInRow(c);
}

void MainWindow::onFullLog(qint64, const QString&) {}

void MainWindow::onLogInfo(qint64 id, const QString& msg)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c)
        return;
    AttemptTrace& attempt = m_attempts[id];
    const bool expiredBefore = attempt.ownCertificateExpired;
    attempt.note(msg);
    if (attempt.ownCertificateExpired && !expiredBefore && !attempt.ownCertificateExpiry.isValid()) {
        // No password given in this attempt (a `cert` file, or a remembered password).
        QString password = readCachedPassword(c->nativePath());
        attempt.ownCertificateExpiry = owncertificate::lastDay(c->file.absoluteFilePath(), password);
        secret::wipe(password);
    }
    // What the lines tell already is told now, not at the end of openvpn's handshake window.
    if (const QString now = VpnMessages::meanwhile(attempt);
        !now.isEmpty() && now != c->progress && c->state == ConfigurationState::InProgress) {
        c->progress = now;
        updateRows();
    }
    // A line of the next try (not openvpn's echo of a management command): the wait is over.
    if (c->nextTry.isValid() && !msg.section(QLatin1Char(','), 2).startsWith(QLatin1String("MANAGEMENT:"))) {
        c->nextTry = QDateTime();
        setRowButtonsEnabled(c->state != ConfigurationState::InProgress);
        updateRows();
    }
}

void MainWindow::onBytesCount(qint64 id, quint64 in, quint64 out)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c)
        return;
    auto text = [](quint64 bytes) {
        return QStringLiteral("<html><body><span style=\"font-size:8pt;\">%1 KB</span></body></html>")
            .arg(double(bytes) / 1024.0, 0, 'f', 2);
    };
    if (c->bytesInLabel)
        c->bytesInLabel->setText(text(in));
    if (c->bytesOutLabel)
        c->bytesOutLabel->setText(text(out));
    fitRowsWidth();
}

void MainWindow::onProxyAuthenticationFailed(qint64 id, const QString&)
{
    qCritical().noquote() << QStringLiteral("Invalid proxy credentials");
    dropProxyAndReconnect(id);
}

void MainWindow::dropProxyAndReconnect(qint64 id)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c || !m_replica)
        return;
    m_replica->disableProxy();
    ORXAppSettings::instance()->clearProxyUsage();
    ORXAppSettings::instance()->save();
    reconnectAfterDisconnect(c);
    showMessage(endOfAttempt(id, tr("Invalid proxy credentials")));
}

void MainWindow::reconnectAfterDisconnect(const ConfigurationStatePtr& config)
{
    // Stop only, then start once the stop is reported: the new start carries the current
    // settings, and the connection never runs twice. Queued like onDisconnected and after it,
    // so the row is idle again when the new start is made.
    auto handle = std::make_shared<QMetaObject::Connection>();
    *handle = connect(m_replica.get(), &TessalyInterfaceReplica::disconnected, this, [this, config, handle](qint64 id) {
        if (id != config->id)
            return;
        QObject::disconnect(*handle);
        if (m_configurations.value(id) == config)
            connectConfiguration(id, config->nativePath());
    }, Qt::QueuedConnection);
    m_replica->reinitialize(config->id);
}

void MainWindow::onCertificateExpiresAfter(qint64 days)
{
    const qint64 threshold = ORXAppSettings::instance()->certDaysExpire();
    if (days == -1) {
        showMessage(tr("Error when receiving the number of days until the certificate expiration date"));
        return;
    }
    if (days <= threshold)
        showWarning(tr("Certificate will expire in %1 days").arg(days));
}

void MainWindow::onCertificateBlocked(qint64 reason, const QString& blockDateString)
{
    QString copy = blockDateString;
    copy.remove(QStringLiteral(" GMT"));
    const QDateTime when = QLocale::c().toDateTime(copy.simplified(), QStringLiteral("MMM d HH:mm:ss yyyy"));
    const bool hold = reason == 6;
    if (when.isValid())
        showMessage((hold ? tr("The key you are trying to connect with has been blocked at ")
                          : tr("The key you are trying to connect with has been revoked at ")) +
                    blockDateString);
    else
        showMessage(hold ? tr("The key you are trying to connect with has been blocked")
                         : tr("The key you are trying to connect with has been revoked"));
}

void MainWindow::cancelLastStarted()
{
    stopAttempt(m_lastStartedId);
}

void MainWindow::onCancelConnectionClicked()
{
    cancelLastStarted();
}

void MainWindow::onConfigurationsChanged()
{
    fillConfigurations();
    syncTapAdapters();
    rebuildRows(m_configurations);
}

void MainWindow::onUpdateButtonClicked()
{
    checkForUpdates();
}

void MainWindow::onCorrectnessCheckClicked()
{
    const QString path = QStringLiteral("%1/correctness_check-%2.log")
                             .arg(ORXAppSettings::instance()->logsPath(), currentTimeStamp());
    const bool ok = m_replica && waitReply(m_replica->checkCorrectness(path), false, m_timing.replyWaitMs);
    if (ok)
        showInformation(tr("Correctness check was successful") + QStringLiteral(". ") +
                        tr("Log with details can be found here") + QStringLiteral("\n") + path);
    else
        showMessage(tr("Correctness check failed!"));
}

void MainWindow::onNeedPassword(qint64 id, const QString& tokenId)
{
    if (configuration(id)) {
        // Asked again after a refusal: how the new answer fares is not known yet.
        AttemptTrace& attempt = m_attempts[id];
        attempt.pinAsked = !tokenId.isEmpty();
        attempt.refused = AttemptTrace::Refused::None;
    }
    // A key's password is bounded at its reader, as the service told just before; a PIN goes to
    // openvpn's word.
    const qsizetype bytes = toldAnswerBytes(id);
    m_questions->ask({ConnectionPrompts::Kind::KeyPassword, id, 0, tokenId, QString(), QString(),
                      tokenId.isEmpty() ? bytes : -1});
}

qsizetype MainWindow::toldAnswerBytes(qint64 id)
{
    // The bound the service told just before, or none (a service of an earlier build).
    const auto told = m_answerBytes.constFind(id);
    const qsizetype bytes = told == m_answerBytes.cend() ? -1 : *told;
    m_answerBytes.remove(id);
    return bytes;
}

void MainWindow::onNeed2fa(qint64 id, const QString& challenge)
{
    // A second factor goes to openvpn: no bound past its word is one.
    const qsizetype bytes = toldAnswerBytes(id);
    m_questions->ask({ConnectionPrompts::Kind::SecondFactor, id, 0, QString(), challenge, QString(),
                      bytes <= secretbounds::kOpenvpnWord ? bytes : -1});
}

void MainWindow::onNeedProxyCredentials(qint64 id)
{
    m_questions->ask({ConnectionPrompts::Kind::ProxyCredentials, id, 0, QString(), QString(), QString()});
}

void MainWindow::onNeedConfirmation(qint64 id, const QString& kind, const QString& message)
{
    m_questions->ask({ConnectionPrompts::Kind::Confirmation, id, 0, kind, message, QString()});
}

void MainWindow::onNeedText(qint64 id, const QString& kind, const QString& message)
{
    m_questions->ask({ConnectionPrompts::Kind::Text, id, 0, kind, message, QString()});
}

// ---------------------------------------------------------------------------------------
// Frame

void MainWindow::performStatus()
{
    show();
    keepOnScreenLater();
    setFocus(Qt::OtherFocusReason);
    setWindowState(Qt::WindowActive);
}

void MainWindow::onTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    activateWindow();
    raise();
    keepOnScreenLater(); // also when it was not hidden, only partly off the screen
}

// The lower right corner of the primary screen, whatever geometry was restored. A size saved on
// a larger screen (or grown past this one) is brought within it first, so that no part of the
// window is off the screen; the frame is known only once the window is shown, when this runs
// again.
void MainWindow::placeInCorner()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect a = screen->availableGeometry();
    const int taskbar = qAbs(screen->geometry().height() - a.height());
    const QSize frame = frameGeometry().size() - size();
    resize(qMin(width(), qMax(1, a.width() - 10 - frame.width())),
           qMin(height(), qMax(1, a.height() - taskbar - frame.height())));
    const QRect f = frameGeometry();
    move(qMax(a.left(), a.right() - f.width() + 1 - 10), qMax(a.top(), a.bottom() - f.height() + 1 - taskbar));
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    keepOnScreenLater();
    QTimer::singleShot(0, this, [this] { tellUnlistableOnceShown(); });
}

// At every show (from the tray, a second start, the Status entry): the first one places a
// window off the screen in the corner; later ones bring one the user dragged partly off the
// screen back within it by the least move. The frame is known once the show is handled.
void MainWindow::keepOnScreenLater()
{
    const bool first = !std::exchange(m_placedWithFrame, true);
    QTimer::singleShot(0, this, [this, first] {
        if (!isVisible() || isOnScreen())
            return;
        if (first)
            placeInCorner();
        else
            moveWithinScreen();
    });
}

const QScreen* MainWindow::placementScreen() const
{
    // The screen most of the window is on, else the primary one.
    if (const QScreen* at = QGuiApplication::screenAt(frameGeometry().center()))
        return at;
    return QGuiApplication::primaryScreen();
}

void MainWindow::moveWithinScreen()
{
    const QScreen* screen = placementScreen();
    if (!screen)
        return;
    const QRect a = screen->availableGeometry();
    const QSize frame = frameGeometry().size() - size();
    resize(qMin(width(), qMax(1, a.width() - frame.width())), qMin(height(), qMax(1, a.height() - frame.height())));
    const QRect f = frameGeometry();
    move(qBound(a.left(), f.left(), a.right() + 1 - f.width()), qBound(a.top(), f.top(), a.bottom() + 1 - f.height()));
}

bool MainWindow::isOnScreen() const
{
    const QScreen* screen = placementScreen();
    return !screen || screen->availableGeometry().contains(frameGeometry());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QSettings().setValue(QStringLiteral("geometry"), saveGeometry());
    // The application's quit closes every window first: that close must go through.
    if (m_quitting || !event->spontaneous()) {
        event->accept();
        return;
    }
    event->ignore();
    // Without a notification area a hidden window could not be brought back.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        ui->buttonClose->animateClick();
    else
        showMinimized();
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        retranslateRows();
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::retranslateRows()
{
    for (const auto& c : std::as_const(m_configurations)) {
        if (c->connectButton)
            c->connectButton->setText(c->state == ConfigurationState::Connected ? tr("Disconnect") : tr("Connect"));
        if (c->reconnectButton)
            c->reconnectButton->setText(tr("Reconnect"));
        if (c->selectKeyButton)
            c->selectKeyButton->setToolTip(tr("Select key"));
        if (c->configButton)
            c->configButton->setToolTip(tr("Edit configuration"));
        if (c->editAction)
            c->editAction->setText(tr("Edit configuration"));
        if (c->logAction)
            c->logAction->setText(tr("Show log..."));
        if (c->passwordAction)
            c->passwordAction->setText(tr("Change key container password"));
    }
}
