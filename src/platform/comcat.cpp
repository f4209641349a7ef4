// The component categories manager and its registration in the class table.
#include "platform/comcat.h"

#include <atomic>
#include <new>
#include <string>

#include "platform/com_activation.h"
#include "platform/format.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "platform/winreg.h"

namespace {

constexpr REGSAM create_access = KEY_READ | KEY_WRITE;
constexpr std::size_t max_description_chars = 127;
// A registry key name is at most 255 characters; one more for the terminator.
constexpr DWORD subkey_name_chars = 256;

// The braced text of a GUID is 38 characters, and the 39th place holds the terminator.
std::wstring guid_text(REFGUID guid)
{
    wchar_t text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

// The registry functions return their error directly, so nothing is read from the thread's last
// error. ERROR_ACCESS_DENIED (5), for example, becomes 0x80070005.
HRESULT from_status(LSTATUS status)
{
    return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

bool is_missing(LSTATUS status)
{
    return status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

// Deletes `sub_key` under `parent` with everything below it; a key that is not there counts
// as deleted.
LSTATUS delete_tree(HKEY parent, const std::wstring& sub_key)
{
    // RegDeleteKeyW does not remove a key that still has subkeys, so the tree goes depth first,
    // with one handle open for each level. A failure part way leaves the subkeys deleted so far
    // gone and the rest in place.
    unique_hkey key;
    LSTATUS status = RegOpenKeyExW(parent, sub_key.c_str(), 0, KEY_ALL_ACCESS, key.put());
    if (is_missing(status))
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return status;
    for (;;) {
        wchar_t name[subkey_name_chars];
        // RegEnumKeyExW overwrites this with the length of the name it found, so each pass must
        // set it back to the full buffer size.
        DWORD chars = subkey_name_chars;
        // The index stays 0 because each pass deletes the subkey it finds and the next one takes
        // its place. Counting up would skip keys: after deleting the first of three, index 1 would
        // name the last.
        status = RegEnumKeyExW(key.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (status == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS))
            break;
        if (status != ERROR_SUCCESS)
            return status;
        if (const LSTATUS deleted = delete_tree(key.get(), name); deleted != ERROR_SUCCESS)
            return deleted;
    }
    // The handle is closed before its key is deleted by path from the parent.
    key.reset();
    status = RegDeleteKeyW(parent, sub_key.c_str());
    // A key that vanished after it was opened still counts as deleted.
    return is_missing(status) ? static_cast<LSTATUS>(ERROR_SUCCESS) : status;
}

// Adds or removes the records of one class under `list` ("Implemented Categories" or
// "Required Categories").
HRESULT register_class_categories(REFCLSID clsid, const wchar_t* list, ULONG count, const CATID* catids)
{
    RETURN_HR_IF(E_POINTER, count != 0 && catids == nullptr);
    // Ends in a backslash so that each category's text can be appended, as in
    // CLSID\{...}\Implemented Categories\{...}.
    const std::wstring base = L"CLSID\\" + guid_text(clsid) + L"\\" + list + L"\\";
    for (ULONG i = 0; i < count; ++i) {
        unique_hkey key;
        // Opens the key when it already exists, so a repeated category or a second registration
        // succeeds and changes nothing.
        const LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, (base + guid_text(catids[i])).c_str(), 0, nullptr,
                                               REG_OPTION_NON_VOLATILE, create_access, nullptr, key.put(), nullptr);
        RETURN_HR_IF(from_status(status), status != ERROR_SUCCESS);
    }
    return S_OK;
}

HRESULT unregister_class_categories(REFCLSID clsid, const wchar_t* list, ULONG count, const CATID* catids)
{
    RETURN_HR_IF(E_POINTER, count != 0 && catids == nullptr);
    const std::wstring list_path = L"CLSID\\" + guid_text(clsid) + L"\\" + list;
    unique_hkey key;
    // A class without this list has no records to remove, so a missing key is success.
    LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, list_path.c_str(), 0, KEY_ALL_ACCESS, key.put());
    if (is_missing(status))
        return S_OK;
    RETURN_HR_IF(from_status(status), status != ERROR_SUCCESS);
    for (ULONG i = 0; i < count; ++i) {
        status = delete_tree(key.get(), guid_text(catids[i]));
        RETURN_HR_IF(from_status(status), status != ERROR_SUCCESS);
    }
    // Counted after the removals, whatever `count` was: a call with a count of 0 also removes a
    // list key that is already empty. A key that still holds a subkey or a value stays.
    DWORD subkeys = 0;
    DWORD values = 0;
    status = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr);
    RETURN_HR_IF(from_status(status), status != ERROR_SUCCESS);
    key.reset();
    if (subkeys == 0 && values == 0) {
        status = RegDeleteKeyW(HKEY_CLASSES_ROOT, list_path.c_str());
        // The key may have been removed by someone else since it was counted, which gives the same
        // end result.
        RETURN_HR_IF(from_status(status), status != ERROR_SUCCESS && !is_missing(status));
    }
    return S_OK;
}

class category_manager final : public ICatRegister {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        // *object is already null here, so a caller that asks for another interface gets null
        // together with the error.
        RETURN_HR_IF(E_NOINTERFACE, iid != IID_IUnknown && iid != IID_ICatRegister);
        *object = static_cast<ICatRegister*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because the object may no longer exist when it is
        // returned.
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    STDMETHODIMP RegisterCategories(ULONG count, CATEGORYINFO categories[]) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, count != 0 && categories == nullptr);
            for (ULONG i = 0; i < count; ++i) {
                const CATEGORYINFO& info = categories[i];
                std::size_t length = 0;
                // Stops at index 127 at the latest, so an array of 128 characters without a zero
                // is never read past its end and gives a description of 127.
                while (length < max_description_chars && info.szDescription[length] != L'\0')
                    ++length;
                const std::wstring description(info.szDescription, length);
                // Names the value in lower-case hex without padding: locale 1033 becomes "409".
                // Descriptions for different locales therefore sit side by side under one category
                // key.
                const std::wstring locale = text::format(L"%lx", info.lcid);
                unique_hkey key;
                const std::wstring path = L"Component Categories\\" + guid_text(info.catid);
                LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 create_access, nullptr, key.put(), nullptr);
                RETURN_HR_IF(from_status(status), status != ERROR_SUCCESS);
                // The size is in bytes and includes the terminator, as REG_SZ data expects: a
                // description of 3 characters is stored as 4 * sizeof(wchar_t) bytes.
                status = RegSetValueExW(key.get(), locale.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(description.c_str()),
                                        static_cast<DWORD>((description.size() + 1) * sizeof(wchar_t)));
                RETURN_HR_IF(from_status(status), status != ERROR_SUCCESS);
            }
            return S_OK;
        });
    }

    STDMETHODIMP UnRegisterCategories(ULONG count, CATID catids[]) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, count != 0 && catids == nullptr);
            for (ULONG i = 0; i < count; ++i) {
                // Only the category's own key goes; records of classes that name this category
                // under CLSID are not touched.
                const LSTATUS status = delete_tree(HKEY_CLASSES_ROOT, L"Component Categories\\" + guid_text(catids[i]));
                RETURN_HR_IF(from_status(status), status != ERROR_SUCCESS);
            }
            return S_OK;
        });
    }

    STDMETHODIMP RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID catids[]) override
    {
        // The implemented and required lists differ only in the key name passed here, so both
        // pairs of methods share the same two helpers.
        return com_guard([&] { return register_class_categories(clsid, L"Implemented Categories", count, catids); });
    }

    STDMETHODIMP UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID catids[]) override
    {
        return com_guard([&] { return unregister_class_categories(clsid, L"Implemented Categories", count, catids); });
    }

    STDMETHODIMP RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID catids[]) override
    {
        return com_guard([&] { return register_class_categories(clsid, L"Required Categories", count, catids); });
    }

    STDMETHODIMP UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID catids[]) override
    {
        return com_guard([&] { return unregister_class_categories(clsid, L"Required Categories", count, catids); });
    }

