/*
 * Writes three boolean security settings for a server address into a property set and, when asked,
 * hands back the part of the address that names the server. The address is treated as plain text:
 * a lower-case copy decides whether it is https, while the original spelling supplies the origin.
 * The settings go in first, so a failing SetProperty ends the call with *realm still null.
 */
#include "host/netclient/LSVClientUtils.h"

#include <cwctype>
#include <string>

#include "platform/oleauto.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace {

HRESULT set_bool(IPropertySet* properties, const wchar_t* name, bool value)
{
    unique_bstr key(SysAllocString(name));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return properties->SetProperty(key.get(), v);
}

}  // namespace

HRESULT LSVClientUtils::PrepareForLumoraServerSecurity(BSTR url, bool, IPropertySet* properties, BSTR* realm)
{
    if (realm != nullptr)
        *realm = nullptr;
    RETURN_HR_IF(E_POINTER, properties == nullptr);
    return com_guard([&]() -> HRESULT {
        std::wstring address = url ? std::wstring(url, SysStringLen(url)) : std::wstring();
        std::wstring lower = address;
        for (auto& c : lower)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        RETURN_IF_FAILED(set_bool(properties, L"VERIFYPEER", true));
        RETURN_IF_FAILED(set_bool(properties, L"VERIFYHOST", true));
        RETURN_IF_FAILED(set_bool(properties, L"SECURE", lower.rfind(L"https://", 0) == 0));
        if (realm != nullptr) {
            const auto scheme = address.find(L"://");
            if (scheme != std::wstring::npos) {
                const auto start = scheme + 3;
                auto end = address.find_first_of(L"/?#", start);
                if (end == std::wstring::npos)
                    end = address.size();
                std::wstring host = address.substr(start, end - start);
                const auto at = host.rfind(L'@');
                if (at != std::wstring::npos)
                    host.erase(0, at + 1);
                const std::wstring origin = address.substr(0, start) + host;
                *realm = SysAllocString(origin.c_str());
                RETURN_HR_IF_NULL(E_OUTOFMEMORY, *realm);
            }
        }
        return S_OK;
    });
}
