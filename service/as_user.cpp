#include "as_user.h"
#include "no_room.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "held_program.h"
#include "log_pump.h"
#include "secret_wipe.h"

namespace {

using Identity = heldprogram::Ids;

std::optional<Identity> identityOf(uid_t user)
{
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    Identity id;
    id.uid = user;
    id.gid = pw.pw_gid;
    int count = 64;
    id.groups.resize(size_t(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, id.groups.data(), &count) < 0) {
        id.groups.resize(size_t(count));
        if (::getgrouplist(pw.pw_name, pw.pw_gid, id.groups.data(), &count) < 0)
            return std::nullopt;
    }
    id.groups.resize(size_t(count));
    return id;
}

std::mutex g_writerProgramLock;
QByteArray g_writerProgram; // see setLogWriterProgram
int g_writerProgramFd = -1;
// Where a writer child keeps its program's descriptor from the fork until it runs it.
constexpr int kProgramFd = 4;
std::atomic<bool> g_stopped{false};

// SO_PASSRIGHTS (Linux 6.16), which Debian 12's headers lack: off, a socket takes no descriptors.
#ifdef SO_PASSRIGHTS
constexpr int kPassRights = SO_PASSRIGHTS;
#else
constexpr int kPassRights = 83;
#endif

// Reads of one user that may hang at once (see Waiter::endUnanswered).
constexpr int kMaxStuckReads = 4;

QString readQuotaCause()
{
    return QStringLiteral("this user's files were read %1 times in the last minute").arg(kReadersPerMinute);
}

// Readable once the service stops; never read, so it stays readable.
int stopEvent()
{
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// How a child's look at one file ended.
enum Outcome : int {
    kRead = 0,
    kNoIdentity = 40,
    kUnreachable,
    kLinked,
    kNotPrivate,
    kNotRegular,
    kNotOwned,
    kTooLarge,
    kReadFailed,
    kTooLargeTogether,
    kMissing,
};

enum class Task { Read, Append, Inspect, RootFolder, Writer };

// What a child that opened a file or folder answers: 0 or the errno of the failure, the kind
// of what the path named when that was the cause (S_IFIFO, S_IFDIR...), and for a folder the
// device and inode that it is. Only bytes: no descriptor ever comes back from a child, so
// nothing of a user's file system is ever held, used or closed by the service (a close of a
// file of her FUSE mount waits for her program's answer, which root's may never get).
struct OpenAnswer {
    int32_t error = EIO;
    uint32_t kind = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
};

// One file of a child's task: its folders from the root and its name, already encoded.
struct PlannedFile {
    std::vector<QByteArray> folderNames;
    std::vector<const char*> folders;
    QByteArray leaf;
};

// Everything a child needs, made before the fork: the child allocates nothing.
struct ChildPlan {
    Task task = Task::Read;
    uid_t user = 0;
    pid_t parent = 0; // the service, which the child must not outlive
    std::optional<Identity> id; // empty: the service already runs as the user
    std::vector<PlannedFile> files;
    long long limit = 0;
    long long together = 0;
    QByteArray first; // appended by Task::Append
    QByteArray program; // Task::Writer's own program, when there is one
    int programFd = -1; // the same, opened by root (O_PATH): run by her wherever it lies
};

bool writeAll(int fd, const void* data, size_t size)
{
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool privateFolder(int dir, uid_t user)
{
    struct stat st {};
    return ::fstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder holding `f`, walked from the root without following links; -1 with the outcome.
int walkTo(const PlannedFile& f, int* outcome, int* error)
{
    int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const char* c : f.folders) {
        if (dir < 0 || std::strcmp(c, "..") == 0) {
            if (dir >= 0)
                ::close(dir);
            *outcome = kLinked;
            *error = EINVAL;
            return -1;
        }
        const int next = ::openat(dir, c, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        ::close(dir);
        if (next < 0) {
            *outcome = e == EACCES ? kUnreachable : kLinked;
            *error = e;
            return -1;
        }
        dir = next;
    }
    if (dir < 0) {
        *outcome = kLinked;
        *error = EINVAL;
    }
    return dir;
}

// Reads one file into `out` as frames (a length, then that many bytes; a zero length and the
// outcome end it). `total` counts the bytes of every file of the task.
void readOne(int out, const ChildPlan& plan, const PlannedFile& f, long long& total)
{
    int outcome = kRead, error = 0;
    const int dir = walkTo(f, &outcome, &error);
    int fd = -1;
    struct stat st {};
    if (dir >= 0) {
        if (!privateFolder(dir, plan.user))
            outcome = kNotPrivate;
        else if ((fd = ::openat(dir, f.leaf.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)) < 0)
            outcome = errno == ENOENT ? kMissing : errno == ELOOP ? kLinked : kNotRegular;
        else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            outcome = kNotRegular;
        else if (st.st_uid != plan.user || st.st_nlink != 1)
            outcome = kNotOwned;
        ::close(dir);
    }
    // The stated size is not trusted (sparse files, procfs): the bytes are counted.
    // Whole pieces are sent (a file system may answer a byte at a time), so the frames cost
    // the service a bounded share of what it receives.
    char piece[16384];
    long long size = 0;
    bool ended = false;
    while (outcome == kRead && !ended) {
        size_t filled = 0;
        while (filled < sizeof piece) {
            const ssize_t n = ::read(fd, piece + filled, sizeof piece - filled);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                outcome = kReadFailed;
            if (n <= 0) {
                ended = true;
                break;
            }
            filled += size_t(n);
        }
        size += static_cast<long long>(filled);
        total += static_cast<long long>(filled);
        if (outcome != kRead || filled == 0)
            break;
        if (size > plan.limit)
            outcome = kTooLarge;
        else if (total > plan.together)
            outcome = kTooLargeTogether;
        else {
            const uint32_t length = uint32_t(filled);
            if (!writeAll(out, &length, sizeof length) || !writeAll(out, piece, filled))
                ::_exit(kReadFailed);
        }
    }
    if (fd >= 0)
        ::close(fd);
    const uint32_t end[2] = {0, uint32_t(outcome)};
    if (!writeAll(out, end, sizeof end))
        ::_exit(kReadFailed);
}

// Opens the plan's file for appending as the user: its descriptor (blocking), or -1 with
// `error` set, and `kind` when the path names something else than a regular file.
int openAppend(const ChildPlan& plan, int& error, uint32_t& kind)
{
    const PlannedFile& f = plan.files.front();
    int outcome = kRead;
    int fd = -1;
    error = 0;
    const int dir = walkTo(f, &outcome, &error);
    if (dir >= 0 && !privateFolder(dir, plan.user))
        error = EPERM;
    if (dir >= 0 && error == 0) {
        // O_NONBLOCK keeps a FIFO from blocking the open; it is refused right after.
        const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
        bool created = true;
        fd = ::openat(dir, f.leaf.constData(), flags | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::openat(dir, f.leaf.constData(), flags);
        }
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            error = errno;
            // A FIFO or socket without a reader (ENXIO), a folder (EISDIR): told by its kind.
            if (::fstatat(dir, f.leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
                kind = st.st_mode & S_IFMT;
                error = EPERM;
            }
        } else if (!S_ISREG(st.st_mode)) {
            kind = st.st_mode & S_IFMT;
            error = EPERM;
        } else if (!created && (st.st_uid != plan.user || st.st_nlink != 1))
            error = EPERM;
        else if (created && ::fchmod(fd, 0600) != 0)
            error = errno;
        if (error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
            error = errno;
    }
    if (dir >= 0)
        ::close(dir);
    return error == 0 ? fd : -1;
}

void answer(int out, const OpenAnswer& a)
{
    while (::send(out, &a, sizeof a, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Opens the file for appending as the user, appends the plan's first bytes (a self-test
// report) and closes it: the service learns only whether it could.
void appendOne(int out, const ChildPlan& plan)
{
    OpenAnswer a;
    int error = 0;
    const int fd = openAppend(plan, error, a.kind);
    // What cannot be written (a full disk) is lost; the file took what it could all the same.
    if (fd >= 0 && !plan.first.isEmpty())
        writeAll(fd, plan.first.constData(), size_t(plan.first.size()));
    if (fd >= 0)
        ::close(fd);
    a.error = error;
    answer(out, a);
}

// A folder only root may change, on a file system no user runs: owned by root and writable by
// no one else (a sticky one on the way is allowed), not a FUSE mount.
bool rootsOwn(int dir, bool last)
{
    constexpr long kFuseMagic = 0x65735546;
    struct stat st {};
    struct statfs fs {};
    if (::fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || ::fstatfs(dir, &fs) != 0 ||
        fs.f_type == kFuseMagic)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (!last && (st.st_mode & S_ISVTX) != 0);
}

// Root's folder at the plan's path, made (mode 0700) when missing: every folder on the way is
// one only root may change, so the service may open it by its name afterwards and find this
// very folder (its device and inode are told).
void rootFolderOne(int out, const ChildPlan& plan)
{
    const PlannedFile& f = plan.files.front();
    OpenAnswer a;
    a.error = EPERM;
    int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const char* c : f.folders) {
        if (dir < 0 || std::strcmp(c, "..") == 0 || !rootsOwn(dir, false))
            break;
        const int next = ::openat(dir, c, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    if (dir >= 0 && rootsOwn(dir, false)) {
        int fd = ::openat(dir, f.leaf.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && ::mkdirat(dir, f.leaf.constData(), 0700) == 0)
            fd = ::openat(dir, f.leaf.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && rootsOwn(fd, true) && ::fstat(fd, &st) == 0) {
            a.error = 0;
            a.device = st.st_dev;
            a.inode = st.st_ino;
        }
        if (fd >= 0)
            ::close(fd);
    }
    if (dir >= 0)
        ::close(dir);
    answer(out, a);
}

// Opens the file as appendOne does, answers on `out` (a socket of records the service made),
// and appends each record that comes on it with one write until the service closes its end.
void writeFor(int out, const ChildPlan& plan)
{
    OpenAnswer a;
    int error = 0;
    const int file = openAppend(plan, error, a.kind);
    a.error = error;
    answer(out, a);
    if (error != 0)
        return;
    int file_ = file, channel_ = out;
    // The writer's own program: what the child holds of the service's memory (other users'
    // keys in transit among it) is not kept for as long as the log is open. The log goes to
    // descriptor 3, the socket to 4 (the socket is 3 now: both are moved out of the way first).
    // It is run only through root's descriptor of it, kept since the fork: her rights may not
    // reach its folder (a build under /root), only the program itself.
    const int program = plan.programFd >= 0 ? ::fcntl(kProgramFd, F_DUPFD_CLOEXEC, 10) : -1;
    if (!plan.program.isEmpty()) {
        const int movedFile = ::fcntl(file, F_DUPFD, 10), movedChannel = ::fcntl(out, F_DUPFD, 10);
        if (movedFile >= 0 && movedChannel >= 0) {
            file_ = movedFile;
            channel_ = movedChannel;
            if (::dup2(movedFile, 3) == 3 && ::dup2(movedChannel, 4) == 4) {
                file_ = 3;
                channel_ = 4;
                // A program she may read the kernel would start open to her: then this child,
                // untraceable as it was forked, writes the log itself.
                const bool held = program >= 0 && ::dup2(program, 5) == 5 && ::fcntl(5, F_SETFD, FD_CLOEXEC) == 0 &&
                                  !(plan.id && heldprogram::readableToCaller(5));
                ::syscall(SYS_close_range, held ? 6u : 5u, ~0u, 0u);
                char* const argv[] = {const_cast<char*>(plan.program.constData()), nullptr};
                char* const envp[] = {nullptr};
                if (held) {
                    heldprogram::exec(5, argv, envp);
                    ::close(5);
                }
                pumpLogRecords(file_, channel_);
                return;
            }
        }
    }
    if (program >= 0)
        ::close(program);
    pumpLogRecords(file_, channel_);
}

// Root's look at a file: its owner, its folder's, and whether anyone else may write either.
void inspectOne(int out, const PlannedFile& f)
{
    int outcome = kRead, error = 0;
    const int dir = walkTo(f, &outcome, &error);
    const int fd = dir < 0 ? -1 : ::openat(dir, f.leaf.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat dirSt {}, st {};
    uint32_t facts[4] = {uint32_t(kNotRegular), 0, 0, 1};
    if (fd >= 0 && ::fstat(dir, &dirSt) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        facts[0] = kRead;
        facts[1] = st.st_uid;
        facts[2] = dirSt.st_uid;
        facts[3] = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (dirSt.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    }
    writeAll(out, facts, sizeof facts);
}

// The child, between fork and _exit: system calls only (no allocation, no locks), since the
// service's other threads may have held any lock at the fork.
[[noreturn]] void runChild(int out, const ChildPlan& plan)
{
    // Handlers of the service (its stop signal, its crash writer) are not the child's: a
    // signal the user sends the child ends the child and nothing else.
    heldprogram::defaultSignals();
    // Nothing the service holds open stays open in a process of the user's.
    if (out != 3 && (::dup2(out, 3) != 3))
        ::_exit(kReadFailed);
    out = 3;
    // But a writer's program, which it runs once its log is open, is kept at kProgramFd.
    const bool program = plan.task == Task::Writer && plan.programFd >= 0 && ::dup2(plan.programFd, kProgramFd) == kProgramFd;
    ::syscall(SYS_close_range, program ? unsigned(kProgramFd) + 1 : 4u, ~0u, 0u);
    ::syscall(SYS_close_range, 0u, 2u, 0u);
    // Standard input, output and error are the null device (none when it cannot be opened), and
    // the child leads a session of its own: nothing of hers reaches a terminal root started the
    // service from, nor joins a process group of the service's.
    if (const int null = ::open("/dev/null", O_RDWR | O_NOCTTY); null == 0) {
        if (::dup2(0, 1) != 1 || ::dup2(0, 2) != 2)
            ::_exit(kReadFailed);
    } else if (null >= 0) {
        ::close(null);
    }
    if (::setsid() < 0)
        ::_exit(kNoIdentity);

    // The worker that forked it runs below the serving thread's priority: a reader does little
    // work, and starved behind the machine's other work it would spend its user's deadline.
    ::setpriority(PRIO_PROCESS, 0, 0);

    // The raw system calls: glibc's wrappers would try to reach threads the child does not have.
    // A service that already runs as the user (tests, a service of one user's) keeps its ids.
    if (plan.id && !heldprogram::become(*plan.id))
        ::_exit(kNoIdentity);
    // The child's memory is a copy of the service's: the user may not trace it nor have it
    // dumped, whatever the system's suid_dumpable says. It ends with the service.
    // The signal is asked for after the fork: a service that died before has its child
    // reparented already, which getppid shows.
    if (::prctl(PR_SET_DUMPABLE, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != plan.parent)
        ::_exit(kNoIdentity);

    switch (plan.task) {
    case Task::Read: {
        long long total = 0;
        for (const PlannedFile& f : plan.files)
            readOne(out, plan, f, total);
        break;
    }
    case Task::Append: appendOne(out, plan); break;
    case Task::Inspect: inspectOne(out, plan.files.front()); break;
    case Task::RootFolder: rootFolderOne(out, plan); break;
    case Task::Writer: writeFor(out, plan); break;
    }
    ::_exit(0);
}

QString reasonFor(int outcome, const QString& path, qsizetype limit, qsizetype together, uid_t user)
{
    switch (outcome) {
    case kNoIdentity: return QStringLiteral("cannot act as user %1").arg(user);
    case kUnreachable: return QStringLiteral("%1 cannot be reached by the configuration's owner").arg(path);
    case kLinked: return QStringLiteral("%1 cannot be reached without symbolic links").arg(path);
    case kNotPrivate: return QStringLiteral("%1 does not lie in a private folder of the configuration's owner").arg(path);
    case kMissing: return QStringLiteral("%1 does not exist").arg(path);
    case kNotRegular: return QStringLiteral("%1 is not a readable regular file").arg(path);
    case kNotOwned: return QStringLiteral("%1 does not belong to the configuration's owner").arg(path);
    case kTooLarge:
        return limit % (1024 * 1024) == 0 ? QStringLiteral("%1 is larger than %2 MiB").arg(path).arg(limit / (1024 * 1024))
                                          : QStringLiteral("%1 is larger than %2 KiB").arg(path).arg(limit / 1024);
    case kTooLargeTogether:
        return QStringLiteral("the files it names hold more than %1 MiB together").arg(together / (1024 * 1024));
    default: return QStringLiteral("%1 cannot be read").arg(path);
    }
}

// The same as a word for the client (UserFile::cause).
QString causeFor(int outcome)
{
    switch (outcome) {
    case kNoIdentity: return QStringLiteral("no-identity");
    case kUnreachable: return QStringLiteral("unreachable");
    case kLinked: return QStringLiteral("linked");
    case kNotPrivate: return QStringLiteral("not-private");
    case kMissing: return QStringLiteral("missing");
    case kNotRegular: return QStringLiteral("not-regular");
    case kNotOwned: return QStringLiteral("not-owned");
    case kTooLarge: return QStringLiteral("too-large");
    case kTooLargeTogether: return QStringLiteral("too-large-together");
    default: return QStringLiteral("unreadable");
    }
}

// How a watched child ended for its caller (Unmade: a writer that could not be forked).
enum class End { Answered, Late, Stopped, Unmade };

// A child being waited for, and what its answer is handed to.
struct Watched {
    pid_t pid = -1;
    int pidfd = -1;
    int socket = -1;
    uid_t user = 0;
    ReadDeadline deadline;
    Task task = Task::Read;
    qsizetype bound = 0; // the most the child may send
    QByteArray in;
    quint64 writer = 0; // the number of a writer that goes on
    std::unique_ptr<ChildPlan> plan; // a writer's, until the waiter forks it
    int unmade = 0;                  // the errno of a fork that failed
    bool eof = false;
    bool exited = false;
    int status = 0;
    std::function<void(Watched&, End)> finish;
};

// The thread that waits for every reader child: their sockets and process descriptors in one
// epoll set, their deadlines as its timeout. Made once and never destroyed (it may be waiting
// as the process ends).
class Waiter {
public:
    static Waiter& instance()
    {
        static Waiter* const self = new Waiter;
        return *self;
    }

    // Why a read of `user`'s may not begin now (the service stops, her earlier reads still
    // hang, her readers of the last minute), with its errno in `error`; empty when it may, and
    // then it is counted.
    QString admit(uid_t user, Task task, int* error)
    {
        if (userWorkStopped() || m_epoll < 0) {
            *error = ECANCELED;
            return QStringLiteral("the service is stopping");
        }
        std::lock_guard guard(m_lock);
        // Started when first needed, and again later where the machine had no room for it.
        if (!m_running && !(m_running = noroom::startDetached([this] { run(); }))) {
            *error = kNoRoomError;
            return noroom::reason();
        }
        const auto count = [&](auto which) {
            return std::count_if(m_lingering.begin(), m_lingering.end(),
                                 [&](const auto& l) { return l.second.user == user && which(l.second); });
        };
        if (count([](const Lingering& l) { return l.killed; }) >= kMaxStuckReads) {
            *error = EBUSY;
            return QStringLiteral("earlier reads of this user's files still hang");
        }
        if (task == Task::Writer && count([](const Lingering& l) { return l.writer != 0 && !l.killed; }) >= kLogWritersPerUser) {
            *error = EMFILE;
            return QStringLiteral("this user has %1 connection logs open").arg(kLogWritersPerUser);
        }
        auto& made = m_made[user];
        const auto now = std::chrono::steady_clock::now();
        while (!made.empty() && now - made.front() >= std::chrono::minutes(1))
            made.pop_front();
        if (int(made.size()) >= kReadersPerMinute) {
            *error = kReadQuotaError;
            return readQuotaCause();
        }
        made.push_back(now);
        return {};
    }

    // Forks the child for `plan`; false when it could not be made (`w.finish` is not run),
    // with the fork's errno in `error` (0 when the fork was not what failed).
    // A writer outlives the thread that asks for it, and PR_SET_PDEATHSIG fires when the
    // thread that forked goes: the waiter's own thread, which lasts as long as the service,
    // forks it (and runs `w.finish` with End::Unmade when it cannot).
    bool spawn(ChildPlan& plan, std::unique_ptr<Watched> w, int* error)
    {
        plan.parent = ::getpid();
        if (plan.task == Task::Writer)
            w->plan = std::make_unique<ChildPlan>(std::move(plan));
        else if (!fork(plan, *w)) {
            *error = w->unmade;
            return false;
        }
        {
            std::lock_guard guard(m_lock);
            m_incoming.push_back(std::move(w));
        }
        wake();
        return true;
    }

    // The writer `writer` has its end closed: it has kLogWriterDrainTime to end.
    void closed(quint64 writer)
    {
        {
            std::lock_guard guard(m_lock);
            const auto drained = std::chrono::steady_clock::now() + kLogWriterDrainTime;
            for (auto& [fd, l] : m_lingering)
                if (l.writer == writer && !l.closed) {
                    l.closed = true;
                    l.killAt = std::min(l.killAt, drained);
                }
        }
        wake(); // for the deadline
    }

    // See endLogWriters.
    void awaitClosedWriters(std::chrono::milliseconds most)
    {
        std::unique_lock guard(m_lock);
        m_ended.wait_for(guard, most, [this] {
            return std::none_of(m_lingering.begin(), m_lingering.end(), [](const auto& l) {
                return l.second.writer != 0 && l.second.closed && !l.second.killed;
            });
        });
    }

private:
    // A child the waiter no longer answers for, until it has ended: one killed whose FUSE
    // request outlives SIGKILL, or a writer, killed at `killAt` once its end is closed.
    struct Lingering {
        pid_t pid;
        uid_t user;
        quint64 writer = 0;
        bool killed = false;
        bool closed = false;
        ReadDeadline killAt = ReadDeadline::max();
    };

    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wake, &one, sizeof one);
    }

    bool fork(const ChildPlan& plan, Watched& w)
    {
        // A writer's socket is its answer's too, and then the service's end of its records.
        const int type = plan.task == Task::Writer ? SOCK_SEQPACKET : SOCK_STREAM;
        int pair[2];
        if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair) != 0)
            return false;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pair[0]);
            runChild(pair[1], plan);
        }
        w.unmade = pid < 0 ? errno : 0;
        ::close(pair[1]);
        // Where the kernel can, descriptors are not even let onto the service's end (a writer's
        // program its user took over could send one); elsewhere recv drops them.
        const int no = 0;
        ::setsockopt(pair[0], SOL_SOCKET, kPassRights, &no, sizeof no);
        const int pidfd = pid < 0 ? -1 : int(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) {
            ::close(pair[0]);
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            return false;
        }
        ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
        w.pid = pid;
        w.pidfd = pidfd;
        w.socket = pair[0];
        return true;
    }

    Waiter()
    {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_epoll < 0 || m_wake < 0 || stopEvent() < 0) {
            m_epoll = -1;
            return;
        }
        watch(m_wake, &m_wake);
        watch(stopEvent(), &kStopTag);
    }

    void watch(int fd, void* tag)
    {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = tag;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e);
    }

    void unwatch(int& fd)
    {
        if (fd < 0)
            return;
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        fd = -1;
    }

    void run()
    {
        std::vector<std::unique_ptr<Watched>> children;
        bool stopped = false;
        for (;;) {
            auto now = std::chrono::steady_clock::now();
            int timeout = -1;
            const auto until = [&](ReadDeadline deadline) {
                const qint64 left =
                    std::clamp<qint64>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count(), 0, 60000);
                timeout = timeout < 0 ? int(left) : std::min(timeout, int(left));
            };
            for (const auto& c : children)
                until(c->deadline);
            {
                std::lock_guard guard(m_lock);
                for (const auto& [fd, l] : m_lingering)
                    if (!l.killed && l.killAt != ReadDeadline::max())
                        until(l.killAt);
            }
            epoll_event events[64];
            const int n = ::epoll_wait(m_epoll, events, 64, timeout);
            now = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i) {
                void* tag = events[i].data.ptr;
                if (tag == &m_wake) {
                    uint64_t count = 0;
                    [[maybe_unused]] const auto r = ::read(m_wake, &count, sizeof count);
                    std::vector<std::unique_ptr<Watched>> incoming;
                    {
                        std::lock_guard guard(m_lock);
                        incoming.swap(m_incoming);
                    }
                    for (auto& w : incoming) {
                        if (w->plan && (stopped || !fork(*std::exchange(w->plan, nullptr), *w))) {
                            w->finish(*w, stopped ? End::Stopped : End::Unmade);
                            continue;
                        }
                        watch(w->socket, &w->socket);
                        watch(w->pidfd, &w->pidfd);
                        children.push_back(std::move(w));
                    }
                } else if (tag == &kStopTag) {
                    if (!stopped) {
                        stopped = true;
                        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, stopEvent(), nullptr);
                        // The service's end waits for its writers a second at most.
                        std::lock_guard guard(m_lock);
                        for (auto& [fd, l] : m_lingering)
                            l.killAt = std::min(l.killAt, now + std::chrono::seconds(1));
                    }
                } else if (const auto lingering = m_lingering.find(static_cast<int*>(tag)); lingering != m_lingering.end()) {
                    reapLingering(lingering);
                } else {
                    for (auto& c : children) {
                        if (tag == &c->socket)
                            receive(*c);
                        else if (tag == &c->pidfd && reaped(c->pid, &c->status)) {
                            c->exited = true;
                            unwatch(c->pidfd);
                        }
                    }
                }
            }
            now = std::chrono::steady_clock::now();
            {
                std::lock_guard guard(m_lock);
                for (auto& [fd, l] : m_lingering)
                    if (!l.killed && now >= l.killAt) {
                        ::syscall(SYS_pidfd_send_signal, *fd, SIGKILL, nullptr, 0u);
                        l.killed = true;
                    }
            }
            m_ended.notify_all();
            for (auto it = children.begin(); it != children.end();) {
                Watched& c = **it;
                // A writer has answered with its first message: it goes on, and is not waited for.
                const bool answered = (c.eof && c.exited) || (c.task == Task::Writer && !c.in.isEmpty());
                if (!answered && !stopped && now < c.deadline) {
                    ++it;
                    continue;
                }
                if (!answered)
                    endUnanswered(c);
                else if (!c.exited && c.task == Task::Writer) {
                    // One that was refused ends by itself right after; on a stop, a second is all.
                    c.writer = opened(c) ? ++m_writers : 0;
                    linger(c, {c.pid, c.user, c.writer, false, false,
                               c.writer != 0 && !stopped ? ReadDeadline::max() : now + std::chrono::seconds(1)});
                }
                c.finish(c, answered ? End::Answered : stopped ? End::Stopped : End::Late);
                unwatch(c.socket);
                unwatch(c.pidfd);
                it = children.erase(it);
            }
        }
    }

    // By its process descriptor while it is watched: its pid may have been reaped (by Qt's
    // handler) and taken by another process since.
    static void killChild(const Watched& c)
    {
        if (c.pidfd >= 0)
            ::syscall(SYS_pidfd_send_signal, c.pidfd, SIGKILL, nullptr, 0u);
    }

    // Whether `c` answered that it opened its file.
    static bool opened(const Watched& c)
    {
        OpenAnswer a;
        if (c.in.size() != qsizetype(sizeof a))
            return false;
        std::memcpy(&a, c.in.constData(), sizeof a);
        return a.error == 0;
    }

    // Bytes only: a descriptor a child's process would send (recv takes no control data) is
    // dropped by the kernel and never enters the service's table.
    void receive(Watched& c)
    {
        for (;;) {
            char buffer[65536];
            const ssize_t n = ::recv(c.socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return; // nothing more for now
            if (n == 0 || c.in.size() + n > c.bound) {
                // The end, or more than the child may send: what came is all there is.
                c.eof = true;
                if (n > 0)
                    killChild(c);
                unwatch(c.socket);
                return;
            }
            c.in.append(buffer, n);
            if (c.task == Task::Writer) {
                // Its answer, one message: what comes later on the socket (the errno of a failed
                // write) is the log's, read by its writer's end.
                ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.socket, nullptr);
                return;
            }
        }
    }

    // A child that did not answer in time, or while the service stops, is killed. A read that
    // FUSE has handed to its program waits for the answer even through SIGKILL: such a child
    // ends only when the program answers or its file system goes, and is reaped then.
    void endUnanswered(Watched& c)
    {
        killChild(c);
        if (c.exited)
            return;
        if (reaped(c.pid, nullptr))
            return;
        linger(c, {c.pid, c.user, 0, true});
    }

    // Watches `c`'s process descriptor as `l`'s from now on.
    void linger(Watched& c, Lingering l)
    {
        std::lock_guard guard(m_lock);
        auto fd = std::make_unique<int>(std::exchange(c.pidfd, -1));
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, *fd, nullptr);
        watch(*fd, fd.get());
        m_lingering.emplace(fd.get(), l);
        m_lingeringFds.push_back(std::move(fd));
    }

