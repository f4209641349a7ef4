// What the Python toolbox and its name share: the checks and names of ".pyt" files and
// their metadata side files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace python_toolbox_files {

// The ending of every side file of a ".pyt".
inline constexpr std::wstring_view side_suffix = L".pyt.xml";

// Whether `name` can be one file name of a folder: not empty, not "." or "..", no
// separator, no NUL, no control character and none of the characters invalid in file
// names on either platform ('<', '>', ':', '"', '|', '?', '*').
bool is_clean_file_name(std::wstring_view name);
// `folder` and `name` with one '/' between them.
std::wstring join(const std::wstring& folder, const std::wstring& name);
// `path` with ".pyt" appended unless its extension is ".pyt" already (any case).
std::wstring with_pyt(const std::wstring& path);
// Whether an entry exists at `path`; a status that cannot be read counts as missing.
bool exists(const std::wstring& path);
// Whether the last-write time of `source` is greater than that of `file`, at full width;
// a missing `file` is older than anything.
bool is_newer(const std::wstring& source, const std::wstring& file);
// The names of the tool side files in `folder` of the toolbox whose base name is `base`:
// "<base>.<middle>.pyt.xml" matched by literal prefix and suffix (no pattern), with a
// non-empty middle. A name is left out when it belongs to another ".pyt" of the folder:
// when "<base>.<m>.pyt" exists for a leading part <m> of the middle ending at a '.' or
// at its end ("Base.Other.pyt.xml" and "Base.Other.Tool.pyt.xml" belong to "Base.Other.pyt").
std::vector<std::wstring> tool_side_files(const std::wstring& folder, const std::wstring& base);

}  // namespace python_toolbox_files
