// Our TAP control tool for real, inside a private network namespace: the service's driver
// creates an adapter (a persistent TAP device whose id is kept in a root-only folder), lists
// and removes it; failures print what the driver looks for.
#include "netns.h"
#include "real_openvpn.h"
#include "service_paths.h"
#include "config_check.h"
#include "tap_driver.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

namespace {

// The tool keeps the adapters' ids in a folder of this test's own.
class IdFolder {
public:
    IdFolder() : m_path(m_dir.filePath(QStringLiteral("ids"))) { qputenv("ORVANE_TAP_MAP", QFile::encodeName(m_path)); }
    ~IdFolder() { qunsetenv("ORVANE_TAP_MAP"); }
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

QByteArray links()
{
    QByteArray out;
    realvpn::run(QStringLiteral("ip"), {"-o", "link", "show"}, &out);
    return out;
}

quint16 sum16(const QByteArray& data, quint32 sum = 0)
{
    for (qsizetype i = 0; i + 1 < data.size(); i += 2)
        sum += quint32(quint8(data[i]) << 8 | quint8(data[i + 1]));
    if (data.size() % 2)
        sum += quint32(quint8(data.back()) << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

void put16(QByteArray& b, qsizetype at, quint16 v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v & 0xFF);
}

// An Ethernet frame to `mac` carrying a UDP datagram from `source` to `target`, port `port`
// (IPv4 or IPv6 by the addresses' form).
QByteArray udpFrame(const QByteArray& mac, const char* source, const char* target, quint16 port)
{
    const QByteArray payload("spoofed");
    QByteArray udp(8, 0);
    put16(udp, 0, 40000);
    put16(udp, 2, port);
    put16(udp, 4, quint16(8 + payload.size()));
    udp += payload;
    QByteArray frame = mac + QByteArray::fromHex("020000000001");
    const bool v6 = std::strchr(target, ':') != nullptr;
    if (!v6) {
        QByteArray ip = QByteArray::fromHex("450000000001000040110000");
        put16(ip, 2, quint16(20 + udp.size()));
        ip.append(4, 0).append(4, 0);
        ::inet_pton(AF_INET, source, ip.data() + 12);
        ::inet_pton(AF_INET, target, ip.data() + 16);
        put16(ip, 10, sum16(ip));
        return frame + QByteArray::fromHex("0800") + ip + udp;
    }
    QByteArray ip = QByteArray::fromHex("6000000000001140");
    put16(ip, 4, quint16(udp.size()));
    ip.append(32, 0);
    ::inet_pton(AF_INET6, source, ip.data() + 8);
    ::inet_pton(AF_INET6, target, ip.data() + 24);
    // The checksum over the pseudo-header: addresses, length, next header.
    QByteArray pseudo = ip.mid(8, 32) + QByteArray::fromHex("0000000000000011");
    put16(pseudo, 34, quint16(udp.size()));
    put16(udp, 6, sum16(pseudo + udp));
    return frame + QByteArray::fromHex("86DD") + ip + udp;
}

// A counter of the namespace the calling thread is in ("TcpExt:" IPReversePathFilter in
// netstat, Ip6InDiscards in snmp6).
qint64 counter(const char* file, const QByteArray& name)
{
    QFile f(QStringLiteral("/proc/thread-self/net/") + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> words = lines[i].simplified().split(' ');
        if (words.size() == 2 && words[0] == name)
            return words[1].toLongLong();
        // netstat: a line of names, then a line of values.
        const qsizetype at = words.indexOf(name);
        if (at > 0 && i + 1 < lines.size())
            return lines[i + 1].simplified().split(' ').value(at).toLongLong();
    }
    return -1;
}

// As `user`, attached to TAP device `name`, writes `frames`; the number written in full, or -1
// when the device could not be attached. /dev/net/tun is opened first: Debian leaves it open
// to everyone, and the check that matters is the attach.
int writeAsUser(uid_t user, const QString& name, const QList<QByteArray>& frames)
{
    const QByteArray device = name.toLatin1();
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (fd < 0 || ::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, user, user, user) != 0 ||
            ::syscall(SYS_setresuid, user, user, user) != 0)
            ::_exit(255);
        ifreq ifr{};
        ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
        std::strncpy(ifr.ifr_name, device.constData(), IFNAMSIZ - 1);
        if (::ioctl(fd, TUNSETIFF, &ifr) != 0)
            ::_exit(255);
        int written = 0;
        for (const QByteArray& f : frames)
            written += ::write(fd, f.constData(), size_t(f.size())) == f.size();
        ::_exit(written);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

// A UDP socket of the calling thread's namespace on `port`, not blocking.
int listener(int family, quint16 port)
{
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_storage a{};
    socklen_t len = 0;
    if (family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof *v4;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        len = sizeof *v6;
        const int only = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 ? fd : -1;
}

bool received(int fd)
{
    char b[64];
    return ::recv(fd, b, sizeof b, 0) > 0;
}

} // namespace

TEST(TapTool, CreatesListsAndDeletesAdaptersInAPrivateNamespace)
{
    if (const QString why = netns::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    testApp();
    netns::Namespace ns(QStringLiteral("tap"));
    ASSERT_TRUE(ns.ok());
    const IdFolder ids;
    netns::Enter inside(ns);
    ASSERT_TRUE(inside.ok());
    // The driver finds the tool where the build puts it beside the service program.
    servicepaths::setProgramDir(QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).path());
    ASSERT_EQ(TapDriver::tapctlPath(), QFileInfo(QStringLiteral(ORVANE_TAPCTL)).absoluteFilePath());

    const QString first = TapDriver::instance()->createAdapter();
    const QString second = TapDriver::instance()->createAdapter();
    ASSERT_TRUE(TapDriver::isAdapterId(first)) << first.toStdString();
    ASSERT_TRUE(TapDriver::isAdapterId(second));
    EXPECT_NE(first, second);
    // The ids are nowhere another user could read them: not on the interfaces, only in the
    // root-only folder.
    const QByteArray shown = links();
    EXPECT_FALSE(shown.contains(first.toUtf8()) || shown.contains(second.toUtf8()) || shown.contains("alias"))
        << shown.constData();
    EXPECT_TRUE(shown.contains("otap0") && shown.contains("otap1"));
    EXPECT_EQ(modeOf(ids.path()), mode_t(0700));
    EXPECT_EQ(modeOf(ids.path() + QLatin1Char('/') + first), mode_t(0600));
    QByteArray listed;
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"list"}, &listed), 0);
    EXPECT_TRUE(listed.contains(first.toUtf8() + "\totap0")) << listed.constData();

