// With the engine loaded as the client loads it (default for every algorithm class it
// offers), RSA and EC requests, letters and containers still verify with the openssl program, and
// DSTU 4145 requests and their containers are made.
#include "DSTU_pkcs.h"
#include "csr_errors.h"
#include "csr_test_support.h"
#include "csrgenerator.h"
#include "engineloader.h"
#include "pkcs11_token_communicator.h"
#include "request_container.h"
#include "token_fixture.h"
#include "uacurve.h"
#include "velk_pkcs7_lib.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

using namespace csrtest;

TEST(EngineLoadedRequest, RsaAndEcRequestsAndContainersStayStandard)
{
    QString engineError;
    EngineHandle engine = loadCryptoEngine(engineError, QStringLiteral(ORVANE_ENGINE_MODULE));
    ASSERT_TRUE(engine) << engineError.toStdString();
    EXPECT_EQ(initUaCurve6(), 1);
    // OBJ_txt2nid looks the dotted identifier up in OpenSSL's object table, so this compares
    // registered numbers and not curve parameters.
    EXPECT_EQ(uaCurve6Nid(), OBJ_txt2nid("1.2.804.2.1.1.1.1.3.1.1.2.6"));

    QTemporaryDir dir;
    for (unsigned int algorithm : {CsrKeyRsa2048, CsrKeyEcdsa256}) {
        // Failures inside the loop are reported with the name of the algorithm in hand.
        SCOPED_TRACE(kCsrKeyAlgorithmNames[algorithm]);
        CsrSubject subject;
        subject.commonName = "Мельник Оксана";
        subject.taxpayerNumber = "2233445566";
        subject.algorithm = algorithm;
        // The old key is P-256 in both passes, so the RSA pass also covers a renewal where the old
        // and the new key are of different kinds.
        PKeyPtr oldKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
        std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
        X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Мельник Оксана"), -1, -1, 0);
        CertPtr oldCertificate = issueTestCertificate(oldKey.get(), name.get(), {{"subjectKeyIdentifier", "hash"}}, 2);
        // The algorithm number goes into the file names, so the second pass cannot read files left
        // by the first.
        const QString stem = dir.filePath(QStringLiteral("engine%1").arg(algorithm));
        // Zero-filled, so that it prints as an empty string if nothing was written to it.
        char error[kCsrErrorTextSize] = {};
        QString newKeyId;
        ASSERT_TRUE(generateCsr(error, subject, oldCertificate.get(), oldKey.get(), stem + ".p10", stem + ".rq7",
                                stem + ".pfx", QStringLiteral("engine-pass"), FileContainer, {}, newKeyId, -1, nullptr))
            << error;
        // No -engine option is given here, unlike in the DSTU tests: these requests must verify
        // with the program's own algorithms.
        const ToolResult verify = openssl({"req", "-inform", "DER", "-in", stem + ".p10", "-verify", "-noout"});
        EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
        // With -nodes the program writes the decrypted key without asking for an output pass
        // phrase, a question nobody would answer here. Status 0 therefore needs the password to
        // open the container.
        const ToolResult info =
            openssl({"pkcs12", "-info", "-in", stem + ".pfx", "-passin", "pass:engine-pass", "-nodes"});
        EXPECT_EQ(info.exitCode, 0) << info.output.toStdString();
        // Only the DER structure of the letter is checked here; the DSTU renewal tests below check
        // a letter's signature.
        EXPECT_EQ(openssl({"asn1parse", "-inform", "DER", "-in", stem + ".rq7"}).exitCode, 0);
    }
}

