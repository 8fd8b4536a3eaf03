#include "held_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// The holder's children now (it has one thread), into `pids`; -1 when they cannot be listed.
int childrenOf(pid_t* pids, int most)
{
    const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[4096];
    ssize_t n, got = 0;
    while (got < ssize_t(sizeof text) && (n = ::read(fd, text + got, sizeof text - size_t(got))) > 0)
        got += n;
    ::close(fd);
    // A number cut off at the buffer's end is left for the next round.
    if (got == ssize_t(sizeof text))
        while (got > 0 && text[got - 1] != ' ')
            --got;
    int count = 0;
    pid_t pid = 0;
    for (ssize_t i = 0; i < got && count < most; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            pid = pid * 10 + (text[i] - '0');
        } else if (pid > 0) {
            pids[count++] = pid;
            pid = 0;
        }
    }
    return count;
}

[[noreturn]] void hold(int control, pid_t child)
{
    // Nothing of the program it is a copy of stays open here but the pipe it waits on.
    if (control > 0)
        ::syscall(SYS_close_range, 0u, unsigned(control) - 1, 0u);
    ::syscall(SYS_close_range, unsigned(control) + 1, ~0u, 0u);
    pollfd wait = {control, POLLIN, 0};
    char byte;
    while (::poll(&wait, 1, -1) < 0 && errno == EINTR) {
    }
    while (::read(control, &byte, 1) > 0) {
    }
    ::kill(child, SIGKILL);
    // Each round kills the children it has and reaps one; what a reaped one left comes to the
    // holder before that one can be reaped. No child left: nothing of theirs runs any more.
    for (;;) {
        pid_t pids[256];
        const int count = childrenOf(pids, 256);
        for (int i = 0; i < count; ++i)
            ::kill(pids[i], SIGKILL);
        const pid_t reaped = count < 0 ? ::waitpid(child, nullptr, 0) : ::waitpid(-1, nullptr, 0);
        if (reaped < 0 && errno == EINTR)
            continue;
        if (reaped < 0 || (count < 0 && reaped == child))
            break;
    }
    ::_exit(0);
}

} // namespace

int forkHeld(int control)
{
    // The holder ends with the program that started it; her processes come back to it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    if (::sigaction(SIGCHLD, &dfl, nullptr) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 ||
        ::prctl(PR_SET_DUMPABLE, 0) != 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return -1;
    // _Fork: no fork handlers, which may take locks this copy of a threaded program never gets.
    const pid_t child = ::_Fork();
    if (child < 0)
        return -1;
    if (child > 0)
        hold(control, child);
    return 0; // a fork's child is no subreaper: what it starts goes on to the holder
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
