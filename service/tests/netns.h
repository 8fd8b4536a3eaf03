#pragma once
// Private network namespaces for tests that need root: created with `ip netns`, entered by
// the calling thread (children it starts inherit it), and always removed.
#include "support/test_leftovers.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace netns {

// Why namespace tests cannot run here, or empty.
inline QString unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to create network namespaces");
    if (!QFile::exists(QStringLiteral("/dev/net/tun")))
        return QStringLiteral("needs /dev/net/tun");
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("-V")});
    if (!ip.waitForFinished(5000) || ip.exitCode() != 0)
        return QStringLiteral("needs the ip tool (iproute2)");
    // Root inside a container or chroot may still lack the right to make namespaces, and where
    // `/` is no mount point (a plain chroot) `ip netns add` works while `ip -n` and
    // `ip netns exec` fail: the probe does all three, as the tests do.
    static const QString probe = [] {
        testleftovers::markThisProcess();
        const QString name = QStringLiteral("orvt-probe-%1").arg(::getpid());
        auto run = [](const QStringList& args) {
            QProcess p;
            p.start(QStringLiteral("ip"), args);
            const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
            return ok ? QString()
                      : QStringLiteral("`ip %1` failed: %2")
                            .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
        };
        QString why = run({QStringLiteral("netns"), QStringLiteral("add"), name});
        if (why.isEmpty())
            why = run({QStringLiteral("-n"), name, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                       QStringLiteral("up")});
        if (why.isEmpty())
            why = run({QStringLiteral("netns"), QStringLiteral("exec"), name, QStringLiteral("true")});
        testleftovers::removeNamespace(name);
        if (why.contains(QLatin1String("make-rslave")))
            why += QStringLiteral(" (`/` is no mount point: a chroot runs these tests once its folder is bind-mounted "
                                  "onto itself before entering it)");
        return why.isEmpty() ? QString() : QStringLiteral("cannot use network namespaces here: ") + why;
    }();
    return probe;
}

inline bool ip(const QStringList& args, bool quiet = false)
{
    QProcess p;
    p.setProcessChannelMode(quiet ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ip"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class Namespace {
public:
    explicit Namespace(const QString& tag)
        : m_name(QStringLiteral("orvt-%1-%2").arg(tag).arg(::getpid()))
    {
        testleftovers::sweep(); // what killed test processes left
        testleftovers::markThisProcess();
        if (QFile::exists(QString::fromLatin1(testleftovers::kNetnsDir) + QLatin1Char('/') + m_name))
            testleftovers::removeNamespace(m_name); // this pid's, of a process before
        m_ok = ip({"netns", "add", m_name}) && ip({"-n", m_name, "link", "set", "lo", "up"});
    }
    // Also when `ip` stalls on a loaded machine: the namespace's mount and file go all the same.
    ~Namespace() { testleftovers::removeNamespace(m_name); }
    Namespace(const Namespace&) = delete;
    Namespace& operator=(const Namespace&) = delete;

    bool ok() const { return m_ok; }
    const QString& name() const { return m_name; }
    QStringList exec() const { return {"ip", "netns", "exec", m_name}; }

private:
    QString m_name;
    bool m_ok = false;
};

// A wire between two namespaces: `a` at 10.201.0.1, `b` at 10.201.0.2 (a /24).
inline bool wire(const Namespace& a, const Namespace& b)
{
    return a.ok() && b.ok() &&
           ip({"-n", a.name(), "link", "add", "vc", "type", "veth", "peer", "name", "vs", "netns", b.name()}) &&
           ip({"-n", a.name(), "addr", "add", "10.201.0.1/24", "dev", "vc"}) &&
           ip({"-n", b.name(), "addr", "add", "10.201.0.2/24", "dev", "vs"}) &&
           ip({"-n", a.name(), "link", "set", "vc", "up"}) && ip({"-n", b.name(), "link", "set", "vs", "up"});
}

// Moves the calling thread into `ns` for its lifetime.
class Enter {
public:
    explicit Enter(const Namespace& ns) : m_home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
    {
        const int fd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + ns.name()).constData(), O_RDONLY | O_CLOEXEC);
        m_ok = m_home >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~Enter()
    {
        if (m_home >= 0) {
            ::setns(m_home, CLONE_NEWNET);
            ::close(m_home);
        }
    }
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;
    bool ok() const { return m_ok; }

private:
    int m_home;
    bool m_ok = false;
};

} // namespace netns
