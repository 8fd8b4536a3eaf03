// A key in the token's own storage, on the VPN program's side: the configuration openvpn is
// given instead, and the container's key signing what openvpn asks for, checked by the openssl
// tool (containers it made, signatures it verifies).
#include "storage_key.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray data64(const QByteArray& data)
{
    return data.toBase64();
}

const QByteArray kExternalKey = "management-external-key pkcs1 pss\nmanagement-external-cert P12storage\n";

class StorageKeyFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }

    QByteArray openssl(const QStringList& args, bool* ok = nullptr)
    {
        QProcess p;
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
    EXPECT_EQ(error, QStringLiteral("the token's key container is no PKCS#12 container"));
    EXPECT_FALSE(key.open(p12 + '\0', "1234", &error));
    EXPECT_FALSE(key.sign("AAAA,ECDSA"));

    ASSERT_TRUE(key.open(p12, "1234", &error)) << error.toStdString();
    EXPECT_EQ(key.certificates(), read(QStringLiteral("ec.crt")));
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
    write(QStringLiteral("message"), message);
    for (const auto& [name, data] : {std::pair{"sha256", sha256}, {"sha384", sha384}, {"sha512", sha512},
                                     {"sha1", sha1}, {"info256", info256}, {"info384", info384}})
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