namespace
{

// The DER value of the request's subject key identifier.
QByteArray requestKeyId(X509_REQ* request)
{
    // The returned stack belongs to the caller, which is why it is released with its elements at
    // the end. For a null stack the count is -1, so the loop does not run and the result is an
    // empty array.
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(request);
    QByteArray id;
    for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i) {
        X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
        if (OBJ_obj2nid(X509_EXTENSION_get_object(extension)) != NID_subject_key_identifier)
            continue;
        // Decoding strips the OCTET STRING header, so id receives the bare identifier, 32 bytes
        // for the DSTU request below. QByteArray copies the bytes, which lets value be freed right
        // after.
        auto* value = static_cast<ASN1_OCTET_STRING*>(X509V3_EXT_d2i(extension));
        id = QByteArray(reinterpret_cast<const char*>(value->data), value->length);
        ASN1_OCTET_STRING_free(value);
    }
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    return id;
}

// Reads the localKeyID attribute, which ties the bags of one key together. A missing attribute or
// one of another type gives an empty array, and that cannot equal the 32-byte identifier the test
// compares it with.
QByteArray bagKeyId(const PKCS12_SAFEBAG* bag)
{
    const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
    return id && id->type == V_ASN1_OCTET_STRING
               ? QByteArray(reinterpret_cast<const char*>(id->value.octet_string->data), id->value.octet_string->length)
               : QByteArray();
}

// Finds the pseudo-random function of a PBES2 encryption by unpacking two levels: the algorithm's
// parameter gives the PBES2 parameters, and the parameter of their key function gives the PBKDF2
// ones. NID_undef means that a level did not decode or that the function is not written. DER
// leaves out the default, HMAC with SHA-1, so a container using it would also give NID_undef.
int prfOf(const X509_ALGOR* algorithm)
{
    auto* pbe2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
    if (!pbe2)
        return NID_undef;
    auto* kdf = static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
    const int prf = kdf && kdf->prf ? OBJ_obj2nid(kdf->prf->algorithm) : NID_undef;
    // prf is already a plain number, so both structures can go. The free functions accept null,
    // which covers a key function that did not decode.
    PBKDF2PARAM_free(kdf);
    PBE2PARAM_free(pbe2);
    return prf;
}

} // namespace

