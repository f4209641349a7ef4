// Tool content from a tool object of any toolbox kind (a legacy ".tbx" toolbox, a
// geodatabase, a Python or a server toolbox): the common properties through IGPTool and the
// kind's own fields through the kind's interface, as a tool content record that the writers
// of tool_content_files.h can store. COM texts that come back null count as empty.
#pragma once

#include "runtime_support/error_type.h"
#include "toolbox_format/content/tool_content.h"

struct IGPTool;
struct IGPFunctionTool;
struct IGPScriptTool;
struct IGPServerTool;
struct IGPPythonScriptTool;

namespace lib_utbx {

// The record of `tool`. Code 134 (generic text of 134, a blank, "invalid Tool") for a tool
// that is not valid (model tools are not asked), the same with "unsupported Tool Type" for a
// kind without a record (custom tools, tasks, unknown kinds); a converter's error otherwise.
// No record with an error. On success code 0, and the message is a line feed, eight blanks and
// "WARNING: display name is empty" when the tool has no display name, else empty.
utbx::tool_content_result content_from_tool(IGPTool* tool);

// The kind converters, given the interface content_from_tool queried (null when the tool does
// not answer it). Each sets `result` and returns it.
//   function: {1, "invalid function tool"} for a null tool or a function without identifier;
//     "guid" is the identifier, "categories" those function_class_categories lists for it;
//     "c_api" comes only from a tool of this library's own zip-based toolboxes: its loaded
//     content, found through the private content handle (never from a pointer another
//     object hands out).
//   script: {1, "invalid script tool"} for null; "file://" + the script path, else the default
//     script; the validation script; an embedded script (with its password) in their
//     encrypted text forms win over the path.
//   server: {1, "invalid server tool"} for null; machine, server, uri, pw, user, toolname.
//   python: {1, "invalid python tool"} for null; "python_class" is "..\toolbox.module.py\"
//     followed by the tool's name.
utbx::error_type& function_tool_to_content(utbx::error_type& result, IGPFunctionTool* tool,
                                           tool::function_content& content);
utbx::error_type& script_tool_to_content(utbx::error_type& result, IGPScriptTool* tool,
                                         tool::script_content& content);
utbx::error_type& server_tool_to_content(utbx::error_type& result, IGPServerTool* tool,
                                         tool::server_content& content);
utbx::error_type& python_tool_to_content(utbx::error_type& result, IGPPythonScriptTool* tool,
                                         tool::pyt_content& content);

}  // namespace lib_utbx
