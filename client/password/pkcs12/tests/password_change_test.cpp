// Password changes of key containers on disk: what changes, what is kept, and that a failure
// leaves the file as it was.
#include "DSTU_pkcs.h"
#include "container_test_support.h"
#include "dstu_pkcs12_npass.h"
#include "pkcs12_parser.h"
#include "pkcs12passwordchange.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/err.h>

using namespace containertest;

namespace
{

class ContainerPasswordChange : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(loadEngine(error)) << error;
        ASSERT_TRUE(m_dir.isValid());
    }
    // A folder and file name with Ukrainian letters, as users have them.
    QString containerPath(const QString& name)
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("ключі"));
        return m_dir.filePath(QStringLiteral("ключі/") + name);
    }
    QTemporaryDir m_dir;
};

bool change(const QString& path, const char* oldPassword, const char* newPassword, std::string* error = nullptr)
{
    Pkcs12PasswordChange change(path.toUtf8().constData(), oldPassword, newPassword);
    const bool ok = change.changePkcs12Password();
    if (error)
        *error = change.errorText().get();
    return ok;
}

// Key and certificate back from a container with a password, through OpenSSL's own parser.
void expectOpens(const QString& path, const char* password, EVP_PKEY* key, X509* certificate)
{
    P12Ptr p12 = p12FromDer(readFile(path));
    ASSERT_TRUE(p12);
    EVP_PKEY* parsedKey = nullptr;
    X509* parsedCertificate = nullptr;
    ASSERT_EQ(PKCS12_parse(p12.get(), password, &parsedKey, &parsedCertificate, nullptr), 1);
    EXPECT_EQ(EVP_PKEY_eq(parsedKey, key), 1);
    if (certificate)
        EXPECT_EQ(X509_cmp(parsedCertificate, certificate), 0);
    else
        EXPECT_EQ(parsedCertificate, nullptr);
    EVP_PKEY_free(parsedKey);
    X509_free(parsedCertificate);
}

void expectSamePbe(const PbeInfo& now, const PbeInfo& before)
{
    EXPECT_EQ(now.scheme, before.scheme);
    EXPECT_EQ(now.cipher, before.cipher);
    EXPECT_EQ(now.prf, before.prf);
    EXPECT_EQ(now.iterations, before.iterations);
    EXPECT_EQ(now.saltLength, before.saltLength);
}

} // namespace

TEST_F(ContainerPasswordChange, DstuContainerKeepsItsParameters)
{
    DstuPair pair = makeDstuPair(m_dir.path(), "uacurve257", "Owner");
    ASSERT_TRUE(pair.key && pair.certificate);
    for (bool withCertificate : {true, false}) {
        SCOPED_TRACE(withCertificate ? "key and certificate" : "key only");
        P12Ptr made(dstu_PKCS12_create("старий", nullptr, pair.key.get(), withCertificate ? pair.certificate.get() : nullptr,
                                       nullptr, 0, nullptr, 0),
                    PKCS12_free);
        ASSERT_TRUE(made);
        const QString path = containerPath(withCertificate ? "повний.pfx" : "ключ.pfx");
        ASSERT_TRUE(writeFile(path, derOf(made.get())));
        const QByteArray before = readFile(path);
        const ContainerInfo old = inspect(made.get());

        std::string error;
        ASSERT_TRUE(change(path, "старий", "новий пароль", &error)) << error;
        const QByteArray after = readFile(path);
        ASSERT_NE(after, before);
        P12Ptr p12 = p12FromDer(after);
        ASSERT_TRUE(p12);
        EXPECT_EQ(PKCS12_verify_mac(p12.get(), "новий пароль", -1), 1);
        EXPECT_EQ(PKCS12_verify_mac(p12.get(), "старий", -1), 0);
        ERR_clear_error();

        const ContainerInfo now = inspect(p12.get());
        EXPECT_EQ(now.macDigest, NID_dstu34311);
        EXPECT_EQ(now.macIterations, old.macIterations);
        EXPECT_EQ(now.macSaltLength, old.macSaltLength);
        ASSERT_EQ(now.contents.size(), old.contents.size());
        ASSERT_EQ(now.contents[0].keyBags.size(), 1u);
        const PbeInfo& keyBag = now.contents[0].keyBags[0];
        EXPECT_EQ(keyBag.cipher, NID_dstu28147_cfb);
        EXPECT_EQ(keyBag.prf, NID_hmacWithDstu34311);
        EXPECT_EQ(keyBag.iterations, 10000);
        EXPECT_EQ(keyBag.saltLength, old.contents[0].keyBags[0].saltLength);
        if (withCertificate) {
            EXPECT_EQ(now.contents[1].type, NID_pkcs7_encrypted);
            EXPECT_EQ(now.contents[1].pbe.cipher, NID_dstu28147_cfb);
            EXPECT_EQ(now.contents[1].pbe.prf, NID_hmacWithDstu34311);
            EXPECT_EQ(now.contents[1].pbe.iterations, 10000);
            EXPECT_EQ(now.contents[1].pbe.saltLength, 32);
        }
        expectOpens(path, "новий пароль", pair.key.get(), withCertificate ? pair.certificate.get() : nullptr);
        // The client tells the user that the VPN program cannot open it.
        EXPECT_TRUE(pkcs12NeedsDstuAlgorithms(p12.get()));
        EXPECT_TRUE(pkcs12FileNeedsDstuAlgorithms(path.toUtf8().constData()));
        const ToolResult tool = openssl({"pkcs12", "-engine", engineModule(), "-in", path, "-info", "-nodes",
                                         "-passin", QStringLiteral("pass:новий пароль")});
        EXPECT_EQ(tool.exitCode, 0) << tool.output.toStdString();
    }
}

