// The controller's bookkeeping, and the controller over a real Remote Objects connection.
#include "ro_client/ro_frame.h"
#include "fake_vpn_fixture.h"
#include "management_interface.h"
#include "tessaly.h"

#include "rep_TessalyInterface_replica.h"
#include "ro_local/ro_local.h"

#include <numeric>
#include <set>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRemoteObjectHost>
#include <QRemoteObjectNode>
#include <QDataStream>
#include <QSignalSpy>
#include <QPointer>
#include <QThread>
#include <QtEndian>
#include <functional>

using fakevpn::waitUntil;

// An id is handed out as an id only: its connection is made when a call stores something on
// it or starts it, and never for an id the user does not hold. Each call that names such an
// id, repeated, is refused once with the reason, and makes nothing.
TEST(TessalyController, Ids)
{
    testApp();
    Tessaly t;
    QSignalSpy errors(&t, &Tessaly::error);
    QSignalSpy reported(&t, &Tessaly::reported);
    EXPECT_EQ(t.create(), 0);
    EXPECT_EQ(t.create(), 1);
    EXPECT_EQ(t.idCount(), 2u);
    EXPECT_EQ(t.connectionCount(), 0u);

    const std::vector<std::function<void(qint64)>> calls = {
        [&](qint64 id) { t.setConfig(id, QStringLiteral("/x.ovpn")); },
        [&](qint64 id) { t.setLog(id, QStringLiteral("/x.log")); },
        [&](qint64 id) { t.setVerboseMode(id, QStringLiteral("4")); },
        [&](qint64 id) { t.setProxyUsage(id, true); },
        [&](qint64 id) { t.setRedirectGateway(id, true); },
        [&](qint64 id) { t.connect(id); },
        [&](qint64 id) { t.disconnect(id); },
        [&](qint64 id) { t.reset(id); },
        [&](qint64 id) { t.shutdown(id); },
        [&](qint64 id) { t.reinitialize(id); },
        [&](qint64 id) { t.reloadServer(id); },
        [&](qint64 id) { t.replyPassword(id, QStringLiteral("pw")); },
        [&](qint64 id) { t.replyConfirmation(id, QStringLiteral("kind"), true); },
        [&](qint64 id) { t.uninitialize(id); },
    };
    for (int round = 0; round < 3; ++round)
        for (const qint64 id : {qint64(3), qint64(-1)})
            for (const auto& call : calls)
                call(id);
    EXPECT_EQ(t.connectionCount(), 0u);
    EXPECT_EQ(t.idCount(), 2u);
    EXPECT_FALSE(t.connection(3));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0][0].toLongLong(), 3);
    EXPECT_EQ(errors[0][1].toString(), QStringLiteral("Connection 3 is not one of this user's"));
    EXPECT_EQ(errors[1][0].toLongLong(), -1);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[0][1].toString(), QStringLiteral("unknown-connection"));
    EXPECT_TRUE(reported[0][2].toStringList().isEmpty());

    // Her own ids: a call that stores something keeps it with the id and makes nothing, nor
    // does one that only acts on a running connection.
    t.disconnect(0);
    t.reinitialize(0);
    t.replyPassword(0, QStringLiteral("pw"));
    t.setConfig(1, QStringLiteral("/y.ovpn"));
    EXPECT_EQ(t.connectionCount(), 0u);
    ASSERT_TRUE(t.stored(1));
    EXPECT_EQ(t.stored(1)->configPath, QStringLiteral("/y.ovpn"));

    // A removed id is no longer hers.
    t.uninitialize(1);
    EXPECT_FALSE(t.stored(1));
    t.setRedirectGateway(1, false);
    EXPECT_FALSE(t.stored(1));
    EXPECT_EQ(errors.size(), 3);

    t.uninitializeAll();
    EXPECT_EQ(t.connectionCount(), 0u);
    EXPECT_EQ(t.idCount(), 0u);
    EXPECT_TRUE(t.disconnectAll());
    EXPECT_EQ(t.create(), 2);
    // A client that starts again (uninitializeAll) is not told again what it was told.
    t.connect(3);
    t.connect(1);
    EXPECT_EQ(errors.size(), 3);
    t.connect(4);
    EXPECT_EQ(errors.size(), 4);
}

