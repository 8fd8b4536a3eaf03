#include "attempt_bound.h"
#include "held_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace heldprogram {

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes `text` in one write; 0 or the errno.
int writeText(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int e = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) ? 0 : errno ? errno : EIO;
    ::close(fd);
    return e;
}

std::string failed(const std::string& what, int e)
{
    return what + ": " + std::strerror(e);
}

std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// Whether a blank-separated list ("cpu io memory pids\n") names `word`.
bool lists(const std::string& text, const std::string& word)
{
    std::stringstream in(text);
    std::string item;
    while (in >> item)
        if (item == word)
            return true;
    return false;
}

// A path of mountinfo with the kernel's octal escapes (\040 for a blank, \134 for a backslash)
// undone; false when one is malformed.
bool unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        int v = 0;
        for (size_t k = 1; k <= 3; ++k) {
            if (i + k >= text.size() || text[i + k] < '0' || text[i + k] > '7')
                return false;
            v = v * 8 + (text[i + k] - '0');
        }
        out += char(v);
        i += 3;
    }
    return true;
}

// An absolute path whose every component is a name: no "." or "..", no empty one but the
// root's.
bool plainPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    if (path == "/")
        return true;
    for (const std::string& c : split(path.substr(1), '/'))
        if (c.empty() || c == "." || c == "..")
            return false;
    return path.back() != '/';
}

// This process's folder in the hierarchy mounted as `fsType` (whose super options hold
// `option`, when given) at the cgroup path `path`: the first such mount whose root holds the
// path, by whole components.
std::string ownFolder(const char* mountinfo, const std::string& fsType, const std::string& option, const std::string& path,
                      std::string& point, std::string& why)
{
    if (!plainPath(path)) {
        why = "its cgroup path " + path + " is not a plain path below the hierarchy's root (a cgroup namespace it was moved out of?)";
        return std::string();
    }
    std::ifstream mounts(mountinfo);
    bool mounted = false;
    for (std::string line; std::getline(mounts, line);) {
        const std::vector<std::string> f = split(line, ' ');
        const auto dash = std::find(f.begin(), f.end(), std::string("-"));
        if (f.size() < 5 || dash == f.end() || f.end() - dash < 4 || dash[1] != fsType)
            continue;
        if (!option.empty()) {
            bool has = false;
            for (const std::string& o : split(dash[3], ','))
                has = has || o == option;
            if (!has)
                continue;
        }
        mounted = true;
        std::string root, at;
        if (!unescape(f[3], root) || !unescape(f[4], at) || !plainPath(root) || !plainPath(at))
            continue; // a mount of part of the hierarchy outside this namespace ("/..")
        std::string inside;
        if (root == "/")
            inside = path;
        else if (path == root)
            inside = "/";
        else if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
            inside = path.substr(root.size());
        else
            continue;
        point = at;
        return at + (inside == "/" ? std::string() : (at == "/" ? inside.substr(1) : inside));
    }
    why = mounted ? "no mount of its " + fsType + " hierarchy holds its cgroup " + path
                  : "no " + fsType + (option.empty() ? std::string() : " " + option) + " hierarchy is mounted";
    return std::string();
}

long long readNumber(const std::string& path)
{
    const std::string text = readAll(path);
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return -1;
    return std::strtoll(text.c_str(), nullptr, 10);
}

// The "max N" of a pids.events file; 0 when there is none.
long long maxEvents(const std::string& path)
{
    for (const std::string& line : split(readAll(path), '\n')) {
        const std::vector<std::string> f = split(line, ' ');
        if (f.size() == 2 && f[0] == "max")
            return std::strtoll(f[1].c_str(), nullptr, 10);
    }
    return 0;
}

// The processes a cgroup lists, as this pid namespace numbers them: 0 for one outside it.
std::vector<pid_t> procsOf(const std::string& folder)
{
    std::vector<pid_t> pids;
    std::stringstream in(readAll(folder + "/cgroup.procs"));
    for (long long pid; in >> pid;)
        if (pid >= 0)
            pids.push_back(pid_t(pid));
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<std::string> subfolders(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_type == DT_DIR && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(folder + "/" + e->d_name);
        ::closedir(d);
    }
    return names;
}