    // Whether the child `pid` has ended (its process descriptor is readable): reaped here, or
    // already by the handler Qt installs for its own processes, which may take any child's.
    static bool reaped(pid_t pid, int* status)
    {
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    }

    template <typename It>
    void reapLingering(It it)
    {
        if (!reaped(it->second.pid, nullptr))
            return;
        std::lock_guard guard(m_lock);
        int* fd = it->first;
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, *fd, nullptr);
        ::close(*fd);
        m_lingering.erase(it);
        std::erase_if(m_lingeringFds, [fd](const auto& p) { return p.get() == fd; });
    }

    static inline char kStopTag = 0;
    int m_epoll = -1;
    int m_wake = -1;
    std::mutex m_lock;
    bool m_running = false; // its thread runs
    std::vector<std::unique_ptr<Watched>> m_incoming;
    std::map<int*, Lingering> m_lingering; // by the address of their process descriptor, the epoll tag
    std::vector<std::unique_ptr<int>> m_lingeringFds;
    quint64 m_writers = 0;         // writers numbered so far
    std::condition_variable m_ended;
    std::map<uid_t, std::deque<std::chrono::steady_clock::time_point>> m_made;
};

// Plans a task of `user`'s over `paths`; empty with `why` set when a path is not absolute or
// the user is unknown.
std::optional<ChildPlan> planFor(Task task, uid_t user, const std::vector<QByteArray>& paths, QString* why)
{
    ChildPlan plan;
    plan.task = task;
    plan.user = user;
    for (const QByteArray& path : paths) {
        // The components as bytes: a name in any encoding is the file it names.
        QList<QByteArray> folderNames = path.split('/');
        folderNames.removeAll(QByteArray());
        folderNames.removeAll(QByteArrayLiteral("."));
        if (!path.startsWith('/') || folderNames.isEmpty() || folderNames.back() == "..") {
            *why = QStringLiteral("%1 is not an absolute file name").arg(QFile::decodeName(path));
            return std::nullopt;
        }
        PlannedFile f;
        f.leaf = folderNames.takeLast();
        f.folderNames.assign(folderNames.begin(), folderNames.end());
        for (const QByteArray& folder : f.folderNames)
            f.folders.push_back(folder.constData());
        plan.files.push_back(std::move(f));
    }
    if (::geteuid() != user && !(plan.id = identityOf(user))) {
        *why = QStringLiteral("user %1 is not known to the system").arg(user);
        return std::nullopt;
    }
    return plan;
}

