#pragma once
// The client's window and tray icon: the link to the service, the configurations as rows and
// tray submenus, connecting and disconnecting them, the service's events and its prompts.
#include "configurationstate.h"
#include "pkcs11ids.h"
#include "updatecheck.h"
#include "vpnmessages.h"
#include "languagemanager.h"
#include "rep_TessalyInterface_replica.h"
#include "ro_local/ro_local.h"
#include "windowprompts.h"

#include <QFileInfoList>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QMainWindow>
#include <QHash>
#include <QSet>
#include <QMap>
#include <QSharedPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <unistd.h>
#include <memory>

class QGridLayout;
class QMovie;
class QScreen;
class QRemoteObjectNode;
class QSocketNotifier;
class QTimer;
class ConfigurationImport;
class ConnectionPrompts;
class MainWindowTools;
class ServiceControl;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Where and how the service is reached. The default trusts only a service that runs as
    // root behind the system socket.
    struct ServiceLink {
        std::shared_ptr<ServiceControl> control;
        QString socketPath;
        rolocal::PeerPolicy policy;
        uid_t account = ::getuid(); // whose membership of the socket's group a refusal is judged by
    };
    static ServiceLink defaultServiceLink();
    // The service on its system socket: linked when it answers there, else systemd's unit is
    // asked about it and to start it (by `systemctl`, or a tool of the same arguments).
    static ServiceLink systemServiceLink(const QString& socketPath,
                                         const QString& systemctl = QStringLiteral("systemctl"));
    // Replaces the default link of windows made from now on (the start-up test host uses it).
    static void setServiceLinkFactory(std::function<ServiceLink()> factory);

    // Waits and delays (tests shorten them).
    struct Timing {
        int replyWaitMs = 30000;       // a reply of the service
        int minuteMs = 60000;          // unit of the ConnectionTimeout setting
        int quitWaitMs = 30000;        // the reply to disconnectAll at quit
        int timeoutMessageDelayMs = 500;
        // Retries while the service is away, besides its socket's appearance (which can come a
        // moment before the service listens on it).
        int relinkIntervalMs = 10000;
    };

    explicit MainWindow(QtLocaleLanguageManagerPtr languageManager);
    ~MainWindow() override;

    void setServiceLink(ServiceLink link) { m_link = std::move(link); }
    void setTiming(const Timing& timing) { m_timing = timing; }
    void setPrompts(std::shared_ptr<WindowPrompts> prompts);
    // The rows' parent scroll area contents, the tray menu and the map, for inspection.
    const QMap<qint64, ConfigurationStatePtr>& configurations() const { return m_configurations; }
    QMenu* trayMenu() const { return m_trayMenu; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    int windowConnectionState() const { return m_state; }
    TessalyInterfaceReplica* replica() const { return m_replica.get(); }
    // The questions of running connections, asked one at a time outside the link's handler.
    ConnectionPrompts* connectionPrompts() const { return m_questions; }

    // Start-up and service link.
    bool startupChecks();
    bool connectToService();
    // Takes the interface from the linked node and wires its signals; false when no source
    // answered within the wait.
    bool acquireReplica(int waitMs);
    // The service went away: rows become idle and the link is retried until it is back.
    void onServiceLost();
    void tryRelink();
    // Waits for the service (not yet started, or gone): a change in its socket's folder, where
    // the service makes its socket, is when the link is tried again.
    void waitForService();
    void stopWaitingForService();
    // The service's process as the link's socket names it: its end is seen at once, though
    // another process may hold the service's end of the socket open.
    void watchServiceProcess(pid_t pid);
    void unwatchServiceProcess();
    // The service closed the link before it served it: why, in her words.
    QString refusalText() const;
    // Adapters, rows and tray of the first link, at start-up or when a late service comes.
    void linkedForTheFirstTime();
    // True when every configuration has its adapter, as far as the service grants them.
    bool tapAdaptersInstalled();
    // Brings the adapter records in line with the configurations; false when the service did
    // not make an adapter asked for.
    bool syncTapAdapters();

    // Configurations.
    // `unlistable` gets the files whose names are no UTF-8 text: Qt cannot open them by name.
    QFileInfoList scanConfigurations(QStringList* unlistable = nullptr) const;
    int validateConfiguration(const QString& path, QString& error) const;
    bool isProxyAllowed(const QString& path) const;
    void fillConfigurations();
    QMenu* addConfigurationMenu(qint64 id, QMenu* trayMenu, const QString& title, const QVariant& data);
    void updateRows();
    void fitRowsWidth();
    void updateRowTitle(const ConfigurationStatePtr& config);
    void setRowButtonsEnabled(bool enabled);
    bool hasConnectedConfiguration() const;
    static QIcon iconForState(int state);
    QList<QWidget*> createRowWidgets(const ConfigurationStatePtr& config);
    void rebuildRows(const QMap<qint64, ConfigurationStatePtr>& configurations);

    // Connecting.
    void onConnectButtonClicked(QToolButton* button);
    // False when nothing was sent (the configuration was refused or no path was chosen).
    bool connectConfiguration(qint64 id, const QString& path);
    bool applySystemProxy();
    void onConnectTimeout(qint64 id, bool showMessage);
    void autoConnect();
    static QString currentTimeStamp();

    // Settings changes.
    void restartConnectedConfigurations(const std::function<bool(const QString&)>& accept);
    void turnProxyOff();
    bool proxySettingsUsable() const;

    // Key options of a configuration file.
    QString storeConfigurationWithPkcs12(const QString& source, const QString& containerPath,
                                         QMap<QString, QString> options, bool overwrite);
    // Her key lines as she wrote them; only `options` (the copied chain's name) change.
    QString storeConfigurationAsWritten(const QString& source, const QMap<QString, QString>& options, bool overwrite);
    // `chain`: PEM certificates written as the configuration's inline CA.
    QString storeConfigurationWithToken(const QString& source, const QString& certificateId,
                                        QMap<QString, QString> options, bool overwrite,
                                        const QByteArray& chain = QByteArray());
    // The CA chain a configuration took from its key container, kept when a token replaces the
    // container; false (the user told) when the container cannot be read.
    bool containerChain(const QString& configPath, const QString& container, QString password, QByteArray& chain);

    // Keys on tokens and the key of a configuration.
    QList<Pkcs11IdEntry> readPkcs11Ids(const QString& tokenFilter);
    // pin comes back as the PIN that opened the token when the renewal check had to ask again,
    // so that the rest of the action (and "remember") uses what the user last typed.
    bool chooseTokenCertificate(const QString& tokenId, long slot, QString& chosenId, QString& pin);
    void selectConfigurationKey(const QString& configPath, bool fromRow);
    // The password of the configuration's key container; on success the cache holds the new one.
    bool changeContainerPassword(const QString& configPath);

    // Import of a configuration from anywhere on disk.
    QString chooseFileConfig();
    bool importCertificateChain(const QString& confPath, QString& certificateChainOption);
    bool chooseCertificateChain(QString& certificateChainPath);

    // A container that still holds a request gets the issued certificate. The completer puts
    // the certificate file into the container; it comes from the certificate services.
    using RequestCompleter = std::function<bool(const QString& certificate, const QString& container,
                                                const QString& password, QString& error)>;
    void setRequestCompleter(RequestCompleter completer) { m_requestCompleter = std::move(completer); }
    // Whether this session's own token module sees an initialised token of that label (tests
    // replace the module's listing).
    bool tokenSeenHere(const QString& label) const;
    // What that token tells of its PIN's remaining tries, in words; empty when nothing.
    QString tokenPinNotice(const QString& label) const;
    void setTokenProbe(std::function<bool(const QString&)> probe) { m_tokenProbe = std::move(probe); }
    void replaceRequestWithCertificate(qint64 id);
    // The same with the container's password already known (asked again when empty).
    void replaceRequestWithCertificate(qint64 id, QString password);
    // Before a connection uses its container: with the password, a container that holds only a
    // request is recognised, the attempt (if running) stopped and the certificate offered.
    bool offerIfOnlyRequest(qint64 id, const QString& password);

    // Requests left on a token by renewals with its keys, and the placement of their issued
    // certificates; both come from the certificate services. The PIN may be corrected on the way.
    struct TokenRenewal {
        std::function<QStringList(QWidget* parent, long slot, QString& pin)> readRequests;
        std::function<void(QWidget* parent, const QString& pin)> replaceCertificate;
    };
    void setTokenRenewal(TokenRenewal renewal) { m_tokenRenewal = std::move(renewal); }

    // Deletions asked for in the configuration editor.
    void deleteConfigurationFile(const QString& config);
    void deletePkcs12Container(const QString& config);
    void deletePkcs11Container(const QString& config);

    // Credential cache of key passwords and PINs, keyed by the configuration's path.
    QString readCachedPassword(const QString& key);
    void writeCachedPassword(const QString& key, const QString& password);
    void deleteCachedPassword(const QString& key);

    // Message boxes (each logged first).
    void showMessage(QString text);
    void showInformation(QString text);
    void showWarning(QString text);
    bool askYesNo(QString text);

    // Service events.
    void onConnected(qint64 id, const QString& info);
    void onReconnecting(qint64 id, const QString& msg);
    void onHoldWait(qint64 id, const QStringList& args);
    void onDisconnected(qint64 id);
    void onNeedPassword(qint64 id, const QString& tokenId);
    void onNeed2fa(qint64 id, const QString& challenge);
    qsizetype toldAnswerBytes(qint64 id);
    void onNeedProxyCredentials(qint64 id);
    void onNeedConfirmation(qint64 id, const QString& kind, const QString& message);
    void onNeedText(qint64 id, const QString& kind, const QString& message);
    void onFullLog(qint64 id, const QString& msg);
    // openvpn's log lines: what the attempt showed, read when openvpn starts it again.
    void onLogInfo(qint64 id, const QString& msg);
    void showRefusalInRow(const ConfigurationStatePtr& c);
    // A message about the end of an attempt, naming its connection.
    // The end of an attempt at the client's time-out, by the cause it knows when it has one.
    QString timedOut(qint64 id) const;
    QString endOfAttempt(qint64 id, const QString& text) const;
    // `text`, an end of the attempt by her revocation list, named by her crl-verify line.
    QString ofHerList(qint64 id, const AttemptTrace& trace, const QString& text) const;
    static QByteArray fileDigest(const QString& path);
    // The row's and the tray's "Reconnect": openvpn restarts the running connection.
    void reconnect(qint64 id);
    void onError(qint64 id, const QString& msg);
    void onProxyAuthenticationFailed(qint64 id, const QString& msg);
    void onInvalid2fa(qint64 id, const QString& msg);
    void onFatalError(qint64 id, const QString& msg);
    // The service's own failure by kind: its wording replaces the fatalError's English text.
    void onReported(qint64 id, const QString& kind, const QStringList& args);
    void onPasswordVerificationFailed(qint64 id, const QString& msg);
    void onBytesCount(qint64 id, quint64 in, quint64 out);
    void onCorrectnessCheckFailed(qint64 id);
    void onNoClientSideAuthSpecified(qint64 id);
    void onWarningWithId(qint64 id, TessalyInterfaceReplica::WARNING_ID warningId);
    void onCertificateExpiresAfter(qint64 days);
    void onCertificateBlocked(qint64 reason, const QString& blockDateString);
    void onErrorWithId(qint64 id, TessalyInterfaceReplica::ERROR_ID errorId);
    void dropProxyAndReconnect(qint64 id);

    void onTrayIconActivated(QSystemTrayIcon::ActivationReason reason);

    // Tools: the update address, the open-log dialog and the handling of the file it picks.
    QString updateServerUrl() const;
    void showLogFileDialog(const ConfigurationState& config);
    void openChosenLog(const QString& path);
    MainWindowTools* tools() const { return m_tools; }
    // Opens the configuration of a row in the configuration editor.
    void editConfiguration(const ConfigurationStatePtr& config);

signals:
    void configurationsChanged();
    void connectedWithConfig();
    void disconnectedWithConfig();
    // The link to the service was lost (false) or found again (true).
    void serviceLinkChanged(bool linked);
    void archivingRequested(QString logsPath, QStringList configsNamesList, int days);

public slots:
    void performAbout();
    void settingsClicked();
    void importClicked();
    void performQuit();
    void processAppSettingChanges(const QStringList& _changedParamsId);
    void performStatus();
    void onConfigurationsChanged();
    void onCancelConnectionClicked();
    void onUpdateButtonClicked();
    void onCorrectnessCheckClicked();
    void checkForUpdates();
    void checkForUpdatesFinished(UpdateServerReply replyResult);
    bool chooseContainer(QString& containerPath, int& containterType, QString& password, bool& savePassword,
                         TokenInfo& tokenInfo);
    void onArchivingFinished(QString configName, bool success, QString msg, int archivedLogs);
    void onAllArchivingFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void placeInCorner();
    void keepOnScreenLater();
    void moveWithinScreen();
    const QScreen* placementScreen() const;
    bool isOnScreen() const;
    void changeEvent(QEvent* event) override;

private:
    ConfigurationStatePtr configuration(qint64 id) const;
    void onConnectStarted(qint64 id);
    // Moves a record and the window on: progress shows and row buttons are off while in progress.
    void enterState(ConfigurationState& config, int state, int windowState);
    void showProgress(bool show, bool withCancel = true);
    void runProxyStep();
    void reconnectAfterDisconnect(const ConfigurationStatePtr& config);
    void stopTimeout(qint64 id);
    void cancelLastStarted();
    // Stops a connection attempt still in progress (closing its key prompt); false otherwise.
    bool stopAttempt(qint64 id);
    void retranslateRows();
    void logged(QtMsgType level, const QString& text);
    // The source's lines; false (reported) when the source is rejected.
    bool readKeylessLines(const QString& source, QByteArrayList& lines);
    // `bind`: the key lines give way to `options` (bindKey); else only `options` are applied.
    QString storeConfigurationLines(const QString& source, QByteArrayList& lines, const QMap<QString, QString>& options,
                                    bool overwrite, bool bind = true);
    // The import with this window's prompts, key choice and configuration writers.
    ConfigurationImport configurationImport();
    // Watches the configuration folder and its files (mainwindow_watch.cpp); called by every
    // listing.
    void watchConfigurations();
    // What changed on disk: changed files are checked with the service's rule, new ones
    // listed, and removed ones told (running) or dropped (idle).
    void configurationFilesChanged();
    void tellRemoved(ConfigurationState& c);
    // True when the configuration's file is gone; its row is then dropped by a listing.
    bool dropIfRemoved(const ConfigurationState& c);
    // Lists the configurations again once no dialog or menu waits for the user.
    void relistWhenIdle();
    template <class T>
    T waitReply(QRemoteObjectPendingReply<T> reply, T fallback, int ms, bool* arrived = nullptr);

    Ui::MainWindow* ui;
    QtLocaleLanguageManagerPtr m_languageManager;
    ServiceLink m_link;
    Timing m_timing;
    std::shared_ptr<WindowPrompts> m_prompts;
    ConnectionPrompts* m_questions = nullptr;
    QHash<qint64, QString> m_reported; // worded failures awaiting their fatalError, by id
    QHash<qint64, int> m_refusalLines; // the service's line of the refusal it tells next, by id
    QHash<qint64, QStringList> m_containerFiles; // her container's file and line the next cause is of, by id
    QHash<qint64, qsizetype> m_answerBytes; // the service's bound on the next answer asked, by id
    QSet<qint64> m_forgotten;          // rows whose ids the service no longer holds, until told
    bool m_placedWithFrame = false; // placed again once the first show told the frame
    QHash<qint64, AttemptTrace> m_attempts; // what the running attempt of each id showed so far
    quint64 m_linkGeneration = 0; // counts the links to the service; 0 before the first
    RequestCompleter m_requestCompleter;
    std::function<bool(const QString&)> m_tokenProbe;
    TokenRenewal m_tokenRenewal;
    std::shared_ptr<ServiceControl> m_serviceControl;
    QSharedPointer<QRemoteObjectNode> m_node;
    QSharedPointer<TessalyInterfaceReplica> m_replica;
    QSystemTrayIcon* m_trayIcon;
    QMenu* m_trayMenu = nullptr;
    QMovie* m_loading;
    QMap<qint64, ConfigurationStatePtr> m_configurations;
    QSharedPointer<QGridLayout> m_rowsLayout;
    QMap<qint64, QTimer*> m_timeouts;
    int m_state = 0;
    qint64 m_lastStartedId = -1;
    bool m_quitting = false;
    bool m_keyringWarned = false;
    QTimer* m_relinkTimer = nullptr;
    QFileSystemWatcher* m_serviceWatch = nullptr;
    bool m_awaitService = false;       // the link failed only because no service answers yet
    bool m_linkRefused = false;        // the last link's socket was closed before a source came
    bool m_refusalTold = false;        // ... and the user was told (once while waiting)
    int m_serviceProcess = -1;         // a pidfd of the linked service's process
    QSocketNotifier* m_serviceEnd = nullptr;
    bool m_linkedOnce = false;         // start-up's link work (adapters) done
    bool m_autoConnectPending = false; // the start-up connections wait for the service
    MainWindowTools* m_tools = nullptr;
    QFileSystemWatcher* m_configWatch = nullptr;
    QTimer* m_configScan = nullptr;
    QTimer* m_relist = nullptr; // a listing waiting for the user to finish with a dialog
    QString m_configFolder; // the folder watched
    struct SeenConfiguration {
        QByteArray digest;    // the file as last seen
        QStringList refusals; // what was told of it then
    };
    QHash<QString, SeenConfiguration> m_configFiles; // by absolute path
    QSet<QString> m_unlistableTold; // files of the folder that cannot be listed, told once
    void tellUnlistable(const QStringList& names);
    void tellUnlistableOnceShown();
    QString m_unlistableUntold; // the note on such files, until the window shows
    bool m_scanningConfigurations = false;
};

// The key of a configuration's TAP adapter record: MD5 over the name's UTF-16LE bytes, the
// two big-endian 64-bit halves combined with xor, as signed decimal. Kept under the file name;
// earlier builds kept it under the base name.
QString tapAdapterKey(const QString& name);

// How the files of a listing are named, in the listing's order (base name, then file name):
// `title` is the base name, or where base names meet the file name up to its last dot (the
// whole file name where even that meets); `legacyName` is the base name for the first file of
// each base name (the one earlier builds listed), else empty.
struct ListedName {
    QString title;
    QString legacyName;
};
QList<ListedName> listedNames(const QFileInfoList& files);
// The names a configuration's logs are written under (its key) and were (its legacy name).
QStringList logNames(const ConfigurationState& c);
bool inListingOrder(const QFileInfo& a, const QFileInfo& b);
