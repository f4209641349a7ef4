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

}  // namespace

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, progid == nullptr);
        *progid = nullptr;
        wchar_t guid_text[39];
        StringFromGUID2(clsid, guid_text, 39);
        const std::wstring path = std::wstring(L"CLSID\\") + guid_text + L"\\ProgID";
        key_closer key;
        const LSTATUS opened = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key.key);
        RETURN_HR_IF(registry_failure(opened), opened != ERROR_SUCCESS);

        std::wstring text;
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
        RETURN_HR_IF(registry_failure(status), status != ERROR_SUCCESS);
        RETURN_HR_IF(REGDB_E_CLASSNOTREG, type != REG_SZ && type != REG_EXPAND_SZ);
        text.resize(std::wcslen(text.c_str()));
        RETURN_HR_IF(REGDB_E_CLASSNOTREG, text.empty());

        const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
        auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, out);
        std::memcpy(out, text.c_str(), bytes);
        *progid = out;
        return S_OK;
    });
}
