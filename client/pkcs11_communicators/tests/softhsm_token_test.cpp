// The token layer on a real SoftHSM2 token.
#include "token_fixture.h"

#include "pkcs11_hex.h"

#include <QFile>

#include <map>

#include <openssl/core_names.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

namespace {

// Exercises key generation, signing, decryption, certificate storage and deletion on a SoftHSM2
// token and checks the results by a second route. Private operations go through the token-bound
// EVP_PKEY, while the public half is re-read from DER so that plain OpenSSL does the checking.
// Certificates reach insertCertificate() as files and are then sought both as token objects and as
// entries of the store that readData() returns. Many tests end by confirming that a foreign key
// pair, filed under this id, is still there. The last tests work on the base fixture and follow
// token flags and slots through short-lived communicators.
const std::vector<unsigned char> kOtherId = {0x01, 0x02};

// Owns both key handles. The id is hex text, two digits for each byte of CKA_ID, so it goes
// through bytesOfHex() before a search by attribute.
struct Generated {
    PKey signer{nullptr, EVP_PKEY_free};
    PKey pub{nullptr, EVP_PKEY_free};
    QString id;
};

// Curve and size are both passed whatever the type: the RSA pairs come out with 2048 bits and the
// EC pairs on P-256. A failure is recorded with EXPECT, because ASSERT cannot be used in a
// function that returns a value; callers that need the keys assert on them.
Generated generate(Pkcs11TokenCommunicator& token, int type, const QString& label)
{
    Generated g;
    EVP_PKEY* signer = nullptr;
    EVP_PKEY* pub = nullptr;
    int curve = NID_X9_62_prime256v1;
    int bits = 2048;
    EXPECT_TRUE(token.generateKeyPair(&signer, &pub, {}, g.id, label, &type, &curve, &bits)) << token.lastError();
    // The raw pointers start as null, so after a failed call that leaves them alone the result
    // simply holds empty owners.
    g.signer.reset(signer);
    g.pub.reset(pub);
    return g;
}

// Gives the 40 hex digits of the 20-byte digest, made by the same bytesToHex() for each expected
// id, so comparisons do not depend on a second hex format.
std::string sha1Hex(const std::vector<unsigned char>& data)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(data.data(), data.size(), digest);
    return orvane::pkcs11::bytesToHex(digest);
}

// The public key as plain OpenSSL sees it, out of its DER form.
PKey plainPublicKey(EVP_PKEY* key)
{
    // With a null der, i2d_PUBKEY allocates the buffer itself. d2i_PUBKEY then moves p past the
    // key, so der must be kept for OPENSSL_free. The result is built from bytes alone and has no
    // tie to the token.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    const unsigned char* p = der;
    PKey plain(d2i_PUBKEY(nullptr, &p, length), EVP_PKEY_free);
    OPENSSL_free(der);
    return plain;
}

// The file is closed, and so flushed, when the QFile goes out of scope on return; the caller can
// hand the path on at once. The path is valid only while dir lives.
QString writeCertificate(const QTemporaryDir& dir, X509* cert, const QString& name)
{
    const auto der = derOf(cert);
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(der.data()), der.size());
    return file.fileName();
}

} // namespace

// Starts each test on a token that already holds a pair the communicator did not make. A search or
// deletion that reaches beyond its own id then shows up as a missing or extra object.
class TokenOperations : public SoftHsmToken {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since pkcs11-tool needs a token to log in to. The id
        // 0102 given to it is the hex form of kOtherId, and the two must be changed together.
        SoftHsmToken::SetUp();
        // Another program's key pair, made by pkcs11-tool; it must survive everything we do.
        pkcs11Tool({"--login", "--pin", kUserPin, "--keypairgen", "--key-type", "EC:prime256v1", "--id", "0102",
                    "--label", "other program"});
    }
    // Needs a logged-in communicator, as private objects are hidden otherwise. Exactly one object
    // of each class means that nothing was deleted and nothing was duplicated.
    void expectOtherPairIntact(Pkcs11TokenCommunicator& token)
    {
        EXPECT_EQ(objects(token, CKO_PUBLIC_KEY, kOtherId).size(), 1u);
        EXPECT_EQ(objects(token, CKO_PRIVATE_KEY, kOtherId).size(), 1u);
    }
};

