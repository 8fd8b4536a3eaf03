/*
 * Reaches files and folders by descriptor, one path component at a time, and judges them by what
 * the open descriptor says, so a name swapped later cannot change what was checked. The usual path
 * splits the name, walks to the parent folder, tests that folder, opens or creates the last
 * component relative to it, and tests the result. Descriptors have a single owner throughout, and
 * errno is carried from the failing call to the caller.
 */
#include "append_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sole owner of one descriptor, with -1 meaning none. It cannot be copied, since two owners would
// close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Mode 0755 passes and 0775 does not, because the group could then replace files in the folder. It
// works on the O_PATH descriptors that walk returns.
bool ownedFolder(int fd, uid_t owner)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == owner &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Walks `components` from the root without following links; the folder reached, or -1.
int walk(const QStringList& components)
{
    Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const QString& c : components) {
        // A parent step would leave the chain of folders walked so far, so it is refused and not
        // resolved.
        if (c == QLatin1String("..")) {
            errno = EINVAL;
            return -1;
        }
        if (dir.get() < 0)
            return -1;
        const int next = ::openat(dir.get(), QFile::encodeName(c).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        // The parent is closed only after the child was opened from it. That close may change
        // errno, hence the copy taken before. With no components at all, as for "/log", the root
        // itself is returned.
        dir.reset(next);
        errno = error; // why the walk stopped, for the caller
    }
    return dir.release();
}

// Takes on `fd`, opened as `path`; false (the descriptor closed, `error` set) when it cannot.
bool adoptForAppend(QFile& file, int fd, const QString& path, int* error)
{
    file.setFileName(path);
    // On success the QFile owns the descriptor and closes it. On failure it has not taken it, so
    // it is closed here, and EIO stands in because QFile gives no errno.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error)
            *error = EIO;
        return false;
    }
    return true;
}

} // namespace

bool openForAppend(QFile& file, const QString& path, uid_t owner, int* error)
{
    const auto fail = [error](int e) {
        if (error)
            *error = e;
        return false;
    };
    QStringList folders;
    QString name;
    if (!splitPath(path, folders, name))
        return fail(EINVAL);
    Fd parent(walk(folders));
    if (parent.get() < 0)
        return fail(errno);
    if (!ownedFolder(parent.get(), owner))
        return fail(EPERM);
    const QByteArray leaf = QFile::encodeName(name);
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused right after.
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    bool created = true;
    // O_EXCL tells a file made here from one that was there before, which decides between setting
    // the owner and checking it. A symbolic link also gives EEXIST, and O_NOFOLLOW then refuses it
    // in the second open.
    Fd fd(::openat(parent.get(), leaf.constData(), flags | O_CREAT | O_EXCL, 0600));
    if (fd.get() < 0 && errno == EEXIST) {
        created = false;
        fd.reset(::openat(parent.get(), leaf.constData(), flags));
    }
    if (fd.get() < 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(EPERM);
    if (created) {
        struct stat dirSt {};
        ::fstat(parent.get(), &dirSt);
        // The new file belongs to the service's user until it is handed over, with the group of
        // its folder. The fchmod makes the mode exactly 0600 whatever the umask took away. If
        // either step fails the file is removed again, so no file with the wrong owner stays
        // behind.
        if ((st.st_uid != owner && ::fchown(fd.get(), owner, dirSt.st_gid) != 0) || ::fchmod(fd.get(), 0600) != 0) {
            const int e = errno;
            ::unlinkat(parent.get(), leaf.constData(), 0);
            return fail(e);
        }
    } else if (st.st_uid != owner || st.st_nlink != 1) {
        return fail(EPERM);
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    // Ownership passes on with release, so the local Fd no longer closes the descriptor.
    return adoptForAppend(file, fd.release(), path, error);
}

bool isStorageError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EROFS || error == EIO || error == EFBIG;
}

QString errorName(int error)
{
    const char* name = ::strerrorname_np(error);
    // A number without a name is given in decimal.
    return name ? QString::fromLatin1(name) : QString::number(error);
}

bool openForAppend(QFile& file, const QString& path)
{
    return openForAppend(file, path, ::geteuid());
}

std::optional<FileFacts> inspectFile(const QString& path)
{
    QStringList folders;
    QString name;
    if (!splitPath(path, folders, name))
        return std::nullopt;
    Fd parent(walk(folders));
    // O_PATH does not open the file itself, so a FIFO cannot block and a device is not touched. A
    // symbolic link yields a descriptor of the link, which the regular file test below refuses.
    Fd fd(parent.get() < 0 ? -1
                           : ::openat(parent.get(), QFile::encodeName(name).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat dirSt {}, st {};
    if (fd.get() < 0 || ::fstat(parent.get(), &dirSt) != 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileFacts facts;
    facts.fileOwner = st.st_uid;
    facts.folderOwner = dirSt.st_uid;
    // Either one is enough: a 0600 file in a 0775 folder counts as shared.
    facts.shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (dirSt.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return facts;
}

bool prepareClientFolder(const QString& path, uid_t owner)
{
    QStringList folders;
    QString name;
    if (!splitPath(path, folders, name))
        return false;
    Fd parent(walk(folders));
    if (parent.get() < 0)
        return false;
    const QByteArray leaf = QFile::encodeName(name);
    Fd dir(::openat(parent.get(), leaf.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // An existing folder is judged by itself, and its parent is not tested. It is never changed to
    // fit.
    if (dir.get() >= 0)
        return ownedFolder(dir.get(), owner);
    // Only a missing name leads to creation; a file or link in its place gives another errno and
    // is refused.
    if (errno != ENOENT || !ownedFolder(parent.get(), owner))
        return false;
    if (::mkdirat(parent.get(), leaf.constData(), 0700) != 0)
        return false;
    // Opened for reading this time, because fchown does not work on an O_PATH descriptor.
    dir.reset(::openat(parent.get(), leaf.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat dirSt {};
    ::fstat(parent.get(), &dirSt);
    // The owner test comes after the change of owner, as the new folder belongs to the service's
    // user until then.
    return dir.get() >= 0 && ::fchown(dir.get(), owner, dirSt.st_gid) == 0 && ownedFolder(dir.get(), owner);
}
