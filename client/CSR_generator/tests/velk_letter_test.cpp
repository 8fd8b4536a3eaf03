// Signed renewal letters: structure, signer handling and the signature over the request's DER.
#include "csr_test_support.h"
#include "velk_pkcs7_lib.h"

#include <QTemporaryDir>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

using namespace csrtest;

namespace
{

using LetterPtr = std::unique_ptr<VELK_PKCS7, decltype(&VELK_PKCS7_free)>;

// A signing key with its certificate. The key is generated by the member initializer, so each new
// Signer gets a fresh P-256 key; the certificate stays null until makeSigner issues it.
struct Signer {
    PKeyPtr key{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free};
    CertPtr certificate{nullptr, X509_free};
};

// Builds a signer whose certificate is issued for its own key. Passing false for withKeyId leaves
// out the subject key identifier, which gives the certificate that signing must refuse.
Signer makeSigner(long serial, bool withKeyId = true)
{
    Signer s;
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
    // The first -1 lets OpenSSL measure the text, the second appends the entry at the end, and the
    // 0 puts it in a set of its own.
    X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Signer"), -1,
                               -1, 0);
    std::vector<std::pair<const char*, const char*>> extensions;
    if (withKeyId)
        extensions.push_back({"subjectKeyIdentifier", "hash"});
    s.certificate = issueTestCertificate(s.key.get(), name.get(), extensions, serial);
    return s;
}

// Makes a signed request with a throwaway RSA key. The request holds its own reference to the
// public key, so it stays valid after the key pointer is released on return.
ReqPtr makeRequest()
{
    // The bit count travels through a variadic argument that OpenSSL reads as size_t. A plain int
    // would not be converted, so the cast is required.
    PKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)), EVP_PKEY_free);
    ReqPtr request(X509_REQ_new(), X509_REQ_free);
    X509_NAME_add_entry_by_txt(X509_REQ_get_subject_name(request.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Новий запит"), -1, -1, 0);
    X509_REQ_set_pubkey(request.get(), key.get());
    // Signing comes last because the signature covers the subject and the public key set above.
    X509_REQ_sign(request.get(), key.get(), EVP_sha256());
    return request;
}

// With a null output pointer, i2d allocates the buffer itself. The bytes are copied into the
// QByteArray before that buffer goes back through OPENSSL_free.
QByteArray der(X509_REQ* request)
{
    unsigned char* out = nullptr;
    const int length = i2d_X509_REQ(request, &out);
    QByteArray bytes(reinterpret_cast<const char*>(out), length);
    OPENSSL_free(out);
    return bytes;
}

QByteArray der(VELK_PKCS7* letter)
{
    unsigned char* out = nullptr;
    const int length = i2d_VELK_PKCS7(letter, &out);
    QByteArray bytes(reinterpret_cast<const char*>(out), length);
    OPENSSL_free(out);
    return bytes;
}

// Returns the single signer info, still owned by the letter, so it must not be freed or used after
// the letter is gone. The checks are EXPECT rather than ASSERT because gtest's fatal assertions
// work only in functions returning void.
VELK_PKCS7_SIGNER_INFO* onlySigner(VELK_PKCS7* letter)
{
    VELK_PKCS7_SIGNED* signedPart = VELK_PKCS7_get_signed(letter);
    EXPECT_NE(signedPart, nullptr);
    EXPECT_EQ(sk_VELK_PKCS7_SIGNER_INFO_num(signedPart->signer_info), 1);
    return sk_VELK_PKCS7_SIGNER_INFO_value(signedPart->signer_info, 0);
}

} // namespace