// Starts `plan` for `w`; false with `why` and its errno in `error` (one of the refusals in
// as_user.h) when it may not or could not begin.
bool begin(ChildPlan& plan, std::unique_ptr<Watched> w, QString* why, int* error)
{
    Waiter& waiter = Waiter::instance();
    *why = waiter.admit(plan.user, plan.task, error);
    if (!why->isEmpty())
        return false;
    int forkError = 0;
    const uid_t user = plan.user;
    if (!waiter.spawn(plan, std::move(w), &forkError)) {
        *error = noroom::isNoRoom(forkError) ? kNoRoomError : ECHILD;
        *why = *error == kNoRoomError ? noroom::reason() : QStringLiteral("cannot act as user %1").arg(user);
        return false;
    }
    return true;
}

// The frames of a read child: each file's answer, as far as they came.
std::vector<UserFile> readAnswers(const Watched& c, const QStringList& paths, qsizetype limit, qsizetype together,
                                  End end)
{
    std::vector<UserFile> files(size_t(paths.size()));
    qsizetype at = 0;
    size_t index = 0;
    QByteArray data;
    while (index < files.size() && at + 4 <= c.in.size()) {
        uint32_t length = 0;
        std::memcpy(&length, c.in.constData() + at, 4);
        if (length == 0) {
            if (at + 8 > c.in.size())
                break;
            int32_t outcome = 0;
            std::memcpy(&outcome, c.in.constData() + at + 4, 4);
            at += 8;
            if (outcome == kRead)
                files[index].data = std::move(data);
            else {
                files[index].error = reasonFor(outcome, paths[qsizetype(index)], limit, together, c.user);
                files[index].cause = causeFor(outcome);
            }
            data = QByteArray();
            ++index;
            continue;
        }
        if (at + 4 + qsizetype(length) > c.in.size() || data.size() + qsizetype(length) > limit)
            break;
        data.append(c.in.constData() + at + 4, length);
        at += 4 + length;
    }
    secret::wipe(data);
    for (; index < files.size(); ++index) {
        const QString& path = paths[qsizetype(index)];
        const bool noIdentity = end == End::Answered && WIFEXITED(c.status) && WEXITSTATUS(c.status) == kNoIdentity;
        files[index].cause = noIdentity ? causeFor(kNoIdentity) : end == End::Late ? QStringLiteral("late")
                             : end == End::Stopped ? QStringLiteral("stopping") : causeFor(kReadFailed);
        files[index].error = noIdentity ? reasonFor(kNoIdentity, path, limit, together, c.user)
                             : end == End::Late ? QStringLiteral("%1 could not be read within %2 seconds").arg(path).arg(kUserReadTime.count())
                             : end == End::Stopped ? QStringLiteral("%1 was not read: the service is stopping").arg(path)
                                                   : QStringLiteral("%1 cannot be read").arg(path);
    }
    return files;
}

