// Crafted and mutated Qt Remote Objects packets against the real service program: every slot
// with missing, extra and wrongly typed arguments closes that link, and after thousands of
// random mutations of valid packets the service is still up and serves a well-formed client.
// Packets are built here with QDataStream from the methods' signatures in the generated
// interface, not with the service's own checker.
#include "ro_client/ro_frame.h"
#include "fake_vpn_fixture.h"
#include "netns.h"
#include "rep_TessalyInterface_replica.h"
#include "rep_TessalyInterface_source.h"
#include "ro_local/ro_local.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <iostream>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QProcess>
#include <QRandomGenerator>
#include <QRemoteObjectNode>
#include <QtEndian>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using fakevpn::residentKiB;
using fakevpn::waitUntil;

namespace {

const QString kObject = QStringLiteral("TessalyInterface");


QByteArray addObject()
{
    return roFrame(4, [](QDataStream& s) { s << kObject << false; });
}

QByteArray invoke(int index, const QVariantList& args, qint32 call = 0, const QString& object = kObject,
                  qint32 serialId = -1)
{
    return roFrame(6, [&](QDataStream& s) { s << object << call << qint32(index) << args << serialId << qint32(-1); });
}

// The interface's methods, name and argument types, as the generated class declares them.
std::vector<std::pair<std::string, std::vector<int>>> interfaceSlots()
{
    const QMetaObject& mo = TessalyInterfaceSource::staticMetaObject;
    std::vector<std::pair<std::string, std::vector<int>>> out;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        if (m.methodType() != QMetaMethod::Slot)
            continue;
        std::vector<int> types;
        for (int p = 0; p < m.parameterCount(); ++p)
            types.push_back(m.parameterType(p));
        out.push_back({m.name().toStdString(), types});
    }
    return out;
}

QVariantList validArgs(const std::vector<int>& types)
{
    QVariantList args;
    for (int t : types) {
        switch (t) {
        case QMetaType::LongLong: args << QVariant(qint64(0)); break;
        case QMetaType::QString: args << QVariant(QStringLiteral("/nonexistent/fuzz/x")); break;
        case QMetaType::Bool: args << QVariant(false); break;
        default: args << QVariant(1); break;
        }
    }
    return args;
}

// A raw link to the service's socket.
class Link {
public:
    explicit Link(const QString& path) : m_path(path) {}
    ~Link() { leave(); }
    bool open()
    {
        m_socket.connectToServer(m_path);
        return m_socket.waitForConnected(5000);
    }
    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    bool closedByService()
    {
        return waitUntil([&] {
            m_received += m_socket.readAll();
            return m_socket.state() == QLocalSocket::UnconnectedState;
        }, 5000);
    }
    // Whether a reply packet (type 7) came back since the last one looked for.
    bool receivedReply() { return received(7); }
    // Whether a packet of `type` came back (a signal is an invoke packet, type 6) after the
    // packets already looked at.
    bool received(quint16 type, int ms = 5000)
    {
        return waitUntil([&] {
            m_received += m_socket.readAll();
            qint32 size = 0;
            quint16 got = 0;
            while (header(m_received, m_seen, size, got) && m_received.size() - m_seen - 4 >= size) {
                m_seen += 4 + size;
                if (got == type)
                    return true;
            }
            return false;
        }, ms);
    }
    // The same without the event loop: blocks on the socket alone (for many links in a row).
    bool replied()
    {
        QDeadlineTimer deadline(5000);
        for (;;) {
            m_received += m_socket.readAll();
            qint32 size = 0;
            quint16 type = 0;
            for (qsizetype at = 0; header(m_received, at, size, type); at += 4 + size)
                if (type == 7)
                    return true;
            if (deadline.hasExpired() || !m_socket.waitForReadyRead(int(deadline.remainingTime())))
                return false;
        }
    }
    void leave() { m_socket.abort(); }

private:
    // The size and type of the packet whose header starts at `at` (read as the replica frames
    // them, with QDataStream); false until its 6 header bytes have come, or when its size
    // cannot hold its own type.
    static bool header(const QByteArray& bytes, qsizetype at, qint32& size, quint16& type)
    {
        if (bytes.size() - at < 6)
            return false;
        QDataStream s(bytes.sliced(at, 6));
        s.setByteOrder(QDataStream::LittleEndian);
        s >> size >> type;
        return size >= 2;
    }

