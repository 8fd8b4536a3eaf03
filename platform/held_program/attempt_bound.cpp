#include "attempt_bound.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/random.h>
#include <sys/stat.h>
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

bool writeText(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

bool hasWord(const std::string& list, const std::string& word, char separator)
{
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, separator))
        if (item == word)
            return true;
    return false;
}

// Whether a cgroup v2 list of controllers ("cpu io memory pids\n") names `word`.
bool listsController(const std::string& text, const std::string& word)
{
    std::stringstream in(text);
    std::string item;
    while (in >> item)
        if (item == word)
            return true;
    return false;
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

// This process's cgroup folder in a hierarchy: the mount of `fsType` (whose super options hold
// `option`, when given) and the path /proc/self/cgroup gives it. Empty when there is none.
std::string ownFolder(const char* mountinfo, const std::string& fsType, const std::string& option, const std::string& path)
{
    std::ifstream mounts(mountinfo);
    for (std::string line; std::getline(mounts, line);) {
        const std::vector<std::string> f = split(line, ' ');
        const auto dash = std::find(f.begin(), f.end(), std::string("-"));
        if (f.size() < 5 || dash == f.end() || f.end() - dash < 4 || dash[1] != fsType)
            continue;
        if (!option.empty() && !hasWord(dash[3], option, ','))
            continue;
        const std::string& root = f[3];
        const std::string& point = f[4];
        if (point.find('\\') != std::string::npos || root.find('\\') != std::string::npos)
            continue; // an escaped name: not ours to guess
        if (root != "/" && path.compare(0, root.size(), root) != 0)
            continue;
        const std::string inside = root == "/" ? path : path.substr(root.size());
        return point + (inside == "/" ? std::string() : inside);
    }
    return std::string();
}

} // namespace

std::string AttemptBound::parentFolder(CgroupSources sources)
{
    std::ifstream groups(sources.cgroups);
    std::string unified, legacy;
    for (std::string line; std::getline(groups, line);) {
        const size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1),
                          path = line.substr(second + 1);
        if (id == "0" && controllers.empty())
            unified = path;
        else if (hasWord(controllers, "pids", ','))
            legacy = path;
    }
    if (!legacy.empty()) {
        const std::string folder = ownFolder(sources.mounts, "cgroup", "pids", legacy);
        if (!folder.empty() && ::access((folder + "/cgroup.procs").c_str(), W_OK) == 0)
            return folder;
    }
    if (!unified.empty()) {
        const std::string folder = ownFolder(sources.mounts, "cgroup2", std::string(), unified);
        if (folder.empty() || !listsController(readAll(folder + "/cgroup.controllers"), "pids"))
            return std::string();
        // pids is a threaded controller: it may be handed to children beside the processes
        // that stay here (the VPN program and the holders).
        if (!listsController(readAll(folder + "/cgroup.subtree_control"), "pids") &&
            !writeText(folder + "/cgroup.subtree_control", "+pids"))
            return std::string();
        return folder;
    }
    return std::string();
}

AttemptBound::AttemptBound(int most, CgroupSources sources) : m_most(most)
{
    const std::string parent = parentFolder(sources);
    if (parent.empty())
        return;
    // A name no other attempt has, whatever pid namespace its program runs in.
    for (int tries = 0; tries < 4 && m_folder.empty(); ++tries) {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
            return;
        std::string folder = parent + "/orvane-attempt-";
        for (const unsigned char b : random) {
            folder += "0123456789abcdef"[b >> 4];
            folder += "0123456789abcdef"[b & 15];
        }
        if (::mkdir(folder.c_str(), 0755) == 0)
            m_folder = folder;
        else if (errno != EEXIST)
            return;
    }
    if (m_folder.empty())
        return;
    if (writeText(m_folder + "/pids.max", std::to_string(most))) {
        m_procs = ::open((m_folder + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
        m_events = ::open((m_folder + "/pids.events").c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (m_procs < 0 || m_events < 0) {
        if (m_procs >= 0)
            ::close(m_procs);
        if (m_events >= 0)
            ::close(m_events);
        m_procs = m_events = -1;
        ::rmdir(m_folder.c_str());
        m_folder.clear();
    }
}

AttemptBound::~AttemptBound()
{
    if (m_procs >= 0)
        ::close(m_procs);
    if (m_events >= 0)
        ::close(m_events);
    if (m_folder.empty())
        return;
    // Empty once the holder has reaped all of hers; the kernel may take a moment to see it so.
    for (int tries = 0; tries < 50 && ::rmdir(m_folder.c_str()) != 0 && errno == EBUSY; ++tries) {
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

bool AttemptBound::join() const
{
    return m_procs < 0 || ::write(m_procs, "0", 1) == 1;
}

bool AttemptBound::met() const
{
    if (m_events < 0)
        return false;
    char text[256];
    const ssize_t n = ::pread(m_events, text, sizeof text - 1, 0);
    if (n <= 0)
        return false;
    text[n] = '\0';
    // "max N": forks refused at this cgroup's limit.
    for (const std::string& line : split(text, '\n')) {
        const std::vector<std::string> f = split(line, ' ');
        if (f.size() == 2 && f[0] == "max")
            return std::strtoull(f[1].c_str(), nullptr, 10) > 0;
    }
    return false;
}

unsigned long long AttemptBound::nprocFor(uid_t uid, int most, unsigned long long limit)
{
    unsigned long long tasks = 0;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(proc)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            const std::string status = readAll(std::string("/proc/") + e->d_name + "/status");
            const size_t u = status.find("\nUid:"), t = status.find("\nThreads:");
            if (u == std::string::npos || t == std::string::npos)
                continue;
            if (std::strtoul(status.c_str() + u + 5, nullptr, 10) == uid)
                tasks += std::strtoull(status.c_str() + t + 9, nullptr, 10);
        }
        ::closedir(proc);
    }
    return std::min(limit, tasks + (unsigned long long)most);
}

} // namespace heldprogram
