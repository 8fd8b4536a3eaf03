// The attempts' bounds: where their cgroups go, read from a process's cgroup and mount tables as
// the kernel writes them, and what the kernel makes of the tree on this host's hierarchies (its
// cgroup v2, which has no pids controller here, and its cgroup v1 pids hierarchy).
#include "attempt_bound.h"
#include "held_program.h"
#include "support/scratch_cgroup.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testcgroup::put;
using testcgroup::Scratch;

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Files {
    Files()
    {
        // Named by this process's pid, as the leftover check expects of a test's folders. The
        // files' root is a folder inside it: a path that leaves the root ("/../sibling") still
        // lands in the scratch folder, removed with it.
        std::string name = (fs::temp_directory_path() / ("orvt-cgroups-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (::mkdtemp(name.data())) {
            scratch = name;
            root = scratch + "/root";
            fs::create_directory(root);
        }
    }
    ~Files()
    {
        std::error_code ignored;
        if (!scratch.empty())
            fs::remove_all(scratch, ignored);
    }
    void write(const std::string& path, const std::string& text) const
    {
        fs::create_directories(fs::path(root + path).parent_path());
        std::ofstream(root + path) << text;
    }
    std::string scratch, root;
};

// A child that sleeps until killed, in `folder`'s cgroup when given; 0 when it cannot be made.
pid_t sleeper(const std::string& folder = std::string())
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return 0;
    const pid_t p = ::fork();
    if (p == 0) {
        if (!folder.empty() && put(folder + "/cgroup.procs", "0") != 0)
            ::_exit(1);
        ::write(ready[1], "r", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    const bool ok = p > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (!ok && p > 0) {
        ::waitpid(p, nullptr, 0);
        return 0;
    }
    return p;
}

void end(pid_t p)
{
    if (p > 0) {
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
    }
}

// Runs `f` in a child that is pid 1 of a pid namespace of its own, with its own /proc (as a
// container's service is), and gives its exit code (-1 when it was killed).
int inPidNamespace(const std::function<int()>& f)
{
    const pid_t outer = ::fork();
    if (outer == 0) {
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(90);
        const pid_t inner = ::fork();
        if (inner == 0) {
            if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
                ::_exit(91);
            ::_exit(f());
        }
        int status = 0;
        ::waitpid(inner, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 92);
    }
    int status = 0;
    ::waitpid(outer, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(AttemptBound, ItsCgroupIsMadeInTheHierarchyThatGivesThisProcessPids)
{
    struct Case {
        const char* name;
        std::string cgroups, mounts; // "@" stands for the files' root
        std::map<std::string, std::string> files;
        std::string folder; // "" for none
        bool unified;
    };
    const std::string v2Mount = "35 24 0:30 / @ rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate,memory_recursiveprot\n";
    const std::string unit = "/system.slice/OrvaneVPNSvc.service";
    const std::string pids = "cpu io memory pids\n";
    const Case cases[] = {
        {"v2 under systemd", "0::" + unit + "\n", v2Mount, {{unit + "/cgroup.controllers", pids}}, unit, true},
        {"v2 without a pids controller", "0::" + unit + "\n", v2Mount, {{unit + "/cgroup.controllers", "cpu io memory\n"}}, "", true},
        {"v2 in a container whose mount root is its cgroup", "0::/docker/abc/x\n",
         "40 30 0:30 /docker/abc @ rw,relatime - cgroup2 cgroup2 rw\n", {{"/x/cgroup.controllers", pids}}, "/x", true},
        {"v2, its cgroup the mount's root", "0::/docker/abc\n", "40 30 0:30 /docker/abc @ rw,relatime - cgroup2 cgroup2 rw\n",
         {{"/cgroup.controllers", pids}}, "/", true},
        {"v2, a mount root that is a prefix of its path but no component of it", "0::/docker/abcd\n",
         "40 30 0:30 /docker/abc @ rw,relatime - cgroup2 cgroup2 rw\n", {{"d/cgroup.controllers", pids}}, "", true},
        {"v2 in a cgroup namespace of its own", "0::/\n", v2Mount, {{"/cgroup.controllers", pids}}, "/", true},
        {"v2 in a cgroup namespace, its mount made outside it", "0::/\n",
         "35 24 0:30 /.. @ rw,relatime - cgroup2 cgroup2 rw\n", {{"/cgroup.controllers", pids}}, "", true},
        {"v2, moved out of its cgroup namespace", "0::/../sibling\n", v2Mount, {{"/../sibling/cgroup.controllers", pids}}, "", true},
        {"v2, a path through ..", "0::/system.slice/../../etc\n", v2Mount, {}, "", true},
        {"v1 pids beside a controller-less v2 (hybrid)",
         "9:pids:/user.slice\n5:memory:/user.slice\n1:name=systemd:/user.slice\n0::/user.slice\n",
         "44 36 0:40 / @/pids rw,relatime - cgroup cgroup rw,pids\n46 36 0:42 / @/unified rw,relatime - cgroup2 cgroup2 rw\n",
         {{"/unified/user.slice/cgroup.controllers", "\n"}}, "/pids/user.slice", false},
        {"v1 pids mounted beside another controller's hierarchy", "9:pids:/a\n4:memory:/a\n",
         "43 36 0:39 / @/memory rw,relatime - cgroup cgroup rw,memory\n44 36 0:40 / @/pids rw,relatime - cgroup cgroup rw,pids\n",
         {}, "/pids/a", false},
        {"no cgroup file system mounted (a chroot)", "0::/\n", "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n", {}, "", false},
        {"a mount point with an escaped name", "0::" + unit + "\n", "35 24 0:30 / @/with\\040blank rw - cgroup2 cgroup2 rw\n",
         {{"/with blank" + unit + "/cgroup.controllers", pids}}, "/with blank" + unit, true},
        {"a mount point with a malformed escape", "0::" + unit + "\n", "35 24 0:30 / @/bad\\04 rw - cgroup2 cgroup2 rw\n",
         {{"/bad\\04" + unit + "/cgroup.controllers", pids}}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        ASSERT_FALSE(files.root.empty());
        std::string mountinfo = c.mounts;
        for (size_t at; (at = mountinfo.find('@')) != std::string::npos;)
            mountinfo.replace(at, 1, files.root);
        files.write("/proc-cgroup", c.cgroups);
        files.write("/proc-mountinfo", mountinfo);
        for (const auto& [path, text] : c.files)
            files.write(path[0] == '/' ? path : "/" + path, text);
        const std::string cgroups = files.root + "/proc-cgroup", mounts = files.root + "/proc-mountinfo";
        const heldprogram::Location at = heldprogram::locate({cgroups.c_str(), mounts.c_str()});
        EXPECT_EQ(at.folder, c.folder.empty() ? std::string() : files.root + (c.folder == "/" ? "" : c.folder));
        if (c.folder.empty()) {
            EXPECT_FALSE(at.why.empty());
        } else {
            EXPECT_EQ(at.unified, c.unified);
        }
    }
}

// What the attempts may take is decided from the least of what the machine gives: its pid and
// thread limits and the pids bounds above the service's cgroup.
TEST(AttemptBound, ItsNumbersComeFromWhatTheMachineHas)
{
    struct Case {
        const char* name;
        std::string pidMax, threadsMax;
        std::map<std::string, std::string> limits; // pids.max by folder below the mount
        long long service, user, attempt;
        heldprogram::LimitSource source;
        bool short_;
    };
    using Source = heldprogram::LimitSource;
    const Case cases[] = {
        {"a default kernel", "32768\n", "192665\n", {}, 8192, 384, 256, Source::PidMax, false},
        // Her tree in one attempt leaves root's programs for it their reserve within her total.
        {"a pid namespace of 4000", "4000\n", "192665\n", {}, 1000, 125, 113, Source::PidMax, false},
        {"few threads", "4194304\n", "2000\n", {}, 500, 62, 50, Source::ThreadsMax, false},
        {"the unit's TasksMax", "4194304\n", "192665\n", {{"/system.slice/u.service", "4915\n"}, {"/system.slice", "max\n"}},
         1228, 153, 141, Source::Cgroup, false},
        {"a slice above it bounds more", "4194304\n", "192665\n", {{"/system.slice/u.service", "max\n"}, {"/system.slice", "1600\n"}},
         400, 50, 38, Source::Cgroup, false},
        {"nothing readable", "", "", {}, 8192, 384, 256, Source::None, false},
        // Too low for a quarter's eighth to hold one attempt: one attempt still fits, and the
        // limit is told.
        {"TasksMax=600", "4194304\n", "192665\n", {{"/system.slice/u.service", "600\n"}}, 150, 20, 8, Source::Cgroup, true},
        {"TasksMax=40", "4194304\n", "192665\n", {{"/system.slice/u.service", "40\n"}}, 20, 20, 8, Source::Cgroup, true},
        // Root keeps half: less than one attempt is left, and said.
        {"TasksMax=30", "4194304\n", "192665\n", {{"/system.slice/u.service", "30\n"}}, 15, 15, 3, Source::Cgroup, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        files.write("/pid_max", c.pidMax);
        files.write("/threads-max", c.threadsMax);
        for (const auto& [path, text] : c.limits)
            files.write("/fs" + path + "/pids.max", text);
        heldprogram::Location at;
        at.folder = files.root + "/fs/system.slice/u.service";
        at.mountPoint = files.root + "/fs";
        const std::string pidMax = files.root + "/pid_max", threadsMax = files.root + "/threads-max";
        heldprogram::CgroupSources sources;
        sources.pidMax = pidMax.c_str();
        sources.threadsMax = threadsMax.c_str();
        const heldprogram::Bounds b = heldprogram::boundsFor(heldprogram::machineLimit(at, sources));
        EXPECT_EQ(b.service, c.service);
        EXPECT_EQ(b.user, c.user);
        EXPECT_EQ(b.attempt, c.attempt);
        EXPECT_EQ(b.source, c.source);
        EXPECT_EQ(b.shortOfOneEach(), c.short_);
        EXPECT_EQ(b.shortOfOne(), b.service < heldprogram::kOneAttemptTasks);
        if (!c.short_) {
            EXPECT_GE(b.user, heldprogram::kOneAttemptTasks);
        }
    }
    // Handed on as it was decided, and nothing else read as a tree.
    heldprogram::Tree t, back;
    t.bounds = heldprogram::boundsFor(heldprogram::MachineLimit{600, heldprogram::LimitSource::Cgroup, "/x/pids.max"});
    t.folder = "/sys/fs/cgroup/system.slice/u.service/attempts with blank";
    t.unified = true;
    ASSERT_TRUE(heldprogram::Tree::decode(t.encode().c_str(), back));
    EXPECT_EQ(back.folder, t.folder);
    EXPECT_EQ(back.bounds.user, t.bounds.user);
    EXPECT_EQ(back.bounds.reserve, heldprogram::kRootTasksPerAttempt);
    EXPECT_EQ(back.bounds.machine, 600);
    EXPECT_EQ(back.bounds.source, heldprogram::LimitSource::Cgroup);
    EXPECT_TRUE(back.bounds.shortOfOneEach());
    EXPECT_TRUE(back.unified);
    for (const char* bad : {"", "1 2 3", "1 2 3 12 0 0 2 relative/path", "0 1 1 12 0 0 2 /a", "1 1 1 12 0 0 2 /a/../b",
                            "-1 1 1 12 0 0 2 /a", "1 x 1 12 0 0 2 /a", "1 1 1 12 0 9 2 /a", "1 1 1 2 /a"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(heldprogram::Tree::decode(bad, back));
    }
}

// The rule systemd's machines meet in cgroup v2: a cgroup with processes whose children get a
// threaded controller (pids is one) is a thread root, and a domain child of a thread root
// refuses a process. The service's layout never makes one: it leaves its cgroup first, and an
// attempt's process joins its folder.
TEST(AttemptBound, InCgroupV2NoProcessStaysWhereControllersAreHandedDown)
{
    std::string unified;
    {
        std::ifstream mounts("/proc/self/mountinfo");
        for (std::string line; std::getline(mounts, line);)
            if (line.find(" - cgroup2 ") != std::string::npos) {
                std::istringstream f(line);
                std::string id, parent, dev, root, point;
                f >> id >> parent >> dev >> root >> point;
                if (root == "/" && unified.empty())
                    unified = point;
            }
    }
    const std::string own = slurp("/proc/self/cgroup");
    const size_t v2 = own.find("0::");
    if (unified.empty() || v2 == std::string::npos)
        GTEST_SKIP() << "no cgroup v2 hierarchy is mounted here";
    const std::string ownPath = own.substr(v2 + 3, own.find('\n', v2) - v2 - 3);
    Scratch s(unified + (ownPath == "/" ? "" : ownPath));
    if (s.folder.empty())
        GTEST_SKIP() << "no cgroup v2 folder can be made here";

    // The trap, made by hand: a process in X, a threaded child of X, and a domain child.
    const std::string x = s.folder + "/trap";
    ASSERT_EQ(::mkdir(x.c_str(), 0755), 0);
    const pid_t held = sleeper(x);
    ASSERT_GT(held, 0);
    ASSERT_EQ(::mkdir((x + "/threads").c_str(), 0755), 0);
    ASSERT_EQ(put(x + "/threads/cgroup.type", "threaded"), 0);
    ASSERT_EQ(::mkdir((x + "/attempt").c_str(), 0755), 0);
    EXPECT_EQ(slurp(x + "/attempt/cgroup.type"), "domain invalid\n");
    const pid_t refused = ::fork();
    if (refused == 0)
        ::_exit(put(x + "/attempt/cgroup.procs", "0") == EOPNOTSUPP ? 0 : 1);
    int status = -1;
    ASSERT_EQ(::waitpid(refused, &status, 0), refused);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the kernel let a domain child of a thread root hold a process";
    end(held);

    // The service's layout, in a cgroup of this process's alone (as the unit's cgroup is at its
    // start), handing nothing down: this hierarchy has no pids to hand.
    const std::string service = s.folder + "/svc";
    ASSERT_EQ(::mkdir(service.c_str(), 0755), 0);
    ASSERT_EQ(put(service + "/cgroup.procs", std::to_string(::getpid())), 0);
    std::string why;
    const heldprogram::Tree tree = heldprogram::setUpTree(why, nullptr, {}, "");
    ASSERT_EQ(tree.folder, service + "/attempts") << why;
    EXPECT_TRUE(tree.unified);
    EXPECT_EQ(slurp(service + "/cgroup.procs"), "") << "a process stayed in the cgroup whose children it bounds";
    EXPECT_EQ(slurp(service + "/service/cgroup.procs"), std::to_string(::getpid()) + "\n");
    // Her attempt's folder takes her process; beside it the service's own processes still start.
    const std::string attempt = tree.folder + "/user-1/attempt-0";
    ASSERT_EQ(::mkdir((tree.folder + "/user-1").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(attempt.c_str(), 0755), 0);
    for (const std::string& f : {service, tree.folder, tree.folder + "/user-1", attempt})
        EXPECT_EQ(slurp(f + "/cgroup.type"), "domain\n") << f;
    const pid_t hers = sleeper(attempt);
    EXPECT_GT(hers, 0) << "her process could not join her attempt's cgroup";
    end(hers);
    // A second start finds the tree as the first left it, and takes what was left in it away.
    const pid_t left = sleeper(attempt);
    ASSERT_GT(left, 0);
    ASSERT_EQ(put(service + "/cgroup.procs", std::to_string(::getpid())), 0);
    int removed = 0;
    ASSERT_EQ(heldprogram::setUpTree(why, &removed, {}, "").folder, tree.folder) << why;
    EXPECT_EQ(removed, 2); // her folder and her attempt's
    EXPECT_FALSE(fs::exists(tree.folder + "/user-1"));
    int leftStatus = 0;
    EXPECT_EQ(::waitpid(left, &leftStatus, 0), left);
    EXPECT_TRUE(WIFSIGNALED(leftStatus) && WTERMSIG(leftStatus) == SIGKILL);

    // Pointed at a thread root (a cgroup with a threaded child), it makes no tree there: its
    // own process cannot go below it, and the log is told the kernel's word for it.
    const std::string rooted = s.folder + "/rooted";
    ASSERT_EQ(::mkdir(rooted.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((rooted + "/threads").c_str(), 0755), 0);
    ASSERT_EQ(put(rooted + "/threads/cgroup.type", "threaded"), 0);
    ASSERT_EQ(put(rooted + "/cgroup.procs", std::to_string(::getpid())), 0);
    EXPECT_EQ(heldprogram::setUpTree(why, nullptr, {}, "").folder, "");
    EXPECT_NE(why.find(std::strerror(EOPNOTSUPP)), std::string::npos) << why;

    // A cgroup that holds another's process is not the service's to rearrange.
    const std::string shared = s.folder + "/login";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    const pid_t shell = sleeper(shared);
    ASSERT_GT(shell, 0);
    ASSERT_EQ(put(shared + "/cgroup.procs", std::to_string(::getpid())), 0);
    EXPECT_EQ(heldprogram::setUpTree(why, nullptr, {}, "").folder, "");
    EXPECT_NE(why.find("not its own"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(shared + "/attempts"));
    end(shell);
}

// In a pids hierarchy (this host's cgroup v1 one, where it has one): her attempts together meet
// her total, another user's attempt still gets its processes, and what is left of an attempt
// goes with its bound.
TEST(AttemptBound, HerAttemptsTogetherMeetHerTotalAndAnotherUsersStillStart)
{
    heldprogram::Location at = heldprogram::locate();
    if (at.folder.empty())
        GTEST_SKIP() << "no pids controller here: " << at.why;
    Scratch s(at.folder);
    if (s.folder.empty())
        GTEST_SKIP() << "no pids cgroup can be made here";
    ASSERT_EQ(put(s.folder + "/cgroup.procs", std::to_string(::getpid())), 0);
    std::string why;
    heldprogram::Tree tree = heldprogram::setUpTree(why);
    ASSERT_FALSE(tree.folder.empty()) << why;
    EXPECT_EQ(std::stoll(slurp(tree.folder + "/pids.max")), tree.bounds.service);
    // Smaller numbers, as a pid namespace of 4000 gives.
    tree.bounds = heldprogram::boundsFor(4000);
    ASSERT_EQ(tree.bounds.user, 125);

    // A process of an attempt that forks sleepers until refused (or `most` of them), and says
    // how many it got.
    struct Forker {
        pid_t pid = 0;
        int got = -1;
    };
    const auto forker = [](const heldprogram::AttemptBound& bound, int most) {
        int told[2];
        Forker f;
        if (::pipe2(told, O_CLOEXEC) != 0)
            return f;
        f.pid = ::fork();
        if (f.pid == 0) {
            if (!bound.join())
                ::_exit(1);
            int n = 0;
            while (n < most) {
                const pid_t p = ::fork();
                if (p == 0) {
                    for (;;)
                        ::pause();
                }
                if (p < 0)
                    break;
                ++n;
            }
            ::write(told[1], &n, sizeof n);
            for (;;)
                ::pause();
        }
        ::close(told[1]);
        if (f.pid < 0 || ::read(told[0], &f.got, sizeof f.got) != sizeof f.got)
            f.got = -1;
        ::close(told[0]);
        return f;
    };
    {
        heldprogram::AttemptBound first(tree, 1001), second(tree, 1001), other(tree, 1002);
        ASSERT_TRUE(first.cgroup()) << first.why();
        ASSERT_TRUE(second.cgroup() && other.cgroup());
        // Her total of 125 holds root's programs for her two attempts (12 each) beside her
        // tree; all users' 1000 those of all three.
        const long long reserve = heldprogram::kRootTasksPerAttempt;
        EXPECT_EQ(std::stoll(slurp(tree.folder + "/user-1001/pids.max")), 125 - 2 * reserve);
        EXPECT_EQ(std::stoll(slurp(tree.folder + "/user-1002/pids.max")), 125 - reserve);
        EXPECT_EQ(std::stoll(slurp(tree.folder + "/pids.max")), 1000 - 3 * reserve);
        const Forker a = forker(first, 60), b = forker(second, 1000);
        // Her tree in both: the first's 61, the second's process and the rest it got.
        EXPECT_EQ(a.got, 60);
        EXPECT_EQ(b.got, 125 - 2 * reserve - 61 - 1);
        EXPECT_EQ(first.met(), heldprogram::AttemptBound::Met::None);
        EXPECT_EQ(second.met(), heldprogram::AttemptBound::Met::User);
        EXPECT_TRUE(heldprogram::AttemptBound(tree, 1001).userTotalUsed());
        // Another user's attempt gets all it asks for.
        const Forker c = forker(other, 50);
        EXPECT_EQ(c.got, 50);
        EXPECT_EQ(other.met(), heldprogram::AttemptBound::Met::None);
        EXPECT_FALSE(other.userTotalUsed());
        // Her processes left in them (no holder ended them) go as the bounds do.
        for (const pid_t p : {a.pid, b.pid, c.pid})
            ::kill(p, SIGKILL);
        for (const pid_t p : {a.pid, b.pid, c.pid})
            ::waitpid(p, nullptr, 0);
    }
    for (const auto& e : fs::directory_iterator(tree.folder))
        if (e.is_directory())
            ADD_FAILURE() << "left " << e.path();
    // Their reserves went with them.
    EXPECT_EQ(std::stoll(slurp(tree.folder + "/pids.max")), 1000);
    // One attempt on its own meets the attempt's bound: her total less its reserve.
    {
        heldprogram::AttemptBound one(tree, 1003);
        const Forker a = forker(one, 1000);
        EXPECT_EQ(a.got, 125 - heldprogram::kRootTasksPerAttempt - 1);
        EXPECT_NE(one.met(), heldprogram::AttemptBound::Met::None);
        ::kill(a.pid, SIGKILL);
        ::waitpid(a.pid, nullptr, 0);
    }
    // What a crashed VPN program left: its attempt's folder with her processes in it, ended and
    // removed at the next start.
    pid_t stayed = 0;
    std::string folder;
    {
        auto* leaked = new heldprogram::AttemptBound(tree, 1004);
        folder = leaked->folder();
        stayed = forker(*leaked, 20).pid;
        // Dropped without its destructor, as a SIGKILL would.
    }
    ASSERT_GT(stayed, 0);
    // The next start is a process in the service's cgroup again.
    ASSERT_EQ(put(s.folder + "/cgroup.procs", std::to_string(::getpid())), 0);
    int removed = 0;
    ASSERT_FALSE(heldprogram::setUpTree(why, &removed).folder.empty()) << why;
    EXPECT_EQ(removed, 2); // her folder and her attempt's
    EXPECT_FALSE(fs::exists(folder));
    int status = 0;
    EXPECT_EQ(::waitpid(stayed, &status, 0), stayed);
    EXPECT_TRUE(WIFSIGNALED(status));
}

// The tree is the service's own run's, known from the kernel and not from what a pid namespace
// lists: in a pid namespace (where cgroup v1's cgroup.procs shows none of the host's processes)
// neither the hierarchy's root nor a cgroup shared with a host's process is taken, at once; a
// second service alone in the cgroup of a first that runs leaves the first's attempt as it
// is; once the first has ended, what it left goes, and the count says what really went.
TEST(AttemptBound, TheTreeIsTakenOnlyWhereItIsThisRunsOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root (pid namespaces, cgroups)";
    const heldprogram::Location at = heldprogram::locate();
    if (at.folder.empty() || at.unified)
        GTEST_SKIP() << "no cgroup v1 pids hierarchy here";
    Scratch s(at.folder);
    if (s.folder.empty())
        GTEST_SKIP() << "no pids cgroup can be made here";

    // In a pid namespace: moved into `folder`, a start that makes no tree, says why (`said`)
    // within 2 s, and leaves no folder there.
    const auto refusedIn = [](const std::string& folder, const char* said) {
        return inPidNamespace([&] {
            if (put(folder + "/cgroup.procs", "0") != 0)
                return 10;
            const auto started = std::chrono::steady_clock::now();
            std::string why;
            const heldprogram::Tree tree = heldprogram::setUpTree(why);
            const bool quick = std::chrono::steady_clock::now() - started < std::chrono::seconds(2);
            std::fprintf(stderr, "%s: %s\n", folder.c_str(), why.c_str());
            return !tree.folder.empty() ? 11 : why.find(said) == std::string::npos ? 12 : !quick ? 13 : 0;
        });
    };
    {
        SCOPED_TRACE("the hierarchy's root");
        const bool before = fs::exists(at.mountPoint + "/attempts") || fs::exists(at.mountPoint + "/service");
        EXPECT_EQ(refusedIn(at.mountPoint, "hierarchy's root"), 0);
        if (!before) {
            EXPECT_FALSE(fs::exists(at.mountPoint + "/attempts"));
            EXPECT_FALSE(fs::exists(at.mountPoint + "/service"));
        }
    }
    {
        SCOPED_TRACE("a cgroup shared with a host's process");
        const std::string shared = s.folder + "/shared";
        ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
        const pid_t host = sleeper(shared);
        ASSERT_GT(host, 0);
        EXPECT_EQ(refusedIn(shared, "outside its pid namespace"), 0);
        EXPECT_FALSE(fs::exists(shared + "/service"));
        EXPECT_EQ(::kill(host, 0), 0);
        end(host);
    }

    // The first service, in a cgroup of its own, with an attempt of hers running.
    const std::string unit = s.folder + "/unit";
    ASSERT_EQ(::mkdir(unit.c_str(), 0755), 0);
    int told[2];
    ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
    const pid_t first = ::fork();
    if (first == 0) {
        std::string why;
        heldprogram::Tree tree;
        if (put(unit + "/cgroup.procs", "0") == 0)
            tree = heldprogram::setUpTree(why);
        auto* bound = new heldprogram::AttemptBound(tree, 1006); // ends with the process, killed
        const std::string folder = tree.folder.empty() || !bound->cgroup() ? std::string() : bound->folder();
        ::write(told[1], folder.data(), folder.size());
        ::close(told[1]);
        for (;;)
            ::pause();
    }
    ::close(told[1]);
    char text[512] = {};
    const ssize_t got = ::read(told[0], text, sizeof text - 1);
    ::close(told[0]);
    const std::string attempt(text, size_t(std::max<ssize_t>(got, 0)));
    ASSERT_FALSE(attempt.empty()) << "the first service made no tree";
    const pid_t hers = sleeper(attempt);
    ASSERT_GT(hers, 0);
    // A second alone in its cgroup: started there by hand, and as a second container's.
    const auto second = [&] {
        std::string why;
        const heldprogram::Tree tree = heldprogram::setUpTree(why);
        std::fprintf(stderr, "second: %s\n", why.c_str());
        return !tree.folder.empty() ? 11 : why.find("still runs") == std::string::npos ? 12 : 0;
    };
    {
        SCOPED_TRACE("a second started by hand in the first's cgroup");
        const pid_t p = ::fork();
        if (p == 0)
            ::_exit(put(unit + "/cgroup.procs", "0") != 0 ? 10 : second());
        int status = 0;
        ASSERT_EQ(::waitpid(p, &status, 0), p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    {
        SCOPED_TRACE("a second in a pid namespace of its own in the first's cgroup");
        EXPECT_EQ(inPidNamespace([&] { return put(unit + "/cgroup.procs", "0") != 0 ? 10 : second(); }), 0);
    }
    EXPECT_EQ(::kill(hers, 0), 0) << "the first's attempt was ended";
    EXPECT_TRUE(fs::exists(attempt));
    // The first is killed: the next start takes what it left.
    ::kill(first, SIGKILL);
    ASSERT_EQ(::waitpid(first, nullptr, 0), first);
    ASSERT_EQ(put(unit + "/cgroup.procs", std::to_string(::getpid())), 0);
    std::string why;
    int removed = 0;
    const heldprogram::Tree again = heldprogram::setUpTree(why, &removed);
    EXPECT_EQ(again.folder, unit + "/attempts") << why;
    EXPECT_EQ(removed, 2); // her folder and her attempt's
    EXPECT_FALSE(fs::exists(attempt));
    int status = 0;
    EXPECT_EQ(::waitpid(hers, &status, 0), hers);
    EXPECT_TRUE(WIFSIGNALED(status));
    // A tree left with a process it cannot reach (outside its pid namespace) is not taken nor
    // waited for, and nothing is counted removed.
    ASSERT_EQ(put(s.folder + "/cgroup.procs", std::to_string(::getpid())), 0);
    ASSERT_EQ(::mkdir((again.folder + "/user-1007").c_str(), 0755), 0);
    const pid_t unreachable = sleeper(again.folder + "/user-1007");
    ASSERT_GT(unreachable, 0);
    EXPECT_EQ(inPidNamespace([&] {
                  if (put(unit + "/cgroup.procs", "0") != 0)
                      return 10;
                  const auto started = std::chrono::steady_clock::now();
                  std::string said;
                  int count = -1;
                  heldprogram::setUpTree(said, &count);
                  const bool quick = std::chrono::steady_clock::now() - started < std::chrono::seconds(3);
                  return count != 0 ? 11 : !quick ? 12 : 0;
              }),
              0);
    EXPECT_EQ(::kill(unreachable, 0), 0);
    end(unreachable);
}

// Without cgroups her agent's RLIMIT_NPROC is what she runs outside her attempts and her total:
// the processes a holder holds (her other attempts') are not counted again.
TEST(AttemptBound, WithoutCgroupsHerLimitCountsWhatSheRunsOutsideHerAttemptsOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: processes of another uid";
    // A uid of this test's own, which no account has.
    const uid_t her = uid_t(0x7ff00000u + (unsigned(::getpid()) & 0xfffffu));
    pid_t outside = 0, held = 0;
    int control[2] = {-1, -1};
    // The holder ends hers once its pipe closes (it is never killed first: they would be left).
    const auto stop = [&] {
        if (control[1] >= 0)
            ::close(control[1]);
        if (outside > 0)
            ::kill(outside, SIGKILL);
        for (const pid_t p : {outside, held})
            if (p > 0)
                ::waitpid(p, nullptr, 0);
    };
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    // One of hers outside any attempt.
    outside = ::fork();
    if (outside == 0) {
        if (::setresuid(her, her, her) != 0)
            ::_exit(1);
        ::write(ready[1], "o", 1);
        for (;;)
            ::pause();
    }
    // An attempt: a holder, root's, and below it her agent with three of hers.
    ASSERT_EQ(::pipe2(control, O_CLOEXEC), 0);
    held = ::fork();
    if (held == 0) {
        // Hers keep no end of the holder's pipe (an agent's exec closes it).
        if (heldprogram::forkHeld(control[0]) != 0 || ::close(control[1]) != 0 || ::setresuid(her, her, her) != 0)
            ::_exit(1);
        for (int i = 0; i < 3; ++i)
            if (::fork() == 0) {
                for (;;)
                    ::pause();
            }
        ::write(ready[1], "a", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    ::close(control[0]);
    char got[2] = {};
    const bool both = ::read(ready[0], got, 1) == 1 && ::read(ready[0], got + 1, 1) == 1;
    ::close(ready[0]);
    if (!both) {
        stop();
        FAIL() << "her processes did not start";
    }
    ::usleep(100 * 1000); // her agent's three are forked by then
    const auto tasks = heldprogram::AttemptBound::tasksOf(her);
    EXPECT_EQ(tasks.all, 5u);
    EXPECT_EQ(tasks.held, 4u);
    heldprogram::Tree numbers; // no folder: the fallback
    numbers.bounds.user = 125;
    EXPECT_EQ(heldprogram::AttemptBound(numbers, her).fallbackNproc(1000000), 1u + 125u);
    EXPECT_EQ(heldprogram::AttemptBound(numbers, her).fallbackNproc(50), 50u);
    stop();
}
