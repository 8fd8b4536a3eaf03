// The configurations as rows of the window and submenus of the tray menu.
#include "mainwindow.h"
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
#include <QHash>
#include <QLocalSocket>
#include <QMessageBox>
#include <QMovie>
#include <QNetworkProxyFactory>
#include <QProgressDialog>
#include <QRemoteObjectNode>
#include <QScreen>
#include <QSet>
#include <QSaveFile>
#include <QSettings>
#include <QSpacerItem>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtEndian>

#include <dirent.h>
#include <unistd.h>

#include "mainwindow_shared.h"

using namespace mainwindowdetail;

// ---------------------------------------------------------------------------------------
// Configurations

QFileInfoList MainWindow::scanConfigurations(QStringList* unlistable) const
{
    QDir dir(ORXAppSettings::instance()->configPath());
    QFileInfoList files = dir.entryInfoList({QStringLiteral("*.ovpn"), QStringLiteral("*.tessaly"), QStringLiteral("*.orvn")},
                                            QDir::Files, QDir::NoSort);
    // Qt leaves out a name that is no UTF-8 text (it could not name the file again): such a
    // file is found by its bytes, to be told.
    if (unlistable) {
        if (DIR* d = ::opendir(QFile::encodeName(dir.absolutePath()).constData())) {
            while (const dirent* e = ::readdir(d)) {
                const QString name = userbytes::text(QByteArrayView(e->d_name));
                const QString lower = name.toLower();
                if (userbytes::shown(name) == name || name.startsWith(QLatin1Char('.')) ||
                    (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) ||
                    !(lower.endsWith(QLatin1String(".ovpn")) || lower.endsWith(QLatin1String(".tessaly")) ||
                      lower.endsWith(QLatin1String(".orvn"))))
                    continue;
                *unlistable << userbytes::escaped(name); // two such names told apart
            }
            ::closedir(d);
        }
    }
    std::stable_sort(files.begin(), files.end(), inListingOrder);
    return files;
}

bool inListingOrder(const QFileInfo& a, const QFileInfo& b)
{
    const int c = a.baseName().compare(b.baseName(), Qt::CaseSensitive);
    return c != 0 ? c < 0 : a.fileName().compare(b.fileName(), Qt::CaseSensitive) < 0;
}

