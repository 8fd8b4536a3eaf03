#include "mainwindow.h"
#include "pkcs12_parser.h"
#include "secret_wipe.h"

#include "configeditor.h"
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

#include <unistd.h>

namespace {

const QString kTitle = QStringLiteral("Orvane-VPN Client");
constexpr int kMaxOptionChars = 1024;
constexpr int kMaxProtoChars = 11;

QVariant setting(const QString& name, const QVariant& fallback = QVariant())
{
    return ORXAppSettings::instance()->values().value(name, fallback);
}

// The token layer's module: the configurations name the module the dialogs talk to.
QString pkcs11ModulePath()
{
    return QFile::decodeName(clientTokenModulePath(*ORXAppSettings::instance()).c_str());
}

// The configuration path when a rejected file or option must stop the caller.
QString optionError(const QString& path, const ovpn::ParsedConfig& parsed)
{
    return QObject::tr("The configuration file %1 cannot be read: %2").arg(QDir::toNativeSeparators(path), parsed.error);
}

} // namespace

// The images live in this static library: register them before the first use.
static void initResources()
{
    Q_INIT_RESOURCE(mainwindow);
}

QString ConfigurationState::nativePath() const
{
    return QDir::toNativeSeparators(file.absoluteFilePath());
}

QString tapAdapterKey(const QString& baseName)
{
    QByteArray bytes;
    bytes.reserve(baseName.size() * 2);
    for (QChar c : baseName) {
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
    ServiceLink link;
    // A socket named in the environment belongs to a service started by hand (scripts/run.sh),
    // which systemd does not know; otherwise the service is systemd's unit.
    const QByteArray env = qgetenv("ORVANE_SERVICE_SOCKET");
    if (env.isEmpty()) {
        link.control = std::make_shared<SystemdServiceControl>(QStringLiteral("OrvaneVPNSvc.service"),
                                                                QStringLiteral("OrvaneVPNSvc"));
        link.socketPath = QStringLiteral("/run/orvanevpn/tessaly.sock");
    } else {
        link.socketPath = QString::fromLocal8Bit(env);
        link.control = std::make_shared<SocketServiceControl>(link.socketPath, QStringLiteral("OrvaneVPNSvc"));
    }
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
    m_loading = new QMovie(QStringLiteral(":/images/loading2.gif"), QByteArray(), this);
    m_trayIcon->setIcon(iconForState(0));
    m_trayIcon->setToolTip(tr("Orvane-VPN Client"));
    setWindowIcon(QIcon(QStringLiteral(":/images/main.ico")));

    QSettings store;
    restoreGeometry(store.value(QStringLiteral("geometry")).toByteArray());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect a = screen->availableGeometry();
        const QRect f = frameGeometry();
        const int taskbar = qAbs(screen->geometry().height() - a.height());
        move(a.right() - f.width() + 1 - 10, a.bottom() - f.height() + 1 - taskbar);
    }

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
            names << c->baseName();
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

MainWindow::~MainWindow()
{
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
// Service link

template <class T>
T MainWindow::waitReply(QRemoteObjectPendingReply<T> reply, T fallback, int ms, bool* arrived)
{
    const bool finished = reply.waitForFinished(ms);
    const bool ok = finished && reply.error() == QRemoteObjectPendingCall::NoError &&
                    reply.QRemoteObjectPendingCall::returnValue().template canConvert<T>();
    if (arrived)
        *arrived = ok;
    return ok ? reply.returnValue() : fallback;
}

bool MainWindow::startupChecks()
{
    m_serviceControl = m_link.control;
    if (!m_serviceControl || !m_serviceControl->installed()) {
        showMessage(tr("Service not installed \"%1\" with backend \"%2\"")
                        .arg(m_serviceControl ? m_serviceControl->serviceName() : QString(),
                             m_serviceControl ? m_serviceControl->backendName() : QString()));
        return false;
    }
    if (!connectToService())
        return false;
    qInfo().noquote() << tr("Linked to the VPN service at %1").arg(m_link.socketPath);
    if (!tapAdaptersInstalled())
        showWarning(tr("TAP adapter(s) not installed"));
    fillConfigurations();
    m_trayIcon->setVisible(true);
    rebuildRows(m_configurations);
    syncTapAdapters();
    return true;
}

bool MainWindow::connectToService()
{
    if (!m_serviceControl->running() && !m_serviceControl->start()) {
        showMessage(tr("Orvane-VPN Interactive VPN service is not started"));
        return false;
    }
    m_replica.reset();
    m_node.reset(new QRemoteObjectNode(this), &QObject::deleteLater);

    // The service may still be starting: its socket appears within the source wait.
    QString error;
    QDeadlineTimer deadline(m_timing.replyWaitMs);
    bool linked = false;
    do {
        linked = rolocal::connectNode(m_node.get(), m_link.socketPath, m_link.policy,
                                      int(qBound<qint64>(1, deadline.remainingTime(), qint64(5000))), &error);
        if (!linked && !deadline.hasExpired()) {
            QEventLoop pause;
            QTimer::singleShot(100, &pause, &QEventLoop::quit);
            pause.exec();
        }
    } while (!linked && !deadline.hasExpired() && !error.contains(QLatin1String("trusted")));
    if (!linked) {
        qCritical().noquote() << QStringLiteral("Cannot reach the service at %1: %2").arg(m_link.socketPath, error);
        showMessage(tr("Integration broken, no further use, call administrator"));
        return false;
    }

    if (!acquireReplica(int(qMax<qint64>(1, deadline.remainingTime())))) {
        showMessage(tr("Integration broken, no further use, call administrator"));
        return false;
    }
    return true;
}

bool MainWindow::acquireReplica(int waitMs)
{
    // The link's socket ending is the surest sign that the service went away.
    if (auto* socket = m_node->findChild<QLocalSocket*>())
        connect(socket, &QLocalSocket::disconnected, this, &MainWindow::onServiceLost, Qt::QueuedConnection);
    m_replica.reset(m_node->acquire<TessalyInterfaceReplica>(), &QObject::deleteLater);
    if (!m_replica->waitForSource(waitMs) || !m_replica->isReplicaValid()) {
        m_replica.reset();
        return false;
    }
    m_replica->setupCrashPath(ORXAppSettings::instance()->crashPath());
    m_replica->uninitializeAll();

    TessalyInterfaceReplica* r = m_replica.get();
    connect(r, &TessalyInterfaceReplica::connected, this, &MainWindow::onConnected);
    connect(r, &TessalyInterfaceReplica::reconnecting, this, &MainWindow::onReconnecting);
    connect(r, &TessalyInterfaceReplica::disconnected, this, &MainWindow::onDisconnected);
    connect(r, &TessalyInterfaceReplica::needPassword, this, &MainWindow::onNeedPassword);
    connect(r, &TessalyInterfaceReplica::need2fa, this, &MainWindow::onNeed2fa);
    connect(r, &TessalyInterfaceReplica::needProxyCredentials, this, &MainWindow::onNeedProxyCredentials);
    connect(r, &TessalyInterfaceReplica::fullLog, this, &MainWindow::onFullLog);
    connect(r, &TessalyInterfaceReplica::error, this, &MainWindow::onError);
    connect(r, &TessalyInterfaceReplica::proxyAuthenticationFailed, this, &MainWindow::onProxyAuthenticationFailed);
    connect(r, &TessalyInterfaceReplica::invalid2fa, this, &MainWindow::onInvalid2fa);
    connect(r, &TessalyInterfaceReplica::fatalError, this, &MainWindow::onFatalError);
    connect(r, &TessalyInterfaceReplica::passwordVerificationFailed, this, &MainWindow::onPasswordVerificationFailed);
    connect(r, &TessalyInterfaceReplica::bytesCount, this, &MainWindow::onBytesCount);
    connect(r, &TessalyInterfaceReplica::correctnessCheckFailed, this, &MainWindow::onCorrectnessCheckFailed);
    connect(r, &TessalyInterfaceReplica::noClientSideAuthSpecified, this, &MainWindow::onNoClientSideAuthSpecified);
    connect(r, &TessalyInterfaceReplica::warningWithId, this, &MainWindow::onWarningWithId);
    connect(r, &TessalyInterfaceReplica::certificateExpiresAfter, this, &MainWindow::onCertificateExpiresAfter);
    connect(r, &TessalyInterfaceReplica::certificateBlocked, this, &MainWindow::onCertificateBlocked);
    connect(r, &TessalyInterfaceReplica::errorWithId, this, &MainWindow::onErrorWithId);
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
    m_replica.reset();
    m_node.reset();
    // Whatever ran in the service is gone with it: every row is idle again.
    bool wasActive = false;
    for (const ConfigurationStatePtr& c : std::as_const(m_configurations)) {
        stopTimeout(c->id);
        wasActive = wasActive || c->state != ConfigurationState::Idle;
        c->state = ConfigurationState::Idle;
    }
    m_state = 0;
    showProgress(false);
    setRowButtonsEnabled(true);
    updateRows();
    if (wasActive && !isVisible())
        m_prompts->balloon(m_trayIcon, tr("Orvane-VPN Client"), tr("Disconnected"), 2000);
    if (!m_relinkTimer) {
        m_relinkTimer = new QTimer(this);
        connect(m_relinkTimer, &QTimer::timeout, this, &MainWindow::tryRelink);
    }
    m_relinkTimer->start(m_timing.relinkIntervalMs);
    emit serviceLinkChanged(false);
}

void MainWindow::tryRelink()
{
    if (m_replica || m_quitting) {
        m_relinkTimer->stop();
        return;
    }
    // A short attempt per tick keeps the window responsive while the service is away.
    m_node.reset(new QRemoteObjectNode(this), &QObject::deleteLater);
    QString error;
    if (!rolocal::connectNode(m_node.get(), m_link.socketPath, m_link.policy, 500, &error) ||
        !acquireReplica(m_timing.relinkIntervalMs)) {
        m_node.reset();
        return;
    }
    m_relinkTimer->stop();
    qInfo().noquote() << tr("Linked to the VPN service at %1").arg(m_link.socketPath);
    // Connection ids belonged to the old service: ask the new one for fresh ones.
    for (const ConfigurationStatePtr& c : std::as_const(m_configurations))
        stopTimeout(c->id);
    m_configurations.clear();
    fillConfigurations();
    rebuildRows(m_configurations);
    emit serviceLinkChanged(true);
}

bool MainWindow::tapAdaptersInstalled()
{
    QSettings store;
    store.beginGroup(QStringLiteral("Configs"));
    const QStringList keys = store.childKeys();
    for (const QFileInfo& f : scanConfigurations())
        if (!keys.contains(tapAdapterKey(f.baseName())))
            return false;
    return true;
}

void MainWindow::syncTapAdapters()
{
    QSettings store;
    store.beginGroup(QStringLiteral("Configs"));
    const QStringList keys = store.childKeys();
    QStringList wanted;
    const QFileInfoList files = scanConfigurations();
    for (const QFileInfo& f : files)
        wanted << tapAdapterKey(f.baseName());
    QStringList stale;
    for (const QString& k : keys)
        if (!wanted.contains(k))
            stale << k;
    QFileInfoList missing;
    for (const QFileInfo& f : files)
        if (!keys.contains(tapAdapterKey(f.baseName())))
            missing << f;
    if (stale.isEmpty() && missing.isEmpty())
        return;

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
    for (const QFileInfo& f : missing) {
        progress.setValue(n++);
        if (!m_replica)
            break;
        const QString adapter = waitReply(m_replica->installTapAdapter(), QString(), m_timing.replyWaitMs);
        bool listed = false;
        for (const auto& c : std::as_const(m_configurations))
            listed = listed || c->file.absoluteFilePath() == f.absoluteFilePath();
        if (!adapter.isEmpty() && listed)
            store.setValue(tapAdapterKey(f.baseName()), adapter);
    }
    store.endGroup();
    progress.close();
}

// ---------------------------------------------------------------------------------------
// Configurations

QFileInfoList MainWindow::scanConfigurations() const
{
    QDir dir(ORXAppSettings::instance()->configPath());
    QFileInfoList files = dir.entryInfoList({QStringLiteral("*.ovpn"), QStringLiteral("*.tessaly"), QStringLiteral("*.orvn")},
                                            QDir::Files, QDir::NoSort);
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const int c = a.baseName().compare(b.baseName(), Qt::CaseSensitive);
        return c != 0 ? c < 0 : a.fileName().compare(b.fileName(), Qt::CaseSensitive) < 0;
    });
    return files;
}

