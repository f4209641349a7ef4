// Path and name helpers shared by the toolbox content writer and reader.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lib_utbx {
class toolbox_io;
}

namespace lib_utbx::content_detail {

// The file-system path of a path text ('\' read as '/', UTF-8); none for a text holding a NUL,
// which the file system would cut short.
std::optional<std::filesystem::path> file_system_path(std::wstring_view path);

// `path` with every '\' as '/' and its trailing separators dropped (a lone "/" kept).
std::wstring forward_slash_text(std::wstring_view path);

// The same text once '\' is read as '/' and trailing separators are set aside.
bool same_path_text(std::wstring_view a, std::wstring_view b);

// true when `text` starts with `prefix`, ASCII letters compared without case.
bool ascii_starts_with_no_case(std::wstring_view text, std::wstring_view prefix);

// "." or "..", told from their lengths: names are tested by the thousand in every save.
inline bool is_dot_or_dot_dot(std::wstring_view name) noexcept
{
    return (name.size() == 1 || name.size() == 2) && name[0] == L'.' && name.back() == L'.';
}

// A file name without its extension (from its last '.', a leading '.' starting none), the name
// ending at a ':'; "." and ".." have none. A view into `file_name`.
std::wstring_view name_without_extension(std::wstring_view file_name);

// A file name with its extension, if any, replaced by `extension`.
std::wstring with_extension(std::wstring_view file_name, std::wstring_view extension);

// The entry path of `name` in the toolbox at `toolbox_path`: the bare name when that is the
// storage's own root, so that a relative toolbox path is not resolved twice; else the joined
// path.
std::wstring entry_path_in(std::wstring_view toolbox_path, const toolbox_io& storage, std::wstring_view name);

}  // namespace lib_utbx::content_detail