TEST(TessalyController, SettingsPerConnectionAndForAll)
{
    testApp();
    Tessaly t;
    // Nothing to apply to yet: later connections keep their defaults.
    t.setDNSUsage(true);
    t.setSelfOCSPCheck(true);
    t.setProxy(QStringLiteral("p"), 8080, true);
    const qint64 a = t.create();
    const qint64 b = t.create();
    const qint64 late = t.create();
    t.setVerboseMode(a, QStringLiteral("1"));
    const QStringList defaults = t.argumentsFor(a);
    EXPECT_EQ(defaults.size(), 16);

    t.setProxyUsage(a, true);
    t.setProxy(QStringLiteral("proxy"), 3128, true);
    t.setDNSUsage(true);
    t.setSelfOCSPCheck(true);
    t.setRedirectGateway(b, true);
    t.setVerboseMode(a, QStringLiteral("6"));
    t.setVerboseMode(b, QStringLiteral("9"));
    t.setPassword(a, QStringLiteral("ignored"));
    EXPECT_EQ(t.argumentsFor(a).mid(15),
              (QStringList{"6", "--self-ocsp-check", "--http-proxy", "proxy", "3128", "stdin", "basic", "--allow-pull-fqdn",
                           "--block-outside-dns"}));
    EXPECT_EQ(t.argumentsFor(b).mid(15),
              (QStringList{"1", "--self-ocsp-check", "--allow-pull-fqdn", "--block-outside-dns", "--redirect-gateway", "def1"}));
    // A connection made later, for an id handed out before those settings, has them too.
    t.setVerboseMode(late, QStringLiteral("4"));
    t.setProxyUsage(late, true);
    EXPECT_EQ(t.argumentsFor(late).mid(15),
              (QStringList{"4", "--self-ocsp-check", "--http-proxy", "proxy", "3128", "stdin", "basic", "--allow-pull-fqdn",
                           "--block-outside-dns"}));

    // disableProxy empties host and port; the allowed flag and the authentication flag stay.
    t.disableProxy();
    EXPECT_FALSE(t.argumentsFor(a).contains(QStringLiteral("--http-proxy")));
    const qint64 after = t.create();
    t.setVerboseMode(after, QStringLiteral("4"));
    EXPECT_EQ(t.argumentsFor(after), defaults.mid(0, 15) + QStringList{"4"});
    t.setProxy(QStringLiteral("again"), 1, true);
    EXPECT_TRUE(t.argumentsFor(a).contains(QStringLiteral("basic")));
    // All of it kept by her ids: no connection was made for it.
    EXPECT_EQ(t.connectionCount(), 0u);
}

namespace {

class RemoteTessaly : public fakevpn::ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        ASSERT_TRUE(host.setHostUrl(QUrl(rolocal::externalScheme() + QStringLiteral(":tessaly")),
                                    QRemoteObjectHost::AllowExternalRegistration));
        server = std::make_unique<rolocal::LocalHostServer>(&host, policy());
        ASSERT_TRUE(server->listen(socketPath())) << server->errorString().toStdString();
        ASSERT_TRUE(host.enableRemoting(t.get()));
    }
    void TearDown() override
    {
        replica.reset();
        host.disableRemoting(t.get());
        server.reset();
        ControllerFixture::TearDown();
    }
    virtual rolocal::PeerPolicy policy() { return rolocal::sameUser(); }
    QString socketPath() const { return path(QStringLiteral("tessaly.sock")); }

    bool acquire()
    {
        QString error;
        if (!rolocal::connectNode(&node, socketPath(), rolocal::sameUser(), 5000, &error))
            return false;
        replica.reset(node.acquire<TessalyInterfaceReplica>());
        return replica->waitForSource(5000);
    }

    QRemoteObjectHost host;
    std::unique_ptr<rolocal::LocalHostServer> server;
    QRemoteObjectNode node;
    std::unique_ptr<TessalyInterfaceReplica> replica;
};

