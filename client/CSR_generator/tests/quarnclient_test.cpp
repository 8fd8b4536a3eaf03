// The certificate-service client against a local HTTP(S) server started by the test.
#include "csr_test_support.h"
#include "quarn_test_server.h"
#include "quarnclient.h"
#include "velk_pkcs7_lib.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

using namespace csrtest;

namespace
{

// The Quarn module comes second, so the client has to look past a healthy module of another type
// to find it.
const QByteArray kHealthy = R"({"modules":[{"type":"Other","status":"success"},{"type":"Quarn","status":"success"}]})";
// The flags are the string "true", not a JSON boolean; RestrictionFlagsAreStringsOnly shows that
// booleans are not accepted.
const QByteArray kAllowed = R"({"enabled":"true","acceptSelfConfirmed":"true","acceptPretermChanged":"true"})";
// With enabled "false" and both accept flags "true" the client is expected to go to /register
// instead of /issue.
const QByteArray kRegisterOnly = R"({"enabled":"false","acceptSelfConfirmed":"true","acceptPretermChanged":"true"})";

// A letter on disk together with the key of the new request inside it, kept so that a test can
// check that the issued certificate belongs to that key.
struct Letter {
    QString path;
    PKeyPtr requestKey{nullptr, EVP_PKEY_free};
};

// A renewal letter of a fresh EC request, signed by an old certificate of the test CA.
Letter makeLetter(const QTemporaryDir& dir, const QString& name)
{
    Letter letter;
    letter.requestKey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ReqPtr request(X509_REQ_new(), X509_REQ_free);
    // The name returned by X509_REQ_get_subject_name is the request's own, so the entry lands
    // directly in the request. Subject and public key must both be set before X509_REQ_sign,
    // because the signature covers them.
    X509_NAME_add_entry_by_txt(X509_REQ_get_subject_name(request.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Іваненко Іван"), -1, -1, 0);
    X509_REQ_set_pubkey(request.get(), letter.requestKey.get());
    X509_REQ_sign(request.get(), letter.requestKey.get(), EVP_sha256());
    // The old certificate shares the subject of the request but has a key of its own. The letter
    // is signed with that old key, while the request inside is signed with the new one.
    PKeyPtr oldKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    CertPtr oldCertificate = issueTestCertificate(oldKey.get(), X509_REQ_get_subject_name(request.get()),
                                                  {{"subjectKeyIdentifier", "hash"}}, 3);
    VELK_PKCS7* p7 = VELK_PKCS7_from_req(request.get());
    EXPECT_EQ(VELK_PKCS7_sign_req(p7, oldCertificate.get(), 0, oldKey.get(), EVP_sha256(), 0), 1);
    unsigned char* out = nullptr;
    // With out null the encoder allocates the buffer, so it has to be released with OPENSSL_free
    // once the file is written.
    const int length = i2d_VELK_PKCS7(p7, &out);
    VELK_PKCS7_free(p7);
    letter.path = dir.filePath(name);
    writeFile(letter.path, QByteArray(reinterpret_cast<const char*>(out), length));
    OPENSSL_free(out);
    return letter;
}

// Text that is not JSON gives an empty object instead of an error, so later lookups yield empty
// strings and the comparisons on them fail.
QJsonObject jsonOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// Wraps the bytes as the service does, with type "2" for a certificate. The bytes are not checked,
// so the cases below also use it to send a wrong type, plain text or a certificate with extra
// bytes.
QByteArray issuedReply(const QByteArray& certificateDer, const char* type = "2")
{
    QJsonObject object{{"type", type}, {"base64object", QString::fromLatin1(certificateDer.toBase64())}};
    return QJsonDocument(QJsonObject{{"x509object", object}}).toJson();
}

// The service as it should be: it takes the request out of the letter and issues it.
HttpResponse issueFromLetter(const HttpRequest& request)
{
    const QJsonObject object = jsonOf(request.body).value("x509object").toObject();
    const QByteArray letter = QByteArray::fromBase64(object.value("base64object").toString().toLatin1());
    const auto* p = reinterpret_cast<const unsigned char*>(letter.constData());
    // A body that is not JSON or lacks the object arrives here as empty bytes, fails to decode and
    // ends in the 400 reply below.
    VELK_PKCS7* p7 = d2i_VELK_PKCS7(nullptr, &p, letter.size());
    X509_REQ* csr = nullptr;
    if (!p7 || !VELK_PKCS7_get_req(p7, &csr)) {
        VELK_PKCS7_free(p7);
        return {"400 Bad Request", R"({"result":{"success":"false","message":"bad letter"}})", false};
    }
    // Subject and public key come from the request, which is what lets the client match the
    // certificate to its letter. Both are borrowed from csr, so csr is freed only after the
    // certificate is made.
    CertPtr issued = issueTestCertificate(X509_REQ_get0_pubkey(csr), X509_REQ_get_subject_name(csr),
                                          {{"subjectKeyIdentifier", "hash"}}, 42);
    X509_REQ_free(csr);
    VELK_PKCS7_free(p7);
    return {"200 OK", issuedReply(derOf(issued.get())), false};
}

// Gives each test its own client and temporary directory. The client's callbacks write into the
// lists here, so a test can check which questions and warnings a call caused, and m_allowOverwrite
// is the answer given to the overwrite question.
class QuarnService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps a proxy set in the environment from taking the loopback requests, which would then
        // not arrive at the test server.
        qputenv("no_proxy", "127.0.0.1,localhost");
        // The answer is read at the time of the question, so a test can change m_allowOverwrite
        // between two calls on the same client.
        m_client.setOverwriteConfirmation([this](const QString& path) {
            m_overwriteQuestions << path;
            return m_allowOverwrite;
        });
        m_client.setInsecureWarning([this](const QString& address) { m_warnings << address; });
        // In milliseconds: the silent server case waits about three seconds for this to run out.
        m_client.setTransferTimeout(3000);
    }
    QTemporaryDir m_dir;
    QuarnClient m_client;
    QStringList m_overwriteQuestions;
    QStringList m_warnings;
    bool m_allowOverwrite = false;
};

} // namespace

