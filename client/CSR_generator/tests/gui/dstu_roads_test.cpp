// The key roads with DSTU 4145 software containers, the engine loaded into the process: a new
// key and request from the key container dialog, the pick-up of a key from a container, and the
// renewal it leads to, through a local certificate service, up to the completed container.
#include "DSTU_pkcs.h"
#include "csr_test_support.h"
#include "csrgeneratordlg.h"
#include "engineloader.h"
#include "newkeyflow.h"
#include "pkcs12_parser.h"
#include "quarn_test_server.h"
#include "quarnclient.h"
#include "velk_pkcs7_lib.h"
#include "selectcontainerdlg.h"
#include "subject_attributes.h"
#include "test_support.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

using namespace csrtest;

namespace {

const char kPassword[] = "container-pw";

bool engineLoaded()
{
    static EngineHandle* engine = new EngineHandle; // kept to the end of the process
    if (!*engine) {
        QString error;
        *engine = loadCryptoEngine(error, QStringLiteral(ORVANE_ENGINE_MODULE));
    }
    return static_cast<bool>(*engine);
}

PKeyPtr dstuKey()
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(NID_dstu4145le, nullptr);
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context) <= 0 || EVP_PKEY_CTX_ctrl_str(context, "curve", "uacurve257") <= 0 ||
        EVP_PKEY_keygen(context, &key) <= 0)
        key = nullptr;
    EVP_PKEY_CTX_free(context);
    return PKeyPtr(key, EVP_PKEY_free);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using P12Ptr = std::unique_ptr<PKCS12, decltype(&PKCS12_free)>;
P12Ptr readContainer(const QString& path)
{
    const QByteArray der = fileBytes(path);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return P12Ptr(d2i_PKCS12(nullptr, &p, der.size()), PKCS12_free);
}

// The form takes all seven subject attributes from the certificate; the renewal letter names its
// signer by the subject key identifier.
CertPtr issueWithFullSubject(EVP_PKEY* key)
{
    char error[1024] = {};
    X509_NAME* name = X509_NAME_new();
    const std::pair<int, const char*> entries[] = {
        {NID_commonName, "Petrenko Ivan"}, {NID_organizationName, "Orvane"}, {NID_organizationalUnitName, "Security"},
        {NID_streetAddress, "Khreshchatyk 1"}, {NID_countryName, "UA"}, {tinNid(error), "1234567890"},
        {demRegisterNumNid(error), "19900101-12345"}};
    for (const auto& [nid, value] : entries)
        addSubjectEntry(error, name, nid, value);
    CertPtr issued = issueTestCertificate(key, name, {{"subjectKeyIdentifier", "hash"}}, 11);
    X509_NAME_free(name);
    return issued;
}

QString writeDstuContainer(const QTemporaryDir& dir, EVP_PKEY* key, const CertPtr& certificate)
{
    P12Ptr p12(dstu_PKCS12_create(kPassword, nullptr, key, certificate.get(), nullptr, 0, nullptr, 0), PKCS12_free);
    if (!p12)
        return {};
    unsigned char* out = nullptr;
    const int length = i2d_PKCS12(p12.get(), &out);
    const QString path = dir.filePath(QStringLiteral("old.pfx"));
    csrtest::writeFile(path, QByteArray(reinterpret_cast<const char*>(out), length));
    OPENSSL_free(out);
    return path;
}

class PasswordPrompts : public CsrFormPrompts {
public:
    bool askPassword(QWidget*, const QString&, QString& password) override
    {
        ++asked;
        if (answers.isEmpty())
            return false;
        password = answers.takeFirst();
        return true;
    }
    bool askYesNo(QWidget*, const QString&, const QString&) override { return true; }
    QStringList answers;
    int asked = 0;
};

class ScriptedFlow : public NewKeyFlowPrompts {
public:
    int runForm(CSRGeneratorDlg& form) override
    {
        auto type = [&form](const char* name, const QString& text) {
            auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(name));
            edit->setFocus();
            QTest::keyClicks(edit, text);
        };
        type("m_CN", QStringLiteral("Ivan Petrenko"));
        type("m_TIN", QStringLiteral("1234567890"));
        type("m_password", QString::fromLatin1(kPassword));
        type("m_passwordConfirmation", QString::fromLatin1(kPassword));
        auto* algorithm = form.findChild<QComboBox*>(QStringLiteral("m_algorithm"));
        algorithmText = algorithm->itemText(CsrKeyDstu4145_257);
        algorithm->setCurrentIndex(CsrKeyDstu4145_257);
        return form.findChild<QPushButton*>(QStringLiteral("m_okButton"))->isEnabled() ? QDialog::Accepted
                                                                                        : QDialog::Rejected;
    }
    QString saveRequestPath(QWidget*, const QString&) override { return chosen; }
    void information(QWidget*, const QString& title, const QString& text) override { shown << title + "|" + text; }
    void critical(QWidget*, const QString& title, const QString& text) override { shown << title + "|" + text; }

    QString chosen;
    QString algorithmText;
    QStringList shown;
};

} // namespace

