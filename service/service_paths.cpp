#include "service_paths.h"

#include "leftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace servicepaths {
namespace {
QMutex g_lock;
QString g_programDir;
QString g_enginePath;

QString ownFolder()
{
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

QString enginePath()
{
    {
        QMutexLocker guard(&g_lock);
        if (!g_enginePath.isEmpty())
            return g_enginePath;
    }
    return programDir() + QStringLiteral("/orvane_engine.so");
}

void setEnginePath(const QString& path)
{
    QMutexLocker guard(&g_lock);
    g_enginePath = path;
}

} // namespace servicepaths
