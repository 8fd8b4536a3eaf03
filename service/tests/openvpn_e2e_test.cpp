// The service against Debian's openvpn behind Tessaly_serv: hold release, the private-key
// password from the client, "connected" when the tunnel is up, and disconnect ending both
// processes. Once over loopback with no device, once as a TUN tunnel between two network
// namespaces.
#include "netns.h"
#include "tunnel_traffic.h"
#include "real_openvpn.h"
#include "service_reports.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <sys/stat.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/wait.h>

using fakevpn::waitUntil;

namespace {

class RealOpenvpn : public realvpn::Fixture {
protected:
    // Connects `config` through a controller and checks the whole way up; returns the id. The
    // log goes to `log`, by default the test's folder.
    qint64 connectUp(Tessaly& t, const QString& config, bool useDns = false, const QString& log = {})
    {
        const qint64 id = t.create();
        t.setConfig(id, config);
        t.setDNSUsage(useDns);
        t.setLog(id, log.isEmpty() ? path(QStringLiteral("connection.log")) : log);
        needPassword = std::make_unique<QSignalSpy>(&t, &Tessaly::needPassword);
        connected = std::make_unique<QSignalSpy>(&t, &Tessaly::connected);
        disconnected = std::make_unique<QSignalSpy>(&t, &Tessaly::disconnected);
        fatal = std::make_unique<QSignalSpy>(&t, &Tessaly::fatalError);
        bytes = std::make_unique<QSignalSpy>(&t, &Tessaly::bytesCount);
        QObject::connect(&t, &Tessaly::needPassword, &t, [&t](qint64 who, const QString& token) {
            if (token.isEmpty())
                t.replyPassword(who, realvpn::kKeyPassword);
        });
        t.connect(id);
        EXPECT_TRUE(waitUntil([&] { return !connected->isEmpty() || !fatal->isEmpty(); }, 30000))
            << "no connection; server log:\n" << read(QStringLiteral("server.log")).constData()
            << "\nconnection log:\n";
        return id;
    }

    void disconnectAndCheckEnd(Tessaly& t, qint64 id)
    {
        const auto started = t.connection(id); // kept here: the attempt's connection goes when it ends
        const qint64 wrapper = started->processId();
        ASSERT_GT(wrapper, 0);
        // Its children: openvpn and the keeper of openvpn's process group, a copy of the program.
        const QList<qint64> children = realvpn::childrenOf(wrapper);
        ASSERT_EQ(children.size(), 2);
        QList<qint64> openvpn;
        for (qint64 child : children)
            if (testprocs::sameFile(QStringLiteral("/proc/%1/exe").arg(child), QString::fromLatin1(realvpn::kOpenvpn)))
                openvpn << child;
        ASSERT_EQ(openvpn.size(), 1);
        // A byte count has come (one a second while connected) before the end.
        EXPECT_TRUE(waitUntil([&] { return !bytes->isEmpty(); }, 10000));
        t.disconnect(id);
        EXPECT_TRUE(disconnected->isEmpty()); // reported when the program has ended, not before
        ASSERT_TRUE(waitUntil([&] { return !disconnected->isEmpty(); }, 5000));
        EXPECT_EQ(started->processId(), 0);
        EXPECT_TRUE(waitUntil([&] { return !t.connection(id); }));
        EXPECT_TRUE(waitUntil([&] {
            for (qint64 child : children)
                if (!realvpn::processGone(child))
                    return false;
            return realvpn::processGone(wrapper);
        }, 5000));
        // The log holds the self-test report and the management conversation.
        const QByteArray log = read(QStringLiteral("connection.log"));
        EXPECT_TRUE(log.contains("SELFTEST all passed"));
        EXPECT_TRUE(log.contains(">PASSWORD:ovpn Need 'Private Key' password"));
        EXPECT_TRUE(log.contains("'Private Key' password entered"));
        EXPECT_FALSE(log.contains(realvpn::kKeyPassword.toUtf8()));
        // openvpn's lines once each (its output, not again from the link), no byte counts.
        EXPECT_EQ(log.count("Initialization Sequence Completed"), 1) << log.constData();
        EXPECT_FALSE(log.contains(">BYTECOUNT:")) << log.constData();
    }

    // resolvectl stood in by a recorder that writes each call's words as a line of
    // resolvectl.calls in the test's folder; the fixture's end takes the stand-in away.
    void recordResolvectl()
    {
        const QString recorder = path(QStringLiteral("resolvectl"));
        {
            QFile f(recorder);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(path(QStringLiteral("resolvectl.calls"))).toUtf8());
        }
        ASSERT_EQ(::chmod(QFile::encodeName(recorder).constData(), 0755), 0);
        qputenv("ORVANE_RESOLVECTL", QFile::encodeName(recorder));
    }
    void TearDown() override
    {
        qunsetenv("ORVANE_RESOLVECTL");
        realvpn::Fixture::TearDown();
    }
    // Her namespace and the server's, wired, for a server that pushes DNS settings; the DNS
    // command is recorded.
    struct Wired {
        netns::Namespace client{QStringLiteral("c")}, far{QStringLiteral("s")};
    };
    // Makes them in `net`; false where the test cannot run (skipped then) or they failed.
    bool pushingNamespaces(std::unique_ptr<Wired>& net)
    {
        if (const QString why = netns::unavailable(); !why.isEmpty()) {
            [&] { GTEST_SKIP() << why.toStdString(); }();
            return false;
        }
        net = std::make_unique<Wired>();
        EXPECT_TRUE(netns::wire(net->client, net->far));
        recordResolvectl();
        return !::testing::Test::HasFailure();
    }
    // The recorder's calls so far, a call a line.
    QStringList resolvectlCalls() { return QString::fromUtf8(read(QStringLiteral("resolvectl.calls"))).split('\n', Qt::SkipEmptyParts); }

    // A server in the far namespace that hands out addresses of its subnet and pushes its
    // topology and gateway, and the lines `pushed`.
    static QStringList pushingServer(const QStringList& pushed = {})
    {
        QStringList options{"--mode", "server", "--dev", "tun", "--topology", "subnet", "--ifconfig", "10.202.0.1",
                            "255.255.255.0", "--ifconfig-pool", "10.202.0.10", "10.202.0.20", "--local", "10.201.0.2",
                            "--lport", "1194", "--push", "topology subnet", "--push", "route-gateway 10.202.0.1"};
        for (const QString& line : pushed)
            options << QStringLiteral("--push") << line;
        return options;
    }

    // Her folder "home" in the test's folder, made empty, for `user` to be handed.
    void makeHome()
    {
        home = path(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkdir(home));
    }

    static constexpr uid_t user = 65534; // an ordinary user
    QString home;
    std::unique_ptr<QSignalSpy> needPassword, connected, disconnected, fatal, bytes;
};

} // namespace