TEST(DstuKeyRoads, NewKeyInADstuRequestContainer)
{
    ASSERT_TRUE(engineLoaded());
    IsolatedHome home;
    QTemporaryDir dir;
    SelectContainerDlg dialog;
    dialog.setContainerType(SelectContainerDlg::FileContainer);
    dialog.setContainerPath(dir.filePath(QStringLiteral("old.pfx")));
    ScriptedFlow flow;
    flow.chosen = dir.filePath(QStringLiteral("petrenko.p10"));
    runNewKeyFlow(dialog, flow);

    EXPECT_EQ(flow.algorithmText, QStringLiteral("ДСТУ 4145-2002 257"));
    const QString container = dir.filePath(QStringLiteral("petrenko.pfx"));
    ASSERT_EQ(flow.shown.size(), 1);
    EXPECT_EQ(flow.shown.first(),
              QStringLiteral("Orvane-VPN Client|The certificate signing request created successfully and saved in "
                             "\"%1\"\nThe key with request saved in \"%2\"")
                  .arg(flow.chosen, container));

    // The request carries a DSTU key and verifies under it.
    const QByteArray der = fileBytes(flow.chosen);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509_REQ* request = d2i_X509_REQ(nullptr, &p, der.size());
    ASSERT_NE(request, nullptr);
    EVP_PKEY* requestKey = X509_REQ_get0_pubkey(request);
    ASSERT_NE(requestKey, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(requestKey), NID_dstu4145le);
    EXPECT_EQ(X509_REQ_verify(request, requestKey), 1);

    // The container opens with the form's password and holds the request's key.
    P12Ptr p12 = readContainer(container);
    ASSERT_NE(p12, nullptr);
    EXPECT_EQ(PKCS12_verify_mac(p12.get(), kPassword, -1), 1);
    EXPECT_EQ(PKCS12_verify_mac(p12.get(), "other", -1), 0);
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    char error[1024] = {};
    STACK_OF(EVP_PKEY)* keys = nullptr;
    ASSERT_EQ(dstu_PKCS12_parse(p12.get(), kPassword, &key, &keys, &certificate, nullptr, error), 1) << error;
    EXPECT_EQ(key, nullptr) << "no certificate yet to pair the key with";
    ASSERT_EQ(sk_EVP_PKEY_num(keys), 1);
    EXPECT_EQ(EVP_PKEY_eq(sk_EVP_PKEY_value(keys, 0), requestKey), 1);
    sk_EVP_PKEY_pop_free(keys, EVP_PKEY_free);
    X509_free(certificate);
    X509_REQ_free(request);
}

TEST(DstuKeyRoads, PickUpFromADstuContainer)
{
    ASSERT_TRUE(engineLoaded());
    QTemporaryDir dir;
    PKeyPtr key = dstuKey();
    ASSERT_NE(key, nullptr);
    const CertPtr issued = issueWithFullSubject(key.get());
    ASSERT_NE(issued, nullptr);
    const QString path = writeDstuContainer(dir, key.get(), issued);
    ASSERT_FALSE(path.isEmpty());

    PasswordPrompts prompts;
    CSRGeneratorDlg form;
    QStringList errors;
    form.setPickupPrompts(&prompts);
    form.setErrorReporter([&errors](QWidget*, const QString& title, const QString& text) { errors << title + "|" + text; });
    ASSERT_TRUE(form.setKeyStorage(0, path, QString()));

    // A wrong password gets the container parser's text; the right one fills the form.
    prompts.answers << QStringLiteral("wrong") << QString::fromLatin1(kPassword);
    form.on_m_pickupFromKeyStorageButton_clicked();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.first(), QStringLiteral("Error|Invalid password"));
    const qsizetype reported = errors.size();
    form.on_m_pickupFromKeyStorageButton_clicked();
    EXPECT_EQ(prompts.asked, 2);
    EXPECT_EQ(errors.size(), reported) << errors.join(';').toStdString();
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("m_CN"))->text(), QStringLiteral("Petrenko Ivan"));
    EXPECT_EQ(form.findChild<QComboBox*>(QStringLiteral("m_algorithm"))->currentData().toUInt(), CsrKeyDstu4145_257);
    X509* certificate = nullptr;
    EVP_PKEY* picked = nullptr;
    QString keyId;
    form.pickedKey(certificate, picked, keyId);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(picked, key.get()), 1);
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(X509_cmp(certificate, issued.get()), 0);
}

