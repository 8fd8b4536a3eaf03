/*
 * Chooses the token module's path from the setting, the environment or the program's folder,
 * without checking that the file exists.
 */
#include "pkcs11_module_path.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orvane::pkcs11 {

std::string tokenModulePath(const std::string& configured)
{
    if (!configured.empty())
        return configured;
    // A variable set to empty text counts as unset.
    if (const char* env = std::getenv(kModulePathVariable); env && *env)
        return env;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the current directory stands in for the program folder.
    const std::string dir = ec ? std::string(".") : exe.parent_path().string();
    return dir + "/" + kDefaultModuleName;
}

} // namespace orvane::pkcs11
