// A key in the token's own storage, on the VPN program's side: the configuration openvpn is
// given instead, and the container's key signing what openvpn asks for, checked by the openssl
// tool (containers it made, signatures it verifies).
#include "container_check.h"
#include "container_forms.h"
#include "container_iterations.h"
#include "pbmac1_container.h"
#include "qt_app.h"
#include "sign_request.h"
#include "storage_key.h"

#include <openssl/err.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <tuple>
#include <vector>

namespace {

QByteArray data64(const QByteArray& data)
{
    return data.toBase64();
}

const QByteArray kExternalKey = "management-external-key pkcs1 pss\n";

class StorageKeyFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }

    // The openssl tool (with our engine at hand when `engine`).
    QByteArray openssl(const QStringList& args, bool* ok = nullptr, bool engine = false)
    {
        QProcess p;
        if (engine) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("OPENSSL_ENGINES"), QFileInfo(QStringLiteral(ORVANE_ENGINE_MODULE)).absolutePath());
            p.setProcessEnvironment(env);
        }
        p.start(QStringLiteral("openssl"), args);
        const bool ran = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (ok)
            *ok = ran;
        else
            EXPECT_TRUE(ran) << args.join(' ').toStdString() << ": " << p.readAllStandardError().constData();
        return p.readAllStandardOutput();
    }

    void write(const QString& name, const QByteArray& data)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    QByteArray read(const QString& name)
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A key of `kind` ("rsa", "ec", "ed25519", "ed448") with its certificate in a PKCS#12 container
    // protected by `password`, as the openssl tool makes it; the container's bytes.
    QByteArray container(const QString& kind, const QString& password)
    {
        QStringList key = {"genpkey", "-out", path(kind + ".key")};
        if (kind == QLatin1String("rsa"))
            key << "-algorithm" << "RSA" << "-pkeyopt" << "rsa_keygen_bits:2048";
        else if (kind == QLatin1String("ec"))
            key << "-algorithm" << "EC" << "-pkeyopt" << "ec_paramgen_curve:P-256";
        else
            key << "-algorithm" << kind.toUpper();
        openssl(key);
        openssl({"req", "-x509", "-key", path(kind + ".key"), "-out", path(kind + ".crt"), "-subj", "/CN=" + kind,
                 "-days", "2"});
        openssl({"pkey", "-in", path(kind + ".key"), "-pubout", "-out", path(kind + ".pub")});
        openssl({"pkcs12", "-export", "-inkey", path(kind + ".key"), "-in", path(kind + ".crt"), "-passout",
                 "pass:" + password, "-out", path(kind + ".p12")});
        return read(kind + ".p12");
    }

    QTemporaryDir dir;
};

// Her container made afresh has a salt of its own: a wrong password's padding holds about once
// in 256 parts, and it is then told "wrong, or the container damaged", as her password on a
// damaged part would be. Either is a wrong password's verdict.
bool toldWrong(tserv::ContainerVerdict::Kind kind)
{
    using K = tserv::ContainerVerdict::Kind;
    return kind == K::WrongPassword || kind == K::WrongOrDamaged;
}

} // namespace

TEST(StorageMode, OpenvpnGetsItsExternalKeyInsteadOfTheStorageLines)
{
    // As the service's check writes the client's key lines, with an inline block that happens
    // to hold the word.
    const tserv::StorageMode m = tserv::storageMode("nobind\nclient\nremote a\nP12storage\npkcs11-id-management\n"
                                                    "pkcs11-providers /usr/lib/softhsm/libsofthsm2.so\n"
                                                    "<ca>\nP12storage\n</ca>\n");
    EXPECT_TRUE(m.on);
    EXPECT_TRUE(m.error.isEmpty());
    EXPECT_EQ(m.module, QByteArray("/usr/lib/softhsm/libsofthsm2.so"));
    EXPECT_EQ(m.openvpnConfig, "nobind\nclient\nremote a\n<ca>\nP12storage\n</ca>\n" + kExternalKey);

    // A configuration root runs as it stands: the client's own lines, a quoted module.
    const tserv::StorageMode root = tserv::storageMode(
        "remote a\nP12storage #\npkcs11-id-management \n--pkcs11-providers \"/usr/lib/my \\\"x\\\".so\" /usr/lib/b.so");
    EXPECT_TRUE(root.on);
    EXPECT_EQ(root.module, QByteArray("/usr/lib/my \"x\".so"));
    EXPECT_EQ(root.openvpnConfig, "remote a\n" + kExternalKey);

    EXPECT_EQ(tserv::storageMode("P12storage\npkcs11-id-management\npkcs11-providers '/usr/lib/a b.so'\n").module,
              QByteArray("/usr/lib/a b.so"));

    // A file made on Windows (CP1251 comments and names): openvpn gets its bytes, and the
    // module is the file of that very name.
    const QByteArray cp1251 = "# \xea\xeb\xfe\xf7 \xf2\xee\xea\xe5\xed\xe0\r\nremote a\r\nverify-x509-name \"CN=\xca\xe8\xbf\xe2\"\r\n";
    const tserv::StorageMode windows =
        tserv::storageMode(cp1251 + "P12storage #\r\npkcs11-providers \"/opt/\xea\xeb\xfe\xf7/m.so\"\r\n");
    EXPECT_EQ(windows.module, QByteArray("/opt/\xea\xeb\xfe\xf7/m.so"));
    EXPECT_EQ(windows.openvpnConfig, cp1251 + kExternalKey);

    // Without the storage line openvpn's own token options stay; without a module nothing runs.
    EXPECT_FALSE(tserv::storageMode("pkcs11-providers /usr/lib/m.so\npkcs11-id-management\n# P12storage\n").on);
    EXPECT_FALSE(tserv::storageMode("<ca>\nP12storage\n</ca>\n").on);
    EXPECT_FALSE(tserv::storageMode("P12storage\npkcs11-id-management\n").error.isEmpty());
}

// The data of a request as openvpn 2.6 writes it (xkey_helper.c, xkey_management_sign; base64.c):
// base64 in the standard alphabet, padded, on one line; for ECDSA a digest of one of openvpn's
// digests (MD5-SHA1, SHA1, SHA224, SHA256, SHA384, SHA512), for PKCS#1 that digest behind its
// DigestInfo (encode_pkcs1) or MD5-SHA1 bare. Other encodings of the same bytes, other sizes and
// other DigestInfo encodings (RFC 8017's MD5, SHA-512/256, the form without the NULL parameters)
// are refused.
TEST(SignRequest, TakesTheDataOnlyAsOpenvpnSendsIt)
{
    const QByteArray message = "the handshake's transcript";
    const auto hash = [&](QCryptographicHash::Algorithm a) { return QCryptographicHash::hash(message, a); };
    const QByteArray md5sha1 = hash(QCryptographicHash::Md5) + hash(QCryptographicHash::Sha1);
    const QByteArray sha1 = hash(QCryptographicHash::Sha1), sha224 = hash(QCryptographicHash::Sha224),
                     sha256 = hash(QCryptographicHash::Sha256), sha384 = hash(QCryptographicHash::Sha384),
                     sha512 = hash(QCryptographicHash::Sha512);
    const auto info = [](const char* prefix, const QByteArray& digest) { return QByteArray::fromHex(prefix) + digest; };
    const struct {
        const char* name;
        QByteArray data;
        QByteArray algorithm;
        tserv::SignScheme scheme;
    } taken[] = {
        {"ECDSA over MD5-SHA1", md5sha1, "ECDSA", tserv::SignScheme::Ecdsa},
        {"ECDSA over SHA1", sha1, "ECDSA", tserv::SignScheme::Ecdsa},
        {"ECDSA over SHA224", sha224, "ECDSA", tserv::SignScheme::Ecdsa},
        {"ECDSA over SHA256", sha256, "ECDSA", tserv::SignScheme::Ecdsa},
        {"ECDSA over SHA384", sha384, "ECDSA", tserv::SignScheme::Ecdsa},
        {"ECDSA over SHA512", sha512, "ECDSA", tserv::SignScheme::Ecdsa},
        {"PKCS#1 over MD5-SHA1", md5sha1, "RSA_PKCS1_PADDING", tserv::SignScheme::RsaPkcs1},
        {"PKCS#1 over SHA1", info("3021300906052b0e03021a05000414", sha1), "RSA_PKCS1_PADDING", tserv::SignScheme::RsaPkcs1},
        {"PKCS#1 over SHA224", info("302d300d06096086480165030402040500041c", sha224), "RSA_PKCS1_PADDING",
         tserv::SignScheme::RsaPkcs1},
        {"PKCS#1 over SHA256", info("3031300d060960864801650304020105000420", sha256), "RSA_PKCS1_PADDING",
         tserv::SignScheme::RsaPkcs1},
        {"PKCS#1 over SHA384", info("3041300d060960864801650304020205000430", sha384), "RSA_PKCS1_PADDING",
         tserv::SignScheme::RsaPkcs1},
        {"PKCS#1 over SHA512", info("3051300d060960864801650304020305000440", sha512), "RSA_PKCS1_PADDING",
         tserv::SignScheme::RsaPkcs1},
        {"EdDSA over a message of one byte", "x", "ED25519,data=message", tserv::SignScheme::Ed25519},
        // "sign <request>" fills the agent's line (kTokenLineMost) at most.
        {"EdDSA over the longest message a line to the agent takes", QByteArray(49131, 'm'), "ED25519,data=message",
         tserv::SignScheme::Ed25519},
    };
    for (const auto& row : taken) {
        QString reason;
        const auto r = tserv::parseSignRequest(row.data.toBase64() + ',' + row.algorithm, &reason);
        ASSERT_TRUE(r) << row.name << ": " << reason.toStdString();
        EXPECT_EQ(r->scheme, row.scheme) << row.name;
        EXPECT_EQ(r->data, row.data) << row.name;
    }

    // 32 bytes of 0xFF: 42 slashes and "8=", the one text openvpn writes for them.
    const QByteArray ones = QByteArray(42, '/') + "8=";
    ASSERT_EQ(QByteArray::fromBase64(ones), QByteArray(32, char(0xFF)));
    const struct {
        const char* name;
        QByteArray request;
        const char* named; // what the reason names
    } refused[] = {
        {"a body of five characters", "AAAAA,ECDSA", "base64"},
        {"a character more", ones + "A,ECDSA", "base64"},
        {"no padding", ones.chopped(1) + ",ECDSA", "base64"},
        {"padding doubled", ones + "=,ECDSA", "base64"},
        {"padding inside", QByteArray(40, '/') + "==8=,ECDSA", "base64"},
        {"padding alone", "====,ECDSA", "base64"},
        {"unused bits set", QByteArray(42, '/') + "9=,ECDSA", "base64"},
        {"the URL alphabet", QByteArray(42, '_') + "8=,ECDSA", "base64"},
        {"a space inside", QByteArray(20, '/') + ' ' + QByteArray(22, '/') + "8=,ECDSA", "base64"},
        {"a line break inside", QByteArray(20, '/') + '\n' + QByteArray(22, '/') + "8=,ECDSA", "base64"},
        {"a tab after it", ones + "\t,ECDSA", "base64"},
        {"a space before it", ' ' + ones + ",ECDSA", "base64"},
        {"a NUL inside", QByteArray(20, '/') + QByteArray(1, '\0') + QByteArray(22, '/') + "8=,ECDSA", "base64"},
        {"nothing", ",ECDSA", "base64"},
        // Sizes of no digest of openvpn's.
        {"ECDSA over 1 byte", QByteArray(1, 'a').toBase64() + ",ECDSA", "digest"},
        {"ECDSA over 19 bytes", QByteArray(19, 'a').toBase64() + ",ECDSA", "digest"},
        {"ECDSA over 33 bytes", QByteArray(33, 'a').toBase64() + ",ECDSA", "digest"},
        {"ECDSA over 66 bytes", QByteArray(66, 'a').toBase64() + ",ECDSA", "digest"},
        {"ECDSA over SHA256's DigestInfo", info("3031300d060960864801650304020105000420", sha256).toBase64() + ",ECDSA",
         "digest"},
        {"ECDSA over a MiB", QByteArray(1 << 20, 'a').toBase64() + ",ECDSA", "longer than"},
        {"EdDSA over a message one line to the agent does not take", QByteArray(49132, 'm').toBase64() + ",ED25519,data=message",
         "longer than"},
        {"PKCS#1 over a bare SHA256", sha256.toBase64() + ",RSA_PKCS1_PADDING", "digest"},
        {"PKCS#1 over a bare SHA1", sha1.toBase64() + ",RSA_PKCS1_PADDING", "digest"},
        {"PKCS#1 over SHA256's DigestInfo cut short", info("3031300d060960864801650304020105000420", sha256.chopped(1)).toBase64() +
                                                          ",RSA_PKCS1_PADDING",
         "digest"},
        {"PKCS#1 over SHA256's DigestInfo and SHA384",
         info("3031300d060960864801650304020105000420", sha384).toBase64() + ",RSA_PKCS1_PADDING", "digest"},
        {"PKCS#1 over MD5's DigestInfo", info("3020300c06082a864886f70d020505000410", hash(QCryptographicHash::Md5)).toBase64() +
                                             ",RSA_PKCS1_PADDING",
         "digest"},
        {"PKCS#1 over SHA-512/256's DigestInfo",
         info("3031300d060960864801650304020605000420", sha256).toBase64() + ",RSA_PKCS1_PADDING", "digest"},
        {"PKCS#1 over SHA256's DigestInfo without NULL",
         info("302f300b0609608648016503040201" "0420", sha256).toBase64() + ",RSA_PKCS1_PADDING", "digest"},
        {"PKCS#1 over 35 bytes", QByteArray(35, 'a').toBase64() + ",RSA_PKCS1_PADDING", "digest"},
        {"PKCS#1 over a MiB", QByteArray(1 << 20, 'a').toBase64() + ",RSA_PKCS1_PADDING", "longer than"},
    };
    for (const auto& [name, request, named] : refused) {
        QString reason;
        EXPECT_FALSE(tserv::parseSignRequest(request, &reason)) << name;
        EXPECT_TRUE(reason.contains(QString::fromLatin1(named))) << name << ": " << reason.toStdString();
    }
}