int MainWindow::validateConfiguration(const QString& path, QString& error) const
{
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(path);
    if (!parsed.ok) {
        error = optionError(path, parsed);
        return 0;
    }
    const ovpn::OptionList& o = parsed.options;
    if (!o.exists(QStringLiteral("pkcs11-providers")) && !o.exists(QStringLiteral("pkcs11-id")) &&
        !o.exists(QStringLiteral("pkcs12"))) {
        error = tr("Configuration file filled incorrectly, please check");
        return 0;
    }
    QString value;
    if (o.exists(QStringLiteral("pkcs12"))) {
        if (o.firstArg(QStringLiteral("pkcs12"), kMaxOptionChars, value) != ovpn::OptionList::Arg::Ok ||
            !QFileInfo(value).isFile()) {
            error = tr("Pkcs12 file (key container) does not exists or incorrect value in configuration file");
            return 3;
        }
    }
    if (o.exists(QStringLiteral("pkcs11-providers"))) {
        if (o.firstArg(QStringLiteral("pkcs11-providers"), kMaxOptionChars, value) != ovpn::OptionList::Arg::Ok ||
            !QFileInfo(value).isFile()) {
            error = tr("Pkcs11 provider does not exists or incorrect value in configuration file");
            return 2;
        }
    }
    return 4;
}