TEST(EngineLoadedRequest, DstuRequestAndContainerWithASoftwareKey)
{
    QString engineError;
    EngineHandle engine = loadCryptoEngine(engineError, QStringLiteral(ORVANE_ENGINE_MODULE));
    ASSERT_TRUE(engine) << engineError.toStdString();
    QTemporaryDir dir;
    // The Cyrillic file name, like the password below, takes non-ASCII text through file access,
    // the client's char interfaces and the arguments of the child process.
    const QString stem = dir.filePath(QStringLiteral("Мельник"));
    CsrSubject subject;
    subject.commonName = "Мельник Оксана";
    subject.taxpayerNumber = "2233445566";
    subject.algorithm = CsrKeyDstu4145_257;
    char error[kCsrErrorTextSize] = {};
    QString newKeyId;
    // The null certificate and key make this a first request and not a renewal.
    ASSERT_TRUE(generateCsr(error, subject, nullptr, nullptr, stem + ".p10", stem + ".rq7", stem + ".pfx",
                            QStringLiteral("пароль-запиту"), FileContainer, {}, newKeyId, -1, nullptr))
        << error;

    // The openssl program verifies the request's GOST 34.311 / DSTU 4145 signature through the engine.
    const ToolResult verify = openssl({"req", "-engine", QStringLiteral(ORVANE_ENGINE_MODULE), "-inform", "DER",
                                       "-in", stem + ".p10", "-verify", "-noout"});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
    // The text is checked besides the status because some releases of openssl req end with 0 even
    // when the signature does not verify.
    EXPECT_TRUE(verify.output.contains("verify OK")) << verify.output.toStdString();

    ReqPtr request = requestFromDer(readFile(stem + ".p10"));
    ASSERT_TRUE(request);
    // The key is borrowed from the request and is compared again after the container is parsed, so
    // request has to stay alive until then.
    EVP_PKEY* requestKey = X509_REQ_get0_pubkey(request.get());
    ASSERT_NE(requestKey, nullptr);
    // OpenSSL knows the DSTU object names but brings no implementation of them, so decoding this
    // key relies on the engine loaded above.
    EXPECT_EQ(EVP_PKEY_get_base_id(requestKey), NID_dstu4145le);
    EXPECT_EQ(EVP_PKEY_get_bits(requestKey), 257);
    const X509_ALGOR* signatureAlgorithm = nullptr;
    X509_REQ_get0_signature(request.get(), nullptr, &signatureAlgorithm);
    EXPECT_STREQ(OBJ_nid2sn(OBJ_obj2nid(signatureAlgorithm->algorithm)), "dstu4145le");

    // The subject key identifier is the DSTU key identifier of the public point.
    const QByteArray keyId = requestKeyId(request.get());
    ASSERT_EQ(keyId.size(), 32);
    const unsigned char* point = nullptr;
    int pointLength = 0;
    X509_PUBKEY_get0_param(nullptr, &point, &pointLength, nullptr, X509_REQ_get_X509_PUBKEY(request.get()));
    ASSERT_EQ(pointLength, 35); // OCTET STRING of the 33-byte compressed point
    // Skipping two bytes removes the tag and length of the OCTET STRING: 04 21, then 33 bytes of
    // point, 35 in all. computeKeyId takes the point as hexadecimal text and returns 32 raw bytes,
    // which the caller frees with OPENSSL_free.
    unsigned char* expected = computeKeyId(QByteArray(reinterpret_cast<const char*>(point + 2), 33).toHex());
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(keyId, QByteArray(reinterpret_cast<const char*>(expected), 32));
    OPENSSL_free(expected);
    // Room for 32 bytes as 64 hexadecimal digits and the terminator.
    char text[65] = {};
    ASSERT_TRUE(dstuKeyIdentifier(request.get(), text));
    // toHex writes lower-case digits, so dstuKeyIdentifier has to do the same for the texts to
    // match.
    EXPECT_EQ(QByteArray(text), keyId.toHex());

    // The request container: a plain key content and an encrypted request content, both named by
    // the key identifier, under the DSTU algorithms, with a GOST 34.311 MAC.
    const QByteArray containerDer = readFile(stem + ".pfx");
    // d2i moves the pointer it is given past the structure, hence a separate variable.
    // containerDer itself stays unchanged and serves later as the copy to compare the file with.
    const auto* p = reinterpret_cast<const unsigned char*>(containerDer.constData());
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &p, containerDer.size()), PKCS12_free);
    ASSERT_TRUE(p12);
    // Length -1 means that the password ends at its terminator; the bytes used are its UTF-8 form.
    EXPECT_EQ(PKCS12_verify_mac(p12.get(), "пароль-запиту", -1), 1);
    const X509_ALGOR* macAlgorithm = nullptr;
    const ASN1_INTEGER* macIterations = nullptr;
    PKCS12_get0_mac(nullptr, &macAlgorithm, nullptr, &macIterations, p12.get());
    ASSERT_NE(macAlgorithm, nullptr);
    EXPECT_EQ(OBJ_obj2nid(macAlgorithm->algorithm), NID_dstu34311);
    EXPECT_EQ(ASN1_INTEGER_get(macIterations), 10000);
    // The order of the contents matters to the checks that follow: index 0 is the plain one with
    // the key bag, index 1 the encrypted one.
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12.get());
    ASSERT_EQ(sk_PKCS7_num(safes), 2);
    STACK_OF(PKCS12_SAFEBAG)* keyBags = PKCS12_unpack_p7data(sk_PKCS7_value(safes, 0));
    ASSERT_EQ(sk_PKCS12_SAFEBAG_num(keyBags), 1);
    const PKCS12_SAFEBAG* keyBag = sk_PKCS12_SAFEBAG_value(keyBags, 0);
    EXPECT_EQ(bagKeyId(keyBag), keyId);
    const X509_ALGOR* keyAlgorithm = nullptr;
    // The content is plain but the bag is shrouded: the key inside is encrypted by itself, and
    // this reads that encryption's algorithm. The pointer is borrowed from the bag, so keyBags is
    // freed only after prfOf has used it.
    X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(keyBag), &keyAlgorithm, nullptr);
    EXPECT_EQ(prfOf(keyAlgorithm), NID_hmacWithDstu34311);
    PKCS7* encrypted = sk_PKCS7_value(safes, 1);
    ASSERT_EQ(OBJ_obj2nid(encrypted->type), NID_pkcs7_encrypted);
    EXPECT_EQ(prfOf(encrypted->d.encrypted->enc_data->algorithm), NID_hmacWithDstu34311);
    // Unpacking this content decrypts it, so a bag can be read from it only with the right
    // password.
    STACK_OF(PKCS12_SAFEBAG)* secretBags = PKCS12_unpack_p7encdata(encrypted, "пароль-запиту", -1);
    ASSERT_EQ(sk_PKCS12_SAFEBAG_num(secretBags), 1);
    EXPECT_EQ(PKCS12_SAFEBAG_get_nid(sk_PKCS12_SAFEBAG_value(secretBags, 0)), NID_secretBag);
    EXPECT_EQ(bagKeyId(sk_PKCS12_SAFEBAG_value(secretBags, 0)), keyId);
    sk_PKCS12_SAFEBAG_pop_free(secretBags, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(keyBags, PKCS12_SAFEBAG_free);
    // encrypted points into safes, so the stack is released only after the last look at that
    // content.
    sk_PKCS7_pop_free(safes, PKCS7_free);
    EVP_PKEY* containerKey = nullptr;
    // The container has no certificate yet, so none is asked for; the parse hands over the key
    // alone, and the test owns it.
    ASSERT_EQ(PKCS12_parse(p12.get(), "пароль-запиту", &containerKey, nullptr, nullptr), 1);
    PKeyPtr key(containerKey, EVP_PKEY_free);
    // EVP_PKEY_eq gives 0 for different keys and negative values when they cannot be compared, so
    // only 1 counts as a match.
    EXPECT_EQ(EVP_PKEY_eq(key.get(), requestKey), 1);

    // The issued certificate completes the container as a DSTU key container; a wrong password
    // leaves the file as it was.
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_dup(X509_REQ_get_subject_name(request.get())),
                                                               X509_NAME_free);
    // The certificate is issued without extensions, so the localKeyID expected after completion
    // cannot come from a subject key identifier inside it. The name is the request's and the key
    // is the container's, so the certificate belongs to this container.
    CertPtr issued = issueTestCertificate(key.get(), name.get(), {}, 7);
    ASSERT_TRUE(issued);
    writeFile(stem + ".crt", csrtest::derOf(issued.get()));
    char completeError[kCsrErrorTextSize] = {};
    EXPECT_FALSE(completeRequestContainer((stem + ".crt").toUtf8().constData(), (stem + ".pfx").toUtf8().constData(),
                                          "wrong", completeError));
    // containerDer was read before the attempt, so equality shows that the refused call changed no
    // byte of the file.
    EXPECT_EQ(readFile(stem + ".pfx"), containerDer);
    ASSERT_TRUE(completeRequestContainer((stem + ".crt").toUtf8().constData(), (stem + ".pfx").toUtf8().constData(),
                                         "пароль-запиту", completeError))
        << completeError;
    const ToolResult info = openssl({"pkcs12", "-engine", QStringLiteral(ORVANE_ENGINE_MODULE), "-in", stem + ".pfx",
                                     "-info", "-nodes", "-passin", QStringLiteral("pass:пароль-запиту")});
    EXPECT_EQ(info.exitCode, 0) << info.output.toStdString();
    // This line of -info shows that the key is still under DSTU encryption, with the same
    // iteration count and pseudo-random function, after completion has rewritten the container.
    EXPECT_TRUE(info.output.contains("Shrouded Keybag: PBES2, PBKDF2, dstu28147-cfb, Iteration 10000, PRF hmacWithDstu34311"))
        << info.output.toStdString();
    EXPECT_TRUE(info.output.contains("MAC: DSTU Gost 34311-95, Iteration 10000"));
    // The program prints attribute bytes as upper-case hexadecimal with spaces, so bytes 0a ff
    // must be looked for as "0A FF".
    EXPECT_TRUE(info.output.contains("localKeyID: " + QString::fromLatin1(keyId.toHex(' ').toUpper())))
        << info.output.toStdString();
}

