// The path algebra behind the references that content files store to other files and
// toolboxes: such a reference is kept relative to a base folder whenever a relative form
// exists, so that toolboxes moved together keep finding each other.
//
// Paths are wide texts in which '\' and '/' are both separators and a run of them counts as
// one. A path may start with a root name, the Windows forms that stored files carry: a drive
// ("D:"), one of the prefixes "\\?\", "\\.\" and "\??\" (the root name being their first three
// characters), or a network name ("\\server"). The separator run after the root name (or at
// the start) is the root directory; the rest is split into elements at separators, a trailing
// separator giving a final empty element. Elements and root names compare exactly.
//
// A path is absolute when it has a root directory and no root name (this system's root), a
// drive followed by a root directory, or any other root name; "D:x" is not absolute. Results
// are written with '\', which stored references keep so that files stay interchangeable,
// except that a path at this system's root keeps '/', the form the file system is given.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace lib_utbx {

bool is_absolute_path(std::wstring_view path);
// true when the path starts with a root name (a drive, a prefix or a network name).
bool has_root_name(std::wstring_view path);

// The path without its last element and the separators before it, as written; a path that is
// only a root is its own parent, a single element has the empty parent.
std::wstring parent_path(std::wstring_view path);
// The last element, empty when the path ends in a separator or is only a root.
std::wstring path_file_name(std::wstring_view path);
// The same, as a view into `path`.
std::wstring_view path_file_name_view(std::wstring_view path);

// The lexically normal form: "." elements dropped, each element with a ".." after it dropped
// with it, ".." right after a root directory dropped, separators made single; a trailing
// separator stays unless it follows "..". Empty stays empty; what else becomes empty is ".".
std::wstring lexically_normal_path(std::wstring_view path);

// `target` relative to `base`, element by element: ".." for each element of base that is not
// shared, then the rest of target; "." when they name the same place. Empty when there is no
// such form: different root names, one absolute and the other not, a base with a root
// directory and a target without, or a base that climbs above the shared part.
std::wstring make_relative_path(std::wstring_view target, std::wstring_view base);

// The longest leading part of `path` that exists in canonical form (absolute, links resolved,
// as the file system spells it), the rest appended, all in lexically normal form. A file
// system answer that a part is missing (no such entry, a file where a folder should be, a
// name too long) only ends the existing part; a path with a root name, or with a NUL, has no
// existing part on this system. Any other failure gives an empty text with `error` set.
std::wstring weakly_canonical_path(std::wstring_view path, std::error_code& error);

// `name` appended to `base` with a separator between them: '\' after a path with a root name,
// '/' otherwise, none when base is empty, a bare drive or already ends in one. An absolute
// `name`, or one with another root name, replaces base.
std::wstring join_path(std::wstring_view base, std::wstring_view name);
// Whether `path` is exactly join_path(base, name), without making that text.
bool is_joined_path(std::wstring_view path, std::wstring_view base, std::wstring_view name);

// What a content file written into `folder` (a tool's folder) stores to refer to the tool at
// `tool_path` (its toolbox path, a separator and the tool name): the tool's toolbox relative
// to the toolbox of `folder`, then the tool name, in lexically normal form ("Clip" for a tool
// of the same toolbox, "..\other.ltbx\Clip" for one beside it). With no relative form the
// canonical path of the tool's toolbox is used; when the file system fails the answer,
// `tool_path` as given.
std::wstring stored_tool_reference(std::wstring_view tool_path, std::wstring_view folder);

// Where a stored reference written by stored_tool_reference leads for a reader whose toolbox
// folder is `folder`: the lexically normal form of `folder` joined with it (an absolute one
// replaces `folder`). A reference that is empty or only a root is given back as it is.
std::wstring resolve_stored_reference(std::wstring_view folder, std::wstring_view reference);

}  // namespace lib_utbx
