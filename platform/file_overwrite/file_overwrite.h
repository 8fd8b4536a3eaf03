#pragma once
// A regular file opened for overwriting in place: no truncation (the passes must land on the
// blocks that hold the old bytes), no symlinks followed, every write checked and synced.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace orvane::platform {

class OverwriteFile final {
public:
    OverwriteFile() = default;
    ~OverwriteFile();
    OverwriteFile(const OverwriteFile&) = delete;
    OverwriteFile& operator=(const OverwriteFile&) = delete;

    // Refuses symlinks (also in the last component only), non-regular files and files that
    // cannot be opened read-write.
    bool open(const std::string& path);
    std::int64_t size() const { return m_size; }
    // Writes `length` bytes from offset 0, produced chunk by chunk, then syncs to the device.
    bool writePass(std::int64_t length, const std::function<void(std::span<std::uint8_t>)>& fill);
    void close();

private:
    int m_fd = -1;
    std::int64_t m_size = -1;
};

// Renames within the file's own folder (never across file systems), unlinks the new name and
// syncs the folder. True when the file is gone under both names.
bool renameAndUnlinkInFolder(const std::string& path, const std::string& newBaseName);

} // namespace orvane::platform