TEST_F(RealOpenvpn, LoopbackPeerToPeerWithoutDevice)
{
    int udp = 0;
    ASSERT_NO_FATAL_FAILURE(startLoopbackServer(udp));
    const QString config = clientConfig({"dev null", QStringLiteral("remote 127.0.0.1 %1").arg(udp)});

    Tessaly t;
    const qint64 id = connectUp(t, config);
    ASSERT_EQ(connected->size(), 1) << (fatal->isEmpty() ? "" : fatal->at(0)[1].toString().toStdString());
    EXPECT_EQ(needPassword->size(), 1);
    EXPECT_EQ((*connected)[0][0].toLongLong(), id);
    EXPECT_TRUE((*connected)[0][1].toString().contains(QStringLiteral(",CONNECTED,SUCCESS,"))) << (*connected)[0][1].toString().toStdString();
    disconnectAndCheckEnd(t, id);
}

TEST_F(RealOpenvpn, TunTunnelBetweenTwoNetworkNamespaces)
{
    if (const QString why = netns::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    netns::Namespace client(QStringLiteral("c")), server(QStringLiteral("s"));
    ASSERT_TRUE(netns::wire(client, server));

    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "tun", "--ifconfig", "10.202.0.1", "10.202.0.2", "--local", "10.201.0.2",
                                         "--lport", "1194"},
                                        server.exec()));
    const QString config = clientConfig({"dev tun", "ifconfig 10.202.0.2 10.202.0.1", "remote 10.201.0.2 1194"});

    // The service, its VPN program and openvpn all live in the client's namespace.
    netns::Enter inside(client);
    ASSERT_TRUE(inside.ok());
    Tessaly t;
    const qint64 id = connectUp(t, config);
    ASSERT_EQ(connected->size(), 1) << (fatal->isEmpty() ? "" : fatal->at(0)[1].toString().toStdString());
    EXPECT_EQ(needPassword->size(), 1);
    ASSERT_NO_FATAL_FAILURE(netns::expectTunnelCarries(server, nullptr, "through the tunnel"));
    disconnectAndCheckEnd(t, id);
}

// "Use DNS": the tunnel's DNS servers and domains go to systemd-resolved for the tunnel device
// when it comes up and are reverted when it goes down (resolvectl stood in by a recorder).
TEST_F(RealOpenvpn, TheServersDnsIsAppliedToTheTunnelAndRemovedAtDisconnect)
{
    if (const QString why = netns::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    netns::Namespace client(QStringLiteral("c")), server(QStringLiteral("s"));
    ASSERT_TRUE(netns::wire(client, server));
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "tun", "--ifconfig", "10.202.0.1", "10.202.0.2", "--local", "10.201.0.2",
                                         "--lport", "1194"},
                                        server.exec()));
    ASSERT_NO_FATAL_FAILURE(recordResolvectl());
    const QString config = clientConfig({"dev tun", "ifconfig 10.202.0.2 10.202.0.1", "remote 10.201.0.2 1194",
                                         "dhcp-option DNS 10.202.0.1", "dhcp-option DOMAIN corp.example"});

    netns::Enter inside(client);
    ASSERT_TRUE(inside.ok());
    Tessaly t;
    const qint64 id = connectUp(t, config, true);
    ASSERT_EQ(connected->size(), 1) << (fatal->isEmpty() ? "" : fatal->at(0)[1].toString().toStdString());
    QStringList lines = resolvectlCalls();
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char(10)).toStdString();
    const QString device = lines[0].section(' ', 1, 1);
    EXPECT_TRUE(device.startsWith(QLatin1String("tun")));
    EXPECT_EQ(lines[0], QStringLiteral("dns %1 10.202.0.1").arg(device));
    EXPECT_EQ(lines[1], QStringLiteral("domain %1 corp.example ~.").arg(device));
    EXPECT_EQ(lines[2], QStringLiteral("default-route %1 true").arg(device));
    disconnectAndCheckEnd(t, id);
    lines = resolvectlCalls();
    EXPECT_EQ(lines.value(3), QStringLiteral("revert %1").arg(device));
}