bool MainWindow::isProxyAllowed(const QString& path) const
{
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(path);
    QString proto;
    if (!parsed.ok ||
        parsed.options.firstArg(QStringLiteral("proto"), kMaxProtoChars, proto) != ovpn::OptionList::Arg::Ok)
        return false;
    return proto == QLatin1String("tcp") || proto == QLatin1String("tcp-client");
}

ConfigurationStatePtr MainWindow::configuration(qint64 id) const
{
    return id < 0 ? ConfigurationStatePtr() : m_configurations.value(id);
}

void MainWindow::fillConfigurations()
{
    for (QAction* a : m_trayMenu->actions())
        if (a->menu())
            a->menu()->deleteLater();
    m_trayMenu->clear();
    // Records are kept per file: a refresh never drops a running connection, and only files
    // that are new get an id from the service.
    const QMap<qint64, ConfigurationStatePtr> before = m_configurations;
    QSet<qint64> kept;
    QSet<QString> names;
    for (const QFileInfo& f : scanConfigurations()) {
        const QString name = f.baseName();
        if (names.contains(name))
            continue; // one configuration per name: the first file wins
        ConfigurationStatePtr record;
        for (const auto& c : before)
            if (!kept.contains(c->id) && c->file.absoluteFilePath() == f.absoluteFilePath())
                record = c;
        if (!record) {
            bool arrived = false;
            const qint64 id = m_replica ? waitReply(m_replica->create(), qint64(-1), m_timing.replyWaitMs, &arrived) : -1;
            if (!arrived || id < 0 || m_configurations.contains(id)) {
                qCritical().noquote() << QStringLiteral("The service gave no connection id for %1").arg(f.absoluteFilePath());
                continue;
            }
            record.reset(new ConfigurationState);
            record->file = f;
            record->id = id;
            m_configurations.insert(id, record);
        }
        names.insert(name);
        kept.insert(record->id);
        record->trayMenu = addConfigurationMenu(record->id, m_trayMenu, name, record->nativePath());
    }
    for (const auto& c : before) {
        if (kept.contains(c->id))
            continue;
        if (c->state != ConfigurationState::Idle) {
            // Gone from the folder but still running: the row stays until it has stopped.
            c->trayMenu = addConfigurationMenu(c->id, m_trayMenu, c->baseName(), c->nativePath());
            continue;
        }
        if (m_replica)
            m_replica->uninitialize(c->id);
        stopTimeout(c->id);
        m_configurations.remove(c->id);
    }

    m_trayMenu->addSeparator();
    QAction* status = m_trayMenu->addAction(tr("&Status"), this, &MainWindow::performStatus);
    QFont bold = status->font();
    bold.setWeight(QFont::Bold);
    status->setFont(bold);
    m_trayMenu->addSeparator();
    m_trayMenu->addSeparator();
    QAction* import = m_trayMenu->addAction(QIcon(QStringLiteral(":/images/import.png")), tr("&Import..."), this,
                                            &MainWindow::importClicked);
    QAction* prefs = m_trayMenu->addAction(QIcon(QStringLiteral(":/images/settings.png")), tr("Preferences"), this,
                                           &MainWindow::settingsClicked);
    m_trayMenu->addSeparator();
    QAction* about = m_trayMenu->addAction(tr("&About..."), this, &MainWindow::performAbout);
    m_trayMenu->addSeparator();
    QAction* updates = m_trayMenu->addAction(tr("&Check for updates..."), this, &MainWindow::checkForUpdates);
    m_trayMenu->addSeparator();
    QAction* quit = m_trayMenu->addAction(tr("&Quit"), this, &MainWindow::performQuit);
    m_trayMenu->disconnect(this);
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this, import, prefs, about, updates, quit] {
        for (const auto& c : std::as_const(m_configurations)) {
            if (c->trayMenu) {
                c->trayMenu->setIcon(iconForState(c->state));
                c->trayMenu->setEnabled(true);
            }
        }
        import->setText(tr("&Import..."));
        prefs->setText(tr("Preferences"));
        about->setText(tr("&About..."));
        updates->setText(tr("&Check for updates..."));
        quit->setText(tr("&Quit"));
    });
}

QMenu* MainWindow::addConfigurationMenu(qint64 id, QMenu* trayMenu, const QString& title, const QVariant& data)
{
    QMenu* menu = trayMenu->addMenu(title);
    menu->setProperty("configurationData", data);
    menu->setIcon(iconForState(0));
    auto add = [&](const char* icon, const QString& text) {
        auto* a = new QAction(QIcon(QString::fromLatin1(icon)), text, menu);
        a->setData(data);
        menu->addAction(a);
        return a;
    };
    QAction* connectAction = add(":/images/buttons/connect.png", tr("Connect"));
    QAction* reconnect = add(":/images/buttons/restart.png", tr("Reconnect"));
    QAction* log = add(":/images/buttons/logview.png", tr("Show log..."));
    QAction* settings = add(":/images/buttons/config.png", tr("Configuration settings..."));
    QAction* key = add(":/images/buttons/selectkey.png", tr("Select key..."));
    connect(connectAction, &QAction::triggered, this,
            [this, id, connectAction] { connectConfiguration(id, connectAction->data().toString()); });
    connect(reconnect, &QAction::triggered, this, [this, id] {
        if (m_replica)
            m_replica->reset(id);
    });
    connect(log, &QAction::triggered, this, [this, id] {
        if (const ConfigurationStatePtr c = configuration(id))
            showLogFileDialog(c->baseName());
    });
    connect(settings, &QAction::triggered, this, [this, id] {
        if (const ConfigurationStatePtr c = configuration(id)) {
            editConfiguration(c);
            m_tools->configEditor()->showMaximized();
        }
    });
    connect(key, &QAction::triggered, this,
            [this, key] { selectConfigurationKey(QDir::toNativeSeparators(key->data().toString()), false); });
    connect(menu, &QMenu::aboutToShow, this, [this, id, connectAction, reconnect, log, settings, key] {
        const ConfigurationStatePtr c = configuration(id);
        const bool connected = c && c->state == ConfigurationState::Connected;
        connectAction->setText(connected ? tr("Disconnect") : tr("Connect"));
        connectAction->setIcon(QIcon(connected ? QStringLiteral(":/images/buttons/disconnect.png")
                                               : QStringLiteral(":/images/buttons/connect.png")));
        reconnect->setEnabled(connected);
        reconnect->setText(tr("Reconnect"));
        log->setText(tr("Show log..."));
        settings->setText(tr("Configuration settings..."));
        key->setText(tr("Select key..."));
    });
    return menu;
}

