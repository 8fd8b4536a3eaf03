// A file of hers that Debian's openvpn cannot load is told by the service as its own reason,
// naming her option, her file as she wrote it and her line, with openvpn's line (every time
// field taken out) only as its detail.
#include "real_openvpn.h"
#include "service_reports.h"

#include <QSignalSpy>
#include <QUdpSocket>
#include <sys/stat.h>

using fakevpn::waitUntil;

namespace {

struct LoadCase {
    const char* name;
    const char* lines;  // from line 5 on, after tls-client, proto, dev and remote
    QStringList report; // the reported arguments: option, file, line, openvpn's line
};

void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* const kJunk = "my notes, nothing openvpn loads";

const LoadCase kCases[] = {
    {"Cert", "ca ca.crt\ncert notes.pem\nkey client.key\n",
     {"cert", "notes.pem", "6", "Cannot load inline certificate file"}},
    {"ExtraCerts", "ca ca.crt\ncert client.crt\nkey client.key\nextra-certs notes.pem\n",
     {"extra-certs", "notes.pem", "8", "Error reading extra certificate"}},
    {"Key", "ca ca.crt\ncert client.crt\nkey notes.pem\n",
     {"key", "notes.pem", "7", "Cannot load private key file"}},
    {"CaBlock", "<ca>\nmy notes, nothing openvpn loads\n</ca>\ncert client.crt\nkey client.key\n",
     {"ca", "", "5", "Cannot load CA certificate file [[INLINE]] (no entries were read)"}},
    {"TlsCryptBlock", "ca ca.crt\ncert client.crt\nkey client.key\n<tls-crypt>\nmy notes, nothing openvpn loads\n</tls-crypt>\n",
     {"tls-crypt", "", "8",
      "Insufficient key material or header text not found in file '[[INLINE]]' (0/128/256 bytes found/min/max)"}},
};

class FileNotLoaded : public realvpn::Fixture, public ::testing::WithParamInterface<LoadCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Files, FileNotLoaded, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FileNotLoaded, IsToldByHerFileAndLine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    const LoadCase& c = GetParam();
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    const uid_t user = 65534;
    const QString home = path(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkdir(home));
    {
        QFile notes(home + QStringLiteral("/notes.pem"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write(QByteArray(kJunk) + '\n');
    }
    {
        QFile config(home + QStringLiteral("/client.ovpn"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("tls-client\nproto udp\ndev null\nremote 127.0.0.1 %1\n").arg(silent.localPort()).toUtf8() +
                     c.lines + "hand-window 2\n");
    }
    for (const QString& f : {QStringLiteral("ca.crt"), QStringLiteral("client.crt"), QStringLiteral("client.key")})
        ASSERT_TRUE(QFile::copy(path(f), home + QLatin1Char('/') + f));
    for (const QString& f : QDir(home).entryList(QDir::Files))
        ASSERT_EQ(::chown(QFile::encodeName(home + QLatin1Char('/') + f).constData(), user, user), 0);
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), user, user), 0);
    ::chmod(QFile::encodeName(home).constData(), 0700);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0711);

    Tessaly t(std::make_shared<ConnectionRegistry>(), user);
    const qint64 id = t.create();
    t.setConfig(id, home + QStringLiteral("/client.ovpn"));
    t.setLog(id, home + QStringLiteral("/connection.log"));
    t.setVerboseMode(id, QStringLiteral("4")); // openvpn then puts microseconds after the time of each line
    QSignalSpy reported(&t, &Tessaly::reported);
    QSignalSpy fatal(&t, &Tessaly::fatalError);
    QSignalSpy disconnected(&t, &Tessaly::disconnected);
    t.connect(id);
    ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }, 20000))
        << read(QStringLiteral("home/connection.log")).constData();
    QList<QStringList> told;
    for (const auto& r : reported)
        if (r.at(1).toString() == QLatin1String(reports::kFileNotLoaded))
            told << r.at(2).toStringList();
    ASSERT_EQ(told.size(), 1) << read(QStringLiteral("home/connection.log")).constData();
    EXPECT_EQ(told.front(), c.report);
    // The fatal error, for the logs, is openvpn's line without its time fields.
    ASSERT_EQ(fatal.size(), 1);
    EXPECT_EQ(fatal.at(0).at(1).toString(), c.report.at(3));
    EXPECT_TRUE(read(QStringLiteral("home/connection.log")).contains(" us=")) << read(QStringLiteral("home/connection.log")).constData();
    EXPECT_EQ(disconnected.size(), 1);
}