// "Use DNS" with a server that pushes: what reaches resolvectl is exactly what was sent, or the
// setting is told in the connection's log as not applied, hers as hers. openvpn 2.6 hands its
// up command her dhcp-option lines and the server's alike, and replaces the lines of kinds
// DNS... and DOMAIN-SEARCH by copies of its --dns settings when those name servers.
TEST_F(RealOpenvpn, ThePushedDnsIsAppliedAsSentOrToldAsNotApplied)
{
    std::unique_ptr<Wired> net;
    if (!pushingNamespaces(net))
        return; // skipped, or told why not
    netns::Namespace &client = net->client, &far = net->far;

    struct Case {
        const char* what;
        QStringList pushed; // the server's --push lines
        QStringList hers;   // her configuration's lines
        QStringList calls;  // resolvectl's words after the command and device ("%d")
        QList<QByteArray> told;
    };
    const QByteArray notStandard = ": not an IPv4 or IPv6 address in standard form";
    const Case cases[] = {
        {"dhcp-option lines in the C library's legacy forms",
         {"dhcp-option DNS 010.8.0.6", "dhcp-option DNS 0x0a080006", "dhcp-option DNS 10.202.0.1",
          "dhcp-option DOMAIN corp.example"},
         {"dhcp-option DNS 010.1.1.1", "dhcp-option DOMAIN her.example"},
         {"dns %d 10.202.0.1", "domain %d her.example corp.example ~.", "default-route %d true"},
         {"WARNING: DNS setting of this configuration not applied: \"dhcp-option DNS 010.1.1.1\"" + notStandard,
          "WARNING: DNS setting from the server not applied: \"dhcp-option DNS 010.8.0.6\"" + notStandard,
          "WARNING: DNS setting from the server not applied: \"dhcp-option DNS 0x0a080006\"" + notStandard,
          "DNS servers 10.202.0.1 applied to %d, domains her.example corp.example ~."}},
        {"openvpn 2.6's dns server blocks",
         {"dns server 1 address 10.202.0.1:853 [fd00::1]:5353", "dns server 1 sni dns.corp.example",
          "dns server 1 transport DoT", "dns server 1 dnssec optional", "dns server 1 resolve-domains corp.example",
          "dns server 2 address 10.202.0.2", "dns server 2 dnssec no", "dns server 3 address 10.202.0.3",
          "dns server 3 transport DoH", "dns search-domains s.example", "dhcp-option DNS 10.202.0.9"},
         {"dhcp-option DNS 10.1.1.1", "dhcp-option DOMAIN her.example"},
         {"dns %d 10.202.0.1:853#dns.corp.example [fd00::1]:5353#dns.corp.example",
          "domain %d her.example s.example ~corp.example ~.", "default-route %d true", "dnssec %d allow-downgrade",
          "dnsovertls %d yes"},
         {"WARNING: DNS server #1's resolve-domains not applied as a limit: it is asked for every name, not only "
          "corp.example, since \"Use DNS\" asks no name outside the tunnel",
          "WARNING: DNS server #2 not applied: its DNSSEC is no, DNS server #1's optional; its transport is unset, DNS "
          "server #1's DoT; systemd-resolved keeps one such setting for the whole device",
          "WARNING: DNS server #3 not applied: it asks for DNS over HTTPS, which systemd-resolved does not offer",
          "DNS servers 10.202.0.1:853#dns.corp.example [fd00::1]:5353#dns.corp.example applied to %d, domains "
          "her.example s.example ~corp.example ~., DNS over TLS yes, DNSSEC allow-downgrade"}},
        {"servers that ask for the same, with ports",
         {"dns server 1 address 10.202.0.1:5353", "dns server 1 dnssec yes", "dns server 1 transport plain",
          "dns server 5 address 10.202.0.5 [fd00::5]:53", "dns server 5 dnssec yes", "dns server 5 transport plain"},
         {},
         {"dns %d 10.202.0.1:5353 10.202.0.5 [fd00::5]:53", "domain %d ~.", "default-route %d true", "dnssec %d yes",
          "dnsovertls %d no"},
         {"DNS servers 10.202.0.1:5353 10.202.0.5 [fd00::5]:53 applied to %d, domains ~., DNS over TLS no, DNSSEC yes"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path(QStringLiteral("resolvectl.calls")));
        fakevpn::stopProcess(server, 3000);
        ASSERT_NO_FATAL_FAILURE(startServer(pushingServer(c.pushed), far.exec()));
        const QString config =
            clientConfig(QStringList{"dev tun", "pull", "remote 10.201.0.2 1194"} + c.hers);
        const QString log = path(QStringLiteral("connection-%1.log").arg(++n));

        netns::Enter inside(client);
        ASSERT_TRUE(inside.ok());
        Tessaly t;
        const qint64 id = connectUp(t, config, true, log);
        ASSERT_EQ(connected->size(), 1) << (fatal->isEmpty() ? "" : fatal->at(0)[1].toString().toStdString())
                                        << read(QStringLiteral("server.log")).constData();
        const QStringList got = resolvectlCalls();
        ASSERT_FALSE(got.isEmpty());
        const QString device = got[0].section(' ', 1, 1);
        EXPECT_TRUE(device.startsWith(QLatin1String("tun"))) << got[0].toStdString();
        QStringList expected;
        for (const QString& call : c.calls)
            expected << QString(call).replace(QLatin1String("%d"), device);
        EXPECT_EQ(got, expected);
        t.disconnect(id);
        ASSERT_TRUE(waitUntil([&] { return !disconnected->isEmpty(); }, 10000));
        const QByteArray written = read(QFileInfo(log).fileName());
        for (const QByteArray& line : c.told)
            EXPECT_TRUE(written.contains(QByteArray(line).replace("%d", device.toLatin1()))) << line.constData() << "\n"
                                                                                             << written.constData();
        // No address other than one sent, nor a line that says otherwise.
        EXPECT_FALSE(written.contains("8.8.0.6")) << written.constData();
        EXPECT_EQ(written.count("DNS servers "), 1) << written.constData();
        EXPECT_TRUE(QString::fromUtf8(read(QStringLiteral("resolvectl.calls"))).endsWith(QStringLiteral("revert %1\n").arg(device)));
    }

}

// Her own dns lines openvpn would stop on, or whose address it reads as another address, are
// refused before anything runs, each named with its word and line.
TEST_F(RealOpenvpn, HerDnsLinesOpenvpnStopsOnAreRefusedBeforeAnythingRuns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    ASSERT_NO_FATAL_FAILURE(makeHome());
    ASSERT_NO_FATAL_FAILURE(makeHers(home, user));
    int udp = 0;
    ASSERT_NO_FATAL_FAILURE(startLoopbackServer(udp));
    const struct {
        const char* line;
        const char* kind;
        QStringList args;
    } refused[] = {
        {"dns server 1 address 10.202.0.1 010.9.0.1:53", reports::kRefusedAddress, {"dns", "010.9.0.1:53"}},
        {"dns server 2 address 0x0a090001", reports::kRefusedAddress, {"dns", "0x0a090001"}},
        {"dns server 1 address 10.202.0.1:65536", reports::kRefusedDnsPort, {"dns", "10.202.0.1:65536"}},
        {"dns server 128 address 10.202.0.1", reports::kRefusedDnsPriority, {"128"}},
        {"dns server 1 address 10.9.0.1 10.9.0.2 10.9.0.3 10.9.0.4 10.9.0.5 10.9.0.6 10.9.0.7 10.9.0.8 10.9.0.9",
         reports::kRefusedDnsAddresses, {"1", "8"}},
        {"dns server 3 sni dns.example", reports::kRefusedDnsNoAddress, {"3"}},
    };
    for (const auto& [line, kind, args] : refused) {
        SCOPED_TRACE(line);
        const QString config = clientConfig({"dev null", QStringLiteral("remote 127.0.0.1 %1").arg(udp), line});
        ASSERT_NO_FATAL_FAILURE(copyAsHers(home, user, clientFiles()));
        Tessaly t(std::make_shared<ConnectionRegistry>(), user);
        QSignalSpy reported(&t, &Tessaly::reported);
        connectUp(t, home + QStringLiteral("/client.ovpn"), true, home + QStringLiteral("/connection.log"));
        EXPECT_TRUE(connected->isEmpty());
        ASSERT_FALSE(fatal->isEmpty());
        // The refusal comes right after the line it was found on.
        ASSERT_EQ(reported.size(), 2);
        EXPECT_EQ(reported[0][1].toString(), QLatin1String(reports::kRefusalLine));
        QFile written(home + QStringLiteral("/client.ovpn"));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const int lineNumber = int(QString::fromUtf8(written.readAll()).split(QLatin1Char('\n')).indexOf(QLatin1String(line))) + 1;
        ASSERT_GT(lineNumber, 0);
        EXPECT_EQ(reported[0][2].toStringList(), QStringList{QString::number(lineNumber)});
        EXPECT_EQ(reported[1][1].toString(), QLatin1String(kind));
        EXPECT_EQ(reported[1][2].toStringList(), args);
        EXPECT_TRUE(needPassword->isEmpty());
    }
}

// A "dns" or route line the server pushes that openvpn refuses is the server's: where openvpn
// goes on without it, the connection connects and she is told once, as a notice naming the
// option; where it restarts on it (a server left with no address), the attempt ends after the
// second restart, told by it.
TEST_F(RealOpenvpn, APushedDnsLineOpenvpnRefusesIsToldAsTheServersSetting)
{
    std::unique_ptr<Wired> net;
    if (!pushingNamespaces(net))
        return; // skipped, or told why not
    netns::Namespace &client = net->client, &far = net->far;
    const struct {
        QStringList pushed;
        bool connects;
        const char* words; // the start of openvpn's words she is told
        const char* option = "dns";
    } cases[] = {
        {{"dns server -1 address 10.202.0.1"}, true, "--dns server: invalid priority value '-1'"},
        {{"dns server 1 address 10.202.0.1 10.202.0.2 10.202.0.3 10.202.0.4 10.202.0.5 10.202.0.6 10.202.0.7 "
          "10.202.0.8 10.202.0.9"},
         true, "--dns server 1: malformed address or maximum exceeded '10.202.0.9'"},
        {{"dns server 1 address 10.202.0.1:0"}, false, "--dns server 1: malformed address or maximum exceeded"},
        {{"dns server 1 dnssec yes"}, false, "ERROR: dns server 1 does not have an address assigned"},
        // What openvpn reads of a pushed route only (its own are read as it adds them).
        {{"route 10.203.0.0 300.0.0.0"}, true, "route parameter netmask '300.0.0.0' must be an IP address", "route"},
        {{"route 10.203.0.0 255.255.0.0 gw_1"}, true, "route parameter gateway 'gw_1' must be a valid address",
         "route"},
        {{"route-ipv6 fd03::/129"}, true, "route-ipv6 parameter network/IP 'fd03::/129' must be a valid address",
         "route-ipv6"},
        {{"client-nat snat 10.1.0.0 255.255.0.0 x"}, true, "client-nat: bad foreign network: x", "client-nat"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pushed.join(',').toStdString());
        fakevpn::stopProcess(server, 3000);
        ASSERT_NO_FATAL_FAILURE(startServer(pushingServer(c.pushed), far.exec()));
        const QString config = clientConfig({"dev tun", "pull", "remote 10.201.0.2 1194", "connect-retry 1"});
        netns::Enter inside(client);
        ASSERT_TRUE(inside.ok());
        Tessaly t;
        QSignalSpy reported(&t, &Tessaly::reported);
        const qint64 id = connectUp(t, config, true, path(QStringLiteral("pushed-%1.log").arg(++n)));
        const auto told = [&](const char* kind) {
            QList<QStringList> out;
            for (const QList<QVariant>& r : reported)
                if (r[1].toString() == QLatin1String(kind))
                    out << r[2].toStringList();
            return out;
        };
        const QString log = QStringLiteral("pushed-%1.log").arg(n);
        if (c.connects) {
            ASSERT_EQ(connected->size(), 1) << (fatal->isEmpty() ? "" : fatal->at(0)[1].toString().toStdString())
                                            << read(log).constData();
            const QList<QStringList> notices = told(reports::kPushedRefused);
            ASSERT_EQ(notices.size(), 1) << read(log).constData();
            EXPECT_EQ(notices[0].value(0), QLatin1String(c.option));
            EXPECT_TRUE(notices[0].value(1).startsWith(QLatin1String(c.words))) << notices[0].value(1).toStdString();
            EXPECT_TRUE(fatal->isEmpty());
            t.disconnect(id);
        } else {
            // Told once, then the end by it after openvpn's second restart on it.
            ASSERT_TRUE(waitUntil([&] { return !disconnected->isEmpty(); }, 30000));
            EXPECT_TRUE(connected->isEmpty());
            ASSERT_EQ(told(reports::kPushedRefused).size(), 1);
            const QList<QStringList> ends = told(reports::kPushedRefusedEnd);
            ASSERT_EQ(ends.size(), 1);
            EXPECT_EQ(ends[0].value(0), QLatin1String(c.option));
            EXPECT_TRUE(ends[0].value(1).startsWith(QLatin1String(c.words))) << ends[0].value(1).toStdString();
            ASSERT_EQ(fatal->size(), 1);
        }
        ASSERT_TRUE(waitUntil([&] { return !disconnected->isEmpty(); }, 10000));
        EXPECT_TRUE(waitUntil([&] { return !t.connection(id); }));
        EXPECT_EQ(disconnected->size(), 1);
    }
}

// A route the server pushes that openvpn refuses is told once as the server's, naming its option,
// whatever openvpn puts before its words: her verb 3 or 5, at the verbosity the window asks (4,
// whose lines carry openvpn's microseconds) or at the service's default; the connection goes on.
TEST_F(RealOpenvpn, APushedRouteOpenvpnRefusesIsToldOnceWhateverTheLinesTimeForm)
{
    std::unique_ptr<Wired> net;
    if (!pushingNamespaces(net))
        return; // skipped, or told why not
    netns::Namespace &client = net->client, &far = net->far;
    ASSERT_NO_FATAL_FAILURE(
        startServer(pushingServer({"route-ipv6 2001:db8::/129", "route 10.77.0.0 255.255.0.0 no-such-gw"}), far.exec()));
    const QMap<QString, QString> words = {
        {QStringLiteral("route-ipv6"), QStringLiteral("route-ipv6 parameter network/IP '2001:db8::/129' must be a valid address")},
        {QStringLiteral("route"), QStringLiteral("route parameter gateway 'no-such-gw' must be a valid address")},
    };
    int n = 0;
    for (const QString& verbosity : {QString(), QStringLiteral("4")})
        for (const char* verb : {"verb 3", "verb 5"}) {
            SCOPED_TRACE((verbosity + QLatin1Char(' ') + QLatin1String(verb)).toStdString());
            const QString config = script(QStringLiteral("pushed-route.ovpn"),
                                          {"dev tun", "pull", "remote 10.201.0.2 1194", "connect-retry 1", "tls-client",
                                           "proto udp", "ca ca.crt", "cert client.crt", "key client.key",
                                           "remote-cert-tls server", verb});
            netns::Enter inside(client);
            ASSERT_TRUE(inside.ok());
            Tessaly t;
            QSignalSpy reported(&t, &Tessaly::reported);
            QSignalSpy up(&t, &Tessaly::connected);
            QSignalSpy down(&t, &Tessaly::disconnected);
            QSignalSpy ended(&t, &Tessaly::fatalError);
            const qint64 id = t.create();
            t.setConfig(id, config);
            if (!verbosity.isEmpty())
                t.setVerboseMode(id, verbosity);
            const QString log = QStringLiteral("pushed-route-%1.log").arg(++n);
            t.setLog(id, path(log));
            t.connect(id);
            ASSERT_TRUE(waitUntil([&] { return !up.isEmpty() || !down.isEmpty(); }, 30000)) << read(log).constData();
            // The tunnel stays a moment: a restart on the settings would tell them again.
            QTest::qWait(1500);
            EXPECT_EQ(up.size(), 1) << read(log).constData();
            EXPECT_TRUE(down.isEmpty());
            EXPECT_TRUE(ended.isEmpty());
            QMap<QString, QStringList> told;
            for (const QList<QVariant>& r : reported)
                if (r[1].toString() == QLatin1String(reports::kPushedRefused)) {
                    const QStringList args = r[2].toStringList();
                    EXPECT_FALSE(told.contains(args.value(0))) << args.join(' ').toStdString();
                    told.insert(args.value(0), args);
                }
            EXPECT_EQ(told.keys(), words.keys()) << read(log).constData();
            for (auto it = words.begin(); it != words.end(); ++it)
                EXPECT_TRUE(told.value(it.key()).value(1).startsWith(it.value())) << told.value(it.key()).join(' ').toStdString();
            t.disconnect(id);
            ASSERT_TRUE(waitUntil([&] { return !down.isEmpty(); }, 10000));
            EXPECT_TRUE(waitUntil([&] { return !t.connection(id); }));
            if (verbosity == QLatin1String("4")) {
                EXPECT_TRUE(read(log).contains(" us=")) << "openvpn's lines carry no microseconds at verb 4";
            }
        }
}

// After a restart to a server that pushes other DNS settings, what reaches resolvectl is the
// new push alone: openvpn sets the up command's variables afresh for each connection, so no
// server of the push before stays. Restarts by the client's Reconnect (SIGUSR1) and one openvpn
// makes itself when the server leaves (its RESTART notice), with persist-tun in her file.
TEST_F(RealOpenvpn, TheDnsOfEachPushAloneIsAppliedAfterARestart)
{
    std::unique_ptr<Wired> net;
    if (!pushingNamespaces(net))
        return; // skipped, or told why not
    netns::Namespace &client = net->client, &far = net->far;

    const struct {
        QStringList pushed;
        QStringList calls; // at tunnel up ("%d": the device)
    } pushes[] = {
        {{"dns server 1 address 10.202.0.1", "dns server 2 address 10.202.0.2", "dns server 2 sni two.example",
          "dns search-domains corp.example"},
         {"dns %d 10.202.0.1 10.202.0.2#two.example", "domain %d corp.example ~.", "default-route %d true"}},
        // Fewer servers: no server 2, no search domain.
        {{"dns server 1 address 10.202.0.3"}, {"dns %d 10.202.0.3", "domain %d ~.", "default-route %d true"}},
        // No dns server at all: openvpn's copies of an earlier one would hide the dhcp-option line.
        {{"dhcp-option DNS 10.202.0.9"}, {"dns %d 10.202.0.9", "domain %d ~.", "default-route %d true"}},
        // Nothing of DNS: nothing is applied.
        {{}, {}},
    };
    // The server of the second push tells its client to reconnect as it leaves.
    const size_t leavesWithNotice = 1;
    const auto startPushing = [&](size_t n) {
        fakevpn::stopProcess(server, 3000);
        QStringList options = pushingServer(pushes[n].pushed);
        if (n == leavesWithNotice)
            options << QStringLiteral("--explicit-exit-notify") << QStringLiteral("1");
        startServer(options, far.exec());
    };
    ASSERT_NO_FATAL_FAILURE(startPushing(0));
    netns::Enter inside(client);
    ASSERT_TRUE(inside.ok());
    Tessaly t;
    const qint64 id = connectUp(t, clientConfig({"dev tun", "pull", "persist-tun", "remote 10.201.0.2 1194"}), true);
    ASSERT_EQ(connected->size(), 1) << (fatal->isEmpty() ? "" : fatal->at(0)[1].toString().toStdString());
    // A wait openvpn holds before its next try ends at once.
    QObject::connect(&t, &Tessaly::reported, &t, [&](qint64 who, const QString& kind) {
        if (kind == QLatin1String(reports::kHoldWait))
            t.reset(who);
    });
    QStringList expected;
    QString device;
    for (size_t n = 0; n < std::size(pushes); ++n) {
        SCOPED_TRACE(pushes[n].pushed.join(QLatin1String("; ")).toStdString());
        if (n > 0) {
            ASSERT_NO_FATAL_FAILURE(startPushing(n));
            if (n - 1 != leavesWithNotice)
                t.reset(id);
            ASSERT_TRUE(waitUntil([&] { return connected->size() == int(n) + 1 || !fatal->isEmpty(); }, 30000))
                << read(QStringLiteral("connection.log")).constData();
            ASSERT_TRUE(fatal->isEmpty()) << fatal->at(0)[1].toString().toStdString();
            expected << QStringLiteral("revert %1").arg(device); // the tunnel before went down
        }
        const QStringList got = resolvectlCalls();
        if (device.isEmpty() && !got.isEmpty())
            device = got[0].section(' ', 1, 1);
        ASSERT_TRUE(device.startsWith(QLatin1String("tun"))) << got.join('\n').toStdString();
        for (const QString& call : pushes[n].calls)
            expected << QString(call).replace(QLatin1String("%d"), device);
        EXPECT_EQ(got, expected);
    }
    t.disconnect(id);
    ASSERT_TRUE(waitUntil([&] { return !disconnected->isEmpty(); }, 10000));
    const QByteArray log = read(QStringLiteral("connection.log"));
    EXPECT_EQ(log.count("DNS servers "), 3);
    EXPECT_TRUE(log.contains("SIGUSR1[soft,server-pushed-connection-reset]")) << log.constData();
}

// A configuration of an ordinary user: openvpn gets the checked copy with the user's files
// inline and still connects.
TEST_F(RealOpenvpn, UsersConfigurationRunsFromItsCheckedCopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    ASSERT_NO_FATAL_FAILURE(makeHome());
    int udp = 0;
    ASSERT_NO_FATAL_FAILURE(startLoopbackServer(udp));
    const QString config = clientConfig({"dev null", QStringLiteral("remote 127.0.0.1 %1").arg(udp)});
    ASSERT_NO_FATAL_FAILURE(copyAsHers(home, user, clientFiles()));
    ASSERT_NO_FATAL_FAILURE(makeHers(home, user));

    Tessaly t(std::make_shared<ConnectionRegistry>(), user);
    const qint64 id = connectUp(t, home + QStringLiteral("/client.ovpn"), false, home + QStringLiteral("/connection.log"));
    ASSERT_EQ(connected->size(), 1) << fatal->at(0)[1].toString().toStdString()
                                    << read(QStringLiteral("home/connection.log")).constData();
    const QString copy = t.connection(id)->runConfiguration();
    EXPECT_NE(copy, home + QStringLiteral("/client.ovpn"));
    QFile checked(copy);
    ASSERT_TRUE(checked.open(QIODevice::ReadOnly));
    EXPECT_TRUE(checked.readAll().contains("<key>\n-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(home + QStringLiteral("/connection.log")).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    t.disconnect(id);
}

// The client file the common server set-up scripts write (a Windows option behind
// ignore-unknown-option and setenv opt), made on Windows in CP1251: a comment and the name of
// its certificate are not UTF-8. It connects as the user's, and the certificate it names is
// the one put inline.
TEST_F(RealOpenvpn, SetupScriptsCp1251ConfigurationConnects)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    ASSERT_NO_FATAL_FAILURE(makeHome());
    int udp = 0;
    ASSERT_NO_FATAL_FAILURE(startLoopbackServer(udp));
    const QByteArray cert = "\xf1\xe5\xf0\xf2\xe8\xf4\xb3\xea\xe0\xf2.crt"; // "сертифікат.crt"
    const QByteArray config = "# \xca\xeb\xb3\xb3\xed\xf2 \xe4\xeb\xff \xee\xf4\xb3\xf1\xf3\r\n" // "Клієнт для офісу"
                              "client\r\ndev null\r\nproto udp\r\nremote 127.0.0.1 " + QByteArray::number(udp) +
                              "\r\nresolv-retry infinite\r\nnobind\r\npersist-key\r\npersist-tun\r\n"
                              "remote-cert-tls server\r\nignore-unknown-option block-outside-dns\r\n"
                              "setenv opt block-outside-dns\r\nverb 3\r\ntls-client\r\nca ca.crt\r\ncert \"" + cert +
                              "\"\r\nkey client.enc.key\r\n";
    const QByteArray folder = QFile::encodeName(home) + '/';
    const auto put = [&](const QByteArray& name, const QByteArray& bytes) {
        std::ofstream((folder + name).toStdString(), std::ios::binary).write(bytes.constData(), bytes.size());
        return ::chown((folder + name).constData(), user, user) == 0;
    };
    ASSERT_TRUE(put("client.ovpn", config));
    ASSERT_TRUE(put("ca.crt", read(QStringLiteral("ca.crt"))));
    ASSERT_TRUE(put(cert, read(QStringLiteral("client.crt"))));
    ASSERT_TRUE(put("client.enc.key", read(QStringLiteral("client.enc.key"))));
    ASSERT_NO_FATAL_FAILURE(makeHers(home, user));

    Tessaly t(std::make_shared<ConnectionRegistry>(), user);
    const qint64 id = connectUp(t, home + QStringLiteral("/client.ovpn"), false, home + QStringLiteral("/connection.log"));
    ASSERT_EQ(connected->size(), 1) << fatal->at(0)[1].toString().toStdString()
                                    << read(QStringLiteral("home/connection.log")).constData();
    QFile checked(t.connection(id)->runConfiguration());
    ASSERT_TRUE(checked.open(QIODevice::ReadOnly));
    const QByteArray text = checked.readAll();
    EXPECT_TRUE(text.contains("<cert>\n" + read(QStringLiteral("client.crt")))) << text.constData();
    EXPECT_FALSE(text.contains("block-outside-dns"));
    t.disconnect(id);
}

// The checked copies of one user's running connections stay within her budget: a start that
// would pass it is refused with a message, and a copy goes when its program ends, which makes
// room for the next start.
TEST_F(RealOpenvpn, CheckedCopiesOfAUsersRunningConnectionsStayWithinHerBudget)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    ASSERT_NO_FATAL_FAILURE(makeHome());
    const int udp = realvpn::freeUdpPort(); // no server answers: the programs keep running
    ASSERT_NE(udp, 0);
    clientConfig({"dev null", QStringLiteral("remote 127.0.0.1 %1").arg(udp)});
    qint64 files = 0;
    ASSERT_NO_FATAL_FAILURE(copyAsHers(home, user, clientFiles()));
    for (const QString& f : clientFiles())
        files += QFileInfo(path(f)).size();
    ASSERT_NO_FATAL_FAILURE(makeHers(home, user));

    Tessaly t(std::make_shared<ConnectionRegistry>(), user);
    t.setCheckedBytesLimit(files * 3 / 2); // room for one copy, not for two
    QSignalSpy asked(&t, &Tessaly::needPassword), fatal(&t, &Tessaly::fatalError), ended(&t, &Tessaly::disconnected);
    auto start = [&](qint64 id) {
        t.setConfig(id, home + QStringLiteral("/client.ovpn"));
        t.setLog(id, home + QStringLiteral("/connection.log"));
        t.connect(id);
    };
    auto saw = [](const QSignalSpy& spy, qint64 id) {
        for (const QList<QVariant>& args : spy)
            if (args.value(0).toLongLong() == id)
                return true;
        return false;
    };
    const qint64 first = t.create(), second = t.create();
    start(first);
    ASSERT_TRUE(waitUntil([&] { return saw(asked, first) || saw(fatal, first); }, 30000));
    ASSERT_TRUE(saw(asked, first)) << fatal.value(0).value(1).toString().toStdString();
    const QString copy = t.connection(first)->runConfiguration();
    ASSERT_TRUE(QFile::exists(copy));

    start(second);
    ASSERT_TRUE(waitUntil([&] { return saw(fatal, second) || saw(asked, second); }, 30000));
    ASSERT_TRUE(saw(fatal, second));
    EXPECT_TRUE(fatal.last().value(1).toString().contains(QStringLiteral("would hold more than")))
        << fatal.last().value(1).toString().toStdString();

    t.disconnect(first);
    ASSERT_TRUE(waitUntil([&] { return saw(ended, first); }, 10000));
    EXPECT_FALSE(QFile::exists(copy)) << "the checked copy outlived its program";
    start(second);
    EXPECT_TRUE(waitUntil([&] { return saw(asked, second); }, 30000)) << fatal.last().value(1).toString().toStdString();
    t.disconnect(second);
    EXPECT_TRUE(waitUntil([&] { return !t.connection(second); }, 10000));
}

// The VPN program serves its management socket to the process that started it only: a client
// of another user, or another process of its own user, is cut off before it reads a line, and
// the starting process is served afterwards. A socket in a folder others may enter is refused.
TEST_F(RealOpenvpn, ManagementSocketServesOnlyItsOwnParent)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    const QString config = clientConfig({"dev null", "remote 127.0.0.1 9"});
    const QString folder = path(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QString socketPath = folder + QStringLiteral("/m");
    const QStringList args = {"--config", config, "--management", socketPath, "unix", "--management-hold",
                              "--management-query-passwords"};
    QByteArray out;
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_VPN_PROGRAM), args, &out), 1);
    EXPECT_TRUE(out.contains("is not private")) << out.constData();
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    QProcess vpn;
    vpn.setWorkingDirectory(dir.path());
    vpn.start(QStringLiteral(ORVANE_VPN_PROGRAM), args);
    ASSERT_TRUE(vpn.waitForStarted(5000));
    // The first bytes served on a connection of this process, with plain sockets.
    auto readFirst = [socketPath]() -> QByteArray {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(socketPath);
        std::memcpy(addr.sun_path, name.constData(), size_t(name.size()) + 1);
        int fd = -1;
        for (int i = 0; i < 100; ++i) {
            fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                break;
            ::close(fd);
            fd = -1;
            if (errno == EACCES)
                break;
            ::usleep(50000);
        }
        struct timeval tv {5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[256];
        const ssize_t got = fd < 0 ? 0 : ::read(fd, buf, sizeof buf);
        if (fd >= 0)
            ::close(fd);
        return got > 0 ? QByteArray(buf, int(got)) : QByteArray();
    };
    // The same from a forked child running as `uid`.
    auto firstLine = [&readFirst](uid_t uid) -> QByteArray {
        int fds[2];
        if (::pipe(fds) != 0)
            return "pipe";
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            if (uid != 0 && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
                ::_exit(3);
            const QByteArray got = readFirst();
            ::_exit(!got.isEmpty() && ::write(fds[1], got.constData(), size_t(got.size())) != got.size() ? 4 : 0);
        }
        ::close(fds[1]);
        char buf[256];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    };
    EXPECT_EQ(firstLine(65534), QByteArray());
    EXPECT_EQ(firstLine(0), QByteArray());
    const QByteArray line = readFirst();
    EXPECT_TRUE(line.startsWith(">INFO:ovpn OpenVPN Management Interface")) << line.constData();
    vpn.terminate();
    ASSERT_TRUE(vpn.waitForFinished(10000));
    EXPECT_EQ(vpn.exitStatus(), QProcess::NormalExit);
}