QIcon MainWindow::iconForState(int state)
{
    static const QMap<int, QIcon> icons{{0, QIcon(QStringLiteral(":/images/led_red.png"))},
                                        {1, QIcon(QStringLiteral(":/images/led_green.png"))},
                                        {2, QIcon(QStringLiteral(":/images/led_yellow.png"))},
                                        {3, QIcon(QStringLiteral(":/images/led_yellow.png"))}};
    return icons.value(state);
}

void MainWindow::updateRows()
{
    m_trayIcon->setIcon(iconForState(m_state));
    ui->buttonImport->setEnabled(m_state == 0);
    for (const auto& c : std::as_const(m_configurations)) {
        const bool connected = c->state == ConfigurationState::Connected;
        if (c->connectButton) {
            c->connectButton->setIcon(QIcon(connected ? QStringLiteral(":/images/buttons/disconnect.png")
                                                      : QStringLiteral(":/images/buttons/connect.png")));
            c->connectButton->setText(connected ? tr("Disconnect") : tr("Connect"));
        }
        if (c->reconnectButton)
            c->reconnectButton->setEnabled(m_state != 3 && connected);
        if (c->statusIconLabel)
            c->statusIconLabel->setPixmap(iconForState(c->state).pixmap(c->statusIconLabel->size()));
        updateRowTitle(c);
    }
    fitRowsWidth();
}

// No row hides behind a horizontal scroll bar: a connected row (address and counters) or a
// longer translation widens the window, whose right edge stays where it was.
void MainWindow::fitRowsWidth()
{
    QScrollArea* area = ui->scrollArea;
    const int need = ui->scrollAreaWidgetContents->minimumSizeHint().width() + 2 * area->frameWidth() +
                     area->verticalScrollBar()->sizeHint().width();
    if (area->minimumWidth() == need)
        return;
    area->setMinimumWidth(need);
    // The window's own minimum comes from its form, so its layout does not widen it; its size
    // hint does count the rows once the layouts between have heard of the change. The width is
    // set, not added to: the geometry read here may not yet show an earlier change.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int target = minimumSizeHint().width();
    if (target <= width())
        return;
    const QRect g = geometry();
    if (isVisible())
        setGeometry(g.right() + 1 - target, g.y(), target, g.height());
    else
        resize(target, g.height());
}

void MainWindow::updateRowTitle(const ConfigurationStatePtr& config)
{
    if (!config->nameLabel)
        return;
    const QString name = config->baseName().toHtmlEscaped();
    if (config->state == ConfigurationState::Connected) {
        const QStringList parts = config->info.split(QLatin1Char(','));
        const QString address = parts.size() > 3 ? parts[3] : QString();
        config->nameLabel->setText(QStringLiteral("<html><b>%1 <font color=\"green\">(%2)</font></b></html>")
                                       .arg(name, address.toHtmlEscaped()));
    } else {
        config->nameLabel->setText(QStringLiteral("<html><b>%1</b></html>").arg(name));
    }
}

void MainWindow::setRowButtonsEnabled(bool enabled)
{
    for (const auto& c : std::as_const(m_configurations))
        for (QToolButton* b : {c->connectButton.data(), c->reconnectButton.data(), c->selectKeyButton.data(),
                               c->configButton.data()})
            if (b)
                b->setEnabled(enabled);
}

bool MainWindow::hasConnectedConfiguration() const
{
    for (const auto& c : m_configurations)
        if (c->state == ConfigurationState::Connected)
            return true;
    return false;
}

QList<QWidget*> MainWindow::createRowWidgets(const ConfigurationStatePtr& config)
{
    const QVariant data = QVariant::fromValue(config);
    const bool connected = config->state == ConfigurationState::Connected;

    auto* status = new QLabel;
    status->setFixedSize(20, 20);
    status->setPixmap(iconForState(config->state).pixmap(status->size()));
    auto* name = new QLabel(QStringLiteral("<html><b>%1</b></html>").arg(config->baseName().toHtmlEscaped()));
    name->setTextFormat(Qt::RichText);
    auto* animation = new QLabel;
    animation->setMovie(m_loading);
    animation->hide();
    auto* bytesIn = new QLabel;
    auto* arrows = new QLabel(QStringLiteral("<html><body><p><span style=\"font-size:8pt;\">\u2193\u2191</span></p></body></html>"));
    auto* bytesOut = new QLabel;

    auto* connectButton = new QToolButton(this);
    connectButton->setIcon(QIcon(connected ? QStringLiteral(":/images/buttons/disconnect.png")
                                           : QStringLiteral(":/images/buttons/connect.png")));
    connectButton->setText(tr("Connect"));
    connectButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connectButton->setIconSize(QSize(32, 32));
    connect(connectButton, &QToolButton::clicked, this, [this, connectButton] { onConnectButtonClicked(connectButton); });

    auto* reconnect = new QToolButton(this);
    reconnect->setText(tr("Reconnect"));
    reconnect->setIcon(QIcon(QStringLiteral(":/images/buttons/restart.png")));
    reconnect->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    reconnect->setIconSize(QSize(32, 32));
    reconnect->setEnabled(connected);
    const qint64 id = config->id;
    connect(reconnect, &QToolButton::clicked, this, [this, id] {
        if (m_replica)
            m_replica->reset(id);
    });

    auto* selectKey = new QToolButton(this);
    selectKey->setIcon(QIcon(QStringLiteral("://images/buttons/selectkey.png")));
    selectKey->setIconSize(QSize(32, 32));
    selectKey->setToolTip(tr("Select key"));
    connect(selectKey, &QToolButton::clicked, this, [this, id] {
        if (const ConfigurationStatePtr c = configuration(id))
            selectConfigurationKey(c->nativePath(), true);
    });

    auto* configButton = new CustomToolButton(this);
    configButton->setIconSize(QSize(32, 32));
    configButton->setIcon(QIcon(QStringLiteral(":/images/buttons/config.png")));
    auto* edit = new QAction(QIcon(QStringLiteral(":/images/buttons/config.png")), tr("Edit configuration"), this);
    auto* log = new QAction(QIcon(QStringLiteral(":/images/buttons/logview.png")), tr("View log..."), this);
    auto* password = new QAction(QIcon(QStringLiteral(":/images/buttons/change_password.png")),
                                 tr("Change key container password"), this);
    auto* menu = new QMenu(configButton);
    menu->addAction(edit);
    menu->addAction(log);
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(config->file.absoluteFilePath());
    if (parsed.ok && parsed.options.exists(QStringLiteral("pkcs12")))
        menu->addAction(password);
    configButton->setMenu(menu);
    configButton->setDefaultAction(edit);
    connect(edit, &QAction::triggered, this, [this, id] {
        if (const ConfigurationStatePtr c = configuration(id))
            editConfiguration(c);
    });
    connect(password, &QAction::triggered, this, [this, id] {
        if (const ConfigurationStatePtr c = configuration(id))
            changeContainerPassword(c->nativePath());
    });
    connect(log, &QAction::triggered, this, [this, name = config->baseName()] { showLogFileDialog(name); });
    // The actions belong to the window: they go with the row's button.
    connect(configButton, &QObject::destroyed, edit, &QObject::deleteLater);
    connect(configButton, &QObject::destroyed, log, &QObject::deleteLater);
    connect(configButton, &QObject::destroyed, password, &QObject::deleteLater);

    config->statusIconLabel = status;
    config->nameLabel = name;
    config->animationLabel = animation;
    config->bytesInLabel = bytesIn;
    config->arrowsLabel = arrows;
    config->bytesOutLabel = bytesOut;
    config->connectButton = connectButton;
    config->reconnectButton = reconnect;
    config->selectKeyButton = selectKey;
    config->configButton = configButton;
    config->editAction = edit;
    config->logAction = log;
    config->passwordAction = password;

    QList<QWidget*> cells{status, name, animation, nullptr, bytesIn, arrows, bytesOut,
                          connectButton, reconnect, selectKey, configButton};
    for (QWidget* w : cells) {
        if (!w)
            continue;
        if (auto* b = qobject_cast<QToolButton*>(w))
            b->setAutoRaise(true);
        w->setProperty("config", data);
    }
    return cells;
}

