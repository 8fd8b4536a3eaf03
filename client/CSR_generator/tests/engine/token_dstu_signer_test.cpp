// DSTU 4145 keys on a token (the scripted test module with the vendor's mechanisms): the
// token-bound signer's size rules, its control table and how it turns the token's answer into
// the engine's signature, and a renewal letter signed by an existing token key.
#include "csr_errors.h"
#include "csr_test_support.h"
#include "csrgenerator.h"
#include "engineloader.h"
#include "pkcs11_token_communicator.h"
#include "token_store.h"
#include "velk_pkcs7_lib.h"

#include <QFile>
#include <QTemporaryDir>

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <dlfcn.h>

#include <gtest/gtest.h>

using namespace csrtest;

namespace {

constexpr CK_SLOT_ID kSlot = 10;
const char* const kPin = "12345678";

// The engine stays loaded for the whole program; each test gets a fresh DSTU key pair on the token.
class TokenDstuKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString engineError;
        static EngineHandle engine = loadCryptoEngine(engineError, QStringLiteral(ORVANE_ENGINE_MODULE));
        ASSERT_TRUE(engine) << engineError.toStdString();
        setScript("");
        token = std::make_unique<Pkcs11TokenCommunicator>(SCRIPTED_P11_MODULE, kPin);
        ASSERT_TRUE(token->open(kSlot));
        ASSERT_TRUE(token->login());
        setTokenSlot(kSlot);
        int type = NID_dstu4145le;
        int curve = 0;
        int bits = 0;
        EVP_PKEY* signingKey = nullptr;
        EVP_PKEY* publicKey = nullptr;
        ASSERT_TRUE(token->generateKeyPair(&signingKey, &publicKey, {}, keyId, QStringLiteral("dstu"), &type, &curve,
                                           &bits))
            << token->lastError();
        signer.reset(signingKey);
        pub.reset(publicKey);
    }
    void TearDown() override
    {
        setScript("");
        setTokenSlot(kFirstTokenSlot);
    }

    static void setScript(const char* extra)
    {
        qputenv("ORVANE_TEST_P11", QByteArray("dstu=1,pin=") + kPin + (*extra ? "," : "") + extra);
    }

    // The token's store object, empty, as a token the client has used before holds it.
    void writeEmptyStore()
    {
        tokenstore::BagStack noBags(sk_PKCS12_SAFEBAG_new_null(), tokenstore::freeBags);
        QByteArray store;
        ASSERT_TRUE(tokenstore::encodeStore(noBags.get(), store));
        ASSERT_TRUE(token->writeData(store)) << token->lastError();
    }

    // What the module's C_Sign answered last.
    static std::vector<unsigned char> lastTokenAnswer()
    {
        void* module = ::dlopen(SCRIPTED_P11_MODULE, RTLD_NOW | RTLD_NOLOAD);
        auto last = module ? reinterpret_cast<size_t (*)(unsigned char*, size_t)>(
                                 ::dlsym(module, "orvaneTestP11LastSignature"))
                           : nullptr;
        std::vector<unsigned char> out(1024);
        out.resize(last ? last(out.data(), out.size()) : 0);
        if (module)
            ::dlclose(module);
        return out;
    }

    // The signature over data with dstu34311; empty when signing fails.
    std::vector<unsigned char> digestSign(const QByteArray& data)
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        size_t length = 0;
        if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_get_digestbyname("dstu34311"), nullptr, signer.get()) != 1
            || EVP_DigestSign(ctx.get(), nullptr, &length, nullptr, 0) != 1)
            return {};
        std::vector<unsigned char> sig(length);
        if (EVP_DigestSign(ctx.get(), sig.data(), &length, reinterpret_cast<const unsigned char*>(data.constData()),
                           data.size())
            != 1)
            return {};
        sig.resize(length);
        return sig;
    }

    bool verifies(const std::vector<unsigned char>& sig, const QByteArray& data, EVP_PKEY* key = nullptr)
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_get_digestbyname("dstu34311"), nullptr,
                                    key ? key : pub.get())
                   == 1
               && EVP_DigestVerify(ctx.get(), sig.data(), sig.size(),
                                   reinterpret_cast<const unsigned char*>(data.constData()), data.size())
                      == 1;
    }

    // L: the byte length of the group order, from the DER OCTET STRING size of a signature.
    size_t orderBytes() const
    {
        const int size = EVP_PKEY_get_size(pub.get());
        return static_cast<size_t>(size < 130 ? size - 2 : size - 3) / 2;
    }

    // The content of a DER OCTET STRING.
    static std::vector<unsigned char> octets(const std::vector<unsigned char>& der)
    {
        const unsigned char* p = der.data();
        ASN1_OCTET_STRING* s = d2i_ASN1_OCTET_STRING(nullptr, &p, static_cast<long>(der.size()));
        std::vector<unsigned char> out;
        if (s && p == der.data() + der.size())
            out.assign(s->data, s->data + s->length);
        ASN1_OCTET_STRING_free(s);
        return out;
    }

    std::unique_ptr<Pkcs11TokenCommunicator> token;
    QString keyId;
    PKeyPtr signer{nullptr, EVP_PKEY_free};
    PKeyPtr pub{nullptr, EVP_PKEY_free};
};

