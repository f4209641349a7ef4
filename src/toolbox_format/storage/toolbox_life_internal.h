// Path texts and rules shared by the open, the edits and the cache of toolboxes.
#pragma once

#include <string>
#include <string_view>

#include "toolbox_format/storage/toolbox_record.h"

namespace lib_utbx::toolbox_detail {

// `name` appended to `base` with one '/' between them (none when base is empty or already
// ends in a separator).
std::wstring join(std::wstring_view base, std::wstring_view name);
// The text before the last separator ('/' or '\'), trailing separators ignored; empty when
// there is none.
std::wstring parent_folder(std::wstring_view path);
// The text after the last separator, trailing separators ignored.
std::wstring file_name(std::wstring_view path);
// True when the text has a '/' or '\'.
bool has_folder_part(std::wstring_view path);
// True for a name that is one path component: not empty, ".", or "..", and without a
// separator or NUL.
bool is_one_component(std::wstring_view name);
// A path given in a form that is absolute somewhere: a leading separator, a drive letter
// with ':', or a root name.
bool is_rooted(std::wstring_view path);
// The lexically normal form ("." and ".." resolved) with '/' separators.
std::wstring normal_form(std::wstring_view path);
// The cache key of a toolbox path: ToLowerCopy of it, the fold every comparison of toolbox
// paths and tool names in this layer uses too.
std::wstring cache_key(std::wstring_view path);

// Whether `folder` is the folder a tool named `name` owns in the toolbox at `toolbox_path`:
// directly in it and named as make_tool_folder_path names it (or, for a name that is not
// reserved, the name with ".tool" appended), compared with EqualsFolded. Anything else is a
// reference.
bool is_own_tool_folder(std::wstring_view toolbox_path, std::wstring_view name, std::wstring_view folder);

}  // namespace lib_utbx::toolbox_detail
