// The VPN program's token agent on SoftHSM2 tokens of this test's own (a token folder named by
// SOFTHSM2_CONF), made with softhsm2-util and pkcs11-tool: the key id as openvpn itself prints
// it, signatures the openssl tool verifies, and which token a key container is taken from.
#include "token_agent.h"

#include "container_check.h"
#include "container_forms.h"
#include "pkcs11_module.h"
#include "storage_key.h"
#include "support/temp_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <functional>

#ifndef ORVANE_OPENVPN
#define ORVANE_OPENVPN "/usr/sbin/openvpn"
#endif

namespace {

const QString kModule = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
const QByteArray kPin = "246810";

class TokenAgentOnSoftHsm : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"softhsm2-util", "pkcs11-tool", "openssl"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        if (!QFile::exists(kModule) || !QFile::exists(QStringLiteral(ORVANE_OPENVPN)))
            GTEST_SKIP() << "needs SoftHSM2's module and openvpn";
        ASSERT_TRUE(dir.isValid());
        const auto conf = testfiles::privateSoftHsmConf(QFile::encodeName(dir.path()).toStdString());
        ASSERT_FALSE(conf.empty());
        qputenv("SOFTHSM2_CONF", conf.c_str());
    }
    void TearDown() override
    {
        orvane::pkcs11::finalizeModules();
        qunsetenv("SOFTHSM2_CONF");
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    QByteArray run(const QString& program, const QStringList& args, bool mustPass = true)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        const bool ran = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        const QByteArray out = p.readAll();
        if (mustPass) {
            EXPECT_TRUE(ran) << program.toStdString() << ' ' << args.join(' ').toStdString() << ": " << out.constData();
        }
        return out;
    }
    QByteArray openssl(const QStringList& args) { return run(QStringLiteral("openssl"), args); }

    void makeToken(const QString& label)
    {
        run(QStringLiteral("softhsm2-util"),
            {"--init-token", "--free", "--label", label, "--so-pin", "13579111", "--pin", QString::fromLatin1(kPin)});
    }
    QStringList onToken(const QString& label) const
    {
        return {"--module", kModule, "--token-label", label, "--login", "--pin", QString::fromLatin1(kPin)};
    }

    // A key of `kind` ("rsa", "ec") and its self-signed certificate, made by the openssl tool.
    void makeKey(const QString& kind)
    {
        QStringList key = {"genpkey", "-out", path(kind + ".key")};
        if (kind == QLatin1String("rsa"))
            key << "-algorithm" << "RSA" << "-pkeyopt" << "rsa_keygen_bits:2048";
        else if (kind == QLatin1String("pss"))
            key << "-algorithm" << "RSA-PSS" << "-pkeyopt" << "rsa_keygen_bits:2048";
        else
            key << "-algorithm" << "EC" << "-pkeyopt" << "ec_paramgen_curve:P-256";
        openssl(key);
        openssl({"req", "-x509", "-key", path(kind + ".key"), "-out", path(kind + ".crt"), "-subj", "/CN=" + kind, "-days", "2"});
        openssl({"pkey", "-in", path(kind + ".key"), "-pubout", "-out", path(kind + ".pub")});
    }

    // The key and certificate of `kind` on the token under `id`, as pkcs11-tool writes them.
    void putKey(const QString& label, const QString& kind, const QString& id)
    {
        openssl({"pkcs8", "-topk8", "-nocrypt", "-in", path(kind + ".key"), "-outform", "DER", "-out", path(kind + ".der")});
        openssl({"x509", "-in", path(kind + ".crt"), "-outform", "DER", "-out", path(kind + ".cer")});
        run(QStringLiteral("pkcs11-tool"), onToken(label) + QStringList{"--write-object", path(kind + ".der"), "--type",
                                                                         "privkey", "--id", id, "--label", kind});
        run(QStringLiteral("pkcs11-tool"), onToken(label) + QStringList{"--write-object", path(kind + ".cer"), "--type",
                                                                         "cert", "--id", id, "--label", kind});
    }

    // The openssl tool with our engine at hand.
    void withEngine(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OPENSSL_ENGINES"), QFileInfo(QStringLiteral(ORVANE_ENGINE_MODULE)).absolutePath());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << args.join(' ').toStdString() << ": " << p.readAll().constData();
    }

    // A private key container (the client's data object) of `kind` under the token's PIN, as
    // openssl exports it with `options` (through our engine when they name it), its bytes
    // passed through `change` on the way.
    // A DSTU 4145 key and its certificate ("dstu.key", "dstu.crt"), made through our engine.
    void makeDstuKey()
    {
        for (const QStringList& step :
             {QStringList{"genpkey", "-engine", "orvane_engine", "-algorithm", "dstu4145le", "-pkeyopt",
                          "curve:uacurve257", "-out", path("dstu.key")},
              QStringList{"req", "-engine", "orvane_engine", "-new", "-x509", "-key", path("dstu.key"), "-dstu34311",
                          "-subj", "/CN=dstu", "-days", "2", "-out", path("dstu.crt")}})
            ASSERT_NO_FATAL_FAILURE(withEngine(step));
    }
    void putContainer(const QString& label, const QString& kind, const QStringList& options = {},
                      const std::function<void(QByteArray&)>& change = {})
    {
        ASSERT_NO_FATAL_FAILURE(withEngine(QStringList{"pkcs12", "-export", "-inkey", path(kind + ".key"), "-in",
                                                       path(kind + ".crt"), "-passout", "pass:" + QString::fromLatin1(kPin),
                                                       "-out", path(kind + ".p12")} +
                                           options));
        if (change) {
            QFile f(path(kind + ".p12"));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            change(bytes);
            ASSERT_TRUE(f.seek(0) && f.write(bytes) == bytes.size());
        }
        run(QStringLiteral("pkcs11-tool"),
            onToken(label) + QStringList{"--write-object", path(kind + ".p12"), "--type", "data", "--label",
                                         "key_container", "--application-label", "ccx509", "--private"});
    }

    // The serialized ids `openvpn --show-pkcs11-ids` prints.
    QStringList openvpnIds()
    {
        const QString out = QString::fromUtf8(run(QStringLiteral(ORVANE_OPENVPN), {"--show-pkcs11-ids", kModule}));
        QStringList ids;
        const QRegularExpression serialized(QStringLiteral("Serialized id:\\s*(\\S+)"));
        for (auto it = serialized.globalMatch(out); it.hasNext();)
            ids << it.next().captured(1);
        return ids;
    }

    static QList<QByteArray> say(tserv::TokenAgent& agent, QByteArray line) { return agent.take(line); }
    static QList<QByteArray> pin(tserv::TokenAgent& agent, const QByteArray& p) { return say(agent, "pin " + p.toBase64()); }
    static QByteArray ask(const QString& label) { return "ask " + (label.toUtf8() + " token").toBase64(); }
    static QByteArray failure(const char* code, const QStringList& args)
    {
        QByteArray line = QByteArray("fail ") + code;
        for (const QString& a : args)
            line += ' ' + a.toUtf8().toBase64();
        return line;
    }

    QTemporaryDir dir;
};

} // namespace

