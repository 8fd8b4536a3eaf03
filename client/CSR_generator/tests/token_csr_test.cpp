// Requests with keys made on a real SoftHSM2 token, new and as renewals of a token key.
#include "token_fixture.h"

#include "csr_errors.h"
#include "csr_test_support.h"
#include "csrgenerator.h"
#include "orx_req_evp.h"
#include "pkcs11_hex.h"
#include "request_container.h"
#include "velk_pkcs7_lib.h"

#include <QDir>
#include <QFileInfo>

#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <cstring>

namespace
{

// Stands in for the person at the dialogs. PINs are handed out from the front of the list, one per
// question, and an empty list acts as a press on Cancel.
class ScriptedPrompts : public CsrPrompts
{
public:
    bool askTokenPin(QWidget*, QString& pin) override
    {
        // Counted before the list is looked at, so a cancelled question counts as well.
        ++pinPrompts;
        if (pins.isEmpty())
            return false;
        pin = pins.takeFirst();
        return true;
    }
    bool confirmOverwrite(QWidget*, const QString&) override { return false; }
    QStringList pins;
    int pinPrompts = 0;
};

CsrSubject tokenSubject(unsigned int algorithm)
{
    CsrSubject s;
    s.commonName = "Бондаренко Ігор";
    s.country = "UA";
    s.taxpayerNumber = "3012345678";
    s.algorithm = algorithm;
    s.tokenSlot = -1;
    return s;
}

// Fixture for requests made against the SoftHSM2 token. Tests go through generate(), then look at
// the files under the fixture's directory, at m_error and m_newKeyId, and at the token itself
// through a login of their own.
class TokenRequest : public SoftHsmToken
{
protected:
    void SetUp() override
    {
        // This override replaces the base SetUp, so it has to call it explicitly. The generator is
        // then pointed at the SoftHSM2 module, which generateCsr needs before it can reach the
        // token.
        SoftHsmToken::SetUp();
        setCsrTokenModulePath(SOFTHSM2_MODULE);
    }
    // Runs generateCsr with fixed output names. The error text and the new key id are cleared
    // first, so a test that calls this twice sees the results of the last call alone. Leaving out
    // the old certificate, key and id asks for a new request; passing them asks for a renewal.
    bool generate(const CsrSubject& subject, const QString& pin, X509* oldCertificate = nullptr,
                  EVP_PKEY* oldKey = nullptr, const QString& oldKeyId = {})
    {
        std::memset(m_error, 0, sizeof m_error);
        m_newKeyId.clear();
        return generateCsr(m_error, subject, oldCertificate, oldKey, path("req.p10"), path("req.rq7"), path("req.pfx"),
                           pin, ActiveTokenContainer, oldKeyId, m_newKeyId, subject.tokenSlot, nullptr, &m_prompts);
    }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    char m_error[kCsrErrorTextSize] = {};
    QString m_newKeyId;
    ScriptedPrompts m_prompts;
};

// Verifies the request with the openssl program; its key identifier in hex.
QString verifiedRequestKeyId(const QString& path)
{
    // The -verify option checks the request's own signature with the public key inside it, in a
    // separate process that shares no state with the test.
    const csrtest::ToolResult verify = csrtest::openssl({"req", "-inform", "DER", "-in", path, "-verify", "-noout"});
    EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
    csrtest::ReqPtr request = csrtest::requestFromDer(csrtest::readFile(path));
    if (!request)
        return {};
    const std::vector<unsigned char> id = requestKeyIdentifier(request.get());
    // The identifier written into the request must be the SHA-1 of its public key. The same value,
    // in hex, is what callers compare with m_newKeyId, which ties the request file to the key on
    // the token.
    EXPECT_EQ(id, csrtest::sha1KeyId(X509_REQ_get0_pubkey(request.get())));
    return QString::fromStdString(orvane::pkcs11::bytesToHex(id));
}

} // namespace

