// PENDING: the tool-name rule of the toolbox-format content code, here until that code is on
// this branch. It keeps the content code's name and contract, so that its callers do not
// change when this header gives way to the real one.
#pragma once

#include <string>
#include <string_view>

#include "runtime_support/error_type.h"

namespace lib_utbx {

// Code 0 and no message for a valid name. An empty name: code 1, "tool name is empty".
// Otherwise each unit, lower-cased, must be 'a' to 'z' or '_' (or, from the second unit on,
// '0' to '9'); the first unit that is not gives its 1-based position as the code and a
// message naming the name and the lower-cased unit.
inline utbx::error_type validate_tool_name(std::wstring_view name)
{
    if (name.empty())
        return utbx::error_type{1, L"tool name is empty"};
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The runtime's towlower in the "C" locale: only ASCII letters change, whatever
        // locale the process runs in.
        wchar_t unit = name[i];
        if (unit >= L'A' && unit <= L'Z')
            unit = static_cast<wchar_t>(unit - L'A' + L'a');
        const bool letter = (unit >= L'a' && unit <= L'z') || unit == L'_';
        const bool digit = i > 0 && unit >= L'0' && unit <= L'9';
        if (letter || digit)
            continue;
        std::wstring message = L"invalid tool name '";
        message.append(name);
        message += L"', character '";
        message += unit;
        message += L"'. matching pattern [a-zA-Z_]+[a-zA-Z0-9_]*";
        return utbx::error_type{static_cast<int>(i + 1), std::move(message)};
    }
    return {};
}

}  // namespace lib_utbx
