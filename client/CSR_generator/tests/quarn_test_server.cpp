/*
 * Gathers bytes per loopback connection until a complete HTTP request is present, records it and
 * answers with the script registered for its path. incomingConnection sets up plain TCP or TLS and
 * routes readyRead into serve, which may run several times per request and keeps partial data in
 * m_pending. A script is looked up once its request is complete, so it must be registered before
 * the client sends.
 */
#include "quarn_test_server.h"

#include <QSslSocket>

QuarnTestServer::QuarnTestServer(const QSslCertificate& certificate, const QSslKey& key)
    : m_certificate(certificate), m_key(key)
{
    // No port is given, so the system picks a free one, which address() reads back through
    // serverPort().
    listen(QHostAddress::LocalHost);
}

QString QuarnTestServer::address(const QString& scheme) const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(serverPort());
}

QList<QByteArray> QuarnTestServer::paths() const
{
    QList<QByteArray> out;
    for (const HttpRequest& r : requests)
        out << r.path;
    return out;
}

void QuarnTestServer::incomingConnection(qintptr socketDescriptor)
{
    QTcpSocket* socket = nullptr;
    if (!m_certificate.isNull()) {
        auto* tls = new QSslSocket(this);
        tls->setSocketDescriptor(socketDescriptor);
        tls->setLocalCertificate(m_certificate);
        tls->setPrivateKey(m_key);
        tls->startServerEncryption();
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(socketDescriptor);
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void QuarnTestServer::serve(QTcpSocket* socket)
{
    QByteArray& data = m_pending[socket];
    data += socket->readAll();
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    HttpRequest request;
    const QList<QByteArray> lines = data.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A request without Content-Length counts as having an empty body.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // With the blank line found at 100 and a length of 20, nothing is answered before 124 bytes
    // are in.
    if (data.size() < end + 4 + length)
        return;
    request.body = data.mid(end + 4, length);
    // data refers to the entry removed here and must not be used afterwards.
    m_pending.remove(socket);
    requests << request;
    const auto script = m_scripts.find(request.path);
    const HttpResponse response =
        script != m_scripts.end() ? (*script)(request) : HttpResponse{"404 Not Found", "{}", false};
    // The connection stays open, so the client's own timeout has to end the wait.
    if (response.silent)
        return;
    socket->write("HTTP/1.1 " + response.status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body);
    socket->disconnectFromHost();
}