TEST_F(StorageKeyFiles, TheContainerOpensOnlyWithItsPassword)
{
    const QByteArray p12 = container(QStringLiteral("ec"), QStringLiteral("1234"));
    ASSERT_FALSE(p12.isEmpty());
    tserv::StorageKey key;
    QString error;
    EXPECT_FALSE(key.open(p12, "4321", &error));
    EXPECT_EQ(error, QStringLiteral("the token's key container does not open with the token's PIN"));
    EXPECT_FALSE(key.loaded());
    EXPECT_FALSE(key.open(p12.left(p12.size() - 1), "1234", &error));
    EXPECT_EQ(error, QStringLiteral("the token's key container is cut short"));
    EXPECT_FALSE(key.open("not DER", "1234", &error));
    EXPECT_EQ(error, QStringLiteral("the token's key container is no PKCS#12 container"));
    EXPECT_FALSE(key.sign("AAAA,ECDSA"));

    ASSERT_TRUE(key.open(p12, "1234", &error)) << error.toStdString();
    EXPECT_EQ(key.certificates(), read(QStringLiteral("ec.crt")));
}

// Containers as the openssl tool exports them, each with its right password, open as openssl
// opens them (the legacy provider and our engine loaded as needed); those that do not are told
// by their cause, and only a wrong password is told as one.
TEST_F(StorageKeyFiles, EveryContainerTheOpensslToolMakesOpensOrIsToldByItsCause)
{
    ASSERT_TRUE(tserv::loadContainerAlgorithms(ORVANE_ENGINE_MODULE));
    container(QStringLiteral("rsa"), QStringLiteral("pw")); // the key and certificate the rows export
    const QStringList rsa = {"pkcs12", "-export", "-inkey", path("rsa.key"), "-in", path("rsa.crt"), "-passout", "pass:pw"};
    // A DSTU 4145 key with its certificate, made through our engine.
    openssl({"genpkey", "-engine", "orvane_engine", "-algorithm", "dstu4145le", "-pkeyopt", "curve:uacurve257", "-out",
             path("dstu.key")},
            nullptr, true);
    openssl({"req", "-engine", "orvane_engine", "-new", "-x509", "-key", path("dstu.key"), "-dstu34311", "-subj",
             "/CN=dstu", "-days", "2", "-out", path("dstu.crt")},
            nullptr, true);
    const struct {
        const char* name;
        QStringList args;
        bool engine;
    } made[] = {
        {"aes", rsa, false}, // openssl 3's default: PBES2, AES-256-CBC, HMAC-SHA-256
        {"legacy", rsa + QStringList{"-legacy"}, false}, // RC2-40 certificates, 3DES key, SHA-1 MAC
        {"3des", rsa + QStringList{"-keypbe", "PBE-SHA1-3DES", "-certpbe", "PBE-SHA1-3DES", "-macalg", "sha1"}, false},
        {"nomac", rsa + QStringList{"-nomac"}, false},
        {"gost", rsa + QStringList{"-engine", "orvane_engine", "-keypbe", "dstu28147-cfb", "-certpbe", "dstu28147-cfb"}, true},
    };
    // A DSTU 4145 key opens through our engine, but the VPN program signs for openvpn with none
    // of its kind: told so, with the right password; a wrong one is told as wrong.
    openssl({"pkcs12", "-export", "-engine", "orvane_engine", "-inkey", path("dstu.key"), "-in", path("dstu.crt"),
             "-passout", "pass:pw", "-out", path("dstu.p12")},
            nullptr, true);
    {
        tserv::StorageKey key;
        QString error, algorithm;
        QByteArray code;
        EXPECT_FALSE(key.open(read(QStringLiteral("dstu.p12")), "pw", &error, &code, &algorithm));
        EXPECT_EQ(code, "container-key-kind") << error.toStdString();
        EXPECT_EQ(algorithm, QStringLiteral("dstu4145le"));
        EXPECT_FALSE(key.open(read(QStringLiteral("dstu.p12")), "wp", &error, &code));
        EXPECT_TRUE(code == "container-wrong-pin" || code == "container-wrong-or-damaged") << error.toStdString(); // toldWrong
    }
    for (const auto& m : made) {
        const QString file = path(QLatin1String(m.name) + ".p12");
        openssl(m.args + QStringList{"-out", file}, nullptr, m.engine);
        const QByteArray p12 = read(QLatin1String(m.name) + ".p12");
        ASSERT_FALSE(p12.isEmpty()) << m.name;
        tserv::StorageKey key;
        QString error;
        QByteArray code;
        EXPECT_TRUE(key.open(p12, "pw", &error, &code)) << m.name << ": " << error.toStdString();
        EXPECT_FALSE(key.certificates().isEmpty()) << m.name;
        EXPECT_FALSE(key.open(p12, "wp", &error, &code)) << m.name;
        EXPECT_TRUE(code == "container-wrong-pin" || code == "container-wrong-or-damaged") // toldWrong
            << m.name << ": " << error.toStdString();
    }

    // Refused, each by its cause. A byte changed inside the part the MAC covers, the right
    // password given: damaged, not a wrong password (cut short, no container at all). A MAC of
    // PBMAC1 (RFC 9579's file), which OpenSSL 3.0 does not verify: named, once the parts it
    // opens show the password right; a wrong one is told as wrong. An encryption no provider
    // here has (the AES-256-CBC object identifier turned into an unassigned one): named.
    const QByteArray whole = read(QStringLiteral("aes.p12"));
    const auto flipped = [&](qsizetype at) {
        QByteArray damaged = whole;
        damaged[at] = char(damaged[at] ^ 0x01);
        return damaged;
    };
    const QByteArray pbmac1 = pbmac1Container();
    ASSERT_EQ(pbmac1.size(), 2702);
    QByteArray unknown = read(QStringLiteral("nomac.p12"));
    const QByteArray aes256 = QByteArray::fromHex("060960864801650304012a");
    ASSERT_TRUE(unknown.contains(aes256));
    unknown.replace(aes256, QByteArray::fromHex("060960864801650304017f"));
    const QByteArrayList damagedCodes = {"container-damaged", "container-not-pkcs12"};
    const struct {
        const char* what;
        QByteArray p12;
        const char* password;
        QByteArrayList codes;
        QString algorithm;
    } refused[] = {
        {"damaged at a third", flipped(whole.size() / 3), "pw", damagedCodes, {}},
        {"damaged at half", flipped(whole.size() / 2), "pw", damagedCodes, {}},
        {"damaged at two thirds", flipped(whole.size() * 2 / 3), "pw", damagedCodes, {}},
        {"PBMAC1", pbmac1, "1234", {"container-unsupported"}, QStringLiteral("PBMAC1")},
        {"PBMAC1, wrong password", pbmac1, "4321", {"container-wrong-pin"}, {}},
        {"unknown cipher", unknown, "pw", {"container-unsupported"}, QStringLiteral("2.16.840.1.101.3.4.1.127")},
    };
    for (const auto& r : refused) {
        tserv::StorageKey key;
        QString error, algorithm;
        QByteArray code;
        EXPECT_FALSE(key.open(r.p12, r.password, &error, &code, &algorithm)) << r.what;
        EXPECT_TRUE(r.codes.contains(code)) << r.what << ": " << code.constData() << ", " << error.toStdString();
        EXPECT_EQ(algorithm, r.algorithm) << r.what;
    }
}

