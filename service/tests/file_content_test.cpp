// Her damaged files and blocks, for every option whose file openvpn loads: the check's verdict
// on each is Debian's openvpn 2.6.14's own (run on the same text and files, it stops on each the
// check refuses and takes each the check takes), and through the service each it refuses is
// told at Connect by her option, file and line, before openvpn runs. Her key containers too,
// judged by what they show without her password.
#include "config_check.h"
#include "folder_check.h"
#include "container_check.h"
#include "container_forms.h"
#include "container_iterations.h"
#include "real_openvpn.h"
#include "service_reports.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTcpServer>
#include <QUdpSocket>

#include <algorithm>
#include <future>
#include <map>
#include <sys/stat.h>

using fakevpn::waitUntil;

namespace {

constexpr uid_t kUser = 65534;

// Where her file stands: named by her line, inline as a block, or in the first or the second
// of two connection blocks (the other one holding a good key).
enum class Place { File, Block, FirstConnection, SecondConnection };

const char* placeName(Place p)
{
    static const char* const names[] = {"File", "Block", "FirstConnection", "SecondConnection"};
    return names[int(p)];
}

struct Form {
    QString name;
    QByteArray bytes;
    bool directed = true; // tls-auth, secret: with key direction 1
    QStringList told = {}; // the cause the check tells, where the table names it
    // openvpn goes on with a part of what she wrote (a line longer than it reads), which the
    // check refuses.
    bool cut = false;
};

struct Case {
    QString option;
    Form form;
    Place place;
    QString config;   // her configuration's text
    QString file;     // the file her line names; empty for a block
    int line = 0;     // her line of the option or block
};

using foldercheck::readAll;

// One character in the middle of the text's second line (a key's data) made one that is
// neither hex nor base64.
QByteArray strayByte(QByteArray text)
{
    const qsizetype second = text.indexOf('\n', text.indexOf("-----BEGIN")) + 1;
    text[second + 10] = '*';
    return text;
}

// A static key of one key: its header, the first 128 bytes of hex, its footer.
QByteArray oneKey(const QByteArray& key)
{
    const QList<QByteArray> lines = key.split('\n');
    const qsizetype head = lines.indexOf("-----BEGIN OpenVPN Static key V1-----");
    QByteArray out = lines[head] + '\n';
    for (qsizetype i = head + 1; i <= head + 8; ++i)
        out += lines[i] + '\n';
    return out + "-----END OpenVPN Static key V1-----\n";
}

class FileContent : public realvpn::Fixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to hand her folders to another user";
        realvpn::Fixture::SetUp();
        if (IsSkipped())
            return;
        const QString openvpn = QString::fromLatin1(realvpn::kOpenvpn);
        for (const QStringList& args : {QStringList{"--genkey", "secret", path("ta.key")},
                                        QStringList{"--genkey", "tls-crypt-v2-server", path("v2s.key")},
                                        QStringList{"--tls-crypt-v2", path("v2s.key"), "--genkey", "tls-crypt-v2-client",
                                                    path("v2c.key")}}) {
            QByteArray out;
            ASSERT_EQ(realvpn::run(openvpn, args, &out), 0) << out.constData();
        }
        // Revocation lists of the test's CA and of another one, as a CA makes them.
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 path("other-ca.key"), "-out", path("other-ca.crt"), "-subj", "/CN=Other CA", "-days", "2"});
        QFile cnf(path("ca.cnf")), index(path("index.txt"));
        ASSERT_TRUE(cnf.open(QIODevice::WriteOnly) && index.open(QIODevice::WriteOnly));
        cnf.write("[ca]\ndefault_ca = test\n[test]\ndatabase = " + QFile::encodeName(path("index.txt")) +
                  "\ndefault_md = sha256\ndefault_crl_days = 2\n");
        cnf.close();
        for (const char* ca : {"ca", "other-ca"}) {
            const QString name = QString::fromLatin1(ca);
            openssl({"ca", "-gencrl", "-config", path("ca.cnf"), "-keyfile", path(name + ".key"), "-cert", path(name + ".crt"),
                     "-out", path(name + ".crl")});
        }
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
        // A port nothing listens on: the first connection block fails at once, and openvpn
        // goes on to the second.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        closedPort = closed.serverPort();
        closed.close();
    }

    // The forms of `option`'s file: its good one first, then the damaged ones.
    std::vector<Form> forms(const QString& option)
    {
        const QByteArray junk = "my notes, nothing openvpn loads\n";
        const QByteArray cert = readAll(path("client.crt")), key = readAll(path("client.key"));
        const QByteArray staticKey = readAll(path("ta.key")), v2 = readAll(path("v2c.key"));
        // Forms that read alike or not only by the reader's rules: line ends, text around the
        // markers, a line inside the data.
        const auto common = [&](const QByteArray& good, const QByteArray& other) {
            const qsizetype end = good.indexOf("-----END");
            const qsizetype data = good.indexOf('\n', good.indexOf("-----BEGIN")) + 1;
            return std::vector<Form>{{"Good", good},
                                     {"Empty", ""},
                                     {"Garbage", junk},
                                     {"Truncated", good.left(good.size() / 2)},
                                     {"StrayByte", strayByte(good)},
                                     {"WrongKind", other},
                                     {"CrLf", QByteArray(good).replace("\n", "\r\n")},
                                     {"NotesAround", junk + good + junk},
                                     {"IndentedHead", QByteArray(good).replace("-----BEGIN", " -----BEGIN")},
                                     {"LineBeforeEnd", good.left(end) + junk + good.mid(end)},
                                     {"DashLineInData", good.left(data) + "-- my note\n" + good.mid(data)}};
        };
        if (option == QLatin1String("tls-auth") || option == QLatin1String("tls-crypt") ||
            option == QLatin1String("secret")) {
            std::vector<Form> f = common(staticKey, cert);
            f.push_back({"TlsCryptV2Key", v2});
            f.push_back({"OneKey", oneKey(staticKey)});
            if (option != QLatin1String("tls-crypt"))
                f.push_back({"OneKeyWithoutDirection", oneKey(staticKey), false});
            f.push_back({"UpperCaseHex", staticKey.toUpper().replace("-----BEGIN OPENVPN STATIC KEY V1-----",
                                                                  "-----BEGIN OpenVPN Static key V1-----")
                                             .replace("-----END OPENVPN STATIC KEY V1-----", "-----END OpenVPN Static key V1-----")});
            return f;
        }
        if (option == QLatin1String("tls-crypt-v2")) {
            std::vector<Form> f = common(v2, cert);
            f.push_back({"StaticKey", staticKey});
            return f;
        }
        if (option == QLatin1String("key")) {
            std::vector<Form> f = common(key, cert);
            f.push_back({"Encrypted", readAll(path("client.enc.key"))});
            f.push_back({"OfAnotherCertificate", readAll(path("server.key"))});
            return f;
        }
        if (option == QLatin1String("crl-verify")) {
            const QByteArray crl = readAll(path("ca.crl")), other = readAll(path("other-ca.crl"));
            std::vector<Form> f = common(crl, cert);
            const std::map<QString, QStringList> told = {{"Empty", {"empty"}},
                                                         {"Garbage", {"crl-none"}},
                                                         {"Truncated", {"crl-damaged", "0"}},
                                                         {"StrayByte", {"crl-damaged", "0"}},
                                                         {"WrongKind", {"wrong-kind", "certificate"}}};
            for (Form& form : f)
                form.told = told.count(form.name) ? told.at(form.name) : QStringList();
            // Lists openvpn reads on from one to the next, passing over what is not a list.
            f.push_back({"TwoLists", crl + other});
            f.push_back({"SameListTwice", crl + crl});
            f.push_back({"CertificateBeforeList", cert + crl});
            f.push_back({"CertificateAfterList", crl + cert});
            // A list it would go on without.
            f.push_back({"SecondDamaged", crl + strayByte(other), true, {"crl-damaged", "1"}});
            f.push_back({"SecondTruncated", crl + other.left(other.size() / 2), true, {"crl-damaged", "1"}});
            f.push_back({"DamagedCertificateAfterList", crl + strayByte(cert), true, {"crl-damaged", "1"}});
            return f;
        }
        if (option == QLatin1String("auth-user-pass")) {
            // A name and a password; no name; what lies beyond the bytes openvpn reads of a line.
            const QByteArray longest(4094, 'n');
            return {{"Good", "user\npass\n"},
                    {"CrLf", "user\r\npass\r\n"},
                    {"LongestName", longest + "\npass"},
                    {"LongestPassword", "user\n" + QByteArray(4095, 'p') + "\r\n"},
                    {"Empty", ""},
                    {"NoUserName", "\npass\n"},
                    {"LineEndOnly", "\r\npass\r\n"},
                    {"NameTooLong", longest + "nnnnnnnn\npass\n", true, {}, true},
                    {"PasswordTooLong", "user\n" + QByteArray(4096, 'p') + "\n", true, {}, true}};
        }
        const QByteArray ca = readAll(path("ca.crt"));
        return common(option == QLatin1String("cert") ? cert : ca, key);
    }

    // Her configuration with `form` as `option`'s file at `place`, and the line that names it.
    Case caseOf(const QString& option, const Form& form, Place place)
    {
        Case c{option, form, place, {}, {}, 0};
        QStringList lines{QStringLiteral("nobind")};
        const bool tls = option != QLatin1String("secret");
        if (tls) {
            lines << "tls-client"
                  << "dev null";
            for (const char* o : {"ca", "cert", "key"})
                if (option != QLatin1String(o))
                    lines << QStringLiteral("%1 %2").arg(QLatin1String(o),
                                                          o == QByteArray("ca")     ? "ca.crt"
                                                          : o == QByteArray("cert") ? "client.crt"
                                                                                    : "client.key");
        } else {
            lines << "dev null"
                  << "cipher AES-256-CBC";
        }
        if (option == QLatin1String("auth-user-pass"))
            lines << "pull";
        const QString remote = QStringLiteral("remote 127.0.0.1 %1 udp").arg(silent.localPort());
        const bool directed = form.directed && option != QLatin1String("tls-crypt") && option != QLatin1String("tls-crypt-v2") &&
                              (option == QLatin1String("tls-auth") || option == QLatin1String("secret"));
        // The form's lines; `named` its file's name (empty: inline).
        const auto formLines = [&](const QString& file, const QByteArray& bytes, bool inlined, int& at) {
            at = int(lines.size()) + 1;
            if (!inlined) {
                lines << option + QLatin1Char(' ') + file + (directed ? QStringLiteral(" 1") : QString());
                return;
            }
            QByteArray body = bytes;
            if (!body.isEmpty() && !body.endsWith('\n'))
                body += '\n';
            lines << QStringLiteral("<%1>").arg(option);
            for (const QByteArray& l : body.split('\n').mid(0, body.count('\n')))
                lines << QString::fromLatin1(l);
            lines << QStringLiteral("</%1>").arg(option);
            if (directed)
                lines << "key-direction 1";
        };
        const bool inlined = place == Place::Block;
        if (place == Place::File || place == Place::Block) {
            lines << remote;
            formLines(QStringLiteral("hers.pem"), form.bytes, inlined, c.line);
        } else {
            int unused = 0;
            for (int block = 0; block < 2; ++block) {
                lines << "<connection>"
                      << (block == 0 ? QStringLiteral("remote 127.0.0.1 %1 tcp-client").arg(closedPort) : remote);
                const bool damaged = (block == 0) == (place == Place::FirstConnection);
                formLines(damaged ? QStringLiteral("hers.pem") : QStringLiteral("good.pem"), form.bytes, false,
                          damaged ? c.line : unused);
                lines << "</connection>";
            }
        }
        lines << "verb 3";
        if (tls)
            lines << "hand-window 2";
        if (!inlined)
            c.file = QStringLiteral("hers.pem");
        c.config = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
        return c;
    }

    // Her folder for `c`: the configuration, the form as hers.pem, a good file of the option
    // as good.pem, the test's certificates and keys.
    void writeHers(const Case& c, const QString& folder)
    {
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        const std::vector<Form> all = forms(c.option);
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile f(folder + QLatin1Char('/') + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write(QStringLiteral("client.ovpn"), c.config.toLatin1());
        write(QStringLiteral("hers.pem"), c.form.bytes);
        write(QStringLiteral("good.pem"), all.front().bytes);
        write(QStringLiteral("pass.txt"), realvpn::kKeyPassword.toUtf8() + '\n');
        for (const char* f : {"ca.crt", "client.crt", "client.key"}) {
            ASSERT_TRUE(QFile::copy(path(QLatin1String(f)), folder + QLatin1Char('/') + QLatin1String(f)));
        }
    }

    // What openvpn does with `folder`'s configuration: stops (true) on a fatal error before it
    // sends to the server, or goes on to send its first packet there (false). A revocation list
    // it cannot read it only warns of, and goes on without: that counts as a stop.
    static bool openvpnStops(const QString& folder, QByteArray* log)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(folder);
        // An encrypted key's password from a file of the test's (the service asks for it).
        p.start(QString::fromLatin1(realvpn::kOpenvpn),
                {QStringLiteral("--config"), QStringLiteral("client.ovpn"), QStringLiteral("--askpass"), QStringLiteral("pass.txt")});
        if (!p.waitForStarted(5000))
            return false;
        QElapsedTimer guard;
        guard.start();
        while (!log->contains("UDPv4 link remote") && p.state() != QProcess::NotRunning && guard.elapsed() < 20000) {
            p.waitForReadyRead(200);
            *log += p.readAll();
        }
        p.kill();
        p.waitForFinished(5000);
        *log += p.readAll();
        if (log->contains("CRL: cannot read") || log->contains("CRL: cannot add"))
            return true;
        return log->contains("Exiting due to fatal error") && !log->contains("UDPv4 link remote");
    }

    static ConfigCheck checked(const QString& folder) { return foldercheck::checked(folder); }

    std::vector<Case> cases(const QString& option)
    {
        std::vector<Case> all;
        const bool inConnection = option.startsWith(QLatin1String("tls-"));
        for (const Form& f : forms(option)) {
            // A block's line of 255 bytes or more is refused as a line, whatever it holds.
            const bool longLine = std::ranges::any_of(f.bytes.split('\n'), [](const QByteArray& l) { return l.size() >= 255; });
            for (Place p : {Place::File, Place::Block, Place::FirstConnection, Place::SecondConnection})
                if ((inConnection || p == Place::File || p == Place::Block) && !(longLine && p == Place::Block))
                    all.push_back(caseOf(option, f, p));
        }
        return all;
    }

    // Each case of `option` as openvpn and the check judge it, then each the check refuses
    // through the service.
    void judgedAsOpenvpnJudges(const QString& option)
    {
        const std::vector<Case> all = cases(option);
        std::vector<QString> folders;
        for (size_t i = 0; i < all.size(); ++i) {
            folders.push_back(path(QStringLiteral("case-%1").arg(i)));
            ASSERT_NO_FATAL_FAILURE(writeHers(all[i], folders.back()));
        }
        // openvpn on each, a few at a time.
        std::vector<std::pair<bool, QByteArray>> verdicts;
        constexpr size_t kAtOnce = 8;
        for (size_t from = 0; from < folders.size(); from += kAtOnce) {
            std::vector<std::future<std::pair<bool, QByteArray>>> runs;
            for (size_t i = from; i < std::min(folders.size(), from + kAtOnce); ++i)
                runs.push_back(std::async(std::launch::async, [folder = folders[i]] {
                    QByteArray log;
                    const bool stops = openvpnStops(folder, &log);
                    return std::make_pair(stops, log);
                }));
            for (auto& r : runs)
                verdicts.push_back(r.get());
        }
        int refused = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            const Case& c = all[i];
            const auto& [stops, log] = verdicts[i];
            const std::string name = (c.option + QLatin1Char(' ') + c.form.name).toStdString() + " " + placeName(c.place);
            if (c.form.name == QLatin1String("Good") || c.form.name == QLatin1String("Encrypted")) {
                EXPECT_FALSE(stops) << name << " is a file openvpn takes:\n" << log.constData();
            }
            const ConfigCheck check = checked(folders[i]);
            const bool checkRefuses = check.report.kind == QLatin1String(reports::kRefusedFileContent);
            EXPECT_TRUE(check.error.isEmpty() || checkRefuses) << name << ": " << check.error.toStdString();
            EXPECT_EQ(checkRefuses, stops || c.form.cut) << name << ": " << check.error.toStdString() << "\n" << log.constData();
            if (c.form.cut) {
                EXPECT_FALSE(stops) << name << ":\n" << log.constData();
            }
            if (!checkRefuses)
                continue;
            ++refused;
            EXPECT_EQ(check.report.args.mid(0, 2), (QStringList{c.option, c.file})) << name;
            EXPECT_EQ(check.report.line, c.line) << name;
            if (!c.form.told.isEmpty()) {
                EXPECT_EQ(check.report.args.mid(2), c.form.told) << name;
            }
            // The line of a stray character in her key file is the one openvpn names (its ending
            // NUL, where the text ends inside the key, is told as a key cut short).
            static const QRegularExpression lineOf(QStringLiteral("Non-Hex character \\('.'\\) found at line (\\d+) in key file 'hers.pem'"));
            if (const QRegularExpressionMatch m = lineOf.match(QString::fromLatin1(log)); m.hasMatch()) {
                EXPECT_EQ(check.report.args.mid(2), (QStringList{QStringLiteral("static-key-not-hex"), m.captured(1)})) << name;
            }
            ASSERT_NO_FATAL_FAILURE(toldAtConnect(c, folders[i], check.report));
        }
        EXPECT_GT(refused, 0);
    }

    // Her folder handed to her and one attempt through the service on it, to its end: what it
    // reported (kind, arguments) and how many ends it told, a moment after its first.
    void attemptOn(const QString& folder, QList<std::pair<QString, QStringList>>& told, int& ends)
    {
        for (const QString& f : QDir(folder).entryList(QDir::Files)) {
            ASSERT_EQ(::chown(QFile::encodeName(folder + QLatin1Char('/') + f).constData(), kUser, kUser), 0);
        }
        ASSERT_NO_FATAL_FAILURE(makeHers(folder, kUser));
        Tessaly t(std::make_shared<ConnectionRegistry>(), kUser);
        const qint64 id = t.create();
        t.setConfig(id, folder + QStringLiteral("/client.ovpn"));
        t.setLog(id, folder + QStringLiteral("/connection.log"));
        QSignalSpy reported(&t, &Tessaly::reported);
        QSignalSpy disconnected(&t, &Tessaly::disconnected);
        t.connect(id);
        ASSERT_TRUE(waitUntil([&] { return !disconnected.isEmpty(); }, 20000))
            << readAll(folder + QStringLiteral("/connection.log")).constData();
        QTest::qWait(100);
        for (const auto& r : reported)
            told.push_back({r.at(1).toString(), r.at(2).toStringList()});
        ends = int(disconnected.size());
    }

    // Through the service: the refusal, on her line, and the attempt's one end.
    void toldAtConnect(const Case& c, const QString& folder, const reports::Report& expected)
    {
        const std::string name = (c.option + QLatin1Char(' ') + c.form.name).toStdString() + " " + placeName(c.place);
        QList<std::pair<QString, QStringList>> reported;
        int ends = 0;
        ASSERT_NO_FATAL_FAILURE(attemptOn(folder, reported, ends)) << name;
        QList<QStringList> told;
        QStringList all;
        int line = 0;
        for (const auto& [kind, args] : reported) {
            all << kind + QLatin1Char(' ') + args.join(QLatin1Char(' '));
            if (kind == QLatin1String(reports::kRefusalLine))
                line = args.value(0).toInt();
            if (kind == QLatin1String(reports::kRefusedFileContent))
                told << args;
            EXPECT_NE(kind, QLatin1String(reports::kFileNotLoaded)) << name;
        }
        ASSERT_EQ(told.size(), 1) << name << ": " << all.join(QLatin1String("; ")).toStdString();
        EXPECT_EQ(told.front(), expected.args) << name;
        EXPECT_EQ(line, expected.line) << name;
        EXPECT_EQ(ends, 1) << name;
    }

    QUdpSocket silent;
    quint16 closedPort = 0;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(EveryFileOption, FileContent,
                         ::testing::Values("tls-auth", "tls-crypt", "secret", "tls-crypt-v2", "ca", "cert", "extra-certs", "key",
                                           "crl-verify", "auth-user-pass"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_P(FileContent, IsJudgedAsOpenvpnJudgesItAndToldByHerLine)
{
    judgedAsOpenvpnJudges(QString::fromLatin1(GetParam()));
}

// Her file of a user name alone: openvpn asks the service for her name and password, as it does
// reading her file itself (never on a console root's openvpn has none of), which is told as what
// this client cannot supply, once, and the attempt ends once.
TEST_F(FileContent, HerUserNameAloneIsAskedForThroughTheService)
{
    const Case c = caseOf(QStringLiteral("auth-user-pass"), {"NameAlone", "user\r\n"}, Place::File);
    const QString folder = path(QStringLiteral("name-alone"));
    ASSERT_NO_FATAL_FAILURE(writeHers(c, folder));
    QList<std::pair<QString, QStringList>> reported;
    int ends = 0;
    ASSERT_NO_FATAL_FAILURE(attemptOn(folder, reported, ends));
    QStringList told;
    for (const auto& [kind, args] : reported)
        if (kind != QLatin1String(reports::kRefusalLine))
            told << kind + QLatin1Char(' ') + args.join(QLatin1Char(' '));
    const QString unsupported = QLatin1String(reports::kCredentialsUnsupported) + QStringLiteral(" Auth");
    EXPECT_EQ(told.filter(QLatin1String(reports::kCredentialsUnsupported)), QStringList{unsupported})
        << told.join(QLatin1String("; ")).toStdString();
    EXPECT_TRUE(told.filter(QLatin1String(reports::kRefusedFileContent)).isEmpty());
    const QByteArray log = readAll(folder + QStringLiteral("/connection.log"));
    EXPECT_FALSE(log.contains("tty")) << log.constData();
    EXPECT_EQ(ends, 1);
}

namespace {

// `der` (the openssl tool's export) with the parameters of its encrypted safe's encryption made
// an INTEGER, which no PBES2 reader takes; its MAC left as it was.
QByteArray withUnreadableParameters(const QByteArray& der)
{
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &in, long(der.size()));
    STACK_OF(PKCS7)* safes = p12 ? PKCS12_unpack_authsafes(p12) : nullptr;
    bool ok = false;
    for (int i = 0; safes && i < sk_PKCS7_num(safes); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        if (OBJ_obj2nid(safe->type) != NID_pkcs7_encrypted)
            continue;
        X509_ALGOR* alg = safe->d.encrypted->enc_data->algorithm;
        ASN1_INTEGER* n = ASN1_INTEGER_new();
        ok = n && ASN1_INTEGER_set(n, 7) == 1 && X509_ALGOR_set0(alg, OBJ_nid2obj(NID_pbes2), V_ASN1_INTEGER, n) == 1;
    }
    ok = ok && PKCS12_pack_authsafes(p12, safes) == 1;
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return testcontainers::derOf(p12, ok);
}

// The DER of a PFX whose authSafe is data that holds no SafeContents: it parses as a PFX, and
// no reader of its safes takes it.
QByteArray unreadableAuthSafe()
{
    using testcontainers::tlv;
    const QByteArray data = QByteArray::fromHex("06092a864886f70d010701"); // pkcs7-data
    return tlv(0x30, QByteArray::fromHex("020103") + tlv(0x30, data + tlv(0xa0, tlv(0x04, "not safes"))));
}

// The container's DER as a <pkcs12> block's body: base64 in lines of 64 characters.
QByteArray blockOf(const QByteArray& der)
{
    const QByteArray b64 = der.toBase64();
    QByteArray body;
    for (qsizetype at = 0; at < b64.size(); at += 64)
        body += b64.mid(at, 64) + '\n';
    return body;
}

class ContainerContent : public FileContent {
protected:
    // Her configuration, her container `der` (or the block's `body`) at `place`, in `folder`;
    // the line of the option.
    int writeContainer(const QString& folder, Place place, const QByteArray& der, const QByteArray& body)
    {
        QDir(folder).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(folder));
        QStringList lines{"nobind", "tls-client", "dev null", "ca ca.crt"};
        const QString remote = QStringLiteral("remote 127.0.0.1 %1 udp").arg(silent.localPort());
        int line = 0;
        if (place == Place::FirstConnection) {
            // openvpn takes no pkcs12 in a connection block.
            lines << "<connection>" << remote;
            line = int(lines.size()) + 1;
            lines << "pkcs12 hers.p12"
                  << "</connection>";
        } else {
            lines << remote;
            line = int(lines.size()) + 1;
            if (place == Place::File) {
                lines << "pkcs12 hers.p12";
            } else {
                lines << "<pkcs12>";
                for (const QByteArray& l : body.split('\n').mid(0, body.count('\n')))
                    lines << QString::fromLatin1(l);
                lines << "</pkcs12>";
            }
        }
        lines << "verb 3"
              << "hand-window 2";
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile f(folder + QLatin1Char('/') + name);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write(QStringLiteral("client.ovpn"), lines.join(QLatin1Char('\n')).toLatin1() + '\n');
        write(QStringLiteral("hers.p12"), der);
        write(QStringLiteral("pass.txt"), realvpn::kKeyPassword.toUtf8() + '\n');
        EXPECT_TRUE(QFile::copy(path(QStringLiteral("ca.crt")), folder + QStringLiteral("/ca.crt")));
        return line;
    }
};

} // namespace

