#pragma once
// The bound on an attempt's processes. Her agent and all it starts count against a pids cgroup
// of the attempt's own (threads and zombies included), made beside the cgroup of the program
// that holds the attempt: in the unified hierarchy (cgroup v2) or in a separate pids hierarchy
// (cgroup v1), whichever gives this process a pids controller. Where neither does (no cgroup
// file system, a container that hides it), her agent's RLIMIT_NPROC is lowered to the tasks
// she already runs plus the bound: the kernel then refuses her forks past it, though that limit
// counts all of her processes, not the attempt's alone, and a refusal is not seen here.
#include <string>
#include <sys/types.h>

namespace heldprogram {

// More than any module needs (an agent and a few helpers), and little beside a pid_max of 4 000.
inline constexpr int kAttemptTasks = 256;

// Where a process's cgroups and mounts are read from (this one's, but in tests).
struct CgroupSources {
    const char* cgroups = "/proc/self/cgroup";
    const char* mounts = "/proc/self/mountinfo";
};

class AttemptBound {
public:
    // Makes the attempt's cgroup, with `most` tasks at most; none when no pids controller can
    // be had (then `cgroup()` is false).
    explicit AttemptBound(int most = kAttemptTasks, CgroupSources sources = {});
    ~AttemptBound(); // removes the cgroup, which its holder has emptied by then
    AttemptBound(const AttemptBound&) = delete;
    AttemptBound& operator=(const AttemptBound&) = delete;

    // The cgroup folder in which an attempt's is made: this process's own in the hierarchy that
    // gives it a pids controller (in cgroup v2, handed to its children when it was not yet);
    // empty when there is none.
    static std::string parentFolder(CgroupSources sources = {});

    bool cgroup() const { return m_procs >= 0; }
    // The cgroup's folder (empty without one): its holder removes it once it has reaped all
    // that was in it, also when the program that made it has ended.
    const char* folder() const { return m_folder.c_str(); }
    int most() const { return m_most; }
    // In a child after its fork, still root: moves it into the attempt's cgroup (system calls
    // only). True when there is none to join.
    bool join() const;
    // Whether a fork of the attempt's was refused at the bound.
    bool met() const;
    // The RLIMIT_NPROC her agent gets where there is no cgroup: the tasks `uid` runs now (its
    // real uid's, threads counted, as the kernel counts them) and the bound, at most `limit`.
    static unsigned long long nprocFor(uid_t uid, int most, unsigned long long limit);

private:
    int m_most;
    std::string m_folder;
    int m_procs = -1;  // its cgroup.procs, opened for writing
    int m_events = -1; // its pids.events
};

} // namespace heldprogram
