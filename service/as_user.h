#pragma once
// Reads the root service does on a user's behalf, with that user's rights. They run in a
// short-lived child process that takes on the user's identity (uids, gids, supplementary
// groups, no capabilities, not dumpable), so permission bits, procfs rules and FUSE's checks
// apply as for that user. No thread of the service itself ever wears a user's ids: the kernel
// checks signals, prlimit and ptrace against them, and a thread that did would hand the user
// the whole process. A child that does not answer in time (a file on a user's FUSE mount may
// never answer) or while the service stops is killed.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

// The largest file the service reads for a user: a configuration or a file it names.
inline constexpr qsizetype kMaxUserFile = 4 * 1024 * 1024;

// What the reads of one configuration and the files it names may take together.
inline constexpr std::chrono::seconds kUserReadTime{10};

using ReadDeadline = std::chrono::steady_clock::time_point;

// The file at the absolute `path`, opened and read as `user`: reached without symbolic links,
// in a folder of `user`'s that no one else may write, a regular file of `user`'s with one
// link, at most `limit` bytes. Empty, with `error` saying why, when any of that fails, when
// `deadline` passes first or when the service stops meanwhile.
std::optional<QByteArray> readAsUser(uid_t user, const QString& path, qsizetype limit, ReadDeadline deadline,
                                     QString* error);

// A child acting as a user that appends to one of her files (see startAppendAsUser). Dropped
// before it has ended, it is killed (and reaped once it ends).
class UserChild {
public:
    ~UserChild();
    UserChild(const UserChild&) = delete;
    UserChild& operator=(const UserChild&) = delete;

    // Whether it opened the file, waiting at most `waitMs` to learn: empty when it did, why not
    // when it could not, nothing when it has not said yet.
    std::optional<QString> opened(int waitMs);
    // The bytes to append, at most a pipe's buffer (64 KiB); nothing more is taken after them.
    void give(const QByteArray& data);

private:
    UserChild() = default;
    int nextOutcome(int waitMs); // -1 when none came
    friend std::shared_ptr<UserChild> startAppendAsUser(uid_t, const QString&, QString*);
    friend void awaitUserChild(std::shared_ptr<UserChild>, ReadDeadline, QObject*, std::function<void(const QString&)>);
    pid_t m_pid = -1;
    int m_fd = -1;   // what it says
    int m_data = -1; // what it appends
    bool m_opened = false;
    QString m_failure;
    uid_t m_user = 0;
    QString m_path;
};

// Starts a child that opens the file at the absolute `path` for appending as `user`: reached
// without symbolic links, in a folder of hers that no one else may write, a regular file of
// hers with one link, made mode 0600 when missing; what it is given then is written with her
// rights, so her quota and her file system's checks hold as for her own writes. Returns once
// the child runs; null, with `error` set, when none could be started.
std::shared_ptr<UserChild> startAppendAsUser(uid_t user, const QString& path, QString* error);
// Waits for `child` to end on `context`'s thread without blocking it: `done` gets an empty
// error when what it was given is stored, else why not (the deadline passed first, say; the
// child is killed then).
void awaitUserChild(std::shared_ptr<UserChild> child, ReadDeadline deadline, QObject* context,
                    std::function<void(const QString& error)> done);

// Splits an absolute path into its folder components and its last name; false when it is
// not absolute or names no file.
bool splitPath(const QString& path, QStringList& folders, QString& name);

// The service is stopping: reads running now end at once, and later ones and the other work
// queued for users are refused.
void stopUserWork();
bool userWorkStopped();