    QString m_path;
    QLocalSocket m_socket;
    QByteArray m_received;
    qsizetype m_seen = 0;
};

class PacketFuzz : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        if (const QString why = netns::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(dir.isValid());
        ns = std::make_unique<netns::Namespace>(QStringLiteral("fuzz"));
        ASSERT_TRUE(ns->ok());
    }
    void TearDown() override
    {
        fakevpn::stopProcess(service);
        ns.reset();
        // Under the sanitizers a report is a failure even where the service lived on.
        QFile out(dir.filePath(QStringLiteral("service.out")));
        const QByteArray text = out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
        EXPECT_FALSE(text.contains("ERROR: AddressSanitizer") || text.contains("runtime error:")) << text.constData();
    }
    void startService()
    {
        const QString program = dir.filePath(QStringLiteral("OrvaneVPNSvc"));
        ASSERT_TRUE(QFile::link(QStringLiteral(ORVANE_SERVICE_PROGRAM), program));
        socket = dir.filePath(QStringLiteral("run/tessaly.sock"));
        QStringList args = ns->exec();
        args << program << QStringList{"--backend", "standard", "--socket", socket, "--group", "no-such-group-orvt"};
        service.setProcessChannelMode(QProcess::MergedChannels);
        service.setStandardOutputFile(dir.filePath(QStringLiteral("service.out")));
        service.start(args.takeFirst(), args);
        ASSERT_TRUE(service.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, 15000));
    }
    QByteArray serviceLog() const
    {
        QFile f(dir.filePath(QStringLiteral("log.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool wellFormedClientServed()
    {
        QRemoteObjectNode node;
        if (!rolocal::connectNode(&node, socket, rolocal::superUser(), 5000))
            return false;
        std::unique_ptr<TessalyInterfaceReplica> replica(node.acquire<TessalyInterfaceReplica>());
        if (!replica->waitForSource(5000))
            return false;
        auto reply = replica->create();
        return waitUntil([&] { return reply.isFinished(); }) && reply.error() == QRemoteObjectPendingCall::NoError;
    }

    QTemporaryDir dir;
    std::unique_ptr<netns::Namespace> ns;
    QString socket;
    QProcess service;
};

// A value of another kind than `type`, for the wrongly typed rows.
QVariant otherThan(int type)
{
    return type == QMetaType::QString ? QVariant(qint64(5)) : QVariant(QStringLiteral("x"));
}

} // namespace

TEST_F(PacketFuzz, EverySlotWithWrongArgumentsClosesOnlyThatLink)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const auto methods = interfaceSlots();
    ASSERT_EQ(methods.size(), 30u);
    std::vector<std::pair<std::string, QByteArray>> rows;
    for (size_t i = 0; i < methods.size(); ++i) {
        const auto& [name, types] = methods[i];
        QVariantList args = validArgs(types);
        if (!types.empty()) {
            QVariantList fewer = args;
            fewer.removeLast();
            rows.push_back({name + " missing", invoke(int(i), fewer)});
            for (size_t p = 0; p < types.size(); ++p) {
                QVariantList wrong = args;
                wrong[qsizetype(p)] = otherThan(types[p]);
                rows.push_back({name + " wrong type " + std::to_string(p), invoke(int(i), wrong)});
            }
        }
        QVariantList more = args;
        more << QVariant(qint64(1));
        rows.push_back({name + " extra", invoke(int(i), more)});
    }
    rows.push_back({"index past the methods", invoke(int(methods.size()), {})});
    rows.push_back({"negative index", invoke(-1, {})});
    rows.push_back({"property write", invoke(0, {}, 2)});
    rows.push_back({"another object", invoke(0, {}, 0, QStringLiteral("Other"))});
    rows.push_back({"unknown packet type", roFrame(999, [](QDataStream&) {})});
    rows.push_back({"reply packet from a client", roFrame(7, [](QDataStream& s) { s << QStringLiteral("TessalyInterface"); })});
    QByteArray huge = invoke(0, {});
    qToLittleEndian<qint32>(0x7fffffff, huge.data());
    rows.push_back({"huge size", huge});
    QByteArray negative = invoke(0, {});
    qToLittleEndian<qint32>(-8, negative.data());
    rows.push_back({"negative size", negative});

    for (const auto& [what, bytes] : rows) {
        SCOPED_TRACE(what);
        Link link(socket);
        ASSERT_TRUE(link.open());
        link.send(addObject());
        link.send(bytes);
        EXPECT_TRUE(link.closedByService()) << what;
    }
    EXPECT_EQ(service.state(), QProcess::Running);
    EXPECT_TRUE(wellFormedClientServed());
    // Each refusal is logged once, naming the link's user.
    EXPECT_TRUE(serviceLog().contains("Closed the link of uid 0: a malformed packet"));

    // A valid call on a link passes; a bad one after it closes the link.
    Link link(socket);
    ASSERT_TRUE(link.open());
    link.send(addObject());
    link.send(invoke(0, {}, 0, QStringLiteral("TessalyInterface"), 7)); // create, reply wanted
    EXPECT_TRUE(link.receivedReply());
    link.send(invoke(6, {QVariant(qint64(0))}));
    EXPECT_TRUE(link.closedByService());
}

TEST_F(PacketFuzz, RandomMutationsOfValidPacketsLeaveTheServiceUp)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const auto methods = interfaceSlots();
    // Valid calls to mutate: everything but the methods that run tools or the self-test, or
    // make folders (a mutation may still reach them through the index: the service runs in a
    // network namespace of its own, where a TAP device it makes goes with the namespace).
    std::vector<QByteArray> valid;
    for (size_t i = 0; i < methods.size(); ++i) {
        const std::string& name = methods[i].first;
        if (name == "installTapAdapter" || name == "removeTapAdapter" || name == "checkCorrectness" ||
            name == "setupCrashPath" || name == "connect" || name == "reloadServer" || name == "disconnect")
            continue;
        valid.push_back(invoke(int(i), validArgs(methods[i].second), 0, QStringLiteral("TessalyInterface"), int(i) + 1));
    }
    QRandomGenerator rng(20261217);
    constexpr int kMutations = 3000;
    for (int n = 0; n < kMutations; ++n) {
        QByteArray p = valid[rng.bounded(int(valid.size()))];
        switch (rng.bounded(4)) {
        case 0: // flip bytes
            for (int k = 1 + rng.bounded(4); k > 0; --k)
                p[rng.bounded(int(p.size()))] = char(rng.bounded(256));
            break;
        case 1: // cut short, size field kept or fixed
            p.truncate(4 + rng.bounded(int(p.size()) - 4));
            if (rng.bounded(2))
                qToLittleEndian<qint32>(qint32(p.size() - 4), p.data());
            break;
        case 2: // grow, size field fixed
            for (int k = 1 + rng.bounded(16); k > 0; --k)
                p.append(char(rng.bounded(256)));
            qToLittleEndian<qint32>(qint32(p.size() - 4), p.data());
            break;
        default: // a byte of the header (size, type, name length, call, index, count)
            p[rng.bounded(qMin(60, int(p.size())))] = char(rng.bounded(256));
            break;
        }
        Link link(socket);
        ASSERT_TRUE(link.open()) << "the service stopped accepting after " << n << " mutations";
        link.send(addObject());
        link.send(p);
        link.leave();
        if (n % 500 == 0) {
            ASSERT_EQ(service.state(), QProcess::Running) << "after " << n << " mutations";
        }
    }
    EXPECT_EQ(service.state(), QProcess::Running);
    EXPECT_TRUE(wellFormedClientServed());
}

