// How one tool is stored in its tool folder: the members of "tool.content" and the entries of
// its kind (scripts, function entry points, server connection, model files). The readers
// here make a record of the kind from the property node of a loaded "tool.content"; the
// writers put a record into a new, empty "tool.content" node and its kind entries.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "runtime_support/error_type.h"
#include "toolbox_format/content/tool_content.h"
#include "toolbox_format/parameters/rc_resources.h"
#include "toolbox_format/storage/tnode.h"
#include "toolbox_format/storage/toolbox_io.h"

namespace lib_utbx {

// The member names of a function's six entry points; a c_api entry's index is the position
// of its member here. Constant.
inline constexpr std::array<std::wstring_view, 6> function_tool_entry_names = {
    L"tool_Execute", L"tool_UpdateParameters", L"tool_UpdateMessages",
    L"tool_GetRenderer", L"tool_Validate", L"tool_Validate2"};

// The password service: a text in, its encrypted text form out (and back). Null until the
// saving side installs the password service at start-up; set before tools are used and read
// without a lock afterwards. Plain pointers, so nothing here needs destroying at unload.
using text_hook = std::wstring (*)(std::wstring_view text);
extern text_hook encrypt_text_hook;
extern text_hook decrypt_text_hook;

// Whether a text has the password service's encrypted form ("QE1:" or the legacy "QL1:"
// followed by the rest): a server password without it was stored in the clear by an earlier
// writer and is taken as it stands.
bool is_encrypted_text(std::wstring_view text) noexcept;

// Readers: never fail; absent members leave fields empty. `result.content` receives the new
// record, `result.error` code 0.
//   function: "guid" when present (entry points then not read); otherwise the default
//     identifier and each present entry point member, in list order, as {index, text}.
//   script: "file:///" + the folder joined with "tool.script.execute.py" when the storage has
//     it, else, from "tool.script.execute.link", "file:///" + the lexically normal join of
//     the folder and the text read (nothing when it cannot be read); the same for validate;
//     "pw" as it stands.
//   server: "machine", "server", "uri", "pw", "user", "toolname"; "pw" is turned back into the
//     plain password through decrypt_text_hook when it has the encrypted form and the hook is
//     set, and otherwise kept as it stands.
utbx::tool_content_result& read_function_keys(utbx::tool_content_result& result, const tnode& node);
utbx::tool_content_result& read_script_files(utbx::tool_content_result& result, toolbox_io& storage,
                                             const tnode& node, std::wstring_view folder);
utbx::tool_content_result& read_server_tool(utbx::tool_content_result& result, const tnode& node);

}  // namespace lib_utbx
