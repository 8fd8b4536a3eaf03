// A file of hers that only Debian's openvpn finds it cannot load (the check before it reads her
// files as OpenSSL reads them, but a key its TLS refuses as too weak is openvpn's to see) is
// told by the service as its own reason, naming her option, her file as she wrote it and her
// line, with openvpn's line (every time field taken out) only as its detail.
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

const LoadCase kCases[] = {
    {"WeakCert", "ca ca.crt\ncert weak.crt\nkey weak.key\n", {"cert", "weak.crt", "6", "Cannot load inline certificate file"}},
};

class FileNotLoaded : public realvpn::Fixture, public ::testing::WithParamInterface<LoadCase> {
protected:
    static constexpr uid_t kUser = 65534;
    // Her folder with her configuration (`lines` from line 5 on), her copies of the test's
    // certificates and keys and a weak certificate and its key, all hers.
    void writeHers(quint16 port, const QByteArray& lines)
    {
        home = path(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkdir(home));
        // A certificate of a key of 512 bits, which OpenSSL reads and its TLS refuses.
        openssl({"req", "-x509", "-newkey", "rsa:512", "-nodes", "-keyout", home + QStringLiteral("/weak.key"), "-out",
                 home + QStringLiteral("/weak.crt"), "-subj", "/CN=weak", "-days", "2"});
        {
            QFile config(home + QStringLiteral("/client.ovpn"));
            ASSERT_TRUE(config.open(QIODevice::WriteOnly));
            config.write(QStringLiteral("tls-client\nproto udp\ndev null\nremote 127.0.0.1 %1\n").arg(port).toUtf8() + lines +
                         "hand-window 2\n");
        }
        for (const QString& f : {QStringLiteral("ca.crt"), QStringLiteral("client.crt"), QStringLiteral("client.key"),
                                QStringLiteral("client.enc.key")})
            ASSERT_TRUE(QFile::copy(path(f), home + QLatin1Char('/') + f));
        for (const QString& f : QDir(home).entryList(QDir::Files))
            ASSERT_EQ(::chown(QFile::encodeName(home + QLatin1Char('/') + f).constData(), kUser, kUser), 0);
        ASSERT_NO_FATAL_FAILURE(makeHers(home, kUser));
    }
    QString home;
};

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
    ASSERT_NO_FATAL_FAILURE(writeHers(silent.localPort(), c.lines));
    Tessaly t(std::make_shared<ConnectionRegistry>(), kUser);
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

// Her encrypted key with a wrong password first: openvpn restarts, she is asked again, and the
// right one connects; nothing of hers is told as a file openvpn cannot load.
TEST_F(FileNotLoaded, AWrongPasswordOfHerKeyIsAskedAgain)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(startLoopbackServer(port));
    ASSERT_NO_FATAL_FAILURE(writeHers(quint16(port), "ca ca.crt\ncert client.crt\nkey client.enc.key\n"));
    Tessaly t(std::make_shared<ConnectionRegistry>(), kUser);
    QSignalSpy reported(&t, &Tessaly::reported);
    QSignalSpy failed(&t, &Tessaly::passwordVerificationFailed);
    QSignalSpy up(&t, &Tessaly::connected);
    int asked = 0;
    const qint64 id =
        startWrongPasswordFirst(t, home + QStringLiteral("/client.ovpn"), home + QStringLiteral("/connection.log"), asked);
    EXPECT_TRUE(waitUntil([&] { return !up.isEmpty(); }, 30000)) << read(QStringLiteral("home/connection.log")).constData();
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(asked, 2);
    for (const auto& r : reported)
        EXPECT_NE(r.at(1).toString(), QLatin1String(reports::kFileNotLoaded));
    t.disconnect(id);
}

