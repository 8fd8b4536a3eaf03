// Requests with software keys: checked by the openssl program and OpenSSL's API.
#include "csr_errors.h"
#include "csr_test_support.h"
#include "csrgenerator.h"
#include "orx_req_evp.h"
#include "request_container.h"
#include "velk_pkcs7_lib.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <functional>
#include <QTemporaryDir>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

using namespace csrtest;

namespace
{

// Non-ASCII on purpose of coverage: the helpers and direct calls below must pass its UTF-8 bytes,
// or the containers do not open.
const QString kPassword = QStringLiteral("Пароль-2024!");

// Answers the generator's questions without a dialog and records what was asked, so a test can
// check both the outcome and the questions.
class RecordingPrompts : public CsrPrompts
{
public:
    bool askTokenPin(QWidget*, QString& pin) override
    {
        ++pinPrompts;
        if (pins.isEmpty())
            return false;
        pin = pins.takeFirst();
        return true;
    }
    bool confirmOverwrite(QWidget*, const QString& path) override
    {
        overwriteQuestions << path;
        return allowOverwrite;
    }
    // Answers for the PIN prompt, handed out from the front, one per prompt. An empty list acts as
    // a user who cancels.
    QStringList pins;
    int pinPrompts = 0;
    QStringList overwriteQuestions;
    // Refusal is the default, so a test that hits an existing container by accident fails instead
    // of silently replacing it.
    bool allowOverwrite = false;
};

// A valid subject with all seven attributes filled in. Tests start from it and clear or alter
// single fields, so a difference in the result can be traced to that change.
CsrSubject ukrainianSubject(unsigned int algorithm)
{
    CsrSubject s;
    s.commonName = "Шевченко Тарас Григорович";
    s.organization = "ТОВ \"Орвейн\"";
    s.organizationalUnit = "Відділ безпеки";
    s.street = "вул. Хрещатик, 1";
    s.country = "UA";
    s.taxpayerNumber = "1234567890";
    s.demographicRegisterNumber = "19900101-12345";
    s.algorithm = algorithm;
    return s;
}

// The output files of one generateCsr call. The letter belongs to renewals; a new request leaves
// that path untouched.
struct Paths {
    QString request, letter, container;
};

// Every test gets a fresh fixture, and with it an empty folder, an empty error buffer and prompts
// that refuse. The folder and the files in it go away with the fixture.
class SoftwareRequest : public ::testing::Test
{
protected:
    Paths paths(const QString& stem) const
    {
        return {m_dir.filePath(stem + ".p10"), m_dir.filePath(stem + ".rq7"), m_dir.filePath(stem + ".pfx")};
    }
    // Without an old certificate and key this asks for a new request; with both it asks for a
    // renewal. The new key identifier that generateCsr reports is dropped, since the tests read it
    // from the request itself.
    bool generate(const CsrSubject& subject, const Paths& p, X509* oldCertificate = nullptr, EVP_PKEY* oldKey = nullptr,
                  int containerType = FileContainer)
    {
        // Clearing the buffer ties the text to this call. A refusal without a message can then be
        // checked as an empty string, even after an earlier call that left one.
        std::memset(m_error, 0, sizeof m_error);
        QString newKeyId;
        return generateCsr(m_error, subject, oldCertificate, oldKey, p.request, p.letter, p.container, kPassword,
                           containerType, {}, newKeyId, -1, nullptr, &m_prompts);
    }
    QTemporaryDir m_dir;
    char m_error[kCsrErrorTextSize] = {};
    RecordingPrompts m_prompts;
};

// Lists the extensions in the order they are stored and keeps duplicates, so callers can check
// both order and count. A request without extensions gives an empty list, because the count of a
// null stack is -1 and the loop does not run.
std::vector<int> extensionNids(X509_REQ* request)
{
    std::vector<int> nids;
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(request);
    for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i)
        nids.push_back(OBJ_obj2nid(X509_EXTENSION_get_object(sk_X509_EXTENSION_value(extensions, i))));
    // X509_REQ_get_extensions decodes a new stack for the caller, so the elements have to be freed
    // together with the stack.
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    return nids;
}