TEST_F(TokenOperations, GeneratesRsaAndEcPairsWithSha1IdsAndLabels)
{
    auto token = loggedIn();
    const QString label = QString::fromUtf8("Ключ для VPN-з'єднання orvane test");
    const Generated rsa = generate(*token, EVP_PKEY_RSA, label);
    const Generated ec = generate(*token, EVP_PKEY_EC, "short");
    ASSERT_TRUE(rsa.pub && rsa.signer && ec.pub && ec.signer);

    // RSA: SHA-1 of the PKCS#1 RSAPublicKey; EC: SHA-1 of the uncompressed point.
    unsigned char* der = nullptr;
    // i2d_PublicKey writes the bare RSA key. i2d_PUBKEY would wrap it with an algorithm
    // identifier, and the digest would be different.
    const int derLength = i2d_PublicKey(rsa.pub.get(), &der);
    EXPECT_EQ(rsa.id.toStdString(), sha1Hex(std::vector<unsigned char>(der, der + derLength)));
    OPENSSL_free(der);
    // An uncompressed P-256 point takes 65 bytes: one form byte and two coordinates of 32 bytes
    // each.
    std::vector<unsigned char> point(65);
    size_t pointLength = 0;
    PKey ecPlain = plainPublicKey(ec.pub.get());
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(ecPlain.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(),
                                              point.size(), &pointLength), 1);
    EXPECT_EQ(ec.id.toStdString(), sha1Hex(point));
    // Both agree with a certificate's subject key identifier computed by OpenSSL.
    for (const Generated* g : {&rsa, &ec}) {
        Cert cert = issueCertificate(g->pub.get(), "id check", 1);
        // The identifier is lent by the certificate, so cert has to stay alive until the
        // comparison is done.
        const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(cert.get());
        EXPECT_EQ(g->id.toStdString(), orvane::pkcs11::bytesToHex({ski->data, static_cast<size_t>(ski->length)}));
    }

    // A stored label is 31 bytes of UTF-8: longer text is cut and shorter text is filled with
    // blanks. The Ukrainian label needs two bytes for each Cyrillic letter, so it is cut well
    // before its 31st character, while "short" keeps its 5 bytes and gains 26 blanks.
    QByteArray labelField = label.toUtf8().left(31);
    labelField.append(QByteArray(31 - labelField.size(), ' '));
    QByteArray shortField = QByteArray("short").append(QByteArray(26, ' '));
    for (const auto& [g, field] : {std::pair{&rsa, labelField}, std::pair{&ec, shortField}}) {
        // A SHA-1 digest has 20 bytes, hence 40 hex digits. Exactly one public and one private
        // object must carry this id.
        ASSERT_EQ(g->id.size(), 40);
        const auto id = bytesOfHex(g->id);
        for (CK_OBJECT_CLASS c : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
            const auto found = objects(*token, c, id);
            ASSERT_EQ(found.size(), 1u);
            const auto l = attribute(*token, found[0], CKA_LABEL);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(l.data()), l.size()), field);
        }
    }
    // The private object has to carry the modulus as well: 2048 bits are 256 bytes.
    EXPECT_EQ(attribute(*token, objects(*token, CKO_PRIVATE_KEY, bytesOfHex(rsa.id))[0], CKA_MODULUS).size(), 256u);
    expectOtherPairIntact(*token);
}

TEST_F(TokenOperations, TokenBoundKeysSignRequestsThatPlainOpenSslVerifies)
{
    auto token = loggedIn();
    for (int type : {EVP_PKEY_RSA, EVP_PKEY_EC}) {
        const Generated g = generate(*token, type, "request key");
        ASSERT_TRUE(g.signer);
        X509_REQ* req = X509_REQ_new();
        X509_NAME* name = X509_REQ_get_subject_name(req);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("token user"), -1,
                                   -1, 0);
        // The request carries the public half, while the signature below is made by signer, whose
        // private key is on the token. Verification succeeds only if the two belong together.
        X509_REQ_set_pubkey(req, g.pub.get());
        // X509_REQ_sign returns the signature length, so success is any value above 0 and not
        // exactly 1.
        ASSERT_GT(X509_REQ_sign(req, g.signer.get(), EVP_sha256()), 0) << "type " << type;
        unsigned char* der = nullptr;
        const int length = i2d_X509_REQ(req, &der);
        X509_REQ_free(req);
        const unsigned char* p = der;
        // The request is encoded and decoded again, so the check works on the bytes a recipient
        // would get and not on state left in the signed object.
        X509_REQ* decoded = d2i_X509_REQ(nullptr, &p, length);
        OPENSSL_free(der);
        ASSERT_NE(decoded, nullptr);
        PKey plain = plainPublicKey(g.pub.get());
        // Only 1 means a valid signature; 0 is a mismatch and a negative value an error.
        EXPECT_EQ(X509_REQ_verify(decoded, plain.get()), 1) << "type " << type;
        X509_REQ_free(decoded);
    }
    expectOtherPairIntact(*token);
}