long long nowMs()
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void pause(long ms)
{
    const timespec t{0, ms * 1000 * 1000};
    ::nanosleep(&t, nullptr);
}

bool clearUntil(const std::string& folder, long long until, int* removed)
{
    bool all = true;
    for (const std::string& sub : subfolders(folder))
        all = clearUntil(sub, until, removed) && all;
    for (int unreachable = 0;;) {
        const std::vector<pid_t> listed = procsOf(folder);
        if (listed.empty() && ::rmdir(folder.c_str()) == 0) {
            if (removed)
                ++*removed;
            return all;
        }
        if (listed.empty() && errno != EBUSY)
            return errno == ENOENT && all;
        if (nowMs() >= until)
            return false;
        // Each taken with a pidfd and signalled only when the cgroup still lists its number
        // after: then the pidfd's process is the one there.
        std::vector<Member> taken;
        for (const pid_t pid : listed) {
            const int fd = pid > 0 ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1;
            if (fd >= 0)
                taken.push_back(Member{pid, fd});
        }
        // Listed but none of them reachable a while (outside this pid namespace): not this
        // process's to end, and not waited for.
        if (!listed.empty() && taken.empty() && ++unreachable > 20)
            return false;
        const std::vector<pid_t> again = procsOf(folder);
        for (Member& m : taken) {
            if (std::binary_search(again.begin(), again.end(), m.pid) && !ended(m))
                sendSignal(m, SIGKILL);
        }
        release(taken.data(), int(taken.size()));
        pause(5);
    }
}

// The tasks (threads) this pid namespace sees in `folder` and below.
long long seenTasks(const std::string& folder, bool unified)
{
    long long n = 0;
    std::stringstream in(readAll(folder + (unified ? "/cgroup.threads" : "/tasks")));
    for (long long tid; in >> tid;)
        n += tid > 0;
    for (const std::string& sub : subfolders(folder))
        n += seenTasks(sub, unified);
    return n;
}

// The zombies this pid namespace sees, wherever they were: the kernel counts a task in its
// cgroup until it is reaped, but lists it there no more once it has exited, nor tells its cgroup
// then (an init that reaps late leaves many). The most of those counted there may be.
long long seenZombies()
{
    long long n = 0;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(proc)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            const std::string stat = readAll(std::string("/proc/") + e->d_name + "/stat");
            const size_t close = stat.rfind(')');
            n += close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
        }
        ::closedir(proc);
    }
    return n;
}

// Whether the kernel counts tasks in `folder` and below (pids.current, whatever pid namespace
// they are in) that this pid namespace can neither see there nor take for its zombies: a cgroup
// shared with processes outside it. Asked a few times, as threads start and end meanwhile.
bool sharedBeyondNamespace(const std::string& folder, bool unified, long long& counted, long long& seen)
{
    for (int tries = 0; tries < 5; ++tries) {
        const long long zombies = seenZombies();
        const long long before = seenTasks(folder, unified) + zombies;
        counted = readNumber(folder + "/pids.current");
        seen = std::max(before, seenTasks(folder, unified) + std::max(zombies, seenZombies()));
        if (counted < 0 || counted <= seen)
            return false;
        pause(40);
    }
    return true;
}

// Whether `folder` is its hierarchy's root, as the kernel makes it (not as a cgroup namespace
// shows it): the root has no cgroup.type in cgroup v2, and alone has release_agent in v1.
bool hierarchyRoot(const std::string& folder, bool unified)
{
    return unified ? ::access((folder + "/cgroup.type").c_str(), F_OK) != 0
                   : ::access((folder + "/release_agent").c_str(), F_OK) == 0;
}

// The tasks in `folder` and below: the kernel's count where it keeps one (in any pid
// namespace), otherwise the processes listed.
long long tasksIn(const std::string& folder)
{
    const long long counted = readNumber(folder + "/pids.current");
    if (counted >= 0)
        return counted;
    long long n = (long long)procsOf(folder).size();
    for (const std::string& sub : subfolders(folder))
        n += tasksIn(sub);
    return n;
}

