#include "held_program.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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
