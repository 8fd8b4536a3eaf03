#pragma once
#include <QString>

#include <string>

class ORXSettings;

// Name of the client setting that names the token's PKCS#11 module; the configurations'
// pkcs11-providers lines name the same module.
inline constexpr const char* kTokenModuleSetting = "Pkcs11ModulePath";
// The name earlier settings files use; read when the current one is not set.
inline constexpr const char* kLegacyTokenModuleSetting = "Pkcs11Module";

// The token module of the client: the setting, else the environment variable
// ORVANE_PKCS11_MODULE, else the vendor's module in the program folder.
std::string clientTokenModulePath(const ORXSettings& settings);

// A failure of the token layer as the user reads it: its text in the user's language and the
// PKCS#11 module that was tried, so that a wrong or missing module can be seen at once.
QString tokenFailureText(const std::string& error, const std::string& modulePath);