// Whether the `service` leaf of a tree holds a task: one this pid namespace lists there, or one
// the kernel counts there (in any pid namespace) beyond the zombies it may be; a live run's
// (its service is there), or one whose last tasks are being reaped, given a moment.
bool liveLeaf(const std::string& leaf, bool unified)
{
    if (::access(leaf.c_str(), F_OK) != 0)
        return false;
    for (int tries = 0; tries < 20; ++tries) {
        const long long counted = readNumber(leaf + "/pids.current");
        if (seenTasks(leaf, unified) == 0 && (counted <= 0 || counted <= seenZombies()))
            return false;
        pause(50);
    }
    return true;
}

// The attempts' folders below `folder` (her total's, or below each user's of the attempts').
long long attemptFolders(const std::string& folder, int depth)
{
    long long n = 0;
    for (const std::string& f : subfolders(folder)) {
        const std::string name = f.substr(f.rfind('/') + 1);
        if (depth == 0)
            n += name.compare(0, 8, "attempt-") == 0;
        else if (name.compare(0, 5, "user-") == 0)
            n += attemptFolders(f, depth - 1);
    }
    return n;
}

// Holds an flock on a folder (cgroup folders take one) while it lives.
struct FolderLock {
    explicit FolderLock(const std::string& folder) : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        while (fd >= 0 && ::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    int fd;
};

} // namespace

bool Bounds::shortOfOneEach() const
{
    return machine > 0 && std::min<long long>(kUserTasks, machine / 4 / 8) < kOneAttemptTasks;
}

Bounds boundsFor(long long machine)
{
    Bounds b;
    b.machine = machine > 0 ? machine : -1;
    if (machine <= 0)
        machine = 32768;
    // One ordinary attempt fits whatever the shares come to, while root keeps half.
    b.service = std::max(1LL, std::min(std::max<long long>(machine / 4, kOneAttemptTasks), machine / 2));
    b.user = std::max(1LL, std::min(b.service, std::max<long long>(std::min<long long>(kUserTasks, machine / 4 / 8), kOneAttemptTasks)));
    // Her tree in one attempt, root's programs for it reserved within her total.
    b.attempt = std::max(1LL, std::min<long long>(kAttemptTasks, b.user - b.reserve));
    return b;
}

Bounds boundsFor(const MachineLimit& limit)
{
    Bounds b = boundsFor(limit.tasks);
    b.source = limit.source;
    return b;
}

Location locate(CgroupSources sources, const std::string& controller)
{
    Location at;
    std::ifstream groups(sources.cgroups);
    std::string unified, legacy;
    bool haveUnified = false;
    for (std::string line; std::getline(groups, line);) {
        const size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1),
                          path = line.substr(second + 1);
        if (id == "0" && controllers.empty()) {
            unified = path;
            haveUnified = true;
        } else {
            for (const std::string& c : split(controllers, ','))
                if (c == controller)
                    legacy = path;
        }
    }
    std::string whyUnified, whyLegacy;
    if (haveUnified) {
        const std::string folder = ownFolder(sources.mounts, "cgroup2", std::string(), unified, at.mountPoint, whyUnified);
        if (!folder.empty() && (controller.empty() || lists(readAll(folder + "/cgroup.controllers"), controller))) {
            at.folder = folder;
            at.unified = true;
            return at;
        }
        if (!folder.empty())
            whyUnified = "its cgroup v2 folder " + folder + " is given no " + controller + " controller";
    }
    if (!legacy.empty()) {
        const std::string folder = ownFolder(sources.mounts, "cgroup", controller, legacy, at.mountPoint, whyLegacy);
        if (!folder.empty()) {
            at.folder = folder;
            return at;
        }
    }
    at.mountPoint.clear();
    at.why = !legacy.empty() ? whyLegacy : haveUnified ? whyUnified : "this process is in no cgroup with a " + controller + " controller";
    return at;
}

MachineLimit machineLimit(const Location& at, CgroupSources sources)
{
    MachineLimit most;
    const auto take = [&most](long long n, LimitSource source, const std::string& where) {
        if (n > 0 && (most.tasks < 0 || n < most.tasks))
            most = MachineLimit{n, source, where};
    };
    take(readNumber(sources.pidMax), LimitSource::PidMax, sources.pidMax);
    take(readNumber(sources.threadsMax), LimitSource::ThreadsMax, sources.threadsMax);
    if (!at.folder.empty() && !at.mountPoint.empty()) {
        for (std::string folder = at.folder;;) {
            take(readNumber(folder + "/pids.max"), LimitSource::Cgroup, folder + "/pids.max"); // "max" reads as none
            if (folder == at.mountPoint || folder.size() <= at.mountPoint.size())
                break;
            folder = folder.substr(0, folder.rfind('/'));
        }
    }
    return most;
}

