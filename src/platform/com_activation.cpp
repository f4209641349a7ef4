/*
 * Keeps one process-wide table of class objects, providers and a hook, and answers activation
 * requests from it. CoCreateInstance goes through CoGetClassObject to find_class_object, which
 * copies what it needs under the table's mutex and calls out only after leaving it. The register
 * and revoke functions change the table under the same mutex, and the cookie a registration hands
 * out is what its revoke function needs to find the entry again.
 */
#include "platform/com_activation.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/result_macros.h"

namespace {

struct class_registration {
    CLSID clsid;
    DWORD context;
    DWORD flags;
    DWORD cookie;
    com_ptr<IUnknown> factory;
};

struct provider_registration {
    class_object_provider provider;
    DWORD cookie;
};

// The mutex guards every field below it. It is not recursive, so foreign code called while it is
// held could deadlock by coming back into these functions.
struct class_table {
    std::mutex mutex;
    // Shared so that a lookup keeps the class object alive after leaving the lock, even
    // when the registration is revoked meanwhile.
    std::vector<std::shared_ptr<const class_registration>> classes;
    // Replaced whole on every change, never changed in place, so that a lookup takes the
    // list it asks with one counted reference instead of a copy.
    std::shared_ptr<const std::vector<provider_registration>> providers =
        std::make_shared<const std::vector<provider_registration>>();
    registry_activation_hook hook = nullptr;
    DWORD last_cookie = 0;

    // Under the lock. Skips 0 and cookies still in use, should the counter ever wrap.
    DWORD new_cookie()
    {
        // Class objects and providers draw from one number sequence, so a live provider's cookie
        // passed to CoRevokeClassObject matches nothing. After 0xFFFFFFFF the increment gives 0,
        // which is skipped, and then 1, which is taken only if no entry holds it.
        for (;;) {
            const DWORD cookie = ++last_cookie;
            const bool used = cookie == 0
                || std::any_of(classes.begin(), classes.end(), [&](const auto& c) { return c->cookie == cookie; })
                || std::any_of(providers->begin(), providers->end(), [&](const auto& p) { return p.cookie == cookie; });
            if (!used)
                return cookie;
        }
    }
};

// Never destroyed: modules register and revoke from their own static constructors and
// destructors, in an order relative to ours that nobody controls.
class_table& table()
{
    static class_table* const instance = new class_table;
    return *instance;
}

HRESULT find_class_object(REFCLSID clsid, DWORD context, REFIID iid, LPVOID* object)
{
    std::shared_ptr<const class_registration> found;
    std::shared_ptr<const std::vector<provider_registration>> providers;
    registry_activation_hook hook = nullptr;
    {
        class_table& t = table();
        std::scoped_lock lock(t.mutex);
        // Searching from the back finds the latest registration: with cookies 1 and 2 for one
        // class, 2 answers until it is revoked, then 1 again.
        const auto it = std::find_if(t.classes.rbegin(), t.classes.rend(), [&](const auto& c) {
            return c->clsid == clsid && (c->context & CLSCTX_INPROC_SERVER) != 0;
        });
        if (it != t.classes.rend()) {
            found = *it;
        } else {
            // Filled in only when no class object matched. With CLSCTX_NO_CODE_DOWNLOAD the local
            // hook stays null, so a class no provider knows ends in REGDB_E_CLASSNOTREG.
            providers = t.providers;
            if ((context & CLSCTX_NO_CODE_DOWNLOAD) == 0)
                hook = t.hook;
        }
    }
    // A registered class object is final: if it lacks the interface, its failure is returned and
    // no provider is asked.
    if (found)
        return found->factory->QueryInterface(iid, object);
    if (providers) {
        for (const provider_registration& p : *providers) {
            *object = nullptr;
            const HRESULT hr = p.provider(clsid, iid, object);
            // Success and every other failure both end the search here; a provider that knows the
            // class but fails is not passed over for the next one.
            if (hr != CLASS_E_CLASSNOTAVAILABLE)
                return hr;
        }
    }
    *object = nullptr;
    if (hook != nullptr)
        return hook(clsid, iid, object);
    return REGDB_E_CLASSNOTREG;
}

}  // namespace

HRESULT CoInitialize(LPVOID) { return S_OK; }

HRESULT CoInitializeEx(LPVOID, DWORD) { return S_OK; }