// A renewal with a DSTU key from a container: the letter is signed with the old key over the
// request's DER with GOST 34.311 and verifies with the old certificate's key.
TEST(EngineLoadedRequest, DstuRenewalLetterIsSignedWithTheOldKey)
{
    QString engineError;
    EngineHandle engine = loadCryptoEngine(engineError, QStringLiteral(ORVANE_ENGINE_MODULE));
    ASSERT_TRUE(engine) << engineError.toStdString();
    char error[kCsrErrorTextSize] = {};
    PKeyPtr oldKey(generateSoftwareKey(error, CsrKeyDstu4145_257), EVP_PKEY_free);
    ASSERT_TRUE(oldKey) << error;
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
    X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Коваль Петро"),
                               -1, -1, 0);
    // "keyid" is taken from the test CA's own subject key identifier, so this line depends on the
    // CA certificate carrying one.
    CertPtr oldCertificate = issueTestCertificate(
        oldKey.get(), name.get(), {{"subjectKeyIdentifier", "hash"}, {"authorityKeyIdentifier", "keyid"}}, 11);
    ASSERT_TRUE(oldCertificate);

    QTemporaryDir dir;
    const QString stem = dir.filePath(QStringLiteral("renewal"));
    CsrSubject subject;
    subject.commonName = "Коваль Петро";
    subject.taxpayerNumber = "1122334455";
    subject.algorithm = CsrKeyDstu4145_257;
    QString newKeyId;
    // With an old certificate and its key given, generateCsr also writes the letter, the .rq7 file
    // examined below.
    ASSERT_TRUE(generateCsr(error, subject, oldCertificate.get(), oldKey.get(), stem + ".p10", stem + ".rq7",
                            stem + ".pfx", QStringLiteral("renewal-pass"), FileContainer, {}, newKeyId, -1, nullptr))
        << error;
    const ToolResult verify = openssl({"req", "-engine", QStringLiteral(ORVANE_ENGINE_MODULE), "-inform", "DER",
                                       "-in", stem + ".p10", "-verify", "-noout"});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
    ReqPtr request = requestFromDer(readFile(stem + ".p10"));
    ASSERT_TRUE(request);
    // X509_NAME_cmp gives 0 for equal names. The old certificate's name holds only a CN, so
    // equality also means that the taxpayer number set above adds nothing to the request's subject
    // name.
    EXPECT_EQ(X509_NAME_cmp(X509_REQ_get_subject_name(request.get()), X509_get_subject_name(oldCertificate.get())), 0);
    char text[65] = {};
    ASSERT_TRUE(dstuKeyIdentifier(request.get(), text));
    EXPECT_EQ(requestKeyId(request.get()).toHex(), QByteArray(text));

    const QByteArray letterDer = readFile(stem + ".rq7");
    const auto* p = reinterpret_cast<const unsigned char*>(letterDer.constData());
    std::unique_ptr<VELK_PKCS7, decltype(&VELK_PKCS7_free)> letter(d2i_VELK_PKCS7(nullptr, &p, letterDer.size()),
                                                                   VELK_PKCS7_free);
    ASSERT_TRUE(letter);
    VELK_PKCS7_SIGNED* signedPart = VELK_PKCS7_get_signed(letter.get());
    ASSERT_NE(signedPart, nullptr);
    ASSERT_EQ(sk_VELK_PKCS7_SIGNER_INFO_num(signedPart->signer_info), 1);
    // The signer is borrowed from the letter's stack and is released with the letter, not by
    // itself.
    VELK_PKCS7_SIGNER_INFO* signer = sk_VELK_PKCS7_SIGNER_INFO_value(signedPart->signer_info, 0);
    // The signature covers the request file byte for byte, so the bytes are read from disk and not
    // encoded again from the parsed request.
    const QByteArray requestDer = readFile(stem + ".p10");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest is looked up by name because OpenSSL has no built-in method for it; the loaded
    // engine supplies it. The public key comes from the old certificate, as a recipient of the
    // letter would have it.
    ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_get_digestbyname("dstu34311"), nullptr,
                                   X509_get0_pubkey(oldCertificate.get())),
              1);
    // The signature is over the request itself, with no signed attributes in between. A mismatch
    // gives 0 and an error a negative value, so the result is compared with 1.
    EXPECT_EQ(EVP_DigestVerify(ctx.get(), signer->enc_digest->data, signer->enc_digest->length,
                               reinterpret_cast<const unsigned char*>(requestDer.constData()), requestDer.size()),
              1);
}

