#pragma once
// What the loopback connect benchmarks share: the `openssl` tool for their certificates and a
// free UDP port for their server.
#include <QHostAddress>
#include <QProcess>
#include <QStringList>
#include <QUdpSocket>

namespace loopback {

inline bool runOpenssl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(20000) && p.exitCode() == 0;
}

inline int freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

} // namespace loopback
