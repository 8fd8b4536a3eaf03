#pragma once
// The bounds on the processes of users' attempts. The service keeps a tree of pids cgroups
// beside the leaf it runs in, in the hierarchy that gives it a pids controller (cgroup v2, or a
// separate v1 pids hierarchy):
//
//   <its cgroup>/service                 the service, its VPN programs and the holders (root's)
//   <its cgroup>/attempts                all users' attempts together: Bounds::service
//   <its cgroup>/attempts/user-<uid>     all of one user's attempts: Bounds::user
//   <its cgroup>/attempts/user-<uid>/attempt-<random>   one attempt: Bounds::attempt
//
// No process stays in a cgroup whose controllers are handed down to its children (in cgroup v2
// that would make it a thread root, and her attempt's cgroup one that refuses her processes).
// Tasks, threads and zombies count. Root's programs of an attempt (the VPN program, the keeper of
// openvpn's group, openvpn, the holder, her connection log's writer) stay in `service`, where
// no bound of hers or of other users' can refuse them a fork or hold up their cleanup, and
// none of hers can reach them; their cost is reserved instead: each attempt's folder lowers
// her total's pids.max and the attempts' by Bounds::reserve, so that her tree and root's
// programs for her together stay within her total, and all users' within the service's.
//
// The tree is the run's whose `service` leaf holds its tasks: the kernel counts them there
// whatever pid namespace they are in, so a tree whose leaf is not empty is a live run's and is
// never touched; one whose leaf is empty was left by a run that has ended.
//
// Where no tree can be had (no pids controller, a cgroup that holds processes not the
// service's, a hierarchy's root, a cgroup another live run's tree is in, a path that leaves
// its mount), her agent's
// RLIMIT_NPROC is lowered to the tasks she runs outside her attempts plus Bounds::user: the
// kernel then refuses her forks past it, though that limit counts all of her processes and she
// may raise the tasks outside her attempts meanwhile. No refusal is counted there: her tasks
// found at that limit are the evidence that she met it.
#include <string>
#include <sys/types.h>

namespace heldprogram {

// More than any module needs (an agent and a few helpers).
inline constexpr int kAttemptTasks = 256;
// All of one user's attempts at once, whatever their number.
inline constexpr int kUserTasks = 384;
// What one attempt costs root outside her tree, threads counted: the VPN program, the keeper of
// openvpn's group, openvpn and a script it runs, the holder, her connection log's writer.
inline constexpr int kRootTasksPerAttempt = 12;
// One ordinary attempt: root's programs for it and her agent with a few helpers.
inline constexpr int kOneAttemptTasks = kRootTasksPerAttempt + 8;

// Where the machine's limit on the service's tasks comes from.
enum class LimitSource { None = 0, PidMax = 1, ThreadsMax = 2, Cgroup = 3 };
struct MachineLimit {
    long long tasks = -1; // none known
    LimitSource source = LimitSource::None;
    std::string where; // the file that said it
};

// The numbers, decided once by the service from what the machine has and handed to its VPN
// programs.
struct Bounds {
    long long service = 0; // all attempts of all users, root's programs for them counted
    long long user = 0;    // all of one user's, root's programs for them counted
    long long attempt = 0; // her tree in one attempt
    long long reserve = kRootTasksPerAttempt; // root's programs of one attempt
    long long machine = -1;                   // the machine's limit they come from (-1: none known)
    LimitSource source = LimitSource::None;
    // The machine's limit leaves less than one ordinary attempt for each of eight users at
    // once (the bounds were raised to one attempt's), or none at all.
    bool shortOfOneEach() const;
    bool shortOfOne() const { return service < kOneAttemptTasks; }
};
// From the tasks the machine lets the service run (`machine`): the attempts together take a
// quarter of it, so that root keeps the rest; a user an eighth of that, so that four users at
// their totals leave others room; both at least one ordinary attempt, as long as root keeps
// half.
Bounds boundsFor(long long machine);
Bounds boundsFor(const MachineLimit& limit);

// Where a process's cgroups and mounts are read from (this one's, but in tests).
struct CgroupSources {
    const char* cgroups = "/proc/self/cgroup";
    const char* mounts = "/proc/self/mountinfo";
    const char* pidMax = "/proc/sys/kernel/pid_max";
    const char* threadsMax = "/proc/sys/kernel/threads-max";
};

// This process's cgroup folder in the hierarchy that gives it `controller`, from its cgroup and
// mount tables, path component by path component; empty, with `why`, when there is none. An
// empty `controller` asks for the cgroup v2 folder whatever it is given (tests).
struct Location {
    std::string folder;
    std::string mountPoint;
    bool unified = false; // cgroup v2
    std::string why;
};
Location locate(CgroupSources sources = {}, const std::string& controller = "pids");

// The least of pid_max, threads-max and the pids.max of `folder` and of every cgroup above it
// within its mount, and which of them it is.
long long machineTasks(const Location& at, CgroupSources sources = {});
MachineLimit machineLimit(const Location& at, CgroupSources sources = {});

// What the service hands its VPN programs: the numbers, and the attempts' folder (empty: none,
// her agent is bounded by RLIMIT_NPROC alone).
struct Tree {
    Bounds bounds;
    std::string folder;
    bool unified = false;
    std::string limitFrom; // the file the machine's limit was read from (the service's log; not handed on)
    std::string encode() const;
    static bool decode(const char* text, Tree& tree);
};
// The environment variable that carries it.
inline constexpr char kTreeVariable[] = "ORVANE_ATTEMPT_TREE";

// At the service's start: moves this process (or all of its cgroup's, when systemd delegated
// the cgroup) into the leaf `service`, hands `controller` down and makes `attempts` beside it,
// ending and removing first whatever a run that has ended left in it (see clearFolder). `why`
// says why there is no tree when its folder is empty. `leftovers` counts the folders removed. An
// empty `controller` hands none down and bounds nothing (tests of a hierarchy without pids).
Tree setUpTree(std::string& why, int* leftovers = nullptr, CgroupSources sources = {},
               const std::string& controller = "pids");
// The tree this process was handed (kTreeVariable), or the numbers alone, with `why`.
const Tree& handedTree(std::string* why = nullptr);

// Ends every process in the cgroup `folder` and in those below it, each through a pidfd taken
// while the cgroup listed it (a pid freed meanwhile is never signalled), for up to `ms`, and
// removes the folders; false when one is left. `removed` counts the folders it removed. A
// process it cannot reach (one outside its pid namespace) is not waited for.
bool clearFolder(const std::string& folder, int ms, int* removed = nullptr);

// Made by the VPN program for each attempt of a user's as it starts, and kept until it ends,
// whether or not her agent runs: its folder's reserve counts root's programs of every attempt.
class AttemptBound {
public:
    // Makes the attempt's cgroup in `tree`, below the one of `uid`'s attempts; none when the
    // tree has no folder or a folder cannot be made (then `cgroup()` is false, and `why` says
    // why).
    AttemptBound(const Tree& tree, uid_t uid);
    ~AttemptBound(); // ends what is left in the cgroup and removes it (and hers, once empty)
    AttemptBound(const AttemptBound&) = delete;
    AttemptBound& operator=(const AttemptBound&) = delete;