namespace {
qint64 openFiles(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
}
} // namespace

// Links coming and going a fixed number of times: the service's open files return to their
// level (each closed link's socket is freed), and so does its memory (what Qt keeps of closed
// links goes with the idle user's host).
TEST_F(PacketFuzz, LinksComingAndGoingLeaveNoOpenFiles)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const qint64 pid = service.processId();
    const auto methods = interfaceSlots();
    int disconnectAll = -1;
    for (size_t i = 0; i < methods.size(); ++i)
        if (methods[i].first == "disconnectAll")
            disconnectAll = int(i);
    ASSERT_GE(disconnectAll, 0);
    auto churn = [&](int count) {
        for (int n = 0; n < count; ++n) {
            Link link(socket);
            ASSERT_TRUE(link.open());
            link.send(addObject());
            link.send(invoke(disconnectAll, {}, 0, kObject, n + 1)); // with a reply
            ASSERT_TRUE(link.receivedReply());
        }
        waitUntil([] { return false; }, 300); // the service sees the last ones go
    };
    ASSERT_NO_FATAL_FAILURE(churn(200)); // the user's controller is made once, allocators warm
    const qint64 files = openFiles(pid);
    [[maybe_unused]] const qint64 memory = residentKiB(pid); // unread under the sanitizer
    ASSERT_NO_FATAL_FAILURE(churn(2000));
    // Back to the level once the service has seen the last links go (a loaded machine may take
    // longer than the pause above); a link the level was taken beside may have gone since.
    EXPECT_TRUE(waitUntil([&] { return openFiles(pid) <= files; }, 60000)) << openFiles(pid) << " open, " << files << " before";
