#include "singleapplication.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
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

QString SingleApplication::displayName()
{
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (!wayland.isEmpty())
        return QStringLiteral("wayland:") + QString::fromLocal8Bit(wayland);
    // ":0" and ":0.0" are one display: the screen number after the dot is dropped.
    QString x = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    const qsizetype colon = x.lastIndexOf(QLatin1Char(':'));
    if (const qsizetype dot = x.lastIndexOf(QLatin1Char('.')); colon >= 0 && dot > colon)
        x.truncate(dot);
    return x;
}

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
    notifyPrimary(timeoutMs);
}

SingleApplication::~SingleApplication()
{
    if (m_server)
        m_server->close();
}

namespace {

// One line of at most this many bytes each way: "started <display>", "same" or "other <display>".
constexpr qint64 kMaxLine = 512;

} // namespace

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
            connect(s, &QLocalSocket::readyRead, s, [this, s] {
                if (!s->canReadLine()) {
                    if (s->bytesAvailable() > kMaxLine)
                        s->abort();
                    return;
                }
                const QString line = QString::fromUtf8(s->readLine(kMaxLine)).trimmed();
                s->readAll();
                // "started" alone comes from an older program: taken as this display.
                const QString display = line.section(QLatin1Char(' '), 1);
                const bool here = line == QLatin1String("started") || display == displayName();
                s->write(here ? QByteArray("same\n") : "other " + displayName().toUtf8() + '\n');
                s->flush();
                if (here)
                    emit instanceStarted();
                else
                    qInfo("SingleApplication: started again on the display %s, not this one", qPrintable(display));
            });
        }
    });
}

void SingleApplication::notifyPrimary(int timeoutMs)
{
    // The primary may hold the lock but not listen yet: retry until the time is up.
    QDeadlineTimer deadline(timeoutMs);
    auto left = [&] { return int(qMax<qint64>(deadline.remainingTime(), 1)); };
    bool told = false;
    while (!told) {
        QLocalSocket socket;
        socket.connectToServer(m_serverPath);
        if (socket.waitForConnected(left())) {
            socket.write("started " + displayName().toUtf8() + '\n');
            told = socket.waitForBytesWritten(left());
            // An older primary answers nothing: it shows itself as for the same display.
            QByteArray answer;
            while (told && !answer.contains('\n') && answer.size() <= kMaxLine && !deadline.hasExpired() &&
                   (socket.bytesAvailable() > 0 || socket.waitForReadyRead(left())))
                answer += socket.read(kMaxLine);
            if (answer.startsWith("other ")) {
                m_role = Role::OtherSession;
                m_primaryDisplay = QString::fromUtf8(answer.mid(6)).section(QLatin1Char('\n'), 0, 0).trimmed();
            } else {
                m_role = Role::Secondary;
            }
            socket.disconnectFromServer();
        }
        if (told || deadline.hasExpired())
            break;
        QThread::msleep(20);
    }
    if (!told) {
        m_role = Role::Secondary;
        std::fprintf(stderr, "SingleApplication: another instance runs but did not answer\n");
    }
}