    EXPECT_TRUE(TapDriver::instance()->deleteAdapter(first));
    EXPECT_FALSE(links().contains("otap0"));
    EXPECT_FALSE(QFile::exists(ids.path() + QLatin1Char('/') + first));
    EXPECT_TRUE(links().contains("otap1"));
    // Gone already: the tool says so and the driver reports the failure.
    EXPECT_FALSE(TapDriver::instance()->deleteAdapter(first));
    QByteArray out;
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"delete", first}, &out), 1);
    EXPECT_TRUE(out.startsWith("Deleting adapter " + first.toUtf8() + " failed")) << out.constData();
    // Only the TAP-Windows hardware id is known; nothing starting with "{" is printed.
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"create", "--hwid", "wintun"}, &out), 1);
    EXPECT_FALSE(out.startsWith('{'));
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"delete", "otap1"}, &out), 1);
    EXPECT_TRUE(links().contains("otap1"));

    EXPECT_TRUE(TapDriver::instance()->deleteAdapter(second));
    EXPECT_FALSE(links().contains("otap"));

    // An adapter of an earlier version, its id the interface's alias, is still found, and its id
    // moves to the folder.
    const QString old = QStringLiteral("{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}");
    ASSERT_EQ(realvpn::run(QStringLiteral("ip"), {"tuntap", "add", "dev", "otap7", "mode", "tap"}), 0);
    ASSERT_EQ(realvpn::run(QStringLiteral("ip"), {"link", "set", "dev", "otap7", "alias", old}), 0);
    listed.clear();
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"list"}, &listed), 0);
    EXPECT_TRUE(listed.contains(old.toUtf8() + "\totap7")) << listed.constData();
    EXPECT_FALSE(links().contains(old.toUtf8())) << links().constData();
    EXPECT_EQ(modeOf(ids.path() + QLatin1Char('/') + old), mode_t(0600));
    EXPECT_TRUE(TapDriver::instance()->deleteAdapter(old));
    EXPECT_FALSE(links().contains("otap7"));
    servicepaths::setProgramDir(QString());
}

