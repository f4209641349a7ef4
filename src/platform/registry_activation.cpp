// The registry activation hook and its installation when the platform loads.
#include "platform/registry_activation.h"

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com_activation.h"
#include "platform/module.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "platform/winreg.h"

namespace {

// Longer than any path the loader takes.
constexpr DWORD max_path_chars = 32767;
// The value can change between the size query and the read (another process saves).
constexpr int read_attempts = 4;

using get_class_object_function = HRESULT (*)(REFCLSID clsid, REFIID iid, LPVOID* object);

HRESULT registry_failure(LSTATUS status)
{
    return status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND) ? REGDB_E_CLASSNOTREG : REGDB_E_READREGDB;
}

// The module path registered for `clsid`, or the failure of reading it.
HRESULT registered_module(REFCLSID clsid, std::wstring& path)
{
    wchar_t guid_text[39];
    StringFromGUID2(clsid, guid_text, 39);
    const std::wstring key_path = std::wstring(L"CLSID\\") + guid_text + L"\\InprocServer32";
    unique_hkey key;
    const LSTATUS opened = RegOpenKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, KEY_QUERY_VALUE, key.put());
    RETURN_HR_IF(registry_failure(opened), opened != ERROR_SUCCESS);

    DWORD type = REG_NONE;
    LSTATUS status = static_cast<LSTATUS>(ERROR_MORE_DATA);
    for (int attempt = 0; attempt < read_attempts && status == static_cast<LSTATUS>(ERROR_MORE_DATA); ++attempt) {
        DWORD size = 0;
        status = RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS)
            break;
        RETURN_HR_IF(REGDB_E_CLASSNOTREG, size / sizeof(wchar_t) > max_path_chars + 1);
        path.assign(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>((path.size() - 1) * sizeof(wchar_t));
        status = RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(path.data()), &size);
    }
    RETURN_HR_IF(registry_failure(status), status != ERROR_SUCCESS);
    RETURN_HR_IF(REGDB_E_CLASSNOTREG, type != REG_SZ && type != REG_EXPAND_SZ);
    path.resize(std::wcslen(path.c_str()));
    RETURN_HR_IF(REGDB_E_CLASSNOTREG, path.empty());
    return S_OK;
}

// The modules that served a class object, each holding the one reference that keeps it.
struct served_modules {
    std::mutex mutex;
    std::vector<HMODULE> modules;
};

// Never destroyed: objects of these modules may be released while the process exits.
served_modules& served()
{
    static served_modules* const instance = new served_modules;
    return *instance;
}

// Keeps `module` loaded for good, with one reference however often it serves. Should the
// list not grow, the module keeps this call's reference unrecorded, which is as good.
void keep_loaded(HMODULE module) noexcept
{
    served_modules& s = served();
    bool known = false;
    try {
        std::scoped_lock lock(s.mutex);
        known = std::find(s.modules.begin(), s.modules.end(), module) != s.modules.end();
        if (!known)
            s.modules.push_back(module);
    } catch (...) {
        known = false;
    }
    if (known)
        FreeLibrary(module);
}

[[maybe_unused]] const registry_activation_hook g_hook_before = set_registry_activation_hook(&registry_activation);

}  // namespace

HRESULT registry_activation(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    RETURN_HR_IF(E_INVALIDARG, object == nullptr);
    *object = nullptr;
    return com_guard([&]() -> HRESULT {
        std::wstring path;
        RETURN_IF_FAILED(registered_module(clsid, path));
        const HMODULE module = LoadLibraryW(path.c_str());
        RETURN_HR_IF_NULL(CO_E_DLLNOTFOUND, module);
        const auto get_class_object = reinterpret_cast<get_class_object_function>(GetProcAddress(module, "DllGetClassObject"));
        if (get_class_object == nullptr) {
            FreeLibrary(module);
            return CO_E_ERRORINDLL;
        }
        const HRESULT hr = get_class_object(clsid, iid, object);
        if (FAILED(hr) || *object == nullptr) {
            *object = nullptr;
            FreeLibrary(module);
            return FAILED(hr) ? hr : E_NOINTERFACE;
        }
        keep_loaded(module);
        return hr;
    });
}
