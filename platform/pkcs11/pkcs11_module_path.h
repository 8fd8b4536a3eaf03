#pragma once
#include <string>

namespace orvane::pkcs11 {

// Environment variable that names the token module when the client setting is empty.
inline constexpr const char* kModulePathVariable = "ORVANE_PKCS11_MODULE";
// File name of the token vendor's module in the program folder.
inline constexpr const char* kDefaultModuleName = "libRe337VovudeziD.so";

// The PKCS#11 module to load: the configured path when given, else the environment variable,
// else the vendor's module in the folder of the running program.
std::string tokenModulePath(const std::string& configured = {});

} // namespace orvane::pkcs11
