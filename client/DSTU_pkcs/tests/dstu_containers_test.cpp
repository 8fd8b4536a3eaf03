// Key containers written here and read back by OpenSSL's PKCS#12 code and the openssl program,
// with the engine loaded into the process (each test runs in a process of its own).
#include "DSTU_pkcs.h"
#include "container_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstring>

using namespace containertest;

namespace
{

// Gives each test its own temporary folder, which is removed together with its key and container
// files when the test ends. A fatal failure in SetUp keeps the test body from running, so the
// bodies can rely on the engine being loaded and the folder existing.
class DstuContainers : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(loadEngine(error)) << error;
        ASSERT_TRUE(m_dir.isValid());
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// The PBKDF2 salt length OpenSSL picks when asked for its default.
int libraryDefaultSaltLength()
{
    // Builds a throwaway PBKDF2 parameter set with no salt and length 0, which makes OpenSSL
    // generate a salt of its default length. Measuring that salt keeps the expectation in step
    // with the library in use instead of fixing a number here.
    X509_ALGOR* reference = PKCS5_pbkdf2_set(0, nullptr, 0, NID_hmacWithSHA256, -1);
    PBKDF2PARAM* kdf =
        static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), reference->parameter));
    const int length = kdf->salt->value.octet_string->length;
    PBKDF2PARAM_free(kdf);
    X509_ALGOR_free(reference);
    return length;
}

// The salt length is a parameter because the two uses differ: key bags get the library's default
// length, encrypted certificates get 32 bytes. The other values are the same for both.
void expectDstuPbes2(const PbeInfo& pbe, int saltLength)
{
    EXPECT_EQ(pbe.scheme, NID_pbes2);
    EXPECT_EQ(pbe.cipher, NID_dstu28147_cfb);
    EXPECT_EQ(pbe.prf, NID_hmacWithDstu34311);
    EXPECT_EQ(pbe.iterations, 10000);
    EXPECT_EQ(pbe.saltLength, saltLength);
}

} // namespace

