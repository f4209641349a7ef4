// The toolbox content file "toolbox.content" of a zip-based toolbox (an archive or a folder
// with the same layout): its alias, display texts, help context, whether it is browsable, and
// its tools grouped by toolset. The display texts lie in "toolbox.content.rc", the icons in
// entries whose names begin with "toolbox.icon." and "toolbox.icon.dark.".
//
// The file is a JSON object whose values are all strings, members in this order:
//   "version"      "1.0", always; at the root it marks this flat form (a file without it
//                  keeps the members in a "toolbox" object, which is read but never written)
//   "alias"        when not empty
//   "browsable"    "false", only for a toolbox that is not browsable
//   "displayname"  "$rc:title" (the text itself in inline mode), when not empty
//   "description"  "$rc:descr" likewise
//   "helpcontext"  the decimal number, when above 0
//   "toolsets"     one member per toolset, in iless order of the toolset paths: "<root>" for
//                  the top level (any name starting with '<' reads as the top level), else
//                  "$rc:toolset" N ".name" (N numbered by the first tool of each toolset in
//                  tool-name order); each holds "tools", the tool items in iless order of
//                  names. An empty toolbox has "<root>" with the one item "".
// A tool item is the tool's name when its folder is the folder named after it with ".tool"
// inside a folder toolbox, else name ":" folder, the folder relative to the toolbox.
#pragma once

#include <string>
#include <string_view>

#include "runtime_support/error_type.h"
#include "toolbox_format/content/toolbox_record_seam.h"
#include "toolbox_format/parameters/rc_resources.h"
#include "toolbox_format/storage/tnode.h"

namespace lib_utbx {

inline constexpr std::wstring_view toolbox_content_name = L"toolbox.content";
inline constexpr std::wstring_view toolbox_resources_name = L"toolbox.content.rc";
inline constexpr std::wstring_view toolbox_icon_prefix = L"toolbox.icon.";
inline constexpr std::wstring_view toolbox_dark_icon_prefix = L"toolbox.icon.dark.";

// The order of tool names and toolset paths: unit by unit with ASCII capitals folded to small
// letters (nothing else is folded), in UTF-16 code-unit order, a proper prefix first. Texts
// that differ only in the case of ASCII letters are equal.
bool iless(std::wstring_view a, std::wstring_view b) noexcept;

struct iless_order {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const noexcept { return iless(a, b); }
};

// Fills `root`, the root of an empty JSON document, with the content of `record` and puts its
// texts into the context's table. Of tools whose names are equal under iless only the first in
// record order is written. A tool whose folder has no form relative to the toolbox (another
// drive or server) is kept as it is, name ":" folder, and reported in the returned warnings
// (empty when there are none), since the reader will not take it.
std::wstring write_toolbox_content(const utbx::toolbox_content_view& record, const tnode& root,
                                   const rc_context& context);

// Writes the content of `record` through its storage, without committing: "toolbox.content" at
// `toolbox_path`, the icons, then a new "toolbox.content.rc" holding exactly the texts the
// content refers to. With a `resource_folder` only that folder's "toolbox.content.rc" is
// written (the texts of one language). A failed content write is the result and nothing else
// is written; an icon that cannot be copied is passed over; otherwise the resource file's
// result, its message carrying the writer's warnings on success. An icon is copied into the
// storage as "toolbox.icon." (or "toolbox.icon.dark.") followed by its file name, unless its
// file name starts with that prefix already and it lies at that place.
utbx::error_type save_toolbox_content(std::wstring_view toolbox_path, std::wstring_view resource_folder,
                                      const utbx::toolbox_content_view& record);

// Makes the storage of a new toolbox at record.path (properties set, no tools, storage not yet
// initialized) and writes its first content, then commits. Nothing is touched when anything is
// at the path already: {1, "create toolbox : " path}, as for a storage that cannot be created.
// When the first content cannot be written or committed, what was made at the path is removed
// again and the failure is the result.
utbx::error_type create_toolbox_storage(utbx::toolbox_content_view& record);

// Reads the content of the toolbox at record.path through record.storage (already initialized)
// into `record`: its properties, the tools in file order and the icons found at the top level of
// the storage. `localization` names the texts of one language: empty for none, a folder inside
// the toolbox for up to 5 characters (a language code), else a folder path; its
// "toolbox.content.rc" overrides the texts of the toolbox's own. Results:
//   {1, "toolbox content file no exists"} when there is no content entry;
//   {code, " invalid toolbox content. " message} when it cannot be read or parsed;
//   {1, "invalid toolbox content. "} when it has neither "version" nor "toolbox";
//   {code, "invalid toolbox resource. " message} when "toolbox.content.rc" exists but cannot
//   be read (a missing one is no error).
// Tool items that are empty, whose folder part is absolute or has a root name, or that name
// more than one path component without a folder part, are passed over. On failure `record` may
// hold part of what was read.
utbx::error_type read_toolbox_content(utbx::toolbox_content_view& record, std::wstring_view localization);

}  // namespace lib_utbx