TEST_F(TokenOperations, RsaDecryptionRunsOnTheTokenWithPkcs1PaddingOnly)
{
    auto token = loggedIn();
    const Generated g = generate(*token, EVP_PKEY_RSA, "decrypt");
    PKey plain = plainPublicKey(g.pub.get());
    const unsigned char message[] = "session key material";
    // RSA output is as long as the modulus, 256 bytes for the 2048-bit key. The message is 21
    // bytes, as sizeof counts the terminating zero too.
    std::vector<unsigned char> cipher(256);
    size_t cipherLength = cipher.size();
    EVP_PKEY_CTX* enc = EVP_PKEY_CTX_new(plain.get(), nullptr);
    ASSERT_EQ(EVP_PKEY_encrypt_init(enc), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(enc, RSA_PKCS1_PADDING), 1);
    ASSERT_EQ(EVP_PKEY_encrypt(enc, cipher.data(), &cipherLength, message, sizeof(message)), 1);
    EVP_PKEY_CTX_free(enc);

    for (int padding : {RSA_PKCS1_PADDING, RSA_PKCS1_OAEP_PADDING}) {
        std::vector<unsigned char> plainText(256);
        // On input this is the buffer size and on output the length of the recovered text, which
        // is why the comparison below takes only the first plainLength bytes.
        size_t plainLength = plainText.size();
        EVP_PKEY_CTX* dec = EVP_PKEY_CTX_new(g.signer.get(), nullptr);
        ASSERT_EQ(EVP_PKEY_decrypt_init(dec), 1);
        // Choosing either padding must succeed; the refusal of OAEP is expected from
        // EVP_PKEY_decrypt, so callers learn of it only there.
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(dec, padding), 1);
        const int rc = EVP_PKEY_decrypt(dec, plainText.data(), &plainLength, cipher.data(), cipherLength);
        EVP_PKEY_CTX_free(dec);
        if (padding == RSA_PKCS1_PADDING) {
            ASSERT_EQ(rc, 1);
            EXPECT_EQ(std::vector<unsigned char>(plainText.begin(), plainText.begin() + plainLength),
                      std::vector<unsigned char>(message, message + sizeof(message)));
        } else {
            EXPECT_NE(rc, 1) << "OAEP is not served by the token key";
        }
    }
}

TEST_F(TokenOperations, RsaTokenKeySignsWithPkcs1PaddingOnly)
{
    auto token = loggedIn();
    const Generated g = generate(*token, EVP_PKEY_RSA, "sign");
    // Stands in place of a SHA-256 result: 32 bytes, the rest zero. EVP_PKEY_sign takes a finished
    // digest and does not hash its input.
    const unsigned char digest[32] = {9, 8, 7};
    for (int padding : {RSA_PKCS1_PADDING, RSA_PKCS1_PSS_PADDING, RSA_NO_PADDING}) {
        SCOPED_TRACE(padding);
        std::vector<unsigned char> sig(256);
        size_t sigLength = sig.size();
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(g.signer.get(), nullptr);
        ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, padding), 1);
        // Raw RSA has no digest, so one is set only for the two padded modes. In those modes the
        // input length has to match it, here 32 bytes.
        if (padding != RSA_NO_PADDING) {
            ASSERT_EQ(EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()), 1);
        }
        std::vector<unsigned char> input(digest, digest + sizeof(digest));
        if (padding == RSA_NO_PADDING)
            input.resize(256, 0); // a full block, as raw RSA wants
        const int rc = EVP_PKEY_sign(ctx, sig.data(), &sigLength, input.data(), input.size());
        EVP_PKEY_CTX_free(ctx);
        // PSS and raw signing can be configured on the context but must fail when the signature is
        // asked for. The context is already freed here, so continue leaks nothing.
        if (padding != RSA_PKCS1_PADDING) {
            EXPECT_NE(rc, 1);
            continue;
        }
        ASSERT_EQ(rc, 1);
        PKey plain = plainPublicKey(g.pub.get());
        EVP_PKEY_CTX* vctx = EVP_PKEY_CTX_new(plain.get(), nullptr);
        ASSERT_EQ(EVP_PKEY_verify_init(vctx), 1);
        // No padding is set on this side because PKCS#1 v1.5 is OpenSSL's default for RSA keys;
        // only the digest has to match.
        ASSERT_EQ(EVP_PKEY_CTX_set_signature_md(vctx, EVP_sha256()), 1);
        EXPECT_EQ(EVP_PKEY_verify(vctx, sig.data(), sigLength, digest, sizeof(digest)), 1);
        EVP_PKEY_CTX_free(vctx);
    }
}

