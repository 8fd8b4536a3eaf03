// Key pick-up from an existing container or token key, and the renewal it leads to: the letter
// sent to a local certificate service and the issued certificate put into the key storage.
#include "certificate_replacement.h"
#include "csr_test_support.h"
#include "csrgeneratordlg.h"
#include "newkeyflow.h"
#include "quarn_test_server.h"
#include "quarnclient.h"
#include "selectcontainerdlg.h"
#include "subject_attributes.h"
#include "test_support.h"
#include "token_fixture.h"
#include "velk_pkcs7_lib.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

using namespace csrtest;

namespace {

const char kContainerPassword[] = "container-pw";

struct Attributes {
    const char* cn = "Petrenko Ivan";
    const char* o = "Orvane";
    const char* ou = "Security";
    const char* street = "Khreshchatyk 1";
    const char* c = "UA";
    const char* tin = "1234567890";
    const char* dem = "19900101-12345";
};

X509_NAME* subjectOf(const Attributes& a)
{
    char error[1024] = {};
    X509_NAME* name = X509_NAME_new();
    const std::pair<int, const char*> entries[] = {{NID_commonName, a.cn},       {NID_organizationName, a.o},
                                                   {NID_organizationalUnitName, a.ou}, {NID_streetAddress, a.street},
                                                   {NID_countryName, a.c},       {tinNid(error), a.tin},
                                                   {demRegisterNumNid(error), a.dem}};
    for (const auto& [nid, value] : entries)
        if (value)
            addSubjectEntry(error, name, nid, value);
    return name;
}

// A PKCS#12 container with the key and a certificate of the tests' CA.
QString writeContainer(const QTemporaryDir& dir, EVP_PKEY* key, const Attributes& a, const char* password = kContainerPassword)
{
    X509_NAME* name = subjectOf(a);
    CertPtr certificate = issueTestCertificate(key, name, {{"subjectKeyIdentifier", "hash"}}, 7);
    X509_NAME_free(name);
    PKCS12* p12 = PKCS12_create(password, nullptr, key, certificate.get(), nullptr, 0, 0, 0, 0, 0);
    unsigned char* out = nullptr;
    const int length = i2d_PKCS12(p12, &out);
    PKCS12_free(p12);
    const QString path = dir.filePath(QStringLiteral("old.pfx"));
    csrtest::writeFile(path, QByteArray(reinterpret_cast<const char*>(out), length));
    OPENSSL_free(out);
    return path;
}

class RecordingPrompts : public CsrFormPrompts {
public:
    bool askPassword(QWidget*, const QString&, QString& password) override
    {
        ++passwordPrompts;
        if (passwords.isEmpty())
            return false;
        password = passwords.takeFirst();
        return true;
    }
    bool askYesNo(QWidget*, const QString&, const QString& text) override
    {
        questions << text;
        return yes;
    }
    // The entry whose serialized id ends with `wantedId`; the first when none is wanted.
    int chooseCertificate(QWidget*, const QList<Pkcs11IdEntry>& entries) override
    {
        offered = entries.size();
        for (int i = 0; i < entries.size(); ++i)
            if (!wantedId.isEmpty() && entries[i].serializedId.endsWith(wantedId, Qt::CaseInsensitive))
                return i;
        return wantedId.isEmpty() ? 0 : -1;
    }
    QString wantedId;
    int offered = 0;
    QStringList passwords;
    int passwordPrompts = 0;
    QStringList questions;
    bool yes = true;
};

struct PickupForm {
    PickupForm()
    {
        form.setPickupPrompts(&prompts);
        form.setErrorReporter([this](QWidget*, const QString& title, const QString& text) { errors << title + "|" + text; });
    }
    QLineEdit* edit(const char* name) { return form.findChild<QLineEdit*>(QString::fromLatin1(name)); }
    CSRGeneratorDlg form;
    RecordingPrompts prompts;
    QStringList errors;
};

} // namespace