long long machineTasks(const Location& at, CgroupSources sources)
{
    return machineLimit(at, sources).tasks;
}

std::string Tree::encode() const
{
    return std::to_string(bounds.service) + ' ' + std::to_string(bounds.user) + ' ' + std::to_string(bounds.attempt) + ' ' +
           std::to_string(bounds.reserve) + ' ' + std::to_string(std::max(0LL, bounds.machine)) + ' ' +
           std::to_string(int(bounds.source)) + ' ' + (unified ? "2" : "1") + ' ' + folder;
}

bool Tree::decode(const char* text, Tree& tree)
{
    if (!text)
        return false;
    const std::string s(text);
    std::vector<long long> n;
    size_t at = 0;
    for (int i = 0; i < 7; ++i) {
        const size_t blank = s.find(' ', at);
        if (blank == std::string::npos || blank == at)
            return false;
        const std::string word = s.substr(at, blank - at);
        if (word.find_first_not_of("0123456789") != std::string::npos || word.size() > 12)
            return false;
        n.push_back(std::stoll(word));
        at = blank + 1;
    }
    Tree t;
    t.bounds.service = n[0];
    t.bounds.user = n[1];
    t.bounds.attempt = n[2];
    t.bounds.reserve = n[3];
    t.bounds.machine = n[4] > 0 ? n[4] : -1;
    t.bounds.source = LimitSource(n[5]);
    t.unified = n[6] == 2;
    t.folder = s.substr(at);
    if (t.bounds.service <= 0 || t.bounds.user <= 0 || t.bounds.attempt <= 0 || n[5] > int(LimitSource::Cgroup) ||
        (!t.folder.empty() && !plainPath(t.folder)))
        return false;
    tree = t;
    return true;
}