// What a path names when it is not a regular file, for the reason a user reads.
QString kindName(uint32_t kind)
{
    switch (kind) {
    case S_IFIFO: return QStringLiteral("a FIFO");
    case S_IFSOCK: return QStringLiteral("a socket");
    case S_IFCHR:
    case S_IFBLK: return QStringLiteral("a device");
    case S_IFDIR: return QStringLiteral("a folder");
    case S_IFLNK: return QStringLiteral("a symbolic link");
    default: return QStringLiteral("not a regular file");
    }
}

// A child that opens `path` (Task::Append, Task::RootFolder, Task::Writer); `done` gets its
// answer, a writer's socket and number when it opened its log, or the errno, with a sentence
// when the service, not the file, ended it or when the path names no regular file.
void openAsUser(Task task, uid_t user, const QString& path, const QByteArray& first, ReadDeadline deadline,
                std::function<void(const OpenAnswer& a, int socket, quint64 writer, const QString& why)> done)
{
    const auto failed = [](int error) {
        OpenAnswer a;
        a.error = error;
        return a;
    };
    QString why;
    std::optional<ChildPlan> plan = planFor(task, user, {QFile::encodeName(path)}, &why);
    if (!plan)
        return done(failed(EINVAL), -1, 0, why);
    plan->first = first;
    if (task == Task::Writer) {
        std::lock_guard guard(g_writerProgramLock);
        plan->program = g_writerProgram;
        plan->programFd = g_writerProgramFd;
    }
    auto w = std::make_unique<Watched>();
    w->user = user;
    w->deadline = deadline;
    w->task = task;
    w->bound = sizeof(OpenAnswer);
    w->finish = [done, failed, path, user](Watched& c, End end) {
        switch (end) {
        case End::Late:
            return done(failed(ETIMEDOUT), -1, 0,
                        QStringLiteral("%1 could not be opened within %2 seconds").arg(path).arg(kUserReadTime.count()));
        case End::Stopped: return done(failed(ECANCELED), -1, 0, QStringLiteral("the service is stopping"));
        case End::Unmade:
            if (noroom::isNoRoom(c.unmade))
                return done(failed(kNoRoomError), -1, 0, noroom::reason());
            return done(failed(ECHILD), -1, 0, QStringLiteral("cannot act as user %1").arg(user));
        case End::Answered: break;
        }
        OpenAnswer a;
        if (c.in.size() == qsizetype(sizeof a))
            std::memcpy(&a, c.in.constData(), sizeof a);
        if (a.error < 0 || c.in.size() != qsizetype(sizeof a))
            a = failed(EIO);
        const QString kind = a.kind != 0 && a.kind != S_IFREG
                                 ? QStringLiteral("%1 is %2, not a regular file").arg(path, kindName(a.kind))
                                 : QString();
        const int socket = a.error == 0 && c.task == Task::Writer ? std::exchange(c.socket, -1) : -1;
        done(a, socket, c.writer, kind);
    };
    int refused = 0;
    if (!begin(*plan, std::move(w), &why, &refused))
        done(failed(refused), -1, 0, why);
}

} // namespace

