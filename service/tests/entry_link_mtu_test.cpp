// A link MTU is what openvpn makes each connection entry's tunnel MTU of, by that entry's own
// framing (TCP's is two bytes longer than UDP's), once it tries the entry: a profile whose
// second entry is left a tunnel MTU below 100 connects over the first and stops at the second.
// Debian's openvpn 2.6.14 decides: each text is run until it has judged its second entry (the
// first one's server is silent; the second's port no service has, which openvpn stops on as it
// resolves it, after that entry's MTU). The check refuses exactly the texts openvpn stops on
// for their MTU, on the line of the link MTU the entry takes.
#include "support/temp_files.h"
#include "config_check.h"
#include "service_reports.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using testfiles::readAll;
using testfiles::TempDir;

namespace {

// A UDP port on loopback that takes datagrams and answers none, while it lives.
struct SilentPort {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int port = 0;
    SilentPort()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

TEST(EntryLinkMtu, EachEntryIsJudgedByItsOwnFramingAsOpenvpnDoes)
{
    ASSERT_EQ(std::system("command -v openvpn >/dev/null 2>&1"), 0) << "openvpn is not installed (scripts/setup.sh)";
    TempDir dir{"entry-mtu"};
    ASSERT_FALSE(dir.path.empty());
    const std::string key = (dir.path / "k.pem").string(), cert = (dir.path / "c.pem").string();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + key +
                           "' -out '" + cert + "' -subj /CN=t -days 2 >/dev/null 2>&1")
                              .c_str()),
              0);
    const QByteArray pem = QByteArray::fromStdString(readAll(dir.path / "c.pem"));
    const QByteArray keyPem = QByteArray::fromStdString(readAll(dir.path / "k.pem"));
    ConfigFiles files;
    files.read = [&](const QByteArray& name, QString*) -> std::optional<QByteArray> {
        return name == "../k.pem" ? keyPem : pem;
    };
    files.resolveModule = [](const QString&) { return QString(); };
    SilentPort silent;
    ASSERT_GT(silent.port, 0);
    const QByteArray first = "remote 127.0.0.1 " + QByteArray::number(silent.port) + " udp\n";
    const QByteArray second = "remote 127.0.0.1 no-such-port tcp\n";
    // Line 8 is the cipher's, whose sizes the framing holds.
    const QByteArray head = "client\ndev null\nnobind\nca ../c.pem\ncert ../c.pem\nkey ../k.pem\nhand-window 1\n";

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
        const std::filesystem::path d = dir.path / std::to_string(i);
        std::filesystem::create_directories(d);
        std::ofstream(d / "t.conf", std::ios::binary).write(texts[i].bytes.constData(), texts[i].bytes.size());
    }
    const std::string command = "cd '" + dir.path.string() +
                                "' && ls -d [0-9]* | xargs -P 8 -n 1 sh -c 'cd $0 && timeout 30 openvpn --config t.conf"
                                " --verb 3 --resolv-retry 0 >out.txt 2>&1 </dev/null; true'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    int taken = 0, refused = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].bytes.toStdString());
        const std::string out = readAll(dir.path / std::to_string(i) / "out.txt");
        const bool small = out.find("MTU is too small") != std::string::npos;
        // Its second entry judged and taken: openvpn went on to resolve its remote.
        const bool takes = out.find("Cannot resolve host address: 127.0.0.1:no-such-port") != std::string::npos;
        ASSERT_NE(small, takes) << out;
        const ConfigCheck c = checkConfigurationText(texts[i].bytes, files);
        EXPECT_EQ(c.error.isEmpty(), takes) << c.error.toStdString() << "\n" << out;
        const std::vector<reports::Report> all = configurationRefusals(texts[i].bytes, files);
        if (small) {
            ++refused;
            ASSERT_EQ(all.size(), 1u);
            EXPECT_EQ(all[0].kind, QLatin1String(reports::kRefusedValueRange));
            EXPECT_EQ(all[0].args.value(0), QStringLiteral("link-mtu"));
            EXPECT_EQ(all[0].line, texts[i].mtuLine);
        } else {
            ++taken;
            EXPECT_TRUE(all.empty());
        }
    }
    // Both kinds are met (the window holds each cipher's bounds over UDP and over TCP).
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0);
}
