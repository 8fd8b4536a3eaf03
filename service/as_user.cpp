#include "as_user.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Identity {
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

std::optional<Identity> identityOf(uid_t user)
{
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    Identity id;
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

std::atomic<bool> g_stopped{false};

// Reads of one user that may hang at once (see Stuck).
constexpr int kMaxStuckReads = 4;

// Readable once the service stops; never read, so it stays readable.
int stopEvent()
{
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// How the child's read ended (its exit status).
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
    kNotStored, // the file system refused the bytes (full, over quota)
};

struct ChildPlan {
    uid_t user;
    const Identity* id; // null: the service already runs as the user
    const std::vector<const char*>* folders;
    const char* leaf;
    long long limit;
};

bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// The child, between fork and _exit: system calls only (no allocation, no locks), since the
// service's other threads may have held any lock at the fork.
// Handlers of the service (its stop signal, its crash writer) are not the child's: a signal
// the user sends the child ends the child and nothing else.
void defaultSignals()
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            ::sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Takes on the user's identity and walks to the folder that holds the plan's file; exits
// with the outcome when it cannot. Between fork and _exit (see childRead).
int openFolder(const ChildPlan& plan)
{
    // The raw system calls: glibc's wrappers would try to reach threads the child does not have.
    // A service that already runs as the user (tests, a service of one user's) keeps its ids.
    if (plan.id && (::syscall(SYS_setgroups, plan.id->groups.size(), plan.id->groups.data()) != 0 ||
                    ::syscall(SYS_setresgid, plan.id->gid, plan.id->gid, plan.id->gid) != 0 ||
                    ::syscall(SYS_setresuid, plan.user, plan.user, plan.user) != 0))
        ::_exit(kNoIdentity);
    // The child's memory is a copy of the service's: the user may not trace it nor have it
    // dumped, whatever the system's suid_dumpable says. It ends with the service.
    if (::prctl(PR_SET_DUMPABLE, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        ::_exit(kNoIdentity);

    // The folders from the root, without following links.
    int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const char* c : *plan.folders) {
        if (dir < 0 || std::strcmp(c, "..") == 0)
            ::_exit(kLinked);
        const int next = ::openat(dir, c, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        ::close(dir);
        if (next < 0)
            ::_exit(e == EACCES ? kUnreachable : kLinked);
        dir = next;
    }
    if (dir < 0)
        ::_exit(kLinked);
    struct stat st {};
    if (::fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != plan.user ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        ::_exit(kNotPrivate);
    return dir;
}

[[noreturn]] void endWith(int out, int outcome)
{
    const char byte = char(outcome);
    writeAll(out, &byte, 1);
    ::_exit(outcome);
}

// Opens the plan's file for appending (made mode 0600 when missing), says so in one byte on
// `out`, then appends what comes on `data` until its end and says how that ended in a second
// byte (the file closed first: a file system may refuse the bytes only then).
[[noreturn]] void childAppend(int out, int data, const ChildPlan& plan)
{
    defaultSignals();
    // Her process holds the two pipes and nothing else of the service's.
    if (::dup2(out, 10) != 10 || ::dup2(data, 11) != 11 || ::dup2(10, 3) != 3 || ::dup2(11, 4) != 4)
        ::_exit(kReadFailed);
    out = 3;
    data = 4;
    ::syscall(SYS_close_range, 5u, ~0u, 0u);
    ::syscall(SYS_close_range, 0u, 2u, 0u);
    const int dir = openFolder(plan);
    const int fd = ::openat(dir, plan.leaf, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    struct stat st {};
    if (fd < 0)
        endWith(out, errno == ENOSPC || errno == EDQUOT || errno == EROFS ? kNotStored
                     : errno == ELOOP                                      ? kLinked
                                                                           : kNotRegular);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        endWith(out, kNotRegular);
    if (st.st_uid != plan.user || st.st_nlink != 1)
        endWith(out, kNotOwned);
    const char opened = kRead;
    if (!writeAll(out, &opened, 1))
        ::_exit(kReadFailed);
    char piece[16384];
    bool written = true;
    for (;;) {
        const ssize_t n = ::read(data, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written = written && writeAll(fd, piece, n);
    }
    const bool closed = ::close(fd) == 0;
    endWith(out, written && closed ? kRead : kNotStored);
}

[[noreturn]] void childRead(int out, const ChildPlan& plan)
{
    defaultSignals();
    // Nothing the service holds open stays open in a process of the user's.
    if (out != 3 && (::dup2(out, 3) != 3))
        ::_exit(kReadFailed);
    out = 3;
    ::syscall(SYS_close_range, 4u, ~0u, 0u);
    ::syscall(SYS_close_range, 0u, 2u, 0u);

    const int dir = openFolder(plan);
    struct stat st {};
    const int fd = ::openat(dir, plan.leaf, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        ::_exit(kNotRegular);
    if (st.st_uid != plan.user || st.st_nlink != 1)
        ::_exit(kNotOwned);
    // The stated size is not trusted (sparse files, procfs): the bytes are counted.
    char piece[16384];
    long long total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ::_exit(kReadFailed);
        if (n == 0)
            ::_exit(kRead);
        total += n;
        if (total > plan.limit)
            ::_exit(kTooLarge);
        if (!writeAll(out, piece, n))
            ::_exit(kReadFailed);
    }
}


// Readers that were killed but have not ended. A read that FUSE has handed to its program
// waits for the answer even through SIGKILL: the child ends only when the program answers or
// its file system goes. The service does not wait for it; it reaps it later.
struct Stuck {
    pid_t pid;
    uid_t user;
};
std::mutex g_stuckLock;
std::vector<Stuck> g_stuck;

// Reaps the stuck readers that have ended since; how many of `user`'s are left.
int stuckReadsOf(uid_t user)
{
    std::lock_guard guard(g_stuckLock);
    std::erase_if(g_stuck, [](const Stuck& s) { return ::waitpid(s.pid, nullptr, WNOHANG) == s.pid; });
    return int(std::count_if(g_stuck.begin(), g_stuck.end(), [user](const Stuck& s) { return s.user == user; }));
}

// Waits a moment for a killed reader; one that does not end is kept for later.
void reapKilled(pid_t pid, uid_t user)
{
    for (int i = 0; i < 20; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        ::usleep(5000);
    }
    std::lock_guard guard(g_stuckLock);
    g_stuck.push_back({pid, user});
}

// What a child's plan points into, made before the fork (the child may not allocate).
struct PlanParts {
    std::optional<Identity> id;
    std::vector<QByteArray> encoded;
    std::vector<const char*> folders;
    QByteArray leaf;

    // Empty, or why the file at `path` is not to be `done` ("read", "written") for `user`.
    QString prepare(uid_t user, const QString& path, const char* done);
    ChildPlan plan(uid_t user, long long limit) const { return {user, id ? &*id : nullptr, &folders, leaf.constData(), limit}; }
};

} // namespace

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

QString PlanParts::prepare(uid_t user, const QString& path, const char* done)
{
    QStringList folderNames;
    QString name;
    if (!splitPath(path, folderNames, name))
        return QStringLiteral("%1 is not an absolute file name").arg(path);
    if (userWorkStopped())
        return QStringLiteral("%1 was not %2: the service is stopping").arg(path, QLatin1String(done));
    // A user whose file system keeps earlier work hanging gets no further: each would leave
    // another process behind.
    if (stuckReadsOf(user) >= kMaxStuckReads)
        return QStringLiteral("%1 was not %2: earlier work on this user's files still hangs").arg(path, QLatin1String(done));
    if (::geteuid() != user && !(id = identityOf(user)))
        return QStringLiteral("user %1 is not known to the system").arg(user);
    for (const QString& f : folderNames)
        encoded.push_back(QFile::encodeName(f));
    for (const QByteArray& f : encoded)
        folders.push_back(f.constData());
    leaf = QFile::encodeName(name);
    return {};
}

std::optional<QByteArray> readAsUser(uid_t user, const QString& path, qsizetype limit, ReadDeadline deadline,
                                     QString* error)
{
    auto fail = [&](const QString& reason) -> std::optional<QByteArray> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (stopEvent() < 0)
        return fail(QStringLiteral("%1 was not read: the service is stopping").arg(path));
    PlanParts parts;
    if (const QString why = parts.prepare(user, path, "read"); !why.isEmpty())
        return fail(why);
    const ChildPlan plan = parts.plan(user, limit);

    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return fail(QStringLiteral("cannot act as user %1").arg(user));
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        childRead(pipe[1], plan);
    }
    ::close(pipe[1]);
    if (pid < 0) {
        ::close(pipe[0]);
        return fail(QStringLiteral("cannot act as user %1").arg(user));
    }

    enum class End { Done, Late, Stopped } end = End::Done;
    QByteArray data;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            end = End::Late;
            break;
        }
        pollfd fds[2] = {{pipe[0], POLLIN, 0}, {stopEvent(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(std::min<qint64>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            end = End::Late;
            break;
        }
        if (fds[1].revents & POLLIN) {
            end = End::Stopped;
            break;
        }
        if (ready <= 0 || fds[0].revents == 0)
            continue;
        const qsizetype at = data.size();
        data.resize(at + 65536);
        const ssize_t n = ::read(pipe[0], data.data() + at, 65536);
        data.resize(at + std::max<ssize_t>(n, 0));
        if (n == 0)
            break;
        if (n < 0 && errno != EINTR) {
            end = End::Late;
            break;
        }
    }
    ::close(pipe[0]);
    if (end != End::Done) {
        ::kill(pid, SIGKILL);
        reapKilled(pid, user);
    }
    int status = 0;
    while (end == End::Done && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (end == End::Late)
        return fail(QStringLiteral("%1 could not be read within %2 seconds").arg(path).arg(kUserReadTime.count()));
    if (end == End::Stopped)
        return fail(QStringLiteral("%1 was not read: the service is stopping").arg(path));
    const int outcome = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    switch (outcome) {
    case kRead:
        return data;
    case kNoIdentity:
        return fail(QStringLiteral("cannot act as user %1").arg(user));
    case kUnreachable:
        return fail(QStringLiteral("%1 cannot be reached by the configuration's owner").arg(path));
    case kLinked:
        return fail(QStringLiteral("%1 cannot be reached without symbolic links").arg(path));
    case kNotPrivate:
        return fail(QStringLiteral("%1 does not lie in a private folder of the configuration's owner").arg(path));
    case kNotRegular:
        return fail(QStringLiteral("%1 is not a readable regular file").arg(path));
    case kNotOwned:
        return fail(QStringLiteral("%1 does not belong to the configuration's owner").arg(path));
    case kTooLarge:
        return fail(limit % (1024 * 1024) == 0
                        ? QStringLiteral("%1 is larger than %2 MiB").arg(path).arg(limit / (1024 * 1024))
                        : QStringLiteral("%1 is larger than %2 KiB").arg(path).arg(limit / 1024));
    default:
        return fail(QStringLiteral("%1 cannot be read").arg(path));
    }
}

namespace {

QString outcomeText(int outcome, const QString& path, uid_t user)
{
    switch (outcome) {
    case kNoIdentity: return QStringLiteral("cannot act as user %1").arg(user);
    case kUnreachable: return QStringLiteral("%1 cannot be reached by its owner").arg(path);
    case kLinked: return QStringLiteral("%1 cannot be reached without symbolic links").arg(path);
    case kNotPrivate: return QStringLiteral("%1 does not lie in a private folder of its owner").arg(path);
    case kNotRegular: return QStringLiteral("%1 is not a writable regular file").arg(path);
    case kNotOwned: return QStringLiteral("%1 does not belong to the user").arg(path);
    case kNotStored: return QStringLiteral("%1 did not take the bytes (a full disk or quota)").arg(path);
    default: return QStringLiteral("%1 cannot be written").arg(path);
    }
}

} // namespace

UserChild::~UserChild()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_data >= 0)
        ::close(m_data);
    if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) != m_pid) {
        // Not ended (a write on a file system that does not answer): killed, and reaped later.
        ::kill(m_pid, SIGKILL);
        std::lock_guard guard(g_stuckLock);
        g_stuck.push_back({m_pid, m_user});
    }
}

int UserChild::nextOutcome(int waitMs)
{
    pollfd fds[1] = {{m_fd, POLLIN, 0}};
    if (::poll(fds, 1, waitMs) <= 0)
        return -1;
    char outcome = kReadFailed;
    const ssize_t n = ::read(m_fd, &outcome, 1);
    if (n < 0 && errno == EINTR)
        return -1;
    return n == 1 ? int(outcome) : int(kReadFailed);
}

std::optional<QString> UserChild::opened(int waitMs)
{
    if (m_opened)
        return QString();
    const int outcome = nextOutcome(waitMs);
    if (outcome < 0)
        return std::nullopt;
    if (outcome != kRead) {
        m_failure = outcomeText(outcome, m_path, m_user);
        return m_failure;
    }
    m_opened = true;
    return QString();
}

void UserChild::give(const QByteArray& data)
{
    // A pipe's buffer takes a report at once; more than it holds is cut rather than waited for.
    if (m_data < 0)
        return;
    const ssize_t n = ::write(m_data, data.constData(), size_t(data.size()));
    (void)n;
    ::close(m_data);
    m_data = -1;
}

std::shared_ptr<UserChild> startAppendAsUser(uid_t user, const QString& path, QString* error)
{
    const auto fail = [&](const QString& reason) -> std::shared_ptr<UserChild> {
        if (error)
            *error = reason;
        return nullptr;
    };
    PlanParts parts;
    if (const QString why = parts.prepare(user, path, "written"); !why.isEmpty())
        return fail(why);
    const ChildPlan plan = parts.plan(user, 0);
    int outcomes[2], data[2];
    if (::pipe2(outcomes, O_CLOEXEC) != 0)
        return fail(QStringLiteral("cannot act as user %1").arg(user));
    if (::pipe2(data, O_CLOEXEC) != 0) {
        ::close(outcomes[0]);
        ::close(outcomes[1]);
        return fail(QStringLiteral("cannot act as user %1").arg(user));
    }
    const pid_t pid = ::fork();
    if (pid == 0)
        childAppend(outcomes[1], data[0], plan);
    ::close(outcomes[1]);
    ::close(data[0]);
    auto child = std::shared_ptr<UserChild>(new UserChild);
    child->m_fd = outcomes[0];
    child->m_data = data[1];
    if (pid < 0)
        return fail(QStringLiteral("cannot act as user %1").arg(user));
    ::fcntl(child->m_data, F_SETFL, O_NONBLOCK);
    child->m_pid = pid;
    child->m_user = user;
    child->m_path = path;
    return child;
}

void awaitUserChild(std::shared_ptr<UserChild> child, ReadDeadline deadline, QObject* context,
                    std::function<void(const QString& error)> done)
{
    if (!child->m_failure.isEmpty()) {
        done(child->m_failure);
        return;
    }
    struct Watch {
        std::shared_ptr<UserChild> child;
        std::function<void(const QString&)> done;
        std::unique_ptr<QSocketNotifier> readable;
        std::unique_ptr<QTimer> late;
        bool ended = false;
    };
    auto watch = std::make_shared<Watch>();
    watch->child = std::move(child);
    watch->done = std::move(done);
    // Ends the watch once. The notifier and the timer go once the loop comes back (not from
    // inside their own signals), and the watch, which their connections hold, with them.
    const auto finish = [w = std::weak_ptr<Watch>(watch)](const QString& error) {
        const auto self = w.lock();
        if (!self || std::exchange(self->ended, true))
            return;
        self->readable->setEnabled(false);
        self->late->stop();
        const auto done = std::move(self->done);
        self->child.reset();
        self->readable.release()->deleteLater();
        self->late.release()->deleteLater();
        done(error);
    };
    watch->readable = std::make_unique<QSocketNotifier>(watch->child->m_fd, QSocketNotifier::Read);
    watch->late = std::make_unique<QTimer>();
    watch->late->setSingleShot(true);
    QObject::connect(watch->readable.get(), &QSocketNotifier::activated, context, [watch, finish] {
        UserChild& c = *watch->child;
        const int outcome = c.nextOutcome(0);
        if (outcome < 0)
            return;
        if (outcome == kRead && !c.m_opened) {
            c.m_opened = true; // the file is open; the end comes next
            return;
        }
        if (::waitpid(c.m_pid, nullptr, WNOHANG) == c.m_pid)
            c.m_pid = -1; // ended: nothing to reap
        finish(outcome == kRead ? QString() : outcomeText(outcome, c.m_path, c.m_user));
    });
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    QObject::connect(watch->late.get(), &QTimer::timeout, context, [watch, finish] {
        finish(QStringLiteral("%1 could not be written within %2 seconds").arg(watch->child->m_path).arg(kUserReadTime.count()));
    });
    watch->late->start(int(std::clamp<qint64>(left.count(), 0, kUserReadTime.count() * 1000)));
}
