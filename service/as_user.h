#pragma once
// Reads the root service does on a user's behalf, with that user's rights. They run in a
// short-lived child process that takes on the user's identity (uids, gids, supplementary
// groups, no capabilities, not dumpable), so permission bits, procfs rules and FUSE's checks
// apply as for that user. No thread of the service itself ever wears a user's ids: the kernel
// checks signals, prlimit and ptrace against them, and a thread that did would hand the user
// the whole process. A child that does not answer in time (a file on a user's FUSE mount may
// never answer) or while the service stops is killed. A connection log's writer is such a child
// too, one that stays while its log is open (openLogWriterAsUser).
#include "log_pump.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <utility>
#include <functional>
#include <vector>
#include <optional>
#include <sys/types.h>

// The largest configuration the service reads for a user (the files it names are held to a
// budget of their own, config_check.cpp).
inline constexpr qsizetype kMaxUserFile = 4 * 1024 * 1024;

// What the reads of one configuration and the files it names may take together.
inline constexpr std::chrono::seconds kUserReadTime{10};

using ReadDeadline = std::chrono::steady_clock::time_point;

// What a reader child found for one file: its bytes, or why it could not be read.
struct UserFile {
    std::optional<QByteArray> data;
    QString error;
    // The same as a word the client words for her: "missing", "not-regular", "linked",
    // "unreachable", "not-private", "not-owned", "too-large", "too-large-together", "late",
    // "stopping", "no-identity", "no-room", "unreadable".
    QString cause;
    int refused = 0; // the errno of a refusal below when the read was not begun
};

// The service refuses to act for a user at once, making no child, with one of these errnos and
// its sentence: kReadQuotaError when her children of the last minute reached kReadersPerMinute
// (the read quota), EBUSY when kMaxStuckReads of hers still hang, EMFILE when she has
// kLogWritersPerUser log writers, ECANCELED when the service stops, kNoRoomError when the
// machine had no room for the child (or the thread that waits for children), ECHILD when no
// child could be made otherwise.
inline constexpr int kReadQuotaError = EAGAIN;
inline constexpr int kNoRoomError = ENOMEM;
// The read quota's refusal of `path`, as every caller words it: "Can not read <path>: this
// user's files were read 240 times in the last minute".
QString readQuotaRefusal(const QString& path);

// The answers of the service's readers come on a thread of their own that waits for every
// reader child at once: nothing of the service waits for a child of a user's but that thread,
// and it never touches a file itself. The `done` callbacks below run there, exactly once (when
// the child has answered, when `deadline` has passed, when the service stops, or at once when
// the read is refused); they must only hand the answer on.

// The files at the absolute `paths`, opened and read as `user` by one child process: each
// reached without symbolic links, in a folder of `user`'s that no one else may write, a
// regular file of `user`'s with one link, at most `limit` bytes, and all of them together at
// most `together` bytes. The answers in the order of `paths`.
void readFilesAsUser(uid_t user, const QStringList& paths, qsizetype limit, qsizetype together, ReadDeadline deadline,
                     std::function<void(std::vector<UserFile>)> done);
// The same with each path as the bytes the system names the file by, whatever their encoding
// (a name a configuration gives).
void readFilesAsUser(uid_t user, const std::vector<QByteArray>& paths, qsizetype limit, qsizetype together,
                     ReadDeadline deadline, std::function<void(std::vector<UserFile>)> done);

// Nothing a child opens is handed to the service: a descriptor of a user's file held by root
// would be closed by root, and a close of a file of her FUSE mount waits for an answer her
// program may never give root, on whichever thread of the service closes it. A child opens,
// uses and closes her file, and the service gets bytes and statuses only.

// `bytes` (a self-test report) appended to the file at the absolute `path` by a child process
// acting as `user`, under the rules above (a missing file is made, owned by `user`, mode 0600),
// which then closes it; empty `bytes` only tell whether it could be opened. `done` gets 0 or the
// errno of the failure (EPERM for a file or folder the rules refuse, ETIMEDOUT when `deadline`
// passed first, or a refusal above), with a sentence for those and for a path that names no
// regular file (a FIFO, a socket, a device, a folder).
void appendAsUser(uid_t user, const QString& path, const QByteArray& bytes, ReadDeadline deadline,
                  std::function<void(int error, const QString& why)> done);

