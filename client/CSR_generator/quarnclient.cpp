#include "quarnclient.h"

#include "safe_file.h"
#include "velk_pkcs7_lib.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <memory>

namespace
{

template <typename T, void (*F)(T*)> struct Deleter {
    void operator()(T* p) const { F(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using ReqPtr = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
using LetterPtr = std::unique_ptr<VELK_PKCS7, Deleter<VELK_PKCS7, VELK_PKCS7_free>>;

// The request inside a renewal letter, or null.
X509_REQ* requestOfLetter(const QByteArray& letter)
{
    const auto* p = reinterpret_cast<const unsigned char*>(letter.constData());
    LetterPtr decoded(d2i_VELK_PKCS7(nullptr, &p, letter.size()));
    X509_REQ* request = nullptr;
    if (!decoded || p != reinterpret_cast<const unsigned char*>(letter.constData()) + letter.size() ||
        !VELK_PKCS7_get_req(decoded.get(), &request)) {
        ERR_clear_error();
        return nullptr;
    }
    return request;
}

// Exactly one DER certificate and nothing after it.
X509* strictCertificate(const QByteArray& der)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* certificate = d2i_X509(nullptr, &p, der.size());
    if (certificate && p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size()) {
        X509_free(certificate);
        certificate = nullptr;
    }
    ERR_clear_error();
    return certificate;
}

// The first name "<base>_N.crt" beside the path that is not taken.
QString freeNameBeside(const QString& path)
{
    const QFileInfo info(path);
    for (int n = 1;; ++n) {
        const QString candidate =
            info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_%1.crt").arg(n);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

} // namespace

QuarnClient::QuarnClient(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    m_confirmOverwrite = [](const QString& path) {
        return QMessageBox::question(nullptr, tr("Orvane-VPN Client"),
                                     tr("The file %1 already exists. Replace it?").arg(path)) == QMessageBox::Yes;
    };
    m_warnInsecure = [](const QString& address) {
        QMessageBox::warning(nullptr, tr("Orvane-VPN Client"),
                             tr("The certificate service %1 is reached without encryption (http). Your request "
                                "data can be read on the way. Use an https address.")
                                 .arg(address));
    };
}

QJsonObject QuarnClient::Reply::body() const
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

bool QuarnClient::isTrue(const QString& text)
{
    return text == QLatin1String("true");
}

bool QuarnClient::isInsecureAddress(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return false;
    const QHostAddress ip(host);
    return ip.isNull() || !ip.isLoopback();
}

void QuarnClient::warnIfInsecure(const QString& address)
{
    if (!isInsecureAddress(address) || m_warned.contains(address))
        return;
    m_warned << address;
    qWarning().noquote() << "Certificate service without encryption:" << address;
    if (m_warnInsecure)
        m_warnInsecure(address);
}

QString QuarnClient::certificatePathFor(const QString& letterPath)
{
    const QFileInfo info(letterPath);
    return info.absolutePath() + QLatin1Char('/') + info.baseName() + QStringLiteral(".crt");
}

QJsonDocument QuarnClient::requestDocument(const QByteArray& letter)
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), QStringLiteral("8"));
    object.insert(QStringLiteral("base64object"), QString::fromLatin1(letter.toBase64()));
    QJsonObject options;
    options.insert(QStringLiteral("ignoreSimilar"), QStringLiteral("true"));
    QJsonObject document;
    document.insert(QStringLiteral("x509object"), object);
    document.insert(QStringLiteral("options"), options);
    return QJsonDocument(document);
}

QuarnClient::Reply QuarnClient::send(const QUrl& url, const QByteArray* body)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/3.0"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader("Accept", "text/html, application/xhtml+xml, application/xml;q=0.9,*/*;q=0.8");
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply* reply = body ? m_manager->post(request, *body) : m_manager->get(request);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Reply result;
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->isOpen())
        result.data = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        result.networkError = true;
        result.errorString = reply->errorString();
        result.errorText = tr("Network error:") + QLatin1Char('\n') +
                           (result.httpStatus ? QString::number(result.httpStatus) : QString()) +
                           QStringLiteral(" - ") + result.errorString;
    }
    reply->deleteLater();
    return result;
}

bool QuarnClient::checkHealth(const QString& address, QString& message)
{
    const QUrl parsed(address, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        message = tr("Invalid Quarn address:") + QLatin1Char('\n') + address;
        return false;
    }
    warnIfInsecure(address);
    // The service's own scheme (in any case), host and port; only the path is its own.
    QUrl health;
    health.setScheme(parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                         ? QStringLiteral("https")
                         : QStringLiteral("http"));
    health.setHost(parsed.host());
    health.setPort(parsed.port());
    health.setPath(QStringLiteral("/health"));
    const Reply reply = send(health, nullptr);
    if (reply.networkError) {
        message = tr("Service unaviable:") + QLatin1Char('\n') + address + QLatin1Char('\n') +
                  (reply.httpStatus ? QString::number(reply.httpStatus) : QString()) + QStringLiteral(" - ") +
                  reply.errorString;
        return false;
    }
    const QJsonArray modules = reply.body().value(QStringLiteral("modules")).toArray();
    for (const QJsonValue& module : modules) {
        const QJsonObject object = module.toObject();
        if (object.value(QStringLiteral("status")).toString() == QLatin1String("success") &&
            object.value(QStringLiteral("type")).toString() == QLatin1String("Quarn"))
            return true;
    }
    message = tr("Quarn service unaviable:") + QLatin1Char('\n') + address;
    return false;
}

bool QuarnClient::checkIssuingRestrictions(const QString& address, bool& enabled, QString& message)
{
    warnIfInsecure(address);
    const QByteArray empty;
    const Reply reply = send(QUrl(address + QStringLiteral("/issuingRestrictions"), QUrl::TolerantMode), &empty);
    if (reply.networkError) {
        message = reply.errorText;
        return false;
    }
    const QJsonObject body = reply.body();
    enabled = isTrue(body.value(QStringLiteral("enabled")).toString());
    const QString selfConfirmed = body.value(QStringLiteral("acceptSelfConfirmed")).toString();
    const QString pretermChanged = body.value(QStringLiteral("acceptPretermChanged")).toString();
    if (isTrue(selfConfirmed) && isTrue(pretermChanged))
        return true;
    message = tr("Cannot pass issuing restrictions:") + QLatin1Char('\n') + QStringLiteral("Accept self confirmed: ") +
              selfConfirmed + QLatin1Char('\n') + QStringLiteral("Accept preterm changed: ") + pretermChanged;
    return false;
}

bool QuarnClient::registerRequest(const QString& address, const QJsonDocument& request, QString& message)
{
    warnIfInsecure(address);
    const QByteArray body = request.toJson(QJsonDocument::Indented);
    const Reply reply = send(QUrl(address + QStringLiteral("/register"), QUrl::TolerantMode), &body);
    const QJsonObject result = reply.body().value(QStringLiteral("result")).toObject();
    const bool success = isTrue(result.value(QStringLiteral("success")).toString());
    const QString serviceMessage = result.value(QStringLiteral("message")).toString();
    if (reply.networkError) {
        message = success ? reply.errorText : tr("Network error:") + QLatin1Char('\n') + serviceMessage;
        return false;
    }
    if (success) {
        message = tr("Your certeficate request has been accepted.") + QLatin1Char('\n') +
                  tr("To obtain a certificate, please contact the KCC administator.");
        return true;
    }
    message = tr("Command error:") + QLatin1Char('\n') + serviceMessage;
    return false;
}

void QuarnClient::issueCertificate(const QString& address, const QString& letterPath, QString& certificatePath,
                                   int& status, QString& message)
{
    status = IssueFailed;
    QFile letterFile(letterPath);
    const QByteArray letter = letterFile.open(QIODevice::ReadOnly) ? letterFile.readAll() : QByteArray();
    ReqPtr request(letter.isEmpty() ? nullptr : requestOfLetter(letter));
    if (!request) {
        message = tr("Cannot read file letter with certificate request");
        return;
    }
    const QJsonDocument document = requestDocument(letter);
    bool enabled = false;
    if (!checkIssuingRestrictions(address, enabled, message))
        return;
    if (!enabled) {
        status = registerRequest(address, document, message) ? IssueRegistered : IssueFailed;
        return;
    }
    const QByteArray body = document.toJson(QJsonDocument::Indented);
    const Reply reply = send(QUrl(address + QStringLiteral("/issue"), QUrl::TolerantMode), &body);
    const QJsonObject replyBody = reply.body();
    if (reply.networkError) {
        const QJsonObject result = replyBody.value(QStringLiteral("result")).toObject();
        message = isTrue(result.value(QStringLiteral("success")).toString())
                      ? reply.errorText
                      : tr("Network error:") + QLatin1Char('\n') + result.value(QStringLiteral("message")).toString();
        return;
    }
    const QJsonObject object = replyBody.value(QStringLiteral("x509object")).toObject();
    if (object.value(QStringLiteral("type")).toString() != QLatin1String("2")) {
        message = tr("Quarn returned not a certificate object");
        return;
    }
    // Only a well-formed DER certificate for the key of this very request is saved.
    const auto decoded = QByteArray::fromBase64Encoding(
        object.value(QStringLiteral("base64object")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    X509Ptr certificate(decoded ? strictCertificate(*decoded) : nullptr);
    if (!certificate) {
        message = tr("Quarn returned a damaged certificate");
        return;
    }
    if (EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), X509_REQ_get0_pubkey(request.get())) != 1) {
        ERR_clear_error();
        message = tr("The issued certificate does not belong to the certificate request");
        return;
    }
    QString path = certificatePathFor(letterPath);
    // An existing file is replaced only when the user agrees; otherwise the certificate goes
    // beside it under a free name, so nothing is lost.
    if (QFileInfo::exists(path) && !(m_confirmOverwrite && m_confirmOverwrite(path)))
        path = freeNameBeside(path);
    if (!writeFileReplacing(path, *decoded)) {
        message = tr("Cannot open certificate file:") + QLatin1Char('\n') + path;
        return;
    }
    certificatePath = path;
    status = IssueIssued;
    message = tr("Certificate was succesufy created and saved to:") + QLatin1Char('\n') + path;
}
