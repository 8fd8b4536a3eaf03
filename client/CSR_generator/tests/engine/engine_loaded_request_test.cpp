// With the engine loaded as the client loads it (default for every algorithm class it
// offers), RSA and EC requests, letters and containers still verify with the openssl program.
#include "csr_errors.h"
#include "csr_test_support.h"
#include "csrgenerator.h"
#include "engineloader.h"
#include "request_container.h"
#include "uacurve.h"

#include <QTemporaryDir>

#include <openssl/objects.h>

using namespace csrtest;

TEST(EngineLoadedRequest, RsaAndEcRequestsAndContainersStayStandard)
{
    QString engineError;
    EngineHandle engine = loadCryptoEngine(engineError, QStringLiteral(ORVANE_ENGINE_MODULE));
    ASSERT_TRUE(engine) << engineError.toStdString();
    EXPECT_EQ(initUaCurve6(), 1);
    EXPECT_EQ(uaCurve6Nid(), OBJ_txt2nid("1.2.804.2.1.1.1.1.3.1.1.2.6"));

    QTemporaryDir dir;
    for (unsigned int algorithm : {CsrKeyRsa2048, CsrKeyEcdsa256}) {
        SCOPED_TRACE(kCsrKeyAlgorithmNames[algorithm]);
        CsrSubject subject;
        subject.commonName = "Мельник Оксана";
        subject.taxpayerNumber = "2233445566";
        subject.algorithm = algorithm;
        PKeyPtr oldKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
        std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
        X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Мельник Оксана"), -1, -1, 0);
        CertPtr oldCertificate = issueTestCertificate(oldKey.get(), name.get(), {{"subjectKeyIdentifier", "hash"}}, 2);
        const QString stem = dir.filePath(QStringLiteral("engine%1").arg(algorithm));
        char error[kCsrErrorTextSize] = {};
        QString newKeyId;
        ASSERT_TRUE(generateCsr(error, subject, oldCertificate.get(), oldKey.get(), stem + ".p10", stem + ".rq7",
                                stem + ".pfx", QStringLiteral("engine-pass"), FileContainer, {}, newKeyId, -1, nullptr))
            << error;
        const ToolResult verify = openssl({"req", "-inform", "DER", "-in", stem + ".p10", "-verify", "-noout"});
        EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
        const ToolResult info =
            openssl({"pkcs12", "-info", "-in", stem + ".pfx", "-passin", "pass:engine-pass", "-nodes"});
        EXPECT_EQ(info.exitCode, 0) << info.output.toStdString();
        EXPECT_EQ(openssl({"asn1parse", "-inform", "DER", "-in", stem + ".rq7"}).exitCode, 0);
    }
}