// An ordinary user's adapters are theirs: a limited number, listed, removed and used by them
// (and root) only.
TEST(TapTool, AdaptersBelongToTheUserWhoMadeThem)
{
    if (const QString why = netns::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    testApp();
    netns::Namespace ns(QStringLiteral("tapown"));
    ASSERT_TRUE(ns.ok());
    const IdFolder ids;
    netns::Enter inside(ns);
    ASSERT_TRUE(inside.ok());
    servicepaths::setProgramDir(QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).path());
    const uid_t alice = 65534, bob = 65533;
    QStringList own;
    for (int i = 0; i < TapDriver::kAdaptersPerUser; ++i)
        own << TapDriver::instance()->createAdapter(alice);
    for (const QString& id : own)
        ASSERT_TRUE(TapDriver::isAdapterId(id)) << id.toStdString();
    EXPECT_TRUE(TapDriver::instance()->createAdapter(alice).isEmpty());
    const QString bobs = TapDriver::instance()->createAdapter(bob);
    ASSERT_TRUE(TapDriver::isAdapterId(bobs));
    QByteArray listed;
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"list", "--owner", QString::number(bob)}, &listed), 0);
    EXPECT_EQ(listed.count('\n'), 1) << listed.constData();
    EXPECT_TRUE(listed.startsWith(bobs.toUtf8()));

    EXPECT_FALSE(TapDriver::instance()->deleteAdapter(own[0], bob));
    EXPECT_TRUE(QFile::exists(ids.path() + QLatin1Char('/') + own[0]));
    EXPECT_TRUE(TapDriver::instance()->deleteAdapter(own[0], alice));
    EXPECT_FALSE(TapDriver::instance()->deleteAdapter(own[0], alice));
    // Room for one again.
    own[0] = TapDriver::instance()->createAdapter(alice);
    EXPECT_TRUE(TapDriver::isAdapterId(own[0]));
    // Root removes any.
    for (const QString& id : own + QStringList{bobs})
        EXPECT_TRUE(TapDriver::instance()->deleteAdapter(id, 0)) << id.toStdString();
    EXPECT_FALSE(links().contains("otap"));
    servicepaths::setProgramDir(QString());
}

// A user's configuration may not name another user's TAP device.
TEST(TapTool, ConfigurationsNameOnlyTheUsersOwnDevices)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a TAP device";
    const QString name = QStringLiteral("orvt%1").arg(::getpid() % 100000);
    QByteArray out;
    if (realvpn::run(QStringLiteral("ip"), {"tuntap", "add", "dev", name, "mode", "tap", "user", "65533"}, &out) != 0)
        GTEST_SKIP() << "cannot make a TAP device here: " << out.constData();
    EXPECT_TRUE(deviceOfUser(name, 65533));
    EXPECT_FALSE(deviceOfUser(name, 65534));
    EXPECT_TRUE(deviceOfUser(QStringLiteral("lo"), 65534));
    EXPECT_TRUE(deviceOfUser(QStringLiteral("tap"), 65534));
    realvpn::run(QStringLiteral("ip"), {"tuntap", "del", "dev", name, "mode", "tap"});
}

