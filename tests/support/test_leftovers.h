#pragma once
// What a test process leaves when it is killed before its destructors run: network namespaces
// "orvt-<tag>-<pid>" (a file under /run/netns with an nsfs mount on it) and folders
// "orvt-[<tag>-]<pid>-XXXXXX" in the temporary folder, with whatever was mounted in them (a
// FUSE file system whose server went with the test). The next test process that makes one
// removes those whose process is gone. Each process marks what it makes (mark below), so that
// the test command counts as left only what its own tests made.
#include "test_marks.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testleftovers {

inline const char* const kNetnsDir = "/run/netns";

// The lock files are removed by whoever holds them: a lock taken on a file that is no longer
// the one at its path is taken again on the one there now.
inline int lockFile(const char* path, int how)
{
    for (;;) {
        const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return -1;
        if (::flock(fd, how) != 0) {
            ::close(fd);
            return -1;
        }
        struct stat held {}, now {};
        if (::fstat(fd, &held) == 0 && ::lstat(path, &now) == 0 && held.st_dev == now.st_dev && held.st_ino == now.st_ino)
            return fd;
        ::close(fd);
    }
}

// A line for the test command's leftover check (test_marks.h).
inline void mark(const QByteArray& line)
{
    testmarks::mark(line.toStdString());
}
using testmarks::markThisProcess;

// A folder template for QTemporaryDir that names this process.
inline QString folderTemplate(const QString& tag = {})
{
    markThisProcess();
    return QDir::tempPath() + QStringLiteral("/orvt-") + (tag.isEmpty() ? QString() : tag + QLatin1Char('-')) +
           QString::number(::getpid()) + QStringLiteral("-XXXXXX");
}

inline bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Mount points at or under `path`, deepest first (as /proc/self/mountinfo lists them, octal
// escapes undone).
inline QStringList mountsUnder(const QString& path)
{
    QStringList out;
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : info.readAll().split('\n')) {
        QByteArray point = line.split(' ').value(4);
        for (qsizetype at = point.indexOf('\\'); at >= 0 && at + 3 < point.size(); at = point.indexOf('\\', at + 1))
            point.replace(at, 4, QByteArray(1, char(point.mid(at + 1, 3).toInt(nullptr, 8))));
        const QString p = QFile::decodeName(point);
        if (p == path || p.startsWith(path + QLatin1Char('/')))
            out << p;
    }
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return out;
}

inline void detach(const QString& path)
{
    for (const QString& m : mountsUnder(path))
        ::umount2(QFile::encodeName(m).constData(), MNT_DETACH);
}

// Removes namespace `name` whatever state `ip` is in: `ip netns del`, then the mount and the
// file it should have removed.
inline void removeNamespace(const QString& name)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::SeparateChannels);
    ip.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name});
    if (!ip.waitForFinished(10000)) {
        ip.kill();
        ip.waitForFinished(2000);
    }
    const QString file = QString::fromLatin1(kNetnsDir) + QLatin1Char('/') + name;
    if (QFile::exists(file)) {
        detach(file);
        QFile::remove(file);
    }
}

// Namespaces and folders of test processes that are gone. Run once per process.
inline void sweep()
{
    static const bool done = [] {
        static const QRegularExpression nsName(QStringLiteral("^orvt-[A-Za-z0-9]+-([0-9]+)$"));
        for (const QString& name : QDir(QString::fromLatin1(kNetnsDir)).entryList(QDir::Files | QDir::System)) {
            const auto m = nsName.match(name);
            if (m.hasMatch() && processGone(m.captured(1).toLongLong()))
                removeNamespace(name);
        }
        static const QRegularExpression folderName(QStringLiteral("^orvt-(?:[A-Za-z]+-)?([0-9]+)-[A-Za-z0-9]{6}$"));
        const QDir temp(QDir::tempPath());
        for (const QString& name : temp.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const auto m = folderName.match(name);
            if (!m.hasMatch() || !processGone(m.captured(1).toLongLong()))
                continue;
            detach(temp.filePath(name));
            QDir(temp.filePath(name)).removeRecursively();
        }
        return true;
    }();
    (void)done;
}

} // namespace testleftovers