TEST_F(ContainerPasswordChange, FailuresLeaveTheFileAsItWas)
{
    DstuPair pair = makeDstuPair(m_dir.path(), "uacurve257", "Owner");
    ASSERT_TRUE(pair.key);
    P12Ptr made(dstu_PKCS12_create("right", nullptr, pair.key.get(), pair.certificate.get(), nullptr, 0, nullptr, 0),
                PKCS12_free);
    ASSERT_TRUE(made);
    const QString container = containerPath("a.pfx");
    ASSERT_TRUE(writeFile(container, derOf(made.get())));
    const QString garbage = containerPath("garbage.pfx");
    ASSERT_TRUE(writeFile(garbage, QByteArray("not a container at all")));

    struct Case {
        QString path;
        const char* oldPassword;
        const char* error;
    };
    for (const Case& c : {Case{container, "wrong", "Invalid password"}, Case{container, "", "Invalid password"},
                          Case{garbage, "right", "Error opening crypto container file (.pfx)"},
                          Case{containerPath("missing.pfx"), "right", "Error opening crypto container file (.pfx)"}}) {
        SCOPED_TRACE(c.path.toStdString() + " / " + c.oldPassword);
        const QByteArray before = readFile(c.path);
        std::string error;
        EXPECT_FALSE(change(c.path, c.oldPassword, "new", &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(readFile(c.path), before);
    }
    EXPECT_FALSE(QFile::exists(containerPath("missing.pfx")));
    // Only the container itself is in its folder: no temporary files are left behind.
    EXPECT_EQ(QDir(containerPath("")).entryList(QDir::Files).size(), 2);
    ERR_clear_error();
}

// Standard containers keep every algorithm they had, so plain OpenSSL (what the VPN program reads
// them with) still opens them: no DSTU pseudo-random function or cipher creeps in.
TEST_F(ContainerPasswordChange, StandardContainersKeepTheirAlgorithms)
{
    struct Case {
        const char* name;
        int keyPbe;
        int certificatePbe;
        int iterations;
    };
    for (const Case& c : {Case{"3des", NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 2048},
                          Case{"aes256", NID_aes_256_cbc, NID_aes_256_cbc, 2048},
                          Case{"aes128 key, 3des certificates", NID_aes_128_cbc, NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 1000}}) {
        SCOPED_TRACE(c.name);
        PKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
        ASSERT_TRUE(key);
        CertPtr certificate(X509_new(), X509_free);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Owner"), -1, -1, 0);
        X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get()));
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
        X509_set_pubkey(certificate.get(), key.get());
        ASSERT_GT(X509_sign(certificate.get(), key.get(), EVP_sha256()), 0);
        P12Ptr made(PKCS12_create("old", nullptr, key.get(), certificate.get(), nullptr, c.keyPbe, c.certificatePbe,
                                  c.iterations, c.iterations, 0),
                    PKCS12_free);
        ASSERT_TRUE(made);
        const ContainerInfo old = inspect(made.get());
        const QString path = containerPath(QStringLiteral("standard.pfx"));
        ASSERT_TRUE(writeFile(path, derOf(made.get())));

        std::string error;
        ASSERT_TRUE(change(path, "old", "new", &error)) << error;
        P12Ptr p12 = p12FromDer(readFile(path));
        ASSERT_TRUE(p12);
        const ContainerInfo now = inspect(p12.get());
        ASSERT_EQ(now.contents.size(), old.contents.size());
        for (size_t i = 0; i < now.contents.size(); ++i) {
            const ContentInfo& before = old.contents[i];
            const ContentInfo& after = now.contents[i];
            EXPECT_EQ(after.type, before.type);
            expectSamePbe(after.pbe, before.pbe);
            ASSERT_EQ(after.keyBags.size(), before.keyBags.size());
            for (size_t k = 0; k < after.keyBags.size(); ++k)
                expectSamePbe(after.keyBags[k], before.keyBags[k]);
        }
        EXPECT_EQ(now.macDigest, old.macDigest);
        EXPECT_EQ(now.macIterations, old.macIterations);
        EXPECT_EQ(now.macSaltLength, old.macSaltLength);
        expectOpens(path, "new", key.get(), certificate.get());
        EXPECT_FALSE(pkcs12NeedsDstuAlgorithms(p12.get()));
        EXPECT_FALSE(pkcs12FileNeedsDstuAlgorithms(path.toUtf8().constData()));
        // The openssl program without the engine, as the VPN program's OpenSSL reads the file.
        const ToolResult plain = openssl({"pkcs12", "-in", path, "-noenc", "-passin", QStringLiteral("pass:new")});
        EXPECT_EQ(plain.exitCode, 0) << plain.output.toStdString();
        EXPECT_TRUE(plain.output.contains(QStringLiteral("PRIVATE KEY"))) << plain.output.toStdString();
    }
}

