#include "held_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <utility>
#include <unistd.h>

namespace heldprogram {

int open(const char* path)
{
    return ::open(path, O_PATH | O_CLOEXEC);
}

void exec(int fd, char* const argv[], char* const envp[])
{
    ::syscall(SYS_execveat, fd, "", argv, envp, AT_EMPTY_PATH);
    const int e = errno;
    // ENOENT from a descriptor that is there: a script, whose /dev/fd path closes on exec.
    const int flags = e == ENOENT ? ::fcntl(fd, F_GETFD) : -1;
    if (flags < 0 || (flags & FD_CLOEXEC) == 0 || ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) {
        errno = e;
        return;
    }
    ::syscall(SYS_execveat, fd, "", argv, envp, AT_EMPTY_PATH);
    const int again = errno;
    ::fcntl(fd, F_SETFD, flags);
    errno = again;
}

bool become(const Ids& ids)
{
    return ::syscall(SYS_setgroups, ids.groups.size(), ids.groups.data()) == 0 &&
           ::syscall(SYS_setresgid, ids.gid, ids.gid, ids.gid) == 0 &&
           ::syscall(SYS_setresuid, ids.uid, ids.uid, ids.uid) == 0;
}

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

bool readableToCaller(int fd)
{
    // The kernel's own test at exec (would_dump: may the caller read the file), mode bits,
    // ACLs and all, with the ids taken on.
    // A kernel that cannot tell counts as one that says yes.
    return ::syscall(SYS_faccessat2, fd, "", R_OK, AT_EMPTY_PATH) == 0 || errno != EACCES;
}

bool writableToCaller(int fd)
{
    // A read-only file system says no as well; a kernel that cannot tell says yes.
    return ::syscall(SYS_faccessat2, fd, "", W_OK, AT_EMPTY_PATH) == 0 || (errno != EACCES && errno != EROFS);
}

Limits initialLimits()
{
    // The kernel's INIT_RLIMITS (include/asm-generic/resource.h, Linux 5.16 and later); the
    // number of processes and of pending signals it sizes at boot as half of threads-max.
    Limits l {};
    for (rlimit& r : l.of)
        r = {RLIM_INFINITY, RLIM_INFINITY};
    l.of[RLIMIT_STACK] = {8 * 1024 * 1024, RLIM_INFINITY};
    l.of[RLIMIT_CORE] = {0, RLIM_INFINITY};
    l.of[RLIMIT_NOFILE] = {1024, 4096};
    l.of[RLIMIT_MEMLOCK] = {8 * 1024 * 1024, 8 * 1024 * 1024};
    l.of[RLIMIT_MSGQUEUE] = {819200, 819200};
    l.of[RLIMIT_NICE] = {0, 0};
    l.of[RLIMIT_RTPRIO] = {0, 0};
    rlim_t half = 0;
    const int fd = ::open("/proc/sys/kernel/threads-max", O_RDONLY | O_CLOEXEC);
    char text[32] = {};
    if (fd >= 0) {
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
            half = half * 10 + rlim_t(text[i] - '0');
        half /= 2;
    }
    for (const int r : {RLIMIT_NPROC, RLIMIT_SIGPENDING}) {
        if (half > 0)
            l.of[r] = {half, half};
        else
            ::getrlimit(r, &l.of[r]);
    }
    // Her processes no more than the service's own soft limit allows (what a login of hers
    // would get is pam_limits' to say, from files not read here): a hard limit no higher, so
    // that she cannot raise it back.
    rlimit own {};
    if (::getrlimit(RLIMIT_NPROC, &own) == 0 && own.rlim_cur < l.of[RLIMIT_NPROC].rlim_cur)
        l.of[RLIMIT_NPROC] = {own.rlim_cur, own.rlim_cur};
    return l;
}

bool takeOn(const Limits& limits)
{
    for (int r = 0; r < RLIM_NLIMITS; ++r) {
        if (::setrlimit(r, &limits.of[r]) == 0)
            continue;
        // Not raised above this process's hard limit without CAP_SYS_RESOURCE: she gets no
        // more than it may give.
        rlimit now {};
        if (errno != EPERM || ::getrlimit(r, &now) != 0)
            return false;
        const rlimit most{std::min(limits.of[r].rlim_cur, now.rlim_max), std::min(limits.of[r].rlim_max, now.rlim_max)};
        if (::setrlimit(r, &most) != 0)
            return false;
    }
    return true;
}

namespace {

// The children of process `pid`, of all its threads, appended to `pids` from `count` on (at
// most `most` in all): system calls only, no allocation. False when they cannot be listed.
bool childrenOf(pid_t pid, pid_t* pids, int& count, int most)
{
    char path[64];
    int at = 0;
    const auto put = [&](const char* text) {
        while (*text && at < int(sizeof path) - 1)
            path[at++] = *text++;
        path[at] = '\0';
    };
    const auto putNumber = [&](long n) {
        char digits[24];
        int d = 0;
        do {
            digits[d++] = char('0' + n % 10);
            n /= 10;
        } while (n > 0);
        while (d > 0 && at < int(sizeof path) - 1)
            path[at++] = digits[--d];
        path[at] = '\0';
    };
    put("/proc/");
    putNumber(pid);
    put("/task");
    const int tasks = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
        return errno == ENOENT; // it has ended meanwhile: no children
    const int folder = at;
    char entries[4096];
    long got;
    while ((got = ::syscall(SYS_getdents64, tasks, entries, sizeof entries)) > 0) {
        for (long off = 0; off < got;) {
            struct Entry {
                unsigned long long ino;
                long long off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const auto* e = reinterpret_cast<const Entry*>(entries + off);
            off += e->reclen;
            if (e->name[0] < '0' || e->name[0] > '9')
                continue;
            at = folder;
            put("/");
            put(e->name);
            put("/children");
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            char text[4096];
            ssize_t n, have = 0;
            while (have < ssize_t(sizeof text) && (n = ::read(fd, text + have, sizeof text - size_t(have))) > 0)
                have += n;
            ::close(fd);
            pid_t child = 0;
            for (ssize_t i = 0; i < have && count < most; ++i) {
                if (text[i] >= '0' && text[i] <= '9') {
                    child = child * 10 + (text[i] - '0');
                } else if (child > 0) {
                    pids[count++] = child;
                    child = 0;
                }
            }
        }
    }
    ::close(tasks);
    return got == 0;
}

long long nowMs()
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

[[noreturn]] void hold(int control, int keep, pid_t child, const char* removeAtEnd, pid_t starter)
{
    ::prctl(PR_SET_NAME, kHolderName);
    // Nothing of the program it is a copy of stays open here but the pipe it waits on (and the
    // descriptor that tells its starter it still runs).
    int open[2] = {control, keep};
    if (open[1] >= 0 && open[1] < open[0])
        std::swap(open[0], open[1]);
    unsigned from = 0;
    for (const int fd : open) {
        if (fd < 0)
            continue;
        if (unsigned(fd) > from)
            ::syscall(SYS_close_range, from, unsigned(fd) - 1, 0u);
        from = unsigned(fd) + 1;
    }
    ::syscall(SYS_close_range, from, ~0u, 0u);
    // A pidfd for every process of hers a sweep finds: as many as it lists, beside what it holds.
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // Her orphans come back here: each is reaped as it ends, so that what she leaves stays no
    // zombie while the attempt lasts. Her half, the holder's own child, is reaped too once it
    // has ended; from then on its number (and its group's) may be anyone's and is never signalled.
    // It does little for each (a wait), and ahead of her forks: a priority above hers keeps up
    // with what her processes leave even on a busy machine.
    ::setpriority(PRIO_PROCESS, 0, -5);
    bool childReaped = false;
    const auto reapEnded = [&] {
        pid_t reaped;
        while ((reaped = ::waitpid(-1, nullptr, WNOHANG)) > 0)
            if (reaped == child)
                childReaped = true;
    };
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &chld, nullptr);
    const int ends = ::signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
    for (;;) {
        pollfd wait[2] = {{control, POLLIN, 0}, {ends, POLLIN, 0}};
        // Without a signalfd, her ended ones are looked for every 50 ms.
        const int n = ::poll(wait, ends >= 0 ? 2 : 1, ends >= 0 ? 1000 : 50);
        if (n < 0 && errno != EINTR)
            break;
        if (ends >= 0 && n > 0 && (wait[1].revents & POLLIN)) {
            signalfd_siginfo info[16];
            while (::read(ends, info, sizeof info) > 0) {
            }
        }
        reapEnded();
        if (n > 0 && wait[0].revents != 0)
            break;
    }
    char byte;
    while (::read(control, &byte, 1) > 0) {
    }
    // The child leads the attempt's session and group; while it is not reaped the group is
    // still the one it made. Then every descendant is killed in each sweep, whatever group or
    // session it went to (what a dead one leaves comes to the holder), and the ended are reaped,
    // until none is left: one sleeping where no signal reaches it dies when it wakes. One that
    // does not wake within the bound is left to the system. The holder's own children are
    // signalled by number (theirs until it reaps them, after the sweep), the others only through
    // pidfds taken while they were known to be theirs: her processes reap theirs meanwhile, and
    // the pids they free go to anyone's.
    if (!childReaped) {
        ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
    }
    if (ends >= 0)
        ::close(ends);
    const long long until = nowMs() + kHolderEndMs;
    for (;;) {
        static Member members[4096];
        static pid_t pids[4096];
        int listed = 0;
        childrenOf(::getpid(), pids, listed, 4096);
        int count = 0;
        for (; count < listed; ++count)
            members[count] = Member{pids[count], -1};
        addDescendants(members, count, 4096);
        for (int i = 0; i < count; ++i)
            sendSignal(members[i], SIGKILL);
        release(members, count);
        pid_t reaped;
        while ((reaped = ::waitpid(-1, nullptr, WNOHANG)) > 0) {
        }
        if (reaped < 0 && errno == ECHILD)
            break; // nothing of theirs runs any more
        if (nowMs() >= until)
            break;
        const timespec pause{0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    if (removeAtEnd && *removeAtEnd && (starter == 0 || ::getppid() != starter))
        ::rmdir(removeAtEnd);
    ::_exit(0);
}

} // namespace

void addDescendants(Member* members, int& count, int most)
{
    static pid_t first[4096], second[4096];
    static int fds[4096];
    for (int at = 0; at < count; ++at) {
        const Member parent = members[at];
        int listed = 0;
        childrenOf(parent.pid, first, listed, 4096);
        if (listed == 0)
            continue;
        for (int i = 0; i < listed; ++i)
            fds[i] = int(::syscall(SYS_pidfd_open, first[i], 0));
        // Listed again with the pidfds open: a number in both listings whose pidfd has not ended
        // since named that process all along, as long as its parent had not ended either (an
        // ended one's number, and so what /proc lists under it, may be another's).
        int again = 0;
        childrenOf(parent.pid, second, again, 4096);
        std::sort(second, second + again);
        const bool parentHeld = !ended(parent);
        for (int i = 0; i < listed; ++i) {
            if (fds[i] < 0)
                continue;
            const Member child{first[i], fds[i]};
            if (parentHeld && count < most && std::binary_search(second, second + again, first[i]) && !ended(child))
                members[count++] = child;
            else
                ::close(fds[i]);
        }
    }
}

int sendSignal(const Member& member, int signo)
{
    if (member.fd < 0)
        return ::kill(member.pid, signo);
    return int(::syscall(SYS_pidfd_send_signal, member.fd, signo, nullptr, 0u));
}

bool ended(const Member& member)
{
    if (member.fd < 0)
        return false;
    pollfd exited = {member.fd, POLLIN, 0};
    int n;
    while ((n = ::poll(&exited, 1, 0)) < 0 && errno == EINTR) {
    }
    return n != 0; // readable once it has ended; an error counts as ended
}

void release(Member* members, int count)
{
    for (int i = 0; i < count; ++i)
        if (members[i].fd >= 0) {
            ::close(members[i].fd);
            members[i].fd = -1;
        }
}

int forkHeld(int control, int keep, const char* removeAtEnd, bool starterKeepsIt)
{
    const pid_t starter = starterKeepsIt ? ::getppid() : 0;
    // Her processes come back to the holder. It outlives the program that started it (whose end
    // closes the pipe) only as long as it takes to end hers.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    if (::sigaction(SIGCHLD, &dfl, nullptr) != 0 || ::prctl(PR_SET_DUMPABLE, 0) != 0 ||
        ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return -1;
    // _Fork: no fork handlers, which may take locks this copy of a threaded program never gets.
    const pid_t child = ::_Fork();
    if (child < 0)
        return -1;
    if (child > 0)
        hold(control, keep, child, removeAtEnd, starter);
    // A fork's child is no subreaper: what it starts goes on to the holder. It leads a session
    // of its own, without a terminal: no process of hers reaches the one root started the
    // service from (/dev/tty, TIOCSTI, tcsetpgrp), nor joins a group outside her attempt
    // (setpgid into another session fails). Never a group leader (its pid is new), it may.
    if (::setsid() < 0)
        return -1;
    return 0;
}

Invocation::Invocation(std::vector<std::string> arguments, std::vector<std::string> environment)
    : m_arguments(std::move(arguments)), m_environment(std::move(environment))
{
    for (std::string& a : m_arguments)
        m_argv.push_back(a.data());
    m_argv.push_back(nullptr);
    for (std::string& e : m_environment)
        m_envp.push_back(e.data());
    m_envp.push_back(nullptr);
}

bool shutOutTracers()
{
    if (::prctl(PR_SET_DUMPABLE, 0) != 0)
        return false;
    // One that attached before: its pid in our status. Read without stdio (nothing allocated).
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char status[4096];
    ssize_t n, got = 0;
    while (got < ssize_t(sizeof status) - 1 && (n = ::read(fd, status + got, sizeof status - 1 - size_t(got))) > 0)
        got += n;
    ::close(fd);
    status[got] = '\0';
    const char* tracer = std::strstr(status, "\nTracerPid:");
    if (!tracer)
        return false;
    tracer += std::strlen("\nTracerPid:");
    while (*tracer == ' ' || *tracer == '\t')
        ++tracer;
    return tracer[0] == '0' && (tracer[1] == '\n' || tracer[1] == '\0');
}

} // namespace heldprogram