TEST_F(TokenRequest, NewRsaAndEcKeysOnTheToken)
{
    for (unsigned int algorithm : {CsrKeyEcdsa256, CsrKeyRsa2048}) {
        SCOPED_TRACE(kCsrKeyAlgorithmNames[algorithm]);
        ASSERT_TRUE(generate(tokenSubject(algorithm), kUserPin)) << m_error;
        // A SHA-1 value has 20 bytes, which makes 40 hex digits.
        EXPECT_EQ(m_newKeyId.size(), 40);
        EXPECT_EQ(verifiedRequestKeyId(path("req.p10")), m_newKeyId);
        // The private key stays on the token, so no PFX is expected, and without an old key there
        // is nothing to sign a renewal letter with.
        EXPECT_FALSE(QFileInfo::exists(path("req.pfx")));
        EXPECT_FALSE(QFileInfo::exists(path("req.rq7")));
        // This login lives inside the loop body, so it has ended before the next round calls
        // generate().
        auto token = loggedIn();
        // Exactly one private key may carry the id; a second one would make a lookup by id
        // ambiguous.
        EXPECT_EQ(objects(*token, CKO_PRIVATE_KEY, bytesOfHex(m_newKeyId)).size(), 1u);
        csrtest::ReqPtr request = csrtest::requestFromDer(csrtest::readFile(path("req.p10")));
        EXPECT_EQ(EVP_PKEY_get_base_id(X509_REQ_get0_pubkey(request.get())),
                  algorithm == CsrKeyEcdsa256 ? EVP_PKEY_EC : EVP_PKEY_RSA);
    }
}

TEST_F(TokenRequest, WrongPinIsAskedAgainAndCancelEndsTheCall)
{
    // The call itself starts with 11111111, then the script supplies 00000000 and finally the
    // right PIN. Two wrong PINs therefore lead to two questions.
    m_prompts.pins = {QStringLiteral("00000000"), QString::fromLatin1(kUserPin)};
    ASSERT_TRUE(generate(tokenSubject(CsrKeyEcdsa256), QStringLiteral("11111111"))) << m_error;
    EXPECT_EQ(m_prompts.pinPrompts, 2);
    // The file from the successful run has to go, or the check at the end could not tell that the
    // cancelled run wrote nothing.
    QFile::remove(path("req.p10"));

    m_prompts.pinPrompts = 0;
    // Both scripted PINs were used up above, so the first question is answered with a cancel. That
    // gives one prompt and a failed call instead of an endless loop.
    EXPECT_FALSE(generate(tokenSubject(CsrKeyEcdsa256), QStringLiteral("11111111")));
    EXPECT_EQ(m_prompts.pinPrompts, 1);
    EXPECT_STREQ(m_error, "Failed generate csr");
    EXPECT_FALSE(QFileInfo::exists(path("req.p10")));
}

