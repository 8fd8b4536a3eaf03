/*
 * Answers where the service's programs, private folders and socket folder are, and refuses folders
 * that others control. The program folder and engine path can be overridden; both overrides sit
 * behind one mutex, and the other paths are derived from the program folder at each call. Private
 * subfolders are made on demand and checked each time, and the cleanup of old runs works inside
 * one of them. The socket folder is found by walking its path from / by open descriptors, one name
 * at a time.
 */
#include "service_paths.h"

#include "leftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace servicepaths {
namespace {
QMutex g_lock;
QString g_programDir;
QString g_enginePath;

QString ownFolder()
{
    // applicationDirPath needs an application object; before there is one, the kernel's link to
    // the running program is resolved and its last part dropped: "/opt/a/serv" gives "/opt/a".
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}
} // namespace

QString programDir()
{
    QMutexLocker guard(&g_lock);
    return g_programDir.isEmpty() ? ownFolder() : g_programDir;
}

void setProgramDir(const QString& dir)
{
    QMutexLocker guard(&g_lock);
    // Made absolute now, so a later change of the working directory does not move it. An empty
    // path brings back the program's own folder.
    g_programDir = dir.isEmpty() ? QString() : QDir(dir).absolutePath();
}

QString vpnProgramPath()
{
    return programDir() + QStringLiteral("/Tessaly_serv");
}

namespace {
// A folder of this process's user under the program folder that no one else may enter.
QString ownSubfolder(const QString& name)
{
    const QString dir = programDir() + QLatin1Char('/') + name;
    const QByteArray path = QFile::encodeName(dir);
    ::mkdir(path.constData(), 0700);
    // The result of mkdir is not needed, since the folder usually exists already; this check
    // decides. lstat does not follow a link, so a link is refused, and so is mode 0750, as 0750 &
    // 077 is 050. Callers get an empty string then.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return QString();
    return dir;
}
} // namespace

QString privateDir()
{
    return ownSubfolder(QStringLiteral("private"));
}

QString crashDir()
{
    return ownSubfolder(QStringLiteral("crashes"));
}