TEST_F(TokenOperations, TokenKeyOutlivesItsCommunicatorAndFollowsTheKeyId)
{
    PKey signer(nullptr, EVP_PKEY_free);
    Generated first;
    Generated second;
    {
        // Closing this block destroys the communicator while the EVP_PKEY handles live on in first
        // and second, so the signing below cannot rely on its session.
        auto token = loggedIn();
        first = generate(*token, EVP_PKEY_EC, "first");
        second = generate(*token, EVP_PKEY_EC, "second");
    } // the communicator that made the keys is gone
    const unsigned char digest[32] = {1, 2, 3};
    // Both rounds sign through second.signer, and only the key id set beforehand changes. In the
    // second round the signature must verify with the public key of first, which shows that the
    // id, not the handle, selects the key on the token.
    for (const Generated* expected : {&second, &first}) {
        setTokenKeyId(expected->id);
        // Room to spare: a DER-encoded P-256 signature is at most 72 bytes. sigLength holds the
        // real length afterwards, which varies from one signature to the next.
        std::vector<unsigned char> sig(128);
        size_t sigLength = sig.size();
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(second.signer.get(), nullptr);
        ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
        ASSERT_EQ(EVP_PKEY_sign(ctx, sig.data(), &sigLength, digest, sizeof(digest)), 1);
        EVP_PKEY_CTX_free(ctx);
        PKey plain = plainPublicKey(expected->pub.get());
        EVP_PKEY_CTX* vctx = EVP_PKEY_CTX_new(plain.get(), nullptr);
        ASSERT_EQ(EVP_PKEY_verify_init(vctx), 1);
        EXPECT_EQ(EVP_PKEY_verify(vctx, sig.data(), sigLength, digest, sizeof(digest)), 1);
        EVP_PKEY_CTX_free(vctx);
    }
}

TEST_F(TokenOperations, StoreObjectIsCreatedOverwrittenAndReadBack)
{
    auto token = loggedIn();
    QByteArray value;
    // A token without a store object is an error for readData(), unlike a store that exists and is
    // empty.
    EXPECT_FALSE(token->readData(value));
    EXPECT_EQ(token->lastError(), "Cannot get object value");
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    // Counts the store objects through the module's own functions, so a duplicate that readData()
    // would pass over still shows. The label is matched by its 4 bytes without a terminator. The
    // search must be ended with C_FindObjectsFinal, since a session has only one active search at
    // a time.
    auto storeObjects = [&] {
        CK_ATTRIBUTE templ[] = {{CKA_CLASS, &dataClass, sizeof(dataClass)}, {CKA_LABEL, (void*)"ascm", 4}};
        CK_OBJECT_HANDLE found[8];
        CK_ULONG count = 0;
        token->functionList()->C_FindObjectsInit(token->session(), templ, 2);
        token->functionList()->C_FindObjects(token->session(), found, 8, &count);
        token->functionList()->C_FindObjectsFinal(token->session());
        return count;
    };
    // The order matters: the value first grows from 11 to 5000 bytes and then shrinks to none, so
    // leftovers of the earlier value would break the comparison. The object count stays 1
    // throughout, as each write replaces the one before.
    for (const QByteArray& written : {QByteArray("first value"), QByteArray(5000, '\x5a'), QByteArray()}) {
        ASSERT_TRUE(token->writeData(written)) << token->lastError();
        ASSERT_TRUE(token->readData(value)) << token->lastError();
        EXPECT_EQ(value, written);
        EXPECT_EQ(storeObjects(), 1u);
    }
    // Another session (a new communicator) sees the same value.
    auto again = loggedIn();
    ASSERT_TRUE(again->readData(value));
    EXPECT_TRUE(value.isEmpty());
    expectOtherPairIntact(*token);
}