// Lets the openssl program judge the file independently of the code under test: first the
// request's signature against its own public key, then the string types chosen for the subject. It
// expects the common name and country of ukrainianSubject, so it does not suit a renewal, which
// keeps another subject.
void expectVerifiedByOpenssl(const QString& requestPath)
{
    const ToolResult verify = openssl({"req", "-inform", "DER", "-in", requestPath, "-verify", "-noout"});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
    EXPECT_TRUE(verify.output.contains("verify OK")) << verify.output.toStdString();
    const ToolResult parse = openssl({"asn1parse", "-inform", "DER", "-in", requestPath});
    EXPECT_EQ(parse.exitCode, 0) << parse.output.toStdString();
    EXPECT_TRUE(parse.output.contains("UTF8STRING        :Шевченко Тарас Григорович")) << parse.output.toStdString();
    EXPECT_TRUE(parse.output.contains("PRINTABLESTRING   :UA"));
    // The program runs as its own process and does not share the objects registered here, so it
    // normally prints the dotted number. The name is accepted too, for a configuration that
    // defines it.
    EXPECT_TRUE(parse.output.contains("1.2.804.2.1.1.1.11.1.4.1.1") || parse.output.contains(":TIN"));
}

// The secret bag of the container's encrypted content, and the key bag's localKeyId.
struct ContainerContents {
    // Number of safes in the container, counted before their bags are read.
    int contents = 0;
    QByteArray request;
    // Stays -1 when no secret bag was decoded, which cannot be confused with a real selector;
    // version below works the same way.
    int selector = -1;
    long version = -1;
    std::vector<unsigned char> keyBagId, secretBagId;
};

// Walks the safes and their bags, opening a safe by its type: plain data directly, anything else
// with the password. It collects the values for the caller to compare and checks on the way that
// each kind of bag lies in the right kind of safe.
ContainerContents readContainer(const QString& path, const QString& password)
{
    ContainerContents c;
    const QByteArray bytes = readFile(path);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, bytes.size());
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns one. The explicit test after it stops the walk.
    EXPECT_NE(p12, nullptr);
    if (!p12)
        return c;
    const QByteArray pass = password.toUtf8();
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    c.contents = sk_PKCS7_num(safes);
    for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        STACK_OF(PKCS12_SAFEBAG)* bags = OBJ_obj2nid(safe->type) == NID_pkcs7_data
                                             ? PKCS12_unpack_p7data(safe)
                                             : PKCS12_unpack_p7encdata(safe, pass.constData(), -1);
        for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
            // The attribute is borrowed from the bag and may be absent. Its bytes are copied into
            // idBytes, which stays empty without it, because the bags are freed before the
            // function returns.
            const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
            std::vector<unsigned char> idBytes;
            if (id)
                idBytes.assign(id->value.octet_string->data,
                               id->value.octet_string->data + id->value.octet_string->length);
            if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
                // A shrouded key bag is already encrypted by itself, so it is expected in the
                // plain safe. The request has no such protection of its own and must be in the
                // encrypted one.
                EXPECT_EQ(OBJ_obj2nid(safe->type), NID_pkcs7_data);
                c.keyBagId = idBytes;
            } else if (PKCS12_SAFEBAG_get_nid(bag) == NID_secretBag) {
                EXPECT_EQ(OBJ_obj2nid(safe->type), NID_pkcs7_encrypted);
                EXPECT_EQ(OBJ_obj2nid(PKCS12_SAFEBAG_get0_bag_type(bag)), p12X509ReqNid());
                c.secretBagId = idBytes;
                const ASN1_TYPE* value = PKCS12_SAFEBAG_get0_bag_obj(bag);
                EXPECT_EQ(value->type, V_ASN1_SEQUENCE);
                // d2i moves the pointer it is given, so it works on the copy e and the bag's own
                // data pointer stays intact.
                const unsigned char* e = value->value.sequence->data;
                ORX_REQ_EVP* envelope = d2i_ORX_REQ_EVP(nullptr, &e, value->value.sequence->length);
                EXPECT_NE(envelope, nullptr);
                if (envelope) {
                    c.version = envelope->version;
                    c.selector = envelope->reqs->type;
                    // The request is taken as the raw bytes of the string, without decoding, so
                    // that it can be compared byte for byte with the request file.
                    c.request = QByteArray(reinterpret_cast<const char*>(envelope->reqs->value.req->data),
                                           envelope->reqs->value.req->length);
                    EXPECT_EQ(envelope->req_datetime->length, 15); // YYYYMMDDHHMMSSZ
                }
                ORX_REQ_EVP_free(envelope);
            }
        }
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS12_free(p12);
    return c;
}