// Runs one issueCertificate call per row against a fresh server and compares status, start of the
// message, visited paths and whether a certificate file appeared. The paths show at which step the
// client stopped.
TEST_F(QuarnService, IssueOutcomesByServerScript)
{
    PKeyPtr otherKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> otherName(X509_NAME_new(), X509_NAME_free);
    // A well-formed certificate whose key is in none of the letters. It serves two rows: with
    // extra bytes it must be refused as damaged, and unchanged it must be refused for its key.
    const QByteArray foreignCertificate = derOf(issueTestCertificate(otherKey.get(), otherName.get(), {}, 9).get());

    struct Case {
        const char* what;
        std::function<void(QuarnTestServer&)> script;
        int status;
        QString message; // the start of the expected message
        // Compared exactly and in order, so a repeated or additional request fails the row as
        // well.
        QList<QByteArray> paths;
        bool closedPort = false;
    };
    const QList<QByteArray> issuePaths{"/issuingRestrictions", "/issue"};
    const Case cases[] = {
        {"issued",
         [](QuarnTestServer& s) {
             s.reply("/issuingRestrictions", "200 OK", kAllowed);
             s.on("/issue", issueFromLetter);
         },
         IssueIssued, "Certificate was succesufy created and saved to:\n", issuePaths},
        {"pending",
         [](QuarnTestServer& s) {
             s.reply("/issuingRestrictions", "200 OK", kRegisterOnly);
             // The server's own text "queued" is not what the user sees; the expected message is
             // the client's fixed one.
             s.reply("/register", "200 OK", R"({"result":{"success":"true","message":"queued"}})");
         },
         IssueRegistered,
         "Your certeficate request has been accepted.\nTo obtain a certificate, please contact the KCC administator.",
         {"/issuingRestrictions", "/register"}},
        {"registration refused",
         [](QuarnTestServer& s) {
             s.reply("/issuingRestrictions", "200 OK", kRegisterOnly);
             // The refusal comes with HTTP 200, so the client has to read success in the body and
             // cannot rely on the status line.
             s.reply("/register", "200 OK", R"({"result":{"success":"false","message":"similar request exists"}})");
         },
         IssueFailed,
         "Command error:\nsimilar request exists",
         {"/issuingRestrictions", "/register"}},
        {"restrictions refused",
         [](QuarnTestServer& s) {
             // One refused flag is enough to stop, even with enabled "true". The letter is not
             // sent, and the message repeats both flags as they were received.
             s.reply("/issuingRestrictions", "200 OK",
                     R"({"enabled":"true","acceptSelfConfirmed":"false","acceptPretermChanged":"true"})");
         },
         IssueFailed,
         "Cannot pass issuing restrictions:\nAccept self confirmed: false\nAccept preterm changed: true",
         {"/issuingRestrictions"}},
        {"issue refused with an HTTP error",
         [](QuarnTestServer& s) {
             s.reply("/issuingRestrictions", "200 OK", kAllowed);
             // For an HTTP error the message is taken from the JSON body when there is one, so the
             // user reads "revoked signer" and not just the status.
             s.reply("/issue", "403 Forbidden", R"({"result":{"success":"false","message":"revoked signer"}})");
         },
         IssueFailed, "Network error:\nrevoked signer", issuePaths},
        {"not a certificate object",
         [](QuarnTestServer& s) {
             s.reply("/issuingRestrictions", "200 OK", kAllowed);
             // Type "8" is what the client itself uses for a letter. The content is no certificate
             // either, yet the expected message is about the type, so the type has to be checked
             // before the content is decoded.
             s.reply("/issue", "200 OK", issuedReply("whatever", "8"));
         },
         IssueFailed, "Quarn returned not a certificate object", issuePaths},
        {"garbage Base64",
         [](QuarnTestServer& s) {
             s.reply("/issuingRestrictions", "200 OK", kAllowed);
             // The characters *, # and ! are outside the Base64 alphabet. QByteArray::fromBase64
             // skips such characters by default, so damaged text does not necessarily come out
             // empty.
             s.reply("/issue", "200 OK", R"({"x509object":{"type":"2","base64object":"MII*not#base64!"}})");
         },
         IssueFailed, "Quarn returned a damaged certificate", issuePaths},
        {"Base64 of no certificate",
         [](QuarnTestServer& s) {
             s.reply("/issuingRestrictions", "200 OK", kAllowed);
             // Here the Base64 is valid and only the decoded bytes are wrong, so this row reaches
             // the certificate parser.
             s.reply("/issue", "200 OK", issuedReply("this is not DER at all"));
         },
         IssueFailed, "Quarn returned a damaged certificate", issuePaths},
        {"certificate with trailing bytes",
         [foreignCertificate](QuarnTestServer& s) {
             s.reply("/issuingRestrictions", "200 OK", kAllowed);
             // d2i_X509 stops at the end of the certificate and succeeds with bytes left over, so
             // the client must also check that all input was used. The key is foreign too, which
             // means the leftover check has to come before the key comparison.
             s.reply("/issue", "200 OK", issuedReply(foreignCertificate + "tail"));
         },
         IssueFailed, "Quarn returned a damaged certificate", issuePaths},
        {"certificate of another key",
         [foreignCertificate](QuarnTestServer& s) {
             s.reply("/issuingRestrictions", "200 OK", kAllowed);
             // The same certificate without the tail parses completely and fails only when its key
             // is compared with that of the request.
             s.reply("/issue", "200 OK", issuedReply(foreignCertificate));
         },
         IssueFailed, "The issued certificate does not belong to the certificate request", issuePaths},
        {"garbage JSON",
         [](QuarnTestServer& s) { s.reply("/issuingRestrictions", "200 OK", "<html>maintenance</html>"); },
         IssueFailed,
         "Cannot pass issuing restrictions:\nAccept self confirmed: \nAccept preterm changed: ",
         {"/issuingRestrictions"}},
        {"silent server",
         [](QuarnTestServer& s) {
             // The request is still recorded before the server goes quiet, which is why the path
             // is expected although no answer is sent.
             s.on("/issuingRestrictions", [](const HttpRequest&) { return HttpResponse{"", "", true}; });
         },
         IssueFailed,
         "Network error:\n - ",
         {"/issuingRestrictions"}},
        {"wrong port", [](QuarnTestServer&) {}, IssueFailed, "Network error:\n - Connection refused", {}, true},
    };
    // Numbers the letters so that each row has its own certificate path. The first row really
    // saves a certificate, and with a shared name the later rows would find that file and fail the
    // existence check.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Letter letter = makeLetter(m_dir, QStringLiteral("case%1.old.rq7").arg(n++));
        QuarnTestServer server;
        c.script(server);
        QString address = server.address();
        // The probe takes a free port and gives it up at the end of the block, so nothing should
        // be listening there when the client connects. The regular server keeps running and must
        // see no request.
        if (c.closedPort) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            address = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        }
        QString certificatePath;
        int status = -1;
        QString message;
        // The server lives in this same thread, so it can answer only if the client processes
        // events while it waits. The results are complete when the call returns.
        m_client.issueCertificate(address, letter.path, certificatePath, status, message);
        EXPECT_EQ(status, c.status);
        // Only the start is compared, because the rest may hold a file path or an error text that
        // differs between systems.
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        EXPECT_EQ(server.paths(), c.paths);
        const QString expectedFile = QuarnClient::certificatePathFor(letter.path);
        // Every failing row must leave no file behind, including those where the server did send
        // some certificate.
        EXPECT_EQ(QFileInfo::exists(expectedFile), c.status == IssueIssued);
        if (c.status == IssueIssued) {
            EXPECT_EQ(certificatePath, expectedFile);
            EXPECT_TRUE(message.endsWith(expectedFile));
            // A DER certificate of the request's key, as the openssl program reads it.
            const ToolResult text = openssl({"x509", "-inform", "DER", "-in", expectedFile, "-noout", "-subject"});
            EXPECT_EQ(text.exitCode, 0) << text.output.toStdString();
            const QByteArray der = readFile(expectedFile);
            const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
            CertPtr saved(d2i_X509(nullptr, &p, der.size()), X509_free);
            // Stops the test here, since the next line dereferences the certificate.
            ASSERT_TRUE(saved);
            // EVP_PKEY_eq can also return 0 or a negative value, so only an exact 1 means that the
            // keys are equal.
            EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(saved.get()), letter.requestKey.get()), 1);
        }
    }
}

