// Two clients of the real service program: while one client's connection takes its time to stop
// (its program ignores SIGTERM and is killed a second later), the other client's calls are
// answered, and `disconnectAll` answers its caller only once the connection has ended.
#include "fake_vpn_fixture.h"
#include "rep_TessalyInterface_replica.h"
#include "ro_local/ro_local.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRemoteObjectNode>
#include <QSignalSpy>
#include <unistd.h>

using fakevpn::waitUntil;

namespace {

class RemoteStop : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "the service takes a root-owned configuration of root's as it stands";
        ASSERT_TRUE(dir.isValid());
        // The service's own folder, with the fake VPN program as its VPN program.
        const QString program = dir.filePath(QStringLiteral("OrvaneVPNSvc"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_SERVICE_PROGRAM), program));
        ASSERT_TRUE(QFile::link(QStringLiteral(ORVANE_FAKE_VPN), dir.filePath(QStringLiteral("Tessaly_serv"))));
        ASSERT_TRUE(QFile::link(QStringLiteral(ORVANE_ENGINE_MODULE), dir.filePath(QStringLiteral("orvane_engine.so"))));
        socket = dir.filePath(QStringLiteral("run/tessaly.sock"));
        service.setProcessChannelMode(QProcess::MergedChannels);
        service.setStandardOutputFile(dir.filePath(QStringLiteral("service.out")));
        service.start(program, {"--backend", "standard", "--socket", socket, "--group", "no-such-group-orvt"});
        ASSERT_TRUE(service.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, 15000));
    }
    void TearDown() override
    {
        fakevpn::stopProcess(service);
    }

    struct Client {
        QRemoteObjectNode node;
        std::unique_ptr<TessalyInterfaceReplica> replica;
    };
    bool open(Client& c)
    {
        if (!rolocal::connectNode(&c.node, socket, rolocal::superUser(), 5000))
            return false;
        c.replica.reset(c.node.acquire<TessalyInterfaceReplica>());
        return c.replica->waitForSource(5000);
    }
    QStringList commands() const
    {
        QFile f(dir.filePath(QStringLiteral("commands.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    }

    QTemporaryDir dir;
    QString socket;
    QProcess service;
};

template <class T>
T result(QRemoteObjectPendingReply<T> reply)
{
    EXPECT_TRUE(waitUntil([&] { return reply.isFinished(); }));
    return reply.returnValue();
}

} // namespace

TEST_F(RemoteStop, SlowStopHoldsUpNoOtherClient)
{
    Client slow, other;
    ASSERT_TRUE(open(slow));
    ASSERT_TRUE(open(other));

    const qint64 id = result(slow.replica->create());
    QFile script(dir.filePath(QStringLiteral("slow.ovpn")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("listen\naccept\nsend >HOLD:w Waiting for hold release:0\nexpect hold release\nignore-term\nserve\n");
    script.close();
    slow.replica->setConfig(id, script.fileName());
    slow.replica->setLog(id, dir.filePath(QStringLiteral("slow.log")));
    QSignalSpy disconnected(slow.replica.get(), &TessalyInterfaceReplica::disconnected);
    slow.replica->connect(id);
    ASSERT_TRUE(waitUntil([&] { return commands().contains(QStringLiteral("hold release")); }, 15000))
        << dir.filePath(QStringLiteral("service.out")).toStdString();

    auto all = slow.replica->disconnectAll();
    ASSERT_TRUE(waitUntil([&] { return commands().contains(QStringLiteral("signal SIGTERM")); }));
    // The other client is answered while the stop waits for the program.
    auto created = other.replica->create();
    ASSERT_TRUE(waitUntil([&] { return created.isFinished(); }));
    EXPECT_GE(created.returnValue(), 0);
    EXPECT_NE(created.returnValue(), id);
    EXPECT_FALSE(all.isFinished());
    EXPECT_TRUE(disconnected.isEmpty());

    // The caller hears of the end before its call is answered.
    ASSERT_TRUE(waitUntil([&] { return all.isFinished(); }));
    EXPECT_TRUE(all.returnValue());
    ASSERT_EQ(disconnected.size(), 1);
    EXPECT_EQ(disconnected[0][0].toLongLong(), id);

    // With nothing left to stop, the answer comes at once.
    EXPECT_TRUE(result(slow.replica->disconnectAll()));
    EXPECT_EQ(service.state(), QProcess::Running);
}
