#pragma once
#include <string>

// Folder of the running program with a trailing "/" (needs the application object).
std::string executableDir();
