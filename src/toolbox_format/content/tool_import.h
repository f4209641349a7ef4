// Adding a tool to an open zip-based or folder toolbox: as a copy of a loaded tool of another
// such toolbox, or converted from a tool object of any toolbox kind. Both write the tool's
// folder through the toolbox's storage, enter the tool in the record, rewrite
// "toolbox.content" and commit the storage. On failure the record is left as it was and the
// storage's pending changes are dropped and the new tool folder is removed again, so that
// neither an archive nor a folder toolbox keeps anything of a failed attempt.
//
// The record is changed under the toolbox-cache lock, as the other toolbox edits are. A copy
// holds it throughout (the source tool's cache entry is read under it); an import converts the
// tool object without it, since the object's getters may reach the caches themselves, and takes
// it for the record, the content rewrite and the commit.
#pragma once

#include <string_view>

#include "runtime_support/error_type.h"
#include "toolbox_format/content/tool_content.h"
#include "toolbox_format/storage/toolbox_record.h"

struct IGPTool;

namespace lib_utbx {

// Copies the loaded tool behind `source` into the record's toolbox under `name`. The
// properties' display name, when not empty, becomes the copy's "title" resource; its toolset
// (null: the top level) is where the tool is listed. The other properties are not read.
// {1, "readonly toolbox"} for a record that is not writable; code 1 with the name check's
// text for a name that is not a valid tool name (checked whole, before any join); {52, "tool
// already exists"} for a name the record has in any letter case; otherwise the first error of
// the folder copy, the title's write, the content rewrite or the commit. A failed copy leaves
// the toolbox as it was: no new folder, no entry, no pending change.
utbx::error_type copy_tool_into_toolbox(utbx::toolbox_content_view& record, const utbx::tool_content_view* source,
                                        std::wstring_view name, const utbx::tool_properties& properties);

// Converts `tool` into a new tool of the record's toolbox named `name` (empty: the tool's own
// name). The toolset is the properties' or, when null, the tool's category; display name,
// description, attributes and categories of the properties, where given, replace the tool's.
// Errors as copy_tool_into_toolbox, but an invalid name keeps the name check's code; on
// success code 0 with the conversion's notes (such as an empty display name warning) as the
// message. The conversion runs without the toolbox-cache lock; the record's storage and path
// are taken under it and the record is counted as held until the import returns, so that a
// rename or delete of the toolbox meanwhile is refused with its "refcount is not 0" error.
utbx::error_type import_tool_into_toolbox(utbx::toolbox_content_view& record, IGPTool* tool, std::wstring_view name,
                                          const utbx::tool_properties& properties);

}  // namespace lib_utbx
