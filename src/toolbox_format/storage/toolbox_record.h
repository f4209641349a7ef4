// The in-memory record of one open zip-based toolbox (archive or folder), the properties a
// toolbox is created or changed with, and what a new tool is created with.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/guid.h"
#include "toolbox_format/storage/toolbox_io.h"

namespace utbx {

// One open toolbox. Records live in the process-shared toolbox cache (toolbox_cache.h) and
// are shared by every toolbox object of the process: holders keep plain pointers and count
// themselves in `refcount`. Every field of a cached record is read and written only under
// the toolbox-cache lock, except by its holders between their own edits, which go through the
// operations of toolbox_edits.h. Not copyable.
struct toolbox_content_view {
    struct tool_entry {
        std::wstring name;
        std::wstring toolset;  // '\'-separated toolset path; empty for the top level
        // The tool's folder: the toolbox path joined with the tool's folder name, or for a
        // tool stored elsewhere the folder referred to.
        std::wstring folder;
        // The folder is not this tool's own folder in the toolbox (a reference to a tool
        // elsewhere, or to a folder that another name owns): such an entry is never renamed
        // or deleted with its folder.
        bool reference = false;
    };

    // The view: bound at construction to the fields below, in this order. Callers outside
    // the storage layer read the record through these.
    std::wstring& alias;
    std::wstring& displayname;  // resource references resolved
    std::wstring& description;  // resource references resolved
    std::int32_t& helpcontext;
    std::wstring& icon;  // toolbox path joined with the icon entry's file name; empty for none
    bool& writable;
    bool& browsable;
    std::vector<tool_entry>& tools;  // file order

    toolbox_content_view();
    // A new record with every field of `other` (which keeps its refcount), its view bound to
    // its own fields.
    toolbox_content_view(toolbox_content_view&& other) noexcept;
    ~toolbox_content_view() = default;
    toolbox_content_view(const toolbox_content_view&) = delete;
    toolbox_content_view& operator=(const toolbox_content_view&) = delete;
    // Takes every field but refcount and deleted_tool_folders, which stay as they were; the
    // storage this record had is destroyed.
    toolbox_content_view& operator=(toolbox_content_view&& other) noexcept;

    std::wstring path;       // as opened: the archive file or the folder
    std::wstring dark_icon;  // as icon, for dark themes
    // The texts of the primary resource file that a localization's file replaced when the
    // toolbox was read (the record holds the localized ones): a save of the primary file
    // writes the primary text back for each of them the record still holds.
    struct replaced_text {
        std::wstring key;  // "$rc:" + key
        std::wstring primary;
        std::wstring localized;
    };
    std::vector<replaced_text> replaced_texts;
    std::uint32_t refcount = 0;
    // Folders of tools deleted while the record is cached: their cached tool content is
    // dropped when the record is evicted.
    std::vector<std::wstring> deleted_tool_folders;

    // The first entry of `tools` whose name equals `name` in the toolbox layer's case fold
    // (case_fold.h), or null; the same answer as a walk of `tools` from the front, in O(1)
    // through an index kept beside the list. The index follows every change of the list's
    // size and every assignment of the record by itself, and indexes only the new entries of
    // a list that grew at its end; code that changes an entry's name in place, reorders
    // entries or erases one, calls tools_changed() afterwards. Under the toolbox-cache lock,
    // as every field of a cached record.
    const tool_entry* find_tool(std::wstring_view name) const;
    tool_entry* find_tool(std::wstring_view name);
    void tools_changed() noexcept { ++m_tools_generation; }

private:
    // Rebuilds the index when the list changed since it was built.
    void index_tools() const;

    std::uint64_t m_tools_generation = 0;
    // Folded name -> position of its first entry; valid while the marks below match the list.
    mutable std::unordered_map<std::wstring, std::size_t> m_tool_index;
    mutable std::uint64_t m_indexed_generation = ~std::uint64_t{0};
    mutable std::size_t m_indexed_size = 0;
    // The name of the last entry indexed, which must still be there for the index to grow.
    mutable std::wstring m_indexed_last;

    std::wstring m_alias;
    std::wstring m_displayname;
    std::wstring m_description;
    std::int32_t m_helpcontext = 0;
    std::wstring m_icon;
    bool m_writable = true;
    bool m_browsable = true;
    std::vector<tool_entry> m_tools;

public:
    // Declared last so that it is destroyed first, before the texts it may refer to.
    std::unique_ptr<lib_utbx::toolbox_io> storage;
};

// What a new tool is created with (add_tool). The strings viewed must outlive the call.
struct tool_properties {
    std::wstring_view displayname;  // empty: the tool's name
    const wchar_t* toolset = nullptr;  // the toolset the tool is listed under; null for none
    std::wstring_view description;
    std::set<std::wstring> attributes;
    const std::vector<GUID>* categories = nullptr;  // component categories; may be null
};

}  // namespace utbx

namespace lib_utbx {

// Ids of the toolbox properties that create_toolbox and set_toolbox_properties take, with the
// value type each needs; an entry with another id or a value of another type is skipped.
enum toolbox_property_id : std::int32_t {
    toolbox_alias = 0,        // text
    toolbox_displayname = 1,  // text
    toolbox_description = 2,  // text
    toolbox_helpcontext = 3,  // int
    toolbox_browsable = 4,    // bool
};

struct toolbox_property {
    std::int32_t id = 0;
    std::variant<std::wstring, std::int32_t, bool> value;
};

using toolbox_property_list = std::vector<toolbox_property>;

// Applies the list in order to the record; true when at least one value differed from the
// record's and was stored.
bool apply_toolbox_properties(utbx::toolbox_content_view& record, const toolbox_property_list& properties);

}  // namespace lib_utbx