const QByteArray kData("заява на новий сертифікат");

// A full answer is the engine's little-endian form as it stands: the signature verifies with the
// public key through the engine, and its content is the token's answer byte for byte.
TEST_F(TokenDstuKey, FullAnswerVerifiesAndIsTheTokensLittleEndianForm)
{
    const std::vector<unsigned char> sig = digestSign(kData);
    ASSERT_FALSE(sig.empty());
    EXPECT_TRUE(verifies(sig, kData));
    EXPECT_EQ(sig.size(), static_cast<size_t>(EVP_PKEY_get_size(pub.get())));
    const std::vector<unsigned char> answer = lastTokenAnswer();
    EXPECT_EQ(answer.size(), 2 * orderBytes());
    EXPECT_EQ(octets(sig), answer);
}

// Halves shorter than L are numbers without their high-order zero bytes: each is padded back
// to L bytes in place (little-endian: zeros after its bytes).
TEST_F(TokenDstuKey, ShortHalvesArePaddedToTheOrderLength)
{
    const size_t L = orderBytes();
    for (const size_t keep : {L - 1, size_t{5}, size_t{1}}) {
        SCOPED_TRACE(keep);
        setScript(("dstuhalf=" + std::to_string(keep)).c_str());
        const std::vector<unsigned char> sig = digestSign(kData);
        ASSERT_FALSE(sig.empty());
        const std::vector<unsigned char> answer = lastTokenAnswer();
        ASSERT_EQ(answer.size(), 2 * keep);
        std::vector<unsigned char> expected(2 * L, 0);
        std::copy(answer.begin(), answer.begin() + keep, expected.begin());
        std::copy(answer.begin() + keep, answer.end(), expected.begin() + L);
        EXPECT_EQ(octets(sig), expected);
        EXPECT_EQ(sig.size(), static_cast<size_t>(EVP_PKEY_get_size(pub.get())));
    }
}

// Answers that cannot be a signature of this key fail the signing instead of giving bytes.
TEST_F(TokenDstuKey, OddOrOverlongAnswersFail)
{
    for (const char* script : {"dstuodd=1", "dstuwide=1", "dstuhalf=3,dstuodd=1"}) {
        SCOPED_TRACE(script);
        setScript(script);
        EXPECT_TRUE(digestSign(kData).empty());
    }
    setScript("");
    EXPECT_FALSE(digestSign(kData).empty());
}

