#include "service_control/service_control.h"

#include <QFileInfo>
#include <QProcess>

SystemdServiceControl::SystemdServiceControl(QString unit, QString serviceName, QString tool)
    : m_unit(std::move(unit)), m_serviceName(std::move(serviceName)), m_tool(std::move(tool))
{
}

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
    return run({QStringLiteral("start"), QStringLiteral("--no-block"), m_unit}) == 0;
}

SocketServiceControl::SocketServiceControl(QString socketPath, QString serviceName)
    : m_socketPath(std::move(socketPath)), m_serviceName(std::move(serviceName))
{
}

bool SocketServiceControl::running()
{
    const QFileInfo info(m_socketPath);
    return info.exists() && !info.isDir() && !info.isFile();
}
