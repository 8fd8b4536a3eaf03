// Her revocation list, as `openssl ca -gencrl` makes them, against Debian's openvpn 2.6.14 and a
// real server: each openvpn fails the handshake on (expired, not yet valid, signed by another
// key) is refused by the service before openvpn runs, on her crl-verify line, with its cause;
// each it connects with (a good one, one of another CA, which openvpn only warns of) connects
// through the service too. A list the check cannot judge alone (her CAs are two) reaches the
// handshake, whose refusal names the list. Her inline list is not copied into her log.
#include "config_check.h"
#include "folder_check.h"
#include "real_openvpn.h"
#include "service_reports.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using fakevpn::waitUntil;

namespace {

constexpr uid_t kUser = 65534;

using foldercheck::readAll;

class RevocationList : public realvpn::Fixture {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to hand her folder to another user";
        realvpn::Fixture::SetUp();
        if (IsSkipped())
            return;
        // Another CA, and one of the test CA's name with a key of its own.
        for (const char* ca : {"other-ca", "same-name"}) {
            const QString name = QString::fromLatin1(ca);
            openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     path(name + ".key"), "-out", path(name + ".crt"), "-subj",
                     name == QLatin1String("other-ca") ? QStringLiteral("/CN=Other CA") : QStringLiteral("/CN=Test CA"),
                     "-days", "2"});
        }
        QFile cnf(path("ca.cnf")), index(path("index.txt"));
        ASSERT_TRUE(cnf.open(QIODevice::WriteOnly) && index.open(QIODevice::WriteOnly));
        cnf.write("[ca]\ndefault_ca = test\n[test]\ndatabase = " + QFile::encodeName(path("index.txt")) +
                  "\ndefault_md = sha256\ndefault_crl_days = 2\n");
        cnf.close();
        const auto gencrl = [&](const char* out, const char* ca, QStringList dates = {}) {
            const QString name = QString::fromLatin1(ca);
            openssl(QStringList{"ca", "-gencrl", "-config", path("ca.cnf"), "-keyfile", path(name + ".key"), "-cert",
                                path(name + ".crt"), "-out", path(QLatin1String(out))} +
                    dates);
        };
        gencrl("good.crl", "ca");
        gencrl("expired.crl", "ca", {"-crl_lastupdate", "20200101000000Z", "-crl_nextupdate", "20200201000000Z"});
        gencrl("future.crl", "ca", {"-crl_lastupdate", "20300101000000Z", "-crl_nextupdate", "20300201000000Z"});
        gencrl("other-key.crl", "same-name");
        gencrl("other-ca.crl", "other-ca");
        ASSERT_FALSE(HasFailure());
    }

    // Her configuration: her CA file `ca`, her list as a file or as a block (`inlined`), on
    // line kCrlLine.
    static QByteArray configOf(int port, const QByteArray& crl, bool inlined, const QString& ca = QStringLiteral("ca.crt"))
    {
        QByteArray text = QStringLiteral("tls-client\ndev null\nproto udp\nremote 127.0.0.1 %1\nnobind\nca %2\n"
                                         "cert client.crt\nkey client.key\nremote-cert-tls server\n")
                              .arg(port)
                              .arg(ca)
                              .toUtf8();
        text += inlined ? "<crl-verify>\n" + crl + "</crl-verify>\n" : QByteArray("crl-verify hers.crl\n");
        return text + "verb 3\nhand-window 5\nconnect-retry 1\n";
    }
    static constexpr int kCrlLine = 10;

    // Her folder with `config`, her list as hers.crl, the test's certificates and keys, and a
    // CA file of both CAs.
    void writeHers(const QString& folder, const QByteArray& config, const QByteArray& crl)
    {
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile f(folder + QLatin1Char('/') + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write(QStringLiteral("client.ovpn"), config);
        write(QStringLiteral("hers.crl"), crl);
        write(QStringLiteral("both-cas.crt"), readAll(path("ca.crt")) + readAll(path("other-ca.crt")));
        for (const char* f : {"ca.crt", "client.crt", "client.key"})
            ASSERT_TRUE(QFile::copy(path(QLatin1String(f)), folder + QLatin1Char('/') + QLatin1String(f)));
    }

    // openvpn itself on her folder's configuration: whether it connects, and its log.
    static bool openvpnConnects(const QString& folder, QByteArray* log)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(folder);
        p.start(QString::fromLatin1(realvpn::kOpenvpn), {QStringLiteral("--config"), QStringLiteral("client.ovpn")});
        if (!p.waitForStarted(5000))
            return false;
        QElapsedTimer guard;
        guard.start();
        while (!log->contains("Initialization Sequence Completed") && !log->contains("VERIFY ERROR") &&
               p.state() != QProcess::NotRunning && guard.elapsed() < 20000) {
            p.waitForReadyRead(200);
            *log += p.readAll();
        }
        p.kill();
        p.waitForFinished(5000);
        *log += p.readAll();
        return log->contains("Initialization Sequence Completed");
    }

    static ConfigCheck checked(const QString& folder) { return foldercheck::checked(folder); }

    // One attempt through the service as her, up to its connection, its end or `until`.
    struct Attempt {
        bool connected = false;
        QList<std::pair<QString, QStringList>> reported;
        QStringList management; // openvpn's log lines on the management link
        QByteArray log;
    };
    Attempt attempt(const QString& folder, const std::function<bool(const Attempt&)>& until = {})
    {
        Attempt a;
        for (const QString& f : QDir(folder).entryList(QDir::Files))
            EXPECT_EQ(::chown(QFile::encodeName(folder + QLatin1Char('/') + f).constData(), kUser, kUser), 0);
        makeHers(folder, kUser);
        Tessaly t(std::make_shared<ConnectionRegistry>(), kUser);
        const qint64 id = t.create();
        t.setConfig(id, folder + QStringLiteral("/client.ovpn"));
        t.setLog(id, folder + QStringLiteral("/connection.log"));
        QSignalSpy reported(&t, &Tessaly::reported);
        QSignalSpy connected(&t, &Tessaly::connected);
        QSignalSpy disconnected(&t, &Tessaly::disconnected);
        QObject::connect(&t, &Tessaly::logInfo, &t, [&a](qint64, const QString& line) { a.management << line; });
        t.connect(id);
        EXPECT_TRUE(waitUntil([&] { return !connected.isEmpty() || !disconnected.isEmpty() || (until && until(a)); }, 30000));
        a.connected = !connected.isEmpty();
        if (disconnected.isEmpty()) {
            t.disconnect(id);
            EXPECT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }, 10000));
        }
        QTest::qWait(100);
        EXPECT_EQ(disconnected.size(), 1);
        for (const auto& r : reported)
            a.reported.push_back({r.at(1).toString(), r.at(2).toStringList()});
        a.log = readAll(folder + QStringLiteral("/connection.log"));
        return a;
    }
};

} // namespace

