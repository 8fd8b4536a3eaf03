#include "ro_local/packet_check.h"

#include <QDataStream>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <memory>
#include <algorithm>
#include <atomic>
#include <utility>
#include <cstring>
#include <QMetaType>
#include <QtEndian>
#include <sys/socket.h>
#include <string.h>

namespace rolocal {

namespace {

thread_local std::optional<uid_t> t_linkUser;

// The packet types of the protocol a replica sends.
enum PacketType : quint16 {
    Handshake = 1,
    AddObject = 4,
    RemoveObject = 5,
    InvokePacket = 6,
    InvokeReplyPacket = 7,
    Ping = 10,
    Pong = 11,
};

// Reads QDataStream values (little-endian) off a packet, failing on any shortfall.
class Reader {
public:
    explicit Reader(const QByteArray& data) : m_data(data) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos == m_data.size(); }
    qsizetype pos() const { return m_pos; }

    template <class T>
    T number()
    {
        if (!take(sizeof(T)))
            return T{};
        return qFromLittleEndian<T>(m_data.constData() + m_pos - qsizetype(sizeof(T)));
    }
    QString string()
    {
        const quint32 bytes = number<quint32>();
        if (!m_ok || bytes == 0xFFFFFFFFu)
            return QString(); // a null string
        if (bytes % 2 != 0 || !take(bytes)) {
            m_ok = false;
            return QString();
        }
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(m_data.constData() + m_pos - bytes), bytes / 2);
    }
    // Checks a string's form without copying its characters (values may be secrets).
    void skipString()
    {
        const quint32 bytes = number<quint32>();
        if (m_ok && bytes != 0xFFFFFFFFu && (bytes % 2 != 0 || !take(bytes)))
            m_ok = false;
    }
    // A QVariant holding exactly `type`.
    bool variant(int type)
    {
        const quint32 id = number<quint32>();
        const qint8 isNull = number<qint8>();
        if (!m_ok || int(id) != type || (isNull != 0 && isNull != 1))
            return m_ok = false;
        switch (type) {
        case QMetaType::Bool: {
            const quint8 b = number<quint8>();
            return m_ok = m_ok && b <= 1;
        }
        case QMetaType::Int: number<qint32>(); return m_ok;
        case QMetaType::LongLong: number<qint64>(); return m_ok;
        case QMetaType::QString: skipString(); return m_ok;
        default: return m_ok = false; // no slot of the interface takes any other type
        }
    }

private:
    bool take(qsizetype n)
    {
        if (!m_ok || n < 0 || m_data.size() - m_pos < n)
            return m_ok = false;
        m_pos += n;
        return true;
    }

    const QByteArray& m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

// What a link sends may carry secrets (passwords, PINs), so its buffers never leave a copy in
// freed memory: they grow into a new block after wiping the old one, and consumed bytes are
// overwritten, not just skipped.
void wipeBytes(char* data, qsizetype size)
{
    if (size > 0)
        ::explicit_bzero(data, size_t(size));
}

// Room for `size` bytes in `buffer` without a reallocation that would leave the old block as it was.
void reserveWiped(QByteArray& buffer, qsizetype size)
{
    if (size <= buffer.capacity() && buffer.isDetached())
        return;
    QByteArray bigger;
    bigger.reserve(std::max(size, 2 * buffer.capacity()));
    bigger.append(buffer);
    if (buffer.isDetached())
        wipeBytes(buffer.data(), buffer.size());
    buffer.swap(bigger);
}

void appendWiped(QByteArray& buffer, const char* data, qsizetype size)
{
    reserveWiped(buffer, buffer.size() + size);
    buffer.append(data, size);
}

// Drops the first `count` bytes: the rest moves to the front and the freed tail is wiped.
void dropFrontWiped(QByteArray& buffer, qsizetype count)
{
    char* d = buffer.data();
    const qsizetype rest = buffer.size() - count;
    std::memmove(d, d + count, size_t(rest));
    wipeBytes(d + rest, count);
    buffer.truncate(rest);
}

void clearWiped(QByteArray& buffer)
{
    if (buffer.isDetached())
        wipeBytes(buffer.data(), buffer.size());
    buffer.truncate(0);
}

// Links whose next turn is queued (they had more to hand over than a turn takes).
std::atomic<int> g_turnsWaiting{0};

} // namespace