// The caller's length is kept and checked: the size query answers the DER size, a short buffer
// fails and reports the size, and the signature of a hash verifies.
TEST_F(TokenDstuKey, SignatureBufferLengthIsCheckedNotOverwritten)
{
    const size_t needed = static_cast<size_t>(EVP_PKEY_get_size(pub.get()));
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(signer.get(), nullptr),
                                                                     EVP_PKEY_CTX_free);
    ASSERT_TRUE(ctx);
    ASSERT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
    unsigned char hash[32];
    unsigned int hashLength = 0;
    ASSERT_EQ(EVP_Digest(kData.constData(), kData.size(), hash, &hashLength, EVP_get_digestbyname("dstu34311"),
                         nullptr),
              1);
    size_t length = 0;
    ASSERT_EQ(EVP_PKEY_sign(ctx.get(), nullptr, &length, hash, hashLength), 1);
    EXPECT_EQ(length, needed);
    std::vector<unsigned char> sig(needed + 16, 0xAA);
    length = needed - 1;
    EXPECT_LE(EVP_PKEY_sign(ctx.get(), sig.data(), &length, hash, hashLength), 0);
    EXPECT_EQ(sig[0], 0xAA);
    length = sig.size();
    ASSERT_EQ(EVP_PKEY_sign(ctx.get(), sig.data(), &length, hash, hashLength), 1);
    EXPECT_EQ(length, needed);
    sig.resize(length);
    EXPECT_TRUE(verifies(sig, kData));
}

// The control table: only dstu34311 is taken as the digest, digest-init is accepted, and every
// other control is "not supported".
TEST_F(TokenDstuKey, ControlsAcceptOnlyTheDstuDigest)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(signer.get(), nullptr),
                                                                     EVP_PKEY_CTX_free);
    ASSERT_TRUE(ctx);
    ASSERT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_get_digestbyname("dstu34311")), 1);
    for (const EVP_MD* other : {EVP_sha256(), EVP_sha1(), EVP_md5()}) {
        SCOPED_TRACE(EVP_MD_get0_name(other));
        EXPECT_LE(EVP_PKEY_CTX_set_signature_md(ctx.get(), other), 0);
    }
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx.get(), -1, -1, EVP_PKEY_CTRL_DIGESTINIT, 0, nullptr), 1);
    for (const int control : {EVP_PKEY_CTRL_PEER_KEY, EVP_PKEY_CTRL_SET_MAC_KEY, EVP_PKEY_CTRL_GET_MD}) {
        SCOPED_TRACE(control);
        EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx.get(), -1, -1, control, 0, nullptr), -2);
    }
    ERR_clear_error();

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EXPECT_NE(EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, signer.get()), 1);
    ERR_clear_error();
}

// The issued certificate goes beside its DSTU pair only when its key is the one read back from
// the token under that id; another DSTU key's certificate is refused and nothing is placed.
TEST_F(TokenDstuKey, CertificateIsPlacedOnlyBesideItsOwnDstuPair)
{
    ASSERT_NO_FATAL_FAILURE(writeEmptyStore());
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
    X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Бондар Олег"),
                               -1, -1, 0);
    char error[kCsrErrorTextSize] = {};
    PKeyPtr otherKey(generateSoftwareKey(error, CsrKeyDstu4145_257), EVP_PKEY_free);
    ASSERT_TRUE(otherKey) << error;
    QTemporaryDir dir;
    const QString foreignPath = dir.filePath(QStringLiteral("foreign.cer"));
    const QString ownPath = dir.filePath(QStringLiteral("own.cer"));
    CertPtr foreign = issueTestCertificate(otherKey.get(), name.get(), {{"subjectKeyIdentifier", "hash"}}, 31);
    CertPtr own = issueTestCertificate(pub.get(), name.get(), {{"subjectKeyIdentifier", "hash"}}, 32);
    ASSERT_TRUE(foreign && own);
    for (const auto& [path, certificate] : {std::pair{foreignPath, foreign.get()}, std::pair{ownPath, own.get()}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(derOf(certificate));
    }
    const QByteArray id = keyId.toLatin1();
    unsigned char* value = nullptr;
    CK_ULONG length = 0;

    EXPECT_FALSE(token->insertCertificate(keyId, foreignPath));
    EXPECT_EQ(token->lastError(), "Certificate does not belong to the key pair on token");
    EXPECT_FALSE(token->getCertificateValue(id.constData(), &value, &length));

    ASSERT_TRUE(token->insertCertificate(keyId, ownPath)) << token->lastError();
    ASSERT_TRUE(token->getCertificateValue(id.constData(), &value, &length)) << token->lastError();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(value), static_cast<qsizetype>(length)), derOf(own.get()));
    std::free(value);
}

