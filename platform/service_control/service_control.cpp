/*
 * Tells whether a service is there and asks for its start, either through the exit code and output
 * of a command-line tool or through its Unix socket. Each tool query goes through run(), which
 * blocks the calling thread until the tool ends or a timeout passes. No answer is kept between
 * calls, so each one reflects the state at that moment.
 */
#include "service_control/service_control.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

SystemdServiceControl::SystemdServiceControl(QString unit, QString serviceName, QString tool)
    : m_unit(std::move(unit)), m_serviceName(std::move(serviceName)), m_tool(std::move(tool))
{
}

// Starting and finishing have separate timeouts, so a call can block for about twice
// kToolTimeoutMs. A tool that crashed also gives -1, which no caller mistakes for success.
int SystemdServiceControl::run(const QStringList& args, QByteArray* out) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(m_tool, args, QIODevice::ReadOnly);
    if (!p.waitForStarted(kToolTimeoutMs))
        return -1;
    if (!p.waitForFinished(kToolTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool SystemdServiceControl::installed()
{
    QByteArray out;
    if (run({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("LoadState"), QStringLiteral("--value"),
             m_unit},
            &out) != 0)
        return false;
    // The text decides here, not the exit code: "not-found\n" is trimmed and means false, "loaded"
    // or another state means true, and empty output means false.
    const QByteArray state = out.trimmed();
    return !state.isEmpty() && state != "not-found";
}

bool SystemdServiceControl::running()
{
    return run({QStringLiteral("is-active"), QStringLiteral("--quiet"), m_unit}) == 0;
}

bool SystemdServiceControl::start()
{
    if (running())
        return true;
    // With --no-block, true means that the request was accepted, not that the service is up.
    return run({QStringLiteral("start"), QStringLiteral("--no-block"), m_unit}) == 0;
}

SocketServiceControl::SocketServiceControl(QString socketPath, QString serviceName)
    : m_socketPath(std::move(socketPath)), m_serviceName(std::move(serviceName))
{
}

bool SocketServiceControl::running()
{
    const QFileInfo info(m_socketPath);
    // Only the file's type is looked at, so a bound socket counts even if nobody listens on it.
    return info.exists() && !info.isDir() && !info.isFile();
}

bool serviceAnswers(const QString& socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un addr{};
    // An equal length is refused too, which keeps a zero byte after the name: with the 108 bytes
    // of Linux, 107 is the longest path.
    if (path.isEmpty() || size_t(path.size()) >= sizeof addr.sun_path)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Never blocks: a listener takes the connection at once, or its queue is full (EAGAIN),
    // which is a listener too.
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
    ::close(fd);
    return answers;
}

SocketFirstServiceControl::SocketFirstServiceControl(QString socketPath, std::shared_ptr<ServiceControl> manager)
    : m_socketPath(std::move(socketPath)), m_manager(std::move(manager))
{
}