QString readQuotaRefusal(const QString& path)
{
    return QStringLiteral("Can not read %1: %2").arg(path, readQuotaCause());
}

void stopUserWork()
{
    g_stopped.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(stopEvent(), &one, sizeof one);
}

bool userWorkStopped()
{
    return g_stopped.load();
}

bool splitPath(const QString& path, QStringList& folders, QString& name)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    folders = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    folders.removeAll(QStringLiteral("."));
    if (folders.isEmpty())
        return false;
    name = folders.takeLast();
    return name != QLatin1String("..");
}

void readFilesAsUser(uid_t user, const QStringList& paths, qsizetype limit, qsizetype together, ReadDeadline deadline,
                     std::function<void(std::vector<UserFile>)> done)
{
    std::vector<QByteArray> encoded;
    for (const QString& path : paths)
        encoded.push_back(QFile::encodeName(path));
    readFilesAsUser(user, encoded, limit, together, deadline, std::move(done));
}

void readFilesAsUser(uid_t user, const std::vector<QByteArray>& encoded, qsizetype limit, qsizetype together,
                     ReadDeadline deadline, std::function<void(std::vector<UserFile>)> done)
{
    // Names for the reasons a user reads.
    QStringList paths;
    for (const QByteArray& path : encoded)
        paths << QFile::decodeName(path);
    const auto fail = [&](const QString& why) {
        std::vector<UserFile> files(size_t(paths.size()));
        for (UserFile& f : files)
            f.error = why;
        done(std::move(files));
    };
    QString why;
    std::optional<ChildPlan> plan = planFor(Task::Read, user, encoded, &why);
    if (!plan)
        return fail(why);
    if (paths.isEmpty())
        return done({});
    auto w = std::make_unique<Watched>();
    w->user = user;
    w->deadline = deadline;
    w->task = Task::Read;
    w->bound = together + 4 * (together / 16384 + 1) + 12 * paths.size() + 16;
    w->finish = [paths, limit, together, done](Watched& c, End end) {
        done(readAnswers(c, paths, limit, together, end));
        secret::wipe(c.in);
    };
    plan->limit = limit;
    plan->together = together;
    int refused = 0;
    if (!begin(*plan, std::move(w), &why, &refused)) {
        // Each file is told as not read, for the cause that holds for them all.
        std::vector<UserFile> files(size_t(paths.size()));
        for (size_t i = 0; i < files.size(); ++i) {
            const QString& path = paths[qsizetype(i)];
            files[i].error = refused == kReadQuotaError ? readQuotaRefusal(path)
                                                        : QStringLiteral("%1 was not read: %2").arg(path, why);
            if (refused == kNoRoomError)
                files[i].cause = QStringLiteral("no-room");
            files[i].refused = refused;
        }
        done(std::move(files));
    }
}

