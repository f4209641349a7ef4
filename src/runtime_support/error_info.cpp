// COM error info with the source "utbx".
#include "runtime_support/error_info.h"

#include "platform/errorinfo.h"
#include "platform/format_message.h"
#include "platform/last_error.h"
#include "platform/unique_any.h"

namespace {

constexpr wchar_t error_source[] = L"utbx";
// The user's default language.
constexpr DWORD user_default_language = 0x0400;
// The system's texts are short; a longer one is taken as missing.
constexpr DWORD system_message_chars = 256;
// A BSTR's byte length must fit its 32-bit prefix.
constexpr std::size_t max_bstr_chars = 0xFFFFFFFFu / sizeof(wchar_t);

std::wstring system_message(DWORD code, std::wstring_view fallback)
{
    wchar_t buffer[system_message_chars] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        user_default_language, buffer, system_message_chars, nullptr);
    if (length == 0)
        return std::wstring(fallback);
    return std::wstring(buffer, length);
}

}  // namespace

namespace lib_utbx {

HRESULT set_error_info(LPCWSTR description, HRESULT hr) noexcept
{
    if (description == nullptr || *description == L'\0')
        return hr;
    com_ptr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.put())))
        return hr;
    // The setters copy the text; they take it as writable only by their signature.
    create->SetDescription(const_cast<LPOLESTR>(description));
    create->SetSource(const_cast<LPOLESTR>(error_source));
    if (auto info = create.as<IErrorInfo>())
        SetErrorInfo(0, info.get());
    return hr;
}

HRESULT set_error_info(std::wstring_view description, HRESULT hr) noexcept
{
    if (description.empty() || description.size() > max_bstr_chars)
        return hr;
    unique_bstr copy(SysAllocStringLen(description.data(), static_cast<UINT>(description.size())));
    if (!copy)
        return hr;
    return set_error_info(copy.get(), hr);
}

std::wstring pending_error_message(std::wstring_view fallback)
{
    // Taken first: nothing below may change what the caller's failure left.
    const DWORD last_error = GetLastError();
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) {
        if (last_error != ERROR_SUCCESS)
            return system_message(last_error, fallback);
        return std::wstring(fallback);
    }
    unique_bstr description;
    if (FAILED(info->GetDescription(description.put())))
        return std::wstring(fallback);
    std::wstring text(description.get(), SysStringLen(description.get()));
    if (text.empty())
        return std::wstring(fallback);
    set_error_info(std::wstring_view(text), S_OK);
    while (!text.empty() && text.back() == L'\n')
        text.pop_back();
    return text;
}

}  // namespace lib_utbx