// A wrong key password: openvpn says so, the service tells the client (which shows why), and
// the next prompt's right answer connects.
class WrongKeyPassword : public RealOpenvpn, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(PemKeyOrPkcs12, WrongKeyPassword, ::testing::Bool());

TEST_P(WrongKeyPassword, IsReportedAndTheNextAnswerConnects)
{
    int udp = 0;
    ASSERT_NO_FATAL_FAILURE(startLoopbackServer(udp));
    // Once with a PKCS#12 container, once with a PEM key.
    openssl({"pkcs12", "-export", "-in", path("client.crt"), "-inkey", path("client.key"), "-out", path("client.p12"),
             "-passout", "pass:" + realvpn::kKeyPassword});
    const QString config = GetParam() ? clientConfig({"dev null", "remote 127.0.0.1 " + QString::number(udp)})
                                      : script(QStringLiteral("client.ovpn"),
                                               {"dev null", "remote 127.0.0.1 " + QString::number(udp), "tls-client",
                                                "proto udp", "ca ca.crt", "pkcs12 client.p12", "remote-cert-tls server",
                                                "verb 3"});
    Tessaly t;
    QSignalSpy failed(&t, &Tessaly::passwordVerificationFailed);
    QSignalSpy up(&t, &Tessaly::connected);
    int asked = 0;
    const qint64 id = startWrongPasswordFirst(t, config, path(QStringLiteral("connection.log")), asked);
    EXPECT_TRUE(waitUntil([&] { return !up.isEmpty(); }, 30000)) << read(QStringLiteral("connection.log")).constData();
    EXPECT_EQ(failed.size(), 1) << read(QStringLiteral("connection.log")).constData();
    EXPECT_EQ(asked, 2);
    t.disconnect(id);
}

