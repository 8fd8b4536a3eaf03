// The connection entries of her profile as Debian's openvpn 2.6.14 makes them.
//
// A link MTU is what openvpn makes each entry's tunnel MTU of, by that entry's own framing
// (TCP's is two bytes longer than UDP's), once it tries the entry: a profile whose second entry
// is left a tunnel MTU below 100 connects over the first and stops at the second. Each text is
// run until openvpn has judged its second entry (the first one's server is silent; the second's
// port no service has, which openvpn stops on as it resolves it, after that entry's MTU). The
// check refuses exactly the texts openvpn stops on for their MTU, on the line of the link MTU
// the entry takes, at import and at Connect.
#include "real_openvpn.h"
#include "service_reports.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

using fakevpn::waitUntil;

namespace {

class ConnectionEntries : public realvpn::Fixture {
protected:
    static constexpr uid_t kUser = 65534;
};

} // namespace

TEST_F(ConnectionEntries, EachLinkMtuIsJudgedByItsEntrysOwnFramingAsOpenvpnDoes)
{
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    const QByteArray first = "remote 127.0.0.1 " + QByteArray::number(silent.localPort()) + " udp\n";
    const QByteArray second = "remote 127.0.0.1 no-such-port tcp\n";
    // Line 8 is the cipher's, whose sizes the framing holds.
    const QByteArray head = "client\ndev null\nnobind\nca ca.crt\ncert client.crt\nkey client.key\nhand-window 1\n";
    ConfigFiles files;
    files.read = [this](const QByteArray& name, QString*) -> std::optional<QByteArray> {
        return read(QString::fromUtf8(name));
    };
    files.resolveModule = [](const QString&) { return QString(); };

    struct Text {
        QByteArray bytes;
        int mtuLine = 0; // the line of the link MTU
    };
    std::vector<Text> texts;
    // Around the least link MTU of each cipher, over UDP and over TCP.
    for (const char* cipher : {"cipher AES-256-CBC\n", "cipher AES-128-GCM\n"})
        for (int mtu = 146; mtu <= 157; ++mtu) {
            const QByteArray line = "link-mtu " + QByteArray::number(mtu) + '\n';
            const QByteArray top = head + cipher;
            // The top's remotes, an entry each, with the top's link MTU.
            texts.push_back({top + line + first + second, 9});
            // Two blocks; the second sets its own.
            texts.push_back({top + "<connection>\n" + first + "</connection>\n<connection>\n" + second + line +
                                 "</connection>\n",
                             14});
        }
    for (size_t i = 0; i < texts.size(); ++i) {
        QFile f(path(QStringLiteral("t-%1.conf").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(texts[i].bytes);
    }
    const QByteArray command = "cd '" + QFile::encodeName(dir.path()) +
                               "' && ls t-*.conf | xargs -P 8 -n 1 sh -c 'timeout 30 " + realvpn::kOpenvpn +
                               " --config $0 --verb 3 --resolv-retry 0 >$0.out 2>&1 </dev/null; true'";
    ASSERT_EQ(std::system(command.constData()), 0);

    int taken = 0;
    std::optional<size_t> atConnect; // the first text openvpn stops on only at its TCP entry
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].bytes.toStdString());
        const QByteArray out = read(QStringLiteral("t-%1.conf.out").arg(i));
        const bool small = out.contains("MTU is too small");
        // Its second entry judged and taken: openvpn went on to resolve its remote.
        const bool takes = out.contains("Cannot resolve host address: 127.0.0.1:no-such-port");
        ASSERT_NE(small, takes) << out.constData();
        const ConfigCheck c = checkConfigurationText(texts[i].bytes, files);
        EXPECT_EQ(c.error.isEmpty(), takes) << c.error.toStdString() << "\n" << out.constData();
        const std::vector<reports::Report> all = configurationRefusals(texts[i].bytes, files);
        if (takes) {
            ++taken;
            EXPECT_TRUE(all.empty());
            continue;
        }
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].kind, QLatin1String(reports::kRefusedValueRange));
        EXPECT_EQ(all[0].args.value(0), QStringLiteral("link-mtu"));
        EXPECT_EQ(all[0].line, texts[i].mtuLine);
        if (!atConnect && texts[i].mtuLine == 9 && out.contains("link remote: [AF_INET]127.0.0.1:"))
            atConnect = i;
    }
    // Both kinds are met (the window holds each cipher's bounds over UDP and over TCP).
    EXPECT_GT(taken, 0);
    ASSERT_TRUE(atConnect) << "no text whose UDP entry openvpn took and whose TCP entry it stopped on";

    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    // At Connect, before openvpn runs: the refusal on her line, and the attempt's one end.
    const QString home = path(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkdir(home));
    ASSERT_NO_FATAL_FAILURE(copyAsHers(home, kUser, {"ca.crt", "client.crt", "client.key"}));
    {
        QFile config(home + QStringLiteral("/client.ovpn"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(texts[*atConnect].bytes);
    }
    ASSERT_EQ(::chown(QFile::encodeName(home + QStringLiteral("/client.ovpn")).constData(), kUser, kUser), 0);
    ASSERT_NO_FATAL_FAILURE(makeHers(home, kUser));
    Tessaly t(std::make_shared<ConnectionRegistry>(), kUser);
    const qint64 id = t.create();
    t.setConfig(id, home + QStringLiteral("/client.ovpn"));
    t.setLog(id, home + QStringLiteral("/connection.log"));
    QSignalSpy reported(&t, &Tessaly::reported);
    QSignalSpy disconnected(&t, &Tessaly::disconnected);
    t.connect(id);
    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }, 20000));
    QStringList told;
    for (const auto& r : reported)
        told << r.at(1).toString() + QLatin1Char(' ') + r.at(2).toStringList().join(QLatin1Char(' '));
    EXPECT_TRUE(told.contains(QStringLiteral("%1 9").arg(QLatin1String(reports::kRefusalLine))))
        << told.join("; ").toStdString();
    EXPECT_EQ(std::count_if(told.begin(), told.end(),
                            [](const QString& r) { return r.startsWith(QLatin1String(reports::kRefusedValueRange)); }),
              1)
        << told.join("; ").toStdString();
    QTest::qWait(100);
    EXPECT_EQ(disconnected.size(), 1);
}

