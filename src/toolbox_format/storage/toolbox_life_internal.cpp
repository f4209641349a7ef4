#include "toolbox_format/storage/toolbox_life_internal.h"

#include <cwctype>

#include "runtime_support/case_fold.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/storage_internal.h"

namespace lib_utbx::toolbox_detail {
namespace {

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::wstring_view without_trailing_separators(std::wstring_view path)
{
    while (path.size() > 1 && is_separator(path.back()))
        path.remove_suffix(1);
    return path;
}

std::size_t last_separator(std::wstring_view path) { return path.find_last_of(L"/\\"); }

}  // namespace

std::wstring join(std::wstring_view base, std::wstring_view name)
{
    std::wstring result(base);
    if (!result.empty() && !is_separator(result.back()))
        result += L'/';
    result += name;
    return result;
}

std::wstring parent_folder(std::wstring_view path)
{
    path = without_trailing_separators(path);
    const std::size_t at = last_separator(path);
    if (at == std::wstring_view::npos)
        return {};
    return std::wstring(at == 0 ? path.substr(0, 1) : path.substr(0, at));
}

std::wstring file_name(std::wstring_view path)
{
    path = without_trailing_separators(path);
    const std::size_t at = last_separator(path);
    return std::wstring(at == std::wstring_view::npos ? path : path.substr(at + 1));
}

bool has_folder_part(std::wstring_view path) { return last_separator(path) != std::wstring_view::npos; }

bool is_one_component(std::wstring_view name)
{
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\") == std::wstring_view::npos &&
           name.find(L'\0') == std::wstring_view::npos;
}

bool is_rooted(std::wstring_view path)
{
    if (!path.empty() && is_separator(path.front()))
        return true;
    return path.size() >= 2 && std::iswalpha(static_cast<std::wint_t>(path[0])) && path[1] == L':';
}

std::wstring normal_form(std::wstring_view path)
{
    return path_text(storage_detail::file_system_path(path).lexically_normal());
}

std::wstring with_tool_extension(std::wstring_view name)
{
    const std::size_t dot = name.find_last_of(L'.');
    std::wstring result(dot == std::wstring_view::npos || dot == 0 ? name : name.substr(0, dot));
    result += L".tool";
    return result;
}

std::wstring cache_key(std::wstring_view path) { return ToLowerCopy(path); }

bool is_own_tool_folder(std::wstring_view toolbox_path, std::wstring_view name, std::wstring_view folder)
{
    if (!EqualsFolded(parent_folder(folder), without_trailing_separators(toolbox_path)))
        return false;
    const std::wstring folder_name = file_name(folder);
    const std::wstring plain = std::wstring(name) + L".tool";
    const std::wstring reserved = std::wstring(name) + L"_.tool";
    return EqualsFolded(folder_name, plain) || EqualsFolded(folder_name, reserved) ||
           EqualsFolded(folder_name, with_tool_extension(name));
}

}  // namespace lib_utbx::toolbox_detail