TEST(KeyPickup, FromAContainer)
{
    QTemporaryDir dir;
    PKeyPtr ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    const QString path = writeContainer(dir, ec.get(), {});
    PickupForm f;
    ASSERT_TRUE(f.form.setKeyStorage(0, path, QString()));
    f.prompts.passwords << QString::fromLatin1(kContainerPassword);
    f.form.on_m_pickupFromKeyStorageButton_clicked();
    ASSERT_TRUE(f.errors.isEmpty()) << f.errors.join(';').toStdString();
    EXPECT_EQ(f.prompts.passwordPrompts, 1);
    EXPECT_EQ(f.form.windowTitle(), QStringLiteral("Generate certificate signing request: picked up from existing key"));
    const std::pair<const char*, const char*> filled[] = {
        {"m_CN", "Petrenko Ivan"}, {"m_O", "Orvane"}, {"m_OU", "Security"},       {"m_STREET", "Khreshchatyk 1"},
        {"m_C", "UA"},             {"m_TIN", "1234567890"}, {"m_DemRegisterNum", "19900101-12345"},
        {"m_password", kContainerPassword}};
    for (const auto& [name, value] : filled)
        EXPECT_EQ(f.edit(name)->text(), QString::fromUtf8(value)) << name;
    for (const char* locked : {"m_CN", "m_O", "m_OU", "m_STREET", "m_C", "m_password"})
        EXPECT_FALSE(f.edit(locked)->isEnabled()) << locked;
    for (const char* open : {"m_TIN", "m_DemRegisterNum", "m_passwordConfirmation"})
        EXPECT_TRUE(f.edit(open)->isEnabled()) << open;
    EXPECT_EQ(f.form.findChild<QComboBox*>(QStringLiteral("m_algorithm"))->currentData().toUInt(), CsrKeyEcdsa256);
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    QString keyId;
    f.form.pickedKey(certificate, key, keyId);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(key, ec.get()), 1);
    EXPECT_NE(certificate, nullptr);
    EXPECT_TRUE(keyId.isEmpty());

    // Typing the same password into the confirmation completes the form.
    f.edit("m_passwordConfirmation")->setFocus();
    QTest::keyClicks(f.edit("m_passwordConfirmation"), QString::fromLatin1(kContainerPassword));
    EXPECT_TRUE(f.form.findChild<QPushButton*>(QStringLiteral("m_okButton"))->isEnabled());
}

