// The writers of "tool.content" and a tool's kind entries.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "runtime_support/fnv1a.h"
#include "runtime_support/function_ids.h"
#include "runtime_support/runtime_folders.h"
#include "toolbox_format/content/name_tables.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/content/toolbox_content_internal.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/text_entry.h"

namespace lib_utbx {
namespace {

namespace fs = std::filesystem;

// A text this long or longer is never taken for a path.
constexpr std::size_t max_script_path = 260;

// An existing child of this key is removed first, so a repeated write replaces the array and does
// not append to it. The elements are children with an empty key. An empty list still leaves an
// empty array under the key, so callers that want no key must not call this.
void put_text_array(const tnode& node, std::wstring_view key, const std::vector<std::wstring>& texts)
{
    node.remove_child(key);
    const tnode array = node.add_child(key);
    for (const std::wstring& text : texts)
        put_value(array.add_child(L""), text);
}

// A path that is absolute or has a root name comes back unchanged. A relative one such as "s.py"
// is joined to the process's current folder, and if that folder cannot be read it also comes back
// as given.
std::wstring current_folder_path(std::wstring_view path)
{
    if (is_absolute_path(path) || has_root_name(path))
        return std::wstring(path);
    std::error_code error;
    const fs::path current = fs::current_path(error);
    return error ? std::wstring(path) : join_path(path_text(current), path);
}

}  // namespace

// The key is a hash of the whole model text, so a changed text leads to another message file name
// in write_model_files.
std::uint64_t model_message_key(std::wstring_view model_text) noexcept { return fnv1a_utf16(model_text); }

utbx::error_type& write_script_entry(utbx::error_type& result, std::wstring_view script, std::wstring_view folder,
                                     toolbox_io& storage, bool execute)
{
    const std::wstring base = join_path(folder, execute ? L"tool.script.execute" : L"tool.script.validate");
    constexpr std::wstring_view link_scheme = L"link://";
    constexpr std::wstring_view file_scheme = L"file://";
    if (content_detail::ascii_starts_with_no_case(script, link_scheme)) {
        result = write_text(storage, base + L".link", script.substr(link_scheme.size()), false, false);
        return result;
    }
    std::wstring file;
    if (content_detail::ascii_starts_with_no_case(script, file_scheme)) {
        file = current_folder_path(script.substr(file_scheme.size()));
    } else if (script.size() < max_script_path && script.find(L'\0') == std::wstring_view::npos) {
        const auto system = content_detail::file_system_path(current_folder_path(script));
        std::error_code error;
        // The overload with an error code is used, so a text that makes no usable path answers
        // false here and raises no file system exception.
        if (system && fs::exists(*system, error))
            file = current_folder_path(script);
    }
    if (file.empty()) {
        result = write_text(storage, base + L".py", script, false, false);
        return result;
    }
    // A storage without a root reads a path as it is given.
    fs_io files;
    // The text is read completely before the entry is written, so a failed read returns its own
    // error and leaves the storage untouched.
    std::wstring text;
    result = read_text(files, file, text, false);
    if (result.ok())
        result = write_text(storage, base + L".py", text, false, false);
    return result;
}

// With an empty folder nothing is written, the pw key included, and the result is success.
// Otherwise the execute script goes first, and the first failure ends the call before pw reaches
// the node. An empty script writes no entry and does not remove one that is already there.
utbx::error_type& write_script_files(utbx::error_type& result, const tool::script_content& content,
                                     std::wstring_view folder, toolbox_io& storage, const tnode& node)
{
    result = {};
    if (folder.empty())
        return result;
    if (!content.execute_script.empty() && write_script_entry(result, content.execute_script, folder, storage, true).failed())
        return result;
    if (!content.validate_script.empty() &&
        write_script_entry(result, content.validate_script, folder, storage, false).failed())
        return result;
    if (!content.pw.empty())
        node.put_text(L"pw", content.pw);
    return result;
}

// The guid key is left out when it is empty or equal to the default.
utbx::error_type& write_function_keys(utbx::error_type& result, const tool::function_content& content,
                                      const tnode& node)
{
    if (!content.guid.empty() && content.guid != default_function_guid)
        node.put_text(L"guid", content.guid);
    for (const c_api_entry& entry : content.c_api) {
        // The index selects the key name from the table, so a negative index or one at or past the
        // table's size has no key and its entry is skipped.
        if (entry.index >= 0 && static_cast<std::size_t>(entry.index) < function_tool_entry_names.size())
            node.put_text(function_tool_entry_names[static_cast<std::size_t>(entry.index)], entry.text);
    }
    result = {};
    return result;
}

// Fills the node from the connection fields, leaving out the key of an empty field. The one
// failure comes before the first put, so a failed call leaves the node as it was.
utbx::error_type& write_server_tool(utbx::error_type& result, const tool::server_content& content, const tnode& node)
{
    // The password is protected before anything is written: a tool stored without the
    // password it was given would fail to log in later, with nothing said now.
    std::wstring protected_pw;
    if (!content.pw.empty()) {
        if (encrypt_text_hook != nullptr)
            protected_pw = encrypt_text_hook(content.pw);
        // Catches both a hook that is not set and one that returned nothing. Without a password
        // this block is not entered, so such a tool needs no hook.
        if (protected_pw.empty()) {
            result = {1, L"password service unavailable"};
            return result;
        }
    }
    const auto put = [&node](std::wstring_view key, const std::wstring& text) {
        if (!text.empty())
            node.put_text(key, text);
    };
    put(L"machine", content.machine);
    put(L"server", content.server);
    put(L"uri", content.uri);
    put(L"user", content.user);
    put(L"pw", protected_pw);
    put(L"toolname", content.toolname);
    result = {};
    return result;
}

// Stores the model text and diagrams as entries and keeps the model's message file in the cache in
// step. An empty folder means success with nothing written.
utbx::error_type& write_model_files(utbx::error_type& result, const tool::model_content& content,
                                    std::wstring_view folder, toolbox_io& storage, const tnode& node)
{
    result = {};
    if (folder.empty())
        return result;
    const bool protect = !content.pw.empty();
    // The lambda below calls the hook without testing it, so this check must stay ahead of it. A
    // password with neither model text nor diagram xml passes, as there is then no text to
    // protect.
    if (protect && encrypt_text_hook == nullptr && (!content.model_text.empty() || !content.diagram_xml.empty())) {
        result = {1, L"password service unavailable"};
        return result;
    }
    // The password is put in front of the text and both go to the hook as one: "ab" and "xyz" are
    // passed as "abxyz". Without a password the text is stored unchanged.
    const auto stored = [&](const std::wstring& text) { return protect ? encrypt_text_hook(content.pw + text) : text; };
    // Both protected texts are made before anything is written: a service that gives
    // nothing must not leave an entry replaced by an empty text.
    const std::wstring model = content.model_text.empty() ? std::wstring() : stored(content.model_text);
    const std::wstring diagram_xml = content.diagram_xml.empty() ? std::wstring() : stored(content.diagram_xml);
    if ((!content.model_text.empty() && model.empty()) || (!content.diagram_xml.empty() && diagram_xml.empty())) {
        result = {1, L"password service unavailable"};
        return result;
    }
    if (protect)
        node.put_text(L"pw", content.pw);
    // The record's own key serves when there is no model text; a stored text replaces it with a
    // fresh key, taken from the unprotected text.
    std::uint64_t key = content.message_key;
    if (!content.model_text.empty()) {
        result = write_text(storage, join_path(folder, L"tool.model"), model, true, false);
        if (result.failed())
            return result;
        key = model_message_key(content.model_text);
    }
    // Key 0 means there is no message file to keep. Otherwise the name is the decimal key, so 42
    // gives "42.cfmsg".
    if (key != 0) {
        const std::wstring cache = message_cache_folder();
        if (!cache.empty()) {
            const std::wstring file = join_path(cache, std::to_wstring(key) + L".cfmsg");
            fs_io files;
            if (!content.messages_text.empty()) {
                // The outcome of this write, like that of the removal below, is not looked at:
                // trouble in the cache does not fail the save. With no messages, the removal keeps
                // an older file from being left under the same key.
                write_text(files, file, content.messages_text, true, true);
            } else if (const auto system = content_detail::file_system_path(file)) {
                std::error_code ignored;
                fs::remove(*system, ignored);
            }
        }
    }
    if (!content.diagram_text.empty()) {
        result = write_text(storage, join_path(folder, L"tool.model.diagram"), content.diagram_text, true, false);
        if (result.failed())
            return result;
    }
    if (!content.diagram_xml.empty())
        result = write_text(storage, join_path(folder, L"tool.model.diagram.xml"), diagram_xml, true, false);
    return result;
}

// Writes the type, then the keys and entries of the kind, then the keys shared by all kinds. On
// failure the node may already hold the type and some keys, so callers must drop the tree and not
// save it.
utbx::error_type& write_tool_header(utbx::error_type& result, std::wstring_view folder, toolbox_io& storage,
                                    tool::tool_content& content, rc_context& resources, const tnode& node)
{
    node.put_text(L"type", std::wstring(name_of_value(tool_type_names(), content.type)));
    switch (content.type) {
    case function_tool_kind:
        // The reference cast throws std::bad_cast when the record's class does not match its type,
        // so callers need a handler such as guarded in tool_create.cpp.
        write_function_keys(result, dynamic_cast<const tool::function_content&>(content), node);
        break;
    case model_tool_kind:
        write_model_files(result, dynamic_cast<const tool::model_content&>(content), folder, storage, node);
        break;
    case script_tool_kind:
        write_script_files(result, dynamic_cast<const tool::script_content&>(content), folder, storage, node);
        break;
    case server_tool_kind:
        write_server_tool(result, dynamic_cast<const tool::server_content&>(content), node);
        break;
    case pyt_tool_kind: {
        result = {};
        const auto* pyt = dynamic_cast<const tool::pyt_content*>(&content);
        if (folder.empty() || pyt == nullptr)
            break;
        if (pyt->python_class.empty())
            result = {1, L"missing 'python_class'"};
        else
            node.put_text(L"python_class", pyt->python_class);
        break;
    }
    default:
        result = {1, L"Unknown tool type"};
    }
    if (result.failed())
        return result;
    const utbx::error_type kind_result = result;
    // The node receives what place returns, not the text directly.
    if (!content.displayname.empty())
        node.put_text(L"displayname", resources.place(L"title", content.displayname));
    if (content.helpcontent > 0)
        node.put_int(L"helpcontent", content.helpcontent);
    if (!content.description.empty())
        node.put_text(L"description", resources.place(L"description", content.description));
    // The summary goes to the resource table alone, with no key in the node, and is skipped when
    // it merely repeats the description.
    if (!content.summary.empty() && content.summary != content.description && resources.resources != nullptr)
        resources.resources->set(L"summary", content.summary);
    if (!content.categories.empty()) {
        std::vector<std::wstring> texts;
        for (const GUID& category : content.categories)
            texts.push_back(guid_to_string(category));
        // Sorting the texts makes the stored order independent of the order in which the container
        // holds the GUIDs.
        std::sort(texts.begin(), texts.end());
        put_text_array(node, L"categories", texts);
    }
    if (!content.attributes.empty())
        put_text_array(node, L"attributes", std::vector<std::wstring>(content.attributes.begin(), content.attributes.end()));
    result = kind_result;
    return result;
}

}  // namespace lib_utbx
