// The standard result of a failed save.
#include "runtime_support/save_error.h"

#include <system_error>

namespace lib_utbx {

std::wstring compose_save_error_message(int code, std::wstring_view path, std::wstring_view reason)
{
    const std::string category_text = std::generic_category().message(code);
    std::wstring message;
    // The 20 covers the fixed pieces, 16 characters before the path and 3 before the reason, so
    // the appends need no second allocation.
    message.reserve(category_text.size() + path.size() + reason.size() + 20);
    // The step through unsigned char prevents sign extension: byte 0xE9 becomes character 0x00E9
    // even where char is signed.
    for (const char byte : category_text)
        message += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    message += L" Faied to save :";
    message += path;
    message += L" - ";
    message += reason;
    return message;
}

utbx::error_type make_save_error(int code, std::wstring_view path, std::wstring_view reason)
{
    return utbx::error_type{code, compose_save_error_message(code, path, reason)};
}

}  // namespace lib_utbx
