#include "com/self_registration.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/class_ids.h"
#include "host/qorebase/Create.h"
#include "platform/com_activation.h"
#include "platform/comcat.h"
#include "platform/format.h"
#include "platform/module.h"
#include "platform/progid.h"
#include "platform/registry_store.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "platform/winreg.h"

namespace vorn {

namespace {

constexpr REGSAM create_access = KEY_READ | KEY_WRITE;
constexpr REGSAM delete_access = KEY_ALL_ACCESS;
constexpr long progid_version = 1;
// The class context the component categories manager is created with.
constexpr DWORD category_manager_context = CLSCTX_ALL;
constexpr LCID category_locale = 1033;
constexpr std::size_t max_category_description = 127;
constexpr DWORD max_subkey_name_chars = 260;
// Longer than any path a module can have.
constexpr DWORD max_module_path_chars = 32767;

std::wstring FormatGuid(REFGUID guid)
{
    return text::format(L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2, guid.Data3,
                        guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                        guid.Data4[6], guid.Data4[7]);
}

std::wstring ClassKeyPath(REFCLSID clsid) { return text::format(L"CLSID\\%s", FormatGuid(clsid)); }

bool CreateRegistryKey(HKEY parent, const std::wstring& path, unique_hkey& key, DWORD* disposition = nullptr)
{
    return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, create_access, nullptr,
                           key.put(), disposition)
        == ERROR_SUCCESS;
}

bool OpenRegistryKey(HKEY parent, const std::wstring& path, unique_hkey& key)
{
    return RegOpenKeyExW(parent, path.c_str(), 0, delete_access, key.put()) == ERROR_SUCCESS;
}

// A REG_SZ with its own length; a null name is the default value.
bool SetText(HKEY key, const wchar_t* name, const std::wstring& value)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)))
        == ERROR_SUCCESS;
}

bool CreateKeyWithDefault(HKEY parent, const std::wstring& path, const std::wstring& value)
{
    unique_hkey key;
    return CreateRegistryKey(parent, path, key) && SetText(key.get(), nullptr, value);
}

// The full path of the module's file, never cut short; none for a null or unknown module.
std::optional<std::wstring> ModuleFileName(HMODULE module)
{
    if (module == nullptr)
        return std::nullopt;
    std::vector<wchar_t> buffer(261);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::nullopt;
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        if (buffer.size() > max_module_path_chars)
            return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

const wchar_t* ThreadingModelText(int model)
{
    switch (model) {
    case threading_apartment:
        return L"Apartment";
    case threading_free:
        return L"Free";
    case threading_both:
        return L"Both";
    default:
        return nullptr;
    }
}

com_ptr<ICatRegister> CategoryManager()
{
    com_ptr<ICatRegister> manager;
    if (FAILED(AfCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, category_manager_context, IID_ICatRegister,
                                manager.put_void())))
        manager = nullptr;
    return manager;
}

HRESULT RegisterImplementedCategory(REFCLSID clsid, REFCATID category)
{
    com_ptr<ICatRegister> manager = CategoryManager();
    RETURN_HR_IF_NULL(E_FAIL, manager.get());
    CATID catid = category;
    return manager->RegisterClassImplCategories(clsid, 1, &catid);
}

HRESULT UnregisterImplementedCategory(REFCLSID clsid, REFCATID category)
{
    com_ptr<ICatRegister> manager = CategoryManager();
    RETURN_HR_IF_NULL(E_FAIL, manager.get());
    CATID catid = category;
    return manager->UnRegisterClassImplCategories(clsid, 1, &catid);
}