// Returns the private key, or a null pointer when the container does not parse or the password is
// wrong, so callers have to check it before use. If certificate is given, the certificate stored
// there belongs to the caller.
PKeyPtr containerKey(const QString& path, const QString& password, X509** certificate = nullptr)
{
    const QByteArray bytes = readFile(path);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, bytes.size());
    EVP_PKEY* key = nullptr;
    PKCS12_parse(p12, password.toUtf8().constData(), &key, certificate, nullptr);
    PKCS12_free(p12);
    return PKeyPtr(key, EVP_PKEY_free);
}

} // namespace

// Follows a new request through all its outputs for one RSA and one elliptic curve key: signature
// and subject, extensions, then the container, whose request, key and identifiers must agree with
// the request file.
TEST_F(SoftwareRequest, NewRsaAndEcRequestsWithTheUkrainianSubject)
{
    for (unsigned int algorithm : {CsrKeyRsa2048, CsrKeyEcdsa256}) {
        SCOPED_TRACE(kCsrKeyAlgorithmNames[algorithm]);
        // The algorithm number goes into the file names so that the second round does not meet the
        // first round's container and get refused by the overwrite question.
        const Paths p = paths(QStringLiteral("new%1").arg(algorithm));
        ASSERT_TRUE(generate(ukrainianSubject(algorithm), p)) << m_error;
        EXPECT_FALSE(QFileInfo::exists(p.letter));
        expectVerifiedByOpenssl(p.request);

        ReqPtr request = requestFromDer(readFile(p.request));
        ASSERT_TRUE(request);
        // Version 0 is the encoding of PKCS#10 version 1.
        EXPECT_EQ(X509_REQ_get_version(request.get()), 0);
        // Subject in the fixed order, with the two Ukrainian attributes.
        const X509_NAME* name = X509_REQ_get_subject_name(request.get());
        char error[kCsrErrorTextSize] = {};
        // TIN and DemRegisterNum have no fixed NID. Looking them up by short name works here
        // because generating the request has registered them in this process.
        const int expected[] = {NID_commonName,  NID_organizationName, NID_organizationalUnitName,  NID_streetAddress,
                                NID_countryName, OBJ_sn2nid("TIN"),    OBJ_sn2nid("DemRegisterNum")};
        // This has to be an ASSERT: the loop below reads seven entries by index and would use a
        // null entry if the name were shorter.
        ASSERT_EQ(X509_NAME_entry_count(name), 7);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, i))), expected[i]) << i;
        (void)error;
        // Extensions: certificate type, extended key usage, critical key usage, key id.
        EXPECT_EQ(extensionNids(request.get()), (std::vector<int>{NID_netscape_cert_type, NID_ext_key_usage,
                                                                  NID_key_usage, NID_subject_key_identifier}));
        const ToolResult text = openssl({"req", "-inform", "DER", "-in", p.request, "-noout", "-text"});
        EXPECT_TRUE(text.output.contains("X509v3 Key Usage: critical")) << text.output.toStdString();
        EXPECT_TRUE(text.output.contains("Digital Signature, Non Repudiation"));
        EXPECT_TRUE(text.output.contains("TLS Web Client Authentication"));
        EXPECT_TRUE(text.output.contains("SSL Client"));
        // The identifier must come from the key inside this very request, so it is computed again
        // from that public key.
        EXPECT_EQ(requestKeyIdentifier(request.get()), sha1KeyId(X509_REQ_get0_pubkey(request.get())));
        EXPECT_EQ(EVP_PKEY_get_base_id(X509_REQ_get0_pubkey(request.get())),
                  algorithm == CsrKeyEcdsa256 ? EVP_PKEY_EC : EVP_PKEY_RSA);

        // The container opens with the openssl program and its secret bag holds exactly the request.
        const ToolResult info =
            openssl({"pkcs12", "-info", "-in", p.container, "-passin", QStringLiteral("pass:") + kPassword, "-nodes"});
        EXPECT_EQ(info.exitCode, 0) << info.output.toStdString();
        // The iteration counts and algorithm names are part of the expected container format, so a
        // change of the defaults in the builder or in OpenSSL shows up here.
        EXPECT_TRUE(info.output.contains("MAC: sha1, Iteration 1")) << info.output.toStdString();
        EXPECT_TRUE(info.output.contains("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"));
        EXPECT_TRUE(info.output.contains("PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"));
        const ContainerContents c = readContainer(p.container, kPassword);
        // One plain safe for the key and one encrypted safe for the request.
        EXPECT_EQ(c.contents, 2);
        EXPECT_EQ(c.version, 0);
        EXPECT_EQ(c.selector, ORX_REQ_STRING_REQUEST);
        EXPECT_EQ(c.request, readFile(p.request));
        EXPECT_EQ(c.keyBagId, requestKeyIdentifier(request.get()));
        // The shared localKeyID is what links the request to its private key inside the container.
        EXPECT_EQ(c.secretBagId, c.keyBagId);
        PKeyPtr key = containerKey(p.container, kPassword);
        ASSERT_TRUE(key);
        // EVP_PKEY_eq returns 1 for equal keys, 0 for different ones and a negative number when
        // they cannot be compared, so the result is compared with 1 and not just tested for
        // non-zero.
        EXPECT_EQ(EVP_PKEY_eq(key.get(), X509_REQ_get0_pubkey(request.get())), 1);
    }
}

