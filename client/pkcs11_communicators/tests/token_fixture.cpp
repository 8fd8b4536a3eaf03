/*
 * Gives each test its own SoftHSM token, with helpers to fill it and read back what it holds.
 * SetUp points SOFTHSM2_CONF at a private configuration and has a child process initialise the
 * token; loggedIn, pkcs11Tool and the object readers then work on it until TearDown. The free
 * functions need no token: they issue certificates and build or take apart PKCS#12 stores.
 */
#include "token_fixture.h"

#include "pkcs11_hex.h"
#include "support/temp_files.h"

#include <QDir>
#include <QFile>

#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

void SoftHsmToken::SetUp()
{
    ensureCoreApplication();
    ASSERT_TRUE(m_dir.isValid());
    const auto conf = testfiles::privateSoftHsmConf(QFile::encodeName(m_dir.path()).toStdString());
    ASSERT_FALSE(conf.empty());
    ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
    // The child inherits this process's environment, so SOFTHSM2_CONF has to be set before it
    // starts; otherwise it would initialise a token elsewhere.
    QProcess init;
    init.start(SOFTHSM2_UTIL, {"--init-token", "--free", "--label", "orvane", "--so-pin", "87654321", "--pin", kUserPin});
    ASSERT_TRUE(init.waitForFinished(30000));
    ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
}

void SoftHsmToken::TearDown()
{
    // SoftHSM reads its configuration in C_Initialize, so a module left initialised would carry
    // this test's token into the next one.
    orvane::pkcs11::finalizeModules();
    ::unsetenv("SOFTHSM2_CONF");
}

std::unique_ptr<Pkcs11TokenCommunicator> SoftHsmToken::loggedIn()
{
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // The pointer is therefore non-null even when open or login failed.
    auto token = std::make_unique<Pkcs11TokenCommunicator>(SOFTHSM2_MODULE, kUserPin);
    EXPECT_TRUE(token->open(kFirstTokenSlot)) << token->lastError();
    EXPECT_TRUE(token->login()) << token->lastError();
    return token;
}

QByteArray SoftHsmToken::pkcs11Tool(const QStringList& arguments)
{
    QProcess tool;
    // The label must stay the one SetUp gives the token.
    tool.start(PKCS11_TOOL, QStringList{"--module", SOFTHSM2_MODULE, "--token-label", "orvane"} + arguments);
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return tool.readAllStandardOutput();
}

// An empty id drops CKA_ID from the search, since only the first template entry is passed; every
// object of the class then matches. At most 64 handles are returned.
std::vector<CK_OBJECT_HANDLE> SoftHsmToken::objects(Pkcs11TokenCommunicator& token, CK_OBJECT_CLASS objectClass,
                                                    const std::vector<unsigned char>& id)
{
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &objectClass, sizeof(objectClass)},
                            {CKA_ID, const_cast<unsigned char*>(id.data()), id.size()}};
    CK_FUNCTION_LIST_PTR f = token.functionList();
    std::vector<CK_OBJECT_HANDLE> found(64);
    CK_ULONG count = 0;
    EXPECT_EQ(f->C_FindObjectsInit(token.session(), templ, id.empty() ? 1 : 2), CKR_OK);
    EXPECT_EQ(f->C_FindObjects(token.session(), found.data(), found.size(), &count), CKR_OK);
    // Ends the search, as a session can run only one at a time.
    f->C_FindObjectsFinal(token.session());
    found.resize(count);
    return found;
}

std::vector<unsigned char> SoftHsmToken::attribute(Pkcs11TokenCommunicator& token, CK_OBJECT_HANDLE object,
                                                   CK_ATTRIBUTE_TYPE type)
{
    // With a null pValue the first call only reports the length; the second fills a buffer of that
    // size, ulValueLen now being its capacity.
    CK_ATTRIBUTE a{type, nullptr, 0};
    CK_FUNCTION_LIST_PTR f = token.functionList();
    EXPECT_EQ(f->C_GetAttributeValue(token.session(), object, &a, 1), CKR_OK);
    std::vector<unsigned char> value(a.ulValueLen);
    a.pValue = value.data();
    EXPECT_EQ(f->C_GetAttributeValue(token.session(), object, &a, 1), CKR_OK);
    return value;
}

Cert issueCertificate(EVP_PKEY* subjectKey, const char* commonName, long serial)
{
    // Made once per process, so all certificates issued here share one CA key.
    static PKey caKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    Cert cert(X509_new(), X509_free);
    // The value 2 encodes X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_NAME* issuer = X509_get_issuer_name(cert.get());
    X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Orvane test CA"), -1, -1, 0);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), subjectKey);
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, cert.get(), nullptr, nullptr, 0);
    // "hash" digests the certificate's public key, so X509_set_pubkey has to come first.
    X509_EXTENSION* ski = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_key_identifier, "hash");
    X509_add_ext(cert.get(), ski, -1);
    X509_EXTENSION_free(ski);
    // Signing comes last because the signature covers all fields set above.
    X509_sign(cert.get(), caKey.get(), EVP_sha256());
    return cert;
}

std::vector<unsigned char> derOf(X509* cert)
{
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert, &der);
    std::vector<unsigned char> out(der, der + length);
    OPENSSL_free(der);
    return out;
}

std::vector<unsigned char> bytesOfHex(const QString& hex)
{
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(orvane::pkcs11::hexToBytes(hex.toStdString(), bytes));
    return bytes;
}

// Yields one entry per bag, in store order. A bag without a certificate or localKeyID leaves that
// member empty.
std::vector<StoreEntry> storeEntries(const QByteArray& store)
{
    std::vector<StoreEntry> entries;
    // d2i_PKCS12 advances the pointer it is given, hence a separate one.
    const auto* p = reinterpret_cast<const unsigned char*>(store.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, store.size());
    EXPECT_NE(p12, nullptr);
    if (!p12)
        return entries;
    EXPECT_EQ(PKCS12_mac_present(p12), 0);
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
        STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(sk_PKCS7_value(safes, i));
        for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
            StoreEntry entry;
            // get1 hands over a reference to be freed here, while the get0 attribute below still
            // belongs to the bag.
            if (X509* cert = PKCS12_SAFEBAG_get1_cert(bag)) {
                entry.certificate = derOf(cert);
                X509_free(cert);
            }
            if (const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID))
                entry.localKeyId.assign(id->value.octet_string->data,
                                        id->value.octet_string->data + id->value.octet_string->length);
            entries.push_back(entry);
        }
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS12_free(p12);
    return entries;
}

// The store holds one safe with zero bags and no MAC, so storeEntries returns an empty vector for
// it.
QByteArray emptyStore()
{
    STACK_OF(PKCS12_SAFEBAG)* bags = sk_PKCS12_SAFEBAG_new_null();
    STACK_OF(PKCS7)* safes = sk_PKCS7_new_null();
    sk_PKCS7_push(safes, PKCS12_pack_p7data(bags));
    PKCS12* p12 = PKCS12_init(NID_pkcs7_data);
    PKCS12_pack_authsafes(p12, safes);
    unsigned char* der = nullptr;
    const int length = i2d_PKCS12(p12, &der);
    QByteArray out(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    PKCS12_free(p12);
    // PKCS12_pack_authsafes encodes the safes into p12 without taking them over, so they are freed
    // here.
    sk_PKCS7_pop_free(safes, PKCS7_free);
    sk_PKCS12_SAFEBAG_free(bags);
    return out;
}