private:
    // Starts at 1 for the creator's own reference, which CreateInstance gives up once
    // QueryInterface has run.
    std::atomic<ULONG> m_references{1};
};

// Lives as long as the process: it has no state and nothing to destroy, so the class table
// may keep it after the statics of this library are gone.
class category_manager_factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        RETURN_HR_IF(E_NOINTERFACE, iid != IID_IUnknown && iid != IID_IClassFactory);
        *object = static_cast<IClassFactory*>(this);
        // No AddRef is needed, as this object's reference counts are constants.
        return S_OK;
    }
    // Fixed answers: no count is kept and Release never deletes, because the factory is a static
    // object and not a heap one.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        RETURN_HR_IF(CLASS_E_NOAGGREGATION, outer != nullptr);
        auto* manager = new (std::nothrow) category_manager();
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, manager);
        // On success this takes a second reference, and the Release below drops the first, leaving
        // the caller with exactly one. On failure that Release takes the count from 1 to 0 and
        // destroys the manager.
        const HRESULT hr = manager->QueryInterface(iid, object);
        manager->Release();
        return hr;
    }
    // There is nothing to lock, since the factory stays in place for the whole process.
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

category_manager_factory g_factory;

// Registered once when the platform loads and never revoked: the factory outlives every user.
[[maybe_unused]] const DWORD g_cookie = [] {
    DWORD cookie = 0;
    // Runs during static initialization, so the class is registered without any explicit call.
    // REGCLS_MULTIPLEUSE lets this one registration serve any number of creations.
    CoRegisterClassObject(CLSID_StdComponentCategoriesMgr, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    return cookie;
}();

}  // namespace
