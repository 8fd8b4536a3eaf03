// Another program's objects on a shared SoftHSM2 token through every token road of the client:
// new key and request, certificate insertion, renewal, a failed request, deletion. Each foreign
// object keeps every attribute, and its SoftHSM2 object file keeps every byte.
#include "token_fixture.h"

#include "csr_errors.h"
#include "csrgenerator.h"
#include "pkcs11_hex.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace
{

// Answers the client's questions without a dialog, so generateCsr runs unattended. Overwriting is
// agreed to because request() reuses the same req.* file names: the renewal writes over what the
// first request left.
class NoPrompts : public CsrPrompts
{
public:
    // Returns false and leaves the QString untouched. The tests don't depend on this prompt for
    // the PIN, as request() hands kUserPin to generateCsr directly.
    bool askTokenPin(QWidget*, QString&) override { return false; }
    bool confirmOverwrite(QWidget*, const QString&) override { return true; }
};

// The subject our own certificates carry; some foreign certificates carry it too.
constexpr char kSharedName[] = "Test User";

// One key pair of the other program. idHex is used in two forms: as text for pkcs11-tool's --id,
// and through bytesOfHex for searches, where "0a0b" becomes the two bytes 0x0a 0x0b. The key pair
// and its certificate share that id.
struct ForeignPair {
    const char* idHex;
    const char* keyType; // pkcs11-tool --key-type
    const char* certificateName; // null: no certificate
};

// One starting state of the token. The name also becomes part of the test's name, so it has to be
// unique in the list and made of letters, digits and underscores.
struct Case {
    const char* name;
    std::vector<ForeignPair> pairs;
    bool preparedStore = false; // the token's vendor made the store object
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// struct would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Attribute values of one object, as the module answers them (absent ones answer an error code).
using Attributes = std::map<CK_ATTRIBUTE_TYPE, std::pair<CK_RV, std::vector<unsigned char>>>;

// The attributes that snapshot() reads and expectForeignIntact() compares. A change in an
// attribute missing from this list would show only in the object file bytes. CKA_CLASS and CKA_ID
// have to stay in, because expectForeignIntact() fetches them with at(), which throws when the key
// is absent.
const CK_ATTRIBUTE_TYPE kAttributeTypes[] = {
    CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL, CKA_APPLICATION, CKA_VALUE, CKA_OBJECT_ID, CKA_CERTIFICATE_TYPE,
    CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_TRUSTED, CKA_CERTIFICATE_CATEGORY, CKA_CHECK_VALUE, CKA_KEY_TYPE, CKA_SUBJECT,
    CKA_ID, CKA_SENSITIVE, CKA_ENCRYPT, CKA_DECRYPT, CKA_WRAP, CKA_UNWRAP, CKA_SIGN, CKA_SIGN_RECOVER, CKA_VERIFY,
    CKA_VERIFY_RECOVER, CKA_DERIVE, CKA_START_DATE, CKA_END_DATE, CKA_MODULUS, CKA_MODULUS_BITS,
    CKA_PUBLIC_EXPONENT, CKA_EXTRACTABLE, CKA_LOCAL, CKA_NEVER_EXTRACTABLE, CKA_ALWAYS_SENSITIVE,
    CKA_KEY_GEN_MECHANISM, CKA_MODIFIABLE, CKA_COPYABLE, CKA_DESTROYABLE, CKA_EC_PARAMS, CKA_EC_POINT,
    CKA_ALWAYS_AUTHENTICATE, CKA_WRAP_WITH_TRUSTED, CKA_PUBLIC_KEY_INFO,
};

// Records the foreign objects once, before the client acts, in two independent ways: as attributes
// answered by the module and as raw files on disk. The test then calls expectForeignIntact() after
// each step, so a failure names the step that did the damage.
class ForeignObjects : public SoftHsmToken, public ::testing::WithParamInterface<Case>
{
protected:
    // The order matters: foreign objects first, then the baseline, then the optional store. The
    // client's own objects appear later, so they can't end up in the baseline.
    void SetUp() override
    {
        SoftHsmToken::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be checked here before the token is used.
        if (HasFatalFailure())
            return;
        setCsrTokenModulePath(SOFTHSM2_MODULE);
        // The other program's objects, made by pkcs11-tool, before the client touches the token.
        for (const ForeignPair& pair : GetParam().pairs) {
            pkcs11Tool({"--login", "--pin", kUserPin, "--keypairgen", "--key-type", pair.keyType, "--id", pair.idHex,
                        "--label", "other program"});
            if (!pair.certificateName)
                continue;
            const QString publicPath = m_dir.filePath(QStringLiteral("foreign.pub"));
            // The public key is read back from the token because the certificate must be issued
            // for the pair that pkcs11-tool has just generated. d2i_PUBKEY expects the file to
            // hold a DER SubjectPublicKeyInfo.
            pkcs11Tool({"--read-object", "--type", "pubkey", "--id", pair.idHex, "--output-file", publicPath});
            QFile file(publicPath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray der = file.readAll();
            const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
            PKey publicKey(d2i_PUBKEY(nullptr, &p, der.size()), EVP_PKEY_free);
            ASSERT_TRUE(publicKey);
            // Foreign certificates get serial 99 while the client's get 1 and 2. With kSharedName,
            // a foreign certificate therefore matches ours in subject but differs in serial and
            // key.
            const QString certificatePath = writeDer("foreign.cer", derOf(issueCertificate(publicKey.get(), pair.certificateName, 99).get()));
            pkcs11Tool({"--login", "--pin", kUserPin, "--write-object", certificatePath, "--type", "cert", "--id",
                        pair.idHex, "--label", "other program"});
        }
        auto token = loggedIn();
        m_foreign = snapshot(*token);
        ASSERT_FALSE(m_foreign.empty());
        m_foreignFiles = objectFiles();
        // The store is written after both baselines are taken. The client changes this object as
        // it inserts and deletes, so counting it as foreign would make the later comparisons fail.
        if (GetParam().preparedStore) {
            ASSERT_TRUE(token->writeData(emptyStore())) << token->lastError();
        }
    }

    // Writes the bytes under the test's folder, replacing an earlier file of that name, and
    // returns the path. The QFile closes on return, so the content is flushed before a caller
    // passes the path to pkcs11-tool or insertCertificate.
    QString writeDer(const char* name, const std::vector<unsigned char>& der)
    {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(der.data()), static_cast<qint64>(der.size()));
        return file.fileName();
    }

    // Builds one attribute map for each object the session can see. The communicator must be
    // logged in, since PKCS#11 hides private objects from a public session and they would be
    // missing from the result.
    std::vector<Attributes> snapshot(Pkcs11TokenCommunicator& token)
    {
        std::vector<Attributes> all;
        CK_FUNCTION_LIST_PTR f = token.functionList();
        // Room for 256 handles, which is also the most that the single C_FindObjects call below
        // can return. The vector is then cut to the number found.
        std::vector<CK_OBJECT_HANDLE> handles(256);
        CK_ULONG count = 0;
        // A null template with zero attributes matches all visible objects, whatever their class
        // or id.
        EXPECT_EQ(f->C_FindObjectsInit(token.session(), nullptr, 0), CKR_OK);
        EXPECT_EQ(f->C_FindObjects(token.session(), handles.data(), handles.size(), &count), CKR_OK);
        // Ends the search. A session holds one active search at a time, so a later
        // C_FindObjectsInit on it would otherwise be refused.
        f->C_FindObjectsFinal(token.session());
        handles.resize(count);
        for (CK_OBJECT_HANDLE object : handles) {
            Attributes attributes;
            for (CK_ATTRIBUTE_TYPE type : kAttributeTypes) {
                // The first call has a null pValue and asks for the length alone; the second
                // fetches the bytes into a buffer of that size.
                CK_ATTRIBUTE a{type, nullptr, 0};
                CK_RV rv = f->C_GetAttributeValue(token.session(), object, &a, 1);
                std::vector<unsigned char> value;
                // A sensitive value, such as the CKA_VALUE of a private key, answers an error
                // instead of a length. It is then kept as that error code with no bytes, so a key
                // that later became readable would also count as changed.
                if (rv == CKR_OK && a.ulValueLen != CK_UNAVAILABLE_INFORMATION) {
                    value.resize(a.ulValueLen);
                    a.pValue = value.data();
                    rv = f->C_GetAttributeValue(token.session(), object, &a, 1);
                }
                attributes[type] = {rv, value};
            }
            all.push_back(attributes);
        }
        return all;
    }

    // Every SoftHSM2 object file of the token folder with its bytes.
    std::map<QString, QByteArray> objectFiles()
    {
        // Keyed by full path, so a file that was removed and written again under another name
        // counts as gone, even with equal content.
        std::map<QString, QByteArray> files;
        QDirIterator it(m_dir.filePath(QStringLiteral("tokens")), {QStringLiteral("*.object")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String("/token.object")))
                continue; // the token's own record (PIN counters, generation)
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            files[path] = file.readAll();
        }
        return files;
    }

    // Compares the token with the baseline from SetUp through a newly opened login. It checks
    // three things: the foreign attributes, the number of objects under each foreign id, and the
    // object files. New objects and files are accepted, because the client is expected to add its
    // own.
    void expectForeignIntact(const char* step)
    {
        SCOPED_TRACE(step);
        auto token = loggedIn();
        const std::vector<Attributes> now = snapshot(*token);
        for (const Attributes& foreign : m_foreign) {
            // Whole maps are compared, and handles are not part of them, so renumbering between
            // sessions does no harm. A count of 0 means the object changed or vanished; 2 means an
            // identical copy appeared.
            const auto found = std::count(now.begin(), now.end(), foreign);
            const auto& id = foreign.at(CKA_ID).second;
            CK_OBJECT_CLASS objectClass = 0;
            const auto& classBytes = foreign.at(CKA_CLASS).second;
            // The class is needed just for the failure message. The copy is limited to the shorter
            // of the two sizes, so an empty or short answer leaves the remaining bytes zero.
            std::memcpy(&objectClass, classBytes.data(), std::min(classBytes.size(), sizeof objectClass));
            EXPECT_EQ(found, 1) << "foreign object of id " << orvane::pkcs11::bytesToHex(id) << ", class "
                                << objectClass;
        }
        // Nothing else answers for a foreign id.
        for (const ForeignPair& pair : GetParam().pairs) {
            // Catches a client object stored under a foreign id, which the attribute comparison
            // would miss. For "0102" without a certificate the expected counts are 1 private key,
            // 1 public key and 0 certificates.
            const auto id = bytesOfHex(QString::fromLatin1(pair.idHex));
            EXPECT_EQ(objects(*token, CKO_PRIVATE_KEY, id).size(), 1u);
            EXPECT_EQ(objects(*token, CKO_PUBLIC_KEY, id).size(), 1u);
            EXPECT_EQ(objects(*token, CKO_CERTIFICATE, id).size(), pair.certificateName ? 1u : 0u);
        }
        const auto files = objectFiles();
        for (const auto& [path, bytes] : m_foreignFiles) {
            const auto it = files.find(path);
            // Fatal, unlike the other checks here, because the next line dereferences the
            // iterator. It ends this function but not the test that called it.
            ASSERT_NE(it, files.end()) << path.toStdString() << " is gone";
            EXPECT_EQ(it->second, bytes) << path.toStdString() << " changed";
        }
    }

    // Runs generateCsr for an ECDSA key with the shared subject. With the defaults it asks for a
    // new key; with the old certificate, key and id it is a renewal. The error text and newKeyId
    // are cleared first, so nothing from an earlier call can pass for this call's result.
    bool request(QString& newKeyId, X509* oldCertificate = nullptr, EVP_PKEY* oldKey = nullptr,
                 const QString& oldKeyId = {}, const QString& requestPath = {})
    {
        CsrSubject subject;
        subject.commonName = kSharedName;
        subject.country = "UA";
        subject.taxpayerNumber = "3012345678";
        subject.algorithm = CsrKeyEcdsa256;
        subject.tokenSlot = -1;
        std::memset(m_error, 0, sizeof m_error);
        newKeyId.clear();
        return generateCsr(m_error, subject, oldCertificate, oldKey,
                           requestPath.isEmpty() ? m_dir.filePath(QStringLiteral("req.p10")) : requestPath,
                           m_dir.filePath(QStringLiteral("req.rq7")), m_dir.filePath(QStringLiteral("req.pfx")),
                           QString::fromLatin1(kUserPin), ActiveTokenContainer, oldKeyId, newKeyId, -1, nullptr,
                           &m_prompts);
    }

    // A certificate with the shared subject for the token key of that id, as a file.
    QString certificateFor(Pkcs11TokenCommunicator& token, const QString& keyId, long serial, Cert* out = nullptr)
    {
        // Has to agree with the CsrKeyEcdsa256 that request() asks for, since the token's public
        // key is read as this type.
        int type = EVP_PKEY_EC;
        CK_OBJECT_HANDLE publicHandle = 0;
        const auto id = bytesOfHex(keyId);
        const auto found = objects(token, CKO_PUBLIC_KEY, id);
        // EXPECT is used instead of ASSERT because a fatal assertion needs a function returning
        // void. The search goes on with handle 0, the invalid PKCS#11 handle, when no key is
        // found.
        EXPECT_EQ(found.size(), 1u);
        publicHandle = found.empty() ? 0 : found[0];
        PKey publicKey(token.publicKey(&publicHandle, nullptr, &type), EVP_PKEY_free);
        EXPECT_TRUE(publicKey);
        Cert cert = issueCertificate(publicKey.get(), kSharedName, serial);
        // Successive calls write the same issued.cer, so a returned path has to be used before the
        // next certificate is issued.
        const QString path = writeDer("issued.cer", derOf(cert.get()));
        if (out)
            *out = std::move(cert);
        return path;
    }

    // Baseline attributes, filled once in SetUp and not updated afterwards, so damage from an
    // early step keeps showing in the later checks.
    std::vector<Attributes> m_foreign;
    std::map<QString, QByteArray> m_foreignFiles;
    NoPrompts m_prompts;
    char m_error[kCsrErrorTextSize] = {};
};

} // namespace