// Two <connection> blocks with keys of their own: a static key whose cipher key is zeros passes
// the check before openvpn (it holds what a key holds) and openvpn refuses it only once it
// loads it, at the try of its block, echoing her key in its refusal. The first block's key is
// told by the first block's line, the second's once openvpn went on to it; her key reaches
// neither her log nor the reason.
TEST_F(FileNotLoaded, AKeyOfABlockIsToldByTheBlockOpenvpnTried)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    QUdpSocket silent; // neither block's server answers: openvpn goes on from the first block
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    const QString remote = QStringLiteral("remote 127.0.0.1 %1\n").arg(silent.localPort());
    const QByteArray lines = ("ca ca.crt\ncert client.crt\nkey client.key\n"
                              "<connection>\n" + remote + "tls-crypt first.key\n</connection>\n"
                              "<connection>\n" + remote + "tls-crypt second.key\n</connection>\n").toUtf8();
    ASSERT_NO_FATAL_FAILURE(writeHers(silent.localPort(), lines));
    QByteArray good, zero;
    {
        QByteArray out;
        ASSERT_EQ(realvpn::run(QString::fromLatin1(realvpn::kOpenvpn), {"--genkey", "secret", path("good.key")}, &out), 0)
            << out.constData();
        good = read(QStringLiteral("good.key"));
        // The first 32 bytes (two lines) of key #1: the AES-256-CTR key tls-crypt takes.
        QList<QByteArray> keyLines = good.split('\n');
        const qsizetype head = keyLines.indexOf("-----BEGIN OpenVPN Static key V1-----");
        ASSERT_GE(head, 0);
        keyLines[head + 1] = keyLines[head + 2] = QByteArray(32, '0');
        zero = keyLines.join('\n');
    }
    const QList<QByteArray> goodLines = good.split('\n');
    const QByteArray secretLine = goodLines.at(goodLines.indexOf("-----BEGIN OpenVPN Static key V1-----") + 3);
    const QString refusal = QStringLiteral("Key #1 in '[[INLINE]]' is bad.  Try making a new key with --genkey.");
    // Notes after the key, which openvpn passes over: its message cuts the echo at 10240 bytes.
    QByteArray noted = zero;
    for (int i = 0; i < 400; ++i)
        noted += "# renewed by the office, see the ticket of " + QByteArray::number(i) + '\n';
    // Notes shaped as openvpn's own lines, before the key and after it: as management
    // notifications and as lines with openvpn's time (also its end after a fatal error).
    const QByteArray shapedBefore = "> see ticket 4711\n>LOG:1798646145,N,renewed by the office\n"
                                    "2026-12-31 02:59:58 us=335748 renewed by the office\n";
    const QByteArray shapedAfter = "> see ticket 4712\n2026-12-31 02:59:58 Exiting due to fatal error\n"
                                   "Thu Dec 31 02:59:58 2026 renewed again\n";
    const QByteArray shaped = shapedBefore + zero + shapedAfter;
    QByteArray shapedCut = shaped;
    for (int i = 0; i < 300; ++i)
        shapedCut += "> see ticket " + QByteArray::number(5000 + i) + " of the office\n";
    const struct {
        const char* name;
        QByteArray first, second;
        QStringList report;
    } cases[] = {
        {"first", zero, good, {"tls-crypt", "first.key", "10", refusal}},
        {"second", good, zero, {"tls-crypt", "second.key", "14", refusal}},
        {"noted", good, noted, {"tls-crypt", "second.key", "14", QStringLiteral("Key #1 in '[[INLINE]]'")}},
        {"shaped", good, shaped, {"tls-crypt", "second.key", "14", refusal}},
        {"shapedCut", good, shapedCut, {"tls-crypt", "second.key", "14", QStringLiteral("Key #1 in '[[INLINE]]'")}},
    };
    // Lines of her key text that no log and nothing on the management link may hold.
    const QList<QByteArray> hers = {secretLine, "# renewed", "see ticket", "renewed by the office", "renewed again",
                                    QByteArray(32, '0')};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, bytes] : {std::pair{QStringLiteral("first.key"), c.first},
                                          std::pair{QStringLiteral("second.key"), c.second}}) {
            QFile f(home + QLatin1Char('/') + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
            f.close();
            ASSERT_EQ(::chown(QFile::encodeName(f.fileName()).constData(), kUser, kUser), 0);
        }
        const QString log = QStringLiteral("home/%1.log").arg(QLatin1String(c.name));
        Tessaly t(std::make_shared<ConnectionRegistry>(), kUser);
        const qint64 id = t.create();
        t.setConfig(id, home + QStringLiteral("/client.ovpn"));
        t.setLog(id, path(log));
        QSignalSpy reported(&t, &Tessaly::reported);
        QSignalSpy fatal(&t, &Tessaly::fatalError);
        QSignalSpy disconnected(&t, &Tessaly::disconnected);
        QStringList relayed; // what the management link brought, as the window gets it
        QObject::connect(&t, &Tessaly::logInfo, &t, [&relayed](qint64, const QString& line) { relayed << line; });
        QObject::connect(&t, &Tessaly::fullLog, &t, [&relayed](qint64, const QString& line) { relayed << line; });
        t.connect(id);
        ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }, 40000)) << read(log).constData();
        QList<QStringList> told;
        for (const auto& r : reported)
            if (r.at(1).toString() == QLatin1String(reports::kFileNotLoaded))
                told << r.at(2).toStringList();
        const QByteArray written = read(log);
        ASSERT_EQ(told.size(), 1) << written.constData();
        EXPECT_EQ(told.front(), c.report);
        ASSERT_EQ(fatal.size(), 1);
        EXPECT_EQ(fatal.at(0).at(1).toString(), c.report.at(3));
        EXPECT_TRUE(written.contains(c.report.at(3).toUtf8())) << written.constData();
        for (const QByteArray& line : hers) {
            EXPECT_FALSE(written.contains(line)) << line.constData() << " in\n" << written.constData();
            for (const QString& r : std::as_const(relayed))
                EXPECT_FALSE(r.toUtf8().contains(line)) << r.toStdString();
            for (const auto& r : reported)
                EXPECT_FALSE(r.at(2).toStringList().join(' ').toUtf8().contains(line));
        }
        EXPECT_TRUE(written.contains("Exiting due to fatal error")) << written.constData();
        EXPECT_EQ(disconnected.size(), 1);
    }
}
