#pragma once
// A server that asks for a dynamic challenge (CRV1) as servers do: Debian's openvpn in server
// mode whose management, held by the test, refuses a client's first login with the challenge
// and keeps the password of the next one. Server mode needs a tun device, so the server (and the
// client that reaches it on 127.0.0.1) run in a network namespace of the test's own.
#include "fake_vpn_fixture.h"

#include <QLocalSocket>
#include <QString>
#include <QStringList>

namespace crv1 {

inline const QString kState = QStringLiteral("Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l");
inline const QString kUser = QStringLiteral("paris");
inline const QString kText = QStringLiteral("Enter the PIN: from your card");

// The server's options beyond its certificates, address and port: management on `socketPath`
// decides each client's login.
inline QStringList serverOptions(const QString& socketPath)
{
    return {"--mode", "server", "--dev", "tun", "--topology", "subnet", "--server", "10.203.0.0", "255.255.255.0",
            "--management", socketPath, "unix", "--management-client-auth"};
}

// A server's management with --management-client-auth, held by the test: each client's login
// (its name and password, as the server read them) is given to `judged`, which returns the
// server's answer: "client-auth-nt <client>" or "client-deny <client> …".
class ClientAuthLink {
public:
    virtual ~ClientAuthLink() = default;
    bool attach(const QString& socketPath)
    {
        QObject::connect(&m_socket, &QLocalSocket::readyRead, [this] { read(); });
        return fakevpn::waitUntil(
            [&] {
                m_socket.connectToServer(socketPath);
                return m_socket.waitForConnected(100);
            },
            20000);
    }

protected:
    virtual QByteArray judged(const QByteArray& client, const QByteArray& name, const QByteArray& password) = 0;

private:
    void read()
    {
        while (m_socket.canReadLine()) {
            const QByteArray line = m_socket.readLine().trimmed();
            if (line.startsWith(">CLIENT:CONNECT,")) {
                const QList<QByteArray> f = line.mid(16).split(',');
                m_client = f.value(0) + ' ' + f.value(1);
                m_name.clear();
                m_password.clear();
            } else if (line.startsWith(">CLIENT:ENV,username=")) {
                m_name = line.mid(21);
            } else if (line.startsWith(">CLIENT:ENV,password=")) {
                m_password = line.mid(21);
            } else if (line == ">CLIENT:ENV,END" && !m_client.isEmpty()) {
                m_socket.write(judged(m_client, m_name, m_password) + '\n');
                m_client.clear();
            }
        }
    }
    QLocalSocket m_socket;
    QByteArray m_client, m_name, m_password;
};

// The first login is refused with the challenge; the next one's password is kept as `answer`,
// and the login let in if it is `accepted`, refused otherwise.
class ChallengeGiver : public ClientAuthLink {
public:
    QString first;    // the password of the first login (a static challenge's code)
    QString answer;   // the password of the second login
    QString accepted; // the answer that lets the client in; none when empty
    QString state = kState; // the challenge's state, which the answer carries back

private:
    QByteArray judged(const QByteArray& client, const QByteArray&, const QByteArray& password) override
    {
        if (m_challenged) {
            answer = QString::fromUtf8(password);
            return !accepted.isEmpty() && answer == accepted ? "client-auth-nt " + client
                                                             : "client-deny " + client + " \"answered\"";
        }
        first = QString::fromUtf8(password);
        m_challenged = true;
        return "client-deny " + client + " \"challenge\" \"CRV1:R,E:" + state.toLatin1() + ':' + kUser.toUtf8().toBase64() +
               ':' + kText.toUtf8() + '"';
    }
    bool m_challenged = false;
};

} // namespace crv1