// Sends each combination of key, certificate and CA through a file and checks the result in four
// ways: its structure without decryption, OpenSSL's parser in this process, the openssl program
// with and without the engine, and the raw ASN.1 listing.
TEST_F(DstuContainers, KeyAndCertificateRoundTrips)
{
    DstuPair pair = makeDstuPair(m_dir.path(), "uacurve257", "Owner");
    DstuPair ca = makeDstuPair(m_dir.path(), "uacurve431", "Issuer");
    ASSERT_TRUE(pair.key && pair.certificate && ca.certificate);
    STACK_OF(X509)* caStack = sk_X509_new_null();
    // The push takes no reference of its own, so ca must outlive the stack. That is why the end of
    // the test frees only the stack and not its elements.
    sk_X509_push(caStack, ca.certificate.get());
    const unsigned char keyId[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    const char* password = "пароль-контейнера"; // UTF-8, as the client hands it over

    struct Case {
        const char* name;
        bool key, certificate, caCertificates;
    };
    for (const Case& c : {Case{"key, certificate and CA", true, true, true}, Case{"key only", true, false, false},
                          Case{"certificate only", false, true, false}}) {
        SCOPED_TRACE(c.name);
        P12Ptr made(dstu_PKCS12_create(password, "unused", c.key ? pair.key.get() : nullptr,
                                       c.certificate ? pair.certificate.get() : nullptr,
                                       c.caCertificates ? caStack : nullptr, 0, keyId, sizeof(keyId)),
                    PKCS12_free);
        ASSERT_TRUE(made) << dstu_pkcs_last_error();
        // Each case writes its own file, for example "key only" becomes key_only.pfx.
        const QString file = path(QString::fromLatin1(c.name).replace(' ', '_') + ".pfx");
        ASSERT_TRUE(writeFile(file, derOf(made.get())));
        // The checks below run on the container decoded from the file rather than on the object in
        // memory, so encoding errors show up too.
        P12Ptr p12 = p12FromDer(readFile(file));
        ASSERT_TRUE(p12);

        EXPECT_EQ(PKCS12_verify_mac(p12.get(), password, -1), 1);
        // The wrong password is expected to fail. Clearing the error queue afterwards keeps
        // leftovers of that failure out of later checks.
        EXPECT_EQ(PKCS12_verify_mac(p12.get(), "wrong", -1), 0);
        ERR_clear_error();

        // Structure: a plain key content first, then the encrypted certificates when there are any.
        const ContainerInfo info = inspect(p12.get());
        EXPECT_EQ(info.macDigest, NID_dstu34311);
        EXPECT_EQ(info.macIterations, 10000);
        EXPECT_EQ(info.macSaltLength, 32);
        const bool certificates = c.certificate || c.caCertificates;
        // This has to be a fatal check, because contents[1] is indexed below. With a certificate
        // only there are still two contents: the first is plain data with 0 bags, the second holds
        // the certificate.
        ASSERT_EQ(info.contents.size(), certificates ? 2u : 1u);
        EXPECT_EQ(info.contents[0].type, NID_pkcs7_data);
        EXPECT_EQ(info.contents[0].bagCount, c.key ? 1 : 0);
        if (c.key) {
            ASSERT_EQ(info.contents[0].keyBags.size(), 1u);
            expectDstuPbes2(info.contents[0].keyBags[0], libraryDefaultSaltLength());
            // The key bag carries the caller's 32 bytes unchanged as its localKeyID.
            EXPECT_EQ(info.contents[0].keyBagIds[0], QByteArray(reinterpret_cast<const char*>(keyId), 32));
        }
        if (certificates) {
            EXPECT_EQ(info.contents[1].type, NID_pkcs7_encrypted);
            expectDstuPbes2(info.contents[1].pbe, 32);
        }

        // OpenSSL's own parser gets back what went in.
        EVP_PKEY* key = nullptr;
        X509* certificate = nullptr;
        STACK_OF(X509)* others = nullptr;
        // The parser returns the certificate separately only when it matches the private key; the
        // rest go to others. The caller owns all three results, and those that a case does not
        // fill stay null, which the free functions below accept.
        ASSERT_EQ(PKCS12_parse(p12.get(), password, &key, &certificate, &others), 1);
        if (c.key) {
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(EVP_PKEY_eq(key, pair.key.get()), 1);
        }
        if (c.key && c.certificate) {
            ASSERT_NE(certificate, nullptr);
            EXPECT_EQ(X509_cmp(certificate, pair.certificate.get()), 0);
            // The certificate bag is named by the dstu34311 digest of the certificate.
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int digestLength = 0;
            ASSERT_TRUE(X509_digest(pair.certificate.get(), EVP_get_digestbynid(NID_dstu34311), digest, &digestLength));
            int idLength = 0;
            // The identifier here comes from the bag's localKeyID attribute. It is the digest and
            // not keyId, so in this container the key bag and the certificate bag carry different
            // identifiers.
            const unsigned char* id = X509_keyid_get0(certificate, &idLength);
            ASSERT_NE(id, nullptr);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(id), idLength),
                      QByteArray(reinterpret_cast<const char*>(digest), digestLength));
            // The CA certificate does not match the key, so it is the single entry left in others,
            // and its bag has no identifier.
            ASSERT_EQ(sk_X509_num(others), 1);
            EXPECT_EQ(X509_cmp(sk_X509_value(others, 0), ca.certificate.get()), 0);
            EXPECT_EQ(X509_keyid_get0(sk_X509_value(others, 0), nullptr), nullptr);
        }
        if (!c.key && c.certificate) {
            // Without a key the certificate is one of the others, and its bag carries no localKeyId.
            ASSERT_EQ(sk_X509_num(others), 1);
            EXPECT_EQ(X509_cmp(sk_X509_value(others, 0), pair.certificate.get()), 0);
            EXPECT_EQ(X509_keyid_get0(sk_X509_value(others, 0), nullptr), nullptr);
        }
        EVP_PKEY_free(key);
        X509_free(certificate);
        sk_X509_pop_free(others, X509_free);

        // The openssl program reads it with the engine, names the algorithms, and cannot without it.
        const ToolResult withEngine = openssl({"pkcs12", "-engine", engineModule(), "-in", file, "-info", "-nodes",
                                               "-passin", QStringLiteral("pass:") + QString::fromUtf8(password)});
        EXPECT_EQ(withEngine.exitCode, 0) << withEngine.output.toStdString();
        EXPECT_TRUE(withEngine.output.contains("MAC: DSTU Gost 34311-95, Iteration 10000"))
            << withEngine.output.toStdString();
        EXPECT_TRUE(withEngine.output.contains("MAC length: 32, salt length: 32"));
        if (c.key) {
            EXPECT_TRUE(withEngine.output.contains(
                "Shrouded Keybag: PBES2, PBKDF2, dstu28147-cfb, Iteration 10000, PRF hmacWithDstu34311"));
        }
        if (certificates) {
            EXPECT_TRUE(withEngine.output.contains(
                "PKCS7 Encrypted data: PBES2, PBKDF2, dstu28147-cfb, Iteration 10000, PRF hmacWithDstu34311"));
        }
        // The command differs from the one above only in the missing -engine, so a failure here
        // shows that the container depends on the engine's algorithms.
        const ToolResult withoutEngine =
            openssl({"pkcs12", "-in", file, "-info", "-nodes", "-passin",
                     QStringLiteral("pass:") + QString::fromUtf8(password)});
        EXPECT_NE(withoutEngine.exitCode, 0);

        // asn1parse runs without the engine, so the names below come from OpenSSL's own object
        // table. The listing has to descend into nested OCTET STRINGs, since the encryption
        // parameters lie inside them.
        const QString parsed = asn1parseDeep(file);
        EXPECT_TRUE(parsed.contains(":HMAC DSTU Gost 34311-95")) << parsed.toStdString();
        EXPECT_TRUE(parsed.contains(":PBES2"));
        EXPECT_TRUE(parsed.contains(":PBKDF2"));
        EXPECT_TRUE(parsed.contains(":DSTU Gost 28147-2009 CFB mode"));
        EXPECT_TRUE(parsed.contains(":DSTU Gost 34311-95")); // the MAC digest
        // asn1parse prints integers in hexadecimal: 2710 is 8192 + 1792 + 16 = 10000.
        EXPECT_TRUE(parsed.contains("INTEGER           :2710")) << parsed.toStdString(); // 10000 iterations
    }
    sk_X509_free(caStack);
}