// Her secrets and containers through the service to Debian's openvpn, each held to where it
// goes: her key file's password goes to openvpn, which takes a word of 256 bytes; her
// container's password goes to her agent, which takes 16 384, whether she names its file or
// holds it in an inline <pkcs12> block; a container goes to her agent inline in the checked copy,
// which openvpn never reads, up to the 4 MiB her agent takes (not the 512 KiB of openvpn's inline
// buffer). What is longer is told by its bound, and never sent. Her field is told each bound
// before the question, and nothing of openvpn's in her log is masked as an answer's reply but
// such replies.
TEST_F(RealOpenvpn, HerSecretsAndContainersAreHeldToWhereTheyGo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    ASSERT_NO_FATAL_FAILURE(makeHome());
    int udp = 0;
    ASSERT_NO_FATAL_FAILURE(startLoopbackServer(udp));
    // Quotes, backslashes, blanks and letters of two bytes: what the reply's quoting carries.
    const auto odd = [](int bytes) {
        QString s;
        const QString unit = QStringLiteral("p\"\\ \u0436");
        while (s.toUtf8().size() + unit.toUtf8().size() <= bytes)
            s += unit;
        while (s.toUtf8().size() < bytes)
            s += QLatin1Char('q');
        return s;
    };
    const QString word = odd(256), container = QString(16384, QLatin1Char('c'));
    openssl({"pkcs8", "-topk8", "-in", path("client.key"), "-out", path("word.key"), "-v2", "aes-256-cbc", "-passout",
             "pass:" + word});
    openssl({"pkcs12", "-export", "-in", path("client.crt"), "-inkey", path("client.key"), "-out", path("long.p12"),
             "-passout", "pass:" + container});
    const QString inlinePassword(1000, QLatin1Char('i'));
    openssl({"pkcs12", "-export", "-in", path("client.crt"), "-inkey", path("client.key"), "-out", path("inline.p12"),
             "-passout", "pass:" + inlinePassword});
    QStringList block{QStringLiteral("<pkcs12>")};
    {
        const QByteArray b64 = read(QStringLiteral("inline.p12")).toBase64();
        for (qsizetype at = 0; at < b64.size(); at += 64)
            block << QString::fromLatin1(b64.mid(at, 64));
        block << QStringLiteral("</pkcs12>");
    }
    // A container of 400 000 bytes and more: its key and certificate named by a friendly name of
    // 100 000 letters (200 000 bytes in each bag), which no handshake carries.
    openssl({"pkcs12", "-export", "-in", path("client.crt"), "-inkey", path("client.key"), "-name",
             QString(100000, QLatin1Char('n')), "-out", path("large.p12"), "-passout", "pass:pw"});
    ASSERT_GE(QFileInfo(path("large.p12")).size(), 400000);
    {
        QFile over(path("over.p12"));
        ASSERT_TRUE(over.open(QIODevice::WriteOnly));
        ASSERT_TRUE(over.resize((4 << 20) + 1));
    }
    const QString remote = QStringLiteral("remote 127.0.0.1 %1").arg(udp);
    const QStringList common{"dev null", remote, "tls-client", "proto udp", "ca ca.crt", "remote-cert-tls server", "verb 3"};
    const struct {
        const char* what;
        QStringList key; // its lines
        QString answer;
        QString told; // empty: connects
        int bytes = 0;  // the bound her field is told; 0: she is asked nothing
        const char* end = "\n"; // her profile's line end
    } rows[] = {
        {"a key file's password of 256 bytes", {"cert client.crt", "key word.key"}, word, {}, 256},
        {"a key file's password of 257 bytes", {"cert client.crt", "key word.key"}, word + QLatin1Char('q'),
         QStringLiteral("answer-too-long 256"), 256},
        {"a container's password of 16 384 bytes", {"pkcs12 long.p12"}, container, {}, 16384},
        {"a container's password of 16 385 bytes", {"pkcs12 long.p12"}, container + QLatin1Char('c'),
         QStringLiteral("container-password-too-long 16384"), 16384},
        {"an inline container's password of 1 000 bytes", block, inlinePassword, {}, 16384},
        {"an inline container in a profile with Windows line ends", block, inlinePassword, {}, 16384, "\r\n"},
        {"a container of 400 000 bytes", {"pkcs12 large.p12"}, QStringLiteral("pw"), {}, 16384},
        {"a container over 4 MiB", {"pkcs12 over.p12"}, QStringLiteral("pw"),
         QStringLiteral("refused-file-cause pkcs12 over.p12 container-too-large 4")},
    };
    ASSERT_NO_FATAL_FAILURE(copyAsHers(home, user, {"ca.crt", "client.crt", "word.key", "long.p12", "large.p12", "over.p12"}));
    ASSERT_NO_FATAL_FAILURE(makeHers(home, user));
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString config = home + QStringLiteral("/row%1.ovpn").arg(++n);
        {
            QFile f(config);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write((common + row.key).join(QLatin1String(row.end)).toUtf8() + row.end);
        }
        ASSERT_EQ(::chown(QFile::encodeName(config).constData(), user, user), 0);
        const QString log = home + QStringLiteral("/row%1.log").arg(n);
        Tessaly t(std::make_shared<ConnectionRegistry>(), user);
        const qint64 id = t.create();
        t.setConfig(id, config);
        t.setLog(id, log);
        QStringList told;
        QObject::connect(&t, &Tessaly::reported, &t, [&](qint64, const QString& kind, const QStringList& args) {
            told << (QStringList{kind} + args).join(QLatin1Char(' '));
        });
        QObject::connect(&t, &Tessaly::needPassword, &t, [&](qint64 who, const QString&) {
            QString copy(row.answer.constData(), row.answer.size()); // the call wipes what it is handed, every shared copy
            t.replyPassword(who, copy);
        });
        QSignalSpy up(&t, &Tessaly::connected), ended(&t, &Tessaly::disconnected);
        t.connect(id);
        ASSERT_TRUE(waitUntil([&] { return !up.isEmpty() || !ended.isEmpty(); }, 30000))
            << told.join('\n').toStdString() << read(QStringLiteral("home/row%1.log").arg(n)).constData();
        const QByteArray written = read(QStringLiteral("home/row%1.log").arg(n));
        if (row.told.isEmpty()) {
            EXPECT_FALSE(up.isEmpty()) << told.join('\n').toStdString() << written.constData();
            t.disconnect(id);
            EXPECT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 10000));
        } else {
            EXPECT_TRUE(up.isEmpty());
            EXPECT_TRUE(told.contains(row.told)) << told.join('\n').toStdString();
            EXPECT_FALSE(written.contains("'Private Key' password entered")) << written.constData(); // never sent
        }
        if (row.answer.size() >= 16) {
            EXPECT_FALSE(written.contains(row.answer.left(16).toUtf8())) << written.constData();
        }
        EXPECT_EQ(told.filter(QStringLiteral("answer-bytes ")),
                  row.bytes ? QStringList{QStringLiteral("answer-bytes %1").arg(row.bytes)} : QStringList())
            << told.join('\n').toStdString();
        // openvpn's reply to a key file's password names only the question; a container's
        // password has no reply of openvpn's: none of its replies (to the VPN program's signature,
        // to her Disconnect) is masked as that answer's.
        const QByteArray all = read(QStringLiteral("home/row%1.log").arg(n));
        EXPECT_EQ(all.count("reply to an answer, not shown"), 0) << all.constData();
        if (row.told.isEmpty() && row.bytes == 16384) {
            EXPECT_TRUE(all.contains("SUCCESS: pk-sign command succeeded")) << all.constData();
        }
    }
}