TEST_F(TokenRequest, RenewalOfATokenKeyWritesTheLetterAndTheTokenRecord)
{
    // The current key pair and its certificate, placed on the token as the client does.
    auto token = loggedIn();
    EVP_PKEY* oldSigner = nullptr;
    EVP_PKEY* oldPublic = nullptr;
    QString oldId;
    // The old key is RSA while the request below asks for ECDSA, so this renewal also changes the
    // key algorithm.
    int type = EVP_PKEY_RSA;
    int curve = NID_X9_62_prime256v1;
    int bits = 2048;
    ASSERT_TRUE(token->generateKeyPair(&oldSigner, &oldPublic, {}, oldId, "old key", &type, &curve, &bits))
        << token->lastError();
    // The smart pointers take over the two raw handles and free them on every way out, including a
    // failed assertion. The raw pointers stay usable until the end of the test.
    PKey oldSignerPtr(oldSigner, EVP_PKEY_free);
    PKey oldPublicPtr(oldPublic, EVP_PKEY_free);
    Cert oldCertificate = issueCertificate(oldPublic, "Бондаренко Ігор", 21);
    const QString certificatePath = path("old.crt");
    csrtest::writeFile(certificatePath, csrtest::derOf(oldCertificate.get()));
    // The store record starts out empty, so whatever is read from it at the end was added after
    // this point.
    ASSERT_TRUE(token->writeData(emptyStore())) << token->lastError();
    ASSERT_TRUE(token->insertCertificate(oldId, certificatePath)) << token->lastError();
    // The test gives up its own login before generate() runs, since that call receives the PIN and
    // logs in for itself.
    token.reset();

    // The old key id is passed in capitals to show that the case of its hex digits does not
    // matter.
    ASSERT_TRUE(generate(tokenSubject(CsrKeyEcdsa256), kUserPin, oldCertificate.get(), oldSigner, oldId.toUpper()))
        << m_error;
    EXPECT_EQ(verifiedRequestKeyId(path("req.p10")), m_newKeyId);
    csrtest::ReqPtr request = csrtest::requestFromDer(csrtest::readFile(path("req.p10")));
    EXPECT_EQ(X509_NAME_cmp(X509_REQ_get_subject_name(request.get()), X509_get_subject_name(oldCertificate.get())), 0);

    // The letter is signed on the token with the old key, over the request's DER.
    const QByteArray letterDer = csrtest::readFile(path("req.rq7"));
    // d2i functions move the pointer they are given past the parsed bytes, so they get a separate
    // cursor and letterDer keeps its start.
    const auto* l = reinterpret_cast<const unsigned char*>(letterDer.constData());
    std::unique_ptr<VELK_PKCS7, decltype(&VELK_PKCS7_free)> letter(d2i_VELK_PKCS7(nullptr, &l, letterDer.size()),
                                                                   VELK_PKCS7_free);
    ASSERT_TRUE(letter);
    VELK_PKCS7_SIGNER_INFO* si = sk_VELK_PKCS7_SIGNER_INFO_value(VELK_PKCS7_get_signed(letter.get())->signer_info, 0);
    ASSERT_NE(si, nullptr);
    const QByteArray requestDer = csrtest::readFile(path("req.p10"));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Verification uses nothing but the old certificate's public key and the bytes of req.p10. It
    // succeeds only if the old private key signed exactly the file that was written.
    ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(oldCertificate.get())), 1);
    EXPECT_EQ(EVP_DigestVerify(ctx, si->enc_digest->data, si->enc_digest->length,
                               reinterpret_cast<const unsigned char*>(requestDer.constData()), requestDer.size()),
              1);
    EVP_MD_CTX_free(ctx);

    // The token record: the earlier certificates, then the letter under the new key's id; no MAC.
    token = loggedIn();
    QByteArray store;
    ASSERT_TRUE(token->readData(store)) << token->lastError();
    const std::vector<StoreEntry> entries = storeEntries(store);
    // Entry 0 is the old certificate and entry 1 the letter. The letter's entry has no certificate
    // and is found through the new key's id, as the checks below require.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].certificate, derOf(oldCertificate.get()));
    EXPECT_TRUE(entries[1].certificate.empty());
    EXPECT_EQ(entries[1].localKeyId, bytesOfHex(m_newKeyId));
    const auto* s = reinterpret_cast<const unsigned char*>(store.constData());
    // The store is unpacked a second time down to the raw bags, to check the bag type and the
    // envelope inside. Bag 1 of the first safe corresponds to entries[1].
    PKCS12* p12 = d2i_PKCS12(nullptr, &s, store.size());
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(sk_PKCS7_value(safes, 0));
    const PKCS12_SAFEBAG* secret = sk_PKCS12_SAFEBAG_value(bags, 1);
    EXPECT_EQ(OBJ_obj2nid(PKCS12_SAFEBAG_get0_bag_type(secret)), p12X509ReqNid());
    const ASN1_TYPE* value = PKCS12_SAFEBAG_get0_bag_obj(secret);
    // For a SEQUENCE, an ASN1_TYPE keeps the complete encoding with tag and length, so these bytes
    // can go straight into the d2i function.
    const unsigned char* e = value->value.sequence->data;
    ORX_REQ_EVP* envelope = d2i_ORX_REQ_EVP(nullptr, &e, value->value.sequence->length);
    ASSERT_NE(envelope, nullptr);
    // The type is checked before value.req is read, because it tells which kind of content the
    // envelope holds. The bytes inside must equal the letter file exactly.
    EXPECT_EQ(envelope->reqs->type, ORX_REQ_STRING_LETTER);
    EXPECT_EQ(
        QByteArray(reinterpret_cast<const char*>(envelope->reqs->value.req->data), envelope->reqs->value.req->length),
        letterDer);
    ORX_REQ_EVP_free(envelope);
    // The secret bag and its value are borrowed from this stack, so it is released only after the
    // last use of them.
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS12_free(p12);
    // Both key pairs are on the token.
    EXPECT_EQ(objects(*token, CKO_PRIVATE_KEY, bytesOfHex(oldId)).size(), 1u);
    EXPECT_EQ(objects(*token, CKO_PRIVATE_KEY, bytesOfHex(m_newKeyId)).size(), 1u);
}

