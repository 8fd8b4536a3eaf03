#pragma once
// A test's own folder under the temporary folder, removed with everything in it when the test
// ends, and a whole file read as bytes.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <stdlib.h>

namespace testfiles {

struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& prefix)
    {
        std::string t = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(t.data()))
            path = t;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Removes `path` and everything in it by the bytes of their names, as a test's last step: Qt's
// own removal decodes names, and leaves a file whose name is not UTF-8 (a CP1251 one) behind.
inline void removeTree(const std::string& path)
{
    std::error_code ec;
    if (!path.empty())
        std::filesystem::remove_all(path, ec);
}

// The same when it goes out of scope: declared after the folder's owner, it runs first.
struct RemovesTree {
    std::string path;
    ~RemovesTree() { removeTree(path); }
};

inline std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace testfiles