// Her pkcs12 file and her <pkcs12> block: each form no password opens is refused by the cause
// her agent's reader finds without her password, no key derived, and Debian's openvpn stops on
// each (but for the count no one can spend, which it would spend); the openssl tool's export is
// taken by both. Through the service each refusal is her option, file and line, one end,
// nothing of openvpn's.
TEST_F(ContainerContent, IsJudgedByWhatItShowsWithoutHerPasswordAndToldByHerLine)
{
    openssl({"pkcs12", "-export", "-in", path("client.crt"), "-inkey", path("client.key"), "-passout",
             "pass:" + realvpn::kKeyPassword, "-out", path("good.p12")});
    openssl({"x509", "-in", path("client.crt"), "-outform", "DER", "-out", path("client.der")});
    // Her certificate unencrypted beside her key, of a kind openvpn cannot use: Ed448 (openvpn
    // sends no certificate of it), DSTU 4145 (made through our engine; OpenSSL cannot decode it).
    openssl({"req", "-newkey", "ed448", "-nodes", "-keyout", path("ed448.key"), "-x509", "-subj", "/CN=ed448", "-days", "2",
             "-out", path("ed448.crt")});
    openssl({"pkcs12", "-export", "-in", path("ed448.crt"), "-inkey", path("ed448.key"), "-certpbe", "NONE", "-passout",
             "pass:" + realvpn::kKeyPassword, "-out", path("ed448.p12")});
    qputenv("OPENSSL_ENGINES", QFile::encodeName(QFileInfo(QStringLiteral(ORVANE_ENGINE_MODULE)).absolutePath()));
    openssl({"genpkey", "-engine", "orvane_engine", "-algorithm", "dstu4145le", "-pkeyopt", "curve:uacurve257", "-out",
             path("dstu.key")});
    openssl({"req", "-engine", "orvane_engine", "-new", "-x509", "-key", path("dstu.key"), "-dstu34311", "-subj", "/CN=dstu",
             "-days", "2", "-out", path("dstu.crt")});
    openssl({"pkcs12", "-export", "-engine", "orvane_engine", "-in", path("dstu.crt"), "-inkey", path("dstu.key"),
             "-certpbe", "NONE", "-passout", "pass:" + realvpn::kKeyPassword, "-out", path("dstu.p12")});
    qunsetenv("OPENSSL_ENGINES");
    // Nothing encrypted and no MAC, as openvpn opens it without a password; the same with its
    // friendlyName made a UTF8String, which PKCS12_parse refuses whatever the password.
    openssl({"pkcs12", "-export", "-in", path("client.crt"), "-inkey", path("client.key"), "-nomac", "-keypbe", "NONE",
             "-certpbe", "NONE", "-name", "hers", "-passout", "pass:", "-out", path("bare.p12")});
    ASSERT_FALSE(HasFailure());
    // Without a MAC: an encryption no one has, and RC2 (OpenSSL's legacy provider, which her
    // agent loads and openvpn does not).
    openssl({"pkcs12", "-export", "-in", path("client.crt"), "-inkey", path("client.key"), "-nomac", "-certpbe",
             "AES-256-CBC", "-passout", "pass:" + realvpn::kKeyPassword, "-out", path("nomac.p12")});
    openssl({"pkcs12", "-export", "-in", path("client.crt"), "-inkey", path("client.key"), "-nomac", "-legacy", "-passout",
             "pass:" + realvpn::kKeyPassword, "-out", path("legacy-nomac.p12")});
    ASSERT_FALSE(HasFailure());
    const QByteArray unknownCipher = testcontainers::withUnknownCipher(readAll(path("nomac.p12")));
    ASSERT_FALSE(unknownCipher.isEmpty());
    const QByteArray bare = readAll(path("bare.p12"));
    QByteArray bareDamaged = bare;
    const qsizetype named = bare.indexOf(QByteArray::fromHex("06092a864886f70d010914")); // friendlyName
    ASSERT_GT(named, 0);
    ASSERT_EQ(bareDamaged[named + 13], '\x1e'); // its SET's BMPString
    bareDamaged[named + 13] = '\x0c';
    const QByteArray good = readAll(path("good.p12")), pem = readAll(path("client.crt"));
    const QByteArray beyond = testcontainers::withIterations(good, 2147483647, {}, realvpn::kKeyPassword.toUtf8());
    const QByteArray unreadable = withUnreadableParameters(good);
    ASSERT_FALSE(beyond.isEmpty() || unreadable.isEmpty());
    const QString half = QString::number(good.size() / 2);
    const struct {
        const char* name;
        QByteArray der;
        QStringList told;       // after her option and file; empty: taken
        bool openvpnRuns = true; // false: a count openvpn would spend minutes on
        QByteArray body = {};    // her block, when not the DER's base64
        QStringList toldOfBlock = {};
    } rows[] = {
        {"Good", good, {}},
        {"Empty", {}, {"empty"}},
        {"OneByte", good.left(1), {"container-cut", "1"}},
        {"Garbage", "my notes, nothing openvpn loads\n", {"container-not-pkcs12"}, true, "my notes, nothing openvpn loads\n"},
        {"Truncated", good.left(good.size() / 2), {"container-cut", half}},
        {"Certificate", readAll(path("client.der")), {"container-not-pkcs12"}},
        {"CertificatePem", pem, {"wrong-kind", "certificate"}, true, pem},
        {"SafesUnreadable", unreadableAuthSafe(), {"container-not-pkcs12"}},
        {"ParametersUnreadable", unreadable, {"container-damaged"}},
        {"IterationsBeyond", beyond, {"container-iterations", "2147483647", "10000000"}, false},
        // openvpn loads it, and would sign with it were it her agent: its handshake sends no
        // certificate of it.
        {"Ed448", readAll(path("ed448.p12")), {"container-key-kind", "ED448"}, false},
        {"Dstu", readAll(path("dstu.p12")), {"container-key-kind", "dstu4145le"}},
        {"Unprotected", bare, {}},
        {"LegacyWithoutMac", readAll(path("legacy-nomac.p12")), {}, false},
        {"UnknownCipherWithoutMac", unknownCipher, {"container-unsupported", "1.3.6.1.4.1.55555.1.2"}},
        {"UnprotectedDamaged", bareDamaged, {"container-damaged"}},
    };
    // No key is derived to judge any of them, the honest one and the costly one among them.
    const long long derived = tserv::containerDerivationsRun();
    int refused = 0;
    for (const auto& r : rows)
        for (const Place place : {Place::File, Place::Block}) {
            const std::string name = std::string(r.name) + " " + placeName(place);
            SCOPED_TRACE(name);
            const QString folder = path(QStringLiteral("container-%1-%2").arg(QLatin1String(r.name), QLatin1String(placeName(place))));
            const QByteArray body = r.body.isEmpty() && !r.der.isEmpty() ? blockOf(r.der) : r.body;
            const int line = writeContainer(folder, place, r.der, body);
            ASSERT_FALSE(HasFailure());
            if (r.openvpnRuns) {
                QByteArray log;
                EXPECT_EQ(openvpnStops(folder, &log), !r.told.isEmpty()) << log.constData();
            }
            const ConfigCheck check = checked(folder);
            if (r.told.isEmpty()) {
                EXPECT_TRUE(check.error.isEmpty()) << check.error.toStdString();
                continue;
            }
            const QString file = place == Place::File ? QStringLiteral("hers.p12") : QString();
            const reports::Report expected{reports::kRefusedFileContent, QStringList{"pkcs12", file} + r.told, line};
            EXPECT_EQ(check.report.kind, expected.kind) << check.error.toStdString();
            EXPECT_EQ(check.report.args, expected.args) << check.error.toStdString();
            EXPECT_EQ(check.report.line, line);
            if (check.report.args != expected.args)
                continue;
            ++refused;
            const Case c{QStringLiteral("pkcs12"), {QString::fromLatin1(r.name), r.der}, place, {}, file, line};
            ASSERT_NO_FATAL_FAILURE(toldAtConnect(c, folder, expected));
        }
    EXPECT_EQ(refused, 26);
    EXPECT_EQ(tserv::containerDerivationsRun(), derived);

    // Inside a connection block: openvpn's own rule, the check's too.
    const QString folder = path(QStringLiteral("container-in-connection"));
    const int line = writeContainer(folder, Place::FirstConnection, good, {});
    QByteArray log;
    openvpnStops(folder, &log); // an options error, before it runs
    EXPECT_TRUE(log.contains("Options error: option 'pkcs12' cannot be used in this context")) << log.constData();
    const ConfigCheck check = checked(folder);
    EXPECT_EQ(check.report.kind, QLatin1String(reports::kRefusedInConnection)) << check.error.toStdString();
    EXPECT_EQ(check.report.line, line);
}
