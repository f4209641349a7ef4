/*
 * Ties the class-object map to the module's life cycle. Attach sets the module handles, installs
 * the hooks and then offers the classes to activation; detach undoes this, and a failed attach is
 * remembered so that class requests are refused.
 */
#include "com/ServerModule.h"

#include "com/Unknown.h"
#include "platform/atl/atlbase.h"

namespace vorn {

ServerModule::ServerModule(std::span<const ClassObjectMapDefinition> classes, std::span<ClassObjectMapEntry> entries,
                           ServerModuleHooks hooks) noexcept
    : m_map(classes, entries), m_hooks(hooks)
{
}

BOOL ServerModule::DllMain(HINSTANCE module, DWORD reason, LPVOID) noexcept
{
    switch (reason) {
    case DLL_PROCESS_ATTACH: {
        DisableThreadLibraryCalls(module);
        m_module = module;
        HMODULE localized = m_hooks.localized_resource_module != nullptr ? m_hooks.localized_resource_module(module) : nullptr;
        m_resource_module = localized != nullptr ? localized : module;
        m_attach_failed = m_hooks.install_library_hooks != nullptr && FAILED(m_hooks.install_library_hooks());
        // Returning before registration leaves the provider cookie 0, so a later detach has
        // nothing to revoke.
        if (m_attach_failed)
            return FALSE;
        if (m_hooks.provider != nullptr)
            register_class_provider(m_hooks.provider, &m_provider_cookie);
        break;
    }
    case DLL_PROCESS_DETACH:
        if (m_hooks.run_exit_callbacks != nullptr)
            m_hooks.run_exit_callbacks();
        // Without a localized module the resource handle equals m_module, which was not loaded
        // here and must not be freed.
        if (m_resource_module != nullptr && m_resource_module != m_module)
            FreeLibrary(m_resource_module);
        m_resource_module = nullptr;
        if (m_provider_cookie != 0)
            revoke_class_provider(m_provider_cookie);
        m_provider_cookie = 0;
        break;
    default:
        break;
    }
    return TRUE;
}

HRESULT ServerModule::GetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) noexcept
{
    if (m_attach_failed) {
        if (object != nullptr)
            *object = nullptr;
        return CO_E_ERRORINDLL;
    }
    return m_map.GetClassObjectFromMap(clsid, iid, object);
}

HRESULT ServerModule::CanUnloadNow() noexcept
{
    // This must precede the count: a cached singleton built on Unknown is itself a live object, so
    // an idle one would otherwise turn a count of 0 into 1 and give S_FALSE.
    m_map.ReleaseSingletonThreadInstances();
    const LONG atl_locks = _pAtlModule != nullptr ? _pAtlModule->GetLockCount() : 0;
    return LiveObjectCount() > 0 || atl_locks > 0 ? S_FALSE : S_OK;
}

}  // namespace vorn
