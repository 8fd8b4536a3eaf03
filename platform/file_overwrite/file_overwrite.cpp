#include "file_overwrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace orvane::platform {

OverwriteFile::~OverwriteFile() { close(); }

bool OverwriteFile::open(const std::string& path)
{
    close();
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode))
        return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat opened {};
    // The name must still be the file that was checked.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != before.st_ino
        || opened.st_dev != before.st_dev) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = opened.st_size;
    return true;
}

bool OverwriteFile::writePass(std::int64_t length, const std::function<void(std::span<std::uint8_t>)>& fill)
{
    if (m_fd < 0 || length < 0)
        return false;
    std::vector<std::uint8_t> chunk(64 * 1024);
    std::int64_t offset = 0;
    while (offset < length) {
        const size_t n = static_cast<size_t>(std::min<std::int64_t>(chunk.size(), length - offset));
        fill(std::span<std::uint8_t>(chunk.data(), n));
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::pwrite(m_fd, chunk.data() + done, n - done, offset + static_cast<std::int64_t>(done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += static_cast<size_t>(w);
        }
        offset += static_cast<std::int64_t>(n);
    }
    // Each pass reaches the device before the next one replaces it in the page cache.
    return ::fsync(m_fd) == 0;
}

void OverwriteFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = -1;
}

bool renameAndUnlinkInFolder(const std::string& path, const std::string& newBaseName)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const std::string target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + newBaseName;
    std::string removed = path;
    // Never over an existing name; when the rename fails the file goes under its own name.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        removed = target;
    const bool gone = ::unlink(removed.c_str()) == 0;
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return gone;
}

} // namespace orvane::platform
