#include "leftovers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QThread>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace leftovers {

namespace {

QByteArray readProc(qint64 pid, const char* what)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Start time (field 22 of /proc/<pid>/stat); 0 when the process is gone. The command name
// in brackets may hold blanks and brackets: fields are counted after its last ')'.
quint64 startTime(qint64 pid)
{
    const QByteArray stat = readProc(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // After the name: state is field 3, so start time (22) is index 19.
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

QList<qint64> childrenOf(qint64 pid)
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

void addDescendants(qint64 pid, QList<qint64>& out)
{
    for (qint64 child : childrenOf(pid))
        if (!out.contains(child)) {
            out << child;
            addDescendants(child, out);
        }
}

QByteArray markOf(qint64 pid)
{
    const QByteArray prefix = QByteArray(kRunVariable) + '=';
    for (const QByteArray& entry : readProc(pid, "environ").split('\0'))
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    return QByteArray();
}

// Gone, or a zombie its new parent has yet to reap.
bool gone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    const QByteArray stat = readProc(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

} // namespace

QByteArray runMark()
{
    const qint64 self = ::getpid();
    return QByteArray::number(self) + ':' + QByteArray::number(startTime(self));
}

bool runAlive(const QByteArray& mark)
{
    const qsizetype colon = mark.indexOf(':');
    bool pidOk = false, startOk = false;
    const qint64 pid = mark.left(colon).toLongLong(&pidOk);
    const quint64 start = mark.mid(colon + 1).toULongLong(&startOk);
    if (colon <= 0 || !pidOk || !startOk || pid <= 0)
        return false;
    return startTime(pid) == start;
}

int endLeftovers(const QString& program, int graceMs)
{
    // The executable is matched by device and inode: /proc/<pid>/exe names it by the path seen
    // from the service's mount namespace (a chroot or `ip netns exec` changes that), while
    // stat() through the link reaches the file itself.
    struct stat target {};
    if (::stat(QFile::encodeName(program).constData(), &target) != 0)
        return 0;
    QList<qint64> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        if (!isPid || pid == ::getpid())
            continue;
        struct stat st {};
        if (::stat(QFile::encodeName(proc.filePath(name)).constData(), &st) != 0 || st.st_uid != ::geteuid())
            continue;
        struct stat exe {};
        if (::stat(QFile::encodeName(proc.filePath(name + QStringLiteral("/exe"))).constData(), &exe) != 0 ||
            exe.st_dev != target.st_dev || exe.st_ino != target.st_ino)
            continue;
        const QByteArray mark = markOf(pid);
        // A VPN program without a mark was not started by a service; one whose run lives is
        // that run's.
        if (mark.isEmpty() || runAlive(mark))
            continue;
        found << pid;
    }
    if (found.isEmpty())
        return 0;
    QList<qint64> all = found;
    for (qint64 pid : found)
        addDescendants(pid, all);
    // The VPN program ends openvpn on SIGTERM, which removes its routes; what stays is killed.
    for (qint64 pid : all)
        ::kill(pid_t(pid), SIGTERM);
    QElapsedTimer waited;
    waited.start();
    auto anyLeft = [&] {
        for (qint64 pid : all)
            if (!gone(pid))
                return true;
        return false;
    };
    while (anyLeft() && waited.elapsed() < graceMs)
        QThread::msleep(50);
    for (qint64 pid : all)
        if (!gone(pid))
            ::kill(pid_t(pid), SIGKILL);
    return int(found.size());
}

} // namespace leftovers