// Covers two refusals: a certificate that does not belong to the key, and a call with no key,
// certificate or CA. Each message is read straight after its own call, before another failure can
// replace it.
TEST_F(DstuContainers, RefusesMismatchedCertificateAndNothingGiven)
{
    DstuPair owner = makeDstuPair(m_dir.path(), "uacurve257", "Owner");
    // A different curve guarantees that this certificate cannot match the owner's key.
    DstuPair other = makeDstuPair(m_dir.path(), "uacurve163", "Other");
    ASSERT_TRUE(owner.key && other.certificate);
    EXPECT_EQ(dstu_PKCS12_create("pw", nullptr, owner.key.get(), other.certificate.get(), nullptr, 0, nullptr, 0),
              nullptr);
    EXPECT_STREQ(dstu_pkcs_last_error(), "Public key in certificate and private key in pkcs12 key container doesn't match");
    EXPECT_EQ(dstu_PKCS12_create("pw", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0), nullptr);
    EXPECT_STREQ(dstu_pkcs_last_error(), "EVP_PKEY* structure, or cert or ca weren't passed");
}

// Encrypts one PKCS#8 key with chosen and with default parameters, reads the parameters from the
// result, and decrypts it with OpenSSL's own function. The same p8 serves both cases, so it is
// freed only after the loop.
TEST_F(DstuContainers, Pkcs8EncryptionReadsBackWithOpenSsl)
{
    DstuPair pair = makeDstuPair(m_dir.path(), "uacurve257", "Owner");
    ASSERT_TRUE(pair.key);
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(pair.key.get());
    ASSERT_NE(p8, nullptr);
    unsigned char salt[20] = {9, 8, 7};
    struct Case {
        unsigned char* salt;
        int saltLength, iterations, expectedSaltLength, expectedIterations;
    };
    // The first case passes a 20-byte salt and 3000 iterations and expects both back. The second
    // passes a null salt and zeros, and expects the library's default salt length and 2048
    // iterations.
    for (const Case& c : {Case{salt, 20, 3000, 20, 3000}, Case{nullptr, 0, 0, libraryDefaultSaltLength(), 2048}}) {
        X509_SIG* sig = dstu_PKCS8_encrypt(0, EVP_get_cipherbynid(NID_dstu28147_cfb), "secret", -1, c.salt,
                                           c.saltLength, c.iterations, p8);
        ASSERT_NE(sig, nullptr);
        const X509_ALGOR* algorithm = nullptr;
        // The algorithm pointer belongs to sig, so it is valid only until sig is freed. pbeInfoOf
        // copies plain numbers out of it.
        X509_SIG_get0(sig, &algorithm, nullptr);
        const PbeInfo info = pbeInfoOf(algorithm);
        EXPECT_EQ(info.prf, NID_hmacWithDstu34311);
        EXPECT_EQ(info.cipher, NID_dstu28147_cfb);
        EXPECT_EQ(info.saltLength, c.expectedSaltLength);
        EXPECT_EQ(info.iterations, c.expectedIterations);
        PKCS8_PRIV_KEY_INFO* back = PKCS8_decrypt(sig, "secret", -1);
        ASSERT_NE(back, nullptr);
        EVP_PKEY* key = EVP_PKCS82PKEY(back);
        EXPECT_EQ(EVP_PKEY_eq(key, pair.key.get()), 1);
        // The password differs from the right one only in the case of its first letter.
        EXPECT_EQ(PKCS8_decrypt(sig, "Secret", -1), nullptr); // CFB has no padding: the DER check refuses it
        ERR_clear_error();
        EVP_PKEY_free(key);
        PKCS8_PRIV_KEY_INFO_free(back);
        X509_SIG_free(sig);
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
}

// An algorithm that cannot be resolved must give a null result, leave the output pointer null and
// put the algorithm's identifier in the error data.
TEST_F(DstuContainers, PbeCryptNamesAnUnknownAlgorithm)
{
    X509_ALGOR* algorithm = X509_ALGOR_new();
    // The second argument of OBJ_txt2obj accepts dotted numbers only, and X509_ALGOR_set0 takes
    // ownership of the object, so freeing the algorithm frees both.
    X509_ALGOR_set0(algorithm, OBJ_txt2obj("1.2.3.4.5", 1), V_ASN1_NULL, nullptr);
    const unsigned char input[4] = {1, 2, 3, 4};
    unsigned char* output = nullptr;
    int outputLength = -1;
    // ERR_get_error_all takes the oldest entry from the queue. Without this clearing, an earlier
    // leftover could be read instead of the error of the call under test.
    ERR_clear_error();
    EXPECT_EQ(dstu_PKCS12_pbe_crypt(algorithm, "pw", 2, input, 4, &output, &outputLength, 1), nullptr);
    EXPECT_EQ(output, nullptr);
    const char* data = nullptr;
    int flags = 0;
    const unsigned long error = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(ERR_GET_REASON(error), EVP_R_UNKNOWN_PBE_ALGORITHM);
    ASSERT_NE(data, nullptr);
    // The object has no registered name, so the message shows its dotted form.
    EXPECT_STREQ(data, "TYPE=1.2.3.4.5");
    X509_ALGOR_free(algorithm);
}

// Recomputes the identifier independently and compares it, then checks the padding of the buffer
// and the tolerance for letter case and odd length.
TEST_F(DstuContainers, KeyIdentifierOfHexText)
{
    // A 33-byte compressed point: the identifier digests 04 21 and the bytes.
    const QByteArray lower = "0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f901";
    unsigned char* id = computeKeyId(lower);
    ASSERT_NE(id, nullptr);
    // 66 hex digits make 33 bytes. The prefix 04 21 is a DER OCTET STRING header, tag 04 and
    // length 0x21 = 33, so 35 bytes are digested.
    QByteArray der = QByteArray::fromHex("0421") + QByteArray::fromHex(lower);
    ASSERT_EQ(der.size(), 35);
    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int expectedLength = 0;
    ASSERT_TRUE(EVP_Digest(der.constData(), der.size(), expected, &expectedLength, EVP_get_digestbynid(NID_dstu34311),
                           nullptr));
    ASSERT_EQ(expectedLength, 32u);
    EXPECT_EQ(std::memcmp(id, expected, 32), 0);
    // The digest fills the first 32 bytes, and the rest of the buffer, up to kDstuKeyIdBufferSize,
    // must be zero.
    for (int i = 32; i < kDstuKeyIdBufferSize; ++i)
        ASSERT_EQ(id[i], 0) << i;
    // Upper-case digits and a trailing odd character give the same identifier.
    unsigned char* upper = computeKeyId(lower.toUpper() + "7");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(std::memcmp(id, upper, 32), 0);
    // The caller owns the buffers that computeKeyId returns and releases them with OPENSSL_free.
    OPENSSL_free(upper);
    OPENSSL_free(id);
}

// Uses plain TEST, since the fixture would load the engine. It also needs a process of its own:
// loadEngine keeps the engine until exit, so a fixture test run earlier in the same process would
// make the first expectation fail.
TEST(DstuContainersWithoutEngine, FailWithAMessage)
{
    // A P-256 key needs no engine, so the calls below receive a valid key and fail for lack of the
    // DSTU algorithms.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(dstuContainerAlgorithmsAvailable());
    EXPECT_EQ(dstu_PKCS12_create("pw", nullptr, key, nullptr, nullptr, 0, nullptr, 0), nullptr);
    EXPECT_STREQ(dstu_pkcs_last_error(), "DSTU algorithms are not available: the crypto engine is not loaded");
    EXPECT_EQ(computeKeyId("0a0b"), nullptr);
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
    // The call must return null even with a cipher that OpenSSL provides itself.
    EXPECT_EQ(dstu_PKCS8_encrypt(0, EVP_des_ede3_cbc(), "pw", -1, nullptr, 0, 0, p8), nullptr);
    ERR_clear_error();
    PKCS8_PRIV_KEY_INFO_free(p8);
    EVP_PKEY_free(key);
}