TEST_F(RevocationList, WhatOpenvpnFailsTheHandshakeOnIsRefusedOnHerLineAndTheRestConnects)
{
    const struct {
        const char* crl;
        bool inlined;
        QStringList told; // the cause and its words; none: openvpn connects with it
        const char* openvpnSays = nullptr;
    } cases[] = {
        {"good.crl", false, {}},
        {"good.crl", true, {}},
        // openvpn only warns that no list of hers covers the server's certificate.
        {"other-ca.crl", false, {}},
        {"expired.crl", false, {"crl-expired", "2020-02-01 00:00:00 UTC"}, "error=CRL has expired"},
        {"expired.crl", true, {"crl-expired", "2020-02-01 00:00:00 UTC"}, "error=CRL has expired"},
        {"future.crl", false, {"crl-not-yet-valid", "2030-01-01 00:00:00 UTC"}, "error=CRL is not yet valid"},
        {"other-key.crl", true, {"crl-signature", "CN=Test CA"}, "error=CRL signature failure"},
        // Of several lists of her CA OpenSSL takes one in date, in either order, else the latest.
        {"expired.crl+good.crl", false, {}},
        {"good.crl+future.crl", true, {}},
        {"expired.crl+future.crl", false, {"crl-not-yet-valid", "2030-01-01 00:00:00 UTC"}, "error=CRL is not yet valid"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.crl) + (c.inlined ? " inline" : " file"));
        int udp = 0;
        fakevpn::stopProcess(server, 3000);
        ASSERT_NO_FATAL_FAILURE(startLoopbackServer(udp));
        QByteArray crl;
        for (const QString& file : QString::fromLatin1(c.crl).split(QLatin1Char('+')))
            crl += readAll(path(file));
        const QString folder = path(QStringLiteral("case-%1").arg(++n));
        ASSERT_NO_FATAL_FAILURE(writeHers(folder, configOf(udp, crl, c.inlined), crl));
        // openvpn's own verdict first: the table is its.
        QByteArray log;
        const bool connects = openvpnConnects(folder, &log);
        EXPECT_EQ(connects, c.told.isEmpty()) << log.constData();
        if (c.openvpnSays) {
            EXPECT_TRUE(log.contains(c.openvpnSays)) << log.constData();
        }
        const ConfigCheck check = checked(folder);
        if (c.told.isEmpty()) {
            EXPECT_TRUE(check.error.isEmpty()) << check.error.toStdString();
            // openvpn reads her list from a file of the run's, which names no line of it.
            EXPECT_FALSE(check.text.contains("BEGIN X509 CRL")) << check.text.constData();
            ASSERT_EQ(check.kept.size(), 1u);
            EXPECT_EQ(check.kept[0].bytes, crl);
        } else {
            EXPECT_EQ(check.report.kind, QLatin1String(reports::kRefusedFileContent));
            EXPECT_EQ(check.report.args,
                      QStringList({QStringLiteral("crl-verify"), c.inlined ? QString() : QStringLiteral("hers.crl")}) + c.told);
            EXPECT_EQ(check.report.line, kCrlLine);
        }
        // Through the service, as her.
        fakevpn::stopProcess(server, 3000);
        ASSERT_NO_FATAL_FAILURE(startLoopbackServer(udp));
        ASSERT_NO_FATAL_FAILURE(writeHers(folder, configOf(udp, crl, c.inlined), crl));
        const Attempt a = attempt(folder);
        EXPECT_EQ(a.connected, c.told.isEmpty()) << a.log.constData();
        QList<QStringList> told;
        for (const auto& [kind, args] : a.reported)
            if (kind == QLatin1String(reports::kRefusedFileContent))
                told << args;
        if (c.told.isEmpty()) {
            EXPECT_TRUE(told.isEmpty());
            EXPECT_TRUE(a.log.contains("CRLs from file kept-1.pem")) << a.log.constData();
            EXPECT_FALSE(a.log.contains("BEGIN X509 CRL")) << a.log.constData();
        } else {
            ASSERT_EQ(told.size(), 1);
            EXPECT_EQ(told[0].mid(2), c.told);
            // Before openvpn ran: no handshake was tried.
            EXPECT_FALSE(a.log.contains("VERIFY")) << a.log.constData();
        }
    }
}

