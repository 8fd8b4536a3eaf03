#pragma once
// Qt Remote Objects over a Unix-domain socket whose peer is checked by the kernel's
// credentials (SO_PEERCRED) before a single message is exchanged.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "peer_cred/peer_cred.h"
#include "ro_local/packet_check.h"
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;
class QRemoteObjectHostBase;
class QRemoteObjectNode;

namespace rolocal {

// Decides from the peer's uid and gid whether it may talk to us.
using PeerPolicy = std::function<bool(uid_t uid, gid_t gid)>;

// The peer runs as the same user as this process.
PeerPolicy sameUser();
// The peer runs as root: what a client asks of the service it connects to.
PeerPolicy superUser();

// Chooses the host that serves an admitted peer (for example one per user, so that what a
// host's sources emit reaches that user's links only); nullptr refuses the peer.
using HostForPeer = std::function<QRemoteObjectHostBase*(const peercred::Credentials& peer)>;
// Reads the kernel's credentials of a connected socket (a seam for tests).
using CredentialReader = std::function<std::optional<peercred::Credentials>(int fd)>;

// Host side: accepts connections on a local socket and hands the admitted ones to `host`.
// A peer whose credentials cannot be read is refused.
class LocalHostServer : public QObject {
    Q_OBJECT
public:
    LocalHostServer(QRemoteObjectHostBase* host, PeerPolicy policy, QObject* parent = nullptr);
    LocalHostServer(HostForPeer hostFor, PeerPolicy policy, QObject* parent = nullptr);
    ~LocalHostServer() override;

    // Listens on `path` (a stale socket file is replaced; anything else there is refused and
    // left as it is, errorString() saying why). The socket file is readable and writable by its
    // owner only unless `groupAccess` is set.
    bool listen(const QString& path, bool groupAccess = false);
    QString errorString() const;
    QString path() const;
    // Delivers what is still queued for the admitted peers, then ends their connections and
    // stops listening.
    void closeAll(int timeoutMs = 1000);

    void setCredentialReader(CredentialReader reader) { m_credentials = std::move(reader); }
    // Checks every packet of every admitted link against `iface` before the host reads it; a
    // link that sends anything else is closed (and logged once).
    void checkPackets(Interface iface) { m_interface = std::move(iface); m_checkPackets = true; }
    // Replies to calls of `methods` on every checked link pass through `gate`.
    void setReplyGate(ReplyGate gate, std::vector<int> methods)
    {
        m_gate = std::move(gate);
        m_gatedMethods = std::move(methods);
    }
    // At most `links` open links per user; more are refused until one closes.
    void setLinksPerUser(int links) { m_linksPerUser = links; }
    int openLinks(uid_t uid) const;

    // A checked link's device goes when the host has dropped its own wrapper of it. Any other
    // device given to the host is kept after its link closed (the host may still refer to it)
    // until the user's host is gone (see lastLinkClosed); this call then frees them.
    void releaseClosed(uid_t uid);

signals:
    void peerRefused(uid_t uid, gid_t gid);
    // The last open link of `uid` closed: its host may now be dropped and later made anew.
    void lastLinkClosed(uid_t uid);

private:
    void onNewConnection();

    HostForPeer m_hostFor;
    PeerPolicy m_policy;
    CredentialReader m_credentials;
    Interface m_interface;
    bool m_checkPackets = false;
    ReplyGate m_gate;
    std::vector<int> m_gatedMethods;
    int m_linksPerUser = 0; // no limit
    std::map<uid_t, int> m_openLinks;
    // The same count, shared with the user's checked links: they split one share of each turn.
    std::map<uid_t, std::shared_ptr<int>> m_shares;
    std::map<uid_t, std::vector<QPointer<QIODevice>>> m_closed;
    QLocalServer* m_server;
    QString m_error; // why listen() refused the path itself
};

// Client side: connects `node` to the host at `path` and admits the host only when its
// credentials pass `policy`. Returns false (and leaves the node untouched) otherwise.
// `hostPid`, when given, is set to the host's process as the kernel names it (0 where it lies
// outside this process's pid namespace).
bool connectNode(QRemoteObjectNode* node, const QString& path, const PeerPolicy& policy,
                 int timeoutMs = 5000, QString* error = nullptr, pid_t* hostPid = nullptr);

// The host-URL scheme under which a host serves only through LocalHostServer.
QString externalScheme();

} // namespace rolocal