// One long scenario in which the steps build on each other: the renewal needs the first key's
// certificate on the token, and the deletion needs both keys. Blocks limit the life of each
// communicator, so it is gone before expectForeignIntact() opens its own.
TEST_P(ForeignObjects, SurviveEveryTokenRoad)
{
    // New key and request.
    QString first;
    ASSERT_TRUE(request(first)) << m_error;
    expectForeignIntact("new key and request");

    // Insertion of its certificate (the subject some foreign certificates share), twice.
    {
        auto token = loggedIn();
        const QString path = certificateFor(*token, first, 1);
        ASSERT_TRUE(token->insertCertificate(first, path)) << token->lastError();
        // Repeating the insertion must succeed without adding a second certificate under the same
        // id, which the count of 1 confirms.
        ASSERT_TRUE(token->insertCertificate(first, path)) << token->lastError();
        EXPECT_EQ(objects(*token, CKO_CERTIFICATE, bytesOfHex(first)).size(), 1u);
    }
    expectForeignIntact("insertion");

    // Renewal of that key, picked by its id, and insertion of the new key's certificate.
    QString renewed;
    {
        auto token = loggedIn();
        unsigned char* value = nullptr;
        CK_ULONG length = 0;
        ASSERT_TRUE(token->getCertificateValue(first.toLatin1().constData(), &value, &length)) << token->lastError();
        // d2i_X509 advances the pointer it is given, so it gets a copy. The original value is
        // still needed for std::free, as the buffer belongs to the caller.
        const unsigned char* p = value;
        Cert current(d2i_X509(nullptr, &p, static_cast<long>(length)), X509_free);
        std::free(value);
        ASSERT_TRUE(current);
        // Pairs the certificate's public key with the token key of that id. The id matters because
        // in some cases foreign certificates carry the same subject, so the subject alone would
        // not single out this key.
        PKey oldKey(token->tokenKey(X509_get0_pubkey(current.get()), first, QString::fromLatin1(kUserPin)),
                    EVP_PKEY_free);
        ASSERT_TRUE(oldKey);
        ASSERT_TRUE(request(renewed, current.get(), oldKey.get(), first)) << m_error;
    }
    expectForeignIntact("renewal request");
    {
        auto token = loggedIn();
        // The new certificate has the same subject as the first but serial 2 and another key. It
        // has to be placed beside the first one, not instead of it.
        ASSERT_TRUE(token->insertCertificate(renewed, certificateFor(*token, renewed, 2))) << token->lastError();
        // The renewed key stays until the user removes it by its id.
        EXPECT_EQ(objects(*token, CKO_PRIVATE_KEY, bytesOfHex(first)).size(), 1u);
        EXPECT_EQ(objects(*token, CKO_CERTIFICATE, bytesOfHex(first)).size(), 1u);
    }
    expectForeignIntact("insertion after renewal");

    // A request that fails after its key was made (the request file cannot be written) leaves
    // no key pair behind.
    {
        const QString blocked = m_dir.filePath(QStringLiteral("blocked.p10"));
        // A directory now occupies the request path, so opening it as a file for writing fails.
        ASSERT_TRUE(QDir().mkpath(blocked));
        auto token = loggedIn();
        const auto before = objects(*token, CKO_PRIVATE_KEY, {}).size();
        token.reset();
        QString failed;
        EXPECT_FALSE(request(failed, nullptr, nullptr, {}, blocked));
        token = loggedIn();
        // A key pair adds one private and one public object. Both counts are compared with the
        // earlier private count, so a leftover half of a pair is noticed too.
        EXPECT_EQ(objects(*token, CKO_PRIVATE_KEY, {}).size(), before);
        EXPECT_EQ(objects(*token, CKO_PUBLIC_KEY, {}).size(), before);
    }
    expectForeignIntact("failed request");

    // Deletion of both of our keys.
    {
        auto token = loggedIn();
        // The id is passed as hex text. The temporary from toLatin1() lives until the end of the
        // full expression, so the pointer is valid during the call.
        ASSERT_TRUE(token->deleteKeyContainer(first.toLatin1().constData())) << token->lastError();
        ASSERT_TRUE(token->deleteKeyContainer(renewed.toLatin1().constData())) << token->lastError();
        for (CK_OBJECT_CLASS c : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY, CKO_CERTIFICATE}) {
            EXPECT_TRUE(objects(*token, c, bytesOfHex(first)).empty());
            EXPECT_TRUE(objects(*token, c, bytesOfHex(renewed)).empty());
        }
        QByteArray store;
        // The store object must still be readable after both deletions; it is its entries that
        // have to be gone.
        ASSERT_TRUE(token->readData(store)) << token->lastError();
        EXPECT_TRUE(storeEntries(store).empty());
    }
    expectForeignIntact("deletion");
}