// Her CAs are two and her lists cover both, one of them expired: a server of the other CA
// would connect, so the check leaves it to openvpn. openvpn's refusal at the handshake names
// the list on the management link, which the window reads.
TEST_F(RevocationList, AListTheCheckCannotJudgeAloneIsNamedByOpenvpnsHandshake)
{
    int udp = 0;
    ASSERT_NO_FATAL_FAILURE(startLoopbackServer(udp));
    const QByteArray crl = readAll(path("expired.crl")) + readAll(path("other-ca.crl"));
    const QString folder = path(QStringLiteral("both"));
    ASSERT_NO_FATAL_FAILURE(writeHers(folder, configOf(udp, crl, false, QStringLiteral("both-cas.crt")), crl));
    EXPECT_TRUE(checked(folder).error.isEmpty());
    const auto named = [](const Attempt& a) {
        return std::any_of(a.management.begin(), a.management.end(), [](const QString& l) {
            return l.contains(QLatin1String("VERIFY ERROR: depth=0, error=CRL has expired: CN=server"));
        });
    };
    const Attempt a = attempt(folder, named);
    EXPECT_FALSE(a.connected);
    EXPECT_TRUE(named(a)) << a.log.constData();
    for (const auto& [kind, args] : a.reported)
        EXPECT_NE(kind, QLatin1String(reports::kRefusedFileContent));
}
