#pragma once
// The service's implementation of TessalyInterface: one ManagementInterface per connection id,
// the client's settings stored into them, and every connection notification relayed with its id.
#include "rep_TessalyInterface_source.h"

#include <functional>
#include <map>
#include <memory>
#include <sys/types.h>

class ManagementInterface;

class Tessaly : public TessalyInterfaceSource {
    Q_OBJECT
public:
    static constexpr int kFirstManagementPort = 11195;

    explicit Tessaly(QObject* parent = nullptr, int firstManagementPort = kFirstManagementPort);
    ~Tessaly() override;

    qint64 create() override;
    void connect(qint64 id) override;
    void disconnect(qint64 id) override;
    void reset(qint64 id) override;
    void shutdown(qint64 id) override;
    void setConfig(qint64 id, QString config) override;
    void setLog(qint64 id, QString fileName) override;
    void setPassword(qint64 id, QString pwd) override;
    void replyPassword(qint64 id, QString pwd) override;
    void reply2fa(qint64 id, QString login, QString password) override;
    void replyProxyCredentials(qint64 id, QString username, QString password) override;
    void replyPasswordToken(qint64 id, QString tokenId, QString pwd) override;
    void setVerboseMode(qint64 id, QString mode) override;
    void reinitialize(qint64 id) override;
    void uninitialize(qint64 id) override;
    void uninitializeAll() override;
    bool disconnectAll() override;
    bool checkCorrectness(QString log_path) override;
    void setProxy(QString proxy, int port, bool isNeedAuth) override;
    void setProxyUsage(qint64 id, bool isProxyAllowed) override;
    void setRedirectGateway(qint64 id, bool isNeedToRedirect) override;
    void setDNSUsage(bool isNeedToRedirect) override;
    void setSelfOCSPCheck(bool _isSelfOCSPCheck) override;
    void disableProxy() override;
    QString installTapAdapter() override;
    void reloadServer(qint64 id) override;
    bool removeTapAdapter(QString guid) override;
    void setupCrashPath(QString path) override;

    // The connection stored under `id`, if any (no lookup-or-create).
    std::shared_ptr<ManagementInterface> connection(qint64 id) const;
    std::size_t connectionCount() const { return m_connections.size(); }

    // Called for every new connection before it is stored (tests shorten its waits).
    void setConnectionSetup(std::function<void(ManagementInterface&)> setup) { m_setup = std::move(setup); }
    // Receives the crash-dump folder asked for by the client and the client's uid; without a
    // handler the request is ignored.
    void setCrashPathHandler(std::function<void(const QString&, uid_t)> handler) { m_crashPath = std::move(handler); }
    // Tells who makes the call in progress (the transport knows); by default this process's user.
    void setCallerIdentity(std::function<uid_t()> caller) { m_caller = std::move(caller); }
    uid_t callerUid() const;

private:
    std::shared_ptr<ManagementInterface> makeConnection(qint64 id);
    std::shared_ptr<ManagementInterface> lookup(qint64 id);
    void wire(const std::shared_ptr<ManagementInterface>& connection);
    std::vector<std::shared_ptr<ManagementInterface>> all() const;

    std::map<qint64, std::shared_ptr<ManagementInterface>> m_connections;
    qint64 m_nextId = 0;
    int m_nextPort;
    std::function<void(ManagementInterface&)> m_setup;
    std::function<void(const QString&, uid_t)> m_crashPath;
    std::function<uid_t()> m_caller;
};