template <class T>
T result(QRemoteObjectPendingReply<T> reply)
{
    EXPECT_TRUE(waitUntil([&] { return reply.isFinished(); }));
    return reply.returnValue();
}

} // namespace

TEST_F(RemoteTessaly, CallsRepliesAndRelayedSignals)
{
    ASSERT_TRUE(acquire());
    EXPECT_EQ(result(replica->create()), 0);
    const qint64 id = result(replica->create());
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(result(replica->disconnectAll()));
    EXPECT_EQ(result(replica->removeTapAdapter(QStringLiteral("not a guid"))), false);

    replica->setConfig(id, script(QStringLiteral("remote.ovpn"),
                                  {"listen", "accept", "send >HOLD:w Waiting for hold release:0", "expect hold release",
                                   "send >PASSWORD:w Need 'Private Key' password", "expect password 'Private Key' \"pw\"",
                                   "send >STATE:w 1,CONNECTED,SUCCESS", "send >BYTECOUNT:w 6000000000,7",
                                   "send >FATAL:w CERT_BAD", "send >INFO:w CERT_EXPIRED_TIME 14", "serve"}));
    replica->setLog(id, path(QStringLiteral("remote.log")));
    replica->setVerboseMode(id, QStringLiteral("6"));

    QSignalSpy needPassword(replica.get(), &TessalyInterfaceReplica::needPassword);
    QSignalSpy connected(replica.get(), &TessalyInterfaceReplica::connected);
    QSignalSpy bytes(replica.get(), &TessalyInterfaceReplica::bytesCount);
    QSignalSpy errors(replica.get(), &TessalyInterfaceReplica::errorWithId);
    QSignalSpy expiry(replica.get(), &TessalyInterfaceReplica::certificateExpiresAfter);
    QSignalSpy disconnected(replica.get(), &TessalyInterfaceReplica::disconnected);
    QObject::connect(replica.get(), &TessalyInterfaceReplica::needPassword, replica.get(),
                     [&](qint64 who, const QString&) { replica->replyPassword(who, QStringLiteral("pw")); });

    replica->connect(id);
    ASSERT_TRUE(waitUntil([&] { return expiry.size() == 1; }));
    ASSERT_EQ(needPassword.size(), 1);
    EXPECT_EQ(needPassword[0][0].toLongLong(), id);
    EXPECT_EQ(needPassword[0][1].toString(), QString());
    ASSERT_EQ(connected.size(), 1);
    EXPECT_EQ(connected[0][1].toString(), QStringLiteral("1,CONNECTED,SUCCESS"));
    ASSERT_EQ(bytes.size(), 1);
    EXPECT_EQ(bytes[0][1].toULongLong(), 6000000000ULL);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][1].value<TessalyInterfaceReplica::ERROR_ID>(), TessalyInterfaceReplica::BAD_CERTIFICATE);
    EXPECT_EQ(expiry[0][0].toLongLong(), 14);
    EXPECT_EQ(lines(QStringLiteral("argv.txt")).mid(15, 1), QStringList{"6"});

    replica->disconnect(id);
    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }));
    EXPECT_EQ(disconnected[0][0].toLongLong(), id);
    EXPECT_TRUE(lines(QStringLiteral("commands.log")).contains(QStringLiteral("signal SIGTERM")));
}

namespace {
class RemoteTessalyRefusingPeers : public RemoteTessaly {
protected:
    rolocal::PeerPolicy policy() override
    {
        return [](uid_t, gid_t) { return false; };
    }
};
} // namespace

TEST_F(RemoteTessalyRefusingPeers, UncheckedPeerNeverReachesTheController)
{
    QSignalSpy refused(server.get(), &rolocal::LocalHostServer::peerRefused);
    EXPECT_FALSE(acquire());
    EXPECT_EQ(refused.size(), 1);
    EXPECT_EQ(t->connectionCount(), 0u);
}