// A token its vendor did not prepare has no store object: the renewal gives it one, holding the
// request record under the new key's id.
TEST_F(TokenRequest, RenewalOnATokenWithoutStoreGivesItOne)
{
    auto token = loggedIn();
    EVP_PKEY* oldSigner = nullptr;
    EVP_PKEY* oldPublic = nullptr;
    QString oldId;
    int type = EVP_PKEY_EC;
    int curve = NID_X9_62_prime256v1;
    int bits = 0;
    ASSERT_TRUE(token->generateKeyPair(&oldSigner, &oldPublic, {}, oldId, "old key", &type, &curve, &bits));
    PKey oldSignerPtr(oldSigner, EVP_PKEY_free);
    PKey oldPublicPtr(oldPublic, EVP_PKEY_free);
    Cert oldCertificate = issueCertificate(oldPublic, "Без запису", 22);
    token.reset();
    // Unlike the test above, nothing has written a store record before this call, so the renewal
    // has to cope with its absence.
    ASSERT_TRUE(generate(tokenSubject(CsrKeyEcdsa256), kUserPin, oldCertificate.get(), oldSigner, oldId)) << m_error;
    EXPECT_TRUE(QFileInfo::exists(path("req.p10")));
    EXPECT_TRUE(QFileInfo::exists(path("req.rq7")));
    token = loggedIn();
    QByteArray store;
    ASSERT_TRUE(token->readData(store)) << token->lastError();
    const std::vector<StoreEntry> entries = storeEntries(store);
    // The old certificate was handed to generate() but not inserted on the token, so the new store
    // holds the request record and nothing else.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].localKeyId, bytesOfHex(m_newKeyId));
}

// A request that fails once its key pair is on the token takes that pair off again.
TEST_F(TokenRequest, FailedRequestLeavesNoKeyPair)
{
    // A directory now occupies the name of the request file, and a directory cannot be opened as a
    // file for writing. It stays in place for both rounds of the loop.
    ASSERT_TRUE(QDir().mkpath(path("req.p10"))); // the request file cannot be written
    for (unsigned int algorithm : {CsrKeyEcdsa256, CsrKeyRsa2048}) {
        SCOPED_TRACE(kCsrKeyAlgorithmNames[algorithm]);
        EXPECT_FALSE(generate(tokenSubject(algorithm), kUserPin));
        auto token = loggedIn();
        // The search is made without an id, so it does not depend on m_newKeyId after a failed
        // call. Any key left over from the first algorithm would also show up in the second round.
        EXPECT_TRUE(objects(*token, CKO_PRIVATE_KEY, {}).empty());
        EXPECT_TRUE(objects(*token, CKO_PUBLIC_KEY, {}).empty());
    }
}