TEST_F(TokenOperations, CertificateIsInsertedRenewedAndRefusedForAnotherKey)
{
    auto token = loggedIn();
    // Gives the token a valid store without entries, so the entry counts below start from 0. The
    // next test covers a token that has no store at all.
    ASSERT_TRUE(token->writeData(emptyStore()));
    const Generated a = generate(*token, EVP_PKEY_EC, "user key");
    const Generated b = generate(*token, EVP_PKEY_RSA, "renewed key");
    const Generated c = generate(*token, EVP_PKEY_EC, "unrelated key");

    // No key pair with the id, or a certificate for another key: refused, nothing changed.
    const auto certificatesBefore = objects(*token, CKO_CERTIFICATE, {}).size();
    EXPECT_FALSE(token->insertCertificate("0badc0de", writeCertificate(m_dir, issueCertificate(a.pub.get(), "X", 9).get(), "x.cer")));
    EXPECT_EQ(token->lastError(), "No matching key pair found");
    // Carries the same subject as the certificate for a but another key and serial number. Offered
    // with the id of c it must be refused, because its public key is the one of b.
    Cert forB = issueCertificate(b.pub.get(), "Test User", 2);
    const QString forBPath = writeCertificate(m_dir, forB.get(), "b.cer");
    EXPECT_FALSE(token->insertCertificate(c.id, forBPath));
    EXPECT_EQ(token->lastError(), "Certificate does not belong to the key pair on token");
    EXPECT_EQ(objects(*token, CKO_CERTIFICATE, {}).size(), certificatesBefore);

    // First certificate: object beside the pair, entry in the store. Ids are bytes, whatever the case.
    Cert forA = issueCertificate(a.pub.get(), "Test User", 1);
    // The id is passed in upper case here and searched for as bytes below, so text comparison of
    // ids would fail.
    ASSERT_TRUE(token->insertCertificate(a.id.toUpper(), writeCertificate(m_dir, forA.get(), "a.cer")))
        << token->lastError();
    unsigned char* value = nullptr;
    CK_ULONG length = 0;
    ASSERT_TRUE(token->getCertificateValue(a.id.toStdString().c_str(), &value, &length));
    EXPECT_EQ(std::vector<unsigned char>(value, value + length), derOf(forA.get()));
    // getCertificateValue() hands over a buffer that the caller releases with std::free.
    std::free(value);
    const auto certObject = objects(*token, CKO_CERTIFICATE, bytesOfHex(a.id));
    ASSERT_EQ(certObject.size(), 1u);
    unsigned char* subject = nullptr;
    const int subjectLength = i2d_X509_NAME(X509_get_subject_name(forA.get()), &subject);
    // CKA_SUBJECT must hold the DER form of the name, byte for byte as it stands in the
    // certificate.
    EXPECT_EQ(attribute(*token, certObject[0], CKA_SUBJECT), std::vector<unsigned char>(subject, subject + subjectLength));
    OPENSSL_free(subject);
    QByteArray store;
    ASSERT_TRUE(token->readData(store));
    auto entries = storeEntries(store);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].certificate, derOf(forA.get()));
    // The localKeyId ties a store entry to its key pair and holds the same raw bytes as CKA_ID.
    EXPECT_EQ(entries[0].localKeyId, bytesOfHex(a.id));

    // Renewal: same subject, new key pair. Only objects of the new key's id change: the renewed
    // pair keeps its key, its certificate and its store entry (the user removes it by its id).
    ASSERT_TRUE(token->insertCertificate(b.id, forBPath)) << token->lastError();
    // Inside this loop c is an object class and hides the key pair c declared above, which is
    // visible again after the loop.
    for (CK_OBJECT_CLASS c : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY, CKO_CERTIFICATE}) {
        EXPECT_EQ(objects(*token, c, bytesOfHex(a.id)).size(), 1u);
        EXPECT_EQ(objects(*token, c, bytesOfHex(b.id)).size(), 1u);
    }
    ASSERT_TRUE(token->readData(store));
    entries = storeEntries(store);
    ASSERT_EQ(entries.size(), 2u);
    // Entries keep their order: the older certificate stays first and the new one is added behind
    // it.
    EXPECT_EQ(entries[0].certificate, derOf(forA.get()));
    EXPECT_EQ(entries[1].certificate, derOf(forB.get()));
    EXPECT_EQ(entries[1].localKeyId, bytesOfHex(b.id));

    // The same certificate again keeps its key pair and leaves one certificate object and entry.
    ASSERT_TRUE(token->insertCertificate(b.id, forBPath)) << token->lastError();
    EXPECT_EQ(objects(*token, CKO_PRIVATE_KEY, bytesOfHex(b.id)).size(), 1u);
    EXPECT_EQ(objects(*token, CKO_CERTIFICATE, bytesOfHex(b.id)).size(), 1u);
    ASSERT_TRUE(token->readData(store));
    EXPECT_EQ(storeEntries(store).size(), 2u);

    // This is the key pair again. The insertion refused for it earlier must not have cost it its
    // private key.
    EXPECT_EQ(objects(*token, CKO_PRIVATE_KEY, bytesOfHex(c.id)).size(), 1u);
    expectOtherPairIntact(*token);
}

