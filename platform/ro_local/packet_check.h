#pragma once
// Checks every Qt Remote Objects packet a client sends before the host reads it. The host
// hands a call's arguments to the slot without looking at their count or types, so a packet
// with too few arguments, or a number where a string is expected, would make the slot read
// memory that is not there. Packets are framed as the host reads them (a 32-bit little-endian
// size, then a 16-bit type and the body, values in QDataStream's little-endian form), and
// only what a replica of the served object sends passes: the handshake's object requests and
// calls of the object's slots with exactly the arguments of their signatures.
#include <QByteArray>
#include <QIODevice>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace rolocal {

// The metatype ids of the arguments of each slot a replica may call, by the slot's index in
// the interface (its order of declaration).
struct Interface {
    QString objectName;
    std::vector<std::vector<int>> methods;
};

// The slots of `source` (a generated source class) in their order of declaration.
Interface interfaceOf(const QMetaObject& source, const QString& objectName);

// The largest packet a client may send.
inline constexpr qint32 kMaxPacket = 1 << 20;
// Packets of one link handed to the host in one turn, and the piece read from a link at a time
// (also the most a link's socket buffers unread).
inline constexpr int kPacketsPerTurn = 16;
inline constexpr qint64 kReadPiece = 64 * 1024;
// What may wait to be written to a client that does not read before its link is dropped.
inline constexpr qint64 kMaxQueued = 8 << 20;
// Calls of one link whose answers are held back (see ReplyGate) at a time; a link that asks
// for more is dropped.
inline constexpr int kMaxHeldReplies = 64;

// The packet's type and, for a call, the slot index and serial id.
struct CallInfo {
    quint16 type = 0;
    int method = -1;
    qint32 serialId = -1;
};

// Whether one packet's type and body (without its size field) is something a replica of
// `iface` may send; for a call, `call` receives which slot it names and its serial id.
bool packetAllowed(const QByteArray& typeAndBody, const Interface& iface, CallInfo* call = nullptr);

// The index in interfaceOf's order of the slot named `name`, -1 when there is none.
int slotIndex(const QMetaObject& source, const char* name);

// Sends a held reply: as the host wrote it, or with `value` (when valid) as its return value.
// False when the link had gone (or was being dropped) and the reply reached no one.
using ReplyRelease = std::function<bool(const QVariant& value)>;

// Decides whether the reply to a call of slot `method` by `uid` waits: true keeps `release`
// to be called when the reply may go, false sends it now. The host answers a call as soon as
// its slot returns; this lets a slot's answer wait for work the slot began, and carry that
// work's result. `link` lives as long as the calling link is open (it is destroyed when the
// link ends, null when it has ended already): whoever keeps `release` learns from it when
// the answer is no longer wanted.
using ReplyGate = std::function<bool(uid_t uid, int method, ReplyRelease release, QObject* link)>;

// `reply` (an invoke-reply packet with its size field) with its return value replaced by
// `value`; `valueAt` is where the old value starts.
QByteArray replyWithValue(const QByteArray& reply, qsizetype valueAt, const QVariant& value);

// The user whose link's packets the host is handling on this thread right now, if any. For
// telling whose call a log line belongs to; never for deciding what a caller may do.
std::optional<uid_t> currentLinkUser();

// Makes `uid` the current link user for the scope: the transport's own lines about a user's
// link (refused links and packets) count as that user's.
class LinkUserScope {
public:
    explicit LinkUserScope(std::optional<uid_t> uid);
    ~LinkUserScope();
    LinkUserScope(const LinkUserScope&) = delete;
    LinkUserScope& operator=(const LinkUserScope&) = delete;

private:
    std::optional<uid_t> m_outer;
};

// Stands between a client's socket and the host: passes on whole packets that are allowed,
// and closes the link at the first one that is not.
class CheckedDevice : public QIODevice {
    Q_OBJECT
public:
    CheckedDevice(QIODevice* link, Interface iface, QObject* parent = nullptr);
    ~CheckedDevice() override;

    bool isSequential() const override { return true; }
    // Nothing more is handed over once the link has ended: the host must not read a packet
    // of a link it has already dropped (it would attach the gone link to its sources again).
    qint64 bytesAvailable() const override { return m_ended ? 0 : m_passed.size() + QIODevice::bytesAvailable(); }
    qint64 bytesToWrite() const override { return m_link ? m_link->bytesToWrite() : 0; }
    void close() override;

    // The user of the link, told while the host handles its packets (see currentLinkUser).
    void setOwner(uid_t uid) { m_owner = uid; }
    // How many links the user has open now: they split one link's packets per turn, so a
    // user's many links take no more of the thread than another user's one.
    void setShare(std::shared_ptr<const int> linksOfOwner) { m_share = std::move(linksOfOwner); }
    // A link with more than `bytes` waiting to be written is dropped.
    void setWriteLimit(qint64 bytes) { m_writeLimit = bytes; }
    // Replies to calls of `methods` pass through `gate` (see ReplyGate).
    void setReplyGate(ReplyGate gate, std::vector<int> methods)
    {
        m_gate = std::move(gate);
        m_gatedMethods = std::move(methods);
    }
    // Called once when a packet was refused, before the link is closed.
    void setRefusalHandler(std::function<void(const QString& why)> handler) { m_refused = std::move(handler); }

signals:
    void disconnected();

private slots:
    // The link has ended: what is buffered is wiped and nothing more reaches the host.
    void end();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    friend class Turns;
    void onReadyRead();
    void takeTurn();
    qint64 readLink(char* to, qint64 size);
    void refuse(const QString& why);
    qint64 sendOut(const QByteArray& data);
    void gateOutgoing();

    QPointer<QIODevice> m_link;
    Interface m_iface;
    QByteArray m_pending; // received, not yet a whole packet
    qsizetype m_pendingAt = 0; // where in m_pending the next packet begins (before it: wiped)
    QByteArray m_passed;  // whole packets checked, for the host
    bool m_refusedOnce = false;
    bool m_ended = false;       // the link is gone or refused: nothing more goes to the host
    bool m_objectAdded = false; // the host lists this link among the object's listeners
    int m_heldReplies = 0;      // answers the gate holds back
    bool m_turnQueued = false; // another turn of reading is queued
    qint64 m_writeLimit = kMaxQueued;
    std::optional<uid_t> m_owner;
    std::shared_ptr<const int> m_share;
    std::function<void(const QString&)> m_refused;
    ReplyGate m_gate;
    std::vector<int> m_gatedMethods;
    std::map<qint32, int> m_gatedCalls; // serial id -> slot, of gated calls not yet answered
    QByteArray m_outPending;            // written by the host, not yet a whole packet
    QObject* m_life;                    // lives while the link is open (see ReplyGate)
};

} // namespace rolocal