void appendAsUser(uid_t user, const QString& path, const QByteArray& bytes, ReadDeadline deadline,
                  std::function<void(int error, const QString& why)> done)
{
    openAsUser(Task::Append, user, path, bytes, deadline,
               [done](const OpenAnswer& a, int, quint64, const QString& why) { done(a.error, why); });
}

LogWriterEnd& LogWriterEnd::operator=(LogWriterEnd&& other) noexcept
{
    if (this != &other) {
        close();
        m_socket = std::exchange(other.m_socket, -1);
        m_writer = std::exchange(other.m_writer, 0);
    }
    return *this;
}

void LogWriterEnd::close()
{
    if (m_socket >= 0)
        ::close(std::exchange(m_socket, -1));
    if (const quint64 writer = std::exchange(m_writer, 0))
        Waiter::instance().closed(writer);
}

void openLogWriterAsUser(uid_t user, const QString& path, ReadDeadline deadline,
                         std::function<void(LogWriterEnd end, int error, const QString& why)> done)
{
    openAsUser(Task::Writer, user, path, QByteArray(), deadline,
               [done](const OpenAnswer& a, int socket, quint64 writer, const QString& why) {
        done(socket >= 0 ? LogWriterEnd(socket, writer) : LogWriterEnd(), socket >= 0 ? 0 : a.error, why);
    });
}