TEST(RenewalLetter, RoundTripsAndItsSignatureVerifiesOverTheRequestDer)
{
    const Signer signer = makeSigner(10);
    ReqPtr request = makeRequest();
    LetterPtr letter(VELK_PKCS7_from_req(request.get()), VELK_PKCS7_free);
    ASSERT_TRUE(letter);
    // The 0 after the certificate keeps it out of the letter, which is why the certificate list is
    // expected to be null further down. The last 0 selects the digest passed in instead of the
    // key's own.
    ASSERT_EQ(VELK_PKCS7_sign_req(letter.get(), signer.certificate.get(), 0, signer.key.get(), EVP_sha256(), 0), 1);
    const QByteArray encoded = der(letter.get());

    // Read back from its DER as a stranger would.
    const auto* p = reinterpret_cast<const unsigned char*>(encoded.constData());
    LetterPtr read(d2i_VELK_PKCS7(nullptr, &p, encoded.size()), VELK_PKCS7_free);
    ASSERT_TRUE(read);
    // Encoding the parsed letter again must give the same bytes, so nothing is lost or reordered
    // on the way through the structure.
    EXPECT_EQ(der(read.get()), encoded);
    X509_REQ* back = nullptr;
    ASSERT_EQ(VELK_PKCS7_get_req(read.get(), &back), 1);
    // The extracted request belongs to the caller and is freed here, apart from the letter.
    ReqPtr backPtr(back, X509_REQ_free);
    EXPECT_EQ(der(back), der(request.get()));

    VELK_PKCS7_SIGNED* signedPart = VELK_PKCS7_get_signed(read.get());
    EXPECT_EQ(ASN1_INTEGER_get(signedPart->version), 3);
    // The stack count is -1 for a null stack, so 0 says that the digest list is present and empty.
    // The digest is named only in the signer info.
    EXPECT_EQ(sk_X509_ALGOR_num(signedPart->md_algs), 0);
    EXPECT_EQ(signedPart->cert, nullptr);
    VELK_PKCS7_SIGNER_INFO* si = onlySigner(read.get());
    EXPECT_EQ(ASN1_INTEGER_get(si->version), 3);
    // The signer is identified by the subject key identifier of its certificate, so a reader needs
    // that extension to find the right certificate.
    EXPECT_EQ(ASN1_OCTET_STRING_cmp(si->subjectKeyIdentifier, X509_get0_subject_key_id(signer.certificate.get())), 0);
    const ASN1_OBJECT* algorithm = nullptr;
    int parameterType = 0;
    X509_ALGOR_get0(&algorithm, &parameterType, nullptr, si->sign_alg);
    EXPECT_EQ(OBJ_obj2nid(algorithm), NID_sha256);
    // V_ASN1_UNDEF means that the parameters are absent altogether, which differs from an explicit
    // NULL.
    EXPECT_EQ(parameterType, V_ASN1_UNDEF);

    // The signature is over the request's DER, checked with the certificate's key alone.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const QByteArray requestDer = der(request.get());
    // The request is encoded anew and checked directly against enc_digest, so the signed data is
    // the bare DER with no signed attributes in between.
    ASSERT_EQ(
        EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(signer.certificate.get())), 1);
    EXPECT_EQ(EVP_DigestVerify(ctx.get(), si->enc_digest->data, si->enc_digest->length,
                               reinterpret_cast<const unsigned char*>(requestDer.constData()), requestDer.size()),
              1);

    // The openssl program reads the structure: the request sits as a SEQUENCE inside it.
    QTemporaryDir dir;
    writeFile(dir.filePath("letter.rq7"), encoded);
    const ToolResult parsed = openssl({"asn1parse", "-inform", "DER", "-in", dir.filePath("letter.rq7")});
    EXPECT_EQ(parsed.exitCode, 0) << parsed.output.toStdString();
    EXPECT_TRUE(parsed.output.contains("pkcs7-signedData"));
    EXPECT_TRUE(parsed.output.contains("pkcs7-data"));
    EXPECT_TRUE(parsed.output.contains("sha256"));
    EXPECT_TRUE(parsed.output.contains("NULL")) << parsed.output.toStdString();
}