TEST_F(RemoteTessaly, ClientRefusesAServiceOfAnUntrustedUser)
{
    QString error;
    QRemoteObjectNode other;
    EXPECT_FALSE(rolocal::connectNode(&other, socketPath(), [](uid_t, gid_t) { return false; }, 2000, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(RemoteTessaly, ClientsComeAndGo)
{
    for (int round = 0; round < 3; ++round) {
        auto client = std::make_unique<QRemoteObjectNode>();
        ASSERT_TRUE(rolocal::connectNode(client.get(), socketPath(), rolocal::sameUser()));
        std::unique_ptr<TessalyInterfaceReplica> r(client->acquire<TessalyInterfaceReplica>());
        ASSERT_TRUE(r->waitForSource(5000));
        EXPECT_EQ(result(r->create()), round);
        r.reset();
        client.reset();
        waitUntil([] { return false; }, 100); // the service notices the client is gone
    }
    EXPECT_EQ(t->idCount(), 3u);
    // Signals sent after every client left go nowhere, without harm.
    emit t->certificateExpiresAfter(1);
    waitUntil([] { return false; }, 50);
}

// A client of an earlier build answers an error by ending the connection it names, -1 for a
// refused create (reinitialize, and a connect for good measure): over the socket, the service
// tells each refusal once, makes nothing for an id she was never given, and the round ends.
TEST_F(RemoteTessaly, ACallNamingAnIdSheWasNeverGivenIsRefusedOnceAndMakesNothing)
{
    t->setIdLimit(2);
    ASSERT_TRUE(acquire());
    QSignalSpy errors(replica.get(), &TessalyInterfaceReplica::error);
    QSignalSpy reported(replica.get(), &TessalyInterfaceReplica::reported);
    QObject::connect(replica.get(), &TessalyInterfaceReplica::error, replica.get(), [&](qint64 id, const QString&) {
        replica->reinitialize(id);
        replica->connect(id);
    });
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(result(replica->create()), i < 2 ? i : -1);
    for (int i = 0; i < 3; ++i) {
        replica->setConfig(777, QStringLiteral("/x.ovpn"));
        replica->connect(777);
    }
    EXPECT_TRUE(result(replica->disconnectAll())); // answered after every call before it
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(result(replica->disconnectAll()));
    ASSERT_EQ(errors.size(), 3);
    EXPECT_EQ(errors[0][1].toString(), QStringLiteral("Too many connection ids: 2 at most"));
    EXPECT_EQ(errors[1][1].toString(), QStringLiteral("Connection -1 is not one of this user's"));
    EXPECT_EQ(errors[2][1].toString(), QStringLiteral("Connection 777 is not one of this user's"));
    EXPECT_EQ(reported.size(), 3);
    EXPECT_EQ(t->connectionCount(), 0u);
    EXPECT_EQ(t->idCount(), 2u);
    EXPECT_FALSE(t->connection(777));
}

// A link whose peer credentials cannot be read is refused, whatever the policy would say: the
// controller never takes a call of an unknown caller for root's.
TEST_F(RemoteTessaly, PeerWithoutCredentialsIsRefused)
{
    server->setCredentialReader([](int) { return std::optional<peercred::Credentials>(); });
    QSignalSpy refused(server.get(), &rolocal::LocalHostServer::peerRefused);
    EXPECT_FALSE(acquire());
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0][0].value<uid_t>(), uid_t(-1));
    EXPECT_EQ(t->connectionCount(), 0u);
}

// The service wipes a password, PIN or code it was handed once the reply is written: the
// buffer the call's copies share reads as zeros afterwards.
TEST(TessalyController, SecretsAreWipedAfterUse)
{
    testApp();
    Tessaly t;
    const qint64 id = t.create();
    auto handed = [] { return QString::fromLatin1("hunter2-%1").arg(7); }; // heap data, not a literal
    const QString zeros(9, QChar(0));
    QString pwd = handed();
    const QString pwdCopy = pwd;
    t.replyPassword(id, pwd);
    EXPECT_EQ(pwdCopy, zeros);
    QString pin = handed();
    const QString pinCopy = pin;
    t.replyPasswordToken(id, QStringLiteral("Card1 token"), pin);
    EXPECT_EQ(pinCopy, zeros);
    QString code = handed();
    const QString codeCopy = code;
    t.reply2fa(id, QStringLiteral("bob"), code);
    EXPECT_EQ(codeCopy, zeros);
    QString proxy = handed();
    const QString proxyCopy = proxy;
    t.replyProxyCredentials(id, QStringLiteral("user"), proxy);
    EXPECT_EQ(proxyCopy, zeros);
    // A value the protocol cannot carry is refused and wiped all the same.
    QString bad = QString::fromLatin1("a\nb-%1").arg(1);
    const QString badCopy = bad;
    t.replyPassword(id, bad);
    EXPECT_EQ(badCopy, QString(5, QChar(0)));
}

// One user holds a bounded number of ids: the next is refused, told once until she holds fewer.
// What she sets is kept by each id, whatever the bound of her connections.
TEST(TessalyController, IdsAndConnectionsPerUserAreBounded)
{
    testApp();
    Tessaly t;
    t.setIdLimit(3);
    t.setConnectionLimit(2);
    QSignalSpy errors(&t, &Tessaly::error);
    QSignalSpy reported(&t, &Tessaly::reported);
    EXPECT_EQ(t.create(), 0);
    EXPECT_EQ(t.create(), 1);
    EXPECT_EQ(t.create(), 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.create(), -1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][0].toLongLong(), -1);
    EXPECT_EQ(errors[0][1].toString(), QStringLiteral("Too many connection ids: 3 at most"));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][0].toLongLong(), -1);
    EXPECT_EQ(reported[0][1].toString(), QStringLiteral("too-many-ids"));
    EXPECT_EQ(reported[0][2].toStringList(), QStringList{"3"});
    t.uninitialize(0);
    EXPECT_EQ(t.create(), 3);
    EXPECT_EQ(t.create(), -1);
    EXPECT_EQ(errors.size(), 2); // told again: she had held fewer meanwhile

    t.setLog(1, QStringLiteral("/1.log"));
    t.setLog(2, QStringLiteral("/2.log"));
    t.setConfig(1, QStringLiteral("/1.ovpn"));
    t.setLog(3, QStringLiteral("/3.log"));
    EXPECT_EQ(t.connectionCount(), 0u);
    EXPECT_EQ(t.stored(2)->logPath, QStringLiteral("/2.log"));
    EXPECT_EQ(t.stored(1)->configPath, QStringLiteral("/1.ovpn"));
    EXPECT_EQ(t.stored(3)->logPath, QStringLiteral("/3.log"));
    EXPECT_EQ(t.idCount(), 3u);
    EXPECT_EQ(errors.size(), 2);
}

