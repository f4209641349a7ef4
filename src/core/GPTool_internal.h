// Small helpers shared by the files of the tool base.
#pragma once

#include <string>
#include <string_view>

#include "host/framework/framework.h"

namespace gptool_detail {

// The two fragments that wrap a text shown in the metadata as a paragraph.
inline constexpr wchar_t html_open[] = L"<DIV STYLE=\"text-align:Left;\"><DIV><P><SPAN>";
inline constexpr wchar_t html_close[] = L"</SPAN></P></DIV></DIV>";

// The whole text of a BSTR (zeros inside kept); empty for null.
std::wstring text_of(BSTR text);
// A new BSTR of `text` into *out; E_POINTER for a null `out`, E_OUTOFMEMORY.
HRESULT copy_text(std::wstring_view text, BSTR* out);
// Sets `key` of `properties` to `text` as a BSTR VARIANT; the setter's result.
HRESULT set_text_property(IPropertySet* properties, LPCWSTR key, std::wstring_view text);

}  // namespace gptool_detail