// A DSTU key made on a token through the vendor's mechanisms (the scripted test module): the
// request verifies, and its subject key identifier is the id the key got on the token.
TEST(EngineLoadedRequest, DstuRequestWithATokenKey)
{
    QString engineError;
    EngineHandle engine = loadCryptoEngine(engineError, QStringLiteral(ORVANE_ENGINE_MODULE));
    ASSERT_TRUE(engine) << engineError.toStdString();
    // The scripted module is set up through this variable, so it comes before the first call that
    // uses the module. The PIN in it is the one handed to generateCsr, the communicator and
    // tokenKey below; they have to change together.
    qputenv("ORVANE_TEST_P11", "dstu=1,pin=12345678");
    setCsrTokenModulePath(SCRIPTED_P11_MODULE);

    QTemporaryDir dir;
    const QString stem = dir.filePath(QStringLiteral("token"));
    CsrSubject subject;
    subject.commonName = "Шевчук Ірина";
    subject.taxpayerNumber = "3344556677";
    subject.algorithm = CsrKeyDstu4145_257;
    // The same slot is given three ways: here, as an argument of generateCsr and to token.open.
    subject.tokenSlot = 10;
    char error[kCsrErrorTextSize] = {};
    QString newKeyId;
    // For a token container the password argument carries the PIN. The .pfx path is passed all the
    // same, and the check below makes sure that no file appears there.
    ASSERT_TRUE(generateCsr(error, subject, nullptr, nullptr, stem + ".p10", stem + ".rq7", stem + ".pfx",
                            QStringLiteral("12345678"), ActiveTokenContainer, {}, newKeyId, 10, nullptr))
        << error;
    // 64 hexadecimal digits stand for the 32-byte identifier.
    EXPECT_EQ(newKeyId.size(), 64);
    EXPECT_FALSE(QFileInfo::exists(stem + ".pfx"));
    const ToolResult verify = openssl({"req", "-engine", QStringLiteral(ORVANE_ENGINE_MODULE), "-inform", "DER",
                                       "-in", stem + ".p10", "-verify", "-noout"});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
    EXPECT_TRUE(verify.output.contains("verify OK")) << verify.output.toStdString();
    ReqPtr request = requestFromDer(readFile(stem + ".p10"));
    ASSERT_TRUE(request);
    EXPECT_EQ(EVP_PKEY_get_base_id(X509_REQ_get0_pubkey(request.get())), NID_dstu4145le);
    EXPECT_EQ(QString::fromLatin1(requestKeyId(request.get()).toHex()), newKeyId);

    // The token holds the pair under that id.
    Pkcs11TokenCommunicator token(SCRIPTED_P11_MODULE, "12345678");
    // The order is open, log in, search: PKCS #11 hides private objects from a session that has
    // not logged in.
    ASSERT_TRUE(token.open(10));
    ASSERT_TRUE(token.login());
    // Zero is the invalid handle in PKCS #11, so the later check shows that the search filled it
    // in.
    CK_OBJECT_HANDLE key = 0;
    EXPECT_TRUE(token.findPrivateKey(newKeyId.toLatin1().constData(), &key));
    EXPECT_NE(key, 0u);

    // An issued certificate is placed only beside the key it was issued to. The token calls the
    // pair an EC key; its parameters say DSTU, and the key read back must be the request's.
    const QString foreignPath = dir.filePath(QStringLiteral("foreign.cer"));
    const QString ownPath = dir.filePath(QStringLiteral("own.cer"));
    // The foreign key has the same type and curve as the token's, so only its value differs. The
    // curve has to be chosen after keygen_init and before the key is made.
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(NID_dstu4145le, nullptr);
    EVP_PKEY* other = nullptr;
    ASSERT_TRUE(context && EVP_PKEY_keygen_init(context) > 0 &&
                EVP_PKEY_CTX_ctrl_str(context, "curve", "uacurve257") > 0 && EVP_PKEY_keygen(context, &other) > 0);
    EVP_PKEY_CTX_free(context);
    PKeyPtr foreignKey(other, EVP_PKEY_free);
    // Both certificates carry the request's subject, so the name cannot tell them apart and the
    // decision rests on the key. The public half from the request is enough for the own one, since
    // the test CA does the signing.
    const CertPtr foreign = issueTestCertificate(foreignKey.get(), X509_REQ_get_subject_name(request.get()), {}, 5);
    const CertPtr own = issueTestCertificate(X509_REQ_get0_pubkey(request.get()), X509_REQ_get_subject_name(request.get()),
                                             {{"subjectKeyIdentifier", "hash"}}, 6);
    ASSERT_TRUE(foreign && own);
    writeFile(foreignPath, csrtest::derOf(foreign.get()));
    writeFile(ownPath, csrtest::derOf(own.get()));
    ASSERT_TRUE(token.writeData(emptyStore())) << token.lastError();
    EXPECT_FALSE(token.insertCertificate(newKeyId, foreignPath));
    // The text tells this refusal from other reasons for a false result.
    EXPECT_EQ(std::string(token.lastError()), "Certificate does not belong to the key pair on token");
    ASSERT_TRUE(token.insertCertificate(newKeyId, ownPath)) << token.lastError();
    unsigned char* value = nullptr;
    CK_ULONG length = 0;
    ASSERT_TRUE(token.getCertificateValue(newKeyId.toLatin1().constData(), &value, &length)) << token.lastError();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(value), static_cast<int>(length)), csrtest::derOf(own.get()));
    // This buffer is released with std::free, unlike the one from computeKeyId, which goes back
    // through OPENSSL_free.
    std::free(value);

    // Renewed on the token: a new pair there, and the letter signed by the old token key verifies
    // with the old certificate's key over the request's DER.
    PKeyPtr oldKey(token.tokenKey(X509_get0_pubkey(own.get()), newKeyId, QStringLiteral("12345678")), EVP_PKEY_free);
    ASSERT_TRUE(oldKey);
    const QString renewal = dir.filePath(QStringLiteral("renewal"));
    QString renewedId;
    // newKeyId now goes in as the id of the old pair, and renewedId receives the id of the new
    // one.
    ASSERT_TRUE(generateCsr(error, subject, own.get(), oldKey.get(), renewal + ".p10", renewal + ".rq7",
                            renewal + ".pfx", QStringLiteral("12345678"), ActiveTokenContainer, newKeyId, renewedId, 10,
                            nullptr))
        << error;
    // Different ids show that the renewal made a new pair and did not use the old one again.
    EXPECT_NE(renewedId, newKeyId);
    const QByteArray letterDer = readFile(renewal + ".rq7");
    const auto* p = reinterpret_cast<const unsigned char*>(letterDer.constData());
    std::unique_ptr<VELK_PKCS7, decltype(&VELK_PKCS7_free)> letter(d2i_VELK_PKCS7(nullptr, &p, letterDer.size()),
                                                                   VELK_PKCS7_free);
    ASSERT_TRUE(letter);
    VELK_PKCS7_SIGNED* signedPart = VELK_PKCS7_get_signed(letter.get());
    ASSERT_NE(signedPart, nullptr);
    ASSERT_EQ(sk_VELK_PKCS7_SIGNER_INFO_num(signedPart->signer_info), 1);
    VELK_PKCS7_SIGNER_INFO* signer = sk_VELK_PKCS7_SIGNER_INFO_value(signedPart->signer_info, 0);
    const QByteArray requestDer = readFile(renewal + ".p10");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Verification needs only the certificate's public key and runs in this process; the token
    // took part in the signing alone.
    ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_get_digestbyname("dstu34311"), nullptr,
                                   X509_get0_pubkey(own.get())),
              1);
    EXPECT_EQ(EVP_DigestVerify(ctx.get(), signer->enc_digest->data, signer->enc_digest->length,
                               reinterpret_cast<const unsigned char*>(requestDer.constData()), requestDer.size()),
              1);
}

