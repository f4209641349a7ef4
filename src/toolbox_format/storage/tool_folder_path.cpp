/*
 * Turns a tool path into its folder path by editing only the part after the last separator, and
 * supplies the device-name test which that edit uses. All functions work on the text alone: the
 * disk is not touched and no state is kept between calls.
 */
#include "toolbox_format/storage/tool_folder_path.h"

#include <array>
#include <cwctype>

namespace lib_utbx {
namespace {

// Constant: nothing to build on first use or to free at unload.
constexpr std::array<std::wstring_view, 22> reserved_device_names = {
    L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7",
    L"COM8", L"COM9", L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9"};

constexpr wchar_t ascii_upper(wchar_t c) noexcept
{
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
}

}  // namespace

bool is_reserved_device_name(std::wstring_view name) noexcept
{
    // The longest names in the table have four units, so a longer one needs no scan.
    if (name.empty() || name.size() > 4)
        return false;
    for (std::wstring_view reserved : reserved_device_names) {
        if (reserved.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; same && i < name.size(); ++i)
            same = ascii_upper(name[i]) == reserved[i];
        if (same)
            return true;
    }
    return false;
}

bool make_tool_folder_path(std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"/\\");
    const std::size_t start = separator == std::wstring::npos ? 0 : separator + 1;
    std::wstring name = path.substr(start);
    const bool reserved = is_reserved_device_name(name);
    if (reserved)
        name += L'_';
    // A dot at position 0 starts a name, not an extension: ".x" becomes ".x.tool", while "a.b.c"
    // becomes "a.b.tool".
    const std::size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot != 0)
        name.erase(dot);
    name += L".tool";
    path.replace(start, std::wstring::npos, name);
    return reserved;
}

std::wstring upper_copy(std::wstring_view text)
{
    std::wstring result(text);
    // One unit maps to one unit, so the length stays the same.
    for (wchar_t& c : result)
        c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
    return result;
}

}  // namespace lib_utbx
