// Changes of an open toolbox: its properties, its path, its existence, and its list of
// tools. Each works on the shared record under the toolbox-cache lock, rewrites
// "toolbox.content" through the content writer and commits the storage; a step that fails
// puts the record back as it was and drops the storage's pending changes, so that record,
// files and archive stay in step. A record that is not cached gives
// {1, "unexpected toolbox content"}.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime_support/error_type.h"
#include "toolbox_format/storage/toolbox_record.h"

namespace lib_utbx {

// Applies the properties (as create_toolbox takes them; the alias is not checked here).
// {1, "readonly toolbox"} for a record that is not writable. When a value changed the
// toolbox is saved and committed, and the first error is the result; values stay in the
// record even then. When nothing changed nothing is written.
utbx::error_type set_toolbox_properties(utbx::toolbox_content_view* record, const toolbox_property_list& properties);

// Moves the toolbox to `new_path`; a bare name is placed in the toolbox's folder. The record
// gets a storage bound to the new place, the tools stored in the toolbox get their new
// folders, and their cached content follows them onto that storage (relocate_cached_tool is
// given the record, already moved). A new path that differs from the old one only in letter
// case renames it too; where the file system folds case, the move goes through a free
// temporary name beside it. Results:
//   {0, new path}                            done
//   {0, "the same path"}                     the path is the toolbox's own, unit for unit
//   {1, "readonly toolbox"}, {1, "refcount is not 0"} (another holder)
//   {1, "toolbox exists:"}                   something else is at the new path
//   {1, "toolbox rename failed: " reason}    the file system refused, or the toolbox cannot
//                                            be opened at its new place (then moved back)
utbx::error_type rename_toolbox(utbx::toolbox_content_view* record, std::wstring_view new_path);

// Removes the toolbox's archive or folder and its record; the caller's pointer is then
// invalid. {1, "Failed. refcount is not 0"} while another holder has it. When the files
// cannot all be removed the delete still counts as done: {0, "cannot remove folder: " path},
// the path cannot be opened again in this process, and its removal is tried again at unload.
utbx::error_type delete_toolbox(utbx::toolbox_content_view* record);

// Adds a tool. Kind 0 is a reference: `name` is the tool name, ':' and the path of its
// folder relative to the toolbox ({1, "invalid tool reference name"} for an empty text, one
// without ':' or without a name, or an absolute path). Other kinds create the tool's folder
// and content at toolbox path / name through the content layer. The toolset is the
// properties' (none when null). {52, "tool already exists"} for a name taken in any letter
// case.
utbx::error_type add_tool(utbx::toolbox_content_view* record, std::int32_t kind, std::wstring_view name,
                          const utbx::tool_properties& properties);

// Renames, moves (same name, new toolset) or, with an empty new name, deletes a tool with
// its folder. `new_toolset` null: the toolset stays. Results besides the save, rename and
// commit errors: {1, "cannot find tool: " name}, {1, "readonly toolbox"}, {0, "nothing to
// rename"}, {1, "cannot rename or delete reference tools"}, {1, "invalid tool name: " name}
// for a new name that is not one path step.
utbx::error_type rename_or_delete_tool(utbx::toolbox_content_view* record, std::wstring_view name,
                                       std::wstring_view new_name, const wchar_t* new_toolset);

// {1, "readonly toolbox"}: what an edit of a toolbox that may not be written gives.
const utbx::error_type& readonly_toolbox_error();

// Ends one edit of a toolbox's storage: a successful `result` is followed by the commit;
// a failed one, or a failed commit, drops the storage's pending changes. Gives the first
// failure, else the commit's result. Every edit that writes entries of a toolbox ends
// through it, so that no failed edit leaves changes for the next commit to store.
utbx::error_type finish_storage_edit(toolbox_io& storage, utbx::error_type result);

// Writes the record's "toolbox.content" again and ends the edit as finish_storage_edit
// does. The caller holds the toolbox-cache lock.
utbx::error_type commit_toolbox_edit(utbx::toolbox_content_view& record);

// {52, "tool already exists"} when one of the record's tools is called `name`, ASCII letters
// compared without case; else {0, empty}. The caller holds the lock or owns the record.
utbx::error_type ensure_tool_absent(const utbx::toolbox_content_view& record, std::wstring_view name);

// false for an empty path; true when the path's status cannot be read or it has no write
// permission; false otherwise.
bool is_read_only(std::wstring_view path);

}  // namespace lib_utbx
