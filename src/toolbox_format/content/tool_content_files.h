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

// The password service: a text in, its encrypted text form out (and back). An empty result
// is the service's failure (no usable key, a text made under another key or damaged): the
// writers never protect an empty text, so no genuine result is empty. Null until the saving
// side installs the password service at start-up; set before tools are used and read without
// a lock afterwards. Plain pointers, so nothing here needs destroying at unload.
using text_hook = std::wstring (*)(std::wstring_view text);
extern text_hook encrypt_text_hook;
extern text_hook decrypt_text_hook;

// Whether a text has the password service's encrypted form ("QE1:" or the legacy "QL1:"
// followed by the rest): a server password without it was stored in the clear by an earlier
// writer and is taken as it stands.
bool is_encrypted_text(std::wstring_view text) noexcept;

// Readers: absent members leave fields empty. `result.content` receives the new record,
// `result.error` code 0; only the server reader can fail (below), and then gives no record.
//   function: "guid" when present (entry points then not read); otherwise the default
//     identifier and each present entry point member, in list order, as {index, text}.
//   script: "file:///" + the folder joined with "tool.script.execute.py" when the storage has
//     it, else, from "tool.script.execute.link", "file:///" + the lexically normal join of
//     the folder and the text read (nothing when it cannot be read); the same for validate;
//     "pw" as it stands.
//   server: "machine", "server", "uri", "pw", "user", "toolname"; "pw" in the encrypted form is
//     turned back into the plain password through decrypt_text_hook: {1, "password service
//     unavailable"} without the hook, {1, "server password cannot be decrypted under the key
//     that VORN_KEY_FILE names"} when it gives nothing (another key, a damaged text), and no
//     record; any other "pw" is kept as it stands.
utbx::tool_content_result& read_function_keys(utbx::tool_content_result& result, const tnode& node);
utbx::tool_content_result& read_script_files(utbx::tool_content_result& result, toolbox_io& storage,
                                             const tnode& node, std::wstring_view folder);
utbx::tool_content_result& read_server_tool(utbx::tool_content_result& result, const tnode& node);

}  // namespace lib_utbx

namespace lib_utbx {

// Writes the members and kind entries of `content` into the empty "tool.content" node: "type"
// (the kind's name, empty when it has none), the kind's members and entries (below; a Python
// script tool writes "python_class" only with a folder, {1, "missing 'python_class'"} when it
// is empty; a kind without a writer gives {1, "Unknown tool type"}), then "displayname"
// (resource key "title"), "helpcontent" (above 0), "description" (key "description"),
// "categories" (lower-case braced GUIDs, sorted), "attributes", each only when not empty; the
// summary goes into the table under "summary" when it is not empty and differs from the
// description. A failure of the kind step ends the write with it.
utbx::error_type& write_tool_header(utbx::error_type& result, std::wstring_view folder, toolbox_io& storage,
                                    tool::tool_content& content, rc_context& resources, const tnode& node);

// A script as "tool.script.execute" (or "tool.script.validate") + ".link" for "link://" +
// path, + ".py" holding the file's text for "file://" + path or for a text under 260
// characters that names an existing file (a relative path taken from the current folder), +
// ".py" holding the text itself otherwise. Existing entries are not replaced.
utbx::error_type& write_script_entry(utbx::error_type& result, std::wstring_view script, std::wstring_view folder,
                                     toolbox_io& storage, bool execute);
// Nothing without a folder; the execute and validate scripts when not empty, then "pw".
utbx::error_type& write_script_files(utbx::error_type& result, const tool::script_content& content,
                                     std::wstring_view folder, toolbox_io& storage, const tnode& node);
// "guid" unless empty or the default identifier; then each entry point whose index is 0 to 5.
utbx::error_type& write_function_keys(utbx::error_type& result, const tool::function_content& content,
                                      const tnode& node);
// "machine", "server", "uri", "user", "pw", "toolname", each when not empty; "pw" only through
// encrypt_text_hook, never in the clear: without the hook, or when it gives nothing, {1,
// "password service unavailable"} before anything is written.
utbx::error_type& write_server_tool(utbx::error_type& result, const tool::server_content& content, const tnode& node);
// Nothing without a folder. With a password and model text or diagram XML to store but no
// encrypt_text_hook: {1, "password service unavailable"} before anything is written, so that
// nothing is stored in the clear and no entry is replaced. Otherwise "pw"; "tool.model" (with a
// password the encrypted text of pw followed by the model text); the message file (key: the
// FNV-1a of the model text, else message_key; "<key>.cfmsg" in the message cache folder as
// UTF-16 big-endian, removed when there are no messages; its failures ignored);
// "tool.model.diagram"; "tool.model.diagram.xml" (encrypted as the model).
utbx::error_type& write_model_files(utbx::error_type& result, const tool::model_content& content,
                                    std::wstring_view folder, toolbox_io& storage, const tnode& node);

// The key of a model's message file: FNV-1a 64 of its text as UTF-16 units.
std::uint64_t model_message_key(std::wstring_view model_text) noexcept;

}  // namespace lib_utbx
