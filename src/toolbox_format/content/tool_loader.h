// Loading a tool of an open zip-based or folder toolbox into the tool caches (tool_cache.h),
// in two stages: load_tool reads the head ("type" and the kind's members, categories,
// attributes, display name, description, the resource table and the image entries) and
// hands out the handle with a count of 1; load_name_content reads the body (help context,
// environments, parameter records, summary) the first time a tool object binds to it.
//
// Every failure gives the handle of one shared empty record, never null: callers test the
// error. The shared empty record and the shared empty table are made once and never freed.
#pragma once

#include <string_view>

#include "runtime_support/error_type.h"
#include "toolbox_format/content/tool_cache.h"

namespace lib_utbx {

// `tool_path`: the toolbox path, a separator and the tool name, optionally with ".tool"
// (case-sensitive). `language`: empty; a language code of 1 to 5 letters, digits, '_' or '-'
// (a subfolder of the tool folder; any other short text is not used); or a folder of 6 or
// more characters holding localized toolbox copies (<language>/<toolbox file name>/<tool
// folder name>).
//
// Holds the toolbox-cache lock from the look-up of the toolbox until it returns. A cached
// tool gains a count and is returned without reading anything or touching `error`. Failures
// (nothing cached; a document that does not parse is not kept either, so a mended file loads
// next time):
//   {1, "cannot find toolbox content, incorrect toolbox path: " + toolbox path}
//   {1, "tool not found: " + tool name}
//   {1, "tool content file does not exist: " + key}
//   {code, " tool content file is invalid. " + the load's message}
//   {1, "missing tool type"}, {1, "missing 'python_class'"},
//   {1, the type text + " - Unknown tool type"}
// The resource file: none gives {0, "tool rc file is missing"}, an empty one {0, "tool rc
// file is empty"}, both with the shared empty table; one that fails to load gives the load's
// error with the shared empty table, and the tool is then cached with a count of 0 (nobody
// holds it), so that a caller that gives up on the error leaks nothing and the next load
// finds it.
utbx::tool_content_view* load_tool(std::wstring_view tool_path, std::wstring_view language,
                                         utbx::error_type& error);

// Takes the lock. Adds a holder to the cached tool of `handle` and, on the first call, reads
// the body (load_tool_body) and the summary ("$rc:summary" of its table). An unknown handle:
// {1, "unexpected error"} and the shared empty record's handle. On success `error` is left
// as it was.
utbx::tool_content_view* load_name_content(const utbx::tool_content_view* handle, utbx::error_type& error);

// The body from the entry's document: "helpcontent" (unchanged when absent or no number),
// "environments", and "params": names in document order into the content's params, each
// first record node into param_defs. Lock held.
void load_tool_body(tool_cache_entry& entry);

// The parsed "tool.content" at `path`: the cached document, or a new one loaded and cached.
// Null with `error` set when it cannot be read or parsed (then nothing is cached). Lock held.
document* tool_content_document(std::wstring_view path, toolbox_io& storage, utbx::error_type& error);

// The tool's resource table as load_tool describes; `localized` empty for none. Lock held.
rc_resources* load_tool_resources(toolbox_io& storage, std::wstring_view folder, std::wstring_view localized,
                                  utbx::error_type& error);

// Fills icon, dark_icon and illustration from the entries directly in `folder` whose file
// names start, letter case ignored, with "tool.illustration.", "tool.icon.dark." or
// "tool.icon." (the first that fits); the last of each wins, and the walk stops once each of
// the three has been found.
void collect_tool_images(toolbox_io& storage, std::wstring_view folder, tool::tool_content& content);

// The handle that failures give: an empty server record's, made once.
utbx::tool_content_view* empty_tool_handle() noexcept;

}  // namespace lib_utbx
