#pragma once
// A test's own folder under the temporary folder, removed with everything in it when the test
// ends, a whole file read as bytes, and a SoftHSM2 configuration of the test's own.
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

// In `dir`, softhsm2.conf: a SoftHSM2 configuration whose token folder is `dir`/tokens (made
// when missing); its path, empty when it cannot be written. A test's own tokens live there, and
// what a program it runs as root opens (openvpn with a token's lines, also through p11-kit's
// proxy when no module is named) looks only there: with the system's configuration root opens
// every user's token in the system's folder and writes in it (SoftHSM2 makes a token's missing
// `generation` file as it opens the token, also one a user's deletion of it has just removed,
// which then fails on the root-owned file).
inline std::filesystem::path privateSoftHsmConf(const std::filesystem::path& dir)
{
    std::error_code ec;
    const std::filesystem::path tokens = dir / "tokens";
    if (!std::filesystem::create_directories(tokens, ec) && !std::filesystem::is_directory(tokens))
        return {};
    const std::filesystem::path conf = dir / "softhsm2.conf";
    std::ofstream out(conf, std::ios::binary | std::ios::trunc);
    out << "directories.tokendir = " << tokens.string() << "\nobjectstore.backend = file\nlog.level = ERROR\n";
    out.close();
    return out ? conf : std::filesystem::path();
}

} // namespace testfiles
