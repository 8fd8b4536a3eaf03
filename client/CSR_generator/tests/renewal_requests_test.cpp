// Reading the requests that renewals recorded on a SoftHSM2 token.
#include "token_fixture.h"

#include "csr_errors.h"
#include "csr_test_support.h"
#include "csrgenerator.h"
#include "renewal_requests.h"
#include "request_container.h"
#include "token_store.h"
#include "velk_pkcs7_lib.h"

#include <QFile>
#include <QTemporaryDir>

#include <openssl/objects.h>
#include <openssl/pkcs12.h>

namespace
{

// Stands in for the user: it collects error texts and hands out the queued PINs in order. An empty
// queue acts as the user cancelling the prompt.
class RecordedPrompts : public RenewalRequestPrompts
{
public:
    void showError(QWidget*, const QString& text) override { errors << text; }
    bool askPin(QWidget*, QString& pin) override
    {
        // Counted before the queue is checked, so a cancelled prompt counts as well.
        ++pinPrompts;
        if (pins.isEmpty())
            return false;
        pin = pins.takeFirst();
        return true;
    }
    QStringList errors;
    QStringList pins;
    int pinPrompts = 0;
};

// Returns the DER of a signed letter. One key serves both the request and its signer certificate,
// which is enough for tests that only read the letter. A null serialNumber leaves that attribute
// out of the subject.
QByteArray letterFor(const char* commonName, const char* serialNumber)
{
    csrtest::PKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    csrtest::ReqPtr request(X509_REQ_new(), X509_REQ_free);
    X509_NAME* name = X509_REQ_get_subject_name(request.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    if (serialNumber)
        X509_NAME_add_entry_by_txt(name, "serialNumber", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(serialNumber), -1, -1, 0);
    X509_REQ_set_pubkey(request.get(), key.get());
    X509_REQ_sign(request.get(), key.get(), EVP_sha256());
    csrtest::CertPtr signer = csrtest::issueTestCertificate(key.get(), name, {{"subjectKeyIdentifier", "hash"}}, 8);
    VELK_PKCS7* letter = VELK_PKCS7_from_req(request.get());
    EXPECT_EQ(VELK_PKCS7_sign_req(letter, signer.get(), 0, key.get(), EVP_sha256(), 0), 1);
    unsigned char* out = nullptr;
    const int length = i2d_VELK_PKCS7(letter, &out);
    VELK_PKCS7_free(letter);
    QByteArray der(reinterpret_cast<const char*>(out), length);
    OPENSSL_free(out);
    return der;
}

// The secret bag that a token record made for these bytes carries.
PKCS12_SAFEBAG* recordBag(const QByteArray& letter, const char* keyIdHex)
{
    char error[kCsrErrorTextSize] = {};
    // Goes through the real record builder, so the bag has the same form as one written by a
    // renewal.
    PKCS12* record = buildTokenRequestRecord(error, nullptr, QString::fromLatin1(keyIdHex),
                                             reinterpret_cast<const unsigned char*>(letter.constData()), letter.size());
    EXPECT_NE(record, nullptr) << error;
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(record);
    STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(sk_PKCS7_value(safes, 0));
    // Popping takes the bag off the stack, so freeing the stack and the record below does not
    // touch it. The caller owns the bag and here passes it on to another stack.
    PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_pop(bags);
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS12_free(record);
    return bag;
}

class RenewalRequests : public SoftHsmToken
{
protected:
    void SetUp() override
    {
        SoftHsmToken::SetUp();
        setCsrTokenModulePath(SOFTHSM2_MODULE);
    }
};

} // namespace

// Stores two good requests with three bad ones between them and expects both lines, in order, and
// three messages. One bad bag must not stop the reading of those after it.
TEST_F(RenewalRequests, OneLinePerRequestInBagOrderAndAMessagePerBadBag)
{
    PKey certKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    Cert certificate = issueCertificate(certKey.get(), "token certificate", 4);
    STACK_OF(PKCS12_SAFEBAG)* bags = sk_PKCS12_SAFEBAG_new_null();
    PKCS12_add_cert(&bags, certificate.get()); // passed over
    sk_PKCS12_SAFEBAG_push(bags, recordBag(letterFor("Петренко Петро", "TINUA-1111111111"), "01"));
    // The same bytes are used at two depths. Placed directly in a bag they fail as an envelope;
    // wrapped in a proper record they pass that step and fail when the request is taken out.
    const unsigned char notEnvelope[] = {0x30, 0x03, 0x02, 0x01, 0x05};
    char error[kCsrErrorTextSize] = {};
    PKCS12_SAFEBAG* garbage = makeSecretBag(error, notEnvelope, sizeof notEnvelope, p12X509ReqNid(), NID_secretBag);
    ASSERT_NE(garbage, nullptr);
    sk_PKCS12_SAFEBAG_push(bags, garbage);
    sk_PKCS12_SAFEBAG_push(bags, recordBag(QByteArray(reinterpret_cast<const char*>(notEnvelope), 5), "02"));
    // A complete letter whose subject has no serialNumber. A line needs both name and number, so
    // this one ends in "Error reading request data".
    sk_PKCS12_SAFEBAG_push(bags, recordBag(letterFor("Без номера", nullptr), "03"));
    sk_PKCS12_SAFEBAG_push(bags, recordBag(letterFor("Сидоренко Олег", "TINUA-3333333333"), "04"));
    QByteArray store;
    ASSERT_TRUE(tokenstore::encodeStore(bags, store));
    // The store now holds the encoded bytes, so the stack can be freed together with all the bags
    // pushed onto it.
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    auto token = loggedIn();
    ASSERT_TRUE(token->writeData(store)) << token->lastError();
    // Lets go of the fixture's token object before the tested code opens the token itself.
    token.reset();

    RecordedPrompts prompts;
    QString pin = QString::fromLatin1(kUserPin);
    const QStringList lines = readRequestForRenewal(-1, pin, nullptr, &prompts);
    EXPECT_EQ(lines, (QStringList{QString::fromUtf8("Петренко Петро (TINUA-1111111111)"),
                                  QString::fromUtf8("Сидоренко Олег (TINUA-3333333333)")}));
    EXPECT_EQ(prompts.errors, (QStringList{"Failed to get request envelope from keystore",
                                           "Failed to get req from data", "Error reading request data"}));
    // The PIN passed in was already right, so the user must not be asked.
    EXPECT_EQ(prompts.pinPrompts, 0);
}

// A fresh token has no record: no requests and nothing to report. A damaged record is reported.
TEST_F(RenewalRequests, CorrectedPinIsKeptAndAMissingRecordIsNoError)
{
    RecordedPrompts prompts;
    prompts.pins = {QString::fromLatin1(kUserPin)};
    // A wrong PIN to start with; the single queued one is right. One prompt has to be enough, and
    // the corrected PIN is written back to the caller's variable.
    QString pin = QStringLiteral("99999999");
    EXPECT_TRUE(readRequestForRenewal(-1, pin, nullptr, &prompts).isEmpty());
    EXPECT_EQ(prompts.pinPrompts, 1);
    EXPECT_EQ(pin, QString::fromLatin1(kUserPin));
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('|').toStdString();

    {
        // The inner block releases this token object before the record is read again below.
        auto token = loggedIn();
        ASSERT_TRUE(token->writeData(QByteArray("not a record"))) << token->lastError();
    }
    RecordedPrompts damaged;
    // Uses the PIN corrected above, so the damaged record is the only thing left to report.
    EXPECT_TRUE(readRequestForRenewal(-1, pin, nullptr, &damaged).isEmpty());
    EXPECT_EQ(damaged.errors, QStringList{"Cannot read data on token"});

    // No PIN is queued, so the prompt is cancelled. That is the user's choice and not an error:
    // nothing is reported and the caller's PIN stays as it was.
    RecordedPrompts cancelled;
    QString wrong = QStringLiteral("99999999");
    EXPECT_TRUE(readRequestForRenewal(-1, wrong, nullptr, &cancelled).isEmpty());
    EXPECT_EQ(cancelled.pinPrompts, 1);
    EXPECT_TRUE(cancelled.errors.isEmpty());
    EXPECT_EQ(wrong, QStringLiteral("99999999"));
}

// Without a PIN the user is asked before any login: a refused login counts against the token's
// retries, and a few of them lock it.
TEST(RenewalRequestsPin, NoPinIsAskedForBeforeAnyLogin)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The scripted module gets this path through the environment variable. The file does not exist
    // at first, and its presence at the end would mean that a login was refused.
    const QString failed = dir.filePath(QStringLiteral("failed"));
    qputenv("ORVANE_TEST_P11", ("failedlogins=" + failed).toUtf8());
    // The module path outlives this test, so the earlier value is kept and put back at the end.
    const std::string previous = csrTokenModulePath();
    setCsrTokenModulePath(SCRIPTED_P11_MODULE);

    RecordedPrompts prompts;
    prompts.pins = {QStringLiteral("1234")};
    // An empty PIN must lead straight to the prompt. Trying it first would cost a refused login,
    // which the last check would notice.
    QString pin;
    EXPECT_TRUE(readRequestForRenewal(-1, pin, nullptr, &prompts).isEmpty());
    EXPECT_EQ(prompts.pinPrompts, 1);
    EXPECT_EQ(pin, QStringLiteral("1234"));
    RecordedPrompts cancelled;
    QString none;
    // Cancelling with no PIN at hand must also end without a login attempt.
    EXPECT_TRUE(readRequestForRenewal(-1, none, nullptr, &cancelled).isEmpty());
    EXPECT_EQ(cancelled.pinPrompts, 1);
    EXPECT_FALSE(QFile::exists(failed)) << "a login was refused";

    setCsrTokenModulePath(previous);
    qunsetenv("ORVANE_TEST_P11");
}