#if !defined(__SANITIZE_ADDRESS__) // the sanitizer holds freed memory back on purpose
    // Kept per closed link, this would be about 6.6 MiB (about 3.3 KiB a link); the allocator's
    // own retention varies between machines by a few MiB, so the bound sits below the leak.
    EXPECT_LT(residentKiB(pid) - memory, 6 * 1024) << memory << " KiB before";
#endif
    EXPECT_TRUE(wellFormedClientServed());
}

// The same while one link of the same user stays open all along, as the desktop client's does:
// each closed link's state is freed when it closes, not when the user's last link goes.
TEST_F(PacketFuzz, LinksComingAndGoingBesideAnOpenLinkLeaveMemoryFlat)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const qint64 pid = service.processId();
    const auto methods = interfaceSlots();
    int disconnectAll = -1;
    for (size_t i = 0; i < methods.size(); ++i)
        if (methods[i].first == "disconnectAll")
            disconnectAll = int(i);
    ASSERT_GE(disconnectAll, 0);
    Link held(socket);
    ASSERT_TRUE(held.open());
    held.send(addObject());
    held.send(invoke(disconnectAll, {}, 0, kObject, 1));
    ASSERT_TRUE(held.receivedReply());
    auto churn = [&](int count) {
        for (int n = 0; n < count; ++n) {
            Link link(socket);
            ASSERT_TRUE(link.open());
            link.send(addObject());
            link.send(invoke(disconnectAll, {}, 0, kObject, n + 1));
            ASSERT_TRUE(link.replied());
        }
        waitUntil([] { return false; }, 300); // the service sees the last ones go
    };
    ASSERT_NO_FATAL_FAILURE(churn(300));
    const qint64 files = openFiles(pid);
    const qint64 memory = residentKiB(pid);
    QElapsedTimer clock;
    clock.start();
    ASSERT_NO_FATAL_FAILURE(churn(10000));
    std::cout << "[ 10000 links beside an open one ] " << clock.elapsed() << " ms, resident "
              << memory << " -> " << residentKiB(pid) << " KiB" << std::endl;
    EXPECT_TRUE(waitUntil([&] { return openFiles(pid) <= files; }, 60000)) << openFiles(pid) << " open, " << files << " before";
#if !defined(__SANITIZE_ADDRESS__)
    // Kept per closed link, this would be over 30 MiB (about 3.3 KiB a link).
    EXPECT_LT(residentKiB(pid) - memory, 3 * 1024) << memory << " KiB before";
#endif
    held.send(invoke(disconnectAll, {}, 0, kObject, 2));
    EXPECT_TRUE(held.receivedReply());
}

namespace {
// Sends `bytes` on a link of its own without reading a byte of what comes back; true once the
// service has closed the link (within 30 s).
bool sendUntilDropped(const QString& path, const QByteArray& bytes)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    bool closed = false;
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0) {
            closed = errno == EPIPE || errno == ECONNRESET;
            break;
        }
        at += n;
    }
    pollfd p{fd, POLLRDHUP, 0};
    if (!closed && ::poll(&p, 1, 30000) == 1 && (p.revents & (POLLRDHUP | POLLHUP)) != 0)
        closed = true;
    ::close(fd);
    return closed;
}

int slotNamed(const char* name)
{
    return rolocal::slotIndex(TessalyInterfaceSource::staticMetaObject, name);
}
} // namespace