TEST(KeyPickup, RefusedContainers)
{
    QTemporaryDir dir;
    PKeyPtr ec(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    PKeyPtr otherCurve(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"), EVP_PKEY_free);
    PKeyPtr rsa3072(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(3072)), EVP_PKEY_free);
    Attributes noStreet;
    noStreet.street = nullptr;
    Attributes noRegistry;
    noRegistry.dem = nullptr;
    struct Row {
        const char* what;
        EVP_PKEY* key;
        Attributes attributes;
        QString password;
        QString error;
    };
    const QString good = QString::fromLatin1(kContainerPassword);
    const Row rows[] = {
        {"no street", ec.get(), noStreet, good, "Error|Error reading key data"},
        {"no registry number", ec.get(), noRegistry, good, "Error|Error reading key data"},
        {"EC on another curve", otherCurve.get(), {}, good, "Error|Error reading key data"},
        {"RSA 3072", rsa3072.get(), {}, good, "Error|Error reading key data"},
        {"wrong password", ec.get(), {}, "wrong", "Error|Invalid password"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = writeContainer(dir, row.key, row.attributes);
        PickupForm f;
        ASSERT_TRUE(f.form.setKeyStorage(0, path, row.password));
        f.form.on_m_pickupFromKeyStorageButton_clicked();
        EXPECT_EQ(f.errors, (QStringList{row.error, "Error|Pickup data from exist key failed."}));
        EXPECT_EQ(f.prompts.passwordPrompts, 0) << "the password is not asked again";
        EXPECT_EQ(f.form.windowTitle(), QStringLiteral("Generate certificate signing request"));
        EXPECT_TRUE(f.edit("m_CN")->isEnabled());
        X509* certificate = nullptr;
        EVP_PKEY* key = nullptr;
        QString keyId;
        f.form.pickedKey(certificate, key, keyId);
        EXPECT_EQ(certificate, nullptr);
        EXPECT_EQ(key, nullptr);
    }
    PickupForm missing;
    ASSERT_TRUE(missing.form.setKeyStorage(0, dir.filePath(QStringLiteral("none.pfx")), good));
    missing.form.on_m_pickupFromKeyStorageButton_clicked();
    EXPECT_EQ(missing.errors,
              (QStringList{"Error|Error opening key file (.pfx)", "Error|Pickup data from exist key failed."}));

    PickupForm cancelled;
    ASSERT_TRUE(cancelled.form.setKeyStorage(0, writeContainer(dir, ec.get(), {}), QString()));
    cancelled.form.on_m_pickupFromKeyStorageButton_clicked();
    EXPECT_TRUE(cancelled.errors.isEmpty()) << "a cancelled password is silent";
}

namespace {

const QByteArray kHealthy = R"({"modules":[{"type":"Quarn","status":"success"}]})";
const QByteArray kAllowed = R"({"enabled":"true","acceptSelfConfirmed":"true","acceptPretermChanged":"true"})";

// The service: takes the request out of the letter, checks the letter's signature by the old
// certificate, and issues the request.
HttpResponse issueFromLetter(const HttpRequest& request)
{
    const QJsonObject object = QJsonDocument::fromJson(request.body).object().value("x509object").toObject();
    const QByteArray letter = QByteArray::fromBase64(object.value("base64object").toString().toLatin1());
    const auto* p = reinterpret_cast<const unsigned char*>(letter.constData());
    VELK_PKCS7* p7 = d2i_VELK_PKCS7(nullptr, &p, letter.size());
    X509_REQ* csr = nullptr;
    if (!p7 || !VELK_PKCS7_get_req(p7, &csr)) {
        VELK_PKCS7_free(p7);
        return {"400 Bad Request", R"({"result":{"success":"false","message":"bad letter"}})", false};
    }
    CertPtr issued = issueTestCertificate(X509_REQ_get0_pubkey(csr), X509_REQ_get_subject_name(csr),
                                          {{"subjectKeyIdentifier", "hash"}}, 42);
    X509_REQ_free(csr);
    VELK_PKCS7_free(p7);
    QJsonObject x509{{"type", "2"}, {"base64object", QString::fromLatin1(csrtest::derOf(issued.get()).toBase64())}};
    return {"200 OK", QJsonDocument(QJsonObject{{"x509object", x509}}).toJson(), false};
}

// The road's own prompts, answered by the test: the form is picked up and confirmed.
class RenewalFlow : public NewKeyFlowPrompts {
public:
    int runForm(CSRGeneratorDlg& form) override
    {
        form.setPickupPrompts(&formPrompts);
        form.on_m_pickupFromKeyStorageButton_clicked();
        auto* confirmation = form.findChild<QLineEdit*>(QStringLiteral("m_passwordConfirmation"));
        confirmation->setFocus();
        QTest::keyClicks(confirmation, confirmationText);
        auto* tin = form.findChild<QLineEdit*>(QStringLiteral("m_TIN"));
        if (tin->text().isEmpty()) {
            tin->setFocus();
            QTest::keyClicks(tin, QStringLiteral("1234567890"));
        }
        return form.findChild<QPushButton*>(QStringLiteral("m_okButton"))->isEnabled() ? QDialog::Accepted
                                                                                        : QDialog::Rejected;
    }
    QString saveRequestPath(QWidget*, const QString&) override { return chosen; }
    void information(QWidget*, const QString& title, const QString& text) override { shown << title + "|" + text; }
    void critical(QWidget*, const QString& title, const QString& text) override { shown << title + "|" + text; }
    bool askYesNo(QWidget*, const QString& title, const QString& text) override
    {
        shown << "ask|" + title;
        return !text.startsWith(QLatin1String("Remove the renewed key")) || removeRenewed;
    }
    bool removeRenewed = true;
    bool askServiceAddress(QWidget*, QString& value) override
    {
        ++addressPrompts;
        value = address;
        return true;
    }
    void prepareClient(QuarnClient& client) override { client.setTransferTimeout(5000); }

    RecordingPrompts formPrompts;
    QString confirmationText;
    QString chosen;
    QString address;
    QStringList shown;
    int addressPrompts = 0;
};

} // namespace

TEST(Renewal, ByPickupFromAContainerCompletesTheNewContainer)
{
    IsolatedHome home;
    qputenv("no_proxy", "127.0.0.1,localhost");
    QuarnTestServer server;
    server.reply("/health", "200 OK", kHealthy);
    server.reply("/issuingRestrictions", "200 OK", kAllowed);
    server.on("/issue", issueFromLetter);

    QTemporaryDir dir;
    PKeyPtr oldKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    SelectContainerDlg dialog;
    dialog.setContainerType(SelectContainerDlg::FileContainer);
    dialog.setContainerPath(writeContainer(dir, oldKey.get(), {}));
    dialog.setPassword(QString::fromLatin1(kContainerPassword));

    RenewalFlow flow;
    flow.confirmationText = QString::fromLatin1(kContainerPassword);
    flow.chosen = dir.filePath(QStringLiteral("renewed.p10"));
    flow.address = server.address();
    runNewKeyFlow(dialog, flow);

    const QString container = dir.filePath(QStringLiteral("renewed.pfx"));
    const QString letter = dir.filePath(QStringLiteral("renewed.rq7"));
    ASSERT_GE(flow.shown.size(), 3) << flow.shown.join(';').toStdString();
    EXPECT_EQ(flow.shown.at(0),
              QStringLiteral("Orvane-VPN Client|The certificate signing request created successfully and saved in \"%1\"\n"
                             "The certificate signing request letter created successfully and  saved in \"%2\"\n"
                             "The key with request saved in \"%3\"")
                  .arg(flow.chosen, letter, container));
    EXPECT_EQ(flow.shown.at(1), QStringLiteral("ask|Certificate issuing"));
    EXPECT_EQ(flow.shown.at(2), QStringLiteral("Orvane-VPN Client|Key was successfully updated!"))
        << flow.shown.join(';').toStdString();
    EXPECT_EQ(flow.addressPrompts, 1) << "no address set: asked before the first health check";
    EXPECT_EQ(server.paths(), (QList<QByteArray>{"/health", "/issuingRestrictions", "/issue"}));

    // The completed container opens with the password and holds the new key with its certificate.
    const QByteArray der = csrtest::readFile(container);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, der.size());
    ASSERT_NE(p12, nullptr);
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    ASSERT_EQ(PKCS12_parse(p12, kContainerPassword, &key, &certificate, nullptr), 1);
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(X509_check_private_key(certificate, key), 1);
    EXPECT_NE(EVP_PKEY_eq(key, oldKey.get()), 1) << "a new key";
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(certificate)), 42);
    X509_free(certificate);
    EVP_PKEY_free(key);
    PKCS12_free(p12);
}

