// New tool folders in a zip-based or folder toolbox, through its storage: an empty tool of a
// kind, a copy of a loaded tool of another such toolbox, or a tool converted from a tool object
// of any toolbox kind. Only the tool folder is written: entering the tool in
// "toolbox.content", committing the storage and dropping its pending changes after a failure
// are the callers' work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime_support/error_type.h"
#include "toolbox_format/content/tool_content.h"
#include "toolbox_format/storage/toolbox_io.h"
#include "toolbox_format/storage/toolbox_record.h"

struct IGPTool;

namespace utbx {

// What a new tool folder operation gives: its result and the folder it made (empty unless it
// succeeded).
struct tool_folder_result {
    error_type error;
    std::wstring folder;
};

}  // namespace utbx

namespace lib_utbx {

// An empty tool of `kind` (options may ride in the code, as new_tool_defaults takes it) at
// `tool_path` (the toolbox path, a separator, the tool's name): the name is checked, the
// folder (make_tool_folder_path) made, then the header, "tool.content.rc", keywords and
// pictures and "tool.content" are written. A kind without a record (4, 7, unknown) is
// refused with {1, "unsupported tool type"} before anything is made; an existing folder
// gives the storage's code 41. The display name is the properties' or else the tool name; a
// Python script tool names the class of its name in the toolbox's "toolbox.module.py".
utbx::tool_folder_result create_tool(std::int32_t kind, const utbx::tool_properties& properties,
                                     std::wstring_view tool_path, toolbox_io& storage);

// Copies the folder of the loaded tool behind `handle` into `destination` at `tool_path`
// (parent, separator, new name), every file at its place below the folder, subfolders kept.
// {1, "unexpected error"} for a handle that is not loaded; code 1 with the name check's text
// for an invalid name; code 41 for an existing folder; {1, "tool entry outside its tool
// folder: " + entry} for an entry of the source whose place below its folder climbs out of
// it (nothing is then written outside the new folder). A failed copy removes the new folder.
// The toolbox-cache lock is held by the caller.
utbx::tool_folder_result write_tool_copy(const utbx::tool_content_view* handle, toolbox_io& destination,
                                         std::wstring_view tool_path);

// Copies one entry of a tool folder during write_tool_copy: reads `entry` from `source` and
// writes its bytes to `target` in `destination`. The first failure is the result.
utbx::error_type copy_tool_entry(toolbox_io& source, std::wstring_view entry, toolbox_io& destination,
                                 std::wstring_view target);

// Converts `tool` (content_from_tool) into a new tool folder of `destination`. A `target`
// whose extension is ".tbx" in any letter case takes the tool's own name and its folder goes
// inside the target; otherwise the target's last component is the new name and the folder
// goes beside it. Display name, categories and attributes of the properties, where given,
// replace the tool's; its metadata gives summary, keywords, illustration and environments;
// its parameters, its model files (a model tool's data paths are made relative for the write
// and always restored afterwards) and its pictures are written. On success the message holds
// the notes of the conversion and of the parameter writer.
//
// All three: a failure after the new folder was made removes it again through the storage, so
// that a folder toolbox keeps no half-written tool; an archive's pending changes are the
// caller's to drop.
utbx::tool_folder_result import_legacy_tool(IGPTool* tool, toolbox_io& destination, std::wstring_view target,
                                            const utbx::tool_properties* properties);

}  // namespace lib_utbx
