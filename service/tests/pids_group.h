#pragma once
// A pids cgroup of a test's own, for the cases where the machine has no room for another
// process or thread: whatever joins it gets no more tasks than its pids.max allows.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <unistd.h>

namespace testpids {

// A pids cgroup of the test's own (cgroup v1's pids hierarchy, or v2 where it hands pids down),
// made beside the others at the top; what is left in it at the end goes back to the top, and it
// is removed with whatever folders were made below it.
class PidsGroup {
public:
    PidsGroup()
    {
        const QString v2 = QStringLiteral("/sys/fs/cgroup");
        QFile controllers(v2 + QStringLiteral("/cgroup.subtree_control"));
        if (QFile::exists(QStringLiteral("/sys/fs/cgroup/pids/cgroup.procs")))
            m_top = QStringLiteral("/sys/fs/cgroup/pids");
        else if (controllers.open(QIODevice::ReadOnly) && controllers.readAll().trimmed().split(' ').contains("pids"))
            m_top = v2;
        if (m_top.isEmpty()) {
            m_why = QStringLiteral("no pids controller is mounted here");
            return;
        }
        m_path = m_top + QStringLiteral("/orvt-room-%1").arg(::getpid());
        if (!QDir().mkdir(m_path) && !QFileInfo(m_path).isDir())
            m_why = QStringLiteral("cannot make %1").arg(m_path);
    }
    ~PidsGroup()
    {
        if (m_path.isEmpty() || !QFileInfo(m_path).isDir())
            return;
        release(m_path);
    }
    bool ok() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }
    bool join(qint64 pid) { return write(QStringLiteral("cgroup.procs"), QByteArray::number(pid)); }
    bool setMax(const QByteArray& most) { return write(QStringLiteral("pids.max"), most); }
    qint64 current() const
    {
        QFile f(m_path + QStringLiteral("/pids.current"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : -1;
    }

private:
    bool write(const QString& file, const QByteArray& value)
    {
        QFile f(m_path + QLatin1Char('/') + file);
        return f.open(QIODevice::WriteOnly) && f.write(value) == value.size() && f.flush();
    }
    // The folders below first; their processes back to the top.
    void release(const QString& folder)
    {
        for (const QString& sub : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            release(folder + QLatin1Char('/') + sub);
        QFile procs(folder + QStringLiteral("/cgroup.procs"));
        if (procs.open(QIODevice::ReadOnly))
            for (const QByteArray& pid : procs.readAll().split('\n'))
                if (!pid.isEmpty()) {
                    QFile top(m_top + QStringLiteral("/cgroup.procs"));
                    if (top.open(QIODevice::WriteOnly))
                        top.write(pid);
                }
        ::rmdir(QFile::encodeName(folder).constData());
    }

    QString m_top, m_path, m_why;
};

} // namespace testpids
