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

    // The file name up to its first dot: the configuration's name everywhere in the client.
    QString baseName() const { return file.baseName(); }
    QString nativePath() const;
};

using ConfigurationStatePtr = QSharedPointer<ConfigurationState>;
Q_DECLARE_METATYPE(ConfigurationStatePtr)