namespace {

// The certificate service: takes the request out of the letter and issues it.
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
    CertPtr issued = issueTestCertificate(X509_REQ_get0_pubkey(csr), X509_REQ_get_subject_name(csr), {}, 42);
    X509_REQ_free(csr);
    VELK_PKCS7_free(p7);
    QJsonObject x509{{"type", "2"}, {"base64object", QString::fromLatin1(csrtest::derOf(issued.get()).toBase64())}};
    return {"200 OK", QJsonDocument(QJsonObject{{"x509object", x509}}).toJson(), false};
}

// The form is picked up from the old container and confirmed.
class RenewalFlow : public NewKeyFlowPrompts {
public:
    int runForm(CSRGeneratorDlg& form) override
    {
        form.setPickupPrompts(&formPrompts);
        form.on_m_pickupFromKeyStorageButton_clicked();
        auto* confirmation = form.findChild<QLineEdit*>(QStringLiteral("m_passwordConfirmation"));
        confirmation->setFocus();
        QTest::keyClicks(confirmation, QString::fromLatin1(kPassword));
        return form.findChild<QPushButton*>(QStringLiteral("m_okButton"))->isEnabled() ? QDialog::Accepted
                                                                                        : QDialog::Rejected;
    }
    QString saveRequestPath(QWidget*, const QString&) override { return chosen; }
    void information(QWidget*, const QString& title, const QString& text) override { shown << title + "|" + text; }
    void critical(QWidget*, const QString& title, const QString& text) override { shown << title + "|" + text; }
    bool askYesNo(QWidget*, const QString&, const QString&) override { return true; }
    bool askServiceAddress(QWidget*, QString& value) override
    {
        value = address;
        return true;
    }
    void prepareClient(QuarnClient& client) override { client.setTransferTimeout(5000); }

    PasswordPrompts formPrompts;
    QString chosen;
    QString address;
    QStringList shown;
};

} // namespace

TEST(DstuKeyRoads, RenewalByPickupCompletesTheNewDstuContainer)
{
    ASSERT_TRUE(engineLoaded());
    IsolatedHome home;
    qputenv("no_proxy", "127.0.0.1,localhost");
    QuarnTestServer server;
    server.reply("/health", "200 OK", R"({"modules":[{"type":"Quarn","status":"success"}]})");
    server.reply("/issuingRestrictions", "200 OK",
                 R"({"enabled":"true","acceptSelfConfirmed":"true","acceptPretermChanged":"true"})");
    server.on("/issue", issueFromLetter);

    QTemporaryDir dir;
    PKeyPtr oldKey = dstuKey();
    ASSERT_NE(oldKey, nullptr);
    const CertPtr oldCertificate = issueWithFullSubject(oldKey.get());
    SelectContainerDlg dialog;
    dialog.setContainerType(SelectContainerDlg::FileContainer);
    dialog.setContainerPath(writeDstuContainer(dir, oldKey.get(), oldCertificate));
    dialog.setPassword(QString::fromLatin1(kPassword));

    RenewalFlow flow;
    flow.chosen = dir.filePath(QStringLiteral("renewed.p10"));
    flow.address = server.address();
    runNewKeyFlow(dialog, flow);

    ASSERT_FALSE(flow.shown.isEmpty());
    EXPECT_EQ(flow.shown.last(), QStringLiteral("Orvane-VPN Client|Key was successfully updated!"))
        << flow.shown.join(';').toStdString();
    EXPECT_EQ(server.paths(), (QList<QByteArray>{"/health", "/issuingRestrictions", "/issue"}));

    // The completed container is a DSTU one: its MAC and bags open with the password, and it holds
    // a new DSTU key paired with the issued certificate.
    P12Ptr p12 = readContainer(dir.filePath(QStringLiteral("renewed.pfx")));
    ASSERT_NE(p12, nullptr);
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    char error[1024] = {};
    ASSERT_EQ(dstu_PKCS12_parse(p12.get(), kPassword, &key, nullptr, &certificate, nullptr, error), 1) << error;
    ASSERT_NE(key, nullptr);
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(key), NID_dstu4145le);
    EXPECT_NE(EVP_PKEY_eq(key, oldKey.get()), 1) << "a new key";
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(certificate)), 42);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_subject_name(oldCertificate.get())), 0);
    X509_free(certificate);
    EVP_PKEY_free(key);
}
