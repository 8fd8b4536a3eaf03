#pragma once
// A program that root opens and a process of a user's runs from root's descriptor: her rights
// need reach the program file alone, never the folders it lies in (a build in root's home, mode
// 0700, or an install folder closed to her). Every program root starts as a user runs so: the
// token agent, a connection log's writer, the tests' own programs.
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace heldprogram {

// Root's descriptor of the program at `path` (O_PATH, close-on-exec), opened now; -1 with errno.
int open(const char* path);

// Runs the program at `fd` with `argv` and `envp`, in a child after its fork that has taken on
// the user's ids: system calls only (safe between fork and exec). Returns only when it could not
// be run, with errno. A script's interpreter reads the script through /dev/fd/N, which a
// close-on-exec descriptor would not leave it: for a script the descriptor stays open.
void exec(int fd, char* const argv[], char* const envp[]);

// The ids of a user's process: her uid, her primary and supplementary groups.
struct Ids {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};
// Takes on `ids` in a child after its fork, by the raw system calls (glibc's wrappers would
// reach for threads the child does not have); false when one was refused.
bool become(const Ids& ids);

// In a child after its fork: every signal's default action and none blocked, so that the
// parent's handlers (its stop signal, its crash writer) are not the child's.
void defaultSignals();

// Whether the process, having taken on a user's ids, may read the program at `fd`: then the
// kernel would start it dumpable, open to her other processes (ptrace, /proc/PID/mem) until it
// shuts them out. A program root starts as a user must be unreadable to her.
bool readableToCaller(int fd);

// Whether the process, having taken on a user's ids, may write the file at `fd`: a library root
// hands to a program run as her (our engine) must not be hers to change.
bool writableToCaller(int fd);

// The limits a process starts with on this kernel (what init starts from, before any login or
// service raises or lowers them): a program run as a user takes them on in place of those of
// the root process that started it. Made before the fork; taken on in the child while it is
// still root (a hard limit above the service's is raised only so, and only with
// CAP_SYS_RESOURCE: without it she keeps at most the service's hard limit).
struct Limits {
    rlimit of[RLIM_NLIMITS];
};
// Her RLIMIT_NPROC is lowered further to this process's own soft limit, soft and hard alike.
Limits initialLimits();
bool takeOn(const Limits& limits);

// In a child after its fork: splits it into a holder, which stays root's and is the parent of
// everything the other half starts (a child subreaper, so a process that forks and leaves its
// session still comes back to it), and that other half, to which 0 is returned. The holder
// waits until `control` (a pipe's read end) reads its end (the program that started it closed it,
// or ended), then kills its child's process group and every descendant at once, sweep after
// sweep (each one signalled as a Member: a pid one of them freed is never signalled, whoever
// took it), reaps them all, and exits; after kHolderEndMs it exits even if one still sleeps where no
// signal reaches it. Meanwhile it reaps each of hers that ends (it signals none until then).
// `keep`, when not -1, stays open in the holder until then (its starter learns from it that the
// holder has ended). `removeAtEnd`, when given, is a folder (the attempt's cgroup) the holder
// removes once all is reaped; with `starterKeepsIt`, only when the process that forked the child
// has ended by then (while it runs, the folder is its own to keep for its next agent or to
// remove). The other half leads a session of its own, without a terminal. -1 when the child could
// not be split.
inline constexpr int kHolderEndMs = 5000;
// The holder's name (its /proc comm): a leftover one is told from the VPN program it is a copy of.
inline constexpr char kHolderName[] = "orvane-holder";
int forkHeld(int control, int keep = -1, const char* removeAtEnd = nullptr, bool starterKeepsIt = false);

// A process to be signalled as one of an attempt's: through a pidfd taken while it was known
// to be so, or (fd -1) by its number, which stays its own only while the caller, its parent,
// has not reaped it. Never a number read earlier of a process that is no child of the caller's:
// its process may have ended and the number gone to anyone's.
struct Member {
    pid_t pid = 0;
    int fd = -1;
};
// Appends the descendants of `members[0..count)` to them, breadth first, `count` growing (at most
// `most` in all). Each is taken with a pidfd opened before a listing of its parent's children
// that shows it, and kept only when neither it nor that parent has ended after the listing:
// then the number named it throughout. One whose number was freed and taken by another process
// meanwhile is passed over. System calls only, no allocation; one thread at a time.
void addDescendants(Member* members, int& count, int most);
// SIGKILL and the like to a member; -1 with errno (ESRCH once it is gone).
int sendSignal(const Member& member, int signo);
// Whether a member with a pidfd has ended (a zombie counts); one without is never told ended.
bool ended(const Member& member);
// Closes the members' pidfds.
void release(Member* members, int count);

// The argument and environment vectors for exec, made before the fork (the child allocates
// nothing).
class Invocation {
public:
    Invocation(std::vector<std::string> arguments, std::vector<std::string> environment);
    Invocation(const Invocation&) = delete;
    Invocation& operator=(const Invocation&) = delete;
    char* const* argv() const { return m_argv.data(); }
    char* const* envp() const { return m_envp.data(); }

private:
    std::vector<std::string> m_arguments, m_environment;
    std::vector<char*> m_argv, m_envp;
};

// First thing in the main() of a program run so: none of its user's processes may trace it or
// read its memory from here on (its file is installed unreadable to her, which makes the kernel
// start it so; a copy she may read starts traceable). False when one already traces it: the
// program should end.
bool shutOutTracers();

} // namespace heldprogram