TEST(TokenKeyMode, TheTokenLinesGoAndOpenvpnAsksThisProgram)
{
    const QByteArray external = "management-external-key pkcs1 pss\nmanagement-external-cert pkcs11-id\n";
    const tserv::TokenKeyMode id = tserv::tokenKeyMode(
        "remote a\npkcs11-providers '/usr/lib/softhsm/libsofthsm2.so'\n--pkcs11-id 'SoftHSM\\x20project/SoftHSM\\x20v2/"
        "1a2b/my\\x2Ftoken/01AB'\npkcs11-pin-cache 300\n<ca>\npkcs11-id x\n</ca>\n");
    EXPECT_EQ(id.kind, tserv::TokenKeyMode::Kind::KeyId);
    EXPECT_TRUE(id.error.isEmpty()) << id.error.toStdString();
    EXPECT_EQ(id.module, QByteArray("/usr/lib/softhsm/libsofthsm2.so"));
    EXPECT_EQ(id.openvpnConfig, "remote a\n<ca>\npkcs11-id x\n</ca>\n" + external);
    const auto parsed = tserv::parseSerializedId(id.keyId);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->manufacturer, "SoftHSM project");
    EXPECT_EQ(parsed->label, "my/token");
    EXPECT_EQ(parsed->id, QByteArray::fromHex("01ab"));

    // openvpn's own choice of the id: this program asks for it instead.
    const tserv::TokenKeyMode asked = tserv::tokenKeyMode("remote a\npkcs11-providers /m.so\npkcs11-id-management\n");
    EXPECT_EQ(asked.kind, tserv::TokenKeyMode::Kind::KeyIdAsked);
    EXPECT_TRUE(asked.error.isEmpty());
    EXPECT_EQ(asked.openvpnConfig, "remote a\n" + external);

    // The storage kind stays as storageMode reads it; a plain key is no token key.
    EXPECT_EQ(tserv::tokenKeyMode("P12storage\npkcs11-id-management\npkcs11-providers /m.so\n").kind,
              tserv::TokenKeyMode::Kind::Storage);
    EXPECT_EQ(tserv::tokenKeyMode("remote a\npkcs12 a.p12\n# pkcs11-id x\n").kind, tserv::TokenKeyMode::Kind::None);
    // Without a module, or with an id openvpn would not read, openvpn is not started.
    EXPECT_FALSE(tserv::tokenKeyMode("pkcs11-id 'a/b/c/d/01'\n").error.isEmpty());
    for (const char* bad : {"a/b/c/d", "a/b/c/d/", "a/b/c/d/0", "a/b/c/d/zz", "a\\x2/b/c/d/01", "a/b/c/d/e/01", "a\\y20/b/c/d/01"})
        EXPECT_FALSE(tserv::parseSerializedId(bad)) << bad;
}

