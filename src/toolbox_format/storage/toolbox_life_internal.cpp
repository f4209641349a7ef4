#include "toolbox_format/storage/toolbox_life_internal.h"

#include "runtime_support/case_fold.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/storage_internal.h"
#include "toolbox_format/storage/tool_folder_path.h"

namespace lib_utbx::toolbox_detail {
namespace {

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::wstring_view without_trailing_separators(std::wstring_view path)
{
    while (path.size() > 1 && is_separator(path.back()))
        path.remove_suffix(1);
    return path;
}

std::size_t last_separator(std::wstring_view path)
{
    for (std::size_t at = path.size(); at > 0; --at) {
        if (is_separator(path[at - 1]))
            return at - 1;
    }
    return std::wstring_view::npos;
}

// The views parent_folder and file_name give as texts.
std::wstring_view parent_view(std::wstring_view path)
{
    path = without_trailing_separators(path);
    const std::size_t at = last_separator(path);
    if (at == std::wstring_view::npos)
        return {};
    return at == 0 ? path.substr(0, 1) : path.substr(0, at);
}

std::wstring_view file_name_view(std::wstring_view path)
{
    path = without_trailing_separators(path);
    const std::size_t at = last_separator(path);
    return at == std::wstring_view::npos ? path : path.substr(at + 1);
}

// Whether `text` is `head` followed by `tail`, compared in the one case fold.
bool equals_joined_folded(std::wstring_view text, std::wstring_view head, std::wstring_view tail)
{
    return text.size() == head.size() + tail.size() && EqualsFolded(text.substr(0, head.size()), head) &&
           EqualsFolded(text.substr(head.size()), tail);
}

}  // namespace

std::wstring join(std::wstring_view base, std::wstring_view name)
{
    std::wstring result(base);
    if (!result.empty() && !is_separator(result.back()))
        result += L'/';
    result += name;
    return result;
}

std::wstring parent_folder(std::wstring_view path) { return std::wstring(parent_view(path)); }

std::wstring file_name(std::wstring_view path) { return std::wstring(file_name_view(path)); }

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
    // A drive letter is an ASCII letter, whatever the locale counts as a letter.
    const wchar_t first = path.size() >= 2 ? path[0] : L'\0';
    return ((first >= L'A' && first <= L'Z') || (first >= L'a' && first <= L'z')) && path[1] == L':';
}

std::wstring normal_form(std::wstring_view path)
{
    return path_text(storage_detail::file_system_path(path).lexically_normal());
}

std::wstring cache_key(std::wstring_view path) { return ToLowerCopy(path); }

bool is_own_tool_folder(std::wstring_view toolbox_path, std::wstring_view name, std::wstring_view folder)
{
    if (!EqualsFolded(parent_view(folder), without_trailing_separators(toolbox_path)))
        return false;
    const std::wstring_view folder_name = file_name_view(folder);
    // The folder the default make_tool_folder_path gives the name; besides, for a name that
    // is not reserved, the name with ".tool" appended whole, as a name with a dot was stored.
    std::wstring made(name);
    const bool reserved = make_tool_folder_path(made);
    return EqualsFolded(folder_name, made) || (!reserved && equals_joined_folded(folder_name, name, L".tool"));
}

}  // namespace lib_utbx::toolbox_detail
