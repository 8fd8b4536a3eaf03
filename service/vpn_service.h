#pragma once
// The service program's host: publishes the controller on the service's local socket and
// withdraws it on stop.
#include "service_host/service_host.h"

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <sys/types.h>

class QRemoteObjectHost;
class QRemoteObjectHostBase;
class Tessaly;
class UserWork;
struct ConnectionRegistry;
namespace rolocal {
class LocalHostServer;
}

class OrvaneVpnService : public QObject, public svc::Service {
    Q_OBJECT
public:
    static constexpr const char* kDefaultSocket = "/run/orvanevpn/tessaly.sock";
    static constexpr const char* kDefaultGroup = "orvanevpn";
    // Open links one user may hold (clients, each a link or two).
    static constexpr int kLinksPerUser = 16;

    OrvaneVpnService(int& argc, char** argv);
    ~OrvaneVpnService() override;

protected:
    svc::CommandResult onStart() override;
    svc::CommandResult onStop(int& exitCode) override;
    void prepareLogging(const QString& programFolder) override;

private:
    bool prepareSocketFolder(const QString& folder);
    bool admits(uid_t uid) const;
    // The host that serves `uid`'s links, with that user's controller; made on first use.
    QRemoteObjectHostBase* hostFor(uid_t uid);
    // Drops the host of a user whose links have all closed (the controller stays).
    void dropIdleHost(uid_t uid);

    // Each admitted user has a host and a controller of their own: a call is always its
    // link's user's, and a connection's signals reach its owner's links only.
    struct UserView {
        std::unique_ptr<QRemoteObjectHost> host;
        std::unique_ptr<Tessaly> controller;
    };
    std::shared_ptr<ConnectionRegistry> m_registry;
    // Every user's work off the serving thread, in turns (see UserWork).
    std::shared_ptr<UserWork> m_work;
    std::map<uid_t, UserView> m_views;
    std::unique_ptr<rolocal::LocalHostServer> m_server;
    QString m_socketPath = QString::fromLatin1(kDefaultSocket);
    QString m_socketFolder; // where the socket really lies, once its path was found root's
    QString m_groupName = QString::fromLatin1(kDefaultGroup);
    QString m_logFolder; // the program's folder when empty
    gid_t m_gid = 0;
    bool m_haveGroup = false;
};