// A renewal of a token DSTU key: the old key is taken back as the pick-up does (the
// certificate's public key bound to the token under the key's id) and signs the letter on the
// token; the letter verifies with the old certificate's key through the engine.
TEST_F(TokenDstuKey, RenewalLetterIsSignedByTheOldTokenKey)
{
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
    X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Шевчук Ірина"),
                               -1, -1, 0);
    CertPtr oldCertificate =
        issueTestCertificate(pub.get(), name.get(), {{"subjectKeyIdentifier", "hash"}}, 21);
    ASSERT_TRUE(oldCertificate);
    ASSERT_NO_FATAL_FAILURE(writeEmptyStore());
    PKeyPtr oldKey(token->tokenKey(X509_get0_pubkey(oldCertificate.get()), keyId, QString::fromLatin1(kPin)),
                   EVP_PKEY_free);
    ASSERT_TRUE(oldKey);
    setTokenSlot(kFirstTokenSlot);
    token.reset();

    setCsrTokenModulePath(SCRIPTED_P11_MODULE);
    QTemporaryDir dir;
    const QString stem = dir.filePath(QStringLiteral("renewal"));
    CsrSubject subject;
    subject.commonName = "Шевчук Ірина";
    subject.taxpayerNumber = "3344556677";
    subject.algorithm = CsrKeyDstu4145_257;
    subject.tokenSlot = static_cast<int>(kSlot);
    char error[kCsrErrorTextSize] = {};
    QString newKeyId;
    ASSERT_TRUE(generateCsr(error, subject, oldCertificate.get(), oldKey.get(), stem + ".p10", stem + ".rq7",
                            stem + ".pfx", QString::fromLatin1(kPin), ActiveTokenContainer, keyId, newKeyId,
                            static_cast<int>(kSlot), nullptr))
        << error;
    EXPECT_EQ(newKeyId.size(), 64);
    EXPECT_NE(newKeyId, keyId);

    const QByteArray letterDer = readFile(stem + ".rq7");
    ASSERT_FALSE(letterDer.isEmpty());
    const auto* p = reinterpret_cast<const unsigned char*>(letterDer.constData());
    std::unique_ptr<VELK_PKCS7, decltype(&VELK_PKCS7_free)> letter(d2i_VELK_PKCS7(nullptr, &p, letterDer.size()),
                                                                   VELK_PKCS7_free);
    ASSERT_TRUE(letter);
    VELK_PKCS7_SIGNED* signedPart = VELK_PKCS7_get_signed(letter.get());
    ASSERT_NE(signedPart, nullptr);
    ASSERT_EQ(sk_VELK_PKCS7_SIGNER_INFO_num(signedPart->signer_info), 1);
    VELK_PKCS7_SIGNER_INFO* signerInfo = sk_VELK_PKCS7_SIGNER_INFO_value(signedPart->signer_info, 0);
    EXPECT_EQ(OBJ_obj2nid(signerInfo->sign_alg->algorithm), NID_dstu34311);
    const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(oldCertificate.get());
    ASSERT_NE(ski, nullptr);
    EXPECT_EQ(ASN1_OCTET_STRING_cmp(signerInfo->subjectKeyIdentifier, ski), 0);

    // The letter's content is the request; the signature is over its DER.
    X509_REQ* carried = nullptr;
    ASSERT_EQ(VELK_PKCS7_get_req(letter.get(), &carried), 1);
    ReqPtr request(carried, X509_REQ_free);
    unsigned char* requestOut = nullptr;
    const int requestLength = i2d_X509_REQ(request.get(), &requestOut);
    ASSERT_GT(requestLength, 0);
    const QByteArray requestDer(reinterpret_cast<const char*>(requestOut), requestLength);
    OPENSSL_free(requestOut);
    const std::vector<unsigned char> sig(signerInfo->enc_digest->data,
                                         signerInfo->enc_digest->data + signerInfo->enc_digest->length);
    EXPECT_EQ(requestDer, readFile(stem + ".p10"));
    EXPECT_TRUE(verifies(sig, requestDer, X509_get0_pubkey(oldCertificate.get())));
    // Signed on the token: the letter's signature is the token's last answer.
    EXPECT_EQ(octets(sig), lastTokenAnswer());
    // The new request itself is signed by the new token key, not the old one.
    EXPECT_NE(EVP_PKEY_eq(X509_REQ_get0_pubkey(request.get()), X509_get0_pubkey(oldCertificate.get())), 1);
    EXPECT_EQ(X509_REQ_verify(request.get(), X509_REQ_get0_pubkey(request.get())), 1);
}

} // namespace