// The links of one thread that wait for another turn. Each pass of the event loop gives each
// of them one, in the order they asked, and after the sockets that became readable meanwhile
// (a zero timer runs after them): a link that was quiet is served before the busy links'
// next round, not after it, and one wake-up serves a whole round.
class Turns : public QObject {
public:
    static Turns& here()
    {
        thread_local std::unique_ptr<Turns> turns(new Turns);
        return *turns;
    }
    void add(CheckedDevice* link)
    {
        m_waiting.emplace_back(link);
        if (!m_timer.isActive())
            m_timer.start(0);
    }

private:
    Turns()
    {
        QObject::connect(&m_timer, &QTimer::timeout, this, &Turns::round);
    }
    void round()
    {
        // Those that ask again during the round wait for the next one.
        for (auto n = m_waiting.size(); n > 0 && !m_waiting.empty(); --n) {
            const QPointer<CheckedDevice> link = m_waiting.front();
            m_waiting.pop_front();
            if (link)
                link->takeTurn();
        }
        if (m_waiting.empty())
            m_timer.stop();
    }
    std::deque<QPointer<CheckedDevice>> m_waiting;
    QTimer m_timer;
};

QByteArray replyWithValue(const QByteArray& reply, qsizetype valueAt, const QVariant& value)
{
    QByteArray out = reply.left(valueAt);
    {
        QDataStream s(&out, QIODevice::WriteOnly | QIODevice::Append);
        s.setByteOrder(QDataStream::LittleEndian);
        s << value;
    }
    qToLittleEndian<qint32>(qint32(out.size() - 4), out.data());
    return out;
}

std::optional<uid_t> currentLinkUser()
{
    return t_linkUser;
}

LinkUserScope::LinkUserScope(std::optional<uid_t> uid) : m_outer(t_linkUser)
{
    t_linkUser = uid;
}

LinkUserScope::~LinkUserScope()
{
    t_linkUser = m_outer;
}

Interface interfaceOf(const QMetaObject& source, const QString& objectName)
{
    Interface iface{objectName, {}};
    for (int i = source.methodOffset(); i < source.methodCount(); ++i) {
        const QMetaMethod m = source.method(i);
        if (m.methodType() != QMetaMethod::Slot)
            continue;
        std::vector<int> types;
        for (int p = 0; p < m.parameterCount(); ++p)
            types.push_back(m.parameterType(p));
        iface.methods.push_back(std::move(types));
    }
    return iface;
}

int slotIndex(const QMetaObject& source, const char* name)
{
    int index = 0;
    for (int i = source.methodOffset(); i < source.methodCount(); ++i) {
        const QMetaMethod m = source.method(i);
        if (m.methodType() != QMetaMethod::Slot)
            continue;
        if (m.name() == name)
            return index;
        ++index;
    }
    return -1;
}

bool packetAllowed(const QByteArray& typeAndBody, const Interface& iface, CallInfo* info)
{
    Reader r(typeAndBody);
    const quint16 type = r.number<quint16>();
    if (!r.ok())
        return false;
    if (info)
        *info = CallInfo{type};
    switch (type) {
    case Handshake:
        r.string();
        return r.ok() && r.atEnd();
    case AddObject: {
        const QString name = r.string();
        const quint8 dynamic = r.number<quint8>();
        return r.ok() && r.atEnd() && dynamic <= 1 && name == iface.objectName;
    }
    case RemoveObject:
        return r.string() == iface.objectName && r.ok() && r.atEnd();
    case Ping:
    case Pong:
        return r.atEnd();
    case InvokePacket: {
        const QString name = r.string();
        const qint32 call = r.number<qint32>();
        const qint32 index = r.number<qint32>();
        const quint32 count = r.number<quint32>();
        // Only method calls (QMetaObject::InvokeMetaMethod) of a slot that exists, with its
        // arguments, each of its type.
        if (!r.ok() || name != iface.objectName || call != 0 || index < 0 || size_t(index) >= iface.methods.size())
            return false;
        const std::vector<int>& types = iface.methods[size_t(index)];
        if (count != types.size())
            return false;
        for (int t : types)
            if (!r.variant(t))
                return false;
        const qint32 serialId = r.number<qint32>();
        r.number<qint32>(); // property index
        if (info)
            *info = CallInfo{type, index, serialId};
        return r.ok() && r.atEnd();
    }
    default:
        return false;
    }
}

