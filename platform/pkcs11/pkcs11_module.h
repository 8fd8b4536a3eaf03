#pragma once
// Loading of PKCS#11 modules. A module is loaded and initialised once per process and path and
// stays so until finalizeModules() or process exit: PKCS#11 initialisation is process-wide, so
// finalising it while another user (a key-generation task, a token-bound key) still works
// would pull the module out from under it.
#include <p11-kit/pkcs11.h>

#include <string>

namespace orvane::pkcs11 {

enum class ModuleStatus {
    Ok,
    LoadFailed, // not found, not a library, or no PKCS#11 entry point
    InitFailed, // C_Initialize refused
};

// The function list of the module at path, loading and initialising it on first use.
// "PKCS 11" through C_GetInterface first, C_GetFunctionList when that is missing or fails.
[[nodiscard]] ModuleStatus acquireModule(const std::string& path, CK_FUNCTION_LIST_PTR* functions);

// Whether the function list belongs to a module that is still loaded: sessions of a module
// finalised since must not be touched.
bool moduleLoaded(CK_FUNCTION_LIST_PTR functions);

// C_Finalize and C_Initialize again the module at path, which then lists its tokens anew: a
// module may keep a token that was removed as broken even once it is back (SoftHSM2 does).
// Only for a caller that knows no session of the module is open in the process. False when
// this process did not initialise it, or it does not initialise again (it is then unloaded,
// and the next acquireModule loads it afresh).
bool reinitializeModule(const std::string& path);

// C_Finalize and unload every module loaded so far. Runs at process exit by itself; tests
// call it to start the next case with freshly initialised modules.
void finalizeModules();

} // namespace orvane::pkcs11