// Also shows that empty optional fields leave no empty entries behind: five of the seven
// attributes are cleared, and exactly two remain.
TEST_F(SoftwareRequest, AlgorithmOneMakesA4096BitKey)
{
    CsrSubject subject = ukrainianSubject(CsrKeyRsa4096);
    subject.organization.clear();
    subject.organizationalUnit.clear();
    subject.street.clear();
    subject.country.clear();
    subject.demographicRegisterNumber.clear();
    const Paths p = paths(QStringLiteral("big"));
    ASSERT_TRUE(generate(subject, p)) << m_error;
    ReqPtr request = requestFromDer(readFile(p.request));
    EXPECT_EQ(EVP_PKEY_get_bits(X509_REQ_get0_pubkey(request.get())), 4096);
    // Only CN and TIN, CN first.
    const X509_NAME* name = X509_REQ_get_subject_name(request.get());
    ASSERT_EQ(X509_NAME_entry_count(name), 2);
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, 0))), NID_commonName);
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, 1))), OBJ_sn2nid("TIN"));
}

// In a renewal the old certificate decides the subject and most of the extensions, while the key
// and its identifier are new. The old key signs the letter that carries the request.
TEST_F(SoftwareRequest, RenewalKeepsTheOldSubjectAndExactlyOneNewKeyIdentifier)
{
    for (unsigned int algorithm : {CsrKeyRsa2048, CsrKeyEcdsa256}) {
        SCOPED_TRACE(kCsrKeyAlgorithmNames[algorithm]);
        // The old key is P-256 in both rounds, so the RSA round also covers a renewal that changes
        // the key type.
        PKeyPtr oldKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
        std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> oldSubject(X509_NAME_new(), X509_NAME_free);
        // This subject differs from ukrainianSubject, which is still passed to generate below. The
        // later comparison therefore proves that the old name was taken over and the passed fields
        // were not.
        X509_NAME_add_entry_by_txt(oldSubject.get(), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Коваленко Олена"), -1, -1, 0);
        X509_NAME_add_entry_by_txt(oldSubject.get(), "serialNumber", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("TINUA-1234567890"), -1, -1, 0);
        // The list mixes extensions a renewal must drop, because they describe the issuer, with
        // ones it must keep. The old subjectKeyIdentifier has to give way to that of the new key.
        CertPtr oldCertificate =
            issueTestCertificate(oldKey.get(), oldSubject.get(),
                                 {{"subjectKeyIdentifier", "hash"},
                                  {"authorityKeyIdentifier", "keyid:always"},
                                  {"issuerAltName", "email:ca@orvane.example"},
                                  {"crlDistributionPoints", "URI:http://crl.orvane.example/ca.crl"},
                                  {"freshestCRL", "URI:http://crl.orvane.example/delta.crl"},
                                  {"basicConstraints", "critical,CA:FALSE"},
                                  {"keyUsage", "critical,digitalSignature"},
                                  {"subjectAltName", "email:olena@orvane.example"}},
                                 77);
        const Paths p = paths(QStringLiteral("renew%1").arg(algorithm));
        ASSERT_TRUE(generate(ukrainianSubject(algorithm), p, oldCertificate.get(), oldKey.get())) << m_error;
        const ToolResult verify = openssl({"req", "-inform", "DER", "-in", p.request, "-verify", "-noout"});
        EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
        EXPECT_EQ(openssl({"asn1parse", "-inform", "DER", "-in", p.request}).exitCode, 0);

        ReqPtr request = requestFromDer(readFile(p.request));
        ASSERT_TRUE(request);
        EXPECT_EQ(X509_NAME_cmp(X509_REQ_get_subject_name(request.get()), oldSubject.get()), 0);
        // The old certificate's extensions without the issuer-bound ones, the new key's id once.
        const std::vector<int> nids = extensionNids(request.get());
        // Copying the old identifier and adding the new one would give 2 here, and leaving both
        // out would give 0.
        EXPECT_EQ(std::count(nids.begin(), nids.end(), NID_subject_key_identifier), 1);
        for (int dropped :
             {NID_authority_key_identifier, NID_issuer_alt_name, NID_crl_distribution_points, NID_freshest_crl})
            EXPECT_EQ(std::count(nids.begin(), nids.end(), dropped), 0) << OBJ_nid2sn(dropped);
        // The first three come from the old certificate. It has no certificate type or extended
        // key usage, so the last two must have been added during generation. A count of 1 for key
        // usage shows that the default was not added next to the old one.
        for (int kept :
             {NID_basic_constraints, NID_subject_alt_name, NID_key_usage, NID_netscape_cert_type, NID_ext_key_usage})
            EXPECT_EQ(std::count(nids.begin(), nids.end(), kept), 1) << OBJ_nid2sn(kept);
        EXPECT_EQ(requestKeyIdentifier(request.get()), sha1KeyId(X509_REQ_get0_pubkey(request.get())));
        // Guards against a renewal that carries over the old key's identifier.
        EXPECT_NE(requestKeyIdentifier(request.get()), sha1KeyId(oldKey.get()));
        const ToolResult text = openssl({"req", "-inform", "DER", "-in", p.request, "-noout", "-text"});
        EXPECT_TRUE(text.output.contains("X509v3 Key Usage: critical")) << text.output.toStdString();
        EXPECT_FALSE(text.output.contains("Non Repudiation")); // the old certificate's key usage

        // The letter: the same request, signed with the old key over its DER.
        const QByteArray letterDer = readFile(p.letter);
        const auto* l = reinterpret_cast<const unsigned char*>(letterDer.constData());
        std::unique_ptr<VELK_PKCS7, decltype(&VELK_PKCS7_free)> letter(d2i_VELK_PKCS7(nullptr, &l, letterDer.size()),
                                                                       VELK_PKCS7_free);
        ASSERT_TRUE(letter);
        X509_REQ* inLetter = nullptr;
        // The request obtained here is released by the test, hence the smart pointer right after
        // the call.
        ASSERT_EQ(VELK_PKCS7_get_req(letter.get(), &inLetter), 1);
        ReqPtr inLetterPtr(inLetter, X509_REQ_free);
        unsigned char* inLetterDer = nullptr;
        // With a null output pointer i2d allocates the buffer itself, and OPENSSL_free must
        // release it.
        const int inLetterLength = i2d_X509_REQ(inLetter, &inLetterDer);
        // Encoding the letter's request again must reproduce the request file exactly, so both
        // files carry the same request and not merely an equivalent one.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(inLetterDer), inLetterLength), readFile(p.request));
        OPENSSL_free(inLetterDer);
        VELK_PKCS7_SIGNED* signedPart = VELK_PKCS7_get_signed(letter.get());
        EXPECT_EQ(signedPart->cert, nullptr); // the certificate stays out of the letter
        ASSERT_EQ(sk_VELK_PKCS7_SIGNER_INFO_num(signedPart->signer_info), 1);
        VELK_PKCS7_SIGNER_INFO* si = sk_VELK_PKCS7_SIGNER_INFO_value(signedPart->signer_info, 0);
        // With no certificate in the letter, this identifier is how the signer is matched to the
        // old certificate.
        EXPECT_EQ(ASN1_OCTET_STRING_cmp(si->subjectKeyIdentifier, X509_get0_subject_key_id(oldCertificate.get())), 0);
        const QByteArray requestDer = readFile(p.request);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // The signature is checked with the old certificate's key over the bytes of the request
        // file. It would not verify if the signer had covered a set of signed attributes instead
        // of the request itself.
        ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(oldCertificate.get())), 1);
        EXPECT_EQ(EVP_DigestVerify(ctx, si->enc_digest->data, si->enc_digest->length,
                                   reinterpret_cast<const unsigned char*>(requestDer.constData()), requestDer.size()),
                  1);
        EVP_MD_CTX_free(ctx);
        EXPECT_EQ(readContainer(p.container, kPassword).request, requestDer);
    }
}

