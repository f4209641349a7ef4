#include "platform/progid.h"

#include <cstring>
#include <string>

#include "platform/com_memory.h"
#include "platform/result_macros.h"
#include "platform/winreg.h"

namespace {

// The value can change between the size query and the read (another process saves);
// a few rounds settle it.
constexpr int read_attempts = 4;

struct key_closer {
    HKEY key = nullptr;
    ~key_closer()
    {
        if (key != nullptr)
            RegCloseKey(key);
    }
};

HRESULT registry_failure(LSTATUS status)
{
    return status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND) ? REGDB_E_CLASSNOTREG : REGDB_E_READREGDB;
}

// The default text value of HKEY_CLASSES_ROOT\`path`: ERROR_SUCCESS with the text (possibly
// empty), ERROR_FILE_NOT_FOUND without the key or value, ERROR_INVALID_DATA for a value that
// is not a text, or the registry's failure.
LSTATUS read_default_text(const std::wstring& path, std::wstring& text)
{
    key_closer key;
    const LSTATUS opened = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key.key);
    if (opened != ERROR_SUCCESS)
        return opened;
    DWORD type = REG_NONE;
    LSTATUS status = static_cast<LSTATUS>(ERROR_MORE_DATA);
    for (int attempt = 0; attempt < read_attempts && status == static_cast<LSTATUS>(ERROR_MORE_DATA); ++attempt) {
        DWORD size = 0;
        status = RegQueryValueExW(key.key, nullptr, nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS)
            break;
        text.assign(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
        status = RegQueryValueExW(key.key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size);
    }
    if (status != ERROR_SUCCESS)
        return status;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return static_cast<LSTATUS>(ERROR_INVALID_DATA);
    text.resize(std::wcslen(text.c_str()));
    return ERROR_SUCCESS;
}

}  // namespace

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, progid == nullptr);
        *progid = nullptr;
        wchar_t guid_text[39];
        StringFromGUID2(clsid, guid_text, 39);
        std::wstring text;
        const LSTATUS status = read_default_text(std::wstring(L"CLSID\\") + guid_text + L"\\ProgID", text);
        RETURN_HR_IF(REGDB_E_CLASSNOTREG, status == static_cast<LSTATUS>(ERROR_INVALID_DATA));
        RETURN_HR_IF(registry_failure(status), status != ERROR_SUCCESS);
        RETURN_HR_IF(REGDB_E_CLASSNOTREG, text.empty());

        const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
        auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, out);
        std::memcpy(out, text.c_str(), bytes);
        *progid = out;
        return S_OK;
    });
}

HRESULT CLSIDFromProgID(LPCOLESTR progid, LPCLSID clsid)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, clsid == nullptr);
        *clsid = GUID_NULL;
        RETURN_HR_IF(E_INVALIDARG, progid == nullptr || *progid == L'\0');
        std::wstring text;
        const LSTATUS status = read_default_text(std::wstring(progid) + L"\\CLSID", text);
        RETURN_HR_IF(CO_E_CLASSSTRING,
                     status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND) || status == static_cast<LSTATUS>(ERROR_INVALID_DATA));
        RETURN_HR_IF(REGDB_E_READREGDB, status != ERROR_SUCCESS);
        CLSID found = GUID_NULL;
        RETURN_HR_IF(CO_E_CLASSSTRING, FAILED(CLSIDFromString(text.c_str(), &found)));
        *clsid = found;
        return S_OK;
    });
}