// Checks what goes over the wire on the registration route: headers, an empty first body, and the
// letter wrapped in JSON.
TEST_F(QuarnService, RequestsCarryTheHeadersAndTheDocument)
{
    const Letter letter = makeLetter(m_dir, QStringLiteral("ivanov.old.rq7"));
    QuarnTestServer server;
    server.reply("/issuingRestrictions", "200 OK", kRegisterOnly);
    server.reply("/register", "200 OK", R"({"result":{"success":"true"}})");
    QString certificatePath;
    int status = -1;
    QString message;
    // A trailing slash in the address: the paths are appended to the text, and the double
    // slash is folded on the way.
    m_client.issueCertificate(server.address() + "/", letter.path, certificatePath, status, message);
    EXPECT_EQ(status, IssueRegistered) << message.toStdString();
    // The checks below index both requests, so a wrong count has to end the test.
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.paths(), (QList<QByteArray>{"/issuingRestrictions", "/register"}));
    for (const HttpRequest& r : server.requests) {
        EXPECT_EQ(r.method, "POST");
        // The server stores header names in lower case, so the lookups here must use lower case
        // too.
        EXPECT_EQ(r.headers.value("user-agent"), "Mozilla/3.0");
        EXPECT_EQ(r.headers.value("content-type"), "application/json; charset=utf-8");
        EXPECT_EQ(r.headers.value("accept"), "text/html, application/xhtml+xml, application/xml;q=0.9,*/*;q=0.8");
    }
    // The restrictions are asked for with a POST that has no body; the letter goes out only with
    // the second request.
    EXPECT_TRUE(server.requests[0].body.isEmpty());
    const QJsonObject document = jsonOf(server.requests[1].body);
    // A letter travels as type "8", while an issued certificate comes back as type "2".
    EXPECT_EQ(document.value("x509object").toObject().value("type").toString(), "8");
    // The letter must be sent exactly as it is on disk, without being parsed and encoded again.
    EXPECT_EQ(document.value("x509object").toObject().value("base64object").toString().toLatin1(),
              readFile(letter.path).toBase64());
    EXPECT_EQ(document.value("options").toObject().value("ignoreSimilar").toString(), "true");
    EXPECT_TRUE(server.requests[1].body.contains("\n    ")); // indented JSON
    EXPECT_TRUE(m_warnings.isEmpty());                       // this machine's own address is not warned about
}