// A user attached to her own adapter writes frames with foreign sources: none reaches the
// host's stack, even when the adapter is up (as openvpn leaves a persistent device it used).
// With the guard taken off, the same frames do arrive: they are well formed.
TEST(TapTool, AUsersAdapterCarriesNoForeignSourceIntoTheHost)
{
    if (const QString why = netns::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    testApp();
    netns::Namespace ns(QStringLiteral("tapspoof"));
    ASSERT_TRUE(ns.ok());
    const IdFolder ids;
    netns::Enter inside(ns);
    ASSERT_TRUE(inside.ok());
    servicepaths::setProgramDir(QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).path());
    // The host: an uplink with addresses of both families and default routes through it.
    ASSERT_TRUE(netns::ip({"link", "add", "up0", "type", "veth", "peer", "name", "up1"}));
    ASSERT_TRUE(netns::ip({"addr", "add", "10.203.0.1/24", "dev", "up0"}));
    ASSERT_TRUE(netns::ip({"addr", "add", "fd00:203::1/64", "dev", "up0", "nodad"}));
    ASSERT_TRUE(netns::ip({"link", "set", "up0", "up"}));
    ASSERT_TRUE(netns::ip({"link", "set", "up1", "up"}));
    ASSERT_TRUE(netns::ip({"route", "add", "default", "via", "10.203.0.2"}));
    ASSERT_TRUE(netns::ip({"-6", "route", "add", "default", "via", "fd00:203::2", "dev", "up0"}));

    const uid_t alice = 65534;
    const QString id = TapDriver::instance()->createAdapter(alice);
    ASSERT_TRUE(TapDriver::isAdapterId(id)) << id.toStdString();
    QByteArray listed;
    ASSERT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"list", "--owner", QString::number(alice)}, &listed), 0);
    const QString name = QString::fromUtf8(listed).section(QLatin1Char('\t'), 1).trimmed();
    ASSERT_FALSE(name.isEmpty()) << listed.constData();
    ASSERT_TRUE(netns::ip({"link", "set", name, "up"}));
    // The adapter's hardware address, asked in this namespace (/sys shows the host's).
    ifreq hw{};
    std::strncpy(hw.ifr_name, name.toLatin1().constData(), IFNAMSIZ - 1);
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::ioctl(probe, SIOCGIFHWADDR, &hw), 0);
    ::close(probe);
    const QByteArray mac(hw.ifr_hwaddr.sa_data, 6);

    const quint16 port = 5555;
    const int v4 = listener(AF_INET, port), v6 = listener(AF_INET6, port);
    ASSERT_GE(v4, 0);
    ASSERT_GE(v6, 0);
    const QList<QByteArray> frames = {udpFrame(mac, "10.99.99.99", "10.203.0.1", port),
                                      udpFrame(mac, "fd00:99::99", "fd00:203::1", port)};
    const qint64 filtered = counter("netstat", "IPReversePathFilter");
    const qint64 discarded = counter("snmp6", "Ip6InDiscards");
    ASSERT_GE(filtered, 0);
    ASSERT_GE(discarded, 0);
    ASSERT_EQ(writeAsUser(alice, name, frames), 2) << "the user could not write to her adapter";
    // The kernel has judged both frames once its counters moved.
    EXPECT_TRUE(fakevpn::waitUntil([&] {
        return counter("netstat", "IPReversePathFilter") > filtered && counter("snmp6", "Ip6InDiscards") > discarded;
    }));
    EXPECT_FALSE(received(v4));
    EXPECT_FALSE(received(v6));

    // The same frames without the guard.
    QFile rp(QStringLiteral("/proc/sys/net/ipv4/conf/%1/rp_filter").arg(name)), ipv6(QStringLiteral("/proc/sys/net/ipv6/conf/%1/disable_ipv6").arg(name));
    ASSERT_TRUE(rp.open(QIODevice::WriteOnly) && rp.write("0\n") == 2);
    rp.close();
    ASSERT_TRUE(ipv6.open(QIODevice::WriteOnly) && ipv6.write("0\n") == 2);
    ipv6.close();
    ASSERT_TRUE(netns::ip({"link", "set", name, "up"}));
    ASSERT_EQ(writeAsUser(alice, name, frames), 2);
    EXPECT_TRUE(fakevpn::waitUntil([&] { return received(v4); }));
    EXPECT_TRUE(fakevpn::waitUntil([&] { return received(v6); }));
    ::close(v4);
    ::close(v6);
    EXPECT_TRUE(TapDriver::instance()->deleteAdapter(id, alice));
    servicepaths::setProgramDir(QString());
}
