#include "ro_local/ro_local.h"

#include "peer_cred/peer_cred.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRemoteObjectHost>
#include <QRemoteObjectNode>
#include <QtROIoDeviceBase>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace rolocal {

PeerPolicy sameUser()
{
    const uid_t me = ::geteuid();
    return [me](uid_t uid, gid_t) { return uid == me; };
}

PeerPolicy superUser()
{
    return [](uid_t uid, gid_t) { return uid == 0; };
}

QString externalScheme()
{
    return QStringLiteral("orvanelocal");
}

LocalHostServer::LocalHostServer(QRemoteObjectHostBase* host, PeerPolicy policy, QObject* parent)
    : LocalHostServer([host](const peercred::Credentials&) { return host; }, std::move(policy), parent)
{
}

LocalHostServer::LocalHostServer(HostForPeer hostFor, PeerPolicy policy, QObject* parent)
    : QObject(parent), m_hostFor(std::move(hostFor)), m_policy(std::move(policy)),
      m_credentials(peercred::ofUnixSocket), m_server(new QLocalServer(this))
{
    QObject::connect(m_server, &QLocalServer::newConnection, this, &LocalHostServer::onNewConnection);
}

LocalHostServer::~LocalHostServer() = default;

bool LocalHostServer::listen(const QString& path, bool groupAccess)
{
    m_server->setSocketOptions(groupAccess ? QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption
                                           : QLocalServer::UserAccessOption);
    // A socket left by an earlier server is replaced; anything else at the path is no one's to
    // remove here (a mistyped path may name a file of the system's): it stays as it is.
    m_error.clear();
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    const bool there = ::lstat(name.constData(), &st) == 0;
    if (there && !S_ISSOCK(st.st_mode)) {
        m_error = QStringLiteral("it is %1, not a socket: it is left as it is")
                      .arg(S_ISREG(st.st_mode)   ? QStringLiteral("a file")
                                 : S_ISDIR(st.st_mode) ? QStringLiteral("a folder")
                                 : S_ISLNK(st.st_mode) ? QStringLiteral("a symbolic link")
                                                       : QStringLiteral("something else"));
        return false;
    }
    if (there && ::unlink(name.constData()) != 0 && errno != ENOENT) {
        m_error = QStringLiteral("the socket an earlier server left cannot be removed: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return m_server->listen(path);
}

QString LocalHostServer::errorString() const
{
    return m_error.isEmpty() ? m_server->errorString() : m_error;
}

QString LocalHostServer::path() const
{
    return m_server->fullServerName();
}

void LocalHostServer::closeAll(int timeoutMs)
{
    m_server->close();
    for (QLocalSocket* socket : m_server->findChildren<QLocalSocket*>()) {
        if (socket->state() != QLocalSocket::ConnectedState)
            continue;
        socket->flush();
        socket->waitForBytesWritten(timeoutMs);
        socket->disconnectFromServer();
    }
}

void LocalHostServer::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        const auto cred = m_credentials ? m_credentials(int(socket->socketDescriptor())) : std::nullopt;
        const bool admitted = cred && m_policy && m_policy(cred->uid, cred->gid);
        // Lines about a refused link count against its user's share of the log.
        const LinkUserScope scope(cred ? std::optional<uid_t>(cred->uid) : std::nullopt);
        if (admitted && m_linksPerUser > 0 && m_openLinks[cred->uid] >= m_linksPerUser) {
            qWarning("Refused a link of uid %d: it has %d open", int(cred->uid), m_linksPerUser);
            emit peerRefused(cred->uid, cred->gid);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QRemoteObjectHostBase* host = admitted ? m_hostFor(*cred) : nullptr;
        if (!host) {
            qWarning("Refused a connection from uid %d", cred ? int(cred->uid) : -1);
            emit peerRefused(cred ? cred->uid : uid_t(-1), cred ? cred->gid : gid_t(-1));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // When the peer leaves, the socket with its buffers is freed at once. A checked link's
        // device goes when the host has dropped the link; any other device the host may still
        // refer to is closed, so writes to it are skipped, and kept until the user's host goes.
        const uid_t uid = cred->uid;
        ++m_openLinks[uid];
        auto& share = m_shares[uid];
        if (!share)
            share = std::make_shared<int>(0);
        *share = m_openLinks[uid];
        const bool checkPackets = m_checkPackets;
        CheckedDevice* checked = checkPackets ? new CheckedDevice(socket, m_interface, this) : nullptr;
        // The checked device reads the kernel's queue itself into buffers it wipes, so the
        // socket object (whose buffers are freed unwiped) holds at most a byte of what a link
        // sends; what the device has not taken yet waits in the kernel, on its sender.
        if (checked)
            socket->setReadBufferSize(1);
        QIODevice* device = checked ? static_cast<QIODevice*>(checked) : socket;
        // The host's own wrapper of a checked device, once known: the device goes with it.
        auto wrapper = std::make_shared<QPointer<QtROIoDeviceBase>>();
        QObject::connect(socket, &QLocalSocket::disconnected, this, [this, socket, uid, checkPackets, device, wrapper] {
            // Qt 6.4's host does not see an external link end: told through its wrapper's own
            // signal, it drops the link from its sources and deletes the wrapper. A host that
            // saw the end itself has closed the wrapper already.
            if (QtROIoDeviceBase* w = wrapper->data(); w && w->isOpen())
                emit w->disconnected();
            socket->close();
            if (checkPackets)
                socket->deleteLater();
            if (!wrapper->data())
                m_closed[uid].push_back(device);
            if (const auto share = m_shares.find(uid); share != m_shares.end())
                *share->second = qMax(0, m_openLinks[uid] - 1);
            if (--m_openLinks[uid] <= 0) {
                m_openLinks.erase(uid);
                m_shares.erase(uid);
                emit lastLinkClosed(uid);
            }
        });
        if (!checked) {
            host->addHostSideConnection(socket);
            continue;
        }
        checked->setOwner(uid);
        checked->setShare(m_shares[uid]);
        if (m_gate)
            checked->setReplyGate(m_gate, m_gatedMethods);
        checked->setRefusalHandler([uid](const QString& why) {
            qWarning().noquote() << QStringLiteral("Closed the link of uid %1: %2").arg(uid).arg(why);
        });
        host->addHostSideConnection(checked);
        for (QObject* child : host->children()) {
            auto* w = qobject_cast<QtROIoDeviceBase*>(child);
            if (w && w->connection() == checked) {
                *wrapper = w;
                QObject::connect(w, &QObject::destroyed, checked, &QObject::deleteLater);
                break;
            }
        }
    }
}

int LocalHostServer::openLinks(uid_t uid) const
{
    const auto it = m_openLinks.find(uid);
    return it == m_openLinks.end() ? 0 : it->second;
}

void LocalHostServer::releaseClosed(uid_t uid)
{
    const auto it = m_closed.find(uid);
    if (it == m_closed.end())
        return;
    for (const QPointer<QIODevice>& device : it->second)
        if (device)
            device->deleteLater();
    m_closed.erase(it);
}

bool connectNode(QRemoteObjectNode* node, const QString& path, const PeerPolicy& policy, int timeoutMs,
                 QString* error, pid_t* hostPid)
{
    auto* socket = new QLocalSocket(node);
    socket->connectToServer(path);
    if (!socket->waitForConnected(timeoutMs)) {
        if (error)
            *error = socket->errorString();
        delete socket;
        return false;
    }
    const auto cred = peercred::ofUnixSocket(int(socket->socketDescriptor()));
    if (!cred || !policy || !policy(cred->uid, cred->gid)) {
        if (error)
            *error = QStringLiteral("The service at %1 is not run by a trusted user").arg(path);
        socket->abort();
        delete socket;
        return false;
    }
    if (hostPid)
        *hostPid = cred->pid;
    node->addClientSideConnection(socket);
    return true;
}

} // namespace rolocal