void MainWindow::rebuildRows(const QMap<qint64, ConfigurationStatePtr>& configurations)
{
    if (!m_rowsLayout)
        m_rowsLayout.reset(new QGridLayout, [](QGridLayout*) {}); // owned by its widget once installed
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (ui->scrollAreaWidgetContents->layout() != m_rowsLayout.get())
        ui->scrollAreaWidgetContents->setLayout(m_rowsLayout.get());

    QList<ConfigurationStatePtr> sorted = configurations.values();
    std::stable_sort(sorted.begin(), sorted.end(), [](const ConfigurationStatePtr& a, const ConfigurationStatePtr& b) {
        return a->baseName().compare(b->baseName(), Qt::CaseSensitive) < 0;
    });
    int r = 0;
    for (const ConfigurationStatePtr& c : sorted) {
        const QList<QWidget*> cells = createRowWidgets(c);
        for (int col = 0; col < cells.size(); ++col) {
            if (!cells[col]) {
                m_rowsLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), r, col, 1, 1);
                continue;
            }
            cells[col]->setMinimumHeight(25);
            m_rowsLayout->addWidget(cells[col], r, col);
        }
        ++r;
    }
    for (int i = 0; i <= r; ++i)
        m_rowsLayout->setRowStretch(i, i == r ? 1 : 0);
    if (!hasConnectedConfiguration()) {
        m_trayIcon->setIcon(iconForState(0));
        ui->buttonImport->setEnabled(true);
    }
    updateRows();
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
    if (c->state == ConfigurationState::Idle)
        runProxyStep();
    connectConfiguration(c->id, c->nativePath());
}

bool MainWindow::connectConfiguration(qint64 id, const QString& path)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c || !m_replica)
        return false;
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
    QString error;
    if (validateConfiguration(path, error) != 4) {
        showMessage(error);
        return false;
    }
    ORXAppSettings* settings = ORXAppSettings::instance();
    m_replica->setVerboseMode(id, settings->debug() ? QStringLiteral("6") : QStringLiteral("4"));
    m_replica->setConfig(id, path);
    m_replica->setProxyUsage(id, isProxyAllowed(path));
    m_replica->setDNSUsage(setting(QStringLiteral("UseDNS")).toBool());
    m_replica->setRedirectGateway(id, setting(QStringLiteral("RedirectGateway")).toBool());
    m_replica->setSelfOCSPCheck(settings->selfOCSPCheck());
    m_replica->setLog(id, QStringLiteral("%1/%2-%3.log").arg(settings->logsPath(), c->baseName(), currentTimeStamp()));
    m_replica->connect(id);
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
    enterState(*c, ConfigurationState::InProgress, 3);
    ORXAppSettings* settings = ORXAppSettings::instance();
    if (settings->autoArchivingLogs())
        emit archivingRequested(settings->logsPath(), {c->baseName()}, settings->archivingDaysInterval());
}

void MainWindow::onConnectTimeout(qint64 id, bool showMessageToUser)
{
    stopTimeout(id);
    if (stopAttempt(id) && showMessageToUser)
        QTimer::singleShot(m_timing.timeoutMessageDelayMs, this,
                           [this] { showMessage(tr("Can't establish connection to server due timed out")); });
}

bool MainWindow::stopAttempt(qint64 id)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c || c->state != ConfigurationState::InProgress)
        return false;
    if (m_prompts->containerPromptVisible())
        m_prompts->closeContainerPrompt();
    QCoreApplication::processEvents();
    if (m_replica)
        m_replica->reinitialize(id);
    updateRows();
    return true;
}

void MainWindow::autoConnect()
{
    // Runs once the event loop does, so that a quit during the start-up connections ends it.
    QTimer::singleShot(0, this, [this] {
        const QStringList names = ORXAppSettings::instance()->startupConfigs();
        if (names.isEmpty())
            return;
        const QList<qint64> ids = m_configurations.keys();
        for (qint64 id : ids) {
            const ConfigurationStatePtr c = configuration(id);
            if (m_quitting)
                return;
            if (!c || !names.contains(c->baseName()))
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

void MainWindow::onReconnecting(qint64 id, const QString&)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c)
        return;
    enterState(*c, ConfigurationState::InProgress, 3);
}

void MainWindow::onConnected(qint64 id, const QString& info)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c)
        return;
    stopTimeout(id);
    c->info = info;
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
    if (!c || c->state == ConfigurationState::Idle)
        return; // a repeated notice of a stop already shown
    c->state = ConfigurationState::Idle;
    enterState(*c, ConfigurationState::Idle, hasConnectedConfiguration() ? 1 : 0);
    if (!isVisible() && !m_quitting)
        m_prompts->balloon(m_trayIcon, tr("Orvane-VPN Client"), tr("Disconnected"), 2000);
    emit disconnectedWithConfig();
}

void MainWindow::onError(qint64 id, const QString& msg)
{
    qCritical().noquote() << msg;
    onFatalError(id, msg);
}

