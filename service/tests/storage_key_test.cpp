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

    // A key of `kind` ("rsa", "ec", "ed25519") with its certificate in a PKCS#12 container
    // protected by `password`, as the openssl tool makes it; the container's bytes.
    QByteArray container(const QString& kind, const QString& password)
    {
        QStringList key = {"genpkey", "-out", path(kind + ".key")};
        if (kind == QLatin1String("rsa"))
            key << "-algorithm" << "RSA" << "-pkeyopt" << "rsa_keygen_bits:2048";
        else if (kind == QLatin1String("ec"))
            key << "-algorithm" << "EC" << "-pkeyopt" << "ec_paramgen_curve:P-256";
        else
            key << "-algorithm" << "ED25519";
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
    EXPECT_EQ(m.module, QStringLiteral("/usr/lib/softhsm/libsofthsm2.so"));
    EXPECT_EQ(m.openvpnConfig, "nobind\nclient\nremote a\n<ca>\nP12storage\n</ca>\n" + kExternalKey);

    // A configuration root runs as it stands: the client's own lines, a quoted module.
    const tserv::StorageMode root = tserv::storageMode(
        "remote a\nP12storage #\npkcs11-id-management \n--pkcs11-providers \"/usr/lib/my \\\"x\\\".so\" /usr/lib/b.so");
    EXPECT_TRUE(root.on);
    EXPECT_EQ(root.module, QStringLiteral("/usr/lib/my \"x\".so"));
    EXPECT_EQ(root.openvpnConfig, "remote a\n" + kExternalKey);

    EXPECT_EQ(tserv::storageMode("P12storage\npkcs11-id-management\npkcs11-providers '/usr/lib/a b.so'\n").module,
              QStringLiteral("/usr/lib/a b.so"));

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

TEST_F(StorageKeyFiles, SignaturesForOpenvpnVerifyWithTheCertificatesKey)
{
    const QByteArray message = "the handshake's transcript";
    const QByteArray digest = QCryptographicHash::hash(message, QCryptographicHash::Sha256);
    // SHA-256's DigestInfo prefix (RFC 8017, section 9.2, note 1).
    const QByteArray digestInfo = QByteArray::fromHex("3031300d060960864801650304020105000420") + digest;
    write(QStringLiteral("message"), message);
    write(QStringLiteral("digest"), digest);
    write(QStringLiteral("digestinfo"), digestInfo);
    const struct {
        const char* kind;
        QByteArray algorithm;
        QByteArray data;
        const char* signed_;    // the file openssl verifies the signature over
        QStringList verifyOptions;
    } rows[] = {
        {"rsa", "RSA_PKCS1_PADDING", digestInfo, "digestinfo", {"-pkeyopt", "rsa_padding_mode:pkcs1"}},
        {"rsa", "RSA_PKCS1_PSS_PADDING,hashalg=SHA256,saltlen=digest", digest, "digest",
         {"-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt", "digest:sha256", "-pkeyopt", "rsa_pss_saltlen:digest"}},
        {"rsa", "RSA_PKCS1_PSS_PADDING,hashalg=SHA256,saltlen=max", digest, "digest",
         {"-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt", "digest:sha256", "-pkeyopt", "rsa_pss_saltlen:max"}},
        {"ec", "ECDSA", digest, "digest", {}},
        {"ed25519", "ED25519", message, "message", {"-rawin"}},
    };
    QHash<QString, std::shared_ptr<tserv::StorageKey>> keys;
    for (const auto& row : rows) {
        const QString kind = QString::fromLatin1(row.kind);
        if (!keys.contains(kind)) {
            auto key = std::make_shared<tserv::StorageKey>();
            QString error;
            ASSERT_TRUE(key->open(container(kind, QStringLiteral("pin")), "pin", &error)) << error.toStdString();
            keys.insert(kind, key);
        }
        const auto signature = keys[kind]->sign(data64(row.data) + ',' + row.algorithm);
        ASSERT_TRUE(signature) << row.algorithm.constData();
        write(QStringLiteral("signature"), QByteArray::fromBase64(*signature));
        bool verified = false;
        openssl(QStringList{"pkeyutl", "-verify", "-pubin", "-inkey", path(kind + ".pub"), "-in",
                            path(QString::fromLatin1(row.signed_)), "-sigfile", path("signature")} +
                    row.verifyOptions,
                &verified);
        EXPECT_TRUE(verified) << row.kind << " " << row.algorithm.constData();
    }
    // PKCS#1 v1.5 signatures are what the openssl tool makes from the same key, byte for byte.
    EXPECT_EQ(QByteArray::fromBase64(*keys["rsa"]->sign(data64(digestInfo) + ",RSA_PKCS1_PADDING")),
              openssl({"pkeyutl", "-sign", "-inkey", path("rsa.key"), "-in", path("digestinfo"), "-pkeyopt",
                       "rsa_padding_mode:pkcs1"}));

    // Requests a key cannot serve get no signature.
    const std::pair<const char*, QByteArray> refused[] = {
        {"ec", data64(digestInfo) + ",RSA_PKCS1_PADDING"},
        {"rsa", data64(digest) + ",ECDSA"},
        {"rsa", data64(digest) + ",RSA_PKCS1_PSS_PADDING,hashalg=SHA384,saltlen=digest"},
        {"rsa", data64(digest) + ",RSA_NO_PADDING"},
        {"ec", data64(digest) + ",ED25519"},
        {"ec", data64(digest)},
        {"ec", "not*base64,ECDSA"},
        {"ec", ",ECDSA"},
    };
    for (const auto& [kind, request] : refused)
        EXPECT_FALSE(keys[QString::fromLatin1(kind)]->sign(request)) << kind << " " << request.constData();
}
