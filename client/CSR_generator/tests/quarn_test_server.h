#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the certificate-service client, optionally over
// TLS. Each request is recorded and answered by the script for its path.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct HttpResponse {
    QByteArray status = "200 OK";
    QByteArray body;
    bool silent = false; // never answer
};

class QuarnTestServer : public QTcpServer
{
public:
    using Script = std::function<HttpResponse(const HttpRequest&)>;
    // With a certificate and key the server speaks TLS.
    explicit QuarnTestServer(const QSslCertificate& certificate = QSslCertificate(), const QSslKey& key = QSslKey());
    void on(const QByteArray& path, Script script) { m_scripts.insert(path, std::move(script)); }
    void reply(const QByteArray& path, const QByteArray& status, const QByteArray& body)
    {
        on(path, [status, body](const HttpRequest&) { return HttpResponse{status, body, false}; });
    }
    QString address(const QString& scheme = QStringLiteral("http")) const;
    QList<HttpRequest> requests;
    QList<QByteArray> paths() const;

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void serve(QTcpSocket* socket);
    QMap<QByteArray, Script> m_scripts;
    QMap<QTcpSocket*, QByteArray> m_pending;
    QSslCertificate m_certificate;
    QSslKey m_key;
};