void clearPrivateDir()
{
    const QString dir = privateDir();
    if (dir.isEmpty())
        return;
    // Copies are named "tessaly-config-<pid>_<start time>-…" after their service's run (pids
    // are reused quickly): those of a run that is gone are removed.
    QDir folder(dir);
    for (const QString& name : folder.entryList({QStringLiteral("tessaly-config-*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        // Part 2 between the dashes is the run: "tessaly-config-812_5501-x" gives "812_5501",
        // which is asked about as "812:5501".
        const QString run = name.section(QLatin1Char('-'), 2, 2).replace(QLatin1Char('_'), QLatin1Char(':'));
        if (!leftovers::runAlive(run.toLatin1()))
            folder.remove(name);
    }
    // The same for the folders of management sockets, "tessaly-run-<run>-…".
    for (const QString& name : folder.entryList({QStringLiteral("tessaly-run-*")}, QDir::Dirs | QDir::Hidden | QDir::System)) {
        const QString run = name.section(QLatin1Char('-'), 2, 2).replace(QLatin1Char('_'), QLatin1Char(':'));
        if (!leftovers::runAlive(run.toLatin1()))
            QDir(folder.filePath(name)).removeRecursively();
    }
}

// Returns the socket's folder with links and ".." resolved, or an empty string with the reason in
// refused, which must not be null. On success refused is left untouched.
QString socketFolder(const QString& socketPath, QString* refused)
{
    QByteArray path = QFile::encodeName(socketPath);
    if (!path.startsWith('/'))
        path = QFile::encodeName(QDir::currentPath()) + '/' + path;
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray leaf = path.mid(slash + 1);
    const auto refuse = [&](const QString& why) {
        *refused = QStringLiteral("The socket path %1 is refused: %2").arg(socketPath, why);
        return QString();
    };
    if (leaf.isEmpty() || leaf == "." || leaf == "..")
        return refuse(QStringLiteral("it names no socket in a folder"));
    // The names still to walk, the next at the back; the folders walked, / first, kept open so
    // that ".." and each name are taken from the folder that was checked, not by a path again.
    std::vector<QByteArray> todo;
    // Pushes the names in reverse, so that "run/a" leaves "run" at the back to be walked first.
    // Empty names and "." are dropped here, which also takes care of double slashes.
    const auto push = [&todo](const QByteArray& names) {
        const QList<QByteArray> parts = names.split('/');
        for (auto it = parts.crbegin(); it != parts.crend(); ++it)
            if (!it->isEmpty() && *it != ".")
                todo.push_back(*it);
    };
    push(path.left(slash));
    std::vector<int> folders;
    std::vector<QByteArray> names;
    const auto closeAll = [&folders](size_t keep) {
        while (folders.size() > keep) {
            ::close(folders.back());
            folders.pop_back();
        }
    };
    const auto shown = [&names](const QByteArray& next = QByteArray()) {
        QByteArray out;
        for (const QByteArray& n : names)
            out += '/' + n;
        if (!next.isEmpty())
            out += '/' + next;
        return QFile::decodeName(out.isEmpty() ? QByteArray("/") : out);
    };
    const uid_t own = ::geteuid();
    const auto owners = [own](uid_t uid) { return uid == 0 || uid == own; };
    // Looked at without waiting on the file system's server (a user's FUSE mount answers for
    // its own root only with what its mount says: her uid).
    const auto look = [](int at, const char* name, int flags, struct statx& sx) {
        return ::statx(at, name, flags | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MODE | STATX_UID, &sx) == 0;
    };
    // A sticky folder passes although others may write in it, since they cannot rename or delete
    // root's entries there: mode 1777 is taken, 0775 is refused. A wrong owner is refused whatever
    // the mode.
    const auto wayRefusal = [&](const struct statx& sx, const QString& here) {
        if (!owners(sx.stx_uid))
            return QStringLiteral("the folder %1 belongs to uid %2, not to root or the service's user").arg(here).arg(sx.stx_uid);
        if ((sx.stx_mode & (S_IWGRP | S_IWOTH)) != 0 && (sx.stx_mode & S_ISVTX) == 0)
            return QStringLiteral("others may write in the folder %1 (mode %2)")
                .arg(here)
                .arg(sx.stx_mode & 07777, 4, 8, QLatin1Char('0'));
        return QString();
    };
    folders.push_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct statx sx {};
    if (folders.back() < 0 || !look(folders.back(), "", AT_EMPTY_PATH, sx)) {
        closeAll(0);
        return refuse(QStringLiteral("/ cannot be looked at: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (const QString why = wayRefusal(sx, QStringLiteral("/")); !why.isEmpty()) {
        closeAll(0);
        return refuse(why);
    }
    int links = 0;
    QString missing; // the last folder, not there yet
    while (!todo.empty()) {
        const QByteArray name = todo.back();
        todo.pop_back();
        // At / itself ".." stays there, as in the kernel. Otherwise the folder and its name go
        // together, so folders always holds one more than names.
        if (name == "..") {
            if (folders.size() > 1) {
                closeAll(folders.size() - 1);
                names.pop_back();
            }
            continue;
        }
        const bool last = todo.empty();
        const QString here = shown(name);
        if (!look(folders.back(), name.constData(), AT_SYMLINK_NOFOLLOW, sx)) {
            // Saved first, because closing the folders may change errno. Only the last folder may
            // be missing: for "/run/app/s.sock" without "app" the answer is "/run/app", but
            // without "/run" it is a refusal.
            const int error = errno;
            closeAll(0);
            if (error == ENOENT && last) {
                missing = here;
                break;
            }
            return refuse(QStringLiteral("%1 cannot be looked at: %2").arg(here, QString::fromLocal8Bit(std::strerror(error))));
        }
        if (S_ISLNK(sx.stx_mode)) {
            // A link of root's in a folder only root may change says where root put the folder.
            char target[PATH_MAX];
            // The count covers the whole walk, so links that point at each other end at the 41st.
            // A target that fills the buffer may have been cut short and is refused.
            const ssize_t n = owners(sx.stx_uid) && ++links <= 40
                                  ? ::readlinkat(folders.back(), name.constData(), target, sizeof target)
                                  : -1;
            if (n <= 0 || size_t(n) >= sizeof target) {
                closeAll(0);
                return refuse(!owners(sx.stx_uid)
                                  ? QStringLiteral("the link %1 belongs to uid %2, not to root or the service's user").arg(here).arg(sx.stx_uid)
                                  : QStringLiteral("the link %1 cannot be followed").arg(here));
            }
            const QByteArray to(target, n);
            // An absolute target restarts at /, a relative one goes on from the link's folder. The
            // names still to walk stay behind the target's: with "/var/run" linked to "/run",
            // "/var/run/app" goes on as "run", then "app", and each is checked like any other.
            if (to.startsWith('/')) {
                closeAll(1);
                names.clear();
            }
            push(to);
            continue;
        }
        if (!S_ISDIR(sx.stx_mode)) {
            closeAll(0);
            return refuse(QStringLiteral("%1 is not a folder").arg(here));
        }
        // The socket's own folder is judged by its own rule (no one else may write in it).
        QString why = last ? (owners(sx.stx_uid) ? QString()
                                                  : QStringLiteral("the folder %1 belongs to uid %2, not to root or the service's user")
                                                        .arg(here)
                                                        .arg(sx.stx_uid))
                           : wayRefusal(sx, here);
        // O_NOFOLLOW makes the open fail if the name was swapped for a link after it was looked
        // at.
        const int next = why.isEmpty() ? ::openat(folders.back(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        if (why.isEmpty() && next < 0)
            why = QStringLiteral("%1 cannot be opened: %2").arg(here, QString::fromLocal8Bit(std::strerror(errno)));
        if (!why.isEmpty()) {
            closeAll(0);
            return refuse(why);
        }
        folders.push_back(next);
        names.push_back(name);
    }
    const QString folder = missing.isEmpty() ? shown() : missing;
    closeAll(0);
    return folder;
}

QString enginePath()
{
    {
        // The lock must end before programDir is called, which takes the same non-recursive mutex;
        // holding it here would deadlock.
        QMutexLocker guard(&g_lock);
        if (!g_enginePath.isEmpty())
            return g_enginePath;
    }
    return programDir() + QStringLiteral("/orvane_engine.so");
}

void setEnginePath(const QString& path)
{
    QMutexLocker guard(&g_lock);
    // Kept as given, without being made absolute; an empty path restores the default beside the
    // program.
    g_enginePath = path;
}

} // namespace servicepaths
