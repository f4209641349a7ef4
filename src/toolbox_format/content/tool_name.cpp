/*
 * Scans the name from the left and stops at the first character that breaks the rule, so a name
 * with several faults reports only the leftmost.
 */
#include "toolbox_format/content/tool_name.h"

#include <cwctype>
#include <string>

namespace lib_utbx {
namespace {

bool allowed(wchar_t c, std::size_t position)
{
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_')
        return true;
    // Positions count from 1, so "2D" is refused with code 1, while "D2" passes.
    return position >= 2 && c >= L'0' && c <= L'9';
}

}  // namespace

utbx::error_type validate_tool_name(std::wstring_view name)
{
    if (name.empty())
        return {1, L"tool name is empty"};
    for (std::size_t i = 0; i < name.size(); ++i) {
        const std::size_t position = i + 1;
        if (allowed(name[i], position))
            continue;
        std::wstring message = L"invalid tool name '";
        message += name;
        message += L"', character '";
        message += static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(name[i])));
        message += L"'. matching pattern [a-zA-Z_]+[a-zA-Z0-9_]*";
        return {static_cast<int>(position), std::move(message)};
    }
    return {};
}

}  // namespace lib_utbx