// The requests openvpn 2.6 sends under "management-external-key pkcs1 pss" (xkey_helper.c,
// xkey_management_sign: openvpn makes the digest, PKCS#1 data comes in its DigestInfo, EdDSA
// data is the message) are signed and verify with the openssl tool; the words openvpn adds
// under flags this program does not announce (digest: hashalg with ECDSA and PKCS#1 and
// data=message; nopadding: RSA_NO_PADDING), the salt lengths it names other than digest and
// max, and anything unknown are refused with a reason naming what was refused.
TEST_F(StorageKeyFiles, SignsOpenvpnsRequestFormsAndRefusesTheRest)
{
    const QByteArray message = "the handshake's transcript";
    const auto hash = [&](QCryptographicHash::Algorithm a) { return QCryptographicHash::hash(message, a); };
    const QByteArray sha256 = hash(QCryptographicHash::Sha256), sha384 = hash(QCryptographicHash::Sha384),
                     sha512 = hash(QCryptographicHash::Sha512), sha1 = hash(QCryptographicHash::Sha1);
    // DigestInfo prefixes (RFC 8017, section 9.2, note 1).
    const QByteArray info256 = QByteArray::fromHex("3031300d060960864801650304020105000420") + sha256;
    const QByteArray info384 = QByteArray::fromHex("3041300d060960864801650304020205000430") + sha384;
    // TLS 1.0 and 1.1 sign the MD5 and SHA-1 digests together, bare.
    const QByteArray md5sha1 = hash(QCryptographicHash::Md5) + sha1;
    write(QStringLiteral("message"), message);
    for (const auto& [name, data] : {std::pair{"sha256", sha256}, {"sha384", sha384}, {"sha512", sha512},
                                     {"sha1", sha1}, {"info256", info256}, {"info384", info384}, {"md5sha1", md5sha1}})
        write(QString::fromLatin1(name), data);
    const QStringList pss = {"-pkeyopt", "rsa_padding_mode:pss"};
    const struct {
        const char* kind;
        QByteArray algorithm;
        const char* signed_;  // the file whose bytes openvpn sends
        const char* verified; // the file openssl verifies the signature over
        QStringList verifyOptions;
    } rows[] = {
        // openssl builds the DigestInfo itself from the digest.
        {"rsa", "RSA_PKCS1_PADDING", "info256", "sha256", {"-pkeyopt", "rsa_padding_mode:pkcs1", "-pkeyopt", "digest:sha256"}},
        {"rsa", "RSA_PKCS1_PADDING", "info384", "sha384", {"-pkeyopt", "rsa_padding_mode:pkcs1", "-pkeyopt", "digest:sha384"}},
        {"rsa", "RSA_PKCS1_PADDING", "md5sha1", "md5sha1", {"-pkeyopt", "rsa_padding_mode:pkcs1"}},
        {"rsa", "RSA_PKCS1_PSS_PADDING,hashalg=SHA256,saltlen=digest", "sha256", "sha256",
         pss + QStringList{"-pkeyopt", "digest:sha256", "-pkeyopt", "rsa_pss_saltlen:digest"}},
        {"rsa", "RSA_PKCS1_PSS_PADDING,hashalg=SHA256,saltlen=max", "sha256", "sha256",
         pss + QStringList{"-pkeyopt", "digest:sha256", "-pkeyopt", "rsa_pss_saltlen:max"}},
        {"rsa", "RSA_PKCS1_PSS_PADDING,hashalg=SHA384,saltlen=digest", "sha384", "sha384",
         pss + QStringList{"-pkeyopt", "digest:sha384", "-pkeyopt", "rsa_pss_saltlen:digest"}},
        {"rsa", "RSA_PKCS1_PSS_PADDING,hashalg=SHA512,saltlen=max", "sha512", "sha512",
         pss + QStringList{"-pkeyopt", "digest:sha512", "-pkeyopt", "rsa_pss_saltlen:max"}},
        {"rsa", "RSA_PKCS1_PSS_PADDING,hashalg=SHA1,saltlen=digest", "sha1", "sha1",
         pss + QStringList{"-pkeyopt", "digest:sha1", "-pkeyopt", "rsa_pss_saltlen:digest"}},
        {"ec", "ECDSA", "sha256", "sha256", {}},
        {"ec", "ECDSA", "sha384", "sha384", {}},
        {"ec", "ECDSA", "sha1", "sha1", {}},
        {"ed25519", "ED25519,data=message", "message", "message", {"-rawin"}},
        {"ed448", "ED448,data=message", "message", "message", {"-rawin"}},
    };
    QHash<QString, std::shared_ptr<tserv::StorageKey>> keys;
    for (const char* kind : {"rsa", "ec", "ed25519", "ed448"}) {
        auto key = std::make_shared<tserv::StorageKey>();
        QString error;
        ASSERT_TRUE(key->open(container(QString::fromLatin1(kind), QStringLiteral("pin")), "pin", &error))
            << error.toStdString();
        keys.insert(QString::fromLatin1(kind), key);
    }
    for (const auto& row : rows) {
        const QString kind = QString::fromLatin1(row.kind);
        QString reason;
        const auto signature =
            keys[kind]->sign(data64(read(QString::fromLatin1(row.signed_))) + ',' + row.algorithm, &reason);
        ASSERT_TRUE(signature) << row.algorithm.constData() << ": " << reason.toStdString();
        write(QStringLiteral("signature"), QByteArray::fromBase64(*signature));
        bool verified = false;
        openssl(QStringList{"pkeyutl", "-verify", "-pubin", "-inkey", path(kind + ".pub"), "-in",
                            path(QString::fromLatin1(row.verified)), "-sigfile", path("signature")} +
                    row.verifyOptions,
                &verified);
        EXPECT_TRUE(verified) << row.kind << " " << row.algorithm.constData() << " over " << row.signed_;
    }
    // PKCS#1 v1.5 signatures are what the openssl tool makes from the same key, byte for byte.
    EXPECT_EQ(QByteArray::fromBase64(*keys["rsa"]->sign(data64(info256) + ",RSA_PKCS1_PADDING")),
              openssl({"pkeyutl", "-sign", "-inkey", path("rsa.key"), "-in", path("info256"), "-pkeyopt",
                       "rsa_padding_mode:pkcs1"}));

    const QByteArray psS256 = data64(sha256) + ",RSA_PKCS1_PSS_PADDING,hashalg=SHA256";
    const struct {
        const char* kind;
        QByteArray request;
        const char* named; // what the reason names
    } refused[] = {
        // openvpn's digest flag: the data would be the message, not a digest.
        {"ec", data64(message) + ",ECDSA,hashalg=SHA256", "hashalg=SHA256"},
        {"ec", data64(message) + ",ECDSA,hashalg=SHA256,data=message", "hashalg=SHA256"},
        {"ec", data64(message) + ",ECDSA,data=message", "data=message"},
        {"rsa", data64(message) + ",RSA_PKCS1_PADDING,hashalg=SHA256", "hashalg=SHA256"},
        {"rsa", data64(message) + ",RSA_PKCS1_PADDING,hashalg=SHA256,data=message", "hashalg=SHA256"},
        {"rsa", data64(message) + ",RSA_PKCS1_PSS_PADDING,hashalg=SHA256,saltlen=digest,data=message", "data=message"},
        // openvpn's nopadding flag.
        {"rsa", data64(info256) + ",RSA_NO_PADDING", "RSA_NO_PADDING"},
        // Salt lengths other than digest and max (openvpn also knows auto; OpenSSL would read
        // a number or a wrong text as a length of its own).
        {"rsa", psS256 + ",saltlen=abc", "abc"},
        {"rsa", psS256 + ",saltlen=auto", "auto"},
        {"rsa", psS256 + ",saltlen=32", "32"},
        {"rsa", psS256 + ",saltlen=", "saltlen"},
        {"rsa", psS256 + ",saltlen=Digest", "Digest"},
        {"rsa", psS256, "saltlen"},
        {"rsa", psS256 + ",saltlen=digest,saltlen=max", "saltlen=max"},
        // Digests openvpn does not name for PSS, or that the data is not.
        {"rsa", data64(sha256) + ",RSA_PKCS1_PSS_PADDING,saltlen=digest", "hashalg"},
        {"rsa", data64(sha256) + ",RSA_PKCS1_PSS_PADDING,hashalg=sha256,saltlen=digest", "sha256"},
        {"rsa", data64(sha256) + ",RSA_PKCS1_PSS_PADDING,hashalg=SHA2-256,saltlen=digest", "SHA2-256"},
        {"rsa", data64(sha256) + ",RSA_PKCS1_PSS_PADDING,hashalg=MD5-SHA1,saltlen=digest", "MD5-SHA1"},
        {"rsa", data64(sha256) + ",RSA_PKCS1_PSS_PADDING,hashalg=SHA384,saltlen=digest", "SHA384"},
        // EdDSA only over the message, as openvpn says it.
        {"ed25519", data64(message) + ",ED25519", "data=message"},
        {"ed25519", data64(message) + ",ED25519,data=digest", "data=message"},
        {"ed25519", data64(message) + ",ED25519,data=message,hashalg=SHA256", "data=message"},
        // Unknown words and algorithms.
        {"ec", data64(sha256) + ",ECDSA,flags=none", "flags=none"},
        {"ec", data64(sha256) + ",ecdsa", "ecdsa"},
        {"ec", data64(sha256) + ",", "\"\""},
        // Requests a key cannot serve.
        {"ec", data64(info256) + ",RSA_PKCS1_PADDING", "kind"},
        {"rsa", data64(sha256) + ",ECDSA", "kind"},
        {"ec", data64(message) + ",ED25519,data=message", "kind"},
        {"ed25519", data64(message) + ",ED448,data=message", "kind"},
        // No algorithm, no data.
        {"ec", data64(sha256), "algorithm"},
        {"ec", "not*base64,ECDSA", "base64"},
        {"ec", ",ECDSA", "base64"},
    };
    for (const auto& [kind, request, named] : refused) {
        QString reason;
        EXPECT_FALSE(keys[QString::fromLatin1(kind)]->sign(request, &reason)) << kind << " " << request.constData();
        EXPECT_TRUE(reason.contains(QString::fromLatin1(named))) << request.constData() << ": " << reason.toStdString();
    }
}