CheckedDevice::CheckedDevice(QIODevice* link, Interface iface, QObject* parent)
    : QIODevice(parent), m_link(link), m_iface(std::move(iface)), m_life(new QObject(this))
{
    QObject::connect(link, &QIODevice::readyRead, this, &CheckedDevice::onReadyRead);
    // A link that is gone leaves nothing buffered here, and hands the host nothing more.
    QObject::connect(link, &QObject::destroyed, this, [this] {
        end();
        m_pending = QByteArray();
        m_pendingAt = 0;
        m_passed = QByteArray();
    });
    QObject::connect(link, &QIODevice::bytesWritten, this, &QIODevice::bytesWritten);
    QObject::connect(link, &QIODevice::aboutToClose, this, &CheckedDevice::end);
    QObject::connect(link, &QIODevice::aboutToClose, this, &QIODevice::aboutToClose);
    if (link->metaObject()->indexOfSignal("disconnected()") >= 0) {
        QObject::connect(link, SIGNAL(disconnected()), this, SLOT(end()));
        QObject::connect(link, SIGNAL(disconnected()), this, SIGNAL(disconnected()));
    }
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

CheckedDevice::~CheckedDevice()
{
    if (m_turnQueued)
        --g_turnsWaiting;
    clearWiped(m_pending);
    clearWiped(m_passed);
}

void CheckedDevice::close()
{
    end();
    if (m_link)
        m_link->close();
    QIODevice::close();
}

void CheckedDevice::end()
{
    m_ended = true;
    clearWiped(m_pending);
    m_pendingAt = 0;
    clearWiped(m_passed);
    // Answers held for this link are no longer wanted: their keepers learn it now.
    delete std::exchange(m_life, nullptr);
}

qint64 CheckedDevice::readData(char* data, qint64 maxSize)
{
    if (m_ended)
        return 0;
    const qint64 n = qMin<qint64>(maxSize, m_passed.size());
    std::memcpy(data, m_passed.constData(), size_t(n));
    dropFrontWiped(m_passed, n);
    return n;
}

qint64 CheckedDevice::writeData(const char* data, qint64 size)
{
    if (!m_link || !m_link->isOpen() || m_refusedOnce)
        return size; // the peer is gone: what it would have been sent is dropped
    if (!m_gate)
        return sendOut(QByteArray::fromRawData(data, qsizetype(size)));
    if (m_outPending.size() + size > m_writeLimit) {
        refuse(QStringLiteral("it does not read what it is sent"));
        return size;
    }
    m_outPending.append(data, qsizetype(size));
    gateOutgoing();
    return size;
}

qint64 CheckedDevice::sendOut(const QByteArray& data)
{
    if (!m_link || !m_link->isOpen() || m_refusedOnce)
        return data.size();
    if (m_link->bytesToWrite() + data.size() > m_writeLimit) {
        // A client that stops reading is dropped, not buffered for ever.
        refuse(QStringLiteral("it does not read what it is sent"));
        return data.size();
    }
    return m_link->write(data);
}

void CheckedDevice::gateOutgoing()
{
    while (m_outPending.size() >= 6) {
        const qint32 size = qFromLittleEndian<qint32>(m_outPending.constData());
        if (size < 2) { // not a frame of the protocol: passed on as it is
            sendOut(std::exchange(m_outPending, QByteArray()));
            return;
        }
        if (m_outPending.size() - 4 < size)
            return;
        const QByteArray packet = m_outPending.left(4 + size);
        m_outPending.remove(0, 4 + size);
        const QByteArray body = packet.mid(4); // the reader keeps a reference: no temporary
        Reader r(body);
        if (r.number<quint16>() == InvokeReplyPacket) {
            r.string();
            const qint32 serialId = r.number<qint32>();
            const auto call = r.ok() ? m_gatedCalls.find(serialId) : m_gatedCalls.end();
            if (call != m_gatedCalls.end()) {
                const int method = call->second;
                m_gatedCalls.erase(call);
                QPointer<CheckedDevice> self(this);
                const qsizetype valueAt = 4 + r.pos();
                auto release = [self, packet, valueAt](const QVariant& value) {
                    if (!self)
                        return false;
                    --self->m_heldReplies;
                    if (self->m_ended || !self->m_link || !self->m_link->isOpen())
                        return false;
                    self->sendOut(value.isValid() ? replyWithValue(packet, valueAt, value) : packet);
                    return !self->m_ended;
                };
                ++m_heldReplies;
                if (m_gate(m_owner.value_or(uid_t(-1)), method, release, m_life))
                    continue;
                --m_heldReplies;
            }
        }
        sendOut(packet);
    }
}

void CheckedDevice::refuse(const QString& why)
{
    if (m_refusedOnce)
        return;
    m_refusedOnce = true;
    end();
    if (m_refused) {
        const LinkUserScope scope(m_owner);
        m_refused(why);
    }
    // The link ends on a later turn: a refusal may come while the host writes to its
    // listeners, and the host must not see one of them go in the middle of that (it drops the
    // link from the very list it is walking).
    if (QIODevice* link = m_link.data())
        QMetaObject::invokeMethod(
            link,
            [link] {
                if (auto* socket = qobject_cast<QLocalSocket*>(link))
                    socket->abort();
                else
                    link->close();
            },
            Qt::QueuedConnection);
}

qint64 CheckedDevice::readLink(char* to, qint64 size)
{
    // What the socket object has buffered (at most a byte, see ro_local), then the kernel's
    // queue straight into the wiped buffer.
    qint64 got = qMax<qint64>(m_link->read(to, size), 0);
    auto* socket = qobject_cast<QLocalSocket*>(m_link.data());
    if (socket && socket->socketDescriptor() >= 0 && got < size) {
        const ssize_t n = ::recv(int(socket->socketDescriptor()), to + got, size_t(size - got), MSG_DONTWAIT);
        if (n > 0)
            got += n;
    } else if (!socket && got < size) {
        got += qMax<qint64>(m_link->read(to + got, size - got), 0);
    }
    return got;
}

void CheckedDevice::onReadyRead()
{
    // A link with a turn queued takes it in its round, not a second one now.
    if (!m_turnQueued)
        takeTurn();
}

void CheckedDevice::takeTurn()
{
    if (std::exchange(m_turnQueued, false))
        --g_turnsWaiting;
    if (!m_link)
        return;
    if (m_refusedOnce || m_ended) {
        m_link->readAll();
        return;
    }
    // A turn hands the host at most kPacketsPerTurn packets and reads in bounded pieces: a link
    // that sends without pause takes its next turn after every other link's, instead of
    // holding the thread that serves them all.
    // The links that wait for a turn of their own split one turn with this one: a call of a
    // user who sends little then waits for a packet or so of each busy link, not a whole turn
    // of each, however many users keep sending.
    int packets = 0;
    const int waiting = 1 + qMax(0, g_turnsWaiting.load(std::memory_order_relaxed));
    const int perTurn =
        qMax(1, (m_share && *m_share > 1 ? qMax(1, kPacketsPerTurn / *m_share) : kPacketsPerTurn) / waiting);
    for (;;) {
        while (m_pending.size() - m_pendingAt >= 4 && packets < perTurn) {
            const char* at = m_pending.constData() + m_pendingAt;
            const qint32 size = qFromLittleEndian<qint32>(at);
            if (size < 2 || size > kMaxPacket) {
                refuse(QStringLiteral("a packet of %1 bytes").arg(size));
                return;
            }
            if (m_pending.size() - m_pendingAt - 4 < size)
                break;
            const QByteArray body = QByteArray::fromRawData(at + 4, size); // no copy
            CallInfo call;
            if (!packetAllowed(body, m_iface, &call)) {
                refuse(QStringLiteral("a malformed packet of type %1").arg(qFromLittleEndian<quint16>(body.constData())));
                return;
            }
            // The host keeps an entry per request for the object, and sends every signal once
            // per entry: a link has the object once, until it gives it back.
            if (call.type == AddObject) {
                if (m_objectAdded) {
                    refuse(QStringLiteral("it asks for the object again"));
                    return;
                }
                m_objectAdded = true;
            } else if (call.type == RemoveObject) {
                m_objectAdded = false;
            }
            // A gated call's reply is recognised by its serial id; one entry per call, dropped
            // when its reply goes out (a repeated id replaces the entry).
            if (m_gate && call.serialId >= 0 &&
                std::find(m_gatedMethods.begin(), m_gatedMethods.end(), call.method) != m_gatedMethods.end()) {
                if (m_heldReplies + int(m_gatedCalls.size()) >= kMaxHeldReplies) {
                    refuse(QStringLiteral("it has %1 calls waiting for their answers").arg(kMaxHeldReplies));
                    return;
                }
                m_gatedCalls[call.serialId] = call.method;
            }
            appendWiped(m_passed, at, 4 + size);
            // Wiped as it is handed on; the rest stays where it is until more must be read
            // (moving it after each packet would move a whole piece for every small call).
            wipeBytes(m_pending.data() + m_pendingAt, 4 + size);
            m_pendingAt += 4 + size;
            ++packets;
        }
        if (packets >= perTurn)
            break;
        if (m_pendingAt > 0)
            dropFrontWiped(m_pending, std::exchange(m_pendingAt, 0));
        const qsizetype had = m_pending.size();
        reserveWiped(m_pending, had + kReadPiece);
        m_pending.resize(had + kReadPiece); // within the reserved block
        const qint64 got = readLink(m_pending.data() + had, kReadPiece);
        m_pending.resize(had + qMax<qint64>(got, 0));
        if (got <= 0)
            break;
    }
    if (packets > 0) {
        const LinkUserScope scope(m_owner);
        emit readyRead();
    }
    if (m_link && !m_refusedOnce && !m_turnQueued && (packets >= perTurn || m_link->bytesAvailable() > 0)) {
        m_turnQueued = true;
        ++g_turnsWaiting;
        Turns::here().add(this);
    }
}

} // namespace rolocal
