#pragma once
// The service program's host: publishes the controller on the service's local socket and
// withdraws it on stop.
#include "service_host/service_host.h"

#include <QObject>
#include <QString>
#include <memory>
#include <sys/types.h>

class QRemoteObjectHost;
class Tessaly;
namespace rolocal {
class LocalHostServer;
}

class OrvaneVpnService : public QObject, public svc::Service {
    Q_OBJECT
public:
    static constexpr const char* kDefaultSocket = "/run/orvanevpn/tessaly.sock";
    static constexpr const char* kDefaultGroup = "orvanevpn";

    OrvaneVpnService(int& argc, char** argv);
    ~OrvaneVpnService() override;

protected:
    svc::CommandResult onStart() override;
    svc::CommandResult onStop(int& exitCode) override;
    void prepareLogging(const QString& programFolder) override;

private:
    bool prepareSocketFolder(const QString& folder);
    bool admits(uid_t uid) const;

    std::shared_ptr<Tessaly> m_controller;
    std::shared_ptr<QRemoteObjectHost> m_host;
    std::unique_ptr<rolocal::LocalHostServer> m_server;
    QString m_socketPath = QString::fromLatin1(kDefaultSocket);
    QString m_groupName = QString::fromLatin1(kDefaultGroup);
    gid_t m_gid = 0;
    bool m_haveGroup = false;
};