// A folder known by its device and inode.
struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
};
// Root's folder at the absolute `path` (made, mode 0700, when missing), looked at by a child
// process of root's under `deadline`: a folder of root's writable by no one else, on a path
// whose every folder only root may change (a sticky one on the way is allowed), none of them
// on a FUSE file system. Then the service may open it by name without waiting on anything a
// user controls, and find the folder with this identity. Empty with `why` when it is not.
void prepareRootFolder(const QString& path, ReadDeadline deadline,
                       std::function<void(std::optional<FolderIdentity> folder, const QString& why)> done);

// The service's end of a log writer (see openLogWriterAsUser): a socket of records, each
// appended to the file with one write, at most kLogRecord bytes. Closing it (or dropping it)
// lets the writer write what it has and end; one that has not ended kLogWriterDrainTime later
// (a write her file system never answers) is killed. Move-only.
class LogWriterEnd {
public:
    LogWriterEnd() = default;
    LogWriterEnd(int socket, quint64 writer) : m_socket(socket), m_writer(writer) {}
    LogWriterEnd(LogWriterEnd&& other) noexcept { *this = std::move(other); }
    LogWriterEnd& operator=(LogWriterEnd&& other) noexcept;
    LogWriterEnd(const LogWriterEnd&) = delete;
    LogWriterEnd& operator=(const LogWriterEnd&) = delete;
    ~LogWriterEnd() { close(); }
    void close();
    int socket() const { return m_socket; }
    explicit operator bool() const { return m_socket >= 0; }

private:
    int m_socket = -1;
    quint64 m_writer = 0;
};

// The most one record holds (the writer reads each into a buffer of this size).
inline constexpr qsizetype kLogRecord = qsizetype(kLogPumpRecord);
// What a writer has after its end closed to write what it has: as long as a read.
inline constexpr std::chrono::seconds kLogWriterDrainTime = kUserReadTime;
// Writers one user may have at a time, one for each open connection log: 64 connections of
// hers running at once is beyond ordinary use, and each writer is a process of the service's.
inline constexpr int kLogWritersPerUser = 64;

// The file at the absolute `path` opened for appending as `user` by a child process, under the
// rules of appendAsUser, which then stays as its writer: a process of hers that appends
// what the service sends, so a write her disk or her FUSE mount does not answer holds only that
// process, and her quota holds. The socket is one the service made, never her file. It reports the errno of a failed write back over the socket
// (an int, once until a write succeeds again) and tries the next records all the same. It ends
// with the service, and on a stop a second after it began. `done` gets the service's end (close-on-exec), or none and the
// errno as for appendAsUser.
void openLogWriterAsUser(uid_t user, const QString& path, ReadDeadline deadline,
                         std::function<void(LogWriterEnd end, int error, const QString& why)> done);

// The program a writer child runs once its log and socket are open (see log_writer_program);
// without one, or when it cannot be run, the child itself writes.
void setLogWriterProgram(const QString& program);

// For the service's end: waits, at most `most`, for the writers whose ends are closed to end
// (a stop leaves them a second before it kills them).
void endLogWriters(std::chrono::milliseconds most);

// A file reached without symbolic links, with its owner and that of the folder holding it;
// `shared` tells whether anyone but the owner may write the file or its folder.
struct FileFacts {
    uid_t fileOwner = 0;
    uid_t folderOwner = 0;
    bool shared = true;
};
// What root sees of the file at `path` (see inspectFile), looked at by a child process of
// root's under `deadline`. Empty with `error` when there is no such file, and with `refused`
// when the service refused to look (the refusals above).
void inspectAsRoot(const QString& path, ReadDeadline deadline,
                   std::function<void(std::optional<FileFacts>, int refused, QString error)> done);

// Reader children one user may cause in a minute; past it her reads are refused at once.
inline constexpr int kReadersPerMinute = 240;

// Splits an absolute path into its folder components and its last name; false when it is
// not absolute or names no file.
bool splitPath(const QString& path, QStringList& folders, QString& name);

// The service is stopping: reads running now end at once, and later ones and the other work
// queued for users are refused.
void stopUserWork();
bool userWorkStopped();