void MainWindow::onFatalError(qint64 id, const QString& msg)
{
    if (m_prompts->containerPromptVisible())
        m_prompts->closeContainerPrompt();
    if (m_replica)
        m_replica->reinitialize(id);
    QCoreApplication::processEvents();
    showMessage(msg);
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
    if (m_replica)
        m_replica->reinitialize(id);
    switch (errorId) {
    case TessalyInterfaceReplica::BAD_CERTIFICATE: showMessage(tr("Invalid certificate")); break;
    case TessalyInterfaceReplica::PIN_LOCKED: showMessage(tr("Pin locked")); break;
    case TessalyInterfaceReplica::CONNECTED_WITH_ERROR: showMessage(tr("Can't connect to server, see log file please")); break;
    case TessalyInterfaceReplica::CONNECTING_WITH_CSR:
        replaceRequestWithCertificate(id);
        break;
    default: showMessage(tr("Unexpected error")); break;
    }
}

void MainWindow::onWarningWithId(qint64, TessalyInterfaceReplica::WARNING_ID)
{
    showWarning(tr("Unexpected warning ..."));
}

void MainWindow::onPasswordVerificationFailed(qint64 id, const QString&)
{
    showWarning(tr("Wrong password"));
    if (const ConfigurationStatePtr c = configuration(id))
        deleteCachedPassword(c->nativePath());
}

void MainWindow::onInvalid2fa(qint64, const QString&)
{
    qCritical().noquote() << QStringLiteral("Invalid 2FA code");
    showMessage(tr("Invalid 2FA code"));
}

void MainWindow::onFullLog(qint64, const QString&) {}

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
    showMessage(tr("Invalid proxy credentials"));
}

void MainWindow::reconnectAfterDisconnect(const ConfigurationStatePtr& config)
{
    // Stop only, then start once the stop is reported: the new start carries the current
    // settings, and the connection never runs twice.
    auto handle = std::make_shared<QMetaObject::Connection>();
    *handle = connect(m_replica.get(), &TessalyInterfaceReplica::disconnected, this, [this, config, handle](qint64 id) {
        if (id != config->id)
            return;
        QObject::disconnect(*handle);
        if (m_configurations.value(id) == config)
            connectConfiguration(id, config->nativePath());
    });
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

// ---------------------------------------------------------------------------------------
// Prompts

QString MainWindow::readCachedPassword(const QString& key)
{
    QString value;
    return defaultCredentialStore()->read(key, value) == ICredentialStore::Result::Ok ? value : QString();
}

void MainWindow::writeCachedPassword(const QString& key, const QString& password)
{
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

void MainWindow::onNeedPassword(qint64 id, const QString& tokenId)
{
    const ConfigurationStatePtr c = configuration(id);
    if (!c || !m_replica)
        return;
    m_state = 2;
    const QString key = c->nativePath();
    QString password = readCachedPassword(key);
    const secret::WipeOnExit wipePassword(password); // on every way out
    if (password.isEmpty()) {
        const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(c->file.absoluteFilePath());
        if (!parsed.ok) {
            m_replica->disconnect(id);
            showMessage(optionError(c->file.absoluteFilePath(), parsed));
            return;
        }
        QString path;
        parsed.options.firstArg(QStringLiteral("pkcs12"), kMaxOptionChars, path);
        int type = ContainerChoice::File;
        QString tokenValue;
        if (parsed.options.exists(QStringLiteral("pkcs11-id"))) {
            parsed.options.firstArg(QStringLiteral("pkcs11-id"), kMaxOptionChars, tokenValue);
            type = tokenValue.mid(1, tokenValue.size() - 2) == QLatin1String("@") ? ContainerChoice::PassiveToken
                                                                                  : ContainerChoice::ActiveToken;
        }
        bool save = false;
        TokenInfo token;
        const QPointer<MainWindow> alive(this);
        const bool chosen = chooseContainer(path, type, password, save, token);
        if (!alive || !m_replica)
            return;
        if (!chosen) {
            m_replica->disconnect(id);
            return;
        }
        if (save)
            writeCachedPassword(key, password);
        else
            deleteCachedPassword(key);
    }
    if (tokenId.isEmpty())
        m_replica->replyPassword(id, password);
    else
        m_replica->replyPasswordToken(id, tokenId, password);
}

QList<Pkcs11IdEntry> MainWindow::readPkcs11Ids(const QString& tokenFilter)
{
    // Debian's openvpn prints the listing the configurations' pkcs11-id values come from.
    const QString program = setting(QStringLiteral("OpenVpnProgram"), QStringLiteral("/usr/sbin/openvpn")).toString();
    return listPkcs11Ids(program, pkcs11ModulePath(), tokenFilter);
}

bool MainWindow::chooseTokenCertificate(const QString& tokenId, long slot, QString& chosenId, const QString& password)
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
        pin.fill(QChar(0));
    }
    if (!askYesNo(tr("Use this key from token?") + QLatin1Char('\n') + describeCertificate(entries.first().certificate)))
        return false;
    const QList<Pkcs11IdEntry> again = readPkcs11Ids(tokenId);
    if (again.isEmpty())
        return false;
    chosenId = again.first().serializedId;
    return true;
}