namespace {

class RenewalOnToken : public SoftHsmToken {
protected:
    void SetUp() override
    {
        SoftHsmToken::SetUp();
        ::setenv("ORVANE_PKCS11_MODULE", SOFTHSM2_MODULE, 1);
        setCsrTokenModulePath(SOFTHSM2_MODULE);
        auto token = loggedIn();
        TokenSlotInfo* records = nullptr;
        CK_ULONG count = 0;
        ASSERT_TRUE(token->listTokens(&records, &count));
        m_serial = QString::fromLatin1(records[0].serialNumber, 16);
        std::free(records);
    }
    void TearDown() override
    {
        ::unsetenv("ORVANE_PKCS11_MODULE");
        SoftHsmToken::TearDown();
    }
    // An EC key pair imported by pkcs11-tool under an id, and its certificate.
    void importKey(EVP_PKEY* key, const QString& id = QStringLiteral("0a0b"), long serial = 8)
    {
        auto der = [this](const char* name, const QByteArray& bytes) {
            const QString path = m_dir.filePath(QString::fromLatin1(name));
            csrtest::writeFile(path, bytes);
            return path;
        };
        unsigned char* out = nullptr;
        int length = i2d_PrivateKey(key, &out);
        const QString keyDer = der("k.der", QByteArray(reinterpret_cast<char*>(out), length));
        OPENSSL_free(out);
        out = nullptr;
        length = i2d_PUBKEY(key, &out);
        const QString pubDer = der("p.der", QByteArray(reinterpret_cast<char*>(out), length));
        OPENSSL_free(out);
        Attributes a;
        a.cn = "Token User";
        X509_NAME* name = subjectOf(a);
        X509_NAME_add_entry_by_txt(name, "serialNumber", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("TINUA-1"),
                                   -1, -1, 0);
        CertPtr certificate = issueTestCertificate(key, name, {{"subjectKeyIdentifier", "hash"}}, serial);
        X509_NAME_free(name);
        const QString certDer = der("c.der", csrtest::derOf(certificate.get()));
        const QStringList login{"--login", "--pin", kUserPin};
        pkcs11Tool(login + QStringList{"--write-object", keyDer, "--type", "privkey", "--id", id, "--label", "k"});
        pkcs11Tool(login + QStringList{"--write-object", pubDer, "--type", "pubkey", "--id", id, "--label", "p"});
        // The certificate goes in as the client places it: with the token's store object.
        auto token = loggedIn();
        ASSERT_TRUE(token->insertCertificate(id, certDer)) << token->lastError();
    }
    // The whole renewal by pick-up against a test certificate service; the user answers the
    // question whether the renewed key goes.
    void renewByPickup(bool removeRenewed);
    QString m_serial;
};

} // namespace

