#include "adapter_ids.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tapids {

namespace {

// The network namespace this program runs in, by the inode of its namespace file.
unsigned long long namespaceId()
{
    struct stat st {};
    return ::stat("/proc/self/ns/net", &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0;
}

bool isId(const std::string& s)
{
    if (s.size() != 38 || s.front() != '{' || s.back() != '}')
        return false;
    for (char c : s.substr(1, 36))
        if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

std::string folder()
{
    const char* set = std::getenv("ORVANE_TAP_MAP");
    return set && *set ? set : "/run/orvanevpn-tap";
}

bool prepare()
{
    const std::string dir = folder();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        errno = EPERM;
        return false;
    }
    return true;
}

std::map<std::string, Entry> read()
{
    std::map<std::string, Entry> out;
    const std::string dir = folder();
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return out;
    const unsigned long long ns = namespaceId();
    while (const dirent* de = ::readdir(d)) {
        const std::string id = de->d_name;
        if (!isId(id))
            continue;
        const int fd = ::openat(::dirfd(d), id.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        char text[128] = {};
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        unsigned long long entryNs = 0;
        Entry e;
        char name[32] = {};
        if (n <= 0 || std::sscanf(text, "%llu %d %31s", &entryNs, &e.index, name) != 3 || entryNs != ns)
            continue;
        e.name = name;
        out[id] = e;
    }
    ::closedir(d);
    return out;
}

int record(const std::string& id, const Entry& entry)
{
    if (!prepare())
        return errno ? errno : EIO;
    for (const auto& [old, e] : read())
        if (e.index == entry.index && e.name == entry.name && old != id)
            drop(old);
    const std::string path = folder() + "/" + id, part = path + ".new";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno;
    char text[128];
    const int n = std::snprintf(text, sizeof text, "%llu %d %s\n", namespaceId(), entry.index, entry.name.c_str());
    const bool written = ::write(fd, text, size_t(n)) == n && ::fsync(fd) == 0;
    const int e = errno;
    ::close(fd);
    if (!written || ::rename(part.c_str(), path.c_str()) != 0) {
        const int why = written ? errno : e;
        ::unlink(part.c_str());
        return why ? why : EIO;
    }
    return 0;
}

void drop(const std::string& id)
{
    ::unlink((folder() + "/" + id).c_str());
}

} // namespace tapids
