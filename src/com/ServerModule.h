// The in-process server as a whole: its class-object map, the entry routine's attach and
// detach steps, and the rule that decides whether the module may be unloaded.
//
// Load and unload order, which the rest of the library relies on: the map is filled (one
// factory per class) before the entry routine's attach; at detach the exit callbacks run
// first, newest first, then the localized resource module is freed, and only after that is
// the map destroyed, releasing every factory. A ServerModule gives this order by itself: the
// map is its first member, so it is made before and destroyed after the entry routine runs.
#pragma once

#include <span>

#include "com/ClassObjectMap.h"
#include "platform/com_activation.h"
#include "platform/module.h"

namespace vorn {

// Services of other parts of the system that the entry routine calls.
struct ServerModuleHooks {
    // The localized resource module of `module` (a loaded module the server then owns and
    // frees at detach), or null when there is none. Null hook: none.
    HMODULE (*localized_resource_module)(HMODULE module) = nullptr;
    // Runs the library's exit callbacks, newest first; never throws. Null hook: none.
    void (*run_exit_callbacks)() = nullptr;
    // Offered to the process's class table from attach to detach, so that activation by class
    // identifier finds the map's classes. Null: not offered.
    class_object_provider provider = nullptr;
    // Installs what the library plugs into itself (the content layer's hooks of the toolbox
    // life cycle); run at attach, after the resource module is known. Never throws; a
    // failure (which it has reported itself) fails the attach. Null hook: none.
    HRESULT (*install_library_hooks)() = nullptr;
};

class ServerModule {
public:
    // Fills the map (see ClassObjectMap); never throws.
    ServerModule(std::span<const ClassObjectMapDefinition> classes, std::span<ClassObjectMapEntry> entries,
                 ServerModuleHooks hooks) noexcept;
    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;

    // The entry routine. DLL_PROCESS_ATTACH keeps `module`, takes the resource module (the
    // localized one, else `module` itself) and installs the library's hooks;
    // DLL_PROCESS_DETACH runs the exit callbacks and then frees a localized resource module.
    // FALSE when the hooks could not be installed: the module is then half wired, is not
    // offered to activation, and serves no class (a loader that cannot refuse the load keeps
    // a module that creates nothing). Else TRUE.
    BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) noexcept;

    // DllGetClassObject; CO_E_ERRORINDLL with no object for every class after a failed
    // attach.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) noexcept;
    // DllCanUnloadNow: lets each singleton factory drop the calling thread's unshared
    // instance, then S_OK when the live-object count and ATL's module lock count are both 0,
    // else S_FALSE.
    HRESULT CanUnloadNow() noexcept;

    // Set at attach, null before.
    HMODULE ModuleHandle() const noexcept { return m_module; }
    // Where the library's resource texts come from; set at attach.
    HMODULE ResourceModule() const noexcept { return m_resource_module; }
    const ClassObjectMap& Map() const noexcept { return m_map; }

private:
    ClassObjectMap m_map;
    ServerModuleHooks m_hooks;
    HMODULE m_module = nullptr;
    HMODULE m_resource_module = nullptr;
    DWORD m_provider_cookie = 0;
    bool m_attach_failed = false;
};

}  // namespace vorn