// Deletes root\path and everything below it.
bool DeleteKeyTree(HKEY root, const std::wstring& path)
{
    unique_hkey key;
    if (!OpenRegistryKey(root, path, key))
        return false;
    for (;;) {
        wchar_t name[max_subkey_name_chars + 1];
        DWORD chars = max_subkey_name_chars + 1;
        if (RegEnumKeyExW(key.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // The key cannot go while a subkey stays, so the deletion below then fails too.
        if (!DeleteKeyTree(key.get(), name))
            break;
    }
    key.reset();
    return RegDeleteKeyW(root, path.c_str()) == ERROR_SUCCESS;
}

// Removes the registration of the class under the prefix of the ProgID registered for it
// now. `name` is a class name or a ProgID; its class part follows its first '.'.
bool UnregisterClass(std::wstring_view name, REFCLSID clsid)
{
    const std::size_t dot = name.find(L'.');
    const std::wstring class_part(dot == std::wstring_view::npos ? name : name.substr(dot + 1));

    unique_cotaskmem<wchar_t> registered;
    const HRESULT hr = ProgIDFromCLSID(clsid, registered.put());
    if (hr == REGDB_E_CLASSNOTREG)
        return true;
    if (FAILED(hr))
        return false;
    const std::wstring_view progid = registered.get();
    const std::size_t registered_dot = progid.find(L'.');
    if (registered_dot == std::wstring_view::npos)
        return true;
    // The prefix names keys to delete: one that would reach below another key is no prefix.
    const std::wstring prefix(progid.substr(0, registered_dot));
    if (prefix.empty() || prefix.find(L'\\') != std::wstring::npos)
        return false;

    unique_hkey classes;
    return OpenRegistryKey(HKEY_CLASSES_ROOT, L"CLSID", classes) && DeleteKeyTree(classes.get(), FormatGuid(clsid))
        && DeleteKeyTree(HKEY_CLASSES_ROOT, text::format(L"%s.%s", prefix, class_part))
        && DeleteKeyTree(HKEY_CLASSES_ROOT, text::format(L"%s.%s.%ld", prefix, class_part, progid_version));
}

bool RegisterClsidKey(const std::wstring& progid, REFCLSID clsid, int threading_model,
                      const std::optional<std::wstring>& module_path)
{
    UnregisterClass(progid, clsid);
    unique_hkey class_key;
    if (!CreateRegistryKey(HKEY_CLASSES_ROOT, ClassKeyPath(clsid), class_key) || !SetText(class_key.get(), nullptr, progid))
        return false;
    const wchar_t* model = ThreadingModelText(threading_model);
    if (!module_path || model == nullptr)
        return false;
    unique_hkey server;
    return CreateRegistryKey(class_key.get(), L"InprocServer32", server) && SetText(server.get(), nullptr, *module_path)
        && SetText(server.get(), L"ThreadingModel", model);
}

bool RegisterProgIds(REFCLSID clsid, const wchar_t* name, int threading_model,
                     const std::optional<std::wstring>& module_path)
{
    const std::wstring progid = text::format(L"%s.%s", progid_prefix, name);
    const std::wstring versioned = text::format(L"%s.%s.%ld", progid_prefix, name, progid_version);
    const std::wstring clsid_text = FormatGuid(clsid);
    if (!RegisterClsidKey(progid, clsid, threading_model, module_path))
        return false;

    unique_hkey key;
    if (!CreateRegistryKey(HKEY_CLASSES_ROOT, progid, key) || !SetText(key.get(), nullptr, progid)
        || !CreateKeyWithDefault(key.get(), L"CLSID", clsid_text) || !CreateKeyWithDefault(key.get(), L"CurVer", versioned))
        return false;
    // The versioned ProgID's default is the version-independent text, not a description.
    if (!CreateRegistryKey(HKEY_CLASSES_ROOT, versioned, key) || !SetText(key.get(), nullptr, progid)
        || !CreateKeyWithDefault(key.get(), L"CLSID", clsid_text))
        return false;
    if (!OpenRegistryKey(HKEY_CLASSES_ROOT, ClassKeyPath(clsid), key)
        || !CreateKeyWithDefault(key.get(), L"VersionIndependentProgID", progid)
        || !CreateKeyWithDefault(key.get(), L"ProgID", versioned)
        || !CreateKeyWithDefault(key.get(), L"TypeLib", FormatGuid(LIBID_vornGeoprocessing)))
        return false;
    key.reset();
    return SUCCEEDED(RegisterImplementedCategory(clsid, CATID_Programmable));
}

bool RegisterExtendedErrors(REFCLSID clsid, REFCLSID error_class)
{
    unique_hkey errors;
    if (!CreateRegistryKey(HKEY_CLASSES_ROOT, text::format(L"CLSID\\%s\\ExtendedErrors", FormatGuid(clsid)), errors))
        return false;
    unique_cotaskmem<wchar_t> progid;
    const std::wstring description = SUCCEEDED(ProgIDFromCLSID(error_class, progid.put())) ? std::wstring(progid.get())
                                                                                            : L"Error Lookup Service";
    return CreateKeyWithDefault(errors.get(), FormatGuid(error_class), description);
}

HRESULT RegisterCategoryEntry(const ClassObjectMapEntry& entry)
{
    RETURN_HR_IF(E_INVALIDARG, entry.categories[0] == nullptr);
    com_ptr<ICatRegister> manager = CategoryManager();
    RETURN_HR_IF_NULL(E_FAIL, manager.get());
    CATEGORYINFO info{};
    info.catid = *entry.categories[0];
    info.lcid = category_locale;
    std::wstring_view(entry.name).copy(info.szDescription, max_category_description);
    return manager->RegisterCategories(1, &info);
}

HRESULT UnregisterCategoryEntry(const ClassObjectMapEntry& entry)
{
    RETURN_HR_IF(E_INVALIDARG, entry.categories[0] == nullptr);
    com_ptr<ICatRegister> manager = CategoryManager();
    RETURN_HR_IF_NULL(E_FAIL, manager.get());
    CATID catid = *entry.categories[0];
    return manager->UnRegisterCategories(1, &catid);
}

HRESULT RegisterClassEntry(const ClassObjectMapEntry& entry, const std::optional<std::wstring>& module_path)
{
    if (!RegisterProgIds(*entry.clsid, entry.name, entry.threading_model, module_path))
        return SELFREG_E_CLASS;
    for (const CATID* category : entry.categories) {
        if (category == nullptr)
            break;
        RETURN_HR_IF(E_FAIL, FAILED(RegisterImplementedCategory(*entry.clsid, *category)));
    }
    RETURN_HR_IF(E_FAIL, entry.error_lookup != nullptr && !RegisterExtendedErrors(*entry.clsid, *entry.error_lookup));
    return S_OK;
}

HRESULT UnregisterClassEntry(const ClassObjectMapEntry& entry)
{
    for (const CATID* category : entry.categories) {
        if (category == nullptr)
            break;
        RETURN_HR_IF(E_FAIL, FAILED(UnregisterImplementedCategory(*entry.clsid, *category)));
    }
    RETURN_HR_IF(SELFREG_E_CLASS, !UnregisterClass(entry.name, *entry.clsid));
    return S_OK;
}

// The entries the walks visit: those before the first without a name, or a class entry
// without a class identifier.
bool EndsWalk(const ClassObjectMapEntry& entry)
{
    return entry.name == nullptr || (entry.category_entry == 0 && entry.clsid == nullptr);
}

// Saves the changes of a walk that answered `hr`: a store that cannot be saved keeps none of
// them, and fails the walk as it fails a class whose keys cannot be written.
HRESULT SavedWalk(registry_batch& batch, HRESULT hr)
{
    const DWORD saved = batch.commit();
    return saved == ERROR_SUCCESS || FAILED(hr) ? hr : SELFREG_E_CLASS;
}

}  // namespace

HRESULT RegisterServerFromMap(std::span<const ClassObjectMapEntry> entries, HMODULE module) noexcept
{
    return com_guard([&]() -> HRESULT {
        if (entries.empty() || EndsWalk(entries.front()))
            return S_OK;
        const std::optional<std::wstring> module_path = ModuleFileName(module);
        registry_batch batch;
        HRESULT hr = S_OK;
        for (const ClassObjectMapEntry& entry : entries) {
            if (FAILED(hr) || EndsWalk(entry))
                break;
            hr = entry.category_entry != 0 ? RegisterCategoryEntry(entry) : RegisterClassEntry(entry, module_path);
        }
        return SavedWalk(batch, hr);
    });
}

HRESULT UnregisterServerFromMap(std::span<const ClassObjectMapEntry> entries) noexcept
{
    return com_guard([&]() -> HRESULT {
        registry_batch batch;
        HRESULT hr = S_OK;
        for (const ClassObjectMapEntry& entry : entries) {
            if (FAILED(hr) || EndsWalk(entry))
                break;
            hr = entry.category_entry != 0 ? UnregisterCategoryEntry(entry) : UnregisterClassEntry(entry);
        }
        return SavedWalk(batch, hr);
    });
}

}  // namespace vorn