void MainWindow::selectConfigurationKey(const QString& configPath, bool fromRow)
{
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(configPath);
    if (!parsed.ok) {
        showMessage(optionError(configPath, parsed));
        return;
    }
    QString pkcs12, tokenValue;
    parsed.options.firstArg(QStringLiteral("pkcs12"), kMaxOptionChars, pkcs12);
    const bool onToken = parsed.options.exists(QStringLiteral("pkcs11-id"));
    if (onToken)
        parsed.options.firstArg(QStringLiteral("pkcs11-id"), kMaxOptionChars, tokenValue);
    QString password = readCachedPassword(configPath);
    QString path = !pkcs12.isEmpty() ? pkcs12 : (fromRow ? tokenValue : QString());
    int type = ContainerChoice::File;
    if (onToken)
        type = tokenValue.mid(1, tokenValue.size() - 2) == QLatin1String("@") ? ContainerChoice::PassiveToken
                                                                              : ContainerChoice::ActiveToken;
    bool save = false;
    TokenInfo token;
    const QPointer<MainWindow> alive(this);
    const bool chosen = chooseContainer(path, type, password, save, token);
    if (!alive || !chosen)
        return;
    QString written;
    // Any token choice binds the token: token lines here name whatever module serves the token.
    if (type != ContainerChoice::File) {
        QString certificateId = QStringLiteral("@");
        if (type == ContainerChoice::PassiveToken ||
            chooseTokenCertificate(token.tokenId, token.slot, certificateId, password))
            written = storeConfigurationWithToken(configPath, certificateId, {}, true);
    } else if (pkcs12FileNeedsDstuAlgorithms(QFile::encodeName(path).constData())) {
        // The VPN program runs without the engine: it cannot open a DSTU container.
        showMessage(tr("This key container is protected with DSTU algorithms, which the VPN program cannot read: "
                       "it can not be used for a connection. DSTU keys serve certificate requests and renewals."));
    } else {
        written = storeConfigurationWithPkcs12(configPath, path, {}, true);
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
    parsed.options.firstArg(file ? QStringLiteral("pkcs12") : QStringLiteral("pkcs11-id"), kMaxOptionChars, container);
    // The VPN program runs in the configuration's folder, so a relative container path is
    // relative to that folder, not to the client's working directory.
    if (file)
        container = QDir::toNativeSeparators(QFileInfo(configPath).absoluteDir().absoluteFilePath(container));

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
    writeCachedPassword(configPath, newPassword);
    return true;
}

void MainWindow::replaceRequestWithCertificate(qint64 id)
{
    if (!m_prompts->askYesNo(this, tr("Orvane-VPN Client"),
                             tr("You were trying to connect with certificate signing request, not with certificate. If "
                                "you have a certificate, we can update your keystore (.pfx) with new certificate")))
        return;
    const ConfigurationStatePtr c = configuration(id);
    if (!c)
        return;
    const QString path = c->nativePath();
    QString container;
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(c->file.absoluteFilePath());
    if (!parsed.ok) {
        showMessage(optionError(c->file.absoluteFilePath(), parsed));
        return;
    }
    parsed.options.firstArg(QStringLiteral("pkcs12"), kMaxOptionChars, container);
    const QString certificate =
        m_prompts->openFile(this, QObject::tr("Choose certificate"), QObject::tr("Certificate (*.crt *.cer)"));
    if (certificate.isEmpty()) {
        qInfo().noquote() << "User cancelled replacing certificate in key container";
        return;
    }
    QString password = readCachedPassword(path);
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
    const QStringList lines = configkeys::readLinesWithoutKeyOptions(config);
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
    QString container;
    parsed.options.firstArg(QStringLiteral("pkcs12"), kMaxOptionChars, container);
    if (container.isEmpty())
        return;
    FileWiper wiper(QFile::encodeName(container).constData(), FileWiper::AlternatingPasses);
    if (!wiper.start()) {
        showMessage(tr("Can't remove pkcs12 file (key container)"));
        return;
    }
    dropKeyLines(config);
    deleteCachedPassword(config);
    SelectContainerDlg::removeFromHistory(ContainerChoice::File, container);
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
    const bool storageMode = idValue.isEmpty() && configkeys::readConfigurationText(config).contains(QLatin1String("P12storage"));
    if (idValue.isEmpty() && !storageMode)
        return;
    const QString stripped = idValue.mid(1, idValue.size() - 2);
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
        showMessage(QCoreApplication::translate("TokenTranslations", token.lastError().c_str()));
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
                        QCoreApplication::translate("TokenTranslations", token.lastError().c_str()));
            return;
        }
    }
    dropKeyLines(config);
    deleteCachedPassword(config);
    SelectContainerDlg::clearHistory(passive ? ContainerChoice::PassiveToken : ContainerChoice::ActiveToken);
    m_prompts->reloadKeyHistory();
}

void MainWindow::onNeed2fa(qint64 id, const QString&)
{
    if (!m_replica)
        return;
    m_state = 2;
    QString code;
    const QPointer<MainWindow> alive(this);
    const bool accepted = m_prompts->askSecondFactor(this, tr("Enter 2FA verification code:"), code);
    if (!alive || !m_replica)
        return;
    if (accepted)
        m_replica->reply2fa(id, QStringLiteral("bluefinch"), code);
    else
        cancelLastStarted();
    secret::wipe(code);
}

void MainWindow::onNeedProxyCredentials(qint64 id)
{
    if (!m_replica)
        return;
    QString password = setting(QStringLiteral("ProxyPassword")).toString();
    m_replica->replyProxyCredentials(id, setting(QStringLiteral("ProxyUser")).toString(), password);
    secret::wipe(password);
}

// ---------------------------------------------------------------------------------------
// Settings changes

void MainWindow::settingsClicked()
{
    QStringList names;
    for (const auto& c : std::as_const(m_configurations))
        names << c->baseName();
    ORXAppSettings* settings = ORXAppSettings::instance();
    settings->showDialog(m_languageManager, names, this);
    settings->save();
}

bool MainWindow::proxySettingsUsable() const
{
    return !(setting(QStringLiteral("UseProxy")).toBool() && !setting(QStringLiteral("UseSystemProxy")).toBool() &&
             (setting(QStringLiteral("ProxyServer")).toString().isEmpty() ||
              setting(QStringLiteral("ProxyPort")).toString().isEmpty()));
}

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
        if (!xdg::setAutostart(entry, setting(QStringLiteral("IsAutorun")).toBool(), &error))
            qWarning().noquote() << error;
    }
    static const QStringList proxyKeys{QStringLiteral("UseProxy"),    QStringLiteral("UseSystemProxy"),
                                       QStringLiteral("ProxyServer"), QStringLiteral("ProxyPort"),
                                       QStringLiteral("ProxyUser"),   QStringLiteral("ProxyPassword")};
    bool proxyChanged = false;
    for (const QString& k : proxyKeys)
        proxyChanged = proxyChanged || changed.contains(k);
    if (proxyChanged && m_replica) {
        if (!setting(QStringLiteral("UseProxy")).toBool()) {
            turnProxyOff();
        } else if (!proxySettingsUsable()) {
            settings->clearProxyUsage();
            settings->save();
            showMessage(tr("Use system proxy or fill proxy settings - server and port"));
        } else if (!applySystemProxy()) {
            m_replica->disableProxy();
            settings->clearProxyUsage();
            settings->save();
            showWarning(tr("No system proxy found"));
        } else {
            restartConnectedConfigurations([this](const QString& path) { return isProxyAllowed(path); });
            if (!hasConnectedConfiguration())
                showWarning(tr("No active tcp connections. Proxy was not activated"));
        }
    }
    if (changed.contains(QStringLiteral("RedirectGateway")))
        restartConnectedConfigurations([](const QString&) { return true; });
}

void MainWindow::turnProxyOff()
{
    if (!m_replica)
        return;
    m_replica->disableProxy();
    for (const auto& c : m_configurations.values())
        if (c->state == ConfigurationState::Connected && c->proxyFlag && isProxyAllowed(c->nativePath()))
            reconnectAfterDisconnect(c);
}