// Debian's openvpn on both ends of a tunnel on loopback (no device: --dev null), the client with
// the options this program writes for a key in the token's storage: every request it sends
// while it connects is signed from the container, and it connects, for each key kind under each
// TLS version openvpn offers it, TLS 1.2 also with a server that takes PKCS#1 signatures only
// and TLS 1.1 at OpenSSL's security level 0. The requests are those openvpn's source gives:
// PSS under TLS 1.3 and 1.2, the SHA-256 DigestInfo and the bare MD5 and SHA-1 digests for
// PKCS#1, the SHA-256, SHA-384 (P-384) and SHA-1 digests for ECDSA, the message for EdDSA.
TEST_F(StorageKeyFiles, RealOpenvpnConnectsWithTheSignaturesItAsksFor)
{
    const QString openvpn = QStringLiteral("/usr/sbin/openvpn");
    if (!QFile::exists(openvpn))
        GTEST_SKIP() << "needs openvpn";
    testApp(); // the sockets and processes below want one
    const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", path("ca.key"), "-out", path("ca.crt"),
             "-subj", "/CN=CA", "-days", "2"});
    const auto issue = [&](const QString& name, const QStringList& key, const QByteArray& usage) {
        openssl(QStringList{"req", "-nodes", "-keyout", path(name + ".key"), "-out", path(name + ".csr"), "-subj",
                            "/CN=" + name} +
                key);
        write(name + ".ext", "extendedKeyUsage=" + usage + "\nkeyUsage=digitalSignature\n");
        openssl({"x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
                 "-CAcreateserial", "-out", path(name + ".crt"), "-days", "2", "-extfile", path(name + ".ext")});
    };
    issue("server", {"-newkey", "ec", "-pkeyopt", ec}, "serverAuth");
    QHash<QString, std::shared_ptr<tserv::StorageKey>> keys;
    for (const auto& [kind, key] : {std::pair{"rsa", QStringList{"-newkey", "rsa:2048"}},
                                    {"ec", QStringList{"-newkey", "ec", "-pkeyopt", ec}},
                                    {"ec384", QStringList{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:secp384r1"}},
                                    {"ed25519", QStringList{"-newkey", "ed25519"}}}) {
        const QString name = QString::fromLatin1(kind);
        issue(name, key, "clientAuth");
        openssl({"pkcs12", "-export", "-inkey", path(name + ".key"), "-in", path(name + ".crt"), "-passout", "pass:pin",
                 "-out", path(name + ".p12")});
        keys.insert(name, std::make_shared<tserv::StorageKey>());
        QString error;
        ASSERT_TRUE(keys[name]->open(read(name + ".p12"), "pin", &error)) << error.toStdString();
    }
    // A server whose certificate request names PKCS#1 and ECDSA signatures only.
    write("pkcs1.cnf", "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n[tls]\n"
                       "ClientSignatureAlgorithms = RSA+SHA256:ECDSA+SHA256\n");
    const QStringList tls12 = {"--tls-version-max", "1.2"};
    const QStringList tls11 = {"--tls-version-min", "1.0", "--tls-version-max", "1.1", "--tls-cert-profile", "insecure"};
    const struct {
        const char* kind;
        QStringList tls; // on both ends
        bool pkcs1Server;
        QByteArray asked; // the algorithm and the data's size of openvpn's requests
    } rows[] = {
        {"rsa", {}, false, "RSA_PKCS1_PSS_PADDING,hashalg=SHA256,saltlen=digest 32"},
        {"rsa", tls12, false, "RSA_PKCS1_PSS_PADDING,hashalg=SHA256,saltlen=digest 32"},
        {"rsa", tls12, true, "RSA_PKCS1_PADDING 51"},
        {"rsa", tls11, false, "RSA_PKCS1_PADDING 36"},
        {"ec", {}, false, "ECDSA 32"},
        {"ec", tls12, false, "ECDSA 32"},
        {"ec", tls11, false, "ECDSA 20"},
        {"ec384", {}, false, "ECDSA 48"},
        {"ed25519", {}, false, "ED25519,data=message"},
        {"ed25519", tls12, false, "ED25519,data=message"},
    };
    for (const auto& row : rows) {
        const QString kind = QString::fromLatin1(row.kind);
        SCOPED_TRACE(row.kind + (" " + row.tls.join(' ') + (row.pkcs1Server ? " PKCS#1 server" : "")).toStdString());
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        const QString port = QString::number(probe.localPort());
        probe.close();
        const QString socketPath = path("mgmt");
        QFile::remove(socketPath);
        QLocalServer management;
        ASSERT_TRUE(management.listen(socketPath));
        QProcess server, client;
        if (row.pkcs1Server) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("OPENSSL_CONF"), path("pkcs1.cnf"));
            server.setProcessEnvironment(env);
        }
        for (QProcess* p : {&server, &client})
            p->setProcessChannelMode(QProcess::MergedChannels);
        server.setStandardOutputFile(path("server.log"));
        client.setStandardOutputFile(path("client.log"));
        server.start(openvpn, QStringList{"--dev", "null", "--local", "127.0.0.1", "--lport", port, "--proto", "udp",
                                          "--tls-server", "--dh", "none", "--ca", path("ca.crt"), "--cert",
                                          path("server.crt"), "--key", path("server.key"), "--verb", "3"} +
                                  row.tls);
        client.start(openvpn, QStringList{"--dev", "null", "--remote", "127.0.0.1", port, "--proto", "udp", "--nobind",
                                          "--tls-client", "--ca", path("ca.crt"), "--remote-cert-tls", "server",
                                          "--management", socketPath, "unix", "--management-client",
                                          "--management-external-key", "pkcs1", "pss", "--management-external-cert",
                                          "P12storage", "--verb", "3"} +
                                  row.tls);
        const auto stop = qScopeGuard([&] {
            for (QProcess* p : {&client, &server}) {
                p->kill();
                p->waitForFinished(5000);
            }
        });
        ASSERT_TRUE(management.waitForNewConnection(20000)) << read("client.log").constData();
        QLocalSocket* link = management.nextPendingConnection();
        link->write("version 3\n");
        QByteArrayList asked, refused;
        bool connected = false;
        QDeadlineTimer deadline(30000);
        while (!connected && !deadline.hasExpired() && link->state() == QLocalSocket::ConnectedState) {
            link->waitForReadyRead(100);
            while (link->canReadLine()) {
                const QByteArray line = link->readLine().trimmed();
                if (line == ">NEED-CERTIFICATE:P12storage") {
                    link->write("certificate\n" + keys[kind]->certificates() + "END\n");
                } else if (line.startsWith(">PK_SIGN:")) {
                    const QByteArray request = line.mid(9);
                    const qsizetype comma = request.indexOf(',');
                    const QByteArray algorithm = request.mid(comma + 1);
                    asked << (algorithm.contains("data=message")
                                  ? algorithm
                                  : algorithm + ' ' + QByteArray::number(QByteArray::fromBase64(request.left(comma)).size()));
                    QString reason;
                    const auto signature = keys[kind]->sign(request, &reason);
                    if (!signature)
                        refused << algorithm + ": " + reason.toUtf8();
                    QByteArray answer = "pk-sig\n";
                    for (qsizetype at = 0; signature && at < signature->size(); at += 64)
                        answer += signature->mid(at, 64) + '\n';
                    link->write(answer + "END\n");
                }
            }
            connected = read("client.log").contains("Initialization Sequence Completed");
        }
        EXPECT_TRUE(connected) << read("client.log").constData() << "\nserver:\n" << read("server.log").constData();
        EXPECT_TRUE(refused.isEmpty()) << refused.join('\n').constData();
        ASSERT_FALSE(asked.isEmpty());
        for (const QByteArray& a : asked)
            EXPECT_EQ(a, row.asked);
    }
}

