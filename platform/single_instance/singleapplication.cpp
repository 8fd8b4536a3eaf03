#include "singleapplication.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QString runtimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return dir;
}

QString instanceKey()
{
    // The name Qt derives from the program file, so different programs never share a key.
    const QByteArray seed = QCoreApplication::applicationName().toUtf8() + ':' + QByteArray::number(uint(::getuid()));
    return QStringLiteral("orvane-") +
           QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex().left(24));
}

} // namespace

SingleApplication::SingleApplication(int& argc, char** argv, int timeoutMs) : QApplication(argc, argv)
{
    const QString dir = runtimeFolder();
    const QString key = instanceKey();
    m_serverPath = dir + QLatin1Char('/') + key + QStringLiteral(".sock");
    m_lock = std::make_unique<QLockFile>(dir + QLatin1Char('/') + key + QStringLiteral(".lock"));
    // Only a dead owner makes the lock stale, never its age: a client runs for days.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        startPrimary();
        return;
    }
    notifyPrimaryAndExit(timeoutMs);
}

SingleApplication::~SingleApplication()
{
    if (m_server)
        m_server->close();
}

void SingleApplication::startPrimary()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left behind belongs to a dead instance.
    QLocalServer::removeServer(m_serverPath);
    if (!m_server->listen(m_serverPath)) {
        qWarning("SingleApplication: cannot listen on %s: %s", qPrintable(m_serverPath),
                 qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, s, [s] { s->readAll(); });
            emit instanceStarted();
        }
    });
}

void SingleApplication::notifyPrimaryAndExit(int timeoutMs)
{
    // The primary may hold the lock but not listen yet: retry until the time is up.
    QDeadlineTimer deadline(timeoutMs);
    bool told = false;
    while (!told) {
        QLocalSocket socket;
        socket.connectToServer(m_serverPath);
        if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
            socket.write("started\n");
            told = socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 1)));
            socket.disconnectFromServer();
        }
        if (told || deadline.hasExpired())
            break;
        QThread::msleep(20);
    }
    if (!told)
        std::fprintf(stderr, "SingleApplication: another instance runs but did not answer\n");
    std::fflush(nullptr);
    ::exit(0);
}