// A user's links are bounded; a closed one makes room. A client that stops reading is
// dropped rather than buffered without end.
TEST_F(RemoteTessaly, LinksPerUserAreBoundedAndSlowReadersDropped)
{
    server->setLinksPerUser(2);
    std::vector<std::unique_ptr<QRemoteObjectNode>> nodes;
    for (int i = 0; i < 2; ++i) {
        nodes.push_back(std::make_unique<QRemoteObjectNode>());
        ASSERT_TRUE(rolocal::connectNode(nodes.back().get(), socketPath(), rolocal::sameUser()));
    }
    QSignalSpy refused(server.get(), &rolocal::LocalHostServer::peerRefused);
    QRemoteObjectNode third;
    ASSERT_TRUE(rolocal::connectNode(&third, socketPath(), rolocal::sameUser()));
    ASSERT_TRUE(waitUntil([&] { return refused.size() == 1; }, 5000));
    nodes.pop_back();
    // Room again once the host has seen that link close, however long a loaded machine takes.
    ASSERT_TRUE(waitUntil([&] { return server->openLinks(::geteuid()) < 2; }, 60000));
    QRemoteObjectNode fourth;
    ASSERT_TRUE(rolocal::connectNode(&fourth, socketPath(), rolocal::sameUser()));
    std::unique_ptr<TessalyInterfaceReplica> r(fourth.acquire<TessalyInterfaceReplica>());
    EXPECT_TRUE(r->waitForSource(5000));
    EXPECT_EQ(refused.size(), 1);
}