// Iteration counts are read before any derivation: counts beyond what exporters write, in the
// MAC or in a part's key derivation (PBKDF2 under PBES2, the PKCS#12 scheme of -legacy), are
// named at once, as is a sum of counts each within the bound; what exporters write passes, and
// a container that does not parse is left to the check that tells it.
TEST_F(StorageKeyFiles, IterationCountsBeyondWhatExportersWriteAreToldBeforeAnyDerivation)
{
    container(QStringLiteral("ec"), QStringLiteral("pw"));
    const QStringList ec = {"pkcs12", "-export", "-inkey", path("ec.key"), "-in", path("ec.crt"), "-passout", "pass:pw"};
    openssl(ec + QStringList{"-iter", "2048", "-out", path("aes.p12")});
    openssl(ec + QStringList{"-legacy", "-out", path("legacy.p12")});
    openssl(ec + QStringList{"-iter", "100000", "-out", path("many.p12")});
    const QByteArray aes = read(QStringLiteral("aes.p12")), legacy = read(QStringLiteral("legacy.p12"));
    ASSERT_FALSE(aes.isEmpty() || legacy.isEmpty());
    constexpr long long most = 2147483647;
    const struct {
        const char* what;
        QByteArray p12;
        std::optional<long long> mac, keys;
        std::optional<QString> told;
    } rows[] = {
        {"as exported", aes, {}, {}, {}},
        {"-legacy as exported", legacy, {}, {}, {}},
        {"100000, as exported", read(QStringLiteral("many.p12")), {}, {}, {}},
        {"MAC 2^31-1", aes, most, {}, QStringLiteral("2147483647")},
        {"MAC 2*10^8", aes, 200'000'000, {}, QStringLiteral("200000000")},
        {"PBKDF2 2^31-1", aes, {}, most, QStringLiteral("2147483647")},
        {"PBKDF2 2*10^8", aes, {}, 200'000'000, QStringLiteral("200000000")},
        {"PKCS#12 scheme 2^31-1", legacy, {}, most, QStringLiteral("2147483647")},
        {"PKCS#12 scheme 2*10^8, MAC too", legacy, 200'000'000, 200'000'000, QStringLiteral("200000000")},
        {"each within, together beyond", aes, 4'000'000, 4'000'000, QStringLiteral("12000000")},
        {"at the bound together", aes, 2'000'000, 4'000'000, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const QByteArray p12 = r.mac || r.keys ? testcontainers::withIterations(r.p12, r.mac, r.keys, "pw") : r.p12;
        ASSERT_FALSE(p12.isEmpty());
        EXPECT_EQ(tserv::iterationsBeyondBound(p12), r.told);
    }
    // Not a container: for the check that names it.
    EXPECT_EQ(tserv::iterationsBeyondBound(aes.left(aes.size() - 1)), std::nullopt);
    EXPECT_EQ(tserv::iterationsBeyondBound("not DER"), std::nullopt);
}

// Every derivation a container asks for is bounded before it runs, wherever it sits: a key bag
// inside the encrypted safe or one level down in a safeContentsBag, at 2^31-1 iterations, and
// scrypt beyond its memory or its work, each told by its kind within a fraction of a second;
// the same forms at ordinary parameters open. A part encrypted with an algorithm no one has,
// beside a key her password opens under a MAC that fails, is damaged, not unsupported.
TEST_F(StorageKeyFiles, EveryDerivationIsBoundedBeforeItRunsWhereverInTheContainerItSits)
{
    const QByteArray aes = container(QStringLiteral("ec"), QStringLiteral("pw"));
    testcontainers::KeyAndCertificate ec;
    ASSERT_TRUE(testcontainers::readPem(read(QStringLiteral("ec.key")), read(QStringLiteral("ec.crt")), ec));
    using testcontainers::KeyPlace;
    using K = tserv::ContainerVerdict::Kind;
    const struct {
        const char* what;
        QByteArray p12;
        K kind;
        QStringList args;
    } rows[] = {
        {"key in the encrypted safe", testcontainers::nestedKeyContainer(ec, "pw", KeyPlace::EncryptedSafe, 2048), K::Opened, {}},
        {"key in a safeContentsBag", testcontainers::nestedKeyContainer(ec, "pw", KeyPlace::SafeContentsBag, 2048), K::Opened, {}},
        {"key in the encrypted safe at 2^31-1",
         testcontainers::nestedKeyContainer(ec, "pw", KeyPlace::EncryptedSafe, 2147483647), K::Iterations, {"2147483647"}},
        {"key in a safeContentsBag at 2^31-1",
         testcontainers::nestedKeyContainer(ec, "pw", KeyPlace::SafeContentsBag, 2147483647), K::Iterations, {"2147483647"}},
        {"key in the encrypted safe, together beyond",
         testcontainers::nestedKeyContainer(ec, "pw", KeyPlace::EncryptedSafe, 9'999'000), K::Iterations, {"10003096"}},
        {"scrypt as openssl pkcs8 writes it", testcontainers::scryptContainer(ec, "pw", 16384, 8, 1), K::Opened, {}},
        {"scrypt N 2^20", testcontainers::scryptContainer(ec, "pw", 1u << 20, 8, 1), K::Scrypt, {"1048576", "8", "1"}},
        {"scrypt r 4096", testcontainers::scryptContainer(ec, "pw", 16384, 4096, 1), K::Scrypt, {"16384", "4096", "1"}},
        {"scrypt p 1024", testcontainers::scryptContainer(ec, "pw", 16384, 8, 1024), K::Scrypt, {"16384", "8", "1024"}},
        {"scrypt p 2^32", testcontainers::scryptContainer(ec, "pw", 16384, 8, 1ull << 32), K::Scrypt, {"16384", "8", "4294967296"}},
        {"scrypt N not a power of two", testcontainers::scryptContainer(ec, "pw", 1000, 8, 1), K::Damaged, {}},
        {"an unknown cipher beside her key, the MAC failing", testcontainers::withUnknownCipher(aes), K::Damaged, {}},
    };
    ASSERT_TRUE(tserv::loadContainerAlgorithms());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_FALSE(r.p12.isEmpty());
        QElapsedTimer took;
        took.start();
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* chain = nullptr;
        const tserv::ContainerVerdict v = tserv::openContainer(r.p12, "pw", &key, &cert, &chain);
        EXPECT_EQ(v.kind, r.kind) << v.algorithm.toStdString();
        EXPECT_EQ(v.args, r.args);
        EXPECT_LT(took.elapsed(), 2000);
        EXPECT_EQ(key != nullptr, r.kind == K::Opened);
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(chain, X509_free);
    }
    // Without her password the unknown cipher is what shows: the agent asks her before it tells
    // anything of that kind.
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    EXPECT_EQ(tserv::openContainer(testcontainers::withUnknownCipher(aes), "", &key, &cert, &chain).kind, K::Unsupported);
}

// A key bag nested in safeContentsBags, at every depth OpenSSL's reader goes: the openssl tool
// reads its key (so the container is honest), it opens here at 2 048 iterations, with a MAC or
// without one (her password then, or none at all), and at 2^31-1 iterations it is told before
// any password, within a fraction of a second. A nesting deeper than OpenSSL's decoder takes is
// no container to the tool nor here.
TEST_F(StorageKeyFiles, AKeyBagAtEveryDepthOpensslReadsIsBoundedAndOpens)
{
    container(QStringLiteral("ec"), QStringLiteral("pw"));
    testcontainers::KeyAndCertificate ec;
    ASSERT_TRUE(testcontainers::readPem(read(QStringLiteral("ec.key")), read(QStringLiteral("ec.crt")), ec));
    ASSERT_TRUE(tserv::loadContainerAlgorithms());
    using testcontainers::KeyPlace;
    using K = tserv::ContainerVerdict::Kind;
    const auto opened = [](const QByteArray& p12, const char* password, const QStringList& args = {}) {
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* chain = nullptr;
        QElapsedTimer took;
        took.start();
        const tserv::ContainerVerdict v = tserv::openContainer(p12, password, &key, &cert, &chain);
        EXPECT_LT(took.elapsed(), 1000);
        EXPECT_EQ(v.args, args);
        const bool own = key && cert && X509_check_private_key(cert, key) == 1;
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(chain, X509_free);
        return v.kind == K::Opened && own ? K::Opened : v.kind == K::Opened ? K::NotPkcs12 : v.kind;
    };
    // What the openssl tool reads of `p12` under `password`: its key's PEM.
    const auto toolReads = [&](const QByteArray& p12, const QString& password) {
        write(QStringLiteral("nested.p12"), p12);
        bool ok = false;
        const QByteArray out = openssl({"pkcs12", "-in", path("nested.p12"), "-passin", "pass:" + password, "-noenc",
                                        "-nocerts"},
                                       &ok);
        return ok && out.contains("-----BEGIN PRIVATE KEY-----");
    };
    for (const int depth : {1, 16, 17, 25}) {
        SCOPED_TRACE(depth);
        const QByteArray honest = testcontainers::nestedKeyContainer(ec, "pw", KeyPlace::SafeContentsBag, 2048, depth);
        const QByteArray noMac = testcontainers::nestedKeyContainer(ec, "pw", KeyPlace::SafeContentsBag, 2048, depth, false);
        const QByteArray bare = testcontainers::unprotectedNestedContainer(ec, depth);
        const QByteArray costly = testcontainers::nestedKeyContainer(ec, "pw", KeyPlace::SafeContentsBag, 2147483647, depth);
        for (const QByteArray* p12 : {&honest, &noMac, &bare, &costly})
            ASSERT_FALSE(p12->isEmpty());
        EXPECT_TRUE(toolReads(honest, QStringLiteral("pw")));
        EXPECT_TRUE(toolReads(noMac, QStringLiteral("pw")));
        EXPECT_TRUE(toolReads(bare, QString()));
        EXPECT_EQ(opened(honest, "pw"), K::Opened);
        EXPECT_EQ(opened(noMac, "pw"), K::Opened);
        EXPECT_EQ(opened(bare, ""), K::Opened);
        EXPECT_TRUE(toldWrong(opened(honest, "wrong")));
        // Before any password: the bound reads the nested bag without one.
        EXPECT_EQ(tserv::iterationsBeyondBound(costly), QStringLiteral("2147483647"));
        EXPECT_EQ(opened(costly, "", {"2147483647"}), K::Iterations);
        EXPECT_EQ(opened(costly, "pw", {"2147483647"}), K::Iterations);
    }
    // One level deeper than OpenSSL's decoder takes (ASN1_MAX_CONSTRUCTED_NEST): no container.
    const QByteArray deeper = testcontainers::unprotectedNestedContainer(ec, 26);
    ASSERT_FALSE(deeper.isEmpty());
    EXPECT_FALSE(toolReads(deeper, QString()));
    EXPECT_EQ(opened(deeper, ""), K::NotPkcs12);
}

// A container whose MAC fails is damaged once her password opens a part of it, whatever a
// damaged field names: a safe's content type changed to an OID that names nothing (kept
// fixtures, the openssl tool's exports so changed). Without her password nothing shows it
// damaged, and a safe of a type no one knows is left as PKCS12_parse leaves it: she is asked.
TEST_F(StorageKeyFiles, AContainerHerPasswordOpensAPartOfIsDamagedWhateverItsFieldsName)
{
    ASSERT_TRUE(tserv::loadContainerAlgorithms());
    using K = tserv::ContainerVerdict::Kind;
    for (const char* name : testcontainers::kDamagedContainers) {
        SCOPED_TRACE(name);
        const QByteArray p12 = testcontainers::damagedContainer(name);
        ASSERT_FALSE(p12.isEmpty());
        for (const auto& [password, kind] : {std::pair{"12345678", K::Damaged}, std::pair{"", K::WrongPassword}}) {
            EVP_PKEY* key = nullptr;
            X509* cert = nullptr;
            STACK_OF(X509)* chain = nullptr;
            const tserv::ContainerVerdict v = tserv::openContainer(p12, password, &key, &cert, &chain);
            EXPECT_EQ(v.kind, kind) << password << ": " << v.algorithm.toStdString();
            EXPECT_EQ(key, nullptr);
            EVP_PKEY_free(key);
            X509_free(cert);
            sk_X509_pop_free(chain, X509_free);
        }
    }
}

