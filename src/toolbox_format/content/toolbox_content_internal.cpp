/*
 * Works on path and name texts without asking the file system. forward_slash_text gives the form
 * in which same_path_text compares, and entry_path_in relies on that to recognise the storage's
 * root; stem_of decides for both extension helpers where an extension begins.
 */
#include "toolbox_format/content/toolbox_content_internal.h"

#include "platform/text.h"
#include "runtime_support/case_fold.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/storage/toolbox_io.h"

namespace lib_utbx::content_detail {
namespace {

std::wstring_view stem_of(std::wstring_view name)
{
    // Otherwise the last dot of "..", at index 1, would cut it to ".".
    if (is_dot_or_dot_dot(name))
        return name;
    const std::size_t dot = name.rfind(L'.');
    // "a.b.tool" gives "a.b"; ".tool" and "tool" come back whole.
    return dot == std::wstring_view::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::wstring forward_slash_text(std::wstring_view path)
{
    std::wstring text(path);
    for (wchar_t& c : text) {
        if (c == L'\\')
            c = L'/';
    }
    while (text.size() > 1 && text.back() == L'/')
        text.pop_back();
    return text;
}

std::optional<std::filesystem::path> file_system_path(std::wstring_view path)
{
    if (path.find(L'\0') != std::wstring_view::npos)
        return std::nullopt;
    std::wstring forward(path);
    for (wchar_t& c : forward) {
        if (c == L'\\')
            c = L'/';
    }
    return std::filesystem::path(text::to_utf8(forward));
}

bool same_path_text(std::wstring_view a, std::wstring_view b) { return forward_slash_text(a) == forward_slash_text(b); }

bool ascii_starts_with_no_case(std::wstring_view text, std::wstring_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (FoldCase(text[i]) != FoldCase(prefix[i]))
            return false;
    }
    return true;
}

std::wstring_view name_without_extension(std::wstring_view file_name)
{
    // The cut at ':' comes first, so no dot after it counts: "a.tool:b.c" gives "a". Without a ':'
    // the npos length keeps the whole name.
    return stem_of(file_name.substr(0, file_name.find(L':')));
}

std::wstring with_extension(std::wstring_view file_name, std::wstring_view extension)
{
    return std::wstring(stem_of(file_name)) + std::wstring(extension);
}

std::wstring entry_path_in(std::wstring_view toolbox_path, const toolbox_io& storage, std::wstring_view name)
{
    // Only text is compared: a root spelled another way, such as through "..", gets the joined
    // path.
    if (same_path_text(toolbox_path, storage.path()))
        return std::wstring(name);
    return join_path(toolbox_path, name);
}

}  // namespace lib_utbx::content_detail
