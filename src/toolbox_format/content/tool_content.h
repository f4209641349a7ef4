// Tool content records: one tool of a zip-based or folder toolbox as it is held in memory,
// with the fields of its "tool.content", the names of its image entries and its parameter
// names, plus the fields of its kind (function, model, script, Python script, server).
//
// Each record keeps a view inside itself: a fixed list of references to its own fields. Tool
// objects hold only the view's address (the tool's handle) and read through it; the address
// is also the tool's identity in the tool caches. A record is owned through one pointer to
// tool_content and is neither copied nor moved, so its handle stays valid while it lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/guid.h"
#include "runtime_support/error_type.h"
#include "runtime_support/tool_content_services.h"
#include "toolbox_format/parameters/utf16_order.h"

namespace lib_utbx {

// A set of texts in UTF-16 code-unit order, without duplicates.
using ordered_text_set = std::set<std::wstring, utf16_less>;

// One entry point of a function built from exported functions: `index` into
// function_tool_entry_names (0 "tool_Execute" to 5 "tool_Validate2"), and its text.
struct c_api_entry {
    std::int32_t index = 0;
    std::wstring text;
    friend bool operator==(const c_api_entry&, const c_api_entry&) = default;
};
using c_api_list = std::vector<c_api_entry>;

// Tool kind codes that have a record.
inline constexpr std::int32_t function_tool_kind = 1;
inline constexpr std::int32_t model_tool_kind = 2;
inline constexpr std::int32_t script_tool_kind = 3;
inline constexpr std::int32_t server_tool_kind = 5;
inline constexpr std::int32_t pyt_tool_kind = 6;

// The identifier a function tool has when it is made of exported entry points.
inline constexpr std::wstring_view default_function_guid = L"{dde51523-07c1-42f0-986a-055ee680eaeb}";

}  // namespace lib_utbx

namespace utbx {

// The common entries, in this order; the kind's views below add theirs after them. `entries`
// is the number of entries of the whole view (13 plus the kind's).
struct tool_content_view {
    std::wstring& path;
    std::int32_t& type;
    std::wstring& displayname;
    std::wstring& description;
    std::wstring& icon;
    lib_utbx::ordered_text_set& attributes;
    std::int32_t& helpcontent;
    std::int32_t& product;
    std::vector<std::wstring>& params;
    std::wstring& summary;
    std::wstring& illustration;
    lib_utbx::ordered_text_set& environments;
    lib_utbx::ordered_text_set& keywords;
    const std::size_t entries;
};

struct function_content_view : tool_content_view {
    std::wstring& guid;
    lib_utbx::c_api_list& c_api;
};

struct model_content_view : tool_content_view {
    std::wstring& pw;
};

struct script_content_view : tool_content_view {
    std::wstring& execute_script_ref;
    std::wstring& validate_script_ref;
    std::wstring& pw;
};

struct pyt_content_view : tool_content_view {
    std::wstring& python_class;
};

struct server_content_view : tool_content_view {
    std::wstring& machine;
    std::wstring& server;
    std::wstring& uri;
    std::wstring& user;
    std::wstring& pw;
    std::wstring& toolname;
};

}  // namespace utbx

namespace lib_utbx::tool {

struct name_content {
    name_content() = default;
    name_content(const name_content&) = delete;
    name_content& operator=(const name_content&) = delete;
    virtual ~name_content() = default;

    std::wstring path;  // the tool's folder; its last component is the tool name + ".tool"
    std::int32_t type = 0;
    std::wstring displayname;  // resolved, never a "$rc:" reference
    std::wstring description;  // resolved
    std::wstring icon;         // entry name of "tool.icon.*", empty for none
    std::wstring dark_icon;    // entry name of "tool.icon.dark.*"
    ordered_text_set attributes;
    std::unordered_set<GUID> categories;
};

struct tool_content : name_content {
    // The view of the concrete record, bound by its constructor, never changed.
    utbx::tool_content_view* view = nullptr;
    std::int32_t helpcontent = 0;
    // "product": the code of the product the tool was made for, which a script tool runs
    // under; 0 when the content names none.
    std::int32_t product = 0;
    std::vector<std::wstring> params;  // parameter names in the tool's order
    std::wstring summary;
    std::wstring illustration;  // after loading the entry name of "tool.illustration.*"
    ordered_text_set environments;
    ordered_text_set keywords;

    // Gives the record a new folder (nothing when it is the record's own).
    virtual void set_path(std::wstring_view new_path);
};

struct function_content final : tool_content {
    function_content();
    std::wstring guid;
    c_api_list c_api;

private:
    utbx::function_content_view m_view;
};

struct model_content final : tool_content {
    model_content();
    std::wstring model_text;
    std::wstring diagram_text;
    std::wstring diagram_xml;
    std::wstring messages_text;
    std::uint64_t message_key = 0;  // key of the message file when model_text is empty
    std::wstring pw;                // in the password service's encrypted text form

private:
    utbx::model_content_view m_view;
};

struct script_content final : tool_content {
    script_content();
    // What the writer stores: a script text, "file://" + a script file, or "link://" + a path.
    std::wstring execute_script;
    std::wstring validate_script;
    // After loading: "file:///" + the full entry path of the stored script.
    std::wstring execute_script_ref;
    std::wstring validate_script_ref;
    std::wstring pw;

    // Also rebases the two references when they point into the old folder (see the source).
    void set_path(std::wstring_view new_path) override;

private:
    utbx::script_content_view m_view;
};

struct pyt_content final : tool_content {
    pyt_content();
    std::wstring python_class;

private:
    utbx::pyt_content_view m_view;
};

struct server_content final : tool_content {
    server_content();
    std::wstring machine;
    std::wstring server;
    std::wstring uri;
    std::wstring user;
    std::wstring pw;  // in the clear, as the server tool holds it
    std::wstring toolname;

private:
    utbx::server_content_view m_view;
};

// New records of a kind, every field empty or 0 (type too), the view bound.
std::unique_ptr<function_content> make_function_content();
std::unique_ptr<model_content> make_model_content();
std::unique_ptr<script_content> make_script_content();
std::unique_ptr<pyt_content> make_pyt_content();

}  // namespace lib_utbx::tool

namespace utbx {

// What an operation that makes a record gives: its result and the record (null when none).
struct tool_content_result {
    error_type error;
    std::unique_ptr<lib_utbx::tool::tool_content> content;
};

}  // namespace utbx

namespace lib_utbx {

// A new tool's record. A code above 4095 carries options in its bits 0xF000 and the kind in
// 0xFFF; otherwise the code is the kind. Kinds 1, 2, 3, 5, 6 make a record of that type (a
// function record gets default_function_guid when the options are exactly 0x1000; a script
// record the "Hello World" script); any other kind gives null. The display name and the
// description are set when not empty, the help context when above 0.
std::unique_ptr<tool::tool_content> new_tool_defaults(std::int32_t code, std::wstring_view displayname,
                                                      std::int32_t helpcontent, std::wstring_view description);

}  // namespace lib_utbx
