// Failure texts as COM error info.
#include "runtime_support/error_info_text.h"

#include <string_view>

#include "runtime_support/error_info.h"

// Both functions hand the text and `hr` to lib_utbx::set_error_info and return its result; an
// empty message skips that call.
HRESULT SetErrorInfoText(const utbx::error_type& error, HRESULT hr) noexcept
{
    if (error.message.empty())
        return hr;
    return lib_utbx::set_error_info(std::wstring_view(error.message), hr);
}

HRESULT SetUtbxErrorText(LPCWSTR text, HRESULT hr) noexcept
{
    return lib_utbx::set_error_info(text, hr);
}