// 300 000 requests for the object on one link that reads nothing, then the drop: the service
// keeps no trace of the link, so a signal to the user's other link and that link's own end
// (which drops the user's host) find nothing of it. A link asks for the object once.
TEST_F(PacketFuzz, ManyObjectRequestsOnALinkThenItsDropLeaveNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    Link held(socket);
    ASSERT_TRUE(held.open());
    held.send(addObject());
    held.send(invoke(slotNamed("disconnectAll"), {}, 0, kObject, 1));
    ASSERT_TRUE(held.receivedReply());

    const QByteArray one = addObject();
    QByteArray flood;
    flood.reserve(one.size() * 300000);
    for (int i = 0; i < 300000; ++i)
        flood += one;
    EXPECT_TRUE(sendUntilDropped(socket, flood));
    ASSERT_EQ(service.state(), QProcess::Running);

    // A connection of the user's that cannot start tells her links (fatalError, disconnected).
    held.send(invoke(slotNamed("connect"), {QVariant(qint64(4242))}));
    EXPECT_TRUE(held.received(6, 15000)) << "no signal reached the open link";
    held.send(invoke(slotNamed("disconnectAll"), {}, 0, kObject, 2));
    EXPECT_TRUE(held.receivedReply());
    ASSERT_EQ(service.state(), QProcess::Running);

    // Her last link goes, and with it her host.
    held.leave();
    waitUntil([] { return false; }, 500);
    ASSERT_EQ(service.state(), QProcess::Running);
    EXPECT_TRUE(wellFormedClientServed());
    EXPECT_TRUE(serviceLog().contains("it asks for the object again")) << serviceLog().right(2000).constData();
}

// Sequences of calls (valid, repeated requests for the object, calls whose answers are held)
// sent on links that then drop without reading, beside a link that stays: the service
// survives every drop and still signals and answers the open link.
TEST_F(PacketFuzz, SequencesFollowedByADropLeaveTheServiceWhole)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    Link held(socket);
    ASSERT_TRUE(held.open());
    held.send(addObject());
    held.send(invoke(slotNamed("disconnectAll"), {}, 0, kObject, 1));
    ASSERT_TRUE(held.receivedReply());
    const QByteArray removeObject = roFrame(5, [](QDataStream& s) { s << kObject; });
    const std::vector<QByteArray> pieces = {
        addObject(),
        removeObject,
        invoke(slotNamed("create"), {}, 0, kObject, 3),
        invoke(slotNamed("disconnectAll"), {}, 0, kObject, 4),
        // Not uninitializeAll: a dropped link's packets may still be handled after the probe
        // below, and would remove the probe's connection before it tells anything.
        invoke(slotNamed("uninitialize"), {QVariant(qint64(1))}),
        invoke(slotNamed("setVerboseMode"), {QVariant(qint64(1)), QVariant(QStringLiteral("4"))}),
        roFrame(10, [](QDataStream&) {}), // ping
    };
    QRandomGenerator rng(20261218);
    for (int n = 0; n < 400; ++n) {
        QByteArray bytes = addObject();
        const int count = 1 + rng.bounded(n % 10 == 0 ? 2000 : 40);
        for (int k = 0; k < count; ++k)
            bytes += pieces[rng.bounded(int(pieces.size()))];
        Link link(socket);
        ASSERT_TRUE(link.open()) << "the service stopped accepting after " << n << " sequences";
        link.send(bytes);
        if (rng.bounded(2))
            waitUntil([] { return false; }, 2); // some drops come while the service still reads
        link.leave();
        if (n % 50 == 0) {
            // A signal to the open link after each batch of drops.
            held.send(invoke(slotNamed("connect"), {QVariant(qint64(5000 + n))}));
            ASSERT_TRUE(held.received(6, 15000)) << "after " << n << " sequences";
            ASSERT_EQ(service.state(), QProcess::Running) << "after " << n << " sequences";
        }
    }
    held.send(invoke(slotNamed("disconnectAll"), {}, 0, kObject, 2));
    EXPECT_TRUE(held.receivedReply());
    held.leave();
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(service.state(), QProcess::Running);
    EXPECT_TRUE(wellFormedClientServed());
}