// Separates the two kinds of failure: an HTTP error gives "Service unaviable", while a 200 reply
// without a Quarn module whose status is exactly "success" gives "Quarn service unaviable".
TEST_F(QuarnService, HealthKeepsSchemeHostAndPort)
{
    struct Case {
        const char* what;
        QByteArray status;
        QByteArray body;
        bool healthy;
        // Compared as a prefix, so the empty text of the healthy row matches any message.
        QString message;
    };
    const Case cases[] = {
        {"healthy", "200 OK", kHealthy, true, {}},
        {"Success in capitals", "200 OK", R"({"modules":[{"type":"Quarn","status":"Success"}]})", false,
         "Quarn service unaviable:\n"},
        {"other module only", "200 OK", R"({"modules":[{"type":"Ca","status":"success"}]})", false,
         "Quarn service unaviable:\n"},
        {"not JSON", "200 OK", "garbage", false, "Quarn service unaviable:\n"},
        {"server error", "500 Internal Server Error", "{}", false, "Service unaviable:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuarnTestServer server;
        server.reply("/health", c.status, c.body);
        QString message;
        // The scheme in capitals and a path of the address: the health request still reaches
        // this host and port over http.
        const QString address = server.address(QStringLiteral("HTTP")) + QStringLiteral("/quarn/api");
        EXPECT_EQ(m_client.checkHealth(address, message), c.healthy);
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        EXPECT_EQ(server.paths(), QList<QByteArray>{"/health"});
        if (!server.requests.isEmpty()) {
            EXPECT_EQ(server.requests[0].method, "GET");
        }
    }
    QString message;
    // An address without a host is refused with a message of its own that repeats the address.
    EXPECT_FALSE(m_client.checkHealth(QStringLiteral("http://"), message));
    EXPECT_EQ(message, QStringLiteral("Invalid Quarn address:\nhttp://"));
}

TEST_F(QuarnService, RestrictionFlagsAreStringsOnly)
{
    QuarnTestServer server;
    // QJsonValue::toString gives an empty string for a boolean, so each flag here counts as not
    // set and appears empty in the message.
    server.reply("/issuingRestrictions", "200 OK",
                 R"({"enabled":true,"acceptSelfConfirmed":true,"acceptPretermChanged":true})");
    // Starts as true so that the check below proves the call itself has cleared it.
    bool enabled = true;
    QString message;
    EXPECT_FALSE(m_client.checkIssuingRestrictions(server.address(), enabled, message));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(message,
              QStringLiteral("Cannot pass issuing restrictions:\nAccept self confirmed: \nAccept preterm changed: "));
    EXPECT_TRUE(QuarnClient::isTrue("true"));
    // The comparison is exact: other capitalisation, numbers and the empty string all count as
    // false.
    for (const char* no : {"True", "TRUE", "1", "", "yes"})
        EXPECT_FALSE(QuarnClient::isTrue(QString::fromLatin1(no))) << no;
}

TEST_F(QuarnService, ExistingCertificateIsReplacedOnlyWhenTheUserAgrees)
{
    const Letter letter = makeLetter(m_dir, QStringLiteral("req.letter.rq7"));
    const QString target = m_dir.filePath("req.crt");
    // Everything after the base name is dropped, so req.letter.rq7 leads to req.crt and not to
    // req.letter.crt.
    EXPECT_EQ(QuarnClient::certificatePathFor(letter.path), target);
    writeFile(target, "earlier certificate");
    QuarnTestServer server;
    server.reply("/issuingRestrictions", "200 OK", kAllowed);
    server.on("/issue", issueFromLetter);
    QString path;
    int status = -1;
    QString message;
    m_allowOverwrite = false;
    m_client.issueCertificate(server.address(), letter.path, path, status, message);
    // Refusing the overwrite does not lose the certificate: the call still counts as issued, and
    // the file goes to a numbered name beside the old one.
    EXPECT_EQ(status, IssueIssued) << message.toStdString();
    EXPECT_EQ(m_overwriteQuestions, QStringList{target});
    EXPECT_EQ(readFile(target), QByteArray("earlier certificate"));
    EXPECT_EQ(path, m_dir.filePath("req_1.crt"));
    EXPECT_FALSE(readFile(path).isEmpty());

    // The same call again, now with consent. The returned path goes back to req.crt although
    // req_1.crt exists from the first run.
    m_allowOverwrite = true;
    m_client.issueCertificate(server.address(), letter.path, path, status, message);
    EXPECT_EQ(status, IssueIssued);
    EXPECT_EQ(path, target);
    EXPECT_NE(readFile(target), QByteArray("earlier certificate"));

    // A missing or empty letter sends nothing.
    const int before = server.requests.size();
    writeFile(m_dir.filePath("empty.rq7"), "");
    for (const QString& bad : {m_dir.filePath("none.rq7"), m_dir.filePath("empty.rq7")}) {
        m_client.issueCertificate(server.address(), bad, path, status, message);
        EXPECT_EQ(status, IssueFailed);
        EXPECT_EQ(message, QStringLiteral("Cannot read file letter with certificate request"));
    }
    // The two runs above made two requests each, so the count stays at four. The letter therefore
    // has to be read before the restrictions are asked for.
    EXPECT_EQ(server.requests.size(), before);
}

TEST_F(QuarnService, PlainHttpToAnotherHostIsWarnedAboutOnce)
{
    // The scheme is compared without regard to case, and a private network address is still
    // another host, so it counts as insecure.
    EXPECT_TRUE(QuarnClient::isInsecureAddress(QStringLiteral("http://quarn.orvane.example")));
    EXPECT_TRUE(QuarnClient::isInsecureAddress(QStringLiteral("HTTP://10.0.0.1:8080")));
    EXPECT_FALSE(QuarnClient::isInsecureAddress(QStringLiteral("https://quarn.orvane.example")));
    EXPECT_FALSE(QuarnClient::isInsecureAddress(QStringLiteral("HTTPS://quarn.orvane.example")));
    // Plain HTTP to the loopback host is accepted under its name and in both its IPv4 and IPv6
    // forms, because that traffic stays on this machine.
    EXPECT_FALSE(QuarnClient::isInsecureAddress(QStringLiteral("http://localhost:8080")));
    EXPECT_FALSE(QuarnClient::isInsecureAddress(QStringLiteral("http://127.0.0.1:8080")));
    EXPECT_FALSE(QuarnClient::isInsecureAddress(QStringLiteral("http://[::1]:8080")));
    // The warning comes before anything is sent; the address is not reachable here (reserved
    // name), so nothing leaves this machine.
    QString message;
    // The results are ignored, since only the warning matters. The second call repeats the address
    // and must add no second entry, so the client has to remember what it has warned about.
    m_client.checkHealth(QStringLiteral("http://quarn.invalid"), message);
    m_client.checkHealth(QStringLiteral("http://quarn.invalid"), message);
    EXPECT_EQ(m_warnings, QStringList{QStringLiteral("http://quarn.invalid")});
}

namespace
{

QByteArray pem(X509* certificate)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The data pointer belongs to the BIO, so the bytes are copied out before BIO_free.
    QByteArray out(data, length);
    BIO_free(bio);
    return out;
}

QByteArray pem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no passphrase are given, so the key is written unencrypted and QSslKey can
    // read it without asking for one.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray out(data, length);
    BIO_free(bio);
    return out;
}

} // namespace