namespace {

using K = tserv::ContainerVerdict::Kind;

// openContainer's verdict on `p12` under `password`, the derivations it ran, and whether the key
// it gave is its certificate's and the one PKCS12_parse gives (`same`, when that opens it).
struct Opened {
    K kind = K::NotPkcs12;
    QStringList args;
    long long derivations = 0;
    bool own = false;
    bool same = false;
};
Opened openedBy(const QByteArray& p12, const char* password, bool trial = false)
{
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const long long before = tserv::containerDerivationsRun();
    const tserv::ContainerVerdict v = tserv::openContainer(p12, password, &key, &cert, &chain, trial);
    Opened out{v.kind, v.args, tserv::containerDerivationsRun() - before};
    out.own = key && cert && X509_check_private_key(cert, key) == 1;
    const auto* in = reinterpret_cast<const unsigned char*>(p12.constData());
    PKCS12* parsed = d2i_PKCS12(nullptr, &in, long(p12.size()));
    EVP_PKEY* theirs = nullptr;
    X509* theirCert = nullptr;
    if (key && parsed && PKCS12_parse(parsed, password, &theirs, &theirCert, nullptr) == 1)
        out.same = EVP_PKEY_eq(key, theirs) == 1 && X509_cmp(cert, theirCert) == 0;
    ERR_clear_error();
    EVP_PKEY_free(theirs);
    X509_free(theirCert);
    PKCS12_free(parsed);
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(chain, X509_free);
    return out;
}

// PKCS12_parse's verdict on `p12` under `password` once its MAC is made anew under it: whether
// what the MAC covers opens (nothing when it is no container).
std::optional<bool> parseOpensRemade(const QByteArray& p12, const QByteArray& password)
{
    const auto* in = reinterpret_cast<const unsigned char*>(p12.constData());
    PKCS12* parsed = d2i_PKCS12(nullptr, &in, long(p12.size()));
    if (!parsed)
        return std::nullopt;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    const bool opens = PKCS12_set_mac(parsed, password.constData(), int(password.size()), nullptr, 0, 2048, EVP_sha256()) == 1 &&
                       PKCS12_parse(parsed, password.constData(), &key, &cert, nullptr) == 1;
    ERR_clear_error();
    EVP_PKEY_free(key);
    X509_free(cert);
    PKCS12_free(parsed);
    return opens;
}

} // namespace

// Safes PKCS12_parse leaves (an enveloped one, a signed one, one of a type no one knows) added to
// the openssl tool's export, its MAC made again: it opens with the same key and certificate as
// PKCS12_parse and the openssl tool take from it, and a wrong password is still told as one.
TEST_F(StorageKeyFiles, ASafeOpensslLeavesIsLeftAndTheContainerOpensWithItsKey)
{
    ASSERT_TRUE(tserv::loadContainerAlgorithms());
    const QByteArray rsa = container(QStringLiteral("rsa"), QStringLiteral("pw"));
    testcontainers::KeyAndCertificate by;
    ASSERT_TRUE(testcontainers::readPem(read(QStringLiteral("rsa.key")), read(QStringLiteral("rsa.crt")), by));
    using testcontainers::ExtraSafe;
    for (const auto& [what, kind] : {std::pair{"enveloped", ExtraSafe::Enveloped}, std::pair{"signed", ExtraSafe::Signed},
                                     std::pair{"unknown type", ExtraSafe::Unknown}}) {
        SCOPED_TRACE(what);
        const QByteArray p12 = testcontainers::withSafe(rsa, "pw", testcontainers::extraSafe(kind, by));
        ASSERT_FALSE(p12.isEmpty());
        const Opened o = openedBy(p12, "pw");
        EXPECT_EQ(o.kind, K::Opened) << o.args.join(' ').toStdString();
        EXPECT_TRUE(o.own);
        EXPECT_TRUE(o.same) << "PKCS12_parse opens it with the same key and certificate";
        write(QStringLiteral("extra.p12"), p12);
        bool ok = false;
        const QByteArray keyPem =
            openssl({"pkcs12", "-in", path("extra.p12"), "-passin", "pass:pw", "-noenc", "-nocerts"}, &ok);
        EXPECT_TRUE(ok && keyPem.contains("-----BEGIN PRIVATE KEY-----"));
        EXPECT_TRUE(toldWrong(openedBy(p12, "wp").kind));
        EXPECT_EQ(openedBy(p12, "", true).kind, K::WrongPassword);
    }
}

// Changed bytes of the openssl tool's export without a MAC, her right password given: each
// mutant opens exactly when PKCS12_parse opens it (its MAC made anew, so that only what it
// covers decides), and is never told as a wrong password where a password could show it
// damaged (all but the key's salt, count, IV, first block, and its last two, where a change may
// break the padding that proves her password): a part that decrypts but does not read is damaged. So is the honest one whose key bag sits 26 safeContentsBags down in the
// encrypted safe, deeper than OpenSSL's decoder reads, with a MAC or without.
TEST_F(StorageKeyFiles, APartThatDecryptsButDoesNotReadIsDamagedNeverAWrongPassword)
{
    ASSERT_TRUE(tserv::loadContainerAlgorithms());
    container(QStringLiteral("ec"), QStringLiteral("pw"));
    openssl({"pkcs12", "-export", "-inkey", path("ec.key"), "-in", path("ec.crt"), "-passout", "pass:pw", "-nomac", "-out",
             path("nomac.p12")});
    const QByteArray nomac = read(QStringLiteral("nomac.p12"));
    ASSERT_FALSE(nomac.isEmpty());
    ASSERT_EQ(openedBy(nomac, "pw").kind, K::Opened);
    // Where no password could show the damage: the key's salt, count and IV (its key then is
    // another, or its first block is), and its first block of ciphertext.
    qsizetype paramsAt = -1, paramsEnd = -1, firstBlockAt = -1, lastBlocksAt = -1;
    {
        const auto* in = reinterpret_cast<const unsigned char*>(nomac.constData());
        PKCS12* p12 = d2i_PKCS12(nullptr, &in, long(nomac.size()));
        STACK_OF(PKCS7)* safes = p12 ? PKCS12_unpack_authsafes(p12) : nullptr;
        for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
            STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(sk_PKCS7_value(safes, i));
            for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
                const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
                if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag)
                    continue;
                const X509_ALGOR* alg = nullptr;
                const ASN1_OCTET_STRING* ciphertext = nullptr;
                X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, &ciphertext);
                unsigned char* der = nullptr;
                const int n = i2d_X509_ALGOR(alg, &der);
                const QByteArray params(reinterpret_cast<const char*>(der), std::max(n, 0));
                OPENSSL_free(der);
                paramsAt = nomac.indexOf(params);
                paramsEnd = paramsAt + params.size();
                firstBlockAt = nomac.indexOf(QByteArray(reinterpret_cast<const char*>(ciphertext->data), ciphertext->length));
                lastBlocksAt = firstBlockAt + ciphertext->length - 32;
            }
            sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
        }
        sk_PKCS7_pop_free(safes, PKCS7_free);
        PKCS12_free(p12);
    }
    ASSERT_GT(paramsAt, 0);
    ASSERT_GT(firstBlockAt, paramsEnd);
    const auto showable = [&](qsizetype at) {
        return (at < paramsAt || at >= paramsEnd) && (at < firstBlockAt || at >= firstBlockAt + 16) &&
               (at < lastBlocksAt || at >= lastBlocksAt + 32);
    };
    int opens = 0, refused = 0;
    for (qsizetype at = 0; at < nomac.size(); at += 3) {
        for (const unsigned char change : {0x01, 0x80}) {
            QByteArray mutant = nomac;
            mutant[at] = char(mutant[at] ^ change);
            const std::optional<bool> oracle = parseOpensRemade(mutant, "pw");
            const Opened o = openedBy(mutant, "pw");
            SCOPED_TRACE(QStringLiteral("byte %1 ^ %2").arg(at).arg(change).toStdString());
            if (showable(at)) {
                EXPECT_NE(o.kind, K::WrongPassword);
            }
            if (!oracle) {
                EXPECT_TRUE(o.kind == K::NotPkcs12 || o.kind == K::Cut) << int(o.kind);
            } else {
                EXPECT_EQ(o.kind == K::Opened, *oracle) << int(o.kind);
            }
            (o.kind == K::Opened ? opens : refused) += 1;
        }
    }
    EXPECT_GT(opens, 0);
    EXPECT_GT(refused, 0);

    testcontainers::KeyAndCertificate ec;
    ASSERT_TRUE(testcontainers::readPem(read(QStringLiteral("ec.key")), read(QStringLiteral("ec.crt")), ec));
    for (const bool mac : {true, false}) {
        SCOPED_TRACE(mac ? "with a MAC" : "without a MAC");
        const QByteArray deep =
            testcontainers::nestedKeyContainer(ec, "pw", testcontainers::KeyPlace::NestedInEncryptedSafe, 2048, 26, mac);
        ASSERT_FALSE(deep.isEmpty());
        EXPECT_EQ(parseOpensRemade(deep, "pw"), false);
        EXPECT_EQ(openedBy(deep, "pw").kind, K::Damaged);
        EXPECT_TRUE(toldWrong(openedBy(deep, "wp").kind));
        const QByteArray within =
            testcontainers::nestedKeyContainer(ec, "pw", testcontainers::KeyPlace::NestedInEncryptedSafe, 2048, 16, mac);
        EXPECT_EQ(openedBy(within, "pw").kind, K::Opened);
    }
}