void RenewalOnToken::renewByPickup(bool removeRenewed)
{
    IsolatedHome home;
    qputenv("no_proxy", "127.0.0.1,localhost");
    PKeyPtr oldKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    importKey(oldKey.get());
    QuarnTestServer server;
    server.reply("/health", "200 OK", kHealthy);
    server.reply("/issuingRestrictions", "200 OK", kAllowed);
    server.on("/issue", issueFromLetter);

    QTemporaryDir dir;
    SelectContainerDlg dialog;
    dialog.setContainerType(SelectContainerDlg::ActiveToken);
    dialog.setContainerPath(QStringLiteral("SoftHSM [SoftHSM v2] s/n:") + m_serial);
    dialog.setPassword(QString::fromLatin1(kUserPin));

    RenewalFlow flow;
    flow.removeRenewed = removeRenewed;
    flow.confirmationText = QString::fromLatin1(kUserPin);
    flow.chosen = dir.filePath(QStringLiteral("token.p10"));
    flow.address = server.address();
    runNewKeyFlow(dialog, flow);

    // The one certificate was offered from openvpn's listing of the token.
    ASSERT_EQ(flow.formPrompts.questions.size(), 1);
    EXPECT_EQ(flow.formPrompts.questions.first(), QStringLiteral("Use this key from token?\nToken User (TINUA-1)"));
    ASSERT_GE(flow.shown.size(), 3) << flow.shown.join(';').toStdString();
    EXPECT_EQ(flow.shown.at(0),
              QStringLiteral("Orvane-VPN Client|The certificate signing request created successfully and saved in \"%1\"\n"
                             "The certificate signing request letter created successfully and  saved in \"%2\"\n")
                  .arg(flow.chosen, dir.filePath(QStringLiteral("token.rq7"))));
    EXPECT_EQ(flow.shown.at(2), QStringLiteral("Orvane-VPN Client|Key was successfully updated!"))
        << flow.shown.join(';').toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("token.pfx"))));

    // The issued certificate (serial 42) sits beside the new key; the renewed key pair and its
    // certificate go, by the renewed key's id, only when the user says so.
    EXPECT_TRUE(flow.shown.contains(QStringLiteral("ask|Orvane-VPN Client"))) << flow.shown.join(';').toStdString();
    const QByteArray certificates = pkcs11Tool({"--list-objects", "--type", "cert"});
    EXPECT_EQ(certificates.count("Certificate Object"), removeRenewed ? 1 : 2) << certificates.toStdString();
    EXPECT_TRUE(certificates.contains("serial:     2A")) << certificates.toStdString();
    const QByteArray keys = pkcs11Tool({"--login", "--pin", kUserPin, "--list-objects", "--type", "privkey"});
    EXPECT_EQ(keys.count("Private Key Object"), removeRenewed ? 1 : 2) << keys.toStdString();
    EXPECT_EQ(keys.contains("ID:         0a0b"), !removeRenewed) << keys.toStdString();
}

TEST_F(RenewalOnToken, ByPickupInsertsTheIssuedCertificateAndRemovesTheRenewedKeyWhenAsked)
{
    renewByPickup(true);
}

TEST_F(RenewalOnToken, ByPickupKeepsTheRenewedKeyUnlessAsked)
{
    renewByPickup(false);
}