// The default TLS configuration is shared by the whole process, so the refusal has to be tested
// before the test CA is added to it.
TEST_F(QuarnService, HttpsWithATrustedServerAndRefusalOfAnUntrustedOne)
{
    ASSERT_TRUE(QSslSocket::supportsSsl());
    PKeyPtr serverKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
    X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    CertPtr serverCertificate = issueTestCertificate(
        serverKey.get(), name.get(), {{"subjectAltName", "IP:127.0.0.1"}, {"extendedKeyUsage", "serverAuth"}}, 100);
    const QSslCertificate certificate(pem(serverCertificate.get()));
    const QSslKey key(pem(serverKey.get()), QSsl::Ec);

    // Untrusted first: the client keeps Qt's verification and refuses the server.
    {
        QuarnTestServer server(certificate, key);
        server.reply("/health", "200 OK", kHealthy);
        QString message;
        EXPECT_FALSE(m_client.checkHealth(server.address(QStringLiteral("https")), message));
        EXPECT_TRUE(message.startsWith(QStringLiteral("Service unaviable:\n"))) << message.toStdString();
        // The client gives up during the handshake, so not even the request line reaches the
        // server.
        EXPECT_TRUE(server.requests.isEmpty());
    }

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(QSslCertificate(pem(testCaCertificate())));
    QSslConfiguration::setDefaultConfiguration(configuration);
    // A new client made after the configuration change, so that nothing kept from the refused
    // connection plays a part. It shares no callbacks with m_client, so the warning handler is set
    // again.
    QuarnClient client;
    client.setInsecureWarning([this](const QString& address) { m_warnings << address; });
    QuarnTestServer server(certificate, key);
    server.reply("/health", "200 OK", kHealthy);
    server.reply("/issuingRestrictions", "200 OK", kAllowed);
    server.on("/issue", issueFromLetter);
    QString message;
    EXPECT_TRUE(client.checkHealth(server.address(QStringLiteral("https")), message)) << message.toStdString();
    const Letter letter = makeLetter(m_dir, QStringLiteral("tls.rq7"));
    QString path;
    int status = -1;
    client.issueCertificate(server.address(QStringLiteral("https")), letter.path, path, status, message);
    EXPECT_EQ(status, IssueIssued) << message.toStdString();
    EXPECT_EQ(server.paths(), (QList<QByteArray>{"/health", "/issuingRestrictions", "/issue"}));
    // The https address must not trigger the warning about plain HTTP.
    EXPECT_TRUE(m_warnings.isEmpty());
}