// Where each <connection> block connects to, as the check hands it on for openvpn's ">REMOTE:"
// notices: openvpn lists its entries itself ("remote-entry-get all": index, host, port, protocol
// and status), read here while it holds before its first try.
TEST_F(ConnectionEntries, AreReadAsOpenvpnListsThem)
{
    const QByteArray head = "client\ndev null\nnobind\nca ca.crt\ncert client.crt\nkey client.key\n";
    const QByteArray texts[] = {
        // The top's port and protocol go into the blocks read after them; a later line of a
        // block sets what its remote set.
        "port 443\nproto tcp\n<connection>\nremote a.example\n</connection>\n"
        "<connection>\nremote b.example 80 udp\nport 81\n</connection>\nport 9\n"
        "<connection>\nremote c.example\nrport 10\n</connection>\n",
        "<connection>\nremote d.example 1000\nproto tcp-client\n</connection>\n"
        "<connection>\nproto udp\nremote e.example 2000 tcp\n</connection>\n"
        "<connection>\nremote f.example\n</connection>\n",
    };
    ConfigFiles files;
    files.read = [this](const QByteArray& name, QString*) -> std::optional<QByteArray> {
        return read(QString::fromUtf8(name));
    };
    files.resolveModule = [](const QString&) { return QString(); };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const ConfigCheck c = checkConfigurationText(head + text, files);
        ASSERT_TRUE(c.error.isEmpty()) << c.error.toStdString();
        {
            QFile f(path(QStringLiteral("entries.conf")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(head + text);
        }
        const QString socketPath = path(QStringLiteral("entries.sock"));
        QFile::remove(socketPath);
        QProcess vpn;
        vpn.setWorkingDirectory(dir.path());
        vpn.setProcessChannelMode(QProcess::MergedChannels);
        vpn.start(QString::fromLatin1(realvpn::kOpenvpn),
                  {"--config", "entries.conf", "--management", socketPath, "unix", "--management-hold",
                   "--management-query-remote", "--verb", "1"});
        ASSERT_TRUE(vpn.waitForStarted(5000));
        QLocalSocket link;
        for (int i = 0; i < 100 && link.state() != QLocalSocket::ConnectedState; ++i) {
            link.connectToServer(socketPath);
            if (!link.waitForConnected(100))
                QThread::msleep(50);
        }
        QStringList listed;
        if (link.state() == QLocalSocket::ConnectedState) {
            // Its list is there once it tries its first entry, which it names and waits on.
            link.write("hold release\n");
            bool asked = false;
            for (QByteArray line; line != "END" && (link.canReadLine() || link.waitForReadyRead(5000));) {
                line = link.readLine().trimmed();
                if (line.startsWith(">REMOTE:") && !std::exchange(asked, true))
                    link.write("remote-entry-get all\n");
                else if (asked && !line.startsWith('>') && line != "END")
                    listed << QString::fromUtf8(line);
            }
            link.write("signal SIGTERM\n");
            link.waitForBytesWritten(1000);
        }
        if (!vpn.waitForFinished(5000)) {
            vpn.kill();
            vpn.waitForFinished(2000);
        }
        ASSERT_EQ(qsizetype(c.entries.size()), listed.size())
            << listed.join("; ").toStdString() << vpn.readAll().constData();
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const QStringList fields = listed[qsizetype(i)].split(QLatin1Char(','));
            ASSERT_EQ(fields.size(), 5) << listed[qsizetype(i)].toStdString();
            EXPECT_EQ(fields[0], QString::number(i));
            EXPECT_EQ(fields[1], c.entries[i].host);
            EXPECT_EQ(fields[2], c.entries[i].port);
            EXPECT_EQ(fields[3].startsWith(QLatin1String("tcp")), c.entries[i].tcp) << fields[3].toStdString();
        }
    }
}
