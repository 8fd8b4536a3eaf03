#pragma once
// A cgroup of a test's own, named by its pid ("orvt-<pid>-XXXXXX") below a folder of a mounted
// hierarchy: what is left in it is ended and it is removed, with all below it, at the end, and
// this process is moved back to where it was if it went in. The pid is marked for the test
// command's leftover check, which counts one a killed test left.
#include "attempt_bound.h"
#include "test_marks.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testcgroup {

// 0 or the errno of writing `text` to `path` in one write (a cgroup file takes one write).
inline int put(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int e = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) ? 0 : errno;
    ::close(fd);
    return e;
}

struct Scratch {
    // Below `parent`; none (folder empty) when it cannot be made there.
    explicit Scratch(const std::string& parent) : parent(parent)
    {
        if (parent.empty() || ::access((parent + "/cgroup.procs").c_str(), W_OK) != 0)
            return;
        testmarks::markThisProcess();
        std::random_device seed;
        std::mt19937 pick(seed());
        for (int tries = 0; tries < 8 && folder.empty(); ++tries) {
            std::string name = parent + "/orvt-" + std::to_string(::getpid()) + "-";
            for (int i = 0; i < 6; ++i)
                name += "abcdefghijklmnopqrstuvwxyz0123456789"[pick() % 36];
            if (::mkdir(name.c_str(), 0755) == 0)
                folder = name;
        }
    }
    // Below this process's own cgroup in the hierarchy that gives it pids.
    static std::string pidsParent()
    {
        return heldprogram::locate().folder;
    }
    ~Scratch()
    {
        if (folder.empty())
            return;
        put(parent + "/cgroup.procs", std::to_string(::getpid()));
        heldprogram::clearFolder(folder, 10000);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string parent, folder;
};

} // namespace testcgroup