TEST_F(ContainerPasswordChange, EmptyPasswordOpensBothWays)
{
    DstuPair pair = makeDstuPair(m_dir.path(), "uacurve257", "Owner");
    ASSERT_TRUE(pair.key);
    P12Ptr made(dstu_PKCS12_create("", nullptr, pair.key.get(), nullptr, nullptr, 0, nullptr, 0), PKCS12_free);
    ASSERT_TRUE(made);
    for (const char* password : {static_cast<const char*>(nullptr), ""}) {
        // Without a certificate the key has no pair: it comes out among the further keys.
        EVP_PKEY* key = nullptr;
        STACK_OF(EVP_PKEY)* keys = nullptr;
        char error[kPkcs12ErrorTextSize] = {};
        ASSERT_EQ(dstu_PKCS12_parse(made.get(), password, &key, &keys, nullptr, nullptr, error), 1) << error;
        EXPECT_EQ(key, nullptr);
        ASSERT_EQ(sk_EVP_PKEY_num(keys), 1);
        EXPECT_EQ(EVP_PKEY_eq(sk_EVP_PKEY_value(keys, 0), pair.key.get()), 1);
        sk_EVP_PKEY_pop_free(keys, EVP_PKEY_free);
    }
    const QString path = containerPath("empty.pfx");
    ASSERT_TRUE(writeFile(path, derOf(made.get())));
    std::string error;
    ASSERT_TRUE(change(path, "", "filled", &error)) << error;
    expectOpens(path, "filled", pair.key.get(), nullptr);
}

TEST_F(ContainerPasswordChange, ParserPairsKeyWithItsCertificate)
{
    DstuPair owner = makeDstuPair(m_dir.path(), "uacurve257", "Owner");
    DstuPair issuer = makeDstuPair(m_dir.path(), "uacurve163", "Issuer");
    STACK_OF(X509)* ca = sk_X509_new_null();
    sk_X509_push(ca, issuer.certificate.get());
    P12Ptr made(dstu_PKCS12_create("pw", nullptr, owner.key.get(), owner.certificate.get(), ca, 0, nullptr, 0),
                PKCS12_free);
    sk_X509_free(ca);
    ASSERT_TRUE(made);
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(EVP_PKEY)* keys = nullptr;
    STACK_OF(X509)* certificates = nullptr;
    char error[kPkcs12ErrorTextSize] = {};
    ASSERT_EQ(dstu_PKCS12_parse(made.get(), "pw", &key, &keys, &certificate, &certificates, error), 1);
    EXPECT_EQ(EVP_PKEY_eq(key, owner.key.get()), 1);
    EXPECT_EQ(X509_cmp(certificate, owner.certificate.get()), 0);
    EXPECT_EQ(sk_EVP_PKEY_num(keys), 0);
    ASSERT_EQ(sk_X509_num(certificates), 1);
    EXPECT_EQ(X509_cmp(sk_X509_value(certificates, 0), issuer.certificate.get()), 0);
    EVP_PKEY_free(key);
    X509_free(certificate);
    sk_EVP_PKEY_free(keys);
    sk_X509_pop_free(certificates, X509_free);
    EXPECT_EQ(dstu_PKCS12_parse(nullptr, "pw", nullptr, nullptr, nullptr, nullptr, error), 0);
    EXPECT_STREQ(error, "NULL pointer exception to PKCS12 struct");
    ERR_clear_error();
}

// The engine stays out of this process: the container is made by the openssl program.
TEST(ContainerPasswordChangeWithoutEngine, FailsAndKeepsTheFile)
{
    QTemporaryDir dir;
    const QString keyPath = dir.filePath("k.pem");
    const QString certificatePath = dir.filePath("c.pem");
    const QString path = dir.filePath("c.pfx");
    ASSERT_EQ(openssl({"genpkey", "-engine", engineModule(), "-algorithm", "dstu4145le", "-pkeyopt",
                       "curve:uacurve257", "-out", keyPath})
                  .exitCode,
              0);
    ASSERT_EQ(openssl({"req", "-engine", engineModule(), "-new", "-x509", "-key", keyPath, "-dstu34311", "-subj",
                       "/CN=t", "-out", certificatePath})
                  .exitCode,
              0);
    const ToolResult exported =
        openssl({"pkcs12", "-engine", engineModule(), "-export", "-in", certificatePath, "-inkey", keyPath, "-keypbe",
                 "dstu28147-cfb", "-certpbe", "dstu28147-cfb", "-macalg", "dstu34311", "-passout", "pass:x", "-out",
                 path});
    ASSERT_EQ(exported.exitCode, 0) << exported.output.toStdString();
    const QByteArray before = readFile(path);
    std::string error;
    EXPECT_FALSE(change(path, "x", "y", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(path), before);
    ERR_clear_error();
}
