#include "leftovers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "attempt_bound.h"
#include "held_program.h"

#include <QDebug>
#include <cstdlib>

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
    // What is found so are the VPN programs and their copies: the keepers of openvpn's group and
    // the holders of users' agents.
    std::vector<heldprogram::Member> found;
    std::vector<bool> holder;
    QList<qint64> pids;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        if (!isPid || pid <= 0 || pid == ::getpid() || int(found.size()) >= kMost || !leftBehind(pid, target))
            continue;
        const heldprogram::Member m{pid_t(pid), int(::syscall(SYS_pidfd_open, pid_t(pid), 0))};
        if (m.fd >= 0 && leftBehind(pid, target) && !heldprogram::ended(m)) {
            found.push_back(m);
            holder.push_back(readProc(pid, "comm").trimmed() == heldprogram::kHolderName);
            pids << pid;
        } else if (m.fd >= 0) {
            ::close(m.fd);
        }
    }
    if (found.empty())
        return 0;
    // A VPN program is one whose parent is none of them: a keeper or a holder has its VPN
    // program for a parent (a holder outlives it for a moment, and is told by its name).
    std::vector<heldprogram::Member> programs;
    for (size_t i = 0; i < found.size(); ++i) {
        const QByteArray stat = readProc(found[i].pid, "stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (!holder[i] && (fields.size() < 2 || !pids.contains(fields[1].toLongLong())))
            programs.push_back(found[i]);
    }
    // The VPN program ends openvpn on SIGTERM, which removes its routes, and closes its holders'
    // pipes: each holder then ends all of its user's. A holder is never signalled before what it
    // holds has ended: her processes come back to it as their parents end (it is their
    // subreaper), and one left without it would go to init, out of reach.
    for (const heldprogram::Member& m : programs)
        heldprogram::sendSignal(m, SIGTERM);
    QElapsedTimer waited;
    waited.start();
    auto alive = [](const std::vector<heldprogram::Member>& members) {
        for (const heldprogram::Member& m : members)
            if (!heldprogram::ended(m))
                return true;
        return false;
    };
    while (alive(programs) && waited.elapsed() < graceMs)
        QThread::msleep(50);
    // Then, sweep after sweep, everything of theirs that is left but the holders is killed: the
    // found ones still alive and all they started (new ones forked meanwhile included), each
    // taken with a pidfd while known to be theirs, until none is left but the holders, which go
    // last. One sleeping where no signal reaches it is left after the holders' own bound.
    std::vector<heldprogram::Member> sweep(kMost);
    const qint64 until = waited.elapsed() + heldprogram::kHolderEndMs;
    for (;;) {
        // A holder is known by the pid it had when found, which its pidfd keeps its own while it
        // lives (a name her process could take as well).
        int count = 0;
        QList<qint64> holders;
        for (size_t i = 0; i < found.size() && count < kMost; ++i) {
            if (heldprogram::ended(found[i]))
                continue;
            const int fd = ::fcntl(found[i].fd, F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                continue;
            sweep[size_t(count++)] = heldprogram::Member{found[i].pid, fd};
            if (holder[i])
                holders << found[i].pid;
        }
        heldprogram::addDescendants(sweep.data(), count, kMost);
        int signalled = 0;
        for (int i = 0; i < count; ++i)
            if (!holders.contains(sweep[size_t(i)].pid) && heldprogram::sendSignal(sweep[size_t(i)], SIGKILL) == 0)
                ++signalled;
        heldprogram::release(sweep.data(), count);
        if (signalled == 0 || waited.elapsed() >= until)
            break;
        QThread::msleep(20);
    }
    for (size_t i = 0; i < found.size(); ++i)
        if (!heldprogram::ended(found[i]))
            heldprogram::sendSignal(found[i], SIGKILL);
    heldprogram::release(found.data(), int(found.size()));
    return int(programs.size());
}

void prepareAttemptTree()
{
    std::string why;
    int left = 0;
    const heldprogram::Tree tree = heldprogram::setUpTree(why, &left);
    if (left > 0)
        qWarning("Removed %d cgroup folder(s) of attempts a previous run left behind", left);
    if (tree.folder.empty())
        qWarning().noquote() << QStringLiteral("No cgroup bounds the users' attempts (%1): each token agent's RLIMIT_NPROC "
                                               "is lowered to the tasks its user runs outside her attempts and %2 more")
                                    .arg(QString::fromStdString(why))
                                    .arg(tree.bounds.user);
    else
        qInfo().noquote() << QStringLiteral("Users' attempts are bounded in %1: %2 tasks in all, %3 for each user, %4 for "
                                            "each attempt; root's programs of each attempt count %5 of them")
                                 .arg(QString::fromStdString(tree.folder))
                                 .arg(tree.bounds.service)
                                 .arg(tree.bounds.user)
                                 .arg(tree.bounds.attempt)
                                 .arg(tree.bounds.reserve);
    // A limit that leaves less than one ordinary attempt for each user is said now, by its
    // name: her refusal names it too.
    const heldprogram::Bounds& b = tree.bounds;
    if (b.shortOfOne())
        qWarning().noquote() << QStringLiteral("The machine's limit of %1 tasks (%2) leaves the users' attempts %3 tasks, less "
                                               "than one attempt needs (%4): a connection that uses a token or a key "
                                               "container may not start. Raise it (a unit's TasksMax, a cgroup's pids.max, "
                                               "pid_max or threads-max)")
                                    .arg(b.machine)
                                    .arg(QString::fromStdString(tree.limitFrom))
                                    .arg(b.service)
                                    .arg(heldprogram::kOneAttemptTasks);
    else if (b.shortOfOneEach())
        qWarning().noquote() << QStringLiteral("The machine's limit of %1 tasks (%2) leaves the users' attempts %3 tasks: at "
                                               "most %4 attempts at once, less than one for each of 8 users (one attempt "
                                               "needs %5). Raise it (a unit's TasksMax, a cgroup's pids.max, pid_max or "
                                               "threads-max)")
                                    .arg(b.machine)
                                    .arg(QString::fromStdString(tree.limitFrom))
                                    .arg(b.service)
                                    .arg(b.service / heldprogram::kOneAttemptTasks)
                                    .arg(heldprogram::kOneAttemptTasks);
    ::setenv(heldprogram::kTreeVariable, tree.encode().c_str(), 1);
}

} // namespace leftovers