// Plays the issuing authority for a generated request and then completes its container. The three
// refusals come first, on the same file, so the final success also shows that none of them damaged
// it.
TEST_F(SoftwareRequest, CompletedContainerHoldsKeyAndCertificate)
{
    const Paths p = paths(QStringLiteral("complete"));
    ASSERT_TRUE(generate(ukrainianSubject(CsrKeyEcdsa256), p)) << m_error;
    ReqPtr request = requestFromDer(readFile(p.request));
    const std::vector<unsigned char> keyId = requestKeyIdentifier(request.get());
    // The certificate is made for the request's own public key and subject, which is what lets the
    // container accept it.
    CertPtr issued = issueTestCertificate(X509_REQ_get0_pubkey(request.get()), X509_REQ_get_subject_name(request.get()),
                                          {{"subjectKeyIdentifier", "hash"}}, 5);
    const QString certificatePath = m_dir.filePath("complete.crt");
    writeFile(certificatePath, derOf(issued.get()));
    // Snapshot for the comparisons after each refused call.
    const QByteArray before = readFile(p.container);
    const QByteArray containerPath = p.container.toUtf8();
    const QByteArray certPath = certificatePath.toUtf8();

    // A wrong password and a certificate of another key leave the file byte for byte as it was.
    char error[kCsrErrorTextSize] = {};
    EXPECT_FALSE(completeRequestContainer(certPath.constData(), containerPath.constData(), "wrong password", error));
    EXPECT_STREQ(error, "Error parsing PKCS#12 file");
    EXPECT_EQ(readFile(p.container), before);
    PKeyPtr other(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    // The foreign certificate has the same subject as the request, so the differing key is the one
    // thing that can get it refused.
    CertPtr foreign = issueTestCertificate(other.get(), X509_REQ_get_subject_name(request.get()), {}, 6);
    const QString foreignPath = m_dir.filePath("foreign.crt");
    writeFile(foreignPath, derOf(foreign.get()));
    // The buffer is cleared before each further call so that the next comparison cannot pass on
    // the message of the previous one.
    std::memset(error, 0, sizeof error);
    EXPECT_FALSE(completeRequestContainer(foreignPath.toUtf8().constData(), containerPath.constData(),
                                          kPassword.toUtf8().constData(), error));
    EXPECT_STREQ(error, "Public key in certificate and private key in pkcs12 key container doesn't match");
    EXPECT_EQ(readFile(p.container), before);
    std::memset(error, 0, sizeof error);
    // The password is right this time, so the missing certificate file alone must cause the
    // refusal.
    EXPECT_FALSE(completeRequestContainer(m_dir.filePath("missing.crt").toUtf8().constData(), containerPath.constData(),
                                          kPassword.toUtf8().constData(), error));
    EXPECT_STREQ(error, "Error opening certificate file");
    EXPECT_EQ(readFile(p.container), before);

    std::memset(error, 0, sizeof error);
    ASSERT_TRUE(completeRequestContainer(certPath.constData(), containerPath.constData(),
                                         kPassword.toUtf8().constData(), error))
        << error;
    // The finished container holds a private key, so neither the group nor others may read it.
    EXPECT_EQ(QFileInfo(p.container).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    const ToolResult info =
        openssl({"pkcs12", "-info", "-in", p.container, "-passin", QStringLiteral("pass:") + kPassword, "-nodes"});
    EXPECT_EQ(info.exitCode, 0) << info.output.toStdString();
    EXPECT_TRUE(info.output.contains("MAC: sha1, Iteration 1"));
    EXPECT_TRUE(info.output.contains("BEGIN CERTIFICATE"));
    EXPECT_TRUE(info.output.contains("BEGIN PRIVATE KEY"));
    X509* certificate = nullptr;
    PKeyPtr key = containerKey(p.container, kPassword, &certificate);
    // Takes over the certificate that containerKey handed out, before the ASSERT below can leave
    // the test.
    CertPtr certificatePtr(certificate, X509_free);
    ASSERT_TRUE(key && certificate);
    EXPECT_EQ(X509_cmp(certificate, issued.get()), 0);
    // Key bag: the request's key id; certificate bag: SHA-1 of the certificate.
    const QByteArray bytes = readFile(p.container);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &b, bytes.size());
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    // The safes are read by position from here on: the plain one with the key at 0, the encrypted
    // one with the certificate at 1.
    ASSERT_EQ(sk_PKCS7_num(safes), 2);
    STACK_OF(PKCS12_SAFEBAG)* keyBags = PKCS12_unpack_p7data(sk_PKCS7_value(safes, 0));
    STACK_OF(PKCS12_SAFEBAG)* certBags =
        PKCS12_unpack_p7encdata(sk_PKCS7_value(safes, 1), kPassword.toUtf8().constData(), -1);
    // Both identifiers are borrowed from their bags, so the bags are freed only after the last
    // comparison.
    const ASN1_TYPE* keyBagId = PKCS12_SAFEBAG_get0_attr(sk_PKCS12_SAFEBAG_value(keyBags, 0), NID_localKeyID);
    const ASN1_TYPE* certBagId = PKCS12_SAFEBAG_get0_attr(sk_PKCS12_SAFEBAG_value(certBags, 0), NID_localKeyID);
    ASSERT_TRUE(keyBagId && certBagId);
    EXPECT_EQ(std::vector<unsigned char>(keyBagId->value.octet_string->data,
                                         keyBagId->value.octet_string->data + keyBagId->value.octet_string->length),
              keyId);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // EVP_MAX_MD_SIZE is larger than a SHA-1 digest, so digestLength, which is 20 here, marks the
    // part of the buffer to compare.
    X509_digest(issued.get(), EVP_sha1(), digest, &digestLength);
    EXPECT_EQ(std::vector<unsigned char>(certBagId->value.octet_string->data,
                                         certBagId->value.octet_string->data + certBagId->value.octet_string->length),
              std::vector<unsigned char>(digest, digest + digestLength));
    sk_PKCS12_SAFEBAG_pop_free(keyBags, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(certBags, PKCS12_SAFEBAG_free);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS12_free(p12);
}

// Runs the generator through a table of bad inputs. Each row spoils one thing in an otherwise
// valid call, and the exact message shows that the refusal came from that one thing.
TEST_F(SoftwareRequest, RefusalsWriteNoFile)
{
    // One refusal: change spoils the valid subject, or does nothing when the container type is the
    // bad input, and error is the full text expected in the buffer.
    struct Case {
        const char* what;
        std::function<void(CsrSubject&)> change;
        int containerType;
        const char* error;
    };
    // The unknown container type is refused without a message, hence the empty text. The Cyrillic
    // country fails in the string conversion, because a country must be a PrintableString, and its
    // message repeats the value. Algorithm 4 is the first index past the valid range of 0 to 3.
    const Case cases[] = {
        {"unknown container type", [](CsrSubject&) {}, 2, ""},
        {"empty common name", [](CsrSubject& s) { s.commonName.clear(); }, FileContainer,
         "The certificate common name can not be empty"},
        {"empty taxpayer number", [](CsrSubject& s) { s.taxpayerNumber.clear(); }, FileContainer,
         "The certificate TIN can not be empty"},
        {"Cyrillic country", [](CsrSubject& s) { s.country = "Україна"; }, FileContainer,
         "Failed to convert Україна to ASN1 string"},
        {"DSTU 4145 key without the engine", [](CsrSubject& s) { s.algorithm = CsrKeyDstu4145_257; }, FileContainer,
         "DSTU 4145 keys need the crypto engine, which is not loaded"},
        {"algorithm index above 3", [](CsrSubject& s) { s.algorithm = 4; }, FileContainer,
         "Invalid key algorithm has been chosen"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CsrSubject subject = ukrainianSubject(CsrKeyEcdsa256);
        c.change(subject);
        // Own file names for each case, so a file wrongly left by one cannot make the next one
        // fail or ask about overwriting.
        const Paths p = paths(QStringLiteral("refused%1").arg(n++));
        EXPECT_FALSE(generate(subject, p, nullptr, nullptr, c.containerType));
        EXPECT_STREQ(m_error, c.error);
        // A refused call must not leave a request behind either, since a request without its
        // container has lost its private key.
        EXPECT_FALSE(QFileInfo::exists(p.request));
        EXPECT_FALSE(QFileInfo::exists(p.container));
    }
}

// Makes the same call twice on an occupied path, first with a user who declines and then with one
// who agrees.
TEST_F(SoftwareRequest, ExistingContainerIsReplacedOnlyWhenTheUserAgrees)
{
    const Paths p = paths(QStringLiteral("keep"));
    // The content is no valid container, so the question has to depend on the file being there and
    // not on what it holds.
    writeFile(p.container, "the user's working key container");
    m_prompts.allowOverwrite = false;
    EXPECT_FALSE(generate(ukrainianSubject(CsrKeyEcdsa256), p));
    // Comparing the whole list checks that the user was asked exactly once and about this path.
    EXPECT_EQ(m_prompts.overwriteQuestions, QStringList{p.container});
    EXPECT_EQ(QString::fromUtf8(m_error), QStringLiteral("The file was not replaced: ") + p.container);
    EXPECT_EQ(readFile(p.container), QByteArray("the user's working key container"));
    // Declining stops the whole operation, so the request file is not written either.
    EXPECT_FALSE(QFileInfo::exists(p.request));

    m_prompts.allowOverwrite = true;
    EXPECT_TRUE(generate(ukrainianSubject(CsrKeyEcdsa256), p)) << m_error;
    // The old text could not be decoded as PKCS#12, so finding the new request in the container
    // proves that the file was replaced and that both outputs come from the same run.
    EXPECT_EQ(readContainer(p.container, kPassword).request, readFile(p.request));
}