// The cases go from one foreign pair to four at once. In all_of_them two foreign certificates, one
// RSA and one EC, carry the client's subject, so after the first insertion three certificates
// share it, and after the renewal four. The prepared_store variants repeat a case with the store
// object already on the token.
INSTANTIATE_TEST_SUITE_P(
    SharedToken, ForeignObjects,
    ::testing::Values(Case{"pair_without_certificate", {{"0102", "EC:prime256v1", nullptr}}},
                      Case{"pair_with_certificate_of_our_subject", {{"0a0b", "rsa:2048", kSharedName}}},
                      Case{"pair_with_certificate_of_another_subject", {{"0c0d", "EC:prime256v1", "Someone Else"}}},
                      Case{"pair_with_certificate_of_our_subject_prepared_store",
                           {{"0a0b", "rsa:2048", kSharedName}},
                           true},
                      Case{"all_of_them",
                           {{"0102", "EC:prime256v1", nullptr},
                            {"0a0b", "rsa:2048", kSharedName},
                            {"0e0f", "EC:prime256v1", kSharedName},
                            {"0c0d", "EC:prime256v1", "Someone Else"}}},
                      Case{"all_of_them_prepared_store",
                           {{"0102", "EC:prime256v1", nullptr},
                            {"0a0b", "rsa:2048", kSharedName},
                            {"0e0f", "EC:prime256v1", kSharedName},
                            {"0c0d", "EC:prime256v1", "Someone Else"}},
                           true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
