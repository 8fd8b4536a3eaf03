#pragma once
// Whether a shared library exports a function, read from its dynamic symbol table without
// loading it (loading runs the library's own code as root).
#include <QString>

// True when the ELF file open at `fd` defines the global function `symbol` in its dynamic
// symbol table. Anything that is not a well-formed ELF shared object of this machine is false.
bool exportsFunction(int fd, const char* symbol);