// A configuration's own container (inline, as the service's check writes it): openvpn reads
// the configuration without any of it and asks this program for the certificate and each
// signature; of several blocks the last counts, as openvpn reads them. Naming no CA (nor a peer
// fingerprint), it trusts the container's own certificates.
TEST(TokenKeyMode, AConfigurationsContainerNeverReachesOpenvpn)
{
    const QByteArray external = "management-external-key pkcs1 pss\n";
    const tserv::TokenKeyMode own = tserv::tokenKeyMode("remote a\n<pkcs12>\nZmlyc3Q=\n</pkcs12>\nca ca.pem\n"
                                                        "<pkcs12>\nc2Vjb25k\n</pkcs12>\nverb 3");
    EXPECT_EQ(own.kind, tserv::TokenKeyMode::Kind::Container);
    EXPECT_EQ(own.container, "second");
    EXPECT_EQ(own.openvpnConfig, "remote a\nca ca.pem\nverb 3\n" + external);
    EXPECT_FALSE(own.containerCa);
    for (const char* trusted : {"<ca>\nx\n</ca>\n", "capath /etc/ssl/certs\n", "peer-fingerprint AB:CD\n"})
        EXPECT_FALSE(tserv::tokenKeyMode("<pkcs12>\nZmlyc3Q=\n</pkcs12>\n" + QByteArray(trusted)).containerCa) << trusted;
    const tserv::TokenKeyMode untrusted = tserv::tokenKeyMode("remote a\n<pkcs12>\nZmlyc3Q=\n</pkcs12>\n# ca x\n");
    EXPECT_TRUE(untrusted.containerCa);
    EXPECT_EQ(untrusted.openvpnConfig, "remote a\n# ca x\n" + external);
}

// A key in the token's storage brings no CA openvpn trusts: a configuration that names none
// (nor a peer fingerprint) is told so before openvpn starts, which would refuse it.
TEST(TokenKeyMode, AKeyInTheTokensStorageWithoutACaIsToldBeforeOpenvpnStarts)
{
    const QByteArray storage = "remote a\nP12storage #\npkcs11-id-management\npkcs11-providers /m.so\n";
    for (const char* none : {"", "# ca x\n", "<tls-auth>\nca x\n</tls-auth>\n"}) {
        const tserv::TokenKeyMode m = tserv::tokenKeyMode(storage + none);
        EXPECT_EQ(m.kind, tserv::TokenKeyMode::Kind::Storage);
        EXPECT_EQ(m.error, QStringLiteral("TOKEN_REASON container-no-ca: the configuration names no CA (ca, capath or "
                                          "peer-fingerprint) to check the server by: the certificates of the key "
                                          "container on the token are not trusted as one"))
            << none;
    }
    for (const char* trusted : {"ca ca.pem\n", "<ca>\nx\n</ca>\n", "capath /etc/ssl/certs\n", "peer-fingerprint AB:CD\n",
                                "<peer-fingerprint>\nAB:CD\n</peer-fingerprint>\n"})
        EXPECT_TRUE(tserv::tokenKeyMode(trusted + storage).error.isEmpty()) << trusted;
    // The module's absence is told first, as before.
    EXPECT_FALSE(tserv::tokenKeyMode("P12storage\n").error.startsWith(QStringLiteral("TOKEN_REASON")));
}

