#pragma once
// One listed configuration: its file, the connection id the service gave it, its state and
// the widgets that show it (row and tray submenu).
#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QToolButton>

class ConfigurationState : public QObject {
    Q_OBJECT
public:
    enum State { Idle = 0, Connected = 1, InProgress = 3 };

    QPointer<QMenu> trayMenu;
    QFileInfo file;
    int state = Idle;
    qint64 id = -1;
    bool proxyFlag = false;

    QPointer<QLabel> statusIconLabel;
    QPointer<QLabel> nameLabel;
    QPointer<QLabel> animationLabel;
    QPointer<QLabel> bytesInLabel;
    QPointer<QLabel> arrowsLabel;
    QPointer<QLabel> bytesOutLabel;
    QPointer<QToolButton> connectButton;
    QPointer<QToolButton> reconnectButton;
    QPointer<QToolButton> selectKeyButton;
    QPointer<QToolButton> configButton;
    QPointer<QAction> editAction;
    QPointer<QAction> logAction;
    QPointer<QAction> passwordAction;

    QByteArray startedDigest; // SHA-256 of the file as its connection was started (the service's copy)
    bool removedTold = false; // the file is gone and the user was told (its connection still runs)
    QString info;
    QString progress; // while in progress: what openvpn is doing now (retrying and why)
    QDateTime nextTry; // while openvpn waits between tries: when the next one comes
    QString lastCause; // why openvpn last tried again in this attempt
    bool endTold = false; // this attempt's end was told (by its cause or the client's time-out)

    // The name shown for it (row, tray submenu, messages): the file name up to its first dot,
    // or, where files of the folder share that part, as much more of the file name as tells
    // them apart. Set by the listing.
    QString title;
    // The base name when earlier builds listed this file under it (the first file of that base
    // name): what they stored under it (start-up list, logs, adapter key) is this file's.
    QString legacyName;

    QString baseName() const { return file.baseName(); }
    QString name() const { return title.isEmpty() ? file.baseName() : title; }
    // What logs, the adapter key and the start-up list are kept under: the file name, which no
    // other configuration of the folder has.
    QString key() const { return file.fileName(); }
    // Whether a stored name (a start-up list's entry) means this configuration.
    bool isNamed(const QString& stored) const { return stored == key() || (!legacyName.isEmpty() && stored == legacyName); }
    QString nativePath() const;
};

using ConfigurationStatePtr = QSharedPointer<ConfigurationState>;
Q_DECLARE_METATYPE(ConfigurationStatePtr)