void setLogWriterProgram(const QString& program)
{
    std::lock_guard guard(g_writerProgramLock);
    g_writerProgram = QFile::encodeName(program);
    if (g_writerProgramFd >= 0)
        ::close(g_writerProgramFd);
    g_writerProgramFd = g_writerProgram.isEmpty() ? -1 : heldprogram::open(g_writerProgram.constData());
}

void endLogWriters(std::chrono::milliseconds most)
{
    Waiter::instance().awaitClosedWriters(most);
}

void prepareRootFolder(const QString& path, ReadDeadline deadline,
                       std::function<void(std::optional<FolderIdentity> folder, const QString& why)> done)
{
    openAsUser(Task::RootFolder, ::geteuid(), path, QByteArray(), deadline,
               [done, path](const OpenAnswer& a, int, quint64, const QString& why) {
        if (a.error == 0)
            return done(FolderIdentity{a.device, a.inode}, QString());
        done(std::nullopt, !why.isEmpty() ? why
                           : a.error == EPERM
                               ? QStringLiteral("%1 is not a folder of root's on a path only root may change").arg(path)
                               : QString::fromLocal8Bit(std::strerror(a.error)));
    });
}

void inspectAsRoot(const QString& path, ReadDeadline deadline,
                   std::function<void(std::optional<FileFacts>, int refused, QString error)> done)
{
    QString why;
    std::optional<ChildPlan> plan = planFor(Task::Inspect, ::geteuid(), {QFile::encodeName(path)}, &why);
    if (!plan)
        return done(std::nullopt, 0, why);
    auto w = std::make_unique<Watched>();
    w->user = plan->user;
    w->deadline = deadline;
    w->task = Task::Inspect;
    w->bound = 16;
    w->finish = [done, path](Watched& c, End end) {
        uint32_t facts[4] = {};
        if (end != End::Answered || c.in.size() != sizeof facts)
            return done(std::nullopt, 0, end == End::Late ? QStringLiteral("%1 could not be reached within %2 seconds")
                                                             .arg(path)
                                                             .arg(kUserReadTime.count())
                                                       : QStringLiteral("%1 cannot be reached").arg(path));
        std::memcpy(facts, c.in.constData(), sizeof facts);
        if (facts[0] != kRead)
            return done(std::nullopt, 0, QStringLiteral("%1 is not a regular file").arg(path));
        done(FileFacts{uid_t(facts[1]), uid_t(facts[2]), facts[3] != 0}, 0, QString());
    };
    int refused = 0;
    if (!begin(*plan, std::move(w), &why, &refused))
        done(std::nullopt, refused, refused == kReadQuotaError ? readQuotaRefusal(path) : why);
}