namespace
{

// Counts the requests for a PIN and answers each with false, leaving the string untouched, so a
// test can tell whether generateCsr got as far as asking.
struct CountingPinPrompts : CsrPrompts {
    bool askTokenPin(QWidget*, QString&) override
    {
        ++asked;
        return false;
    }
    int asked = 0;
};

// Adds nothing to the fixture; GoogleTest names the suite after the class, which gives these tests
// a suite of their own.
class EngineLoadedOnSoftHsm : public SoftHsmToken
{
};

} // namespace

// SoftHSM2 has RSA and EC generation, no DSTU: with the engine there to make DSTU requests, the
// token's lack is the reason given, before any PIN is tried (a wrong one here).
TEST_F(EngineLoadedOnSoftHsm, DstuKeyOnATokenWithoutDstuMechanismsIsRefusedWithThatReason)
{
    QString engineError;
    EngineHandle engine = loadCryptoEngine(engineError, QStringLiteral(ORVANE_ENGINE_MODULE));
    ASSERT_TRUE(engine) << engineError.toStdString();
    setCsrTokenModulePath(SOFTHSM2_MODULE);
    CsrSubject subject;
    subject.commonName = "Коваль Петро";
    subject.taxpayerNumber = "3012345678";
    subject.algorithm = CsrKeyDstu4145_257;
    const QString stem = m_dir.filePath(QStringLiteral("dstu"));
    char error[kCsrErrorTextSize] = {};
    QString newKeyId;
    CountingPinPrompts prompts;
    // The PIN is wrong on purpose: if login came before the check of the token's mechanisms, the
    // error would speak of the PIN or the prompt would be called. The two checks below rule out
    // both.
    EXPECT_FALSE(generateCsr(error, subject, nullptr, nullptr, stem + ".p10", stem + ".rq7", stem + ".pfx",
                             QStringLiteral("00000000"), ActiveTokenContainer, {}, newKeyId, -1, nullptr, &prompts));
    EXPECT_STREQ(error, "This token cannot generate keys of the chosen algorithm");
    EXPECT_EQ(prompts.asked, 0);
    // The refusal has to come before the request file is written.
    EXPECT_FALSE(QFileInfo::exists(stem + ".p10"));
    // A logged-in session is needed for this check to mean something, since private keys stay
    // hidden without login and the list would be empty anyway.
    auto token = loggedIn();
    EXPECT_TRUE(objects(*token, CKO_PRIVATE_KEY, {}).empty()) << "no key was made";
}
