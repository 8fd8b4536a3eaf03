#include "leftovers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QThread>
#include <csignal>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "held_program.h"

namespace leftovers {

namespace {

constexpr int kMost = 4096; // processes ended at one start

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

QByteArray markOf(qint64 pid)
{
    const QByteArray prefix = QByteArray(kRunVariable) + '=';
    for (const QByteArray& entry : readProc(pid, "environ").split('\0'))
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    return QByteArray();
}

// Whether the process at `pid` is a VPN program `target` of this user's, started by a run
// that is gone.
bool leftBehind(qint64 pid, const struct stat& target)
{
    const QString folder = QStringLiteral("/proc/%1").arg(pid);
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || st.st_uid != ::geteuid())
        return false;
    struct stat exe {};
    if (::stat(QFile::encodeName(folder + QStringLiteral("/exe")).constData(), &exe) != 0 || exe.st_dev != target.st_dev ||
        exe.st_ino != target.st_ino)
        return false;
    const QByteArray mark = markOf(pid);
    // A VPN program without a mark was not started by a service; one whose run lives is
    // that run's.
    return !mark.isEmpty() && !runAlive(mark);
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
    // Each is signalled only through a pidfd opened before it was found to be one (and that
    // had not ended after): the numbers /proc shows may be freed and taken by anyone's process
    // while this runs, and so may those of what they started, found in the same way.
    std::vector<heldprogram::Member> all(kMost);
    int found = 0;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        if (!isPid || pid <= 0 || pid == ::getpid() || found >= kMost || !leftBehind(pid, target))
            continue;
        const heldprogram::Member m{pid_t(pid), int(::syscall(SYS_pidfd_open, pid_t(pid), 0))};
        if (m.fd >= 0 && leftBehind(pid, target) && !heldprogram::ended(m))
            all[size_t(found++)] = m;
        else if (m.fd >= 0)
            ::close(m.fd);
    }
    if (found == 0)
        return 0;
    int count = found;
    heldprogram::addDescendants(all.data(), count, kMost);
    // The VPN program ends openvpn on SIGTERM, which removes its routes; what stays is killed.
    for (int i = 0; i < count; ++i)
        heldprogram::sendSignal(all[size_t(i)], SIGTERM);
    QElapsedTimer waited;
    waited.start();
    auto anyLeft = [&] {
        for (int i = 0; i < count; ++i)
            if (!heldprogram::ended(all[size_t(i)]))
                return true;
        return false;
    };
    while (anyLeft() && waited.elapsed() < graceMs)
        QThread::msleep(50);
    for (int i = 0; i < count; ++i)
        if (!heldprogram::ended(all[size_t(i)]))
            heldprogram::sendSignal(all[size_t(i)], SIGKILL);
    heldprogram::release(all.data(), count);
    return found;
}

} // namespace leftovers