TEST_F(TokenOperations, TokenWithoutStoreGetsOneAndARetryNeverDuplicates)
{
    auto token = loggedIn();
    const Generated a = generate(*token, EVP_PKEY_EC, "no store");
    Cert cert = issueCertificate(a.pub.get(), "No Store", 1);
    const QString path = writeCertificate(m_dir, cert.get(), "a.cer");
    QByteArray store;
    // Confirms the starting point: insertCertificate() has to create the store itself and not
    // treat its absence as a failure.
    EXPECT_FALSE(token->readData(store));
    // The second round inserts the same file again and must end in the same state: one object and
    // one entry, not two.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt == 0 ? "insertion" : "retry");
        ASSERT_TRUE(token->insertCertificate(a.id, path)) << token->lastError();
        EXPECT_EQ(objects(*token, CKO_CERTIFICATE, {}).size(), 1u);
        ASSERT_TRUE(token->readData(store)) << token->lastError();
        const auto entries = storeEntries(store);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].certificate, derOf(cert.get()));
        EXPECT_EQ(entries[0].localKeyId, bytesOfHex(a.id));
    }
    // The VPN program lists the certificate once.
    const QByteArray listing = pkcs11Tool({"--list-objects", "--type", "cert"});
    EXPECT_EQ(listing.count("Certificate Object"), 1) << listing.constData();

    // Leftovers of an interrupted insertion of old (two certificate objects of the key): the next
    // insertion leaves exactly one.
    pkcs11Tool({"--login", "--pin", kUserPin, "--write-object", path, "--type", "cert", "--id", a.id});
    // Confirms that the token really holds two objects under one id; without this the check after
    // the insertion would prove nothing.
    ASSERT_EQ(objects(*token, CKO_CERTIFICATE, bytesOfHex(a.id)).size(), 2u);
    ASSERT_TRUE(token->insertCertificate(a.id, path)) << token->lastError();
    EXPECT_EQ(objects(*token, CKO_CERTIFICATE, bytesOfHex(a.id)).size(), 1u);

    // A file that is not DER is refused before anything is created.
    const Generated b = generate(*token, EVP_PKEY_EC, "pem");
    // Has the markers of a PEM file but no usable content. An unusable file and a missing one get
    // different error texts, and neither leaves a certificate object behind.
    QFile pem(m_dir.filePath("b.pem"));
    ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
    pem.write("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    pem.close();
    EXPECT_FALSE(token->insertCertificate(b.id, pem.fileName()));
    EXPECT_EQ(token->lastError(), "Cannot replace certificate on token");
    EXPECT_FALSE(token->insertCertificate(b.id, m_dir.filePath("missing.cer")));
    EXPECT_EQ(token->lastError(), "Error opening certificate file");
    EXPECT_TRUE(objects(*token, CKO_CERTIFICATE, bytesOfHex(b.id)).empty());
    // A store that cannot be read is reported and nothing is created.
    ASSERT_TRUE(token->writeData(QByteArray("not a store")));
    Cert forB = issueCertificate(b.pub.get(), "Bad Store", 2);
    EXPECT_FALSE(token->insertCertificate(b.id, writeCertificate(m_dir, forB.get(), "b.cer")));
    EXPECT_EQ(token->lastError(), "Error create PKCS12 struct from data on token");
    EXPECT_TRUE(objects(*token, CKO_CERTIFICATE, bytesOfHex(b.id)).empty());
    expectOtherPairIntact(*token);
}