// A token that fails half-way: a generation whose key id cannot be set and an insertion whose
// store cannot be written leave the token as it was, and the insertion succeeds once retried.
TEST_F(TokenDstuKey, FailuresHalfWayLeaveNothingBehind)
{
    const auto count = [this](CK_OBJECT_CLASS objectClass) {
        CK_ATTRIBUTE templ{CKA_CLASS, &objectClass, sizeof(objectClass)};
        CK_FUNCTION_LIST_PTR f = token->functionList();
        CK_OBJECT_HANDLE found[16];
        CK_ULONG n = 0;
        f->C_FindObjectsInit(token->session(), &templ, 1);
        f->C_FindObjects(token->session(), found, 16, &n);
        f->C_FindObjectsFinal(token->session());
        return n;
    };
    ASSERT_EQ(count(CKO_PRIVATE_KEY), 1u);
    ASSERT_EQ(count(CKO_PUBLIC_KEY), 1u);

    setScript("failsetattribute=1");
    int type = NID_dstu4145le;
    int curve = 0;
    int bits = 0;
    EVP_PKEY* signingKey = nullptr;
    EVP_PKEY* publicKey = nullptr;
    QString newId;
    EXPECT_FALSE(token->generateKeyPair(&signingKey, &publicKey, {}, newId, QStringLiteral("dstu"), &type, &curve, &bits));
    EXPECT_EQ(token->lastError(), "Cannot set object ID");
    EXPECT_TRUE(newId.isEmpty());
    EXPECT_EQ(count(CKO_PRIVATE_KEY), 1u);
    EXPECT_EQ(count(CKO_PUBLIC_KEY), 1u);

    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
    X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Коваль Ганна"),
                               -1, -1, 0);
    CertPtr own = issueTestCertificate(pub.get(), name.get(), {{"subjectKeyIdentifier", "hash"}}, 33);
    QTemporaryDir dir;
    const QString ownPath = dir.filePath(QStringLiteral("own.cer"));
    {
        QFile file(ownPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(derOf(own.get()));
    }
    setScript("faildata=1");
    EXPECT_FALSE(token->insertCertificate(keyId, ownPath));
    EXPECT_EQ(token->lastError(), "Error writing PKCS12 struct into token");
    EXPECT_EQ(count(CKO_CERTIFICATE), 0u);
    EXPECT_EQ(count(CKO_DATA), 0u);

    setScript("");
    ASSERT_TRUE(token->insertCertificate(keyId, ownPath)) << token->lastError();
    ASSERT_TRUE(token->insertCertificate(keyId, ownPath)) << token->lastError();
    EXPECT_EQ(count(CKO_CERTIFICATE), 1u);
    EXPECT_EQ(count(CKO_DATA), 1u);
}