// An empty file, a single byte, a copy cut short: each told at once by its own cause, nothing
// derived; bytes that are no container at all are told as that.
TEST_F(StorageKeyFiles, AnEmptyOrCutCopyIsToldAtOnceByItsCause)
{
    const QByteArray whole = container(QStringLiteral("ec"), QStringLiteral("pw"));
    ASSERT_GT(whole.size(), 300);
    const struct {
        const char* what;
        QByteArray p12;
        K kind;
        QStringList args;
    } rows[] = {
        {"empty", {}, K::Empty, {}},
        {"its first byte", whole.left(1), K::Cut, {"1"}},
        {"its header", whole.left(4), K::Cut, {"4"}},
        {"half", whole.left(whole.size() / 2), K::Cut, {QString::number(whole.size() / 2)}},
        {"all but its last byte", whole.chopped(1), K::Cut, {QString::number(whole.size() - 1)}},
        {"one other byte", "x", K::NotPkcs12, {}},
        {"text", "not a container\n", K::NotPkcs12, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        for (const bool trial : {true, false}) {
            const Opened o = openedBy(r.p12, trial ? "" : "pw", trial);
            EXPECT_EQ(o.kind, r.kind);
            EXPECT_EQ(o.args, r.args);
            EXPECT_EQ(o.derivations, 0);
        }
    }
}

// What one open derives, counted: the MAC once a form of the password until one checks out,
// then each part once under that form; without a MAC each part once a form. Any password has
// two forms, an ASCII one's second a copy of the first that is derived all the same, so a wrong
// one costs the MAC twice and each part twice whatever its characters; a trial (openvpn's first
// try, without a password) derives only what shows whether it opens. A later form runs only
// while it stays within the bound, for any password alike: where the second does not fit, a
// wrong password, ASCII or Cyrillic, is told as wrong after the first alone (the bound is the
// container's, not her password's), and her right password
// opens, or shows the container damaged, under the first (key bags only her password shows
// are left for a copy when it would take them beyond the bound). So a damaged container without a MAC
// at 9 990 000 iterations is told as damaged after one derivation for the trial and one for
// her password, one at 4 995 000 (both forms within the bound) after two for her password.
TEST_F(StorageKeyFiles, AnOpenDerivesEachPartOnceAFormAndTheMacDecidesTheForm)
{
    ASSERT_TRUE(tserv::loadContainerAlgorithms());
    const QByteArray aes = container(QStringLiteral("ec"), QStringLiteral("pw"));
    const QStringList ec = {"pkcs12", "-export", "-inkey", path("ec.key"), "-in", path("ec.crt")};
    openssl(ec + QStringList{"-passout", "pass:pw", "-nomac", "-out", path("nomac.p12")});
    openssl(ec + QStringList{"-passout", "pass:пароль", "-out", path("cyrillic.p12")});
    openssl(ec + QStringList{"-passout", "pass:пароль", "-nomac", "-out", path("cyrillic-nomac.p12")});
    for (const char* iterations : {"4995000", "9990000"})
        openssl(ec + QStringList{"-passout", "pass:pw", "-certpbe", "NONE", "-iter", iterations, "-nomac", "-out",
                                 path(QStringLiteral("keyonly%1.p12").arg(iterations))});
    // Its two parts at 2 600 000 each, its MAC at one: both forms' parts are beyond the bound.
    openssl(ec + QStringList{"-passout", "pass:pw", "-iter", "2600000", "-nomaciter", "-out", path("costly.p12")});
    const QByteArray nomac = read(QStringLiteral("nomac.p12"));
    const QByteArray cyrillic = read(QStringLiteral("cyrillic.p12"));
    const QByteArray cyrillicNomac = read(QStringLiteral("cyrillic-nomac.p12"));
    const QByteArray bothForms = testcontainers::withDamagedKey(read(QStringLiteral("keyonly4995000.p12")));
    const QByteArray oneForm = testcontainers::withDamagedKey(read(QStringLiteral("keyonly9990000.p12")));
    const QByteArray costly = read(QStringLiteral("costly.p12"));
    // Its MAC's count 9 000 000 (so it checks out for no password): the second form's MAC is
    // beyond the bound for any password, and a wrong one is wrong however it is written.
    const QByteArray macCostly = testcontainers::withIterations(aes, 9'000'000, {}, "pw");
    // Her key bag in the safe her password decrypts, its count changed to 6 000 000: damaged.
    testcontainers::KeyAndCertificate key;
    ASSERT_TRUE(testcontainers::readPem(read(QStringLiteral("ec.key")), read(QStringLiteral("ec.crt")), key));
    const QByteArray inner =
        testcontainers::nestedKeyContainer(key, "pw", testcontainers::KeyPlace::EncryptedSafe, 6'000'000, 1, false);
    const QByteArray utf8 = QStringLiteral("пароль").toUtf8();
    const struct {
        const char* what;
        const QByteArray& p12;
        QByteArray password;
        bool trial;
        K kind;
        long long derivations;
        QStringList args = {};
    } rows[] = {
        {"MAC, right password", aes, "pw", false, K::Opened, 3},
        {"MAC, wrong password", aes, "wp", false, K::WrongPassword, 6},
        {"MAC, trial", aes, "", true, K::WrongPassword, 2},
        {"no MAC, right password", nomac, "pw", false, K::Opened, 1},
        {"no MAC, wrong password", nomac, "wp", false, K::WrongPassword, 2},
        {"no MAC, trial", nomac, "", true, K::WrongPassword, 1},
        {"MAC, Cyrillic password", cyrillic, utf8, false, K::Opened, 3},
        {"MAC, wrong Cyrillic password", cyrillic, "пар", false, K::WrongPassword, 6},
        {"no MAC, Cyrillic password", cyrillicNomac, utf8, false, K::Opened, 1},
        {"no MAC, wrong Cyrillic password", cyrillicNomac, "пар", false, K::WrongPassword, 2},
        {"no MAC, damaged at 4 995 000, her password", bothForms, "pw", false, K::Damaged, 2},
        {"no MAC, damaged at 9 990 000, trial", oneForm, "", true, K::WrongPassword, 1},
        {"no MAC, damaged at 9 990 000, her password", oneForm, "pw", false, K::Damaged, 1},
        {"no MAC, damaged at 9 990 000, wrong password", oneForm, "wp", false, K::WrongPassword, 1},
        {"no MAC, damaged at 9 990 000, wrong Cyrillic password", oneForm, "пар", false, K::WrongPassword, 1},
        {"no MAC, her key bag in the safe at 6 000 000, changed", inner, "pw", false, K::Damaged, 3},
        {"MAC, parts at 2 600 000, her password", costly, "pw", false, K::Opened, 3},
        {"MAC, parts at 2 600 000, wrong password", costly, "wp", false, K::WrongPassword, 4},
        {"MAC, parts at 2 600 000, wrong Cyrillic password", costly, "пар", false, K::WrongPassword, 4},
        {"MAC at 9 000 000, wrong Cyrillic password", macCostly, "пар", false, K::WrongPassword, 5},
        {"MAC at 9 000 000, wrong ASCII password", macCostly, "wp", false, K::WrongPassword, 5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_FALSE(r.p12.isEmpty());
        const Opened o = openedBy(r.p12, r.password.constData(), r.trial);
        if (r.kind == K::WrongPassword && !r.trial && o.kind == K::WrongOrDamaged)
            continue; // its padding held by chance (toldWrong)
        EXPECT_EQ(o.kind, r.kind) << o.args.join(' ').toStdString();
        EXPECT_EQ(o.args, r.args);
        EXPECT_EQ(o.derivations, r.derivations);
    }
}

// A wrong password costs the same whether it is ASCII or not: another user reads her agent's
// CPU time in /proc. Side by side, interleaved, a wrong ASCII password and a wrong Cyrillic one
// of as many bytes on a container with a MAC and on one without (200 000 iterations): the same
// derivations run, and the CPU time the opens take stays within a quarter: the median of the
// ratios of each pair of opens, which run back to back, so that what else loads the machine
// meanwhile weighs on both alike.
TEST_F(StorageKeyFiles, AWrongPasswordCostsTheSameWhetherItIsAsciiOrNot)
{
    ASSERT_TRUE(tserv::loadContainerAlgorithms());
    container(QStringLiteral("ec"), QStringLiteral("pw"));
    const QStringList exported = {"pkcs12", "-export", "-inkey", path("ec.key"), "-in", path("ec.crt"), "-passout", "pass:pw",
                                  "-iter", "200000"};
    const QByteArray ascii = "wrong-pass12", cyrillic = QStringLiteral("неверн").toUtf8();
    ASSERT_EQ(ascii.size(), cyrillic.size());
    // A wrong password whose padding holds by chance (toldWrong) costs what a right one would:
    // each is made anew, with another salt, until neither password's does.
    for (const char* name : {"mac.p12", "nomac.p12"})
        for (int tries = 0;; ++tries) {
            ASSERT_LT(tries, 8);
            openssl(exported + (QByteArray(name) == "mac.p12" ? QStringList{} : QStringList{"-nomac"}) +
                    QStringList{"-out", path(QString::fromLatin1(name))});
            const QByteArray p12 = read(QString::fromLatin1(name));
            if (openedBy(p12, ascii.constData()).kind == K::WrongPassword &&
                openedBy(p12, cyrillic.constData()).kind == K::WrongPassword)
                break;
        }
    const auto cpuNs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (const char* name : {"mac.p12", "nomac.p12"}) {
        SCOPED_TRACE(name);
        const QByteArray p12 = read(QString::fromLatin1(name));
        ASSERT_FALSE(p12.isEmpty());
        std::vector<double> took[2], ratios;
        long long derivations[2] = {-1, -1};
        for (int pair = 0; pair < 11; ++pair) {
            // Which goes first alternates.
            for (int which : {pair % 2, 1 - pair % 2}) {
                const qint64 start = cpuNs();
                const Opened o = openedBy(p12, (which == 0 ? ascii : cyrillic).constData());
                took[which].push_back(double(cpuNs() - start));
                EXPECT_EQ(o.kind, K::WrongPassword);
                if (derivations[which] < 0)
                    derivations[which] = o.derivations;
                EXPECT_EQ(o.derivations, derivations[which]);
            }
            ratios.push_back(took[0].back() / took[1].back());
        }
        EXPECT_EQ(derivations[0], derivations[1]) << "ASCII against Cyrillic";
        const double ratio = median(ratios);
        std::printf("%s: ASCII %.0f us, Cyrillic %.0f us (medians), median ratio %.3f\n", name, median(took[0]) / 1000,
                    median(took[1]) / 1000, ratio);
        EXPECT_GT(ratio, 0.8);
        EXPECT_LT(ratio, 1.25);
    }
}

// A wrong password is told as wrong unless a part proves her password right: good padding and
// the part's first element as it holds it. 60 000 wrong passwords on the openssl tool's export
// of an Ed25519 key without a MAC (one iteration, so that they take seconds) are each told
// wrong, or at most "wrong or damaged" where a part's padding happened to hold: never damaged.
// Her password on a key that decrypts with good padding into no DER is told both ways, and asked
// again; into what begins as a key and does not read, damaged; a wrong one on either, wrong.
TEST_F(StorageKeyFiles, AWrongPasswordIsWrongUnlessAPartProvesHerPasswordRight)
{
    ASSERT_TRUE(tserv::loadContainerAlgorithms());
    container(QStringLiteral("ed25519"), QStringLiteral("pw"));
    openssl({"pkcs12", "-export", "-inkey", path("ed25519.key"), "-in", path("ed25519.crt"), "-passout", "pass:pw", "-nomac",
             "-iter", "1", "-out", path("nomac.p12")});
    const QByteArray nomac = read(QStringLiteral("nomac.p12"));
    ASSERT_FALSE(nomac.isEmpty());
    ASSERT_EQ(openedBy(nomac, "pw").kind, K::Opened);
    int told[16] = {};
    for (int i = 0; i < 60000; ++i) {
        const QByteArray password = "wrong-" + QByteArray::number(i);
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* chain = nullptr;
        const tserv::ContainerVerdict v = tserv::openContainer(nomac, password.constData(), &key, &cert, &chain);
        EXPECT_EQ(key, nullptr);
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(chain, X509_free);
        ++told[int(v.kind)];
    }
    std::printf("60000 wrong passwords: %d wrong, %d wrong or damaged\n", told[int(K::WrongPassword)],
                told[int(K::WrongOrDamaged)]);
    EXPECT_EQ(told[int(K::WrongPassword)] + told[int(K::WrongOrDamaged)], 60000) << told[int(K::Damaged)] << " damaged";
    // Good padding comes about once in 256 tries: far fewer than one in 50 is told so.
    EXPECT_LT(told[int(K::WrongOrDamaged)], 60000 / 50);

    // Her key's plaintext replaced, encrypted anew under her password with good padding.
    const QByteArray noDer = testcontainers::withKeyPlaintext(nomac, "pw", QByteArray(40, '\x5a'));
    const QByteArray keyLike =
        testcontainers::withKeyPlaintext(nomac, "pw", QByteArray::fromHex("3026020100") + QByteArray(35, '\x5a'));
    for (const QByteArray* p12 : {&noDer, &keyLike})
        ASSERT_FALSE(p12->isEmpty());
    EXPECT_EQ(openedBy(noDer, "pw").kind, K::WrongOrDamaged);
    EXPECT_TRUE(toldWrong(openedBy(noDer, "wp").kind));
    EXPECT_EQ(openedBy(keyLike, "pw").kind, K::Damaged);
    EXPECT_TRUE(toldWrong(openedBy(keyLike, "wp").kind));
    tserv::StorageKey key;
    QString error;
    QByteArray code;
    EXPECT_FALSE(key.open(noDer, "pw", &error, &code));
    EXPECT_EQ(code, "container-wrong-or-damaged");
    EXPECT_EQ(error, QStringLiteral("the token's key container does not open with the token's PIN, or it is damaged"));
}

// A second key bag after her key, at 2^31-1 iterations or with parameters that do not parse:
// PKCS12_parse takes the first key and never derives the second, and so the container opens
// here, with her key and certificate as PKCS12_parse gives them; nothing is told before her
// password, and a wrong one is wrong.
TEST_F(StorageKeyFiles, ASecondKeyBagPkcs12ParseNeverDerivesIsNeitherBoundedNorJudged)
{
    ASSERT_TRUE(tserv::loadContainerAlgorithms());
    const QByteArray aes = container(QStringLiteral("ec"), QStringLiteral("pw"));
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged parameters" : "2^31-1 iterations");
        const QByteArray p12 = testcontainers::withSecondKeyBag(aes, "pw", 2147483647, damaged);
        ASSERT_FALSE(p12.isEmpty());
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(tserv::iterationsBeyondBound(p12), std::nullopt);
        EXPECT_FALSE(tserv::verdictWithoutPassword(p12));
        const Opened o = openedBy(p12, "pw");
        EXPECT_EQ(o.kind, K::Opened) << o.args.join(' ').toStdString();
        EXPECT_TRUE(o.own);
        EXPECT_TRUE(o.same) << "PKCS12_parse opens it with the same key and certificate";
        EXPECT_TRUE(toldWrong(openedBy(p12, "wp").kind));
        EXPECT_LT(took.elapsed(), 2000);
    }
}

// One table of the kinds of key openvpn takes, for the container and the pkcs11-id path alike,
// checked against Debian's openvpn given each certificate for its external key (the one way a
// key reaches it here): RSA, EC and Ed25519 it loads; an RSA-PSS one it does not ("failed to
// load key into ovpn.xkey provider"), so a container of one opens and is told as a kind openvpn
// does not use, as is its certificate by pkcs11-id. A certificate whose EC point is off its
// curve is damaged, not of a kind openvpn lacks, by pkcs11-id and in a container alike.
TEST_F(StorageKeyFiles, OneTableOfKeyKindsAsOpenvpnLoadsThemThroughItsExternalKey)
{
    const QString openvpn = QStringLiteral("/usr/sbin/openvpn");
    if (!QFile::exists(openvpn))
        GTEST_SKIP() << "needs openvpn";
    testApp();
    ASSERT_TRUE(tserv::loadContainerAlgorithms());
    const auto certificate = [&](const QString& name) {
        const QByteArray pem = read(name + ".crt");
        BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        return std::unique_ptr<X509, decltype(&X509_free)>(x, X509_free);
    };
    // Whether openvpn loads the certificate's key for its external key: it then goes on to
    // connect (to a port where no one answers), or it ends on loading it.
    const auto openvpnLoads = [&](const QString& name) {
        const QString socketPath = path("mgmt");
        QFile::remove(socketPath);
        QLocalServer management;
        EXPECT_TRUE(management.listen(socketPath));
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.setStandardOutputFile(path("client.log"));
        client.start(openvpn, {"--dev", "null", "--remote", "127.0.0.1", "9", "--proto", "udp", "--nobind", "--tls-client",
                               "--ca", path(name + ".crt"), "--management", socketPath, "unix", "--management-client",
                               "--management-external-key", "pkcs1", "pss", "--management-external-cert", "x", "--verb",
                               "3"});
        const auto stop = qScopeGuard([&] {
            client.kill();
            client.waitForFinished(5000);
        });
        if (!management.waitForNewConnection(20000))
            return std::optional<bool>();
        QLocalSocket* link = management.nextPendingConnection();
        QDeadlineTimer deadline(20000);
        bool given = false;
        while (!deadline.hasExpired()) {
            link->waitForReadyRead(100);
            while (link->canReadLine())
                if (link->readLine().startsWith(">NEED-CERTIFICATE")) {
                    link->write("certificate\n" + read(name + ".crt") + "END\n");
                    given = true;
                }
            const QByteArray log = read(QStringLiteral("client.log"));
            if (log.contains("failed to load key into ovpn.xkey provider"))
                return std::optional<bool>(false);
            if (given && log.contains("UDPv4 link remote"))
                return std::optional<bool>(true);
        }
        return std::optional<bool>();
    };
    for (const auto& [kind, algorithm, leaves] : {std::tuple{"rsa", "RSA", ""}, std::tuple{"ec", "EC", ""},
                                                  std::tuple{"ed25519", "ED25519", ""},
                                                  std::tuple{"pss", "RSA-PSS", "RSASSA-PSS"}}) {
        SCOPED_TRACE(kind);
        const QString name = QString::fromLatin1(kind);
        QStringList gen = {"genpkey", "-algorithm", algorithm, "-out", path(name + ".key")};
        if (QByteArray(kind) == "ec")
            gen << "-pkeyopt" << "ec_paramgen_curve:P-256";
        openssl(gen);
        openssl({"req", "-x509", "-key", path(name + ".key"), "-out", path(name + ".crt"), "-subj", "/CN=" + name, "-days",
                 "2"});
        openssl({"pkcs12", "-export", "-inkey", path(name + ".key"), "-in", path(name + ".crt"), "-passout", "pass:pw",
                 "-out", path(name + ".p12")});
        const auto x = certificate(name);
        ASSERT_TRUE(x);
        EXPECT_FALSE(tserv::certificateKeyDamaged(x.get()));
        EXPECT_EQ(tserv::kindOpenvpnLeaves(x.get()), QString::fromLatin1(leaves));
        tserv::StorageKey key;
        QString error;
        ASSERT_TRUE(key.open(read(name + ".p12"), "pw", &error)) << error.toStdString();
        EXPECT_EQ(key.kindOpenvpnLeaves(), QString::fromLatin1(leaves));
        EXPECT_EQ(openvpnLoads(name), std::optional<bool>(*leaves == '\0')) << read(QStringLiteral("client.log")).constData();
    }

    // The EC certificate's point changed in its last byte: off the curve.
    openssl({"pkcs12", "-export", "-inkey", path("ec.key"), "-in", path("ec.crt"), "-passout", "pass:pw", "-nomac", "-out",
             path("ec-nomac.p12")});
    QByteArray p12 = read(QStringLiteral("ec-nomac.p12"));
    const auto x = certificate(QStringLiteral("ec"));
    ASSERT_TRUE(x);
    const ASN1_BIT_STRING* point = X509_get0_pubkey_bitstr(x.get());
    const QByteArray bytes(reinterpret_cast<const char*>(point->data), point->length);
    const qsizetype at = p12.indexOf(bytes);
    ASSERT_GT(at, 0) << "the certificate lies unencrypted";
    p12[at + bytes.size() - 1] = char(p12[at + bytes.size() - 1] ^ 0x01);
    QByteArray certDer(i2d_X509(x.get(), nullptr), '\0');
    auto* out = reinterpret_cast<unsigned char*>(certDer.data());
    i2d_X509(x.get(), &out);
    certDer[certDer.indexOf(bytes) + bytes.size() - 1] ^= 0x01;
    const auto* in = reinterpret_cast<const unsigned char*>(certDer.constData());
    const std::unique_ptr<X509, decltype(&X509_free)> damaged(d2i_X509(nullptr, &in, long(certDer.size())), X509_free);
    ASSERT_TRUE(damaged);
    EXPECT_TRUE(tserv::certificateKeyDamaged(damaged.get()));
    const auto v = tserv::verdictWithoutPassword(p12);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind, K::Damaged) << v->algorithm.toStdString();
}