TEST(RenewalLetter, SignerRulesAndCertificates)
{
    const Signer signer = makeSigner(11);
    ReqPtr request = makeRequest();
    LetterPtr letter(VELK_PKCS7_from_req(request.get()), VELK_PKCS7_free);
    // Signing twice with the same certificate keeps one signer info.
    ASSERT_EQ(VELK_PKCS7_sign_req(letter.get(), signer.certificate.get(), 1, signer.key.get(), EVP_sha256(), 0), 1);
    ASSERT_EQ(VELK_PKCS7_sign_req(letter.get(), signer.certificate.get(), 1, signer.key.get(), EVP_sha256(), 0), 1);
    // Called for its built-in check that there is exactly one signer info; the returned pointer is
    // not needed.
    onlySigner(letter.get());
    // The same certificate twice is listed once.
    EXPECT_EQ(sk_X509_num(VELK_PKCS7_get_signed(letter.get())->cert), 1);
    // Adding a certificate can take over a reference, so one is made for the call. The duplicate
    // is refused with 0, the reference stays with the caller, and it is released again below.
    X509_up_ref(signer.certificate.get());
    EXPECT_EQ(VELK_PKCS7_add_certificate(letter.get(), signer.certificate.get()), 0);
    X509_free(signer.certificate.get());
    EXPECT_EQ(sk_X509_num(VELK_PKCS7_get_signed(letter.get())->cert), 1);

    // With the key's own digest (as for token keys) the algorithm is the key's default.
    LetterPtr keyDigest(VELK_PKCS7_from_req(request.get()), VELK_PKCS7_free);
    // The final 1 selects the key's own digest. For a P-256 key OpenSSL's default is SHA-256, so
    // the algorithm is the same as with an explicit digest.
    ASSERT_EQ(VELK_PKCS7_sign_req(keyDigest.get(), signer.certificate.get(), 0, signer.key.get(), EVP_sha256(), 1), 1);
    const ASN1_OBJECT* algorithm = nullptr;
    X509_ALGOR_get0(&algorithm, nullptr, nullptr, onlySigner(keyDigest.get())->sign_alg);
    EXPECT_EQ(OBJ_obj2nid(algorithm), NID_sha256);

    // A signer certificate without a subject key identifier cannot sign.
    const Signer anonymous = makeSigner(12, false);
    LetterPtr refused(VELK_PKCS7_from_req(request.get()), VELK_PKCS7_free);
    EXPECT_EQ(VELK_PKCS7_sign_req(refused.get(), anonymous.certificate.get(), 0, anonymous.key.get(), EVP_sha256(), 0),
              0);
    // The refusal must also leave a reason in OpenSSL's error queue. That queue belongs to the
    // thread, so it is emptied afterwards to keep later tests from finding this entry.
    EXPECT_NE(ERR_peek_error(), 0u);
    ERR_clear_error();
}

TEST(RenewalLetter, DataEnvelopeHasNoRequest)
{
    LetterPtr data(VELK_PKCS7_new(), VELK_PKCS7_free);
    // A plain data envelope has no signed part to hold a request. The extraction must return 0 and
    // leave the output pointer null, and setting nested content must be refused as well.
    ASSERT_EQ(VELK_PKCS7_set_type(data.get(), NID_pkcs7_data), 1);
    X509_REQ* request = nullptr;
    EXPECT_EQ(VELK_PKCS7_get_req(data.get(), &request), 0);
    EXPECT_EQ(request, nullptr);
    EXPECT_EQ(VELK_PKCS7_set_content(data.get(), NID_pkcs7_data), 0);
    ERR_clear_error();
}

TEST(RenewalLetter, OtherContentTypesEncodeAsAnAbsentAny)
{
    LetterPtr other(VELK_PKCS7_new(), VELK_PKCS7_free);
    // No content is set for this type, so the encoding carries little more than the type
    // identifier. It must still parse back with its type intact, and the accessor for the signed
    // part must return null instead of misreading another type.
    ASSERT_EQ(VELK_PKCS7_set_type(other.get(), NID_pkcs7_enveloped), 1);
    const QByteArray encoded = der(other.get());
    ASSERT_FALSE(encoded.isEmpty());
    const auto* p = reinterpret_cast<const unsigned char*>(encoded.constData());
    LetterPtr read(d2i_VELK_PKCS7(nullptr, &p, encoded.size()), VELK_PKCS7_free);
    ASSERT_TRUE(read);
    EXPECT_EQ(OBJ_obj2nid(read->type), NID_pkcs7_enveloped);
    EXPECT_EQ(VELK_PKCS7_get_signed(read.get()), nullptr);
}