Tree setUpTree(std::string& why, int* leftovers, CgroupSources sources, const std::string& controller)
{
    if (leftovers)
        *leftovers = 0;
    const Location at = locate(sources, controller);
    Tree tree;
    const MachineLimit limit = machineLimit(at, sources);
    tree.bounds = boundsFor(limit);
    tree.limitFrom = limit.where;
    tree.unified = at.unified;
    if (at.folder.empty()) {
        why = at.why;
        return tree;
    }
    const std::string& own = at.folder;
    // Known from the kernel, not from what this pid namespace lists: a hierarchy's root holds
    // every process of the machine's.
    if (hierarchyRoot(own, at.unified)) {
        why = "its cgroup " + own + " is its hierarchy's root, which holds every process of the machine";
        return tree;
    }
    // Only a cgroup that is this process's alone, or one systemd delegated to it, is its to
    // rearrange: a login's scope holds her shell, a hierarchy's root everyone's.
    const std::vector<pid_t> there = procsOf(own);
    char delegated[8] = {};
    const bool delegatedToIt = ::getxattr(own.c_str(), "trusted.delegate", delegated, sizeof delegated - 1) > 0 &&
                               delegated[0] == '1';
    const bool alone = there.size() == 1 && there[0] == ::getpid();
    if (!alone && !delegatedToIt) {
        why = "its cgroup " + own + " holds processes not its own and was not delegated to it";
        return tree;
    }
    if (std::find(there.begin(), there.end(), pid_t(0)) != there.end()) {
        why = "its cgroup " + own + " holds processes outside its pid namespace";
        return tree;
    }
    const std::string leaf = own + "/service", attempts = own + "/attempts";
    // A tree whose leaf holds tasks is a live run's (another service started in the first's
    // cgroup, by hand or in a second container): neither it nor its attempts are touched.
    if (liveLeaf(leaf, at.unified)) {
        why = "its cgroup " + own + " holds the tree of a service that still runs (" + leaf + " holds " +
              std::to_string(tasksIn(leaf)) + " tasks)";
        return tree;
    }
    long long counted = 0, seen = 0;
    if (controller == "pids" && sharedBeyondNamespace(own, at.unified, counted, seen)) {
        why = "its cgroup " + own + " holds processes outside its pid namespace (the kernel counts " + std::to_string(counted) +
              " tasks there, " + std::to_string(seen) + " of them seen from here)";
        return tree;
    }
    // What a run that has ended left: its users' folders, and the attempts an earlier layout
    // made straight in the service's cgroup. The attempts' folder goes too, and is made anew.
    std::vector<std::string> left = subfolders(attempts);
    for (const std::string& f : subfolders(own))
        if (f.compare(own.size() + 1, 15, "orvane-attempt-") == 0)
            left.push_back(f);
    for (const std::string& f : left)
        clearFolder(f, kHolderEndMs, leftovers);
    clearFolder(attempts, kHolderEndMs);
    // A start in the cgroup an earlier run handed pids down in (the process is there again, so
    // the kernel takes the cgroup for a thread root): taken back first, so that the leaf takes
    // processes; handed down again once they are in it.
    if (at.unified && !controller.empty() && lists(readAll(own + "/cgroup.subtree_control"), controller))
        writeText(own + "/cgroup.subtree_control", "-" + controller);
    if (::mkdir(leaf.c_str(), 0755) != 0 && errno != EEXIST) {
        why = failed("cannot make " + leaf, errno);
        return tree;
    }
    for (const pid_t pid : alone ? std::vector<pid_t>{::getpid()} : there) {
        const int e = writeText(leaf + "/cgroup.procs", std::to_string(pid));
        if (e != 0 && (e != ESRCH || pid == ::getpid())) {
            why = failed("cannot move process " + std::to_string(pid) + " into " + leaf, e);
            return tree;
        }
    }
    if (at.unified && !controller.empty() && !lists(readAll(own + "/cgroup.subtree_control"), controller)) {
        if (const int e = writeText(own + "/cgroup.subtree_control", "+" + controller)) {
            why = failed("cannot hand " + controller + " down in " + own, e);
            return tree;
        }
    }
    if (::mkdir(attempts.c_str(), 0755) != 0) {
        why = failed("cannot make " + attempts, errno);
        return tree;
    }
    if (controller == "pids") {
        if (const int e = writeText(attempts + "/pids.max", std::to_string(tree.bounds.service))) {
            why = failed("cannot bound " + attempts, e);
            return tree;
        }
    }
    if (at.unified && !controller.empty() && !lists(readAll(attempts + "/cgroup.subtree_control"), controller)) {
        if (const int e = writeText(attempts + "/cgroup.subtree_control", "+" + controller)) {
            why = failed("cannot hand " + controller + " down in " + attempts, e);
            return tree;
        }
    }
    // A process must be able to join a cgroup there: tried once, by a child that joins a
    // folder of its own and ends, so that the log says at the start why, if not.
    const std::string probe = attempts + "/probe-" + std::to_string(::getpid());
    if (::mkdir(probe.c_str(), 0755) != 0 && errno != EEXIST) {
        why = failed("cannot make " + probe, errno);
        return tree;
    }
    const int procs = ::open((probe + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    int joined = procs < 0 ? errno : EAGAIN;
    if (procs >= 0) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(::write(procs, "0", 1) == 1 ? 0 : errno & 0xff);
        int status = 0;
        while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        joined = child < 0 ? errno : WIFEXITED(status) ? WEXITSTATUS(status) : EIO;
        ::close(procs);
    }
    for (int tries = 0; tries < 100 && ::rmdir(probe.c_str()) != 0 && errno == EBUSY; ++tries)
        pause(5);
    if (joined != 0) {
        why = failed("a process cannot join a cgroup in " + attempts, joined);
        return tree;
    }
    tree.folder = attempts;
    return tree;
}

const Tree& handedTree(std::string* why)
{
    static std::string whyNot;
    static const Tree tree = [] {
        Tree t;
        if (Tree::decode(std::getenv(kTreeVariable), t)) {
            if (t.folder.empty())
                whyNot = "the service has no cgroup for its attempts (its log says why)";
            return t;
        }
        whyNot = "no tree of cgroups for the attempts was handed to this program";
        t.bounds = boundsFor(machineTasks(locate()));
        return t;
    }();
    if (why)
        *why = whyNot;
    return tree;
}

bool clearFolder(const std::string& folder, int ms, int* removed)
{
    return clearUntil(folder, nowMs() + ms, removed);
}

AttemptBound::AttemptBound(const Tree& tree, uid_t uid) : m_bounds(tree.bounds), m_uid(uid)
{
    if (tree.folder.empty()) {
        handedTree(&m_why);
        return;
    }
    m_tree = tree.folder;
    m_user = tree.folder + "/user-" + std::to_string(uid);
    // Her folder, its bound and her attempt's folder are made while no other attempt changes
    // the reserves, so that her total is never higher than they leave it.
    const FolderLock one(m_tree);
    // Her folder may go as her last attempt ends meanwhile: made again then.
    for (int tries = 0; tries < 8 && m_folder.empty(); ++tries) {
        const bool made = ::mkdir(m_user.c_str(), 0755) == 0;
        if (!made && errno != EEXIST) {
            m_why = failed("cannot make " + m_user, errno);
            return;
        }
        // A new folder gets her total less the reserve of this attempt; an existing one
        // keeps what the reserves of her attempts leave it.
        if (const int e = made ? writeText(m_user + "/pids.max", std::to_string(std::max(1LL, m_bounds.user - m_bounds.reserve))) : 0) {
            if (e == ENOENT)
                continue;
            m_why = failed("cannot bound " + m_user, e);
            return;
        }
        if (tree.unified && !lists(readAll(m_user + "/cgroup.subtree_control"), "pids")) {
            if (const int e = writeText(m_user + "/cgroup.subtree_control", "+pids")) {
                if (e == ENOENT)
                    continue;
                m_why = failed("cannot hand pids down in " + m_user, e);
                return;
            }
        }
        // A name no other attempt has, whatever pid namespace its program runs in.
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
            m_why = failed("no random name for an attempt's cgroup", errno);
            return;
        }
        std::string folder = m_user + "/attempt-";
        for (const unsigned char b : random) {
            folder += "0123456789abcdef"[b >> 4];
            folder += "0123456789abcdef"[b & 15];
        }
        if (::mkdir(folder.c_str(), 0755) == 0)
            m_folder = folder;
        else if (errno != EEXIST && errno != ENOENT) {
            m_why = failed("cannot make " + folder, errno);
            return;
        }
    }
    if (m_folder.empty()) {
        m_why = "cannot make a cgroup for the attempt in " + m_user;
        return;
    }
    if (const int e = writeText(m_folder + "/pids.max", std::to_string(m_bounds.attempt))) {
        m_why = failed("cannot bound " + m_folder, e);
    } else {
        m_procs = ::open((m_folder + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
        if (m_procs < 0)
            m_why = failed("cannot open " + m_folder + "/cgroup.procs", errno);
    }
    if (m_procs < 0) {
        ::rmdir(m_folder.c_str());
        ::rmdir(m_user.c_str());
        m_folder.clear();
        reserve();
        return;
    }
    reserve();
    // Where each cgroup's own events are counted apart (cgroup v2 since Linux 6.11), a refusal
    // is counted at the cgroup whose bound it met, not at the one that forked.
    m_local = ::access((m_folder + "/pids.events.local").c_str(), R_OK) == 0;
    agentStarts();
}

void AttemptBound::agentStarts()
{
    m_leftOut = false;
    if (m_folder.empty())
        return;
    const char* events = m_local ? "/pids.events.local" : "/pids.events";
    m_attemptMet = maxEvents(m_folder + events);
    if (m_local) {
        m_userMet = maxEvents(m_user + events);
        m_serviceMet = maxEvents(m_tree + events);
    }
}

AttemptBound::~AttemptBound()
{
    if (m_procs >= 0)
        ::close(m_procs);
    if (m_folder.empty())
        return;
    // Empty once the holder has reaped all of hers; what a holder stopped past its bound left
    // is ended here. Its reserve goes with its folder (a folder its holder removed after a
    // crash keeps her total lower until her next attempt starts or ends).
    clearFolder(m_folder, 1000);
    const FolderLock one(m_tree);
    ::rmdir(m_user.c_str()); // busy while another attempt of hers runs
    reserve();
}

void AttemptBound::reserve() const
{
    // Under the tree's lock: what the attempts' folders there now come to.
    const long long hers = attemptFolders(m_user, 0), all = attemptFolders(m_tree, 1);
    if (::access(m_user.c_str(), F_OK) == 0)
        writeText(m_user + "/pids.max", std::to_string(std::max(1LL, m_bounds.user - m_bounds.reserve * hers)));
    writeText(m_tree + "/pids.max", std::to_string(std::max(1LL, m_bounds.service - m_bounds.reserve * all)));
}

bool AttemptBound::join() const
{
    return m_procs < 0 || ::write(m_procs, "0", 1) == 1;
}

namespace {
// A bound counts as met within this many tasks of it: what was counted, sampled at another
// moment than the refusal, may be a few fewer.
constexpr long long kNearMost = 4;

// Whether the kernel counts at most `limit` tasks of `uid`: a child of root's takes her uid
// under that RLIMIT_NPROC and execs /dev/null, which the kernel refuses with EAGAIN, before it
// looks at the file, when she ran more as it took her uid. Nothing of hers runs. Unknown (no
// fork, no end within a second) reads as true.
bool atMost(uid_t uid, unsigned long long limit)
{
    const pid_t child = ::_Fork();
    if (child == 0) {
        const rlimit nproc {limit, limit};
        char* const none[] = {nullptr};
        if (::setrlimit(RLIMIT_NPROC, &nproc) != 0 || ::syscall(SYS_setgroups, 0, nullptr) != 0 ||
            ::syscall(SYS_setresuid, uid, uid, uid) != 0)
            ::_exit(0);
        ::execve("/dev/null", none, none);
        ::_exit(errno == EAGAIN ? 1 : 0);
    }
    if (child < 0)
        return true;
    const int pidfd = int(::syscall(SYS_pidfd_open, child, 0));
    pollfd ended = {pidfd, POLLIN, 0};
    if (pidfd < 0 || ::poll(&ended, 1, 1000) != 1)
        ::kill(child, SIGKILL); // she may stop a process of her uid
    if (pidfd >= 0)
        ::close(pidfd);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

// The initial pid namespace's /proc shows every task: its inode number is fixed.
bool inInitialPidNamespace()
{
    constexpr ino_t kInitialPidNamespace = 0xEFFFFFFCu;
    struct stat st {};
    return ::stat("/proc/self/ns/pid", &st) == 0 && st.st_ino == kInitialPidNamespace;
}

// The tasks of `uid` the kernel counts, found from `guess` up; within a few more of it, `guess`.
unsigned long long kernelTasks(uid_t uid, unsigned long long guess)
{
    constexpr unsigned long long kSlack = 2;
    if (atMost(uid, guess + kSlack))
        return guess;
    unsigned long long low = kSlack, high = 2 * kSlack; // atMost(guess + low) is false
    while (high < (1ull << 22) && !atMost(uid, guess + high)) {
        low = high;
        high *= 2;
    }
    while (high - low > 1) {
        const unsigned long long mid = low + (high - low) / 2;
        (atMost(uid, guess + mid) ? high : low) = mid;
    }
    return guess + high;
}
}

AttemptBound::Met AttemptBound::met() const
{
    if (!holds()) {
        sample();
        return m_nproc > 0 && m_mostTasks + m_unseen + kNearMost >= m_nproc ? Met::User : Met::None;
    }
    const long long hers = readNumber(m_folder + "/pids.current");
    if (m_local) {
        if (maxEvents(m_folder + "/pids.events.local") > m_attemptMet)
            return Met::Attempt;
        // Refusals at her total or the service's are counted there, not at the attempt that
        // forked: one that runs more than its agent is taken to be one of them.
        if (hers > 1 && maxEvents(m_user + "/pids.events.local") > m_userMet)
            return Met::User;
        if (hers > 1 && maxEvents(m_tree + "/pids.events.local") > m_serviceMet)
            return Met::Service;
        return Met::None;
    }
    // Counted at the cgroup that forked: which bound it met is the innermost that has been full
    // (its peak, where the kernel keeps one; what it holds now, within what ended since).
    if (maxEvents(m_folder + "/pids.events") <= m_attemptMet)
        return Met::None;
    const auto reached = [](const std::string& folder, long long most) {
        return std::max(readNumber(folder + "/pids.peak"), readNumber(folder + "/pids.current")) >= most - kNearMost;
    };
    // Her total and the attempts' are held at their bounds less the reserves of the attempts.
    const auto held = [](const std::string& folder, long long bound) {
        const long long n = readNumber(folder + "/pids.max");
        return n > 0 ? n : bound;
    };
    if (reached(m_folder, m_bounds.attempt))
        return Met::Attempt;
    if (reached(m_user, held(m_user, m_bounds.user)) || !reached(m_tree, held(m_tree, m_bounds.service)))
        return Met::User;
    return Met::Service;
}

void AttemptBound::sample() const
{
    if (!holds())
        m_mostTasks = std::max(m_mostTasks, tasksOf(m_uid).all);
}

bool AttemptBound::userTotalUsed() const
{
    if (m_procs < 0)
        return m_nproc > 0 && m_heldAtStart + 2 >= (unsigned long long)std::max(0LL, m_bounds.user);
    // Her total less the reserves of her attempts, this one's included.
    const long long most = readNumber(m_user + "/pids.max");
    return readNumber(m_user + "/pids.current") >= (most > 0 ? most : m_bounds.user - m_bounds.reserve) - 2;
}

bool AttemptBound::serviceTotalUsed() const
{
    if (m_procs < 0)
        return false;
    const long long most = readNumber(m_tree + "/pids.max");
    return most > 0 && readNumber(m_tree + "/pids.current") >= most - 2;
}

unsigned long long AttemptBound::fallbackNproc(unsigned long long limit)
{
    // What she runs outside her attempts, and her total.
    // Within a pid namespace the kernel counts hers outside it too (her clients, her programs):
    // they are hers outside her attempts. Counted between two reads of /proc and taken from the
    // greater, so that hers starting or ending meanwhile (her attempts') make it fewer, not more;
    // the lesser of two looks.
    Tasks now = tasksOf(m_uid);
    m_unseen = 0;
    if (m_uid != 0 && ::geteuid() == 0 && !inInitialPidNamespace()) {
        m_unseen = ~0ull;
        for (int look = 0; look < 2 && m_unseen > 0; ++look) {
            const unsigned long long before = now.all, counted = kernelTasks(m_uid, before);
            now = tasksOf(m_uid);
            const unsigned long long seen = std::max(before, now.all);
            m_unseen = std::min(m_unseen, counted > seen ? counted - seen : 0);
        }
    }
    const unsigned long long nproc = now.all + m_unseen - now.held + (unsigned long long)std::max(0LL, m_bounds.user);
    m_heldAtStart = now.held;
    m_nproc = nproc <= limit && m_uid != 0 ? nproc : 0; // the kernel holds root to none
    return std::min(limit, nproc);
}

AttemptBound::Tasks AttemptBound::tasksOf(uid_t uid)
{
    struct Task {
        pid_t parent = 0;
        uid_t uid = 0;
        unsigned long long threads = 0;
        bool holder = false;
    };
    std::map<pid_t, Task> tasks;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(proc)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            const std::string status = readAll(std::string("/proc/") + e->d_name + "/status");
            const size_t n = status.find("Name:"), u = status.find("\nUid:"), p = status.find("\nPPid:"),
                         t = status.find("\nThreads:");
            if (n != 0 || u == std::string::npos || p == std::string::npos || t == std::string::npos)
                continue;
            Task task;
            task.uid = uid_t(std::strtoul(status.c_str() + u + 5, nullptr, 10));
            task.parent = pid_t(std::strtol(status.c_str() + p + 6, nullptr, 10));
            task.threads = std::strtoull(status.c_str() + t + 9, nullptr, 10);
            const std::string name = status.substr(5, status.find('\n') - 5);
            task.holder = task.uid == 0 && name.find_first_not_of(" \t") != std::string::npos &&
                          name.substr(name.find_first_not_of(" \t")) == kHolderName;
            tasks[pid_t(std::atoi(e->d_name))] = task;
        }
        ::closedir(proc);
    }
    // Her attempts': a holder above them.
    Tasks hers;
    for (const auto& [pid, task] : tasks) {
        if (task.uid != uid)
            continue;
        bool held = false;
        pid_t up = task.parent;
        for (int depth = 0; depth < 4096 && up > 1 && !held; ++depth) {
            const auto it = tasks.find(up);
            if (it == tasks.end())
                break;
            held = it->second.holder;
            up = it->second.parent;
        }
        hers.all += task.threads;
        if (held)
            hers.held += task.threads;
    }
    return hers;
}

} // namespace heldprogram