TEST_F(TokenOperations, DeletingAContainerKeepsTheOtherKeysStoreEntries)
{
    auto token = loggedIn();
    ASSERT_TRUE(token->writeData(emptyStore()));
    const Generated a = generate(*token, EVP_PKEY_EC, "a");
    const Generated b = generate(*token, EVP_PKEY_EC, "b");
    Cert forA = issueCertificate(a.pub.get(), "User A", 1);
    Cert forB = issueCertificate(b.pub.get(), "User B", 2);
    ASSERT_TRUE(token->insertCertificate(a.id, writeCertificate(m_dir, forA.get(), "a.cer"))) << token->lastError();
    ASSERT_TRUE(token->insertCertificate(b.id, writeCertificate(m_dir, forB.get(), "b.cer"))) << token->lastError();

    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // is valid during the call.
    ASSERT_TRUE(token->deleteKeyContainer(a.id.toUpper().toStdString().c_str())) << token->lastError();
    for (CK_OBJECT_CLASS c : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY, CKO_CERTIFICATE}) {
        EXPECT_TRUE(objects(*token, c, bytesOfHex(a.id)).empty());
        // The same loop checks both sides: each class is empty for the deleted id and still has
        // its single object for the other.
        EXPECT_EQ(objects(*token, c, bytesOfHex(b.id)).size(), 1u);
    }
    QByteArray store;
    ASSERT_TRUE(token->readData(store));
    const auto entries = storeEntries(store);
    ASSERT_EQ(entries.size(), 1u);
    // The remaining entry is compared by content, since a count of 1 would also hold if the wrong
    // entry had been removed.
    EXPECT_EQ(entries[0].certificate, derOf(forB.get()));

    // A pair without certificate goes whole; an id with no pair is refused with nothing changed.
    const Generated c = generate(*token, EVP_PKEY_EC, "c");
    ASSERT_TRUE(token->deleteKeyContainer(c.id.toStdString().c_str())) << token->lastError();
    EXPECT_TRUE(objects(*token, CKO_PRIVATE_KEY, bytesOfHex(c.id)).empty());
    EXPECT_TRUE(objects(*token, CKO_PUBLIC_KEY, bytesOfHex(c.id)).empty());
    // The same id a second time: its objects are gone now, so the call must fail, and the checks
    // below show that the certificate and store entry of b were not touched.
    EXPECT_FALSE(token->deleteKeyContainer(c.id.toStdString().c_str()));
    EXPECT_EQ(token->lastError(), "Object not found");
    EXPECT_EQ(objects(*token, CKO_CERTIFICATE, bytesOfHex(b.id)).size(), 1u);
    ASSERT_TRUE(token->readData(store));
    EXPECT_EQ(storeEntries(store).size(), 1u);
    expectOtherPairIntact(*token);
}

TEST_F(SoftHsmToken, OpensFirstTokenAndListsOnlyInitialisedTokens)
{
    auto token = loggedIn();
    EXPECT_TRUE(token->login()) << "a second login answers true";
    EXPECT_TRUE(token->firstTokenManufacturer().startsWith("SoftHSM"));
    // SoftHSM always offers one uninitialised token beside the real ones.
    TokenSlotInfo* records = nullptr;
    CK_ULONG count = 0;
    ASSERT_TRUE(token->listTokens(&records, &count));
    // Just the fixture's token is counted; the uninitialised one is left out.
    ASSERT_EQ(count, 1u);
    // The field is padded text without a terminator, so it is read with its length, and only its
    // beginning is compared.
    EXPECT_EQ(std::string(records[0].model, 16).substr(0, 8), "SoftHSM ");
    std::free(records);
}

