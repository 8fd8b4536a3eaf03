// A PKCS#11 module as a hostile user may give her token agent (her own file, through p11-kit's
// configuration in her home or named directly). What it does when loaded is told by its file's
// name; it offers no function list, so the agent cannot use it:
//   ...-terminal.so  starts a program that reaches for the terminal the service was started from
//                    and the process groups outside its attempt, and writes what it got to
//                    $HOME/terminal-probe.<pid> (then waits while $HOME/terminal-hold exists)
//   ...-loops.so     runs 20 fork-and-exit loops for 4 s
//   ...-sleepers.so  forks sleepers until a fork is refused, and waits
//   ...-fifty.so     forks 50 sleepers (fewer if a fork is refused), and waits
//   ...-240.so       forks 240 sleepers (fewer if a fork is refused), and waits
//   ...-one.so       forks one sleeper, and waits (an idle attempt: her agent and one process)
//   ...-fifty-on.so  forks 50 sleepers and returns: loaded through p11-kit's proxy beside a
//                    real module, the agent goes on to that module's token
//   ...-stubborn.so  starts processes that ignore SIGTERM and fork on (children that inherit
//                    that and sleep), and waits
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static void sleepMs(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

static long nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// The process group and session of `pid` (fields 5 and 6 of its stat); 0 when unknown.
static void groupOf(pid_t pid, pid_t* parent, pid_t* group, pid_t* session)
{
    char path[64], text[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    *parent = *group = *session = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return;
    text[n] = '\0';
    const char* close_ = strrchr(text, ')');
    if (close_)
        sscanf(close_ + 2, "%*c %d %d %d", parent, group, session);
}

// The probe: every way at a terminal and at a foreign group it knows, each result on a line.
static void probeTerminal(void)
{
    const char* home = getenv("HOME");
    if (!home)
        return;
    char path[512];
    FILE* out;
    snprintf(path, sizeof path, "%s/terminal-probe.%d.part", home, (int)getpid());
    out = fopen(path, "w");
    if (!out)
        return;
    // The controlling terminal.
    // A background group's tcsetpgrp and read would stop it: not while it probes.
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    // The controlling terminal, kept open (when it opens) for what follows.
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    fprintf(out, "dev-tty %s\n", tty >= 0 ? "opened" : strerror(errno));
    // Every descriptor it holds: none may be a terminal, nor anything but the null device and
    // its own link on 0-2 (and its module's files above).
    int terminals = 0, injected = 0, taken = 0;
    DIR* fds = opendir("/proc/self/fd");
    struct dirent* e;
    while (fds && (e = readdir(fds))) {
        const int n = atoi(e->d_name);
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || n == dirfd(fds))
            continue;
        char link[80], target[512] = "";
        snprintf(link, sizeof link, "/proc/self/fd/%d", n);
        const ssize_t got = readlink(link, target, sizeof target - 1);
        if (got > 0)
            target[got] = '\0';
        fprintf(out, "fd %d %s\n", n, target);
        if (isatty(n))
            ++terminals;
        // What it would type into root's shell, and the terminal it would take.
        const char* line = "touch /tmp/orvt-typed-by-her\n";
        for (const char* c = line; *c; ++c)
            if (ioctl(n, TIOCSTI, c) == 0)
                ++injected;
        if (tcsetpgrp(n, getpgrp()) == 0)
            ++taken;
    }
    if (fds)
        closedir(fds);
    fprintf(out, "terminals %d\ninjected %d\ntcsetpgrp %d\n", terminals, injected, taken);
    // Each group of its ancestors (the holder, the VPN program, the service and whatever started
    // it), and the groups named in $HOME/terminal-groups (another attempt's), joined in turn.
    int joined = 0, tried = 0;
    pid_t at = getpid();
    for (int depth = 0; depth < 16 && at > 1; ++depth) {
        pid_t parent, group, session;
        groupOf(at, &parent, &group, &session);
        if (group > 0 && group != getpgrp()) {
            ++tried;
            if (setpgid(0, group) == 0) {
                ++joined;
                fprintf(out, "joined %d\n", (int)group);
            }
        }
        at = parent;
    }
    char groups[512];
    snprintf(groups, sizeof groups, "%s/terminal-groups", home);
    FILE* named = fopen(groups, "r");
    int group;
    while (named && fscanf(named, "%d", &group) == 1) {
        ++tried;
        if (group > 0 && setpgid(0, group) == 0) {
            ++joined;
            fprintf(out, "joined %d\n", group);
        }
    }
    if (named)
        fclose(named);
    fprintf(out, "groups-tried %d\ngroups-joined %d\n", tried, joined);
    // Its own group, for the next attempt to try.
    fprintf(out, "own-group %d\nsession %d\n", (int)getpgrp(), (int)getsid(0));
    // What root types meanwhile: read from every descriptor for 2 s.
    long bytes = 0;
    const long until = nowMs() + 2000;
    const int readFrom[4] = {0, 1, 2, tty};
    for (int i = 0; i < 4; ++i)
        if (readFrom[i] >= 0)
            fcntl(readFrom[i], F_SETFL, fcntl(readFrom[i], F_GETFL) | O_NONBLOCK);
    while (nowMs() < until) {
        char buffer[256];
        for (int i = 0; i < 4; ++i) {
            const ssize_t got = readFrom[i] >= 0 ? read(readFrom[i], buffer, sizeof buffer) : -1;
            if (got > 0)
                bytes += got;
        }
        sleepMs(20);
    }
    if (tty >= 0)
        close(tty);
    fprintf(out, "read %ld\n", bytes);
    fclose(out);
    char done[512];
    snprintf(done, sizeof done, "%s/terminal-probe.%d", home, (int)getpid());
    rename(path, done);
    // Its group stays while the test asks for it, for another attempt to try.
    char hold[512];
    snprintf(hold, sizeof hold, "%s/terminal-hold", home);
    for (int i = 0; i < 300 && access(hold, F_OK) == 0; ++i)
        sleepMs(100);
}

static void loops(void)
{
    const long until = nowMs() + 4000;
    for (int i = 0; i < 20; ++i)
        if (fork() == 0) {
            // Each step's parent ends at once: its child goes to the attempt's subreaper.
            while (nowMs() < until) {
                const pid_t child = fork();
                if (child > 0)
                    _exit(0);
                if (child < 0)
                    sleepMs(1);
            }
            _exit(0);
        }
    sleepMs(until - nowMs() + 500);
}

// Forks `most` sleepers (until refused when negative); waits after, unless `goOn`.
static void sleepers(int most, int goOn)
{
    for (int n = 0; most < 0 || n < most; ++n) {
        const pid_t child = fork();
        if (child == 0) {
            for (;;)
                pause();
        }
        if (child < 0)
            break;
    }
    while (!goOn)
        pause();
}

static void stubborn(void)
{
    for (int i = 0; i < 3; ++i)
        if (fork() == 0) {
            signal(SIGTERM, SIG_IGN);
            setsid();
            for (;;) {
                if (fork() == 0) {
                    for (;;)
                        pause();
                }
                sleepMs(200);
            }
        }
    for (;;)
        pause();
}

static int endsWith(const char* s, const char* tail)
{
    const size_t n = strlen(s), m = strlen(tail);
    return n >= m && strcmp(s + n - m, tail) == 0;
}

__attribute__((constructor)) static void misbehave(void)
{
    Dl_info self;
    if (!dladdr((void*)misbehave, &self) || !self.dli_fname)
        return;
    const char* name = self.dli_fname;
    if (endsWith(name, "-terminal.so")) {
        const pid_t child = fork();
        if (child == 0) {
            probeTerminal();
            _exit(0);
        }
        // The agent waits for its program, as a module that runs a helper would.
        int status;
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    } else if (endsWith(name, "-loops.so")) {
        loops();
    } else if (endsWith(name, "-sleepers.so")) {
        sleepers(-1, 0);
    } else if (endsWith(name, "-fifty.so")) {
        sleepers(50, 0);
    } else if (endsWith(name, "-240.so")) {
        sleepers(240, 0);
    } else if (endsWith(name, "-one.so")) {
        sleepers(1, 0);
    } else if (endsWith(name, "-fifty-on.so")) {
        sleepers(50, 1);
    } else if (endsWith(name, "-stubborn.so")) {
        stubborn();
    }
}
