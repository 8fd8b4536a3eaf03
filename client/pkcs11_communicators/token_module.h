#pragma once
#include <string>

class ORXSettings;

// Name of the client setting that names the token's PKCS#11 module.
inline constexpr const char* kTokenModuleSetting = "Pkcs11Module";

// The token module of the client: the setting, else the environment variable
// ORVANE_PKCS11_MODULE, else the vendor's module in the program folder.
std::string clientTokenModulePath(const ORXSettings& settings);