TEST(TokenReason, LabelsCrossTheLineWhole)
{
    const tserv::TokenReason r{"several-containers", {"a b", "c:d%", "e,f"}};
    EXPECT_EQ(r.english(), QStringLiteral("the tokens \"a b\", \"c:d%\", \"e,f\" each hold a key container: keep it on "
                                          "one of them only"));
    const auto back = tserv::parseTokenReason(QString::fromUtf8(r.line()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->code, r.code);
    EXPECT_EQ(back->args, r.args);
    EXPECT_FALSE(tserv::parseTokenReason(QStringLiteral("the token holds no key container")));
}

// The PIN's base64, which passes no buffer of Qt's, against Qt's own.
TEST(TokenAgentBase64, AgreesWithQt)
{
    for (const QByteArray& pin : {QByteArray(), QByteArray("1"), QByteArray("12"), QByteArray("123"),
                                  QByteArray("se\"cr\\et pw"), QByteArray("\xff\x00\x80 PIN")}) {
        QByteArray encoded;
        encoded.reserve(64);
        tserv::appendBase64(encoded, pin.constData(), size_t(pin.size()));
        EXPECT_EQ(encoded, pin.toBase64());
        std::string decoded;
        EXPECT_TRUE(tserv::decodeBase64(encoded, decoded));
        EXPECT_EQ(QByteArray::fromStdString(decoded), pin);
    }
    std::string out;
    for (const char* bad : {"MQ", "M=Q=", "MQ=a", "M*==", "=MQ="})
        EXPECT_FALSE(tserv::decodeBase64(bad, out)) << bad;
}

// A "pkcs11-id" key: found by openvpn's own id for it, logged into with the PIN (a wrong one is
// asked again), and each kind of signature openvpn asks for verified by the openssl tool.
TEST_F(TokenAgentOnSoftHsm, AKeyIdSignsWhatOpenvpnAsksFor)
{
    makeToken(QStringLiteral("signing"));
    makeKey(QStringLiteral("rsa"));
    makeKey(QStringLiteral("ec"));
    putKey(QStringLiteral("signing"), QStringLiteral("rsa"), QStringLiteral("01"));
    putKey(QStringLiteral("signing"), QStringLiteral("ec"), QStringLiteral("02"));
    const QStringList ids = openvpnIds();
    ASSERT_EQ(ids.size(), 2) << ids.join('\n').toStdString();

    const QByteArray message = "the handshake's transcript";
    {
        QFile m(path("message"));
        ASSERT_TRUE(m.open(QIODevice::WriteOnly));
        m.write(message);
    }
    for (const QString& serialized : ids) {
        const bool rsa = serialized.endsWith(QLatin1String("/01"));
        const QString kind = rsa ? QStringLiteral("rsa") : QStringLiteral("ec");
        SCOPED_TRACE(kind.toStdString());
        orvane::pkcs11::finalizeModules();
        tserv::TokenAgent agent;
        EXPECT_TRUE(say(agent, "keyid " + kModule.toUtf8().toBase64() + ' ' + serialized.toUtf8().toBase64()).isEmpty());
        EXPECT_EQ(say(agent, "certificate"), QList<QByteArray>{ask(QStringLiteral("signing"))});
        EXPECT_EQ(pin(agent, "135790"), QList<QByteArray>{ask(QStringLiteral("signing"))});
        const QList<QByteArray> cert = pin(agent, kPin);
        ASSERT_EQ(cert.size(), 1);
        QFile crt(path(kind + ".crt"));
        ASSERT_TRUE(crt.open(QIODevice::ReadOnly));
        EXPECT_EQ(cert[0], "certificate " + crt.readAll().toBase64());

        const QByteArray digest = QCryptographicHash::hash(message, QCryptographicHash::Sha256);
        const QByteArray digestInfo = QByteArray::fromHex("3031300d060960864801650304020105000420") + digest;
        struct Row {
            QByteArray request;
            QStringList verify;
        };
        QList<Row> rows;
        if (rsa) {
            rows << Row{digestInfo.toBase64() + ",RSA_PKCS1_PADDING", {"-pkeyopt", "rsa_padding_mode:pkcs1"}}
                 << Row{digest.toBase64() + ",RSA_PKCS1_PSS_PADDING,hashalg=SHA256,saltlen=digest",
                        {"-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt", "rsa_pss_saltlen:digest", "-pkeyopt", "digest:sha256"}}
                 << Row{digest.toBase64() + ",RSA_PKCS1_PSS_PADDING,hashalg=SHA256,saltlen=max",
                        {"-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt", "rsa_pss_saltlen:max", "-pkeyopt", "digest:sha256"}};
        } else {
            rows << Row{digest.toBase64() + ",ECDSA", {}};
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(row.request.constData());
            const QList<QByteArray> answer = say(agent, "sign " + row.request);
            ASSERT_EQ(answer.size(), 1);
            ASSERT_TRUE(answer[0].startsWith("signature ") && answer[0] != "signature -") << answer[0].constData();
            QFile sig(path("sig")), in(path("in"));
            ASSERT_TRUE(sig.open(QIODevice::WriteOnly) && in.open(QIODevice::WriteOnly));
            sig.write(QByteArray::fromBase64(answer[0].mid(10)));
            in.write(QByteArray::fromBase64(row.request.left(row.request.indexOf(','))));
            sig.close();
            in.close();
            const QByteArray verified = openssl(QStringList{"pkeyutl", "-verify", "-pubin", "-inkey", path(kind + ".pub"),
                                                            "-in", path("in"), "-sigfile", path("sig")} +
                                                row.verify);
            EXPECT_TRUE(verified.contains("Signature Verified Successfully")) << verified.constData();
        }
        // What the key cannot make is refused, not attempted with another padding.
        EXPECT_EQ(say(agent, "sign " + digest.toBase64() + (rsa ? ",ECDSA" : ",RSA_PKCS1_PADDING")),
                  QList<QByteArray>{"signature -"});
    }

    // An id of a token the module does not show: no PIN is asked.
    orvane::pkcs11::finalizeModules();
    tserv::TokenAgent other;
    QString absent = ids[0];
    absent.replace(QLatin1String("/signing/"), QLatin1String("/elsewhere/"));
    say(other, "keyid " + kModule.toUtf8().toBase64() + ' ' + absent.toUtf8().toBase64());
    EXPECT_EQ(say(other, "certificate"), QList<QByteArray>{failure("token-absent", {"elsewhere"})});
}

// A key in a token's own storage: of the tokens the user reaches, the one holding a container
// is used, whatever else is beside it; two holding one are both named, and no third PIN is
// asked once two are found.
TEST_F(TokenAgentOnSoftHsm, TheTokenThatHoldsTheContainerIsUsed)
{
    for (const char* label : {"first", "second", "third"})
        makeToken(QString::fromLatin1(label));
    makeKey(QStringLiteral("ec"));
    putKey(QStringLiteral("first"), QStringLiteral("ec"), QStringLiteral("01")); // a signing token
    putContainer(QStringLiteral("second"), QStringLiteral("ec"));
    const QByteArray storage = "storage " + kModule.toUtf8().toBase64();

    // Asks for the certificate and gives the PIN to every token asked for: the agent's last
    // answer, and the tokens it asked for (SoftHSM2 lists its tokens in an order of its own, so
    // which token is asked for next is taken from the agent's question).
    const auto certificateForEveryPin = [&](tserv::TokenAgent& agent, QStringList& asked) {
        say(agent, storage);
        QList<QByteArray> answer = say(agent, "certificate");
        while (answer.size() == 1 && answer[0].startsWith("ask ")) {
            asked << QString::fromUtf8(QByteArray::fromBase64(answer[0].mid(4))).chopped(6);
            answer = pin(agent, kPin);
        }
        return answer;
    };
    {
        tserv::TokenAgent agent;
        QStringList asked;
        const QList<QByteArray> answer = certificateForEveryPin(agent, asked);
        asked.sort();
        EXPECT_EQ(asked, (QStringList{"first", "second", "third"}));
        QFile crt(path("ec.crt"));
        ASSERT_TRUE(crt.open(QIODevice::ReadOnly));
        ASSERT_EQ(answer, QList<QByteArray>{"certificate " + crt.readAll().toBase64()});
        // Asked again (openvpn restarted within the run): no PIN.
        EXPECT_EQ(say(agent, "certificate"), answer);
    }

    putContainer(QStringLiteral("first"), QStringLiteral("ec"));
    orvane::pkcs11::finalizeModules();
    tserv::TokenAgent agent;
    QStringList asked;
    const QList<QByteArray> answer = certificateForEveryPin(agent, asked);
    ASSERT_EQ(answer.size(), 1);
    ASSERT_TRUE(answer[0].startsWith("fail several-containers ")) << answer[0].constData();
    QStringList named;
    for (const QByteArray& a : answer[0].split(' ').mid(2))
        named << QString::fromUtf8(QByteArray::fromBase64(a));
    named.sort();
    EXPECT_EQ(named, (QStringList{"first", "second"}));
    EXPECT_LE(asked.size(), 3);
    EXPECT_EQ(asked.contains(QStringLiteral("third")), asked.size() == 3);
}

// Containers the openssl tool opens with the token's PIN open here too (the older exports with
// the legacy provider, the GOST 28147 one with our engine, one without a MAC); one damaged is
// told as damaged, not as a wrong PIN; a DSTU 4145 key, which our engine reads but openvpn
// signs with none of, is told as that kind of key.
TEST_F(TokenAgentOnSoftHsm, EveryContainerOpensslOpensOpensAndADamagedOneIsToldSo)
{
    ASSERT_TRUE(tserv::loadContainerAlgorithms(ORVANE_ENGINE_MODULE));
    makeKey(QStringLiteral("rsa"));
    QFile crt(path("rsa.crt"));
    ASSERT_TRUE(crt.open(QIODevice::ReadOnly));
    const QByteArray certificate = "certificate " + crt.readAll().toBase64();
    const auto flip = [](QByteArray& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x01); };
    ASSERT_NO_FATAL_FAILURE(makeDstuKey());
    const struct {
        const char* label;
        QStringList options;
        std::function<void(QByteArray&)> change;
        const char* kind = "rsa";
    } rows[] = {
        {"legacy", {"-legacy"}, {}},
        {"3des", {"-keypbe", "PBE-SHA1-3DES", "-certpbe", "PBE-SHA1-3DES", "-macalg", "sha1"}, {}},
        {"nomac", {"-nomac"}, {}},
        {"gost", {"-engine", "orvane_engine", "-keypbe", "dstu28147-cfb", "-certpbe", "dstu28147-cfb"}, {}},
        {"damaged", {}, flip},
        {"dstu", {"-engine", "orvane_engine"}, {}, "dstu"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const QString label = QString::fromLatin1(r.label);
        makeToken(label);
        ASSERT_NO_FATAL_FAILURE(putContainer(label, QString::fromLatin1(r.kind), r.options, r.change));
        tserv::TokenAgent agent;
        say(agent, "storage " + kModule.toUtf8().toBase64());
        EXPECT_EQ(say(agent, "certificate"), QList<QByteArray>{ask(label)});
        const QList<QByteArray> answer = pin(agent, kPin);
        if (label == QLatin1String("damaged")) {
            ASSERT_EQ(answer.size(), 1);
            EXPECT_TRUE(answer[0] == failure("container-damaged", {label}) || answer[0] == failure("container-not-pkcs12", {label}))
                << answer[0].constData();
        } else if (label == QLatin1String("dstu")) {
            // Read through our engine, but no key openvpn signs with.
            EXPECT_EQ(answer, QList<QByteArray>{failure("container-key-kind", {label, "dstu4145le"})});
        } else {
            EXPECT_EQ(answer, QList<QByteArray>{certificate});
        }
        run(QStringLiteral("softhsm2-util"), {"--delete-token", "--token", label});
        orvane::pkcs11::finalizeModules();
    }
}

namespace {

// A container whose key decrypts with `password` but is no EC key, though it says it is one
// (its ECPrivateKey replaced by an OCTET STRING), beside the certificate of `crtFile`: the
// encryption and MAC of the openssl tool's -legacy export.
QByteArray withDamagedKey(const QString& crtFile, const char* password)
{
    BIO* in = BIO_new_file(QFile::encodeName(crtFile).constData(), "r");
    X509* cert = in ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(in);
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_new();
    static const unsigned char notAKey[] = {0x04, 0x02, 0x00, 0x00};
    auto* data = static_cast<unsigned char*>(OPENSSL_memdup(notAKey, sizeof notAKey));
    QByteArray der;
    if (cert && p8 &&
        PKCS8_pkey_set0(p8, OBJ_nid2obj(NID_X9_62_id_ecPublicKey), 0, V_ASN1_OBJECT,
                        OBJ_nid2obj(NID_X9_62_prime256v1), data, int(sizeof notAKey)) == 1) {
        STACK_OF(PKCS12_SAFEBAG)* keys = sk_PKCS12_SAFEBAG_new_null();
        STACK_OF(PKCS12_SAFEBAG)* certs = sk_PKCS12_SAFEBAG_new_null();
        sk_PKCS12_SAFEBAG_push(keys, PKCS12_SAFEBAG_create_pkcs8_encrypt(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, password,
                                                                         -1, nullptr, 0, 2048, p8));
        sk_PKCS12_SAFEBAG_push(certs, PKCS12_SAFEBAG_create_cert(cert));
        STACK_OF(PKCS7)* safes = nullptr;
        PKCS12_add_safe(&safes, certs, NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 2048, password);
        PKCS12_add_safe(&safes, keys, -1, 0, nullptr);
        PKCS12* p12 = safes ? PKCS12_add_safes(safes, 0) : nullptr;
        unsigned char* out = nullptr;
        int n = 0;
        if (p12 && PKCS12_set_mac(p12, password, -1, nullptr, 0, 2048, EVP_sha1()) == 1 && (n = i2d_PKCS12(p12, &out)) > 0)
            der = QByteArray(reinterpret_cast<const char*>(out), n);
        OPENSSL_free(out);
        PKCS12_free(p12);
        sk_PKCS7_pop_free(safes, PKCS7_free);
        sk_PKCS12_SAFEBAG_pop_free(keys, PKCS12_SAFEBAG_free);
        sk_PKCS12_SAFEBAG_pop_free(certs, PKCS12_SAFEBAG_free);
    } else {
        OPENSSL_free(data);
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
    X509_free(cert);
    return der;
}

// The DER after the first `oid` (with its tag and length) whose next element is a SEQUENCE,
// that SEQUENCE turned into a SET: the parameters the object names no longer parse, the rest
// of the container does.
QByteArray paramsUnparsable(QByteArray der, const QByteArray& oid)
{
    const qsizetype at = der.indexOf(oid);
    if (at < 0 || der.size() <= at + oid.size() || der[at + oid.size()] != 0x30)
        return {};
    der[at + oid.size()] = 0x31;
    return der;
}

} // namespace

// Containers as the exporters users have write them, each given as a configuration's file and
// as a token's own container, with the password the token's PIN: each opens both ways, or is
// told by the same cause both ways (damaged is damaged, a wrong password is asked again).
// Trailing bytes after the container (a line break, the zeros of a padded copy) are left as
// openvpn and the openssl tool leave them; OpenSSL 1.0.x's password form is tried after the
// UTF-8 one, as the openssl tool tries it; safes PKCS12_parse leaves are left; parameters or a
// key that do not parse, or a part nested deeper than OpenSSL reads, are damage; a copy cut
// short is told as that; a key openvpn signs with none of is told as its kind.
TEST_F(TokenAgentOnSoftHsm, EachContainerOpensOrIsToldByTheSameCauseAsAFileAndOnAToken)
{
    ASSERT_TRUE(tserv::loadContainerAlgorithms(ORVANE_ENGINE_MODULE));
    makeKey(QStringLiteral("ec"));
    const QString right = QString::fromLatin1(kPin);
    const QString cyrillic = QStringLiteral("пароль");
    const auto exported = [&](const QString& name, const QString& password, const QStringList& options,
                              const QString& key = QStringLiteral("ec")) {
        withEngine(QStringList{"pkcs12", "-export", "-inkey", path(key + ".key"), "-in", path(key + ".crt"), "-passout",
                               "pass:" + password, "-out", path(name + ".p12")} +
                   options);
        QFile f(path(name + ".p12"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_NO_FATAL_FAILURE(makeDstuKey());
    const QByteArray aes = exported(QStringLiteral("aes"), right, {});
    ASSERT_FALSE(aes.isEmpty());
    // Safes PKCS12_parse leaves (one enveloped to an RSA certificate), added with the MAC made
    // again; a key bag deeper in the encrypted safe than OpenSSL's decoder reads.
    makeKey(QStringLiteral("rsa"));
    testcontainers::KeyAndCertificate rsa, ec;
    const auto pemOf = [&](const QString& name) {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    ASSERT_TRUE(testcontainers::readPem(pemOf(QStringLiteral("rsa.key")), pemOf(QStringLiteral("rsa.crt")), rsa));
    ASSERT_TRUE(testcontainers::readPem(pemOf(QStringLiteral("ec.key")), pemOf(QStringLiteral("ec.crt")), ec));
    const auto withExtra = [&](testcontainers::ExtraSafe kind) {
        return testcontainers::withSafe(aes, right.toUtf8(), testcontainers::extraSafe(kind, rsa));
    };
    // OpenSSL 1.0.x's export under a Cyrillic password (tests/oracles/make_openssl10_container.sh):
    // the openssl tool opens it with the password as typed.
    QFile older(QStringLiteral(ORVANE_ORACLES "/openssl10_nonascii_password.p12"));
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    const QByteArray openssl10 = older.readAll();
    openssl({"pkcs12", "-legacy", "-in", older.fileName(), "-passin", "pass:" + cyrillic, "-noout"});
    const QByteArray pbes2 = QByteArray::fromHex("06092a864886f70d01050d");
    const QByteArray pbkdf2 = QByteArray::fromHex("06092a864886f70d01050c");
    makeKey(QStringLiteral("pss"));
    // Her key decrypted with good padding into no DER: her password, or the container, is wrong.
    const QByteArray noDer = testcontainers::withKeyPlaintext(exported(QStringLiteral("nomac-plain"), right, {"-nomac"}),
                                                              right.toUtf8(), QByteArray(40, '\x5a'));
    const struct {
        const char* label;
        QByteArray p12;
        QString password;
        QByteArray cause; // "" opens, "wrong" is a wrong password, else the reason's code after "container-"
        QString named = {}; // the algorithm or key kind the reason names
    } rows[] = {
        {"aes", aes, right, ""},
        {"aes-wrong", aes, QStringLiteral("135791"), "wrong"},
        {"wrong-or-damaged", noDer, right, "wrong-or-damaged"},
        {"rsa-pss", exported(QStringLiteral("pss"), right, {}, QStringLiteral("pss")), right, "key-kind-openvpn",
         QStringLiteral("RSASSA-PSS")},
        {"newline", aes + '\n', right, ""},
        {"zeros", aes + QByteArray(16, '\0'), right, ""},
        {"cut-one", aes.chopped(1), right, "cut", QString::number(aes.size() - 1)},
        {"cut-half", aes.left(aes.size() / 2), right, "cut", QString::number(aes.size() / 2)},
        {"not DER", "not a container", right, "not-pkcs12"},
        {"utf8", exported(QStringLiteral("utf8"), cyrillic, {}), cyrillic, ""},
        {"openssl10", openssl10, cyrillic, ""},
        {"openssl10-wrong", openssl10, QStringLiteral("парол"), "wrong"},
        {"pbes2-params", paramsUnparsable(aes, pbes2), right, "damaged"},
        {"pbkdf2-params", paramsUnparsable(aes, pbkdf2), right, "damaged"},
        {"key-damaged", withDamagedKey(path("ec.crt"), kPin.constData()), right, "damaged"},
        {"enveloped-safe", withExtra(testcontainers::ExtraSafe::Enveloped), right, ""},
        {"signed-safe", withExtra(testcontainers::ExtraSafe::Signed), right, ""},
        {"unknown-safe", withExtra(testcontainers::ExtraSafe::Unknown), right, ""},
        {"deep26", testcontainers::nestedKeyContainer(ec, kPin, testcontainers::KeyPlace::NestedInEncryptedSafe, 2048, 26),
         right, "damaged"},
        {"nomac-key-damaged", testcontainers::withDamagedKey(exported(QStringLiteral("nomac"), right, {"-nomac"})), right,
         "damaged"},
        {"gost", exported(QStringLiteral("gost"), right, {"-engine", "orvane_engine", "-keypbe", "dstu28147-cfb", "-certpbe",
                                                        "dstu28147-cfb"}),
         right, ""},
        {"dstu", exported(QStringLiteral("dstu"), right, {"-engine", "orvane_engine"}, QStringLiteral("dstu")), right,
         "key-kind", QStringLiteral("dstu4145le")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        ASSERT_FALSE(r.p12.isEmpty());
        const QString label = QString::fromLatin1(r.label);
        const QByteArray password = r.password.toUtf8();
        // As a configuration's file.
        tserv::TokenAgent file;
        for (qsizetype at = 0; at < r.p12.size(); at += 24 * 1024)
            say(file, "container " + r.p12.mid(at, 24 * 1024).toBase64());
        // First without a password, as the VPN program asks it; then hers, when that is asked for.
        QList<QByteArray> asFile = say(file, "password ");
        if (asFile == QList<QByteArray>{"wrong-password"})
            asFile = say(file, "password " + password.toBase64());
        // As the token's own, the token's PIN the password.
        const QByteArray tokenPin = password;
        run(QStringLiteral("softhsm2-util"), {"--init-token", "--free", "--label", label, "--so-pin", "13579111", "--pin",
                                              QString::fromUtf8(tokenPin)});
        QFile bytes(path(QStringLiteral("row.p12")));
        ASSERT_TRUE(bytes.open(QIODevice::WriteOnly) && bytes.write(r.p12) == r.p12.size());
        bytes.close();
        run(QStringLiteral("pkcs11-tool"),
            {"--module", kModule, "--token-label", label, "--login", "--pin", QString::fromUtf8(tokenPin), "--write-object",
             bytes.fileName(), "--type", "data", "--label", "key_container", "--application-label", "ccx509", "--private"});
        tserv::TokenAgent token;
        say(token, "storage " + kModule.toUtf8().toBase64());
        EXPECT_EQ(say(token, "certificate"), QList<QByteArray>{ask(label)});
        const QList<QByteArray> onToken = pin(token, password);
        ASSERT_EQ(asFile.size(), 1);
        ASSERT_EQ(onToken.size(), 1);
        if (r.cause.isEmpty()) {
            EXPECT_EQ(asFile[0], "opened");
            EXPECT_TRUE(onToken[0].startsWith("certificate ")) << onToken[0].constData();
        } else if (r.cause == "wrong") {
            // A container made afresh has a salt of its own: a wrong password's padding holds about
            // once in 256 parts, and it is then told "wrong, or the container damaged".
            EXPECT_TRUE(asFile[0] == "wrong-password" || asFile[0] == "wrong-or-damaged") << asFile[0].constData();
            EXPECT_TRUE(onToken[0] == failure("container-wrong-pin", {label}) ||
                        onToken[0] == failure("container-wrong-or-damaged", {label}))
                << onToken[0].constData();
        } else if (r.cause == "wrong-or-damaged") {
            EXPECT_EQ(asFile[0], "wrong-or-damaged"); // asked again
            EXPECT_EQ(onToken[0], failure("container-wrong-or-damaged", {label}));
        } else {
            const QStringList named = r.named.isEmpty() ? QStringList() : QStringList{r.named};
            EXPECT_EQ(asFile[0], failure(("key-file-" + r.cause).constData(), named));
            EXPECT_EQ(onToken[0], failure(("container-" + r.cause).constData(), QStringList{label} + named));
        }
        run(QStringLiteral("softhsm2-util"), {"--delete-token", "--token", label});
        orvane::pkcs11::finalizeModules();
    }
}

TEST_F(TokenAgentOnSoftHsm, ATokenWithoutAContainerIsNamed)
{
    makeToken(QStringLiteral("lonely"));
    tserv::TokenAgent agent;
    say(agent, "storage " + kModule.toUtf8().toBase64());
    EXPECT_EQ(say(agent, "certificate"), QList<QByteArray>{ask(QStringLiteral("lonely"))});
    EXPECT_EQ(pin(agent, kPin), QList<QByteArray>{failure("no-container", {"lonely"})});

    tserv::TokenAgent unloadable;
    say(unloadable, "storage " + QByteArray("/nonexistent/module.so").toBase64());
    EXPECT_EQ(say(unloadable, "certificate"),
              QList<QByteArray>{failure("module-unloadable", {"/nonexistent/module.so"})});
}

// The kind of a token certificate's key openvpn cannot use, as the openssl tool makes them: one
// it uses gives none; Ed448 (it sends no such certificate), DSTU 4145 (OpenSSL cannot decode it
// without our engine) and a key of an algorithm no one knows are each named, never left to
// openvpn's "Cannot load inline certificate file".
TEST(TokenCertificateKind, AKeyOpenvpnCannotUseIsNamedByItsKind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto tool = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OPENSSL_ENGINES"), QFileInfo(QStringLiteral(ORVANE_ENGINE_MODULE)).absolutePath());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral("openssl"), args);
        EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << args.join(' ').toStdString() << ": " << p.readAll().constData();
    };
    const auto certificate = [&](const QString& name) {
        QFile f(dir.filePath(name + ".der"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return f.readAll();
    };
    for (const auto& [name, key] : {std::pair{"rsa", "rsa:2048"}, std::pair{"ec", "ec"}, std::pair{"ed25519", "ed25519"},
                                    std::pair{"ed448", "ed448"}, std::pair{"pss", "rsa-pss"}}) {
        QStringList args{"req", "-x509", "-nodes", "-newkey", QString::fromLatin1(key), "-keyout", QString::fromLatin1(name) + ".key",
                         "-outform", "DER", "-out", QString::fromLatin1(name) + ".der", "-subj", "/CN=kind", "-days", "2"};
        if (QLatin1String(name) == QLatin1String("ec"))
            args << "-pkeyopt" << "ec_paramgen_curve:prime256v1";
        tool(args);
    }
    tool({"genpkey", "-engine", "orvane_engine", "-algorithm", "dstu4145le", "-pkeyopt", "curve:uacurve257", "-out", "dstu.key"});
    tool({"req", "-engine", "orvane_engine", "-new", "-x509", "-key", "dstu.key", "-dstu34311", "-subj", "/CN=dstu", "-days",
          "2", "-outform", "DER", "-out", "dstu.der"});
    // Ed25519's OID (1.3.101.112) made one no one assigns (1.3.101.127), for the key and its
    // signature alike.
    QByteArray unknown = certificate(QStringLiteral("ed25519"));
    unknown.replace(QByteArray::fromHex("06032b6570"), QByteArray::fromHex("06032b657f"));
    const struct {
        const char* what;
        QByteArray der;
        QString kind;
    } rows[] = {
        {"RSA", certificate(QStringLiteral("rsa")), {}},
        {"EC", certificate(QStringLiteral("ec")), {}},
        {"Ed25519", certificate(QStringLiteral("ed25519")), {}},
        {"Ed448", certificate(QStringLiteral("ed448")), QStringLiteral("ED448")},
        {"DSTU 4145", certificate(QStringLiteral("dstu")), QStringLiteral("dstu4145le")},
        {"an unknown algorithm", unknown, QStringLiteral("1.3.101.127")},
        {"RSA-PSS", certificate(QStringLiteral("pss")), QStringLiteral("RSASSA-PSS")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const unsigned char* at = reinterpret_cast<const unsigned char*>(r.der.constData());
        X509* cert = d2i_X509(nullptr, &at, long(r.der.size()));
        ASSERT_NE(cert, nullptr);
        EXPECT_FALSE(tserv::certificateKeyDamaged(cert));
        EXPECT_EQ(tserv::kindOpenvpnLeaves(cert), r.kind);
        X509_free(cert);
    }
    // The EC point's last byte changed: off its curve, a damaged key, not one of a kind openvpn
    // lacks.
    QByteArray offCurve = certificate(QStringLiteral("ec"));
    {
        const unsigned char* at = reinterpret_cast<const unsigned char*>(offCurve.constData());
        X509* cert = d2i_X509(nullptr, &at, long(offCurve.size()));
        ASSERT_NE(cert, nullptr);
        const ASN1_BIT_STRING* point = X509_get0_pubkey_bitstr(cert);
        const qsizetype end = offCurve.indexOf(QByteArray(reinterpret_cast<const char*>(point->data), point->length)) + point->length;
        X509_free(cert);
        ASSERT_GT(end, 0);
        offCurve[end - 1] = char(offCurve[end - 1] ^ 0x01);
    }
    const unsigned char* at = reinterpret_cast<const unsigned char*>(offCurve.constData());
    X509* cert = d2i_X509(nullptr, &at, long(offCurve.size()));
    ASSERT_NE(cert, nullptr);
    EXPECT_TRUE(tserv::certificateKeyDamaged(cert));
    X509_free(cert);
}
