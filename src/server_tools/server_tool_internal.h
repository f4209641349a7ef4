// Helpers shared by the server tool's files.
#pragma once

#include <cwctype>
#include <string>
#include <string_view>

#include "host/framework/framework_classes.h"
#include "platform/com_activation.h"
#include "platform/oleauto.h"
#include "platform/result_macros.h"

namespace server_tool_detail {

// The length comes from the BSTR's own prefix, so text with embedded null characters is kept
// whole.
inline std::wstring wide(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// A copy of `text` into *out; E_POINTER for a null `out`.
inline HRESULT out_text(const std::wstring& text, BSTR* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // Empty text still yields a non-null, zero-length BSTR, so a null here can only mean that the
    // allocation failed.
    return *out ? S_OK : E_OUTOFMEMORY;
}

inline bool equal_no_case(std::wstring_view a, std::wstring_view b) noexcept
{
    // Equal lengths are what keep b[i] in range in the loop below.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

inline bool contains_no_case(std::wstring_view text, std::wstring_view part) noexcept
{
    if (part.size() > text.size())
        return false;
    // Tries each start at which the part still fits: "bc" in "abc" is tried at 0 and found at 1.
    // An empty part matches at once, even in empty text.
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
        if (equal_no_case(text.substr(i, part.size()), part))
            return true;
    return false;
}

inline HRESULT new_array(IArray** array)
{
    return CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), reinterpret_cast<void**>(array));
}

}  // namespace server_tool_detail
