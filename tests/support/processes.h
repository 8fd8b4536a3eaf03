#pragma once
// What a process under test started, as /proc shows it: a test waits for (or stops) it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testprocs {

// The children of process `pid`, of all its threads.
inline QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid + QStringLiteral("/children")));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& c : f.readAll().split(' '))
                if (c.trimmed().toLongLong() > 0)
                    out << c.trimmed().toLongLong();
    }
    return out;
}

// The processes below `pid`, depth first.
inline QList<qint64> descendants(qint64 pid)
{
    QList<qint64> out;
    for (qint64 child : childrenOf(pid))
        out << child << descendants(child);
    return out;
}

// Whether process `pid` still runs (a zombie has ended).
inline bool running(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && stat.mid(end + 2, 1) != "Z";
}

// Whether process `pid` runs on: neither ended (a zombie, or gone) nor ending (killed, it has
// left all its files and memory and only the kernel's last steps are left: PF_EXITING).
inline bool runsOn(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    constexpr quint64 kExiting = 0x4; // PF_EXITING
    return fields.size() > 6 && fields[0] != "Z" && fields[0] != "X" && (fields[6].toULongLong() & kExiting) == 0;
}

// Whether two paths name one file, by device and inode. /proc's links (exe, fd/N) of a process in
// another mount namespace (`ip netns exec` makes one) name the file by that namespace's path, which
// inside a chroot is not the path the test knows.
inline bool sameFile(const QString& a, const QString& b)
{
    struct stat x {}, y {};
    return ::stat(QFile::encodeName(a).constData(), &x) == 0 && ::stat(QFile::encodeName(b).constData(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Root starting a process every second, on a thread of its own from construction until stop()
// (or the end): each fork counted as started or refused, where pids may run out.
class RootTicker {
public:
    RootTicker() : m_thread([this] { run(); }) {}
    ~RootTicker() { stop(); }
    RootTicker(const RootTicker&) = delete;
    RootTicker& operator=(const RootTicker&) = delete;

    void stop()
    {
        m_ticking = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    int started() const { return m_started; }
    int refused() const { return m_refused; }

private:
    void run()
    {
        while (m_ticking) {
            const pid_t p = ::fork();
            if (p == 0)
                ::_exit(0);
            if (p < 0) {
                ++m_refused;
            } else {
                ++m_started;
                ::waitpid(p, nullptr, 0);
            }
            for (int i = 0; i < 10 && m_ticking; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::atomic<bool> m_ticking{true};
    std::atomic<int> m_started{0}, m_refused{0};
    std::thread m_thread; // last: it runs once the counters are there
};

} // namespace testprocs
