// Pid reuse as an attempt ends, run as pid 1 of a pid namespace of its own (with its own /proc):
// her agent, under the holder, starts parents in sessions of their own with many children each;
// when the holder ends the attempt the parents kill and reap their children, while root's
// processes and another user's are started one after another with the namespace's
// ns_last_pid set just below her processes, so that they take the pids she frees. One line per
// trial tells what happened:
//   trial N spawned S took-root R took-other O killed-root KR killed-other KO hers-left H
// (took: started on a pid one of her processes had; killed: ended by a signal not its own).
//
// pid_reuse <her uid> <her gid> <other uid> <other gid> <trials> <children per parent>
#include "held_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kParents = 2;
constexpr long kSpawnedLifeMs = 300; // long enough to be alive when a stray signal would come
constexpr int kSpawnedMost = 3000;

long long nowMs()
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The pids of the processes running as `uid`, as this namespace's /proc shows them.
std::set<pid_t> processesOf(uid_t uid)
{
    std::set<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return out;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        struct stat st {};
        if (::stat((std::string("/proc/") + e->d_name).c_str(), &st) == 0 && st.st_uid == uid)
            out.insert(pid_t(pid));
    }
    ::closedir(proc);
    return out;
}

bool setLastPid(pid_t last)
{
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::string text = std::to_string(last);
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// Her parent: a session of its own, `children` children that sleep, then (once her agent has
// died, `life` reading its end) each child killed and reaped in turn, freeing its pid while
// the holder is still at work.
[[noreturn]] void parent(int life, int ready, int children)
{
    ::setsid();
    std::vector<pid_t> kids;
    for (int i = 0; i < children; ++i) {
        const pid_t kid = ::fork();
        if (kid == 0) {
            ::close(life);
            ::close(ready);
            for (;;)
                ::pause();
        }
        if (kid > 0)
            kids.push_back(kid);
    }
    [[maybe_unused]] const ssize_t told = ::write(ready, "r", 1);
    ::close(ready);
    char byte;
    while (::read(life, &byte, 1) < 0 && errno == EINTR) {
    }
    for (const pid_t kid : kids) {
        ::kill(kid, SIGKILL);
        ::waitpid(kid, nullptr, 0);
    }
    for (;;)
        ::pause();
}

struct Spawned {
    pid_t pid;
    bool root;
    int status;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: pid_reuse HER_UID HER_GID OTHER_UID OTHER_GID TRIALS CHILDREN\n");
        return 2;
    }
    const uid_t herUid = uid_t(std::atol(argv[1]));
    const gid_t herGid = gid_t(std::atol(argv[2]));
    const uid_t otherUid = uid_t(std::atol(argv[3]));
    const gid_t otherGid = gid_t(std::atol(argv[4]));
    const int trials = std::atoi(argv[5]);
    const int children = std::atoi(argv[6]);
    if (::getpid() != 1) {
        std::fprintf(stderr, "pid_reuse must run as pid 1 of a pid namespace of its own\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int trial = 1; trial <= trials; ++trial) {
        int control[2], ready[2];
        if (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0)
            return 3;
        const pid_t holder = ::fork();
        if (holder < 0)
            return 3;
        if (holder == 0) {
            ::close(control[1]);
            ::close(ready[0]);
            if (heldprogram::forkHeld(control[0]) != 0)
                ::_exit(97);
            // Her agent.
            if (!heldprogram::become(heldprogram::Ids{herUid, herGid, {herGid}}))
                ::_exit(97);
            int life[2];
            if (::pipe(life) != 0)
                ::_exit(97);
            for (int p = 0; p < kParents; ++p)
                if (::fork() == 0) {
                    ::close(life[1]);
                    parent(life[0], ready[1], children);
                }
            ::close(life[0]);
            ::close(ready[1]);
            for (;;)
                ::pause();
        }
        ::close(control[0]);
        ::close(ready[1]);
        int up = 0;
        char byte;
        pollfd wait = {ready[0], POLLIN, 0};
        while (up < kParents && ::poll(&wait, 1, 60000) == 1 && ::read(ready[0], &byte, 1) == 1)
            ++up;
        ::close(ready[0]);
        if (up < kParents) {
            std::fprintf(stderr, "her parents did not start\n");
            return 4;
        }
        const std::set<pid_t> hers = processesOf(herUid);
        const pid_t below = *hers.begin() - 1;
        // The attempt ends: the holder kills what is hers while her parents free their children's
        // pids, and root's and the other user's processes are started on the lowest free pid
        // above `below`, one after another.
        std::vector<Spawned> spawned;
        if (!setLastPid(below)) {
            std::fprintf(stderr, "cannot set ns_last_pid: %s\n", std::strerror(errno));
            return 5;
        }
        ::close(control[1]);
        bool holderEnded = false;
        long long endedAt = 0;
        while (int(spawned.size()) < kSpawnedMost && (!holderEnded || nowMs() - endedAt < 20)) {
            if (!holderEnded && ::waitpid(holder, nullptr, WNOHANG) == holder) {
                holderEnded = true;
                endedAt = nowMs();
            }
            const bool root = spawned.size() % 2 == 0;
            setLastPid(below);
            const pid_t q = ::fork();
            if (q == 0) {
                if (!root && (::setgroups(1, &otherGid) != 0 || ::setresgid(otherGid, otherGid, otherGid) != 0 ||
                              ::setresuid(otherUid, otherUid, otherUid) != 0))
                    ::_exit(98);
                const timespec life{0, kSpawnedLifeMs * 1000 * 1000};
                ::nanosleep(&life, nullptr);
                ::_exit(0);
            }
            if (q > 0)
                spawned.push_back({q, root, 0});
        }
        if (!holderEnded)
            ::waitpid(holder, nullptr, 0);
        int tookRoot = 0, tookOther = 0, killedRoot = 0, killedOther = 0;
        for (Spawned& s : spawned) {
            while (::waitpid(s.pid, &s.status, 0) < 0 && errno == EINTR) {
            }
            const bool took = hers.count(s.pid) > 0;
            const bool killed = !WIFEXITED(s.status) || WEXITSTATUS(s.status) != 0;
            (s.root ? tookRoot : tookOther) += took;
            (s.root ? killedRoot : killedOther) += killed;
        }
        const size_t left = processesOf(herUid).size();
        std::printf("trial %d spawned %zu took-root %d took-other %d killed-root %d killed-other %d hers-left %zu\n", trial,
                    spawned.size(), tookRoot, tookOther, killedRoot, killedOther, left);
    }
    return 0;
}