TEST(CheckedLink, ClientThatDoesNotReadIsDropped)
{
    testApp();
    QTemporaryDir dir;
    QLocalServer listener;
    ASSERT_TRUE(listener.listen(dir.filePath(QStringLiteral("s"))));
    QLocalSocket client;
    client.connectToServer(listener.fullServerName());
    ASSERT_TRUE(listener.waitForNewConnection(5000));
    QLocalSocket* accepted = listener.nextPendingConnection();
    rolocal::CheckedDevice link(accepted, rolocal::Interface{QStringLiteral("X"), {}});
    link.setWriteLimit(1 << 20);
    QString why;
    link.setRefusalHandler([&](const QString& w) { why = w; });
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 64 && why.isEmpty(); ++i)
        link.write(chunk); // the client reads nothing
    EXPECT_EQ(why, QStringLiteral("it does not read what it is sent"));
    // The link ends on a later turn (the host may be walking its listeners now); meanwhile
    // nothing more is written to it or handed to the host.
    EXPECT_EQ(link.bytesAvailable(), 0);
    const qint64 queued = accepted->bytesToWrite();
    EXPECT_EQ(link.write(chunk), chunk.size());
    EXPECT_EQ(accepted->bytesToWrite(), queued);
    EXPECT_TRUE(waitUntil([&] { return accepted->state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }, 5000));
}

// The reply to a gated call waits for its release, even when the host writes it over several writes;
// other packets and other replies go past it. Whoever holds a reply is given an object that
// goes when the link ends.
TEST(CheckedLink, GatedReplyWaitsForItsRelease)
{
    testApp();
    QTemporaryDir dir;
    QLocalServer listener;
    ASSERT_TRUE(listener.listen(dir.filePath(QStringLiteral("s"))));
    QLocalSocket client;
    client.connectToServer(listener.fullServerName());
    ASSERT_TRUE(listener.waitForNewConnection(5000));
    QLocalSocket* accepted = listener.nextPendingConnection();
    rolocal::CheckedDevice link(accepted, rolocal::Interface{QStringLiteral("X"), {{}, {}}});
    std::vector<rolocal::ReplyRelease> held;
    std::vector<int> gatedMethods;
    QPointer<QObject> life;
    link.setReplyGate([&](uid_t, int method, rolocal::ReplyRelease release, QObject* linkLife) {
        life = linkLife;
        gatedMethods.push_back(method);
        held.push_back(std::move(release));
        return true;
    }, {1});
    auto call = [](qint32 index, qint32 serial) {
        return roFrame(6, [&](QDataStream& s) { s << QStringLiteral("X") << qint32(0) << index << QVariantList{} << serial << qint32(-1); });
    };
    auto reply = [](qint32 serial) {
        return roFrame(7, [&](QDataStream& s) { s << QStringLiteral("X") << serial << QVariant(true); });
    };
    client.write(call(1, 7) + call(0, 8));
    client.flush();
    ASSERT_TRUE(waitUntil([&] { return link.bytesAvailable() > 0; }));
    link.readAll(); // the host takes both calls

    const QByteArray gated = reply(7);
    const QByteArray other = roFrame(8, [](QDataStream& s) { s << QStringLiteral("X"); });
    const QByteArray plain = reply(8);
    link.write(gated.left(5));
    link.write(gated.mid(5) + other.left(3));
    link.write(other.mid(3) + plain);
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        received += client.readAll();
        return received.size() >= other.size() + plain.size();
    }));
    EXPECT_EQ(received, other + plain);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(gatedMethods, std::vector<int>{1});

    held[0](QVariant());
    ASSERT_TRUE(waitUntil([&] {
        received += client.readAll();
        return received.size() >= other.size() + plain.size() + gated.size();
    }));
    EXPECT_EQ(received, other + plain + gated);

    // A held reply may carry the result of the work it waited for instead of the slot's value.
    client.write(call(1, 9));
    client.flush();
    ASSERT_TRUE(waitUntil([&] { return link.bytesAvailable() > 0; }));
    link.readAll();
    link.write(roFrame(7, [&](QDataStream& s) { s << QStringLiteral("X") << qint32(9) << QVariant(false); }));
    ASSERT_EQ(held.size(), 2u);
    held[1](QVariant(true));
    const QByteArray expected = reply(9);
    QByteArray carried;
    ASSERT_TRUE(waitUntil([&] {
        carried += client.readAll();
        return carried.size() >= expected.size();
    }));
    EXPECT_EQ(carried, expected);

    ASSERT_TRUE(life);
    client.disconnectFromServer();
    EXPECT_TRUE(waitUntil([&] { return life.isNull(); }));
}

