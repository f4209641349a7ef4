// The framework's class provider over its table of coclasses.
#include "host/framework/class_table.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com_activation.h"
#include "platform/result_macros.h"
#include "platform/unknwn.h"

namespace framework {

namespace {

struct class_entry {
    CLSID clsid;
    class_creator create;
};

std::vector<class_entry>& entries()
{
    static std::vector<class_entry> table;
    return table;
}

std::mutex& table_lock()
{
    static std::mutex lock;
    return lock;
}

// A class object made per request; it holds the entry's creator.
class class_factory final : public IClassFactory {
public:
    explicit class_factory(class_creator create) : m_create(std::move(create)) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        RETURN_HR_IF(CLASS_E_NOAGGREGATION, outer != nullptr);
        return com_guard([&] { return m_create(iid, object); });
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> m_refs{0};
    class_creator m_create;
};

HRESULT provide(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    class_creator create;
    {
        std::scoped_lock lock(table_lock());
        for (const auto& entry : entries()) {
            if (entry.clsid == clsid) {
                create = entry.create;
                break;
            }
        }
    }
    if (!create)
        return CLASS_E_CLASSNOTAVAILABLE;
    return com_guard([&]() -> HRESULT {
        auto* factory = new (std::nothrow) class_factory(std::move(create));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, factory);
        factory->AddRef();
        const HRESULT hr = factory->QueryInterface(iid, object);
        factory->Release();
        return hr;
    });
}

// Offers the table while the module is loaded.
struct provider_registration {
    provider_registration() { register_class_provider(&provide, &cookie); }
    ~provider_registration()
    {
        if (cookie != 0)
            revoke_class_provider(cookie);
    }
    DWORD cookie = 0;
};

const provider_registration registration;

}  // namespace

class_registrar::class_registrar(const CLSID& clsid, class_creator create)
{
    std::scoped_lock lock(table_lock());
    for (const auto& entry : entries())
        if (entry.clsid == clsid)
            return;
    entries().push_back({clsid, std::move(create)});
}

bool is_framework_class(const CLSID& clsid)
{
    std::scoped_lock lock(table_lock());
    for (const auto& entry : entries())
        if (entry.clsid == clsid)
            return true;
    return false;
}

HRESULT create_stored_object(REFCLSID clsid, REFIID iid, void** object)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD, iid, object);
}

}  // namespace framework