// Root's own configuration, run as it stands: openvpn opens the container it names itself, and
// takes 254 bytes of its password (Debian's 2.6.14, the openssl tool's containers). A longer
// right one is told at her field by that bound before it is sent, never taken as wrong and
// asked for again. A key file of root's takes openvpn's whole word still.
TEST_F(RealOpenvpn, RootsOwnContainersPasswordIsHeldToWhatOpenvpnsLoadTakes)
{
    int udp = 0;
    ASSERT_NO_FATAL_FAILURE(startLoopbackServer(udp));
    const struct {
        int bytes;
        bool container; // else a key file
        bool connects;
        int bound;
    } rows[] = {{254, true, true, 254}, {255, true, false, 254}, {256, true, false, 254}, {257, true, false, 254},
                {256, false, true, 256}};
    for (const auto& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 bytes, %2").arg(row.bytes).arg(row.container ? "container" : "key file").toStdString());
        const QString password(row.bytes, QLatin1Char('r'));
        const QString name = QStringLiteral("root%1%2").arg(row.bytes).arg(row.container ? "p12" : "pem");
        {
            QFile pass(path(name + ".pass"));
            ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
            pass.write(password.toUtf8());
        }
        if (row.container)
            openssl({"pkcs12", "-export", "-in", path("client.crt"), "-inkey", path("client.key"), "-out",
                     path(name + ".p12"), "-passout", "file:" + path(name + ".pass")});
        else
            openssl({"pkcs8", "-topk8", "-in", path("client.key"), "-out", path(name + ".key"), "-v2", "aes-256-cbc",
                     "-passout", "file:" + path(name + ".pass")});
        const QStringList key = row.container ? QStringList{"pkcs12 " + name + ".p12"}
                                              : QStringList{"cert client.crt", "key " + name + ".key"};
        const QString config = script(name + ".ovpn", QStringList{"dev null", QStringLiteral("remote 127.0.0.1 %1").arg(udp),
                                                                  "tls-client", "proto udp", "ca ca.crt",
                                                                  "remote-cert-tls server", "verb 3"} +
                                                          key);
        Tessaly t;
        const qint64 id = t.create();
        t.setConfig(id, config);
        t.setLog(id, path(name + ".log"));
        QStringList told;
        QObject::connect(&t, &Tessaly::reported, &t, [&](qint64, const QString& kind, const QStringList& args) {
            told << (QStringList{kind} + args).join(QLatin1Char(' '));
        });
        int asked = 0;
        QObject::connect(&t, &Tessaly::needPassword, &t, [&](qint64 who, const QString&) {
            ++asked;
            QString copy = password; // the call wipes what it is handed
            t.replyPassword(who, copy);
        });
        QSignalSpy up(&t, &Tessaly::connected), ended(&t, &Tessaly::disconnected), failed(&t, &Tessaly::passwordVerificationFailed);
        t.connect(id);
        ASSERT_TRUE(waitUntil([&] { return !up.isEmpty() || !ended.isEmpty(); }, 30000))
            << told.join('\n').toStdString() << read(name + ".log").constData();
        EXPECT_EQ(up.isEmpty(), !row.connects) << told.join('\n').toStdString() << read(name + ".log").constData();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(failed.size(), 0);
        EXPECT_EQ(told.filter(QStringLiteral("answer-bytes ")), QStringList{QStringLiteral("answer-bytes %1").arg(row.bound)});
        if (!row.connects) {
            EXPECT_TRUE(told.contains(QStringLiteral("answer-too-long %1").arg(row.bound))) << told.join('\n').toStdString();
        }
        t.disconnect(id);
        EXPECT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 10000));
    }
}