// SoftHSM2 marks its token after a wrong PIN (CKF_USER_PIN_COUNT_LOW) and clears the mark at
// the next right one; the listing carries the token's flags and the prompt's notice follows them.
TEST_F(SoftHsmToken, AWrongPinMarksTheTokenUntilTheRightOne)
{
    // Opens a new communicator for each reading, so the flags are fetched anew. On failure it
    // returns 0, and records is still null or valid, which std::free accepts either way.
    auto flagsNow = [] {
        Pkcs11TokenCommunicator lister(SOFTHSM2_MODULE);
        TokenSlotInfo* records = nullptr;
        CK_ULONG count = 0;
        CK_FLAGS flags = 0;
        if (lister.open(kFirstTokenSlot) && lister.listTokens(&records, &count) && count == 1)
            flags = records[0].flags;
        std::free(records);
        return flags;
    };
    const CK_FLAGS fresh = flagsNow();
    // Also proves that the reading worked: a failed listing would return 0, and 0 has no notice
    // either, so the next check alone could not tell the two apart.
    EXPECT_TRUE(fresh & CKF_TOKEN_INITIALIZED);
    EXPECT_EQ(pinTriesNotice(fresh), nullptr);
    {
        // The block ends this communicator before the flags are read again. A single wrong attempt
        // is enough to set the mark.
        Pkcs11TokenCommunicator wrong(SOFTHSM2_MODULE, "00000000");
        ASSERT_TRUE(wrong.open(kFirstTokenSlot));
        EXPECT_FALSE(wrong.login());
    }
    const CK_FLAGS afterWrong = flagsNow();
    ASSERT_TRUE(afterWrong & CKF_USER_PIN_COUNT_LOW) << std::hex << afterWrong;
    ASSERT_NE(pinTriesNotice(afterWrong), nullptr);
    EXPECT_STREQ(pinTriesNotice(afterWrong),
                 "A wrong PIN was entered on this token: few tries are left before it locks.");
    // The returned communicator is dropped at the end of the statement; only the successful login
    // is wanted, as it clears the mark.
    loggedIn();
    EXPECT_EQ(pinTriesNotice(flagsNow()), nullptr);
}

// A token deleted under a running client (softhsm2-util in another process, the module kept
// loaded here): the listing passes its slot over and lists the others, the first that still
// answers opens, and a wrong PIN on one of them still shows in its flags and tries notice.
TEST_F(SoftHsmToken, ATokenDeletedUnderTheClientLeavesTheOthersListed)
{
    // Runs the tool in a process of its own, so the module loaded here is not told of the change.
    // Waiting for its end keeps the next listing from racing with it.
    auto util = [](const QStringList& arguments) {
        QProcess p;
        p.start(SOFTHSM2_UTIL, arguments);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << arguments.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    };
    for (const char* label : {"second", "third"})
        util({"--init-token", "--free", "--label", label, "--so-pin", "87654321", "--pin", kUserPin});
    // Collects the records by label. They are copied into the map before the array is freed. Equal
    // labels would fall together into one entry, so the counts below hold only because the three
    // labels differ.
    auto listing = [] {
        Pkcs11TokenCommunicator lister(SOFTHSM2_MODULE);
        TokenSlotInfo* records = nullptr;
        CK_ULONG count = 0;
        std::map<std::string, TokenSlotInfo> byLabel;
        EXPECT_TRUE(lister.open(kFirstTokenSlot)) << lister.lastError();
        EXPECT_TRUE(lister.listTokens(&records, &count)) << lister.lastError();
        // The label field is padded with blanks and has no terminator, hence the fixed size and
        // the trimming.
        for (CK_ULONG i = 0; i < count; ++i)
            byLabel[QString::fromUtf8(records[i].label, sizeof records[i].label).trimmed().toStdString()] = records[i];
        std::free(records);
        return byLabel;
    };
    const auto before = listing();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_TRUE(before.count("orvane") && before.count("second") && before.count("third"));

    // The first token goes, then the second; each time the rest is listed.
    util({"--delete-token", "--token", "orvane"});
    auto after = listing();
    EXPECT_EQ(after.size(), 2u);
    EXPECT_TRUE(after.count("second") && after.count("third"));
    {
        Pkcs11TokenCommunicator wrong(SOFTHSM2_MODULE, "00000000");
        // The slot id comes from the listing made after the deletion, not from the earlier one.
        ASSERT_TRUE(wrong.open(after["second"].slotId)) << wrong.lastError();
        EXPECT_FALSE(wrong.login());
    }
    after = listing();
    // Has to come before the lookups: operator[] on the map would add a zeroed record for a
    // missing label instead of failing.
    ASSERT_TRUE(after.count("second"));
    EXPECT_STREQ(pinTriesNotice(after["second"].flags),
                 "A wrong PIN was entered on this token: few tries are left before it locks.");
    // The mark belongs to one token: the wrong PIN on "second" must not show on "third".
    EXPECT_EQ(pinTriesNotice(after["third"].flags), nullptr);

    util({"--delete-token", "--token", "second"});
    after = listing();
    EXPECT_EQ(after.size(), 1u);
    EXPECT_TRUE(after.count("third"));
    // The one left opens as the first token and logs in.
    Pkcs11TokenCommunicator token(SOFTHSM2_MODULE, kUserPin);
    ASSERT_TRUE(token.open(kFirstTokenSlot)) << token.lastError();
    EXPECT_TRUE(token.login()) << token.lastError();
}