    bool cgroup() const { return m_procs >= 0; }
    // Her agent starts (again, in an attempt whose agent ended): what met() judges is counted
    // from now, and it joins the cgroup anew.
    void agentStarts();
    // Her agent could not join the cgroup: it runs under fallbackNproc like an attempt without one.
    void leftOut() { m_leftOut = true; }
    bool holds() const { return cgroup() && !m_leftOut; }
    const std::string& why() const { return m_why; }
    // The cgroup's folder (empty without one): its holder removes it once it has reaped all
    // that was in it, also when the program that made it has ended.
    const char* folder() const { return m_folder.c_str(); }
    const Bounds& bounds() const { return m_bounds; }
    // In a child after its fork, still root: moves it into the attempt's cgroup (system calls
    // only). True when there is none to join.
    bool join() const;
    // Which bound a fork of the attempt's was refused at: in the cgroup, from the kernel's counts
    // of refusals; outside it, whether her tasks (the most sample() and this saw) reached the
    // RLIMIT_NPROC fallbackNproc gave her agent, where the kernel refuses her forks.
    enum class Met { None, Attempt, User, Service };
    Met met() const;
    // Outside the cgroup: her tasks now, the most of them kept for met().
    void sample() const;
    // Her attempts together hold her total already (all users' the service's): a new one is
    // refused at once.
    bool userTotalUsed() const;
    bool serviceTotalUsed() const;
    // The RLIMIT_NPROC her agent gets outside a cgroup: the tasks she runs now outside her
    // attempts (tasksOf) and her total, at most `limit`; kept for met() and userTotalUsed().
    unsigned long long fallbackNproc(unsigned long long limit);
    // The tasks of real uid `uid` now, threads counted, as the kernel counts them against her
    // RLIMIT_NPROC; `held`: those of her attempts (a holder above them).
    struct Tasks {
        unsigned long long all = 0, held = 0;
    };
    static Tasks tasksOf(uid_t uid);

private:
    Bounds m_bounds;
    std::string m_why;
    std::string m_tree, m_user, m_folder;
    // Sets the pids.max of her total and of the attempts' to their bounds less the reserve of
    // the attempts' folders they hold now.
    void reserve() const;
    int m_procs = -1; // its cgroup.procs, opened for writing
    long long m_attemptMet = 0, m_userMet = 0, m_serviceMet = 0; // the counts of refusals as her agent started
    bool m_local = false; // the kernel counts each cgroup's own events (pids.events.local)
    uid_t m_uid;
    bool m_leftOut = false;
    // Outside a cgroup: her agent's RLIMIT_NPROC when her total set it (0: the limit it was given
    // was less, and meeting it is no bound of ours), her attempts' tasks at the start, and the
    // most of hers seen since.
    unsigned long long m_nproc = 0, m_heldAtStart = 0;
    mutable unsigned long long m_mostTasks = 0;
    unsigned long long m_unseen = 0; // hers the kernel counts that /proc here does not show
};

} // namespace heldprogram