// Two keys of one person with the same subject: the user picks which one is renewed, and the
// form keeps that key's id and certificate — not the first the token lists.
TEST_F(RenewalOnToken, PickupTakesTheChosenOfTwoCertificatesWithOneSubject)
{
    IsolatedHome home;
    PKeyPtr first(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    PKeyPtr second(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    importKey(first.get(), QStringLiteral("0a0b"), 8);
    importKey(second.get(), QStringLiteral("0c0d"), 9);
    for (const auto& [wanted, key] : {std::pair{QStringLiteral("0c0d"), second.get()},
                                      std::pair{QStringLiteral("0a0b"), first.get()}}) {
        SCOPED_TRACE(wanted.toStdString());
        PickupForm f;
        ASSERT_TRUE(f.form.setKeyStorage(SelectContainerDlg::ActiveToken,
                                         QStringLiteral("SoftHSM [SoftHSM v2] s/n:") + m_serial,
                                         QString::fromLatin1(kUserPin)));
        f.prompts.wantedId = wanted;
        f.form.on_m_pickupFromKeyStorageButton_clicked();
        ASSERT_TRUE(f.errors.isEmpty()) << f.errors.join(';').toStdString();
        EXPECT_EQ(f.prompts.offered, 2);
        X509* certificate = nullptr;
        EVP_PKEY* picked = nullptr;
        QString keyId;
        f.form.pickedKey(certificate, picked, keyId);
        EXPECT_EQ(keyId.toLower(), wanted);
        ASSERT_NE(certificate, nullptr);
        EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(certificate), key), 1);
        f.form.releasePickedKey();
    }
    // Cancelling the choice picks nothing.
    PickupForm f;
    ASSERT_TRUE(f.form.setKeyStorage(SelectContainerDlg::ActiveToken, QStringLiteral("SoftHSM [SoftHSM v2] s/n:") + m_serial,
                                     QString::fromLatin1(kUserPin)));
    f.prompts.wantedId = QStringLiteral("ffff");
    f.form.on_m_pickupFromKeyStorageButton_clicked();
    X509* certificate = nullptr;
    EVP_PKEY* picked = nullptr;
    QString keyId;
    f.form.pickedKey(certificate, picked, keyId);
    EXPECT_EQ(picked, nullptr);
    EXPECT_TRUE(keyId.isEmpty());
}

TEST_F(RenewalOnToken, IssuedCertificateFilePlacedBesideItsKeyPair)
{
    IsolatedHome home;
    PKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    X509_NAME* name = subjectOf({});
    CertPtr certificate = issueTestCertificate(key.get(), name, {{"subjectKeyIdentifier", "hash"}}, 9);
    X509_NAME_free(name);
    const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(certificate.get());
    const QString id = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(ski)), ASN1_STRING_length(ski)).toHex());
    unsigned char* out = nullptr;
    const int length = i2d_PrivateKey(key.get(), &out);
    const QString keyDer = m_dir.filePath(QStringLiteral("k.der"));
    csrtest::writeFile(keyDer, QByteArray(reinterpret_cast<char*>(out), length));
    OPENSSL_free(out);
    pkcs11Tool({"--login", "--pin", kUserPin, "--write-object", keyDer, "--type", "privkey", "--id", id, "--label", "k"});
    out = nullptr;
    const int publicLength = i2d_PUBKEY(key.get(), &out);
    const QString pubDer = m_dir.filePath(QStringLiteral("p.der"));
    csrtest::writeFile(pubDer, QByteArray(reinterpret_cast<char*>(out), publicLength));
    OPENSSL_free(out);
    pkcs11Tool({"--login", "--pin", kUserPin, "--write-object", pubDer, "--type", "pubkey", "--id", id, "--label", "k"});
    ASSERT_TRUE(loggedIn()->writeData(emptyStore()));
    const QString der = m_dir.filePath(QStringLiteral("issued.cer"));
    csrtest::writeFile(der, csrtest::derOf(certificate.get()));
    const QString pem = m_dir.filePath(QStringLiteral("issued.pem"));
    csrtest::writeFile(pem, "-----BEGIN CERTIFICATE-----\n" + csrtest::derOf(certificate.get()).toBase64() +
                                "\n-----END CERTIFICATE-----\n");

    QStringList errors;
    QString chosen;
    CertificateReplacementPrompts prompts{[&](QWidget*) { return chosen; },
                                          [&](QWidget*, const QString& title, const QString& text) {
                                              errors << title + "|" + text;
                                          }};
    struct Row {
        QString file;
        QString pin;
        bool placed;
        QString error;
    };
    const Row rows[] = {
        {QString(), kUserPin, false, QString()},
        {pem, kUserPin, false, "Error|Failed insertion certificate to token"},
        {der, "00000000", false, "Error|Wrong token password"},
        {der, kUserPin, true, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        errors.clear();
        chosen = row.file;
        EXPECT_EQ(replaceCertificateInContainer(nullptr, row.pin, prompts), row.placed);
        EXPECT_EQ(errors, row.error.isEmpty() ? QStringList() : QStringList{row.error}) << errors.join(';').toStdString();
    }
    const QByteArray certificates = pkcs11Tool({"--list-objects", "--type", "cert"});
    EXPECT_EQ(certificates.count("Certificate Object"), 1) << certificates.toStdString();
}