void MainWindow::restartConnectedConfigurations(const std::function<bool(const QString&)>& accept)
{
    if (!m_replica)
        return;
    for (const auto& c : m_configurations.values())
        if (c->state == ConfigurationState::Connected && accept(c->nativePath()))
            reconnectAfterDisconnect(c);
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

bool MainWindow::readKeylessLines(const QString& source, QStringList& lines)
{
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(source);
    if (!parsed.ok) {
        showMessage(optionError(source, parsed));
        return false;
    }
    lines = configkeys::readLinesWithoutKeyOptions(source);
    return true;
}

QString MainWindow::storeConfigurationLines(const QString& source, QStringList& lines,
                                            const QMap<QString, QString>& options, bool overwrite)
{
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
    QStringList lines;
    if (!readKeylessLines(source, lines))
        return QString();
    options[QStringLiteral("pkcs12")] = configkeys::quotedArgument(QDir::toNativeSeparators(containerPath));
    return storeConfigurationLines(source, lines, options, overwrite);
}

QString MainWindow::storeConfigurationWithToken(const QString& source, const QString& certificateId,
                                                QMap<QString, QString> options, bool overwrite)
{
    QStringList lines;
    if (!readKeylessLines(source, lines))
        return QString();
    if (lines.isEmpty())
        return QString();
    options[QStringLiteral("pkcs11-providers")] = configkeys::quotedArgument(pkcs11ModulePath());
    if (certificateId != QLatin1String("@")) {
        options[QStringLiteral("pkcs11-id")] = QLatin1Char('\'') + certificateId + QLatin1Char('\'');
    } else {
        options[QStringLiteral("P12storage")] = QStringLiteral("#");
        options[QStringLiteral("pkcs11-id-management")] = QString();
    }
    return storeConfigurationLines(source, lines, options, overwrite);
}

// ---------------------------------------------------------------------------------------
// Frame

void MainWindow::performStatus()
{
    show();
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

QString MainWindow::chooseFileConfig()
{
    return m_prompts->openFile(this, tr("Open file config"), tr("Config Files (*.ovpn *.tessaly *.orvn)"));
}

bool MainWindow::chooseCertificateChain(QString& certificateChainPath)
{
    const QString chosen = m_prompts->openFile(this, tr("Choose certificate chain"), tr("Certificate chain (*.pem *p7b)"));
    if (chosen.isEmpty())
        return false;
    certificateChainPath = QDir::toNativeSeparators(chosen);
    return true;
}

namespace {

enum class CopyResult { Copied, Refused, Failed };

// Copies a chain file into the configuration folder. The same file, or one with the same
// bytes, is left as it is; another file of that name is replaced only when the user agrees.
CopyResult copyChain(const QString& source, const QString& destination, const std::function<bool()>& askOverwrite)
{
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(destination).canonicalFilePath())
        return CopyResult::Copied;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return CopyResult::Failed;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return CopyResult::Failed;
    if (QFileInfo::exists(destination)) {
        QFile existing(destination);
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
            return CopyResult::Copied;
        if (!askOverwrite())
            return CopyResult::Refused;
    }
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return CopyResult::Failed;
    return CopyResult::Copied;
}

} // namespace

bool MainWindow::importCertificateChain(const QString& confPath, QString& certificateChainOption)
{
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(confPath);
    if (!parsed.ok) {
        showMessage(optionError(confPath, parsed));
        return false;
    }
    QString ca;
    // An inline <ca> block travels inside the configuration: nothing to copy.
    if (parsed.options.firstArg(QStringLiteral("ca"), kMaxOptionChars, ca) != ovpn::OptionList::Arg::Ok || ca.isEmpty())
        return true;
    const QString folder = ORXAppSettings::instance()->configPath();
    auto askOverwrite = [this] { return askYesNo(tr("File already exists, overwrite ?")); };
    // The value names a file beside the configuration; its copy lands directly in the
    // configuration folder under its file name, never elsewhere.
    const QString source = QDir::toNativeSeparators(QFileInfo(confPath).absolutePath() + QLatin1Char('/') + ca);
    const QString name = QFileInfo(ca).fileName();
    const bool plainName = !name.isEmpty() && name != QLatin1String("..") && name != QLatin1String(".");
    if (plainName && QFileInfo(source).isFile()) {
        const CopyResult r = copyChain(source, QDir::toNativeSeparators(folder + QLatin1Char('/') + name), askOverwrite);
        if (r == CopyResult::Refused)
            return false;
        if (r == CopyResult::Copied) {
            if (name != ca)
                certificateChainOption = name;
            return true;
        }
    } else {
        showWarning(tr("Certificate chain file does not exists"));
    }
    QString chosen;
    if (!chooseCertificateChain(chosen))
        return false;
    const QString chosenName = QFileInfo(chosen).fileName();
    if (copyChain(chosen, QDir::toNativeSeparators(folder + QLatin1Char('/') + chosenName), askOverwrite) !=
        CopyResult::Copied)
        return false;
    certificateChainOption = chosenName;
    return true;
}

void MainWindow::importClicked()
{
    const QString path = chooseFileConfig();
    if (path.isEmpty())
        return;
    QString chain;
    QMap<QString, QString> options;
    if (!importCertificateChain(path, chain))
        return;
    if (!chain.isEmpty())
        options[QStringLiteral("ca")] = configkeys::quotedArgument(chain);
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(path);
    QString containerPath, tokenValue;
    parsed.options.firstArg(QStringLiteral("pkcs12"), kMaxOptionChars, containerPath);
    int type = ContainerChoice::File;
    if (parsed.options.exists(QStringLiteral("pkcs11-id"))) {
        parsed.options.firstArg(QStringLiteral("pkcs11-id"), kMaxOptionChars, tokenValue);
        type = tokenValue.mid(1, tokenValue.size() - 2) == QLatin1String("@") ? ContainerChoice::PassiveToken
                                                                              : ContainerChoice::ActiveToken;
    }
    QString password;
    bool save = false;
    TokenInfo token;
    const QPointer<MainWindow> alive(this);
    const bool chosen = chooseContainer(containerPath, type, password, save, token);
    if (!alive || !chosen)
        return;
    QString written;
    // Any token choice binds the token: token lines here name whatever module serves the token.
    if (type == ContainerChoice::ActiveToken) {
        QString certificateId;
        if (chooseTokenCertificate(token.tokenId, token.slot, certificateId, password))
            written = storeConfigurationWithToken(path, certificateId, options, false);
    } else if (type == ContainerChoice::PassiveToken) {
        written = storeConfigurationWithToken(path, QStringLiteral("@"), options, false);
    } else {
        written = storeConfigurationWithPkcs12(path, containerPath, options, false);
    }
    if (!written.isEmpty()) {
        if (save)
            writeCachedPassword(written, password);
        else
            deleteCachedPassword(written);
    }
    emit configurationsChanged();
}