void CoUninitialize() {}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID server_info, REFIID iid, LPVOID* object)
{
    RETURN_HR_IF(E_INVALIDARG, object == nullptr);
    *object = nullptr;
    RETURN_HR_IF(E_INVALIDARG, server_info != nullptr);
    // CLSCTX_LOCAL_SERVER alone (0x4 & 0x1 = 0) is turned away here, before the table is touched.
    RETURN_HR_IF(REGDB_E_CLASSNOTREG, (context & CLSCTX_INPROC_SERVER) == 0);
    const HRESULT hr = com_guard([&] { return find_class_object(clsid, context, iid, object); });
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    com_ptr<IClassFactory> factory;
    RETURN_IF_FAILED(CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.put_void()));
    // Covers a class object that reports success but leaves the pointer null, which the next call
    // would dereference.
    RETURN_HR_IF(E_NOINTERFACE, !factory);
    const HRESULT hr = factory->CreateInstance(outer, iid, object);
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, LPDWORD cookie)
{
    RETURN_HR_IF(E_INVALIDARG, cookie == nullptr);
    *cookie = 0;
    RETURN_HR_IF(E_INVALIDARG, factory == nullptr);
    return com_guard([&] {
        // Declared before the lock, so if a later step throws, the lock is released first and the
        // factory reference after it.
        auto entry = std::make_shared<class_registration>(class_registration{clsid, context, flags, 0, com_ptr<IUnknown>(factory)});
        class_table& t = table();
        std::scoped_lock lock(t.mutex);
        // With room made first, the push_back below cannot fail for memory, so a failure leaves
        // the list of registrations as it was.
        t.classes.reserve(t.classes.size() + 1);
        entry->cookie = t.new_cookie();
        t.classes.push_back(std::move(entry));
        *cookie = t.classes.back()->cookie;
        return S_OK;
    });
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    // Declared outside the block so that it outlives the lock; the factory's Release may run
    // foreign code.
    std::shared_ptr<const class_registration> removed;
    {
        class_table& t = table();
        std::scoped_lock lock(t.mutex);
        const auto it = std::find_if(t.classes.begin(), t.classes.end(), [&](const auto& c) { return c->cookie == cookie; });
        RETURN_HR_IF(E_INVALIDARG, cookie == 0 || it == t.classes.end());
        // The move leaves a null pointer in the list, so the erase must follow under the same
        // lock: searches dereference every entry.
        removed = std::move(*it);
        t.classes.erase(it);
    }
    // The class object is released here, outside the lock, unless a lookup still holds it.
    return S_OK;
}

HRESULT register_class_provider(class_object_provider provider, LPDWORD cookie)
{
    RETURN_HR_IF(E_INVALIDARG, cookie == nullptr);
    *cookie = 0;
    RETURN_HR_IF(E_INVALIDARG, provider == nullptr);
    return com_guard([&] {
        class_table& t = table();
        std::scoped_lock lock(t.mutex);
        const DWORD new_cookie = t.new_cookie();
        // Lookups already walking the old list keep it alive and unchanged. If copying or growing
        // throws, the table still holds the old list.
        auto grown = std::make_shared<std::vector<provider_registration>>(*t.providers);
        grown->push_back({provider, new_cookie});
        t.providers = std::move(grown);
        *cookie = new_cookie;
        return S_OK;
    });
}

HRESULT revoke_class_provider(DWORD cookie)
{
    class_table& t = table();
    std::scoped_lock lock(t.mutex);
    const auto it = std::find_if(t.providers->begin(), t.providers->end(), [&](const auto& p) { return p.cookie == cookie; });
    RETURN_HR_IF(E_INVALIDARG, cookie == 0 || it == t.providers->end());
    return com_guard([&] {
        auto shrunk = std::make_shared<std::vector<provider_registration>>();
        // Cannot wrap below 0, since the check above proved that the list holds at least the entry
        // being removed. The others keep their order: revoking 3 from 1, 3, 4 leaves 1, 4.
        shrunk->reserve(t.providers->size() - 1);
        for (const auto& p : *t.providers)
            if (p.cookie != cookie)
                shrunk->push_back(p);
        t.providers = std::move(shrunk);
        return S_OK;
    });
}

registry_activation_hook set_registry_activation_hook(registry_activation_hook hook)
{
    class_table& t = table();
    std::scoped_lock lock(t.mutex);
    // The swap is one step under the lock, so the caller gets exactly the hook it replaced and can
    // set it again later.
    return std::exchange(t.hook, hook);
}