QList<ListedName> listedNames(const QFileInfoList& files)
{
    QHash<QString, int> bases, longer;
    for (const QFileInfo& f : files) {
        ++bases[f.baseName()];
        ++longer[f.completeBaseName()];
    }
    QList<ListedName> names;
    names.reserve(files.size());
    QSet<QString> owned;
    for (const QFileInfo& f : files) {
        ListedName n;
        const QString base = f.baseName();
        if (bases.value(base) == 1)
            n.title = base;
        else if (longer.value(f.completeBaseName()) == 1)
            n.title = f.completeBaseName(); // us-east.udp beside us-east.tcp
        else
            n.title = f.fileName(); // office.ovpn beside office.orvn
        if (!owned.contains(base)) {
            owned.insert(base);
            n.legacyName = base;
        }
        names << n;
    }
    return names;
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
        error = tr("Configuration file filled incorrectly, please check") + QLatin1Char('\n') +
                tr("It names no key container (pkcs12) and no token (pkcs11-id): choose its key with \"Select key\".");
        return 0;
    }
    QString value;
    // openvpn runs in the configuration's folder: a relative path is read from there.
    const QDir folder = QFileInfo(path).absoluteDir();
    // An inline container travels in the file itself, and its password is asked at Connect.
    if (o.exists(QStringLiteral("pkcs12")) && !configkeys::keyIsInlineContainer(path)) {
        const QString container = configkeys::containerFileOf(path, o);
        if (container.isEmpty() || !userbytes::isFile(container)) {
            error = tr("Pkcs12 file (key container) does not exist or incorrect value in configuration file");
            return 3;
        }
    }
    if (o.exists(QStringLiteral("pkcs11-providers"))) {
        if (o.firstArg(QStringLiteral("pkcs11-providers"), kMaxOptionChars, value) != ovpn::OptionList::Arg::Ok ||
            value.isEmpty() || !QFileInfo(folder.absoluteFilePath(value)).isFile()) {
            error = tr("Pkcs11 provider does not exist or incorrect value in configuration file");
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
    // Once the service gives no id (it refused, telling why once, or did not answer), the
    // files after it are not asked for: one refusal, not one a file.
    bool refused = false;
    qsizetype unlisted = 0;
    QStringList unlistable;
    const QFileInfoList files = scanConfigurations(&unlistable);
    tellUnlistable(unlistable);
    const QList<ListedName> named = listedNames(files);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QFileInfo& f = files[i];
        ConfigurationStatePtr record;
        for (const auto& c : before)
            if (!kept.contains(c->id) && c->file.absoluteFilePath() == f.absoluteFilePath())
                record = c;
        if (!record) {
            if (refused) {
                ++unlisted;
                continue;
            }
            bool arrived = false;
            const qint64 id = m_replica ? waitReply(m_replica->create(), qint64(-1), m_timing.replyWaitMs, &arrived) : -1;
            if (!arrived || id < 0 || m_configurations.contains(id)) {
                qCritical().noquote() << QStringLiteral("The service gave no connection id for %1").arg(f.absoluteFilePath());
                refused = !arrived || id < 0;
                continue;
            }
            record.reset(new ConfigurationState);
            record->file = f;
            record->id = id;
            m_configurations.insert(id, record);
        }
        record->title = named[i].title;
        record->legacyName = named[i].legacyName;
        kept.insert(record->id);
        record->trayMenu = addConfigurationMenu(record->id, m_trayMenu, record->name(), record->nativePath());
    }
    if (unlisted > 0)
        qCritical().noquote() << QStringLiteral("%1 more configurations are not listed: the service gave no id").arg(unlisted);
    for (const auto& c : before) {
        if (kept.contains(c->id))
            continue;
        if (c->state != ConfigurationState::Idle) {
            // Gone from the folder but still running: the row stays until it has stopped.
            c->trayMenu = addConfigurationMenu(c->id, m_trayMenu, c->name(), c->nativePath());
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
    watchConfigurations();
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
    connect(connectAction, &QAction::triggered, this, [this, id, connectAction] {
        // Between openvpn's tries Connect tries at once, as Reconnect does.
        if (const ConfigurationStatePtr c = configuration(id); c && c->nextTry.isValid())
            this->reconnect(id);
        else
            connectConfiguration(id, connectAction->data().toString());
    });
    connect(reconnect, &QAction::triggered, this, [this, id] { this->reconnect(id); });
    connect(log, &QAction::triggered, this, [this, id] {
        if (const ConfigurationStatePtr c = configuration(id))
            showLogFileDialog(*c);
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
        reconnect->setEnabled(connected || (c && c->nextTry.isValid()));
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
        // Between openvpn's tries the row's Connect and Reconnect try at once.
        const bool waiting = c->state == ConfigurationState::InProgress && c->nextTry.isValid();
        if (c->connectButton && waiting)
            c->connectButton->setEnabled(true);
        if (c->reconnectButton)
            c->reconnectButton->setEnabled((m_state != 3 && connected) || waiting);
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
    int target = minimumSizeHint().width();
    // Never wider than the screen: past it the rows scroll.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const int frame = frameGeometry().width() - width();
    if (screen)
        target = qMin(target, available.width() - frame);
    if (target <= width())
        return;
    const QRect g = geometry();
    if (isVisible()) {
        // The right edge stays where it was unless that would take the left one off the screen.
        const int left = screen ? qMax(available.left() + frame / 2, g.right() + 1 - target) : g.right() + 1 - target;
        setGeometry(left, g.y(), target, g.height());
    } else {
        resize(target, g.height());
    }
}

void MainWindow::updateRowTitle(const ConfigurationStatePtr& config)
{
    if (!config->nameLabel)
        return;
    const QString name = config->name().toHtmlEscaped();
    if (config->state == ConfigurationState::Connected) {
        const QStringList parts = config->info.split(QLatin1Char(','));
        const QString address = parts.size() > 3 ? parts[3] : QString();
        config->nameLabel->setText(QStringLiteral("<html><b>%1 <font color=\"green\">(%2)</font></b></html>")
                                       .arg(name, address.toHtmlEscaped()));
    } else if (config->state == ConfigurationState::InProgress && !config->progress.isEmpty()) {
        const QString progress =
            config->nextTry.isValid() ? VpnMessages::nextTry(config->progress, config->nextTry) : config->progress;
        config->nameLabel->setText(QStringLiteral("<html><b>%1</b> <font color=\"#9a5b00\">(%2)</font></html>")
                                       .arg(name, progress.toHtmlEscaped()));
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
    auto* name = new QLabel(QStringLiteral("<html><b>%1</b></html>").arg(config->name().toHtmlEscaped()));
    name->setTextFormat(Qt::RichText);
    // A long reason or address wraps within the row instead of widening the window.
    name->setWordWrap(true);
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
    connect(reconnect, &QToolButton::clicked, this, [this, id] { this->reconnect(id); });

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
    connect(log, &QAction::triggered, this, [this, id] {
        if (const ConfigurationStatePtr c = configuration(id))
            showLogFileDialog(*c);
    });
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
    // The row's menu from the keyboard (the context-menu key, Shift+F10) wherever the row has
    // the focus, and from a right click anywhere on it.
    auto* menuKeys = new RowMenuKeys(menu, configButton);
    for (QWidget* w : cells) {
        if (!w)
            continue;
        if (auto* b = qobject_cast<QToolButton*>(w))
            b->setAutoRaise(true);
        w->setProperty("config", data);
        w->installEventFilter(menuKeys);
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
        return inListingOrder(a->file, b->file);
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
    // The free width goes to the names, which wrap only when it runs out.
    m_rowsLayout->setColumnStretch(1, 1);
    if (!hasConnectedConfiguration()) {
        m_trayIcon->setIcon(iconForState(0));
        ui->buttonImport->setEnabled(true);
    }
    updateRows();
}