// What a user is told of ids that are not hers is bounded for as long as she is served: a
// client that names 70 unknown ids and starts again (uninitializeAll), 100 times, is told
// kMaxToldUnknown of them in all, and 10 000 calls naming another user's id are told once.
// None of it makes a connection object.
TEST(TessalyController, RefusalsOfIdsNotHersAreToldWithinOneBoundAcrossRestarts)
{
    testApp();
    auto registry = std::make_shared<ConnectionRegistry>();
    Tessaly alice(registry, 1001), bob(registry, 1002);
    const qint64 hers = alice.create();
    alice.setConfig(hers, QStringLiteral("/a.ovpn"));
    QSignalSpy errors(&bob, &Tessaly::error);
    QSignalSpy reported(&bob, &Tessaly::reported);
    const quint64 made = ManagementInterface::made();
    for (int cycle = 0; cycle < 100; ++cycle) {
        const qint64 own = bob.create();
        bob.setConfig(own, QStringLiteral("/b.ovpn"));
        for (qint64 unknown = 0; unknown < 70; ++unknown)
            bob.connect(1000 + cycle * 70 + unknown);
        bob.uninitializeAll();
    }
    EXPECT_EQ(reported.size(), qsizetype(Tessaly::kMaxToldUnknown));
    EXPECT_EQ(errors.size(), qsizetype(Tessaly::kMaxToldUnknown));

    Tessaly carol(registry, 1003);
    QSignalSpy carolErrors(&carol, &Tessaly::error);
    QSignalSpy carolReported(&carol, &Tessaly::reported);
    for (int i = 0; i < 10000; ++i) {
        carol.setLog(hers, QStringLiteral("/stolen.log"));
        carol.connect(hers);
        if (i % 100 == 0)
            carol.uninitializeAll();
    }
    ASSERT_EQ(carolErrors.size(), 1);
    EXPECT_EQ(carolErrors[0][1].toString(), QStringLiteral("Connection %1 belongs to another user").arg(hers));
    EXPECT_TRUE(carolReported.isEmpty());
    EXPECT_EQ(alice.stored(hers)->configPath, QStringLiteral("/a.ovpn"));
    EXPECT_TRUE(alice.stored(hers)->logPath.isEmpty());
    EXPECT_EQ(ManagementInterface::made(), made);
}

// In the service, ids are drawn at random: a user's ids tell nothing of another user's
// connections (with counted ids, a gap before one's own id counts the others' and names them).
TEST(TessalyController, IdsTellNothingOfOtherUsers)
{
    testApp();
    auto registry = std::make_shared<ConnectionRegistry>();
    registry->unguessable = true;
    Tessaly alice(registry, 1001), bob(registry, 1002);
    std::set<qint64> ids;
    std::vector<qint64> alices, bobs;
    for (int i = 0; i < 8; ++i) {
        alices.push_back(alice.create());
        bobs.push_back(bob.create());
    }
    for (const auto* list : {&alices, &bobs})
        for (qint64 id : *list) {
            EXPECT_GE(id, 0);
            EXPECT_LT(id, qint64(1) << 53);
            ids.insert(id);
        }
    EXPECT_EQ(ids.size(), 16u);
    // No id is the next of another: neither user could count or name the other's.
    for (qint64 id : ids)
        EXPECT_EQ(ids.count(id + 1), 0u);
    // Each still names only its own.
    alice.setConfig(alices[0], QStringLiteral("/a.ovpn"));
    bob.setConfig(bobs[0], QStringLiteral("/b.ovpn"));
    EXPECT_EQ(bob.stored(bobs[0])->configPath, QStringLiteral("/b.ovpn"));
    EXPECT_FALSE(bob.stored(alices[0]));
    bob.setConfig(alices[0], QStringLiteral("/x.ovpn"));
    EXPECT_EQ(alice.stored(alices[0])->configPath, QStringLiteral("/a.ovpn"));
    EXPECT_FALSE(bob.stored(alices[0]));
}

