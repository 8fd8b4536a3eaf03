// Where an attempt's pids cgroup is made, read from a process's cgroup and mount tables as the
// kernel writes them: cgroup v2 under systemd (Debian 12) and in a container's namespace, a
// cgroup v1 pids hierarchy beside a controller-less cgroup v2 (hybrid), and none.
#include "attempt_bound.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Tree {
    Tree()
    {
        // Named by this process's pid, as the leftover check expects of a test's folders.
        std::string name = (fs::temp_directory_path() / ("orvt-cgroups-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        root = ::mkdtemp(name.data()) ? name : "";
    }
    ~Tree()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void put(const std::string& path, const std::string& text) const
    {
        fs::create_directories(fs::path(root + path).parent_path());
        std::ofstream(root + path) << text;
    }
    std::string get(const std::string& path) const
    {
        std::ifstream in(root + path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string root;
};

} // namespace

TEST(AttemptBound, ItsCgroupIsMadeInTheHierarchyThatGivesThisProcessPids)
{
    struct Case {
        const char* name;
        std::string cgroups, mounts; // "@" stands for the tree's root
        std::map<std::string, std::string> files;
        std::string parent;          // "" for none
        std::string subtreeControl;  // what the v2 parent's cgroup.subtree_control holds after
    };
    const std::string v2Mount = "35 24 0:30 / @ rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate,memory_recursiveprot\n";
    const std::string unit = "/system.slice/OrvaneVPNSvc.service";
    const Case cases[] = {
        {"v2 under systemd, pids handed on here", "0::" + unit + "\n", v2Mount,
         {{unit + "/cgroup.controllers", "cpu io memory pids\n"}, {unit + "/cgroup.subtree_control", "\n"}, {unit + "/cgroup.procs", ""}},
         unit, "+pids"},
        {"v2, pids already handed on", "0::" + unit + "\n", v2Mount,
         {{unit + "/cgroup.controllers", "memory pids\n"}, {unit + "/cgroup.subtree_control", "pids\n"}, {unit + "/cgroup.procs", ""}},
         unit, "pids\n"},
        {"v2 without a pids controller", "0::" + unit + "\n", v2Mount,
         {{unit + "/cgroup.controllers", "cpu io memory\n"}, {unit + "/cgroup.subtree_control", "\n"}}, "", "\n"},
        {"v2 in a container whose mount root is its cgroup", "0::/docker/abc\n",
         "40 30 0:30 /docker/abc @ rw,relatime - cgroup2 cgroup2 rw\n",
         {{"/cgroup.controllers", "pids\n"}, {"/cgroup.subtree_control", ""}, {"/cgroup.procs", ""}}, "/", "+pids"},
        {"v2 in a cgroup namespace of its own", "0::/\n", v2Mount,
         {{"/cgroup.controllers", "cpuset cpu pids\n"}, {"/cgroup.subtree_control", "cpu\n"}, {"/cgroup.procs", ""}}, "/", "+pids"},
        {"v1 pids beside a controller-less v2 (hybrid)",
         "9:pids:/user.slice\n5:memory:/user.slice\n1:name=systemd:/user.slice\n0::/user.slice\n",
         "44 36 0:40 / @/pids rw,relatime - cgroup cgroup rw,pids\n46 36 0:42 / @/unified rw,relatime - cgroup2 cgroup2 rw\n",
         {{"/pids/user.slice/cgroup.procs", ""}, {"/unified/user.slice/cgroup.controllers", "\n"}}, "/pids/user.slice", ""},
        {"no cgroup file system mounted (a chroot)", "0::/\n", "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n", {}, "", ""},
        {"a mount point with an escaped name", "0::" + unit + "\n",
         "35 24 0:30 / @/with\\040blank rw - cgroup2 cgroup2 rw\n", {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        ASSERT_FALSE(tree.root.empty());
        std::string mountinfo = c.mounts;
        for (size_t at; (at = mountinfo.find('@')) != std::string::npos;)
            mountinfo.replace(at, 1, tree.root);
        tree.put("/proc-cgroup", c.cgroups);
        tree.put("/proc-mountinfo", mountinfo);
        for (const auto& [path, text] : c.files)
            tree.put(path, text);
        const std::string cgroups = tree.root + "/proc-cgroup", mounts = tree.root + "/proc-mountinfo";
        const std::string parent = heldprogram::AttemptBound::parentFolder({cgroups.c_str(), mounts.c_str()});
        EXPECT_EQ(parent, c.parent.empty() ? std::string() : tree.root + (c.parent == "/" ? "" : c.parent));
        for (const auto& [path, text] : c.files)
            if (path.size() >= 23 && path.compare(path.size() - 23, 23, "/cgroup.subtree_control") == 0) {
                EXPECT_EQ(tree.get(path), c.subtreeControl);
            }
    }
}
