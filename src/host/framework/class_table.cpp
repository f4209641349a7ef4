// The framework's class provider over its table of coclasses.
#include "host/framework/class_table.h"

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/framework/python_host_interfaces.h"
#include "platform/com_activation.h"
#include "platform/debug_output.h"
#include "platform/environment.h"
#include "platform/module.h"
#include "platform/result_macros.h"
#include "platform/unknwn.h"

namespace framework {

namespace {

// Keyed by class: every object the framework makes asks it once.
std::unordered_map<CLSID, class_creator, guid_hash>& entries()
{
    static std::unordered_map<CLSID, class_creator, guid_hash> table;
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

// The classes of the embedded Python host, which lives in a module of its own so that
// nothing else in the process links the interpreter.
bool is_python_host_class(REFCLSID clsid)
{
    return clsid == CLSID_GPPythonToolRunner || clsid == CLSID_GPPythonToolboxHost || clsid == CLSID_GPScriptRunner ||
           clsid == CLSID_GPInProcessExecutor;
}

// Where the Python host module is: the setting VORN_PYTHON_HOST, else vorn_python_host.so in
// the folder of this library.
std::wstring python_host_module_path()
{
    const DWORD size = GetEnvironmentVariableW(L"VORN_PYTHON_HOST", nullptr, 0);
    if (size > 1) {
        std::wstring value(size, L'\0');
        const DWORD length = GetEnvironmentVariableW(L"VORN_PYTHON_HOST", value.data(), size);
        if (length > 0 && length < size) {
            value.resize(length);
            return value;
        }
    }
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&python_host_module_path), &self))
        return L"vorn_python_host.so";
    std::wstring path(4096, L'\0');
    const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length < path.size() ? length : 0);
    const std::size_t slash = path.rfind(L'/');
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"vorn_python_host.so";
}

// Owned on the heap: asked from class requests that may come from exit callbacks.
struct python_fallback_state {
    std::mutex lock;
    bool tried = false;
};

python_fallback_state& python_fallback()
{
    static python_fallback_state* const held = new python_fallback_state;
    return *held;
}

// Set while this thread asks the class table again on behalf of the fallback, so that the
// fallback never answers its own request.
thread_local bool t_in_python_fallback = false;

HRESULT ask_without_fallback(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    const bool outer = std::exchange(t_in_python_fallback, true);
    const HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, iid, object);
    t_in_python_fallback = outer;
    return hr;
}

// A request for one of the Python host's classes: whatever else the table holds answers
// first; when nothing does, the module is loaded (once per process: a missing or failing
// module is reported to the debugger output and never tried again) and the table is asked
// once more.
HRESULT provide_python_class(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    if (t_in_python_fallback)
        return CLASS_E_CLASSNOTAVAILABLE;
    const HRESULT first = ask_without_fallback(clsid, iid, object);
    if (SUCCEEDED(first))
        return first;
    auto& fallback = python_fallback();
    {
        std::scoped_lock lock(fallback.lock);
        if (!fallback.tried) {
            fallback.tried = true;
            const std::wstring path = python_host_module_path();
            if (LoadLibraryW(path.c_str()) == nullptr) {
                OutputDebugStringW((L"the Python host module does not load: " + path + L"\n").c_str());
                return REGDB_E_CLASSNOTREG;
            }
        }
    }
    // Asked again also when another thread made the one attempt meanwhile.
    return ask_without_fallback(clsid, iid, object);
}

HRESULT provide(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    if (is_python_host_class(clsid))
        return provide_python_class(clsid, iid, object);
    class_creator create;
    {
        std::scoped_lock lock(table_lock());
        const auto found = entries().find(clsid);
        if (found != entries().end())
            create = found->second;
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
    entries().try_emplace(clsid, std::move(create));
}

bool is_framework_class(const CLSID& clsid)
{
    std::scoped_lock lock(table_lock());
    return entries().contains(clsid);
}

HRESULT create_stored_object(REFCLSID clsid, REFIID iid, void** object)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD, iid, object);
}

}  // namespace framework