// A link that sends a burst of calls hands them to the host in turns of at most
// kPacketsPerTurn, each turn posted behind whatever else the event loop has to do.
TEST(CheckedLink, BurstsAreHandedOverInTurns)
{
    testApp();
    QTemporaryDir dir;
    QLocalServer listener;
    ASSERT_TRUE(listener.listen(dir.filePath(QStringLiteral("s"))));
    QLocalSocket client;
    client.connectToServer(listener.fullServerName());
    ASSERT_TRUE(listener.waitForNewConnection(5000));
    QLocalSocket* accepted = listener.nextPendingConnection();
    accepted->setReadBufferSize(1);
    rolocal::CheckedDevice link(accepted, rolocal::Interface{QStringLiteral("X"), {{}}});
    const QByteArray call = roFrame(6, [](QDataStream& s) {
        s << QStringLiteral("X") << qint32(0) << qint32(0) << QVariantList{} << qint32(-1) << qint32(-1);
    });
    const int calls = 100;
    std::vector<qint64> turns;
    QObject::connect(&link, &QIODevice::readyRead, [&] { turns.push_back(link.readAll().size() / call.size()); });
    client.write(call.repeated(calls));
    client.flush();
    ASSERT_TRUE(waitUntil([&] { return std::accumulate(turns.begin(), turns.end(), qint64(0)) == calls; }));
    EXPECT_GE(turns.size(), size_t((calls + rolocal::kPacketsPerTurn - 1) / rolocal::kPacketsPerTurn));
    for (qint64 n : turns)
        EXPECT_LE(n, rolocal::kPacketsPerTurn);
}

namespace {
int slowPassingSelfTest(char** text, int* length)
{
    QThread::msleep(300);
    return fakevpn::passingSelfTest(text, length);
}

class AnswersLater : public fakevpn::Fixture {
protected:
    void TearDown() override
    {
        setSelfTestFunction(nullptr);
        fakevpn::Fixture::TearDown();
    }
};
} // namespace

// A call answered later belongs to its link. When the link goes before the call's work has
// begun, the work is dropped unrun and nothing is answered; work that runs already ends, and
// its result goes nowhere. A call whose link stays gets its result.
TEST_F(AnswersLater, ACallsWorkGoesWithItsLink)
{
    setSelfTestFunction(slowPassingSelfTest);
    Tessaly t;
    t.setAnswersLater(true);
    std::map<QString, std::optional<bool>> replies;
    std::map<QString, std::unique_ptr<QObject>> links;
    const auto call = [&](const QString& name) {
        links[name] = std::make_unique<QObject>();
        EXPECT_FALSE(t.checkCorrectness(path(name)));
        EXPECT_TRUE(t.holdReply([&replies, name](const QVariant& result) {
            replies[name] = result.toBool();
            return true;
        }, links[name].get()));
    };
    call(QStringLiteral("running.log"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path(QStringLiteral("running.log"))); }));
    call(QStringLiteral("waiting.log")); // behind the running one: a user's work runs in order
    call(QStringLiteral("kept.log"));
    links.erase(QStringLiteral("running.log"));
    links.erase(QStringLiteral("waiting.log"));

    ASSERT_TRUE(waitUntil([&] { return replies.count(QStringLiteral("kept.log")) != 0; }));
    EXPECT_EQ(replies[QStringLiteral("kept.log")], true);
    EXPECT_EQ(replies.size(), 1u);
    EXPECT_TRUE(read(QStringLiteral("running.log")).contains("SELFTEST all passed"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("waiting.log")))) << "the dropped call's work ran";
    EXPECT_EQ(t.pendingAnswers(), 0u);
}
