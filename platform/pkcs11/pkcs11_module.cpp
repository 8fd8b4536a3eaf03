/*
 * Keeps a process-wide registry of loaded PKCS#11 modules, keyed by path. acquireModule opens the
 * library, finds its function list, initialises it and records whether this code did the
 * initialising; reinitializeModule and finalizeModules finalise only what that record says is
 * ours. The public functions all take the same non-recursive mutex, so none of them may be called
 * while it is held.
 */
#include "pkcs11_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace orvane::pkcs11 {
namespace {

// The PKCS#11 3.0 interface record; p11-kit's header predates it.
struct InterfaceRecord {
    CK_UTF8CHAR* name;
    void* functionList;
    CK_FLAGS flags;
};
using GetInterfaceFn = CK_RV (*)(CK_UTF8CHAR*, CK_VERSION*, InterfaceRecord**, CK_FLAGS);

struct LoadedModule {
    void* handle = nullptr;
    CK_FUNCTION_LIST_PTR functions = nullptr;
    bool ownsInitialisation = false; // false when someone else in the process initialised it
};

std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::string, LoadedModule>& registry()
{
    static auto* modules = new std::map<std::string, LoadedModule>; // outlives static destructors
    return *modules;
}

void finalizeAtExit() { finalizeModules(); }

CK_FUNCTION_LIST_PTR entryPoint(void* handle)
{
    if (auto getInterface = reinterpret_cast<GetInterfaceFn>(::dlsym(handle, "C_GetInterface"))) {
        InterfaceRecord* iface = nullptr;
        CK_UTF8CHAR name[] = "PKCS 11";
        // A null version asks for the module's default one, and flags of 0 demand no special
        // features. Any failure here falls through to C_GetFunctionList.
        if (getInterface(name, nullptr, &iface, 0) == CKR_OK && iface && iface->functionList)
            return static_cast<CK_FUNCTION_LIST_PTR>(iface->functionList); // 3.0 list starts as 2.x
    }
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(handle, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR list = nullptr;
    if (getList && getList(&list) == CKR_OK)
        return list;
    return nullptr;
}

CK_RV initialize(CK_FUNCTION_LIST_PTR list)
{
    // Several threads may use the module (key generation runs on a pool thread).
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    CK_RV rv = list->C_Initialize(&args);
    // A module that cannot use the system's locks answers CKR_CANT_LOCK; null arguments drop the
    // request for locking.
    if (rv == CKR_CANT_LOCK)
        rv = list->C_Initialize(nullptr);
    return rv;
}

} // namespace

ModuleStatus acquireModule(const std::string& path, CK_FUNCTION_LIST_PTR* functions)
{
    // Held through loading and initialisation, so two threads asking for the same new path cannot
    // both load it.
    std::lock_guard lock(registryMutex());
    *functions = nullptr;
    auto& modules = registry();
    if (auto it = modules.find(path); it != modules.end()) {
        *functions = it->second.functions;
        return ModuleStatus::Ok;
    }
    if (path.empty())
        return ModuleStatus::LoadFailed;
    // RTLD_NOW makes unresolved symbols fail here and not in a later call. RTLD_LOCAL keeps the C_
    // names, which modules have in common, from reaching other libraries.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return ModuleStatus::LoadFailed;
    CK_FUNCTION_LIST_PTR list = entryPoint(handle);
    if (!list || !list->C_Initialize) {
        ::dlclose(handle);
        return ModuleStatus::LoadFailed;
    }
    const CK_RV rv = initialize(list);
    // An already initialised module is usable, but it is stored with ownsInitialisation false so
    // that its real owner's state is never finalised from here.
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        ::dlclose(handle);
        return ModuleStatus::InitFailed;
    }
    // Registered after the module's own static objects, so it runs before they go; a second
    // run finds nothing left to finalise.
    std::atexit(finalizeAtExit);
    modules[path] = LoadedModule{handle, list, rv == CKR_OK};
    *functions = list;
    return ModuleStatus::Ok;
}

bool moduleLoaded(CK_FUNCTION_LIST_PTR functions)
{
    std::lock_guard lock(registryMutex());
    // Only pointers are compared and functions is never dereferenced, so a list from an unloaded
    // module may be passed.
    for (const auto& [path, module] : registry())
        if (module.functions == functions)
            return true;
    return false;
}

bool reinitializeModule(const std::string& path)
{
    std::lock_guard lock(registryMutex());
    auto& modules = registry();
    const auto it = modules.find(path);
    if (it == modules.end() || !it->second.ownsInitialisation || !it->second.functions->C_Finalize)
        return false;
    it->second.functions->C_Finalize(nullptr);
    // On success the entry and its function list pointer stay the same, so copies held by callers
    // remain usable.
    if (initialize(it->second.functions) == CKR_OK)
        return true;
    ::dlclose(it->second.handle);
    // With the entry gone, moduleLoaded answers false for the old list, whose code may no longer
    // be mapped.
    modules.erase(it);
    return false;
}

void finalizeModules()
{
    std::lock_guard lock(registryMutex());
    auto& modules = registry();
    for (auto& [path, module] : modules) {
        if (module.ownsInitialisation && module.functions->C_Finalize)
            module.functions->C_Finalize(nullptr);
        ::dlclose(module.handle);
    }
    modules.clear();
}

} // namespace orvane::pkcs11
